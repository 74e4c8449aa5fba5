#include "core/fcs/fcs_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/base/checked_math.h"
#include "core/base/large_memory.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/fcs/fcs_augment.h"
#include "core/shell/syslog.h"

namespace vortalis {
namespace {

// Values are assembled with memcpy into host integers, which are taken as
// little-endian.
static_assert(std::endian::native == std::endian::little);

// DATA is read in blocks of about this size and converted column by column.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{1} << 15;
constexpr std::int64_t kHeaderSize = 58;

// Thrown when the first bytes are not an FCS magic; its text is logged as is.
class ENotFCS : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Num(std::int64_t v) { return std::to_string(v); }

// A HEADER number field: blanks read as 0, anything else must be a number.
std::int64_t HeaderInt(const std::string& field, const char* what) {
  const std::string t = Trim(field);
  if (t.empty()) return 0;
  const auto v = ParseInteger(t);
  if (!v) throw std::runtime_error(std::string("HEADER ") + what + " '" + t + "' is not a number");
  return *v;
}

std::uint32_t Swap32(std::uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
std::uint64_t Swap64(std::uint64_t v) {
  return (std::uint64_t{Swap32(static_cast<std::uint32_t>(v))} << 32) | Swap32(static_cast<std::uint32_t>(v >> 32));
}

// How one value is laid out in an event.
enum class TLoad { U8, U16LE, U16BE, U32LE, U32BE, U32Perm, UIntLE, UIntBE, Zero, F32LE, F32BE, F32Perm, F64LE, F64BE };

struct TValueLayout {
  TLoad load = TLoad::Zero;
  std::size_t offset = 0;  // byte offset inside the event
  int width = 0;           // bytes
  int bits = 0;            // bit-packed data: bits per value
  std::uint64_t mask = ~std::uint64_t{0};
};

// ByteOrd as a permutation of 1..n (file byte i goes to value byte ByteOrd[i]-1).
bool IsPermutation(const std::array<std::int32_t, 8>& order, int n) {
  std::array<bool, 8> seen{};
  for (int i = 0; i < n; ++i) {
    if (order[i] < 1 || order[i] > n || seen[order[i] - 1]) return false;
    seen[order[i] - 1] = true;
  }
  return true;
}

// Calls f with a loader (const uint8_t* -> uint64_t) specialised for `L`.
template <class F>
void WithIntLoader(const TValueLayout& L, const std::array<std::int32_t, 8>& order, F&& f) {
  switch (L.load) {
    case TLoad::U8:
      f([](const std::uint8_t* p) -> std::uint64_t { return p[0]; });
      break;
    case TLoad::U16LE:
      f([](const std::uint8_t* p) -> std::uint64_t { return p[0] | (unsigned{p[1]} << 8); });
      break;
    case TLoad::U16BE:
      f([](const std::uint8_t* p) -> std::uint64_t { return p[1] | (unsigned{p[0]} << 8); });
      break;
    case TLoad::U32LE:
      f([](const std::uint8_t* p) -> std::uint64_t {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
      });
      break;
    case TLoad::U32BE:
      f([](const std::uint8_t* p) -> std::uint64_t {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return Swap32(v);
      });
      break;
    case TLoad::U32Perm:
      f([order](const std::uint8_t* p) -> std::uint64_t {
        std::uint64_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint64_t{p[i]} << (8 * (order[i] - 1));
        return v;
      });
      break;
    case TLoad::UIntLE:
      f([w = L.width](const std::uint8_t* p) -> std::uint64_t {
        std::uint64_t v = 0;
        for (int i = 0; i < w; ++i) v |= std::uint64_t{p[i]} << (8 * i);
        return v;
      });
      break;
    case TLoad::UIntBE:
      f([w = L.width](const std::uint8_t* p) -> std::uint64_t {
        std::uint64_t v = 0;
        for (int i = 0; i < w; ++i) v = (v << 8) | p[i];
        return v;
      });
      break;
    default:
      f([](const std::uint8_t*) -> std::uint64_t { return 0; });
      break;
  }
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------
// THeader, TDataSet
// ---------------------------------------------------------------------------

std::int64_t THeader::Len(int n) const {
  if (n < 0 || n >= Count()) return 0;
  return bounds[static_cast<std::size_t>(n)].second - bounds[static_cast<std::size_t>(n)].first + 1;
}

std::pair<std::int64_t, std::int64_t> TDataSet::SegmentBounds(int pair, const char* beginKey,
                                                              const char* endKey) const {
  std::pair<std::int64_t, std::int64_t> h{0, 0};
  if (pair < Header.Count()) h = Header.bounds[static_cast<std::size_t>(pair)];
  const std::pair<std::int64_t, std::int64_t> k{ParseInteger(Text.GetValue(beginKey)).value_or(0),
                                                ParseInteger(Text.GetValue(endKey)).value_or(0)};
  // Keywords that describe a segment inside the file win over a HEADER that
  // says otherwise: a HEADER that disagrees with them is the damaged part.
  const bool keywordsValid = k.first > 0 && k.second >= k.first && k.second < ParentSize - Offset;
  if (h.first > 0 && keywordsValid && h != k) return k;
  return {h.first > 0 ? h.first : k.first, h.second > 0 ? h.second : k.second};
}

std::int64_t TDataSet::DataStart() const { return SegmentBounds(1, "$BEGINDATA", "$ENDDATA").first; }
std::int64_t TDataSet::DataStop() const { return SegmentBounds(1, "$BEGINDATA", "$ENDDATA").second; }
std::int64_t TDataSet::AnalysisStart() const { return SegmentBounds(2, "$BEGINANALYSIS", "$ENDANALYSIS").first; }
std::int64_t TDataSet::AnalysisStop() const { return SegmentBounds(2, "$BEGINANALYSIS", "$ENDANALYSIS").second; }

std::int64_t TDataSet::DataLen() const {
  return CheckedAdd(CheckedSub(DataStop(), DataStart(), "$ENDDATA"), 1, "$ENDDATA");
}

std::int64_t TDataSet::AnalysisLen() const {
  return CheckedAdd(CheckedSub(AnalysisStop(), AnalysisStart(), "$ENDANALYSIS"), 1, "$ENDANALYSIS");
}

std::int64_t TDataSet::OffsetToNextDataSet() const { return ParseInteger(Text.GetValue("$NEXTDATA")).value_or(0); }

bool TDataSet::LogScale(int n) const {
  return n >= 0 && n < static_cast<int>(Text.pars.size()) && Text.pars[static_cast<std::size_t>(n)].decade > 0;
}

std::string TDataSet::AugmentFileName(const std::string& filename) {
  const std::filesystem::path p(filename);
  return (p.parent_path() / "INFO" / p.stem()).string() + ".aug";
}

namespace {

struct TRange {
  float lo = 0, hi = 0;
};

// Smallest and largest value; eight independent running pairs let the
// compiler keep the loop busy instead of waiting on one comparison chain.
TRange ColumnRange(std::span<const float> col) {
  if (col.empty()) return {};
  float lo[8], hi[8];
  for (int k = 0; k < 8; ++k) lo[k] = hi[k] = col[0];
  std::size_t i = 0;
  for (; i + 8 <= col.size(); i += 8)
    for (int k = 0; k < 8; ++k) {
      const float v = col[i + k];
      lo[k] = v < lo[k] ? v : lo[k];
      hi[k] = v > hi[k] ? v : hi[k];
    }
  for (; i < col.size(); ++i) {
    lo[0] = col[i] < lo[0] ? col[i] : lo[0];
    hi[0] = col[i] > hi[0] ? col[i] : hi[0];
  }
  TRange r{lo[0], hi[0]};
  for (int k = 1; k < 8; ++k) {
    r.lo = lo[k] < r.lo ? lo[k] : r.lo;
    r.hi = hi[k] > r.hi ? hi[k] : r.hi;
  }
  return r;
}

}  // namespace

void TDataSet::PrepareScale(std::size_t j, float lo, float hi) {
  const auto col = data.Column(j);
  const bool log = j < logpar.size() && logpar[j];
  TMinMax& s = ParData[j];
  mins[j] = s.Minimum = lo;
  maxs[j] = s.Maximum = hi;
  // Only the hyperlog width needs the percentile, which costs a pass over
  // the negative values.
  s.NP = log && lo < 0 ? NegativePercentile5(col) : 0.0f;
  Scales[j].Prepare(s, log ? ScaleType : TScaleType::stLin);
}

void TDataSet::ResetScales() {
  const std::size_t cols = data.FeatureCount();
  mins.assign(cols, 0.0f);
  maxs.assign(cols, 0.0f);
  ParData.assign(cols, TMinMax{});
  Scales.assign(cols, TScale{});
}

TNSingleMatrix TDataSet::GetDataMatrix() {
  ResetScales();
  TNSingleMatrix m = data;
  for (std::size_t j = 0; j < m.FeatureCount(); ++j) {
    const TRange r = ColumnRange(data.Column(j));
    PrepareScale(j, r.lo, r.hi);
    Scales[j].Transform(m.Column(j));
  }
  return m;
}

void TDataSet::DisplayColumn(std::size_t j, double* out) {
  const std::span<const float> col = data.Column(j);
  const bool log = j < logpar.size() && logpar[j];
  // A logarithmic column's scale needs its range before the first value goes
  // through it; a linear column is measured while it is copied.
  const TScale* scale = nullptr;
  if (log) {
    const TRange r = ColumnRange(col);
    PrepareScale(j, r.lo, r.hi);
    scale = &Scales[j];
  }
  // A piece at a time through a small buffer: `out` may cover the singles
  // themselves (the front half of their own column), and a piece's doubles
  // end before the singles of the next piece begin.
  constexpr std::size_t kPiece = 256;
  double piece[kPiece];
  TRange range = col.empty() ? TRange{} : TRange{col[0], col[0]};
  for (std::size_t e0 = 0; e0 < col.size(); e0 += kPiece) {
    const std::size_t n = std::min(kPiece, col.size() - e0);
    const float* from = col.data() + e0;
    if (scale) {
      for (std::size_t k = 0; k < n; ++k) piece[k] = scale->Transform(from[k]);
    } else {
      const TRange r = ColumnRange({from, n});
      range.lo = std::min(range.lo, r.lo);
      range.hi = std::max(range.hi, r.hi);
      for (std::size_t k = 0; k < n; ++k) piece[k] = from[k];
    }
    std::memcpy(out + e0, piece, n * sizeof(double));
  }
  if (!log) PrepareScale(j, range.lo, range.hi);
}

std::vector<double> TDataSet::GetDataMatrixDouble() {
  const std::size_t rows = data.SampleCount(), cols = data.FeatureCount();
  ResetScales();
  std::vector<double> out(rows * cols), column(rows);
  for (std::size_t j = 0; j < cols; ++j) {
    DisplayColumn(j, column.data());
    for (std::size_t r = 0; r < rows; ++r) out[r * cols + j] = column[r];
  }
  return out;
}

void TDataSet::MoveDisplayColumns(const std::function<double*(std::size_t)>& column) {
  ResetScales();
  for (std::size_t j = 0; j < data.FeatureCount(); ++j) {
    DisplayColumn(j, column(j));
    data.ReleaseColumn(j);
  }
  data = TNSingleMatrix();
}

// ---------------------------------------------------------------------------
// Reading one data set
// ---------------------------------------------------------------------------

class TFCSDataSetReader {
 public:
  TFCSDataSetReader(TFileIn& in, TDataSet& ds, const std::string& fileName, const TFCSReadOptions& options,
                    bool loadValues)
      : fIn(in), fDs(ds), fName(fileName), fOptions(options), fLoadValues(loadValues) {}

  // Returns one past the last byte the data set takes (its TEXT and the DATA
  // its events use): the next data set must begin there or later.
  std::int64_t Read(std::int64_t offset);

 private:
  void ReadHeader();
  void ReadText();
  void CheckData();
  void ReadData();
  // What a short DATA segment or a value that is not a number is worth
  // telling: through the message hook (when values are read) and the log.
  void Tell(const std::string& text) const;
  void ReadAligned(std::int64_t start, std::int64_t& done);
  void ReadBitPacked(std::int64_t start, std::int64_t& done);
  void ReadAscii(std::int64_t start, std::int64_t& done);
  void DecodeIntBlock(const std::uint8_t* block, std::size_t n, std::size_t row0);
  void DecodeFloatBlock(const std::uint8_t* block, std::size_t n, std::size_t row0);
  void ScaleTimeColumn(std::size_t row0, std::size_t n);
  void AddAugmentColumns();
  // The events of the block [first, first + n) that are read, as offsets
  // from `first`: all of them, or the chosen rows among them.
  void Pick(std::int64_t first, std::size_t n, std::vector<std::size_t>& pick);
  // Chosen rows taken from columns read whole (see ReadData).
  void SelectRows();
  bool LinearisingNeedsWholeColumns() const;
  void Linearise();
  void ReadSpillover();
  void SetLogPars();
  void BuildLayouts();
  std::size_t OutputColumn(int par) const;
  void Warn(const std::string& text) const { ShowError(fName + ": " + text); }

  TFileIn& fIn;
  TDataSet& fDs;
  const std::string& fName;
  const TFCSReadOptions& fOptions;
  bool fLoadValues;
  std::unique_ptr<TAugment> fAugment;
  std::vector<TValueLayout> fLayouts;
  std::size_t fEventBytes = 0;   // byte-aligned layouts
  std::int64_t fEventBits = 0;   // bit-packed layouts
  std::int64_t fEnd = 0;         // see Read
  bool fBlankDataOffsets = false;  // the HEADER's DATA fields hold blanks only
  std::int64_t fNotNumbers = 0;  // float values that were NaN or infinite
  // The chosen rows (null: all), whether they are picked while DATA is read
  // or from the whole columns afterwards, the next one not yet passed, and
  // the events stored so far.
  const std::vector<std::int32_t>* fRows = nullptr;
  bool fSelectAfter = false;
  std::size_t fNextRow = 0;
  std::size_t fOut = 0;
};

std::int64_t TFCSDataSetReader::Read(std::int64_t offset) {
  TDataSet& ds = fDs;
  ds.ScaleType = TScaleType::stHyperlog;
  ds.Offset = offset;
  ds.ParentSize = fIn.Size();

  ReadHeader();
  ReadText();
  CheckData();
  if (fLoadValues) {
    const std::string aug = TDataSet::AugmentFileName(fName);
    std::error_code ec;
    if (std::filesystem::is_regular_file(aug, ec)) {
      try {
        fAugment = std::make_unique<TAugment>(aug);
      } catch (const std::exception& e) {
        throw std::runtime_error("augment file " + aug + ": " + e.what());
      }
    }
    ReadData();
  }
  ds.Text.DeleteUselessParams();
  Linearise();
  if (fSelectAfter) SelectRows();
  if (fAugment) {
    for (const auto& name : fAugment->ParNames) ds.Text.AddPar(name, true);
    fAugment.reset();
  }
  ReadSpillover();
  SetLogPars();
  return fEnd;
}

void TFCSDataSetReader::Tell(const std::string& text) const {
  Warn(text);
  if (!fOptions.tell) return;
  // Also when only the keywords are read: a file that holds less than it says
  // is worth a word wherever it is looked at.
  ShowMessage(fName + ": " + text);
}

namespace {

// What stands where a data set's "FCS" should be, bytes that are no
// printable text shown as \xNN.
std::string MagicProblem(const char* magic, std::size_t got, std::int64_t offset) {
  const std::string where = offset == 0 ? "The file" : "The data set at byte " + Num(offset);
  if (got == 0) return where + (offset == 0 ? " is empty." : " lies beyond the file end.");
  std::string shown;
  for (std::size_t i = 0; i < got; ++i) {
    const auto c = static_cast<unsigned char>(magic[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      static const char* const kHex = "0123456789ABCDEF";
      shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  return where + " begins with \"" + shown + "\" (byte " + Num(offset) + " on), where an FCS data set begins with \"FCS\".";
}

}  // namespace

void TFCSDataSetReader::ReadHeader() {
  TDataSet& ds = fDs;
  char magic[3] = {0, 0, 0};
  const std::size_t got = fIn.ReadAt(ds.Offset, magic, 3);
  if (got < 3 || !((std::memcmp(magic, "FCS", 3) == 0) || std::memcmp(magic, "ACS", 3) == 0))
    throw ENotFCS("File " + fName + " does not look like FCS file! " + MagicProblem(magic, got, ds.Offset));
  if (ds.Offset + kHeaderSize > ds.ParentSize)
    throw std::runtime_error("the HEADER is cut short: the file ends at byte " + Num(ds.ParentSize));
  const std::string h = fIn.ReadString(ds.Offset, kHeaderSize, "HEADER");
  const std::string version = Trim(h.substr(3, 7));
  const auto v = ParseDouble(version);
  if (!version.empty() && !v) throw std::runtime_error("HEADER version '" + version + "' is not a number");
  ds.version = v && std::fabs(*v) < 1e6 ? static_cast<int>(*v) : 0;
  ds.versionText = version;
  static const char* const kNames[6] = {"TEXT start", "TEXT end",       "DATA start",
                                        "DATA end",   "ANALYSIS start", "ANALYSIS end"};
  fBlankDataOffsets = Trim(h.substr(26, 16)).empty();
  ds.Header.bounds.clear();
  for (int i = 0; i < 3; ++i) {
    const std::int64_t a = HeaderInt(h.substr(10 + 16 * i, 8), kNames[2 * i]);
    const std::int64_t b = HeaderInt(h.substr(18 + 16 * i, 8), kNames[2 * i + 1]);
    ds.Header.bounds.emplace_back(a, b);
  }
}

void TFCSDataSetReader::ReadText() {
  TDataSet& ds = fDs;
  const auto [start, stop] = ds.Header.bounds[0];
  if (start <= 0 || stop < start)
    throw std::runtime_error("the HEADER gives no TEXT segment (bytes " + Num(start) + "-" + Num(stop) + ")");
  const std::int64_t last = CheckedAdd(ds.Offset, stop, "the HEADER's TEXT end");
  if (last >= ds.ParentSize)
    throw std::runtime_error("TEXT ends at byte " + Num(last) + " beyond the file end (" + Num(ds.ParentSize) +
                             " bytes)");
  ds.Text = TText::Parse(fIn.ReadString(ds.Offset + start, static_cast<std::size_t>(stop - start + 1), "TEXT"));
  fEnd = last + 1;
  ds.Text.Decode(ds.DataLen());
  ds.notimplemented = ds.Text.NotImplemented;
  ds.compressed = ds.Text.BitPacked;
  if (!ds.Text.Contains("$DATATYPE")) throw std::runtime_error("FCS Error: Cannot get mandatory pars");
}

void TFCSDataSetReader::BuildLayouts() {
  const TText& t = fDs.Text;
  fLayouts.assign(t.pars.size(), TValueLayout{});
  fEventBytes = 0;
  fEventBits = 0;
  const bool perm4 = t.ByteCount >= 4 && IsPermutation(t.ByteOrd, 4);
  const bool plain4 = perm4 && ((t.LittleEndian && t.ByteOrd[0] == 1 && t.ByteOrd[3] == 4) ||
                                (!t.LittleEndian && t.ByteOrd[0] == 4 && t.ByteOrd[3] == 1));
  for (std::size_t i = 0; i < t.pars.size(); ++i) {
    const TPar& p = t.pars[i];
    TValueLayout& L = fLayouts[i];
    L.offset = fEventBytes;
    L.bits = p.bits;
    switch (t.DataType) {
      case 'F':
        L.width = 4;
        L.load = perm4 && !plain4 ? TLoad::F32Perm : t.LittleEndian ? TLoad::F32LE : TLoad::F32BE;
        break;
      case 'D':
        L.width = 8;
        L.load = t.LittleEndian ? TLoad::F64LE : TLoad::F64BE;
        break;
      case 'A':
        L.width = p.bits;
        break;
      default:
        L.width = p.bytes;
        if (t.Mode == 'L') L.mask = static_cast<std::uint64_t>(p.mask);
        if (static_cast<int>(i) == t.prizmpar) L.mask &= 63;
        if (p.bytes == 1)
          L.load = TLoad::U8;
        else if (p.bytes == 2)
          L.load = t.LittleEndian ? TLoad::U16LE : TLoad::U16BE;
        else if (p.bytes == 4)
          L.load = perm4 && !plain4 ? TLoad::U32Perm : t.LittleEndian ? TLoad::U32LE : TLoad::U32BE;
        else if (p.bytes <= 8)
          L.load = t.LittleEndian ? TLoad::UIntLE : TLoad::UIntBE;
        else
          L.load = TLoad::Zero;
        break;
    }
    fEventBytes += static_cast<std::size_t>(L.width);
    fEventBits += t.DataType == 'I' ? p.bits : 8 * L.width;
  }
}

// Checks the DATA segment against the file before anything is allocated. A
// $TOT that DATA cannot hold is cut to the events it does hold: the bytes
// after $ENDDATA belong to something else (the next data set, say), and the
// bytes after the file's end do not exist.
void TFCSDataSetReader::CheckData() {
  TDataSet& ds = fDs;
  TText& t = ds.Text;
  BuildLayouts();
  // $TOT is read without the blanks and control bytes around its digits; a
  // control byte or NUL there means the keyword is damaged, and so may be
  // the count.
  if (std::any_of(t.totText.begin(), t.totText.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }))
    Tell("Bad FCS File: $TOT \"" + Printable(t.totText) + "\" is not a clean number; read as " + Num(t.tot));
  const std::int64_t said = t.tot;
  if (fOptions.eventLimit > 0) t.tot = std::min(t.tot, fOptions.eventLimit);
  if (t.tot <= 0) {
    t.tot = 0;
    return;
  }
  if (!ds.notimplemented && fEventBits == 0) throw std::runtime_error("no parameter has a width ($PnB)");
  const std::int64_t dataStart = ds.DataStart();
  if (dataStart <= 0) throw std::runtime_error("the DATA segment has no start offset");
  const std::int64_t start = CheckedAdd(ds.Offset, dataStart, "$BEGINDATA");
  // Zeros there say "see TEXT" (for DATA beyond the HEADER's 8 digits);
  // blanks are no number at all, worth a word though the TEXT tells.
  if (fBlankDataOffsets)
    Tell("the HEADER's DATA offsets (bytes " + Num(ds.Offset + 26) + " to " + Num(ds.Offset + 41) +
         ") are blank; $BEGINDATA " + Num(dataStart) + " and $ENDDATA " + Num(ds.DataStop()) + " of the TEXT are used");
  if (start >= ds.ParentSize)
    throw std::runtime_error("DATA starts at byte " + Num(start) + " beyond the file end (" + Num(ds.ParentSize) +
                             " bytes)");
  // An end before the start says nothing: the file's end bounds DATA then.
  const std::int64_t dataStop = ds.DataStop();
  const std::int64_t room = ds.ParentSize - start;
  const bool endsInFile = dataStop >= dataStart && dataStop - dataStart < room;
  const std::int64_t available = endsInFile ? dataStop - dataStart + 1 : room;
  std::int64_t held;
  // Variable-length values are not read, but every value takes at least its
  // delimiter, which bounds the events the file can hold.
  if (ds.notimplemented)
    held = available / std::max<std::int64_t>(1, t.par_Count);
  else if (ds.compressed)
    held = available / fEventBits * 8 + (available % fEventBits) * 8 / fEventBits;
  else
    held = available / static_cast<std::int64_t>(fEventBytes);
  if (t.tot > held) {
    const std::string where = endsInFile ? "DATA (bytes " + Num(start) + "-" + Num(start + available - 1) + ")"
                                         : "the file (" + Num(ds.ParentSize) + " bytes)";
    Tell("Bad FCS File: $TOT is " + Num(t.tot) + " but " + where + " holds " + Num(held) + " events");
    t.tot = held;
  } else if (said < held && endsInFile && !ds.notimplemented && !ds.compressed) {
    // Whole events beyond $TOT within DATA's own bounds: the count or the
    // bounds are wrong, and only $TOT events are read.
    Tell("Bad FCS File: $TOT is " + Num(said) + " but DATA (bytes " + Num(start) + "-" + Num(start + available - 1) +
         ") holds " + Num(held) + " events; the events after the first " + Num(t.tot) + " are not read");
  }
  if (!ds.notimplemented) {
    const std::int64_t used =
        ds.compressed ? (t.tot * fEventBits + 7) / 8 : t.tot * static_cast<std::int64_t>(fEventBytes);
    fEnd = std::max(fEnd, start + used);
  }
}

std::size_t TFCSDataSetReader::OutputColumn(int par) const {
  const TText& t = fDs.Text;
  return static_cast<std::size_t>(par) - (t.TimeLSW > 0 && par > t.TimeMSW - 1 ? 1 : 0);
}

void TFCSDataSetReader::ReadData() {
  TDataSet& ds = fDs;
  TText& t = ds.Text;
  const std::size_t augCount = fAugment ? static_cast<std::size_t>(fAugment->ParCount()) : 0;
  if (fAugment) {
    std::uint64_t present = 0;
    for (const auto& values : fAugment->data) present += std::min<std::uint64_t>(values.size(), t.tot);
    CheckPadding(static_cast<std::uint64_t>(t.tot) * augCount, present,
                 "augment file " + TDataSet::AugmentFileName(fName));
  }
  std::size_t samples = static_cast<std::size_t>(t.tot);
  if (fOptions.dataSet >= 0 && fOptions.rows) {
    const auto& rows = *fOptions.rows;
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (rows[k] < 0 || (k > 0 && rows[k] <= rows[k - 1]))
        throw std::invalid_argument("FCS reader: the rows to read are not strictly ascending");
    // A linearisation that takes its range from the values needs every
    // event of the column; the rows are then taken afterwards.
    fSelectAfter = LinearisingNeedsWholeColumns();
    if (!fSelectAfter) {
      fRows = &rows;
      samples = static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), t.tot) - rows.begin());
    }
  }
  ds.data.Init(samples, static_cast<std::size_t>(t.FixedParCount) + augCount,
               fOptions.dataSet >= 0 ? fOptions.columnStorage : TNSingleMatrix::TStorage{});
  std::int64_t done = 0;
  if (ds.notimplemented) {
    // A layout this reader cannot decode shows its events as zeros.
    for (std::size_t j = 0; j < ds.data.FeatureCount(); ++j) std::ranges::fill(ds.data.Column(j), 0.0f);
  } else if (t.tot > 0) {
    const std::int64_t start = ds.Offset + ds.DataStart();
    try {
      if (t.DataType == 'A')
        ReadAscii(start, done);
      else if (ds.compressed)
        ReadBitPacked(start, done);
      else
        ReadAligned(start, done);
    } catch (const std::exception& e) {
      Tell("Bad FCS File: " + std::string(e.what()) + " (after " + Num(done) + " of " + Num(t.tot) + " events)");
      ds.data.TruncateSamples(fOut);
      t.tot = done;
    }
  }
  if (fNotNumbers > 0)
    Tell(Num(fNotNumbers) + (fNotNumbers == 1 ? " value is" : " values are") +
         " NaN, infinite or too large for single precision and read as 0");
  AddAugmentColumns();
}

void TFCSDataSetReader::ReadAligned(std::int64_t start, std::int64_t& done) {
  const TText& t = fDs.Text;
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / fEventBytes);
  std::vector<std::uint8_t> block(perBlock * fEventBytes);
  std::vector<std::size_t> pick;
  while (done < t.tot) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(perBlock), t.tot - done));
    if (fRows && (fNextRow == fRows->size() || (*fRows)[fNextRow] >= done + static_cast<std::int64_t>(n))) {
      // No chosen event in this block (the file was measured against $TOT
      // before: the block is there).
      done += static_cast<std::int64_t>(n);
      continue;
    }
    const std::size_t got =
        fIn.ReadAt(start + done * static_cast<std::int64_t>(fEventBytes), block.data(), n * fEventBytes);
    const std::size_t whole = got / fEventBytes;
    std::size_t kept = whole;
    if (fRows) {
      // The chosen events move to the front of the block, in order.
      Pick(done, whole, pick);
      for (std::size_t k = 0; k < pick.size(); ++k)
        if (pick[k] != k)
          std::memcpy(block.data() + k * fEventBytes, block.data() + pick[k] * fEventBytes, fEventBytes);
      kept = pick.size();
    }
    // Columns are converted one after another over pieces small enough to
    // stay in the first-level cache while every column passes over them.
    const std::size_t piece = std::max<std::size_t>(1, kPieceBytes / fEventBytes);
    for (std::size_t s = 0; s < kept; s += piece) {
      const std::uint8_t* bytes = block.data() + s * fEventBytes;
      const std::size_t n = std::min(piece, kept - s);
      if (t.DataType == 'I')
        DecodeIntBlock(bytes, n, fOut + s);
      else
        DecodeFloatBlock(bytes, n, fOut + s);
    }
    ScaleTimeColumn(fOut, kept);
    fOut += kept;
    done += static_cast<std::int64_t>(whole);
    if (whole < n) throw EFCSBadFile("File size is smaller then it is supposed to be");
  }
}

