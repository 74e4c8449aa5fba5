#pragma once
// Writing one FCS 3.2 list-mode data set of 32-bit floats: a 256-byte HEADER
// area, the TEXT segment kept in a TText, and the DATA segment streamed event
// by event behind it. The offsets are filled in by EndData.
//
// The file is written under a temporary name in the target's folder and
// renamed into place by EndData: a writer that fails or is destroyed before
// EndData leaves no file (and any old file under the name untouched).
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/binary_stream.h"
#include "core/fcs/fcs_text.h"

namespace vortalis {

class TFCSWrite {
 public:
  // Starts the file and the keyword dictionary with the fixed keywords of an
  // FCS 3.2 list-mode float data set (placeholders for the numbers that are
  // only known at the end). Throws std::runtime_error when the file cannot
  // be created.
  explicit TFCSWrite(const std::string& filename, const std::string& version = "3.2");
  TFCSWrite(const TFCSWrite&) = delete;
  TFCSWrite& operator=(const TFCSWrite&) = delete;

  std::string GetValue(const std::string& key) const { return Text.GetValue(key); }
  // An existing key keeps its place.
  void SetValue(const std::string& key, const std::string& value) { Text.SetValue(key, value); }

  // $PnB 32, $PnE 0,0 (float data carry no amplifier decades), $PnR, $PnN
  // and (when not empty) $PnS of parameter n (1-based), in that order.
  void SetFloatParameter(int n, const std::string& shortName, const std::string& longName, const std::string& range);

  // The keywords of a data set written out again: every keyword of `source`
  // but those of its layout and segments (this writer's own), $PnB, $PnE
  // and $PnDATATYPE (32-bit floats here, linear) and the spillover matrix
  // (whose parameter numbers or names may no longer hold: see
  // SetSpillover). Source parameter pars[n] (0-based) becomes parameter
  // n + 1 (none for -1), and the keywords of parameters left out go.
  // Standard keywords ("$...") are written in capitals. The date and times
  // are the source's (none when it has none); its instrument replaces this
  // program.
  void CopyKeywords(const TText& source, std::span<const int> pars);
  // Keywords of the caller's own, over those already set. One that would
  // contradict the data written (the layout, $PAR, $TOT, a parameter's $PnB,
  // $PnE or $PnDATATYPE) throws std::invalid_argument naming it.
  void SetUserKeywords(std::span<const std::pair<std::string, std::string>> keywords);
  // $SPILLOVER: the matrix over source parameters `spill.indices` with the
  // names parameter n + 1 has now (pars as for CopyKeywords); nothing when
  // the matrix is empty or names a parameter that is not written.
  void SetSpillover(const TSpillover& spill, std::span<const int> pars);

  // Running maxima for $PnR: set to 1024 per value on the first row (or when
  // the row length changes), then raised to each row's values.
  void GetRanges(std::span<const float> values);
  // With $DATATYPE F: $PnR of every parameter becomes its rounded maximum.
  void SetRanges();

  // Fixes the TEXT's room (its present size plus `extraRoom` bytes for
  // keywords that only get their values after the data, such as $PnR from
  // ranges gathered while writing) and starts DATA at the second 256-byte
  // boundary after it.
  void BeginData(std::int64_t extraRoom = 0);
  // One event (little-endian singles) or one value; both count.
  void WriteData(std::span<const float> row);
  void WriteData(float value);
  // Raw integer words for integer data sets; they do not count.
  void Write16(std::uint16_t value);
  void Write32(std::uint32_t value);
  // Sets $TOT (the given count, or Count when 0), $BEGINDATA and $ENDDATA,
  // writes HEADER and TEXT in front of the data and puts the file in place.
  void EndData(std::int64_t eventCount = 0);

  std::int64_t Count = 0;
  std::vector<float> MaxValueSingle;
  TText Text;
  std::string FileName;
  std::string FCSVersion;

 private:
  // A delimiter that no key or value begins or ends with ("/" when it can).
  void ChooseDelimiter();
  // The DATA written so far moves to `newStart` (when the TEXT outgrew its
  // room).
  void MoveData(std::int64_t newStart);

  TAtomicFile Stream;
  std::int64_t textstart = 256, textstop = 0, datastart = 0, datastop = 0;
  bool fDataBegun = false;
};

}  // namespace vortalis
