#include "gui/data/transform_commands.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <cmath>
#include <random>
#include <stdexcept>

#include "core/base/histogram.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/transforms.h"
#include "core/shell/settings.h"
#include "gui/base/dialogs.h"
#include "gui/base/quick_view.h"
#include "gui/data/data_list_window.h"
#include "gui/data/reconcile_dialog.h"
#include "gui/shell/main_window.h"
#include "gui/shell/small_dialogs.h"

namespace vortalis {

namespace {

const char* const kDeletePars = "DeletePars";

QStringList ChannelNames(const TData& d) {
  QStringList names;
  for (const auto& n : d.ParNames()) names << QString::fromStdString(n);
  return names;
}

// The guard, then the selected objects (a copy: commands add objects and
// rebuild the tree while they go).
std::vector<std::shared_ptr<TData>> GuardedSelection(MainWindow& main) {
  DataListWindow* box = main.DataWindow();
  if (!box || box->AskSelect()) return {};
  return box->SelectedDataList();
}

template <class Op>
void ForEachSelected(MainWindow& main, Op op) {
  for (const auto& d : GuardedSelection(main)) op(d);
}

void AddResult(MainWindow& main, const std::shared_ptr<TData>& result) {
  if (!result) return;
  main.DataWindow()->Add(result);
  result->Announce();
}

// A number typed by the user; anything else stops the command with the
// conversion error.
double ReadNumber(const QString& text) {
  const auto v = ParseDouble(text.toStdString());
  if (!v || !std::isfinite(*v))
    throw std::runtime_error("'" + text.toStdString() + "' is not a valid floating point value");
  return *v;
}

// The level of "Discriminate" and "Cut Noise"; nothing when cancelled.
std::optional<double> AskLevel(DiscriminationLevelDialog& dialog) {
  if (ExecDialog(dialog) != QDialog::Accepted) return std::nullopt;
  return ReadNumber(dialog.level->text());
}

void FindSignal(MainWindow& main, const std::shared_ptr<TData>& d) {
  const auto triggers = Triggers(*d);
  const Histogram histogram(std::span<const double>(triggers), 1024);
  auto* view = new QuickView(&main);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->setObjectName("FindSignalView");
  view->Showme(histogram.Xvalue(), histogram.Yvalue(), 0, 0);
  view->show();
  const auto answer = AskText(&main, "Threshold", "Treshold", QString());
  if (!answer) return;
  AddResult(main, Findsignal(d, ReadNumber(*answer), DataList()));
}

}  // namespace

DeleteChannelsDialog::DeleteChannelsDialog(const QStringList& channels, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select channels");
  list = MakeChannelCheckList(channels, this);
  const auto& s = Settings();
  for (int i = 0; i < list->count(); ++i)
    if (s.ReadBool(kDeletePars, "CH" + std::to_string(i), false)) list->item(i)->setCheckState(Qt::Checked);
  all = new QCheckBox("All");
  connect(all, &QCheckBox::toggled, this, [this](bool on) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  });
  auto* buttons = OkCancelButtons(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addWidget(all);
  layout->addWidget(buttons);
}

bool DeleteChannelsDialog::Execute(std::vector<int>& ticked) {
  if (ExecDialog(*this) != QDialog::Accepted) return false;
  ticked = TickedRows(list);
  if (ticked.empty() || static_cast<int>(ticked.size()) >= list->count()) return false;
  auto& s = Settings();
  for (int i = 0; i < list->count(); ++i)
    s.WriteBool(kDeletePars, "CH" + std::to_string(i), list->item(i)->checkState() == Qt::Checked);
  return true;
}

void InstallTransformCommands(MainWindow& main) {
  // One level dialog for the program's life: it keeps the last level typed.
  auto* level = new DiscriminationLevelDialog(&main);

  main.SetCommand("/BoxcarWidth", [&main] { ForEachSelected(main, [](const auto& d) { BoxCarDiv(*d, DataList()); }); });
  main.SetCommand("*BoxcarWidth", [&main] { ForEachSelected(main, [](const auto& d) { BoxCarMul(*d, DataList()); }); });
  main.SetCommand("Discriminate", [&main, level] {
    const auto selected = GuardedSelection(main);
    if (selected.empty()) return;
    if (const auto l = AskLevel(*level))
      for (const auto& d : selected) Discriminate(*d, *l, DataList());
  });
  main.SetCommand("Cut Noise", [&main, level] {
    const auto selected = GuardedSelection(main);
    if (selected.empty()) return;
    if (const auto l = AskLevel(*level))
      for (const auto& d : selected) CutNoise(*d, *l, DataList());
  });
  main.SetCommand("Join", [&main] {
    const auto selected = GuardedSelection(main);
    if (selected.size() < 2) return;
    ReconcileDialog reconcile(&main);
    if (!reconcile.Check(selected)) return;
    AddResult(main, Join(selected, true));
  });
  main.SetCommand("Convert To Log Scale", [&main] {
    ForEachSelected(main, [&main](const auto& d) { AddResult(main, Logarithm(d, DataList())); });
  });
  main.SetCommand("Centered Logratio Transform", [&main] {
    ForEachSelected(main, [&main](const auto& d) {
      SelectChannelsDialog chooser(ChannelNames(*d), &main);
      std::vector<int> ticked;
      if (chooser.Execute(ticked) && !ticked.empty()) AddResult(main, Logratio(d, ticked, DataList()));
    });
  });
  main.SetCommand("Convert to Hyperspherical Coordinates", [&main] {
    ForEachSelected(main, [&main](const auto& d) { AddResult(main, Spherical(d, DataList())); });
  });
  main.SetCommand("Delete channels", [&main] {
    ForEachSelected(main, [&main](const auto& d) {
      DeleteChannelsDialog dialog(ChannelNames(*d), &main);
      std::vector<int> ticked;
      if (dialog.Execute(ticked)) AddResult(main, DeleteChannels(d, ticked, DataList()));
    });
  });
  main.SetCommand("Swap Channels order",
                  [&main] { ForEachSelected(main, [](const auto& d) { SwapChannels(*d, DataList()); }); });
  main.SetCommand("Add noise", [&main] {
    ForEachSelected(main, [](const auto& d) {
      std::random_device seed;
      AddNoise(*d, (static_cast<std::uint64_t>(seed()) << 32) ^ seed(), DataList());
    });
  });
  main.SetCommand("Transpose", [&main] {
    ForEachSelected(main, [&main](const auto& d) { AddResult(main, Transpose(d, DataList())); });
  });
  main.SetCommand("Find Signal", [&main] { ForEachSelected(main, [&main](const auto& d) { FindSignal(main, d); }); });
  main.SetCommand("Scale 0..1023",
                  [&main] { ForEachSelected(main, [](const auto& d) { Scale1023(*d, DataList()); }); });
}

}  // namespace vortalis