void TFCSDataSetReader::DecodeIntBlock(const std::uint8_t* block, std::size_t n, std::size_t row0) {
  const TText& t = fDs.Text;
  TNSingleMatrix& m = fDs.data;
  const std::size_t stride = fEventBytes;
  const int msw = t.TimeLSW > 0 ? t.TimeMSW - 1 : -1;
  const int lsw = t.TimeLSW > 0 ? t.TimeLSW - 1 : -1;
  for (int p = 0; p < static_cast<int>(fLayouts.size()); ++p) {
    if (p == msw) continue;
    const TValueLayout& L = fLayouts[static_cast<std::size_t>(p)];
    float* out = m.Column(OutputColumn(p)).data() + row0;
    const std::uint8_t* base = block + L.offset;
    const std::uint64_t mask = L.mask;
    if (p == lsw) {
      const TValueLayout& M = fLayouts[static_cast<std::size_t>(msw)];
      const int shift = t.TimeBitSize;
      WithIntLoader(L, t.ByteOrd, [&](auto loadL) {
        WithIntLoader(M, t.ByteOrd, [&](auto loadM) {
          for (std::size_t e = 0; e < n; ++e) {
            const std::uint64_t lo = loadL(base + e * stride) & mask;
            const std::uint64_t hi = loadM(block + M.offset + e * stride) & M.mask;
            out[e] = static_cast<float>(shift < 64 ? (hi << shift) | lo : lo);
          }
        });
      });
      continue;
    }
    WithIntLoader(L, t.ByteOrd, [&](auto load) {
      for (std::size_t e = 0; e < n; ++e) out[e] = static_cast<float>(load(base + e * stride) & mask);
    });
  }
}

