#pragma once
// Reading list-mode FCS files (2.0 to 3.x, "ACS" magic accepted): one
// TFCStream per file, one TDataSet per data set ($NEXTDATA chain). A data set
// keeps its HEADER offsets, its decoded TEXT and its events as singles, one
// contiguous column per parameter; display values (logarithmic parameters
// through their hyperlog scale) are computed on request.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/base/file_input.h"
#include "core/fcs/fcs_matrix.h"
#include "core/fcs/fcs_scale.h"
#include "core/fcs/fcs_text.h"

namespace vortalis {

// A file that cannot be read as FCS: "File <name> does not look like FCS
// file!", or "Error reading file <name>: <what was wrong and where>".
class EFCSBadFile : public EReadError {
 public:
  using EReadError::EReadError;
};

struct TFCSReadOptions {
  // false: HEADER and TEXT only (file information).
  bool loadData = true;
  // Read at most this many events of a data set; 0 reads them all.
  std::int64_t eventLimit = 0;
  // -1 loads the values of every data set; otherwise only this data set's
  // values are loaded (the others still give HEADER and TEXT, so Count()
  // tells how many there are).
  int dataSet = -1;
  // With dataSet chosen: where the singles of each of its columns go, so a
  // caller can have them read straight into memory of its own; the data
  // set's own memory when not given.
  TNSingleMatrix::TStorage columnStorage;
  // With dataSet chosen: only these events of it, in place of all (strictly
  // ascending indices; those beyond the events the file holds are left out).
  // Null reads every event.
  const std::vector<std::int32_t>* rows = nullptr;
  // false: what is wrong with the values goes to the log only (a file read
  // again, which said so when it was opened).
  bool tell = true;
};

// HEADER offsets, relative to the data set's first byte: TEXT, DATA,
// ANALYSIS as (start, stop) pairs.
struct THeader {
  std::vector<std::pair<std::int64_t, std::int64_t>> bounds;
  int Count() const { return static_cast<int>(bounds.size()); }
  // stop - start + 1 of pair n, 0 for a missing pair.
  std::int64_t Len(int n) const;
};

class TDataSet {
 public:
  // DATA/ANALYSIS offsets: the HEADER values, or the $BEGINDATA-style
  // keywords when the HEADER gives 0 (large files) or when the two disagree
  // and the keywords' segment lies inside the file.
  std::int64_t DataStart() const;
  std::int64_t DataStop() const;
  std::int64_t AnalysisStart() const;
  std::int64_t AnalysisStop() const;
  // stop - start + 1; std::overflow_error naming the keyword when the
  // offsets are too far apart to count.
  std::int64_t DataLen() const;
  std::int64_t AnalysisLen() const;
  // Trimmed $NEXTDATA, 0 when absent, blank or not a number.
  std::int64_t OffsetToNextDataSet() const;

  int ParCount() const { return Text.par_Count; }
  std::int64_t GetEventCount() const { return Text.tot; }
  std::string GetParShortName(int n) const { return Text.ParShortName(n); }
  std::string GetParLongName(int n) const { return Text.ParLongName(n); }
  // The parameter's $PnE decade is > 0.
  bool LogScale(int n) const;

  // Display values: per parameter its statistics (mins, maxs, ParData; the
  // NP percentile only for logarithmic parameters, the only ones that use it)
  // and scale are prepared, and logarithmic parameters go through the scale.
  TNSingleMatrix GetDataMatrix();
  // The same as doubles, row-major: one row per event, ParCount() values.
  std::vector<double> GetDataMatrixDouble();
  // Hands the display values over column by column: column j goes to
  // column(j) (SampleCount() doubles), and its singles are let go right
  // after, so the two tables are never held whole at the same time. The
  // singles may lie in the upper half of column(j) itself (lent there through
  // columnStorage): each column is widened in place, front to back. The data
  // set keeps no values afterwards.
  void MoveDisplayColumns(const std::function<double*(std::size_t)>& column);

  // <folder>/INFO/<name without extension>.aug
  static std::string AugmentFileName(const std::string& filename);

  TNSingleMatrix data;   // events x parameters, feature-major
  std::string fileName;  // the file it was read from
  // Its time of last change then, to tell whether it is still the same file.
  std::filesystem::file_time_type fileTime;
  int version = 0;
  std::string versionText;  // as in the HEADER, e.g. "3.1"
  std::int64_t Offset = 0;
  THeader Header;
  TText Text;
  bool notimplemented = false;
  bool compressed = false;
  std::vector<TScale> Scales;
  std::vector<TMinMax> ParData;
  std::vector<float> mins, maxs;
  std::vector<std::vector<double>> spillover;
  std::vector<int> SpillInds;
  TScaleType ScaleType = TScaleType::stHyperlog;
  std::vector<bool> logpar;

 private:
  friend class TFCStream;
  friend class TFCSDataSetReader;

  // Column j's display values into `out`, preparing its statistics and scale.
  void DisplayColumn(std::size_t j, double* out);
  // Sizes mins, maxs, ParData and Scales to the columns.
  void ResetScales();
  // Prepares the statistics and scale of column j from its range.
  void PrepareScale(std::size_t j, float lo, float hi);
  // (start, stop) of HEADER pair `pair`, or of the keywords when the HEADER
  // gives 0 or disagrees with keywords that lie inside the file.
  std::pair<std::int64_t, std::int64_t> SegmentBounds(int pair, const char* beginKey, const char* endKey) const;

  std::int64_t ParentSize = 0;
};

class TFCStream {
 public:
  // Reads every data set of the file. A file that is missing, is not FCS or
  // whose first data set cannot be read throws EFCSBadFile (also written to
  // the log). A later data set that cannot be read ends the chain: the data
  // sets before it stay, and chainError says why (also logged).
  explicit TFCStream(const std::string& filename, const TFCSReadOptions& options = {});

  int Count() const { return static_cast<int>(dataset.size()); }

  // Why the chain of data sets ended early; empty when it ended at a
  // $NEXTDATA of 0.
  std::string chainError;
  std::vector<std::shared_ptr<TDataSet>> dataset;
  std::string fname;
};

}  // namespace vortalis
