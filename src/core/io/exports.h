#pragma once
// What a data object writes out: its events as an FCS 3.2 file or as CSV,
// its gate table (which events belong to which descendant), and the gate
// table appended to the object as 0/1 channels. Text files have CR LF line
// ends and "." as decimal separator. Every file is written under a temporary
// name and renamed into place, so a failed write (no rights, disk full)
// throws std::runtime_error and leaves no half-written file behind.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/binary_stream.h"
#include "core/data/data.h"

namespace vortalis {

// An FCS 3.2 file of 32-bit floats. An object whose values are an FCS data
// set's display values (a root opened from FCS, or a chain of gated children
// of one) is written with the recorded values of its events, read again
// from the source file, under the source's keywords (parameter names and
// ranges, $PnE-amplified channels linear, gains, spillover, date,
// instrument; $TOT and offsets new). When that file is gone or has changed
// a message says so, and the table is written instead, as for any other
// object: $PnN and $PnS from each channel's short and long name, $PnR the
// rounded larger of 1024 and the channel's largest value.
// `keywords` are set last, over the others (see TFCSWrite::SetUserKeywords).
using TUserKeywords = std::span<const std::pair<std::string, std::string>>;
void SaveAsFCS(const TData& data, const std::string& filename, TUserKeywords keywords = {});

// "Save All Gate_1s": every listed object whose short name is exactly
// "Gate_1", in list order, written by SaveAsFCS to Gate1FileName. A file that
// cannot be written shows its error and the others are still written.
// Returns the files written.
std::vector<std::string> SaveAllGate1s(const TDataList& list);
// The folder of the root's file + the object's full name + ".fcs" (the full
// name alone, i.e. the current folder, for a root made in memory).
std::string Gate1FileName(const TData& data);

// "as is": each value in the shortest text that reads back to it.
// "scale 0..1023": each value v as the integer nearest to
// (v - m) * 1023 / (M - m), m and M the smallest and largest value of the
// whole table.
enum class TCsvValues { AsIs, Scale1023 };

// The "scale 0..1023" mapping over the range of the values it was shown.
// Values that are not numbers give 0 and infinities the ends; a table of one
// value only (or none) maps everything to 0.
class TScale1023 {
 public:
  // Widens the range to take in `v`; values that are not finite are left out.
  void Include(double v);
  long long operator()(double v) const;

 private:
  double fLo = INFINITY, fHi = -INFINITY;
};

// One CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a
// comma, a quote or a line break; otherwise as it is.
std::string CsvField(std::string_view s);

// Where CSV lines go: a file, written under a temporary name and put in
// place by Finish, or the standard output (path "" or "-"). Lines end in
// `lineEnd`: CR LF in the files the windows write, LF on the command line.
class TCsvOut {
 public:
  TCsvOut(const std::string& path, std::string lineEnd);
  // The line being built; EndLine adds the line end and passes it on.
  std::string& Line() { return fLine; }
  void EndLine();
  // Throws std::runtime_error when the output could not be written.
  void Finish();

 private:
  void Flush();
  std::optional<TAtomicFile> fFile;
  std::string fLineEnd, fLine, fBuffer;
};

// Rows of text fields as a CSV file: each field through CsvField, CR LF
// line ends.
void SaveCsvTable(const std::vector<std::vector<std::string>>& rows, const std::string& filename);

// The CSV form of a table of events, the one writer for the windows and the
// command line: the names (through CsvField), then one line per event whose
// values `row` fills, each as is or scaled over every value written.
void WriteCsvEvents(TCsvOut& out, const std::vector<std::string>& names, std::size_t events,
                    const std::function<void(std::size_t event, std::span<double> values)>& row, TCsvValues values);
// The object's table under its display names.
void WriteCsvEvents(TCsvOut& out, const TData& data, TCsvValues values);

// The display names separated by ",", then one line per event with its
// values separated by ",".
void SaveAsCSV(const TData& data, const std::string& filename, TCsvValues values);

// One row per event of R, one column per descendant of R (depth first, data
// list order): 1 when the event belongs to that descendant. Membership comes
// from following each descendant event's link up to R.
struct TGateTable {
  std::vector<std::shared_ptr<TData>> columns;
  int events = 0;
  std::vector<std::uint8_t> cells;  // events x columns, row-major
  bool At(int e, int c) const {
    return cells[static_cast<std::size_t>(e) * columns.size() + static_cast<std::size_t>(c)] != 0;
  }
};
TGateTable CreateGateTable(const TData& r, const TDataList& list);

// "Event_N" and, tab-separated, each descendant's full name; then per event
// its 0-based index and a 0 or 1 per descendant. Writes nothing (and returns
// false) for an object without events.
bool SaveGateTable(const TData& r, const std::string& filename, const TDataList& list);

// Appends one channel per descendant, named with its full name and holding
// 0 or 1 per event. Nothing (false) for an object without events or without
// descendants. The caller announces the change.
bool AddGateTable(TData& r, const TDataList& list);

}  // namespace vortalis