void TFCSDataSetReader::DecodeFloatBlock(const std::uint8_t* block, std::size_t n, std::size_t row0) {
  const TText& t = fDs.Text;
  TNSingleMatrix& m = fDs.data;
  const std::size_t stride = fEventBytes;
  std::int64_t notNumbers = 0;
  const auto finite = [&notNumbers](float v) {
    const bool ok = std::isfinite(v);
    notNumbers += !ok;
    return ok ? v : 0.0f;
  };
  for (std::size_t p = 0; p < fLayouts.size(); ++p) {
    const TValueLayout& L = fLayouts[p];
    float* out = m.Column(p).data() + row0;
    const std::uint8_t* base = block + L.offset;
    switch (L.load) {
      case TLoad::F32LE:
        for (std::size_t e = 0; e < n; ++e) {
          std::uint32_t v;
          std::memcpy(&v, base + e * stride, 4);
          out[e] = finite(std::bit_cast<float>(v));
        }
        break;
      case TLoad::F32BE:
        for (std::size_t e = 0; e < n; ++e) {
          std::uint32_t v;
          std::memcpy(&v, base + e * stride, 4);
          out[e] = finite(std::bit_cast<float>(Swap32(v)));
        }
        break;
      case TLoad::F32Perm:
        for (std::size_t e = 0; e < n; ++e) {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) v |= std::uint32_t{base[e * stride + i]} << (8 * (t.ByteOrd[i] - 1));
          out[e] = finite(std::bit_cast<float>(v));
        }
        break;
      case TLoad::F64LE:
      case TLoad::F64BE:
        for (std::size_t e = 0; e < n; ++e) {
          std::uint64_t v;
          std::memcpy(&v, base + e * stride, 8);
          if (L.load == TLoad::F64BE) v = Swap64(v);
          out[e] = finite(static_cast<float>(std::bit_cast<double>(v)));
        }
        break;
      default:
        break;
    }
  }
  fNotNumbers += notNumbers;
}

