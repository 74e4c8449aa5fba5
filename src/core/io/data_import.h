#pragma once
// Opening a file as a data object: iQSP acquisition logs (".log"), text
// tables (".txt", ".csv") and FCS files (any other extension). A text table
// is the converter's output (its title on the first line), a table with a
// header line of channel names (tab, comma, semicolon or space separated),
// or the instrument's own export (names on line 20).
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vortalis {

class TData;

// Options of the text-table import ("File Format" dialog).
struct TFileFormat {
  bool space = false;
  bool tab = true;
  bool comma = false;
  bool colon = false;
  int startLine = 20;           // lines 1 .. startLine-1 are skipped
  bool parameterNames = false;  // "Parameter names (First Row)"
  bool eventNames = false;      // "Event names (First Colomn)"
  // Whether the delimiters and the start line were chosen (on the command
  // line) rather than left at the defaults. Tables with a header line of
  // channel names then take them: the chosen delimiters instead of the one
  // found in their first lines, the start line as the header's line.
  bool delimitersChosen = false;
  bool startChosen = false;
};
// Asked when a converter text table is opened; nothing = the user cancelled
// (the file then opens nothing).
using TFileFormatHook = std::function<std::optional<TFileFormat>(const std::string& fileName)>;

// The kind of file TryOpen reads, decided by the lower-cased extension; for a
// name ending in ".a" the extension before it counts (".fcs.a" is FCS).
enum class TImportKind { Log, Text, Fcs };
TImportKind ImportKind(const std::string& fileName);

// What TryOpen needs besides the file; the GUI fills it from the settings.
struct TOpenOptions {
  // At most this many events of a ".log" acquisition or a ".txt" table when > 0
  // ("Limit Event Number"); FCS files always open whole.
  int eventLimit = 0;
  // The "File Format" question for converter text tables; without one the
  // defaults of TFileFormat are used.
  TFileFormatHook askTextFormat;
  // Tables with a header line of channel names are never asked about: their
  // delimiter is found from their first lines unless this says otherwise.
  TFileFormat tableFormat;
};

// Builds an object from an iQSP ".log" file, a ".txt" or ".csv" table or an
// FCS file (any other extension). Nothing when the file holds no events (or the user
// cancelled the "File Format" dialog). A file that cannot be read throws
// EReadError (core/base/file_input.h), "Error reading file <name>: <what and
// where>" or the FCS reader's "File <name> does not look like FCS file!";
// warnings that do not stop the reading (a short DATA segment, values that
// are not numbers) go through the message hook.
std::shared_ptr<TData> TryOpen(const std::string& fileName, int datasetNumber, const TOpenOptions& options = {});

}  // namespace vortalis
