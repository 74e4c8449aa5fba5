#include "gui/plots/pca_page.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/analysis/pca.h"
#include "core/analysis/pca_filter.h"
#include "core/base/messages.h"
#include "core/data/data.h"
#include "core/data/data_filter.h"
#include "core/shell/options.h"
#include "gui/base/dialogs.h"
#include "gui/plots/pca_tables_window.h"
#include "gui/plots/plot_control_panel.h"
#include "gui/plots/plot_window.h"

namespace vortalis {

namespace {

constexpr const char* kSection = "PCA";

// The hourglass while a decomposition runs, also when it fails.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};


}  // namespace

PcaPage::PcaPage(PlotWindow* plot) : fPlot(plot) {
  setObjectName("PcaPage");
  auto* layout = new QVBoxLayout(this);
  params = new QListWidget;
  params->setObjectName("params");
  params->setMinimumHeight(5 * params->fontMetrics().height());
  if (const auto data = plot->Data())
    for (const auto& name : data->ParNames()) {
      auto* item = new QListWidgetItem(QString::fromStdString(name), params);
      item->setToolTip(item->text());
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    }
  layout->addWidget(params, 1);

  auto* selection = new QHBoxLayout;
  SelectAll = new QPushButton("Select All");
  UnselectAll = new QPushButton("Unselect All");
  selection->addWidget(SelectAll);
  selection->addWidget(UnselectAll);
  layout->addLayout(selection);

  auto* types = new QGroupBox("Matrix");
  auto* typesLayout = new QVBoxLayout(types);
  MatrixType = new QButtonGroup(this);
  int id = kPcaCorrelation;
  for (const char* caption : {"Correlation", "Covariation", "Cross-Products"}) {
    auto* b = new QRadioButton(caption);
    MatrixType->addButton(b, id++);
    typesLayout->addWidget(b);
  }
  MatrixType->button(kPcaCorrelation)->setChecked(true);
  layout->addWidget(types);

  normal = new QCheckBox("Normalize ");
  normal->setToolTip("make all vector lengths = 1");
  Hyper = new QCheckBox("HyperSpherical");
  auto* modes = new QHBoxLayout;
  modes->addWidget(normal);
  modes->addWidget(Hyper);
  layout->addLayout(modes);

  auto* buttons = new QGridLayout;
  PCAbtn = new QPushButton("PCA");
  ShowTables = new QPushButton("Show Tables");
  SavePC = new QPushButton("Save PC");
  LoadPC = new QPushButton("Load PC");
  buttons->addWidget(PCAbtn, 0, 0);
  buttons->addWidget(ShowTables, 0, 1);
  buttons->addWidget(SavePC, 1, 0);
  buttons->addWidget(LoadPC, 1, 1);
  layout->addLayout(buttons);

  connect(SelectAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(UnselectAll, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(PCAbtn, &QPushButton::clicked, this, &PcaPage::DoPCA);
  connect(ShowTables, &QPushButton::clicked, this, &PcaPage::ShowTablesClick);
  connect(SavePC, &QPushButton::clicked, this, &PcaPage::SavePCClick);
  connect(LoadPC, &QPushButton::clicked, this, &PcaPage::LoadPCClick);
}

PcaPage::~PcaPage() = default;

void PcaPage::CheckAll(bool on) {
  for (int i = 0; i < params->count(); ++i) params->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void PcaPage::DoPCA() {
  const auto data = fPlot->Data();
  if (!data) return;
  TPcaRequest request;
  for (int i = 0; i < params->count(); ++i)
    if (params->item(i)->checkState() == Qt::Checked) request.indices.push_back(i);
  request.matrixType = MatrixType->checkedId();
  request.solver = Options().pcaJacobi ? kSolverJacobi : kSolverQL;
  request.hyper = Hyper->isChecked();
  request.normalized = normal->isChecked();
  try {
    const WaitCursor wait;
    fpca = vortalis::DoPCA(*data, request, DataList());
  } catch (const std::exception& e) {
    ShowMessage(e.what());
    return;
  }
  ShowComponents();
  if (const std::string note = UnscaledNote(*fpca); !note.empty()) ShowMessage(note);
}

void PcaPage::ShowComponents() {
  const auto data = fPlot->Data();
  fPlot->FillLists();
  const int p = data->GetCaseSize();
  const int components = data->filter ? data->filter->GetCount() : 0;
  if (components > 0) fPlot->SetXY(p, components > 1 ? p + 1 : p);
  // Every window of the object redraws, this one with the new axes; gates
  // that followed the filter have new events.
  data->Announce();
}

void PcaPage::ShowTablesClick() {
  if (!fpca || fpca->evals.empty()) return;
  auto* window = new PcaTablesWindow(PcaTables(*fpca));
  // Beside the plot in the workspace when there is one.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(fPlot->parentWidget()); sub && sub->mdiArea()) {
    QMdiSubWindow* tables = sub->mdiArea()->addSubWindow(window);
    tables->setAttribute(Qt::WA_DeleteOnClose);
    tables->show();
  } else {
    window->show();
  }
}

void PcaPage::SavePCClick() {
  const auto data = fPlot->Data();
  if (!data || !data->filter) return;
  QString file = AskSaveFileName(this, "Save PC", RememberedFolder(kSection) + (RememberedFolder(kSection).isEmpty() ? "" : "/") + "noname.pca",
                                 "PCA Files (*.pca)");
  if (file.isEmpty()) return;
  if (QFileInfo(file).suffix().isEmpty()) file += ".pca";
  try {
    SavePcaFile(*data->filter, file.toStdString());
    RememberFolderOf(file, kSection);
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  }
}

void PcaPage::LoadPCClick() {
  const auto data = fPlot->Data();
  if (!data) return;
  const QStringList files = AskOpenFileNames(this, "Load PC", RememberedFolder(kSection), "PCA FIles (*.pca)");
  bool loaded = false;
  for (const QString& file : files) {
    try {
      auto filter = LoadPcaFile(file.toStdString());
      CheckFilterFits(*filter, *data);
      SetPcaFilter(*data, std::move(filter), DataList());
      RememberFolderOf(file, kSection);
      loaded = true;
    } catch (const std::exception& e) {
      ShowMessage(e.what());
    }
  }
  if (!loaded) return;
  // The tables described the filter that was replaced.
  fpca.reset();
  ShowComponents();
}

}  // namespace vortalis