namespace {

// The MSB-first bit field of `bits` bits (at most 64) starting `bitPos` bits
// into `bytes`, which carries 8 spare bytes past its last field. Every field
// is found from its own position, so a column is unpacked without walking
// through the fields before it.
std::uint64_t BitField(const std::uint8_t* bytes, std::uint64_t bitPos, int bits) {
  if (bits <= 0) return 0;
  if (bits > 56) {
    const std::uint64_t high = BitField(bytes, bitPos, bits - 32);
    return (high << 32) | BitField(bytes, bitPos + static_cast<std::uint64_t>(bits - 32), 32);
  }
  std::uint64_t word;
  std::memcpy(&word, bytes + (bitPos >> 3), 8);
  word = Swap64(word) << (bitPos & 7);
  return word >> (64 - bits);
}

}  // namespace

// Values are MSB-first bit fields running on across events. Blocks hold a
// multiple of 8 events, so every block starts on a byte boundary.
void TFCSDataSetReader::ReadBitPacked(std::int64_t start, std::int64_t& done) {
  const TText& t = fDs.Text;
  TNSingleMatrix& m = fDs.data;
  const std::int64_t perBlock =
      std::max<std::int64_t>(8, (static_cast<std::int64_t>(kBlockBytes) * 8 / fEventBits) & ~std::int64_t{7});
  std::vector<std::uint8_t> block(static_cast<std::size_t>((perBlock * fEventBits + 7) / 8) + 8);
  const int msw = t.TimeLSW > 0 ? t.TimeMSW - 1 : -1;
  const int lsw = t.TimeLSW > 0 ? t.TimeLSW - 1 : -1;
  const std::size_t pars = fLayouts.size();
  std::vector<std::uint64_t> bitOffset(pars);
  for (std::size_t p = 1; p < pars; ++p)
    bitOffset[p] = bitOffset[p - 1] + static_cast<std::uint64_t>(fLayouts[p - 1].bits);
  const auto field = [&](std::size_t p, std::size_t e) -> std::uint64_t {
    const TValueLayout& L = fLayouts[p];
    if (L.bits > 64) return 0;  // wider than any integer: reads as 0
    return BitField(block.data(), static_cast<std::uint64_t>(e) * static_cast<std::uint64_t>(fEventBits) + bitOffset[p],
                    L.bits) &
           L.mask;
  };
  const std::size_t piece = std::max<std::size_t>(8, kPieceBytes * 8 / static_cast<std::size_t>(fEventBits));
  std::vector<std::size_t> pick;
  while (done < t.tot) {
    const std::int64_t n = std::min(perBlock, t.tot - done);
    const std::size_t want = static_cast<std::size_t>((n * fEventBits + 7) / 8);
    const std::int64_t pos = start + done / 8 * fEventBits;  // done is a multiple of 8 here
    const std::size_t got = fIn.ReadAt(pos, block.data(), want);
    const std::size_t whole =
        static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(got) * 8 / fEventBits));
    Pick(done, whole, pick);
    for (std::size_t s = 0; s < pick.size(); s += piece) {
      const std::size_t end = std::min(pick.size(), s + piece);
      for (std::size_t p = 0; p < pars; ++p) {
        if (static_cast<int>(p) == msw) continue;
        float* out = m.Column(OutputColumn(static_cast<int>(p))).data() + fOut;
        if (static_cast<int>(p) == lsw) {
          for (std::size_t k = s; k < end; ++k) {
            const std::uint64_t high = field(static_cast<std::size_t>(msw), pick[k]);
            const std::uint64_t low = field(p, pick[k]);
            out[k] = static_cast<float>(t.TimeBitSize < 64 ? (high << t.TimeBitSize) | low : low);
          }
        } else {
          for (std::size_t k = s; k < end; ++k) out[k] = static_cast<float>(field(p, pick[k]));
        }
      }
    }
    ScaleTimeColumn(fOut, pick.size());
    fOut += pick.size();
    done += static_cast<std::int64_t>(whole);
    if (whole < static_cast<std::size_t>(n)) throw EFCSBadFile("File size is smaller then it is supposed to be");
  }
}

