/*
 * The dialog picks reference spectra from a spectral database and channels of one data object,
 * then unmixes the object with the chosen method and adds the result to the data list. SetData
 * must come first: it fills the channel list and opens the database, which FillList mirrors row
 * for row, so list rows and database indices agree. Release drops both. ShowSpectrum,
 * DeleteChecked and accept return at once when there is no database.
 */
#include "gui/analysis/decomposition_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/analysis/dye_abundances.h"
#include "core/base/messages.h"
#include "core/data/data_list.h"
#include "gui/base/dialogs.h"
#include "gui/base/quick_view.h"

namespace vortalis {
namespace {

// One flag per row in row order, so flag i matches database item i or channel i.
std::vector<bool> Ticked(const QListWidget* list) {
  std::vector<bool> ticked;
  for (int i = 0; i < list->count(); ++i) ticked.push_back(list->item(i)->checkState() == Qt::Checked);
  return ticked;
}

void AddTickable(QListWidget* list, const std::string& text, bool ticked) {
  auto* item = new QListWidgetItem(QString::fromStdString(text), list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

DecompositionDialog::DecompositionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Dialog");
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  List = new QListWidget(this);
  ParList = new QListWidget(this);
  lists->addWidget(List);
  lists->addWidget(ParList);
  layout->addLayout(lists, 1);
  auto* methodRow = new QHBoxLayout;
  Method = new QComboBox(this);
  // Plain least squares unless asked: abundances may then come out negative.
  Method->addItem("Least squares", static_cast<int>(TUnmixMethod::lsq));
  Method->addItem("Non-negative (projection)", static_cast<int>(TUnmixMethod::nonneg));
  Method->addItem("Non-negative (exact)", static_cast<int>(TUnmixMethod::nnls));
  methodRow->addWidget(new QLabel("Method", this));
  methodRow->addWidget(Method, 1);
  layout->addLayout(methodRow);
  auto* buttons = new QHBoxLayout;
  DeleteButton = new QPushButton("Delete checked", this);
  buttons->addWidget(DeleteButton);
  buttons->addStretch();
  buttons->addWidget(OkCancelButtons(this));
  layout->addLayout(buttons);
  resize(420, 360);

  connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteChecked(); });
  connect(List, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ShowSpectrum(List->row(item)); });
  connect(List, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { ShowSpectrum(List->row(item)); });
}

DecompositionDialog::~DecompositionDialog() = default;

void DecompositionDialog::SetData(const std::shared_ptr<TData>& data) {
  fdata = data;
  ParList->clear();
  if (data)
    for (const auto& name : data->ParNames()) AddTickable(ParList, name, true);
  // Replaces any earlier database object; the unique_ptr destroys the previous one here.
  sdb = std::make_unique<TDBSpec>();
  FillList();
}

void DecompositionDialog::Release() {
  sdb.reset();
  fdata.reset();
}

void DecompositionDialog::FillList() {
  List->clear();
  // Without a database the spectrum list stays empty.
  if (!sdb) return;
  for (int i = 0; i < sdb->Count(); ++i) AddTickable(List, sdb->Name(i), false);
}

void DecompositionDialog::ShowSpectrum(int row) {
  // The row is checked against the database count, not the list's.
  if (!sdb || row < 0 || row >= sdb->Count()) return;
  // One quick view is shared; it is made on first need, parented to the dialog's parent when there
  // is one, so it is not destroyed with the dialog.
  QPointer<QuickView>& view = SharedQuickview();
  if (!view) view = new QuickView(parentWidget() ? parentWidget() : this);
  view->Showme(sdb->GetItem(row), DefaultColor(), row);
  view->show();
}

void DecompositionDialog::DeleteChecked() {
  if (!sdb) return;
  const auto ticked = Ticked(List);
  // Deletes from the last row to the first so that, should deleting shift later items down, the
  // indices still to be deleted are unaffected; ticks on rows 1 and 3 delete 3, then 1.
  for (int i = static_cast<int>(ticked.size()) - 1; i >= 0; --i)
    if (ticked[static_cast<std::size_t>(i)]) sdb->Delete(i);
  try {
    // A failed save only shows its message; the list is refilled either way from what the database
    // now holds.
    sdb->Save();
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
  FillList();
}

void DecompositionDialog::accept() {
  // Without a database or an object, OK does nothing and the dialog stays open.
  if (!sdb || !fdata) return;
  try {
    const TSpectraChoice choice = ChooseSpectra(*sdb, Ticked(List), Ticked(ParList));
    QProgressDialog progress("Decomposition", "Cancel", 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    // The progress window appears only when the run lasts longer than 500 ms.
    progress.setMinimumDuration(500);
    const auto method = static_cast<TUnmixMethod>(Method->currentData().toInt());
    // The callback pumps events so Cancel can be clicked, and returns false to ask the
    // decomposition to stop.
    auto result = GaussDecomposition(fdata, choice.S, choice.k, Ticked(ParList), method, DataList(),
                                     [&progress](int percent) {
                                       progress.setValue(percent);
                                       QApplication::processEvents();
                                       return !progress.wasCanceled();
                                     });
    if (!result) return;  // cancelled: the dialog stays
    NameAfterSpectra(*result, choice.names);
    DataList().Add(result);
    result->Announce();
    fResult = result;
  } catch (const std::exception& e) {
    ShowMessage(e.what());
    return;
  }
  QDialog::accept();
}

}  // namespace vortalis
