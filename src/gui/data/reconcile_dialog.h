#pragma once
// The reconciliation dialog: before several data objects are joined, a table
// of channel names against objects (red where an object lacks a name) in
// which the user renames columns by double-clicking their header and orders
// them by dragging; on OK every object is renamed and rearranged.
#include <QDialog>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/data/unique_list.h"

class QTableWidget;

namespace vortalis {

class TData;

class ReconcileDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ReconcileDialog(QWidget* parent = nullptr);
  ~ReconcileDialog() override;

  // True when the names already agree (nothing is shown) or the user
  // confirmed the dialog, after which every object has the table's channels
  // in the table's order; false when the user cancelled.
  bool Check(const std::vector<std::shared_ptr<TData>>& dl);

  // The steps of Check, for callers that drive the table themselves:
  // Prepare builds the table and is true when the names already agree;
  // Apply renames and rearranges the objects as the table says.
  bool Prepare(const std::vector<std::shared_ptr<TData>>& dl);
  void Apply();

  // Asks "New Name" for a column (what a double click on its header does).
  void RenameColumn(int logicalColumn);
  // The column names in the order shown.
  QStringList HeaderOrder() const;

  QTableWidget* Grid = nullptr;

 private:
  void BuildTable();

  std::unique_ptr<TReconciliation> fReconciliation;
};

}  // namespace vortalis