void TFCSDataSetReader::ReadAscii(std::int64_t start, std::int64_t& done) {
  const TText& t = fDs.Text;
  TNSingleMatrix& m = fDs.data;
  const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / fEventBytes);
  std::vector<char> block(perBlock * fEventBytes);
  std::vector<std::size_t> pick;
  while (done < t.tot) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(perBlock), t.tot - done));
    const std::size_t got =
        fIn.ReadAt(start + done * static_cast<std::int64_t>(fEventBytes), block.data(), n * fEventBytes);
    const std::size_t whole = got / fEventBytes;
    Pick(done, whole, pick);
    for (std::size_t k = 0; k < pick.size(); ++k)
      for (std::size_t p = 0; p < fLayouts.size(); ++p) {
        const std::string_view field(block.data() + pick[k] * fEventBytes + fLayouts[p].offset,
                                     static_cast<std::size_t>(fLayouts[p].width));
        const float v = static_cast<float>(ParseDouble(field).value_or(0.0));
        fNotNumbers += !std::isfinite(v);
        m.Set(fOut + k, p, Finite(v));
      }
    ScaleTimeColumn(fOut, pick.size());
    fOut += pick.size();
    done += static_cast<std::int64_t>(whole);
    if (whole < n) throw EFCSBadFile("File size is smaller then it is supposed to be");
  }
}

