#include "gui/data/reconcile_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/data/data.h"
#include "gui/base/dialogs.h"

namespace vortalis {

ReconcileDialog::ReconcileDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Dialog");
  Grid = new QTableWidget(this);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setSelectionMode(QAbstractItemView::NoSelection);
  Grid->horizontalHeader()->setSectionsMovable(true);
  connect(Grid->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &ReconcileDialog::RenameColumn);
  auto* buttons = OkCancelButtons(this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid);
  layout->addWidget(buttons);
  resize(480, 240);
}

ReconcileDialog::~ReconcileDialog() = default;

bool ReconcileDialog::Prepare(const std::vector<std::shared_ptr<TData>>& dl) {
  fReconciliation = std::make_unique<TReconciliation>(dl);
  if (fReconciliation->Agree()) return true;
  BuildTable();
  return false;
}

bool ReconcileDialog::Check(const std::vector<std::shared_ptr<TData>>& dl) {
  if (Prepare(dl)) return true;
  if (ExecDialog(*this) != QDialog::Accepted) return false;
  Apply();
  return true;
}

void ReconcileDialog::BuildTable() {
  const auto columns = fReconciliation->Columns();
  const auto& objects = fReconciliation->dl();
  Grid->clear();
  // A rebuilt table starts in the plain column order again.
  Grid->setColumnCount(0);
  Grid->setColumnCount(static_cast<int>(columns.size()));
  Grid->setRowCount(static_cast<int>(objects.size()));
  QStringList headers;
  for (const auto& c : columns) headers << QString::fromStdString(c);
  Grid->setHorizontalHeaderLabels(headers);
  QStringList rows;
  for (const auto& d : objects) rows << QString::fromStdString(d->GetFullName());
  Grid->setVerticalHeaderLabels(rows);
  for (int r = 0; r < static_cast<int>(objects.size()); ++r)
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      const bool has = fReconciliation->Has(r, columns[static_cast<std::size_t>(c)]);
      auto* item = new QTableWidgetItem(has ? "+" : "");
      item->setTextAlignment(Qt::AlignCenter);
      if (!has) item->setBackground(QColor(Qt::red));
      Grid->setItem(r, c, item);
    }
}

void ReconcileDialog::RenameColumn(int logicalColumn) {
  if (!fReconciliation || logicalColumn < 0 || logicalColumn >= Grid->columnCount()) return;
  const QString current = Grid->horizontalHeaderItem(logicalColumn)->text();
  const auto answer = AskText(this, "New Name", "Enter new name", current);
  if (!answer) return;
  if (fReconciliation->RenameColumn(current.toStdString(), answer->toStdString())) BuildTable();
}

QStringList ReconcileDialog::HeaderOrder() const {
  QStringList order;
  const QHeaderView* header = Grid->horizontalHeader();
  for (int visual = 0; visual < Grid->columnCount(); ++visual)
    order << Grid->horizontalHeaderItem(header->logicalIndex(visual))->text();
  return order;
}

void ReconcileDialog::Apply() {
  if (!fReconciliation) return;
  std::vector<std::string> order;
  for (const QString& name : HeaderOrder()) order.push_back(name.toStdString());
  fReconciliation->Apply(order);
}

}  // namespace vortalis
