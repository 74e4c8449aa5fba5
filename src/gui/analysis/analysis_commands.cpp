#include "gui/analysis/analysis_commands.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <stdexcept>

#include "core/analysis/compensation.h"
#include "core/analysis/gatingml.h"
#include "core/analysis/scale_objects.h"
#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/fcs/fcs_reader.h"
#include "gui/base/dialogs.h"
#include "gui/data/data_list_window.h"
#include "gui/shell/main_window.h"

namespace vortalis {
namespace {

constexpr const char* kSection = "GatingML";
constexpr const char* kGatingMLFilter = "Gating-ML (*.xml)";

QString Text(const std::string& s) { return QString::fromStdString(s); }


// The guard, then the selected objects (a copy: the commands add objects).
std::vector<std::shared_ptr<TData>> GuardedSelection(MainWindow& main) {
  DataListWindow* box = main.DataWindow();
  if (!box || box->AskSelect()) return {};
  return box->SelectedDataList();
}

// Messages that must not stop the work, shown once together.
void ShowWarnings(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  std::string text;
  for (const auto& w : warnings) text += (text.empty() ? "" : "\n") + w;
  ShowMessage(text);
}

// Numbers separated by commas or blanks, exactly `count` of them.
std::vector<double> ReadNumbers(const QString& text, int count) {
  std::vector<double> out;
  for (const QString& part : text.split(QRegularExpression("[,;\\s]+"), Qt::SkipEmptyParts)) {
    const auto v = ParseDouble(part.toStdString());
    if (!v || !std::isfinite(*v))
      throw std::runtime_error("'" + part.toStdString() + "' is not a valid floating point value");
    out.push_back(*v);
  }
  if (static_cast<int>(out.size()) != count)
    throw std::runtime_error(std::to_string(count) + " numbers expected, not \"" + text.toStdString() + "\"");
  return out;
}

void AddResult(const std::shared_ptr<TData>& result) {
  if (!result) return;
  DataList().Add(result);
  result->Announce();
}

}  // namespace

void InstallAnalysisCommands(MainWindow& main) {
  main.SetCommand("Compensate", [&main] {
    for (const auto& d : GuardedSelection(main)) {
      // The file's own matrix, else one the user picks.
      TSpillMatrix m = OwnSpillMatrix(*d);
      if (m.values.empty()) {
        const QString file = AskOpenFileName(&main, "Compensate", RememberedFolder(kSection), "Spillover matrix (*.csv *.txt *.compmatrix *.mtx);;All files (*)");
        if (file.isEmpty()) return;
        RememberFolderOf(file, kSection);
        m = ReadSpillCsv(file.toStdString());
      }
      AddResult(Compensated(d, m, DataList()));
    }
  });

  main.SetCommand("Logicle", [&main] {
    for (const auto& d : GuardedSelection(main)) {
      const QString preset = Text(FormatShortest(DefaultLogicleTop(*d)) + ", 0.5, 4.5, 0");
      const auto answer = AskText(&main, "Logicle", "T, W, M, A", preset);
      if (!answer) return;
      const auto v = ReadNumbers(*answer, 4);
      AddResult(LogicleChild(d, {v[0], v[1], v[2], v[3]}, DataList()));
    }
  });

  main.SetCommand("Arcsinh", [&main] {
    for (const auto& d : GuardedSelection(main)) {
      const auto answer = AskText(&main, "Arcsinh", "Cofactor", "150");
      if (!answer) return;
      AddResult(ArcsinhChild(d, ReadNumbers(*answer, 1)[0], DataList()));
    }
  });

  main.SetCommand("Import Gating-ML", [&main] {
    const auto selected = GuardedSelection(main);
    if (selected.empty()) return;
    const QString file = AskOpenFileName(&main, "Import Gating-ML", RememberedFolder(kSection), kGatingMLFilter);
    if (file.isEmpty()) return;
    RememberFolderOf(file, kSection);
    const TGatingML doc = ReadGatingML(file.toStdString());
    std::vector<std::string> warnings = doc.warnings;
    for (const auto& d : selected) {
      std::vector<std::string> own;
      ApplyGatingML(doc, d, DataList(), own);
      for (const auto& w : own) warnings.push_back(d->GetFullName() + ": " + w);
    }
    ShowWarnings(warnings);
  });

  main.SetCommand("Export Gating-ML", [&main] {
    const auto selected = GuardedSelection(main);
    if (selected.empty()) return;
    const auto& d = selected.front();
    const TGatingML doc = GatingMLFromTree(*d, DataList());
    if (doc.gates.empty()) {
      ShowWarnings(doc.warnings);
      ShowMessage(d->GetFullName() + " has no gates to export");
      return;
    }
    const QString preset =
        RememberedFolder(kSection).isEmpty() ? Text(d->GetFullName() + ".xml") : RememberedFolder(kSection) + "/" + Text(d->GetFullName() + ".xml");
    QString file = AskSaveFileName(&main, "Export Gating-ML", preset, kGatingMLFilter);
    if (file.isEmpty()) return;
    if (QFileInfo(file).suffix().isEmpty()) file += ".xml";
    RememberFolderOf(file, kSection);
    const std::string xml = WriteGatingML(doc);
    WriteFileAtomically(file.toStdString(), {reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()});
    ShowWarnings(doc.warnings);
  });
}

}  // namespace vortalis