void TFCSDataSetReader::ScaleTimeColumn(std::size_t row0, std::size_t n) {
  const TText& t = fDs.Text;
  const int timePar = t.TimeLSW > 0 ? t.TimeLSW - 1 : t.TimePar - 1;
  if (timePar < 0 || t.timestep == 0 || n == 0) return;
  float* out = fDs.data.Column(OutputColumn(timePar)).data() + row0;
  for (std::size_t e = 0; e < n; ++e) out[e] = Finite(static_cast<float>(static_cast<double>(out[e]) * t.timestep));
}

void TFCSDataSetReader::AddAugmentColumns() {
  if (!fAugment) return;
  TNSingleMatrix& m = fDs.data;
  const std::size_t first = static_cast<std::size_t>(fDs.Text.FixedParCount);
  for (int a = 0; a < fAugment->ParCount(); ++a) {
    auto col = m.Column(first + static_cast<std::size_t>(a));
    for (std::size_t e = 0; e < col.size(); ++e) {
      const std::size_t event = fRows ? static_cast<std::size_t>((*fRows)[e]) : e;
      col[e] = Finite(fAugment->Value(a, event));
    }
  }
}

void TFCSDataSetReader::Pick(std::int64_t first, std::size_t n, std::vector<std::size_t>& pick) {
  pick.clear();
  if (!fRows) {
    for (std::size_t k = 0; k < n; ++k) pick.push_back(k);
    return;
  }
  const auto& rows = *fRows;
  const std::int64_t end = first + static_cast<std::int64_t>(n);
  for (; fNextRow < rows.size() && rows[fNextRow] < end; ++fNextRow)
    pick.push_back(static_cast<std::size_t>(rows[fNextRow] - first));
}

void TFCSDataSetReader::SelectRows() {
  const auto& rows = *fOptions.rows;
  TNSingleMatrix& m = fDs.data;
  const std::size_t held = m.SampleCount();
  const std::size_t kept = static_cast<std::size_t>(
      std::lower_bound(rows.begin(), rows.end(), static_cast<std::int64_t>(held)) - rows.begin());
  // Rows ascend, so each value moves forward or stays.
  for (std::size_t j = 0; j < m.FeatureCount(); ++j) {
    const auto col = m.Column(j);
    for (std::size_t k = 0; k < kept; ++k) col[k] = col[static_cast<std::size_t>(rows[k])];
  }
  m.TruncateSamples(kept);
}

bool TFCSDataSetReader::LinearisingNeedsWholeColumns() const {
  const TText& t = fDs.Text;
  if (t.DataType == 'F' || t.DataType == 'D') return false;
  return std::any_of(t.pars.begin(), t.pars.end(), [](const TPar& p) { return p.decade != 0 && p.resolution <= 0; });
}

// Values of $PnE-amplified parameters become linear.
void TFCSDataSetReader::Linearise() {
  TDataSet& ds = fDs;
  TText& t = ds.Text;
  const bool hasData = ds.data.SampleCount() > 0;
  for (std::size_t j = 0; j < t.pars.size(); ++j) {
    TPar& p = t.pars[j];
    const double e = p.decade;
    if (e == 0) continue;
    if (hasData && j < ds.data.FeatureCount()) {
      auto col = ds.data.Column(j);
      if (t.DataType == 'F' || t.DataType == 'D') {
        for (float& v : col) v = Finite(static_cast<float>(std::pow(10.0, static_cast<double>(v))));
      } else {
        double r = static_cast<double>(p.resolution);
        const double f = p.intersect == 0 ? 1.0 : p.intersect;
        if (r <= 0) {
          const double top = std::ceil(static_cast<double>(*std::max_element(col.begin(), col.end())));
          r = 0;
          for (double pow2 = 1; pow2 <= 1073741824.0; pow2 *= 2)
            if (pow2 >= top) {
              r = pow2;
              break;
            }
        }
        if (r > 0)
          for (float& v : col) v = Finite(static_cast<float>(f * std::pow(10.0, e * static_cast<double>(v) / r)));
      }
    }
    p.decade = 0;
    p.intersect = 0;
    const std::string n = std::to_string(j + 1);
    t.SetValue("$P" + n + "E", "0.0,0.0");
    t.SetValue("$P" + n + "D", "Logarithmic," + FormatShortest(e) + ",0.1");
  }
}

void TFCSDataSetReader::ReadSpillover() {
  TDataSet& ds = fDs;
  TText& t = ds.Text;
  TSpillover s;
  const std::string cyt = t.GetValue("$CYT");
  if (!SameText(std::string_view(cyt).substr(0, 6), "partec")) {
    s = t.ParseSpillover();
  } else {
    // A damaged ANALYSIS segment costs the spillover only, not the data set.
    const std::int64_t a = ds.AnalysisStart(), stop = ds.AnalysisStop();
    const std::int64_t room = ds.ParentSize - ds.Offset;
    if (a > 0 && stop >= a && stop < room) {
      const TText analysis =
          TText::Parse(fIn.ReadString(ds.Offset + a, static_cast<std::size_t>(stop - a + 1), "ANALYSIS"));
      s = t.ParseSpillover(&analysis);
    } else if (a > 0 || stop > 0) {
      Warn("ANALYSIS (bytes " + Num(a) + "-" + Num(stop) + " of the data set) does not lie within the file (" +
           Num(ds.ParentSize) + " bytes); no spillover read");
    }
  }
  ds.spillover = std::move(s.matrix);
  ds.SpillInds = std::move(s.indices);
}

void TFCSDataSetReader::SetLogPars() {
  TDataSet& ds = fDs;
  const TText& t = ds.Text;
  const int n = t.par_Count;
  ds.logpar.assign(static_cast<std::size_t>(std::max(n, 0)), false);
  for (int i = 0; i < n; ++i) {
    const bool display = i < static_cast<int>(t.pars.size()) && t.pars[static_cast<std::size_t>(i)].displayLog;
    ds.logpar[static_cast<std::size_t>(i)] =
        UpperCase(t.ParOfParValue(i + 1, "D")).find("LOG") != std::string::npos || display || ds.LogScale(i);
  }
  ds.ParData.assign(ds.logpar.size(), TMinMax{});
  ds.Scales.assign(ds.logpar.size(), TScale{});
  ds.mins.assign(ds.logpar.size(), 0.0f);
  ds.maxs.assign(ds.logpar.size(), 0.0f);
}

// ---------------------------------------------------------------------------
// TFCStream
// ---------------------------------------------------------------------------

TFCStream::TFCStream(const std::string& filename, const TFCSReadOptions& options) : fname(filename) {
  // What makes the whole file unreadable is logged and thrown.
  const auto fail = [](const EFCSBadFile& error) {
    ShowError(error.what());
    throw error;
  };
  std::unique_ptr<TFileIn> in;
  try {
    in = std::make_unique<TFileIn>(filename);
  } catch (const EReadError& e) {
    fail(EFCSBadFile(e.what()));
  }
  std::error_code timeError;
  const auto fileTime = std::filesystem::last_write_time(filename, timeError);
  std::int64_t offset = 0;
  for (int index = 0;; ++index) {
    auto ds = std::make_shared<TDataSet>();
    ds->fileName = filename;
    ds->fileTime = fileTime;
    const bool loadValues = options.loadData && (options.dataSet < 0 || options.dataSet == index);
    std::int64_t end = 0;
    try {
      end = TFCSDataSetReader(*in, *ds, filename, options, loadValues).Read(offset);
    } catch (const std::exception& e) {
      if (index == 0) {
        // The reader's "does not look like FCS file!" names the file itself.
        if (dynamic_cast<const ENotFCS*>(&e)) fail(EFCSBadFile(e.what()));
        fail(EFCSBadFile(filename, e.what()));
      }
      chainError = "data set " + std::to_string(index) + " at byte " + Num(offset) + ": " + e.what();
    }
    if (!chainError.empty()) break;
    dataset.push_back(ds);
    const std::int64_t next = ds->OffsetToNextDataSet();
    if (next < 1) break;
    // Data sets follow one another: one that began inside this one would
    // read its bytes a second time (and a chain of them, the file many times).
    if (next >= in->Size() - ds->Offset)
      chainError = "$NEXTDATA " + Num(next) + " of data set " + std::to_string(index) +
                   " points beyond the file end (" + Num(in->Size()) + " bytes)";
    else if (ds->Offset + next < end)
      chainError = "$NEXTDATA " + Num(next) + " of data set " + std::to_string(index) + " points to byte " +
                   Num(ds->Offset + next) + ", inside the data set (which ends at byte " + Num(end - 1) + ")";
    if (!chainError.empty()) break;
    offset = ds->Offset + next;
  }
  if (!chainError.empty()) ShowError(filename + ": " + chainError);
}

}  // namespace vortalis
