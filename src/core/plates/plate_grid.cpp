/*
 * Implements the plate grid: a Height x Width array of wells plus header cells for column numbers,
 * row letters and the corner, rebuilt whole whenever the plate type changes. Layout turns a pixel
 * area into well bounds that MouseToCell and CellRect read back. Selection marks wells and stamps
 * each newly selected one with a running number, which GetSelectedList sorts by. Binary streams
 * and small text files carry the wells, cell info, disabled wells and standard wells. TNWellPlate
 * adds a concentration table with a header row and column, kept in step with the wells' captions
 * and brief 0, plus ploidy ranges and standard means.
 */
#include "core/plates/plate_grid.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/analysis/band_list.h"
#include "core/base/binary_stream.h"
#include "core/base/histogram.h"
#include "core/base/number_text.h"

namespace vortalis {
namespace {

constexpr TColor kGreen = Rgb(0, 128, 0);
constexpr TColor kWhite = Rgb(255, 255, 255);

// Lines are split at '\n' with a trailing '\r' dropped; a final newline adds no empty line,
// "a\n\nb" gives "a", "", "b", and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// Always at least one field: "" gives {""} and "a,,b" gives three fields with an empty middle one.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = line.find(',', pos);
    fields.push_back(line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) return fields;
    pos = comma + 1;
  }
}

// Only spaces and tabs are trimmed; all-blank text gives "".
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

int ToInt(const std::string& field, const std::string& what) {
  const auto v = ParseInteger(Trim(field));
  // Non-numeric or out-of-int-range text throws with the field and what it was meant to be, so a
  // caller reading a whole list stops at the first bad line.
  if (!v || *v < INT32_MIN || *v > INT32_MAX)
    throw std::runtime_error("'" + field + "' is not a valid integer value (" + what + ")");
  return static_cast<int>(*v);
}

void WriteText(const std::string& file, const std::string& text) {
  WriteFileAtomically(file,
                      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Nothing for a missing file.
std::optional<std::string> ReadText(const std::string& file) {
  // Only a missing file gives nothing; an existing one is read whole.
  if (!std::filesystem::exists(file)) return std::nullopt;
  const auto bytes = ReadWholeFile(file);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// --- plate type and indices ------------------------------------------------------------

void TPlateGrid::SetPlateType(TPlateType t) {
  // Setting the current type does nothing; any other type discards every well along with its
  // histogram, selection and cell info.
  if (t == FPlateType) return;
  FPlateType = t;
  Wells.clear();
  Cols.clear();
  Rows.clear();
  // 96 wells are 12 x 8, 384 wells 24 x 16, no plate 0 x 0.
  Width = t == TPlateType::ptNone ? 0 : t == TPlateType::pt96 ? 12 : 24;
  Height = t == TPlateType::ptNone ? 0 : t == TPlateType::pt96 ? 8 : 16;
  Wells.resize(static_cast<std::size_t>(Height));
  for (int r = 0; r < Height; ++r)
    for (int c = 0; c < Width; ++c) {
      auto w = std::make_unique<TWell>();
      // Cluster -1 gives the grey colour.
      w->SetCluster(-1);
      w->Col = c;
      w->Row = r;
      w->CellType = CellType;
      w->DefaultDraw = DefaultDraw;
      w->ShowText = ShowText;
      Wells[static_cast<std::size_t>(r)].push_back(std::move(w));
    }
  for (int c = 0; c < Width; ++c) {
    auto p = std::make_unique<TPseudoWell>();
    p->text = std::to_string(c + 1);
    Cols.push_back(std::move(p));
  }
  for (int r = 0; r < Height; ++r) {
    auto p = std::make_unique<TPseudoWell>();
    p->text = std::string(1, static_cast<char>('A' + r));
    Rows.push_back(std::move(p));
  }
  // The corner cell, green like the header cells in selection mode.
  SelWell = std::make_unique<TPseudoWell>();
  SelWell->Backcolor = kGreen;
  FSelected = false;
  // Bounds stay empty until the next Layout.
  fDrawn = false;
  // Called after the new wells exist, so a handler can fill them.
  if (OnPlateType) OnPlateType();
}

// Row-major: column 3 of row 2 on a 96-well plate is 3 + 2 * 12 = 27; outside the grid the result
// is -1.
int TPlateGrid::ColRowToIndex(int col, int row) const { return Inside(col, row) ? col + row * Width : -1; }

// The inverse: 27 on a 12-wide plate gives column 3, row 2.
bool TPlateGrid::IndexToColRow(int index, int& col, int& row) const {
  if (index < 0 || index >= Width * Height) return false;
  col = index % Width;
  row = index / Width;
  return true;
}

// `index` counts only existing wells (enabled, with histogram bins) in row-major order; index--
// compares before it decrements, so 0 picks the first existing well and a negative index never
// matches.
bool TPlateGrid::IndexToColRowExisted(int index, int& col, int& row) const {
  for (int r = 0; r < Height; ++r)
    for (int c = 0; c < Width; ++c)
      if (Well(c, r).Exists() && index-- == 0) {
        col = c;
        row = r;
        return true;
      }
  return false;
}

// --- layout ------------------------------------------------------------------------------

bool TPlateGrid::Layout(int width, int height, int hWidth, int zeroHeight) {
  // The row letters get a band 2 * hWidth wide and the column numbers one zeroHeight high; one
  // more pixel is held back on each side, matching the +1 of PlateBounds.
  TextWidth = 2 * hWidth;
  TextHeight = zeroHeight;
  double areaW = width - (TextWidth + 1);
  double areaH = height - (TextHeight + 1);
  // Fits a 3:2 area: with 679 x 479 left, the width stays 679 and the height becomes 679 * 2 / 3 =
  // 452.67.
  if (KeepAspect) {
    areaW = std::min(areaW, 1.5 * areaH);
    areaH = std::min(areaH, areaW * 2.0 / 3.0);
  }
  const double g = Width > 0 ? areaW / Width : 0;
  const double h = Height > 0 ? areaH / Height : 0;
  // Under 3 pixels per well nothing is drawn and every bound below is left empty.
  fDrawn = Width > 0 && Height > 0 && g >= 3 && h >= 3;
  WellWidth = fDrawn ? static_cast<int>(g) : 0;
  WellHeight = fDrawn ? static_cast<int>(h) : 0;
  const int m = Margin();
  for (int r = 0; r < Height; ++r)
    for (int c = 0; c < Width; ++c) {
      TRect b;
      if (fDrawn) {
        // Edges come from the rounded running offset c * g rather than from adding the truncated
        // width, so rounding errors do not add up along a row; Margin() is taken off each side of
        // the well.
        b.left = static_cast<int>(std::nearbyint(c * g)) + TextWidth + m;
        b.top = static_cast<int>(std::nearbyint(r * h)) + TextHeight + m;
        b.right = b.left + WellWidth - 2 * m;
        b.bottom = b.top + WellHeight - 2 * m;
      }
      Well(c, r).Bounds = b;
    }
  for (int c = 0; c < Width; ++c) {
    const int left = static_cast<int>(std::nearbyint(c * g)) + TextWidth;
    Cols[static_cast<std::size_t>(c)]->Bounds = fDrawn ? TRect{left, 0, left + WellWidth, TextHeight} : TRect{};
  }
  for (int r = 0; r < Height; ++r) {
    const int top = static_cast<int>(std::nearbyint(r * h)) + TextHeight;
    Rows[static_cast<std::size_t>(r)]->Bounds = fDrawn ? TRect{0, top, TextWidth, top + WellHeight} : TRect{};
  }
  if (SelWell) SelWell->Bounds = fDrawn ? TRect{0, 0, TextWidth, TextHeight} : TRect{};
  // The +1 keeps the pixel just past the last well inside the plate's bounds.
  PlateBounds = fDrawn ? TRect{0, 0, TextWidth + static_cast<int>(std::nearbyint(Width * g)) + 1,
                               TextHeight + static_cast<int>(std::nearbyint(Height * h)) + 1}
                       : TRect{};
  return fDrawn;
}

TGridPoint TPlateGrid::MouseToCell(int x, int y) const {
  for (int r = 0; r < Height; ++r)
    for (int c = 0; c < Width; ++c) {
      // The margin between wells belongs to the well it surrounds.
      TRect b = Well(c, r).Bounds;
      if (b.Empty()) continue;
      const int m = Margin();
      if (x >= b.left - m && x < b.right + m && y >= b.top - m && y < b.bottom + m) return {r, c};
    }
  // Returns {row, col}, or {-1, -1} outside every well and whenever the last Layout drew nothing.
  return {-1, -1};
}

TRect TPlateGrid::CellRect(int col, int row) const { return Inside(col, row) ? Well(col, row).Bounds : TRect{}; }

// --- selection ----------------------------------------------------------------------------

void TPlateGrid::SelectWell(int col, int row, bool selected) {
  TWell& w = Well(col, row);
  // The number is given only when a well becomes selected, so selecting it again keeps its place
  // in the selection order.
  if (selected && !w.FSelected) w.Tag = ++fSelectionCounter;
  w.FSelected = selected;
}

void TPlateGrid::ToggleWell(int col, int row) { SelectWell(col, row, !Well(col, row).FSelected); }

void TPlateGrid::DeselectAll() {
  for (auto& row : Wells)
    for (auto& w : row) w->FSelected = false;
}

void TPlateGrid::SelectRectangle(TGridPoint p1, TGridPoint p2) {
  // The corners may come in any order and are clamped to the grid, so a drag that leaves the plate
  // still selects up to its edge.
  const int r0 = std::max(0, std::min(p1.row, p2.row)), r1 = std::min(Height - 1, std::max(p1.row, p2.row));
  const int c0 = std::max(0, std::min(p1.col, p2.col)), c1 = std::min(Width - 1, std::max(p1.col, p2.col));
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) SelectWell(c, r, true);
}

void TPlateGrid::SelectCluster(int n) {
  // Every other well is deselected; n = -1 selects the unclustered wells.
  for (auto& row : Wells)
    for (auto& w : row) SelectWell(w->Col, w->Row, w->Cluster() == n);
}

void TPlateGrid::SelectIndex(int n) {
  // An index outside the grid leaves nothing selected.
  DeselectAll();
  int c = 0, r = 0;
  if (IndexToColRow(n, c, r)) SelectWell(c, r, true);
}

void TPlateGrid::SetClusterColors() {
  // Reapplies the cluster colour, overwriting any colour set by SetPlateColor, for wells with a
  // histogram only.
  for (auto& row : Wells)
    for (auto& w : row)
      if (w->Histo()) w->SetCluster(w->Cluster());
}

void TPlateGrid::RemoveCells() {
  // Forcing the type to none first makes SetPlateType rebuild wells of the same type instead of
  // returning early.
  const TPlateType t = FPlateType;
  FPlateType = TPlateType::ptNone;
  SetPlateType(t);
}

std::vector<TWell*> TPlateGrid::GetSelectedList() {
  std::vector<TWell*> list;
  for (auto& row : Wells)
    for (auto& w : row)
      if (w->DataCount > 0 && w->Enabled() && (w->FSelected || !FSelected)) list.push_back(w.get());
  // Stable sort by selection number: wells never selected keep Tag 0 and come first in row-major
  // order, then the rest in the order they were selected.
  std::stable_sort(list.begin(), list.end(), [](const TWell* a, const TWell* b) { return a->Tag < b->Tag; });
  return list;
}

int TPlateGrid::SelectedCount() const {
  int n = 0;
  for (const auto& row : Wells)
    for (const auto& w : row) n += w->FSelected ? 1 : 0;
  return n;
}

void TPlateGrid::SetSelected(bool s) {
  // Header cells turn green in selection mode and white otherwise.
  FSelected = s;
  const TColor back = s ? kGreen : kWhite;
  for (auto& p : Cols) p->Backcolor = back;
  for (auto& p : Rows) p->Backcolor = back;
}

void TPlateGrid::SetPlateColor(TColor c) {
  for (auto& row : Wells)
    for (auto& w : row) w->Color = c;
}

std::string TPlateGrid::ShortName() const { return std::filesystem::path(PlateName).filename().string(); }

// --- streams and files -----------------------------------------------------------------------

void TPlateGrid::SaveToStream(TBinaryWriter& w) const {
  // Version 2: the plate type byte, then each well's record row by row with no count; the reader
  // takes the count from its own grid size.
  w.WriteInt32(2);
  w.WriteBytes(&FPlateType, 1);
  for (const auto& row : Wells)
    for (const auto& well : row) well->SaveToStream(w);
}

void TPlateGrid::LoadFromStream(TBinaryReader& r) {
  const std::size_t start = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version < 1 || version > 2)
    TBinaryReader::FailAt(start, "plate version " + std::to_string(version) + " is unknown");
  // Version 1 has no type byte and reads into whatever grid is current; a type equal to the
  // current one keeps the wells, a different one rebuilds them first.
  if (version > 1) {
    const std::size_t at = r.Position();
    std::uint8_t t = 0;
    r.ReadBytes(&t, 1);
    if (t > 2) TBinaryReader::FailAt(at, "plate type " + std::to_string(t) + " is unknown");
    SetPlateType(static_cast<TPlateType>(t));
  }
  for (auto& row : Wells)
    for (auto& well : row) well->LoadFromStream(r);
}

void TPlateGrid::SaveCellInfo(TBinaryWriter& w) const {
  // Rows and columns are written so that a plate of another size can read past the extra cells.
  w.WriteInt32(1);
  w.WriteInt32(Height);
  w.WriteInt32(Width);
  for (const auto& row : Wells)
    for (const auto& well : row) well->CellInfo.SaveToStream(w);
}

void TPlateGrid::LoadCellInfo(TBinaryReader& r) {
  const std::size_t start = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version != 1) TBinaryReader::FailAt(start, "cell info file version " + std::to_string(version) + " is unknown");
  const std::size_t at = r.Position();
  const std::int32_t rows = r.ReadInt32(), cols = r.ReadInt32();
  if (rows < 0 || cols < 0 || static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) * 4 > r.Remaining())
    TBinaryReader::FailAt(at, std::to_string(rows) + " x " + std::to_string(cols) + " cells do not fit the stream");
  // Cells beyond this plate are read and dropped; j is the column and i the row.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      TCellInfo info;
      info.LoadFromStream(r);
      if (Inside(j, i)) Well(j, i).CellInfo = std::move(info);
    }
}

namespace {
std::string WellListText(const TPlateGrid& g, bool (*pick)(const TWell&)) {
  // Text format: "V1", then one "row,col" line per picked well, e.g. "0,3" for well A4.
  std::string text = "V1\n";
  for (const auto& row : g.Wells)
    for (const auto& w : row)
      if (pick(*w)) text += std::to_string(w->Row) + "," + std::to_string(w->Col) + "\n";
  return text;
}
template <typename F>
void ReadWellList(const std::string& text, const TPlateGrid& g, F&& apply) {
  const auto lines = SplitLines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = SplitFields(lines[i]);
    if (f.size() != 2) continue;
    const int row = ToInt(f[0], "row"), col = ToInt(f[1], "column");
    if (g.Inside(col, row)) apply(col, row);
  }
}
}  // namespace

std::string TPlateGrid::DisabledText() const {
  return WellListText(*this, [](const TWell& w) { return !w.FAdminEnabled; });
}
std::string TPlateGrid::StandardText() const {
  return WellListText(*this, [](const TWell& w) { return w.Standard; });
}
void TPlateGrid::ReadDisabledText(const std::string& text) {
  // Only marks wells disabled; wells already disabled stay so.
  ReadWellList(text, *this, [this](int c, int r) { Well(c, r).FAdminEnabled = false; });
}
void TPlateGrid::ReadStandardText(const std::string& text) {
  // Standard flags are cleared first, so the text replaces the whole set.
  for (auto& row : Wells)
    for (auto& w : row) w->Standard = false;
  ReadWellList(text, *this, [this](int c, int r) { Well(c, r).Standard = true; });
}

void TPlateGrid::DisabledToStream(TBinaryWriter& w) const {
  // Version 1, then row and column pairs of the disabled wells, ended by -1 in place of a row.
  w.WriteInt32(1);
  for (const auto& row : Wells)
    for (const auto& well : row)
      if (!well->FAdminEnabled) {
        w.WriteInt32(well->Row);
        w.WriteInt32(well->Col);
      }
  w.WriteInt32(-1);
}

void TPlateGrid::DisabledFromStream(TBinaryReader& r) {
  const std::size_t start = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version != 1) TBinaryReader::FailAt(start, "disabled wells version " + std::to_string(version) + " is unknown");
  // Read whole before the plate changes.
  TCellList cells;
  // A row of -1 ends the list; otherwise the column follows it.
  for (std::int32_t row = r.ReadInt32(); row != -1; row = r.ReadInt32()) cells.push_back({row, r.ReadInt32()});
  for (const TGridPoint& p : cells)
    if (Inside(p.col, p.row)) Well(p.col, p.row).FAdminEnabled = false;
}

// --- TNWellPlate ---------------------------------------------------------------------------------

void TNWellPlate::SetPlateType(TPlateType t) {
  // Checked here as well as in the base, so the table is not reset for the same type.
  if (t == FPlateType) return;
  TPlateGrid::SetPlateType(t);
  if (!fHasConTable) return;
  // One more row and column than the plate: row 0 holds "1" to Width, column 0 the row letters, so
  // ConTable[1][1] is well A1.
  ConTable.assign(static_cast<std::size_t>(Height + 1), std::vector<std::string>(static_cast<std::size_t>(Width + 1)));
  for (int c = 0; c < Width; ++c) ConTable[0][static_cast<std::size_t>(c + 1)] = std::to_string(c + 1);
  for (int r = 0; r < Height; ++r)
    ConTable[static_cast<std::size_t>(r + 1)][0] = std::string(1, static_cast<char>('A' + r));
}

std::int64_t TNWellPlate::RowTotal(int row) const {
  // Summed as 64-bit, so many large well counts cannot overflow an int.
  std::int64_t sum = 0;
  for (int c = 0; c < Width; ++c) sum += Well(c, row).Pars.TotalCount;
  return sum;
}

void TNWellPlate::SetConcentration(int col, int row, const std::string& text) {
  if (!Inside(col, row)) return;
  TWell& w = Well(col, row);
  // The caption keeps the text as typed; only the concentration is parsed from it.
  w.Caption = text;
  const auto v = ParseDouble(Trim(text));
  // Text that does not parse, or that parses to an infinite or NaN value, gives concentration 0.
  w.Pars.Concentration = v && std::isfinite(*v) ? *v : 0;
  if (fHasConTable) ConTable[static_cast<std::size_t>(row + 1)][static_cast<std::size_t>(col + 1)] = text;
}

void TNWellPlate::SetConcentrations() {
  // Reads every well's text back from the table, so after ReadConText the table is what the wells
  // are set from.
  if (!fHasConTable) return;
  for (int r = 0; r < Height; ++r)
    for (int c = 0; c < Width; ++c)
      SetConcentration(c, r, ConTable[static_cast<std::size_t>(r + 1)][static_cast<std::size_t>(c + 1)]);
}

double TNWellPlate::MaxConcentration() const {
  double m = 0;
  bool any = false;
  for (const auto& row : Wells)
    for (const auto& w : row) {
      // The first well seeds the value, so an all-negative plate still yields its true maximum; a
      // plate with no wells yields 0.
      m = any ? std::max(m, w->Pars.Concentration) : w->Pars.Concentration;
      any = true;
    }
  return m;
}

double TNWellPlate::MinConcentration() const {
  double m = 0;
  bool any = false;
  for (const auto& row : Wells)
    for (const auto& w : row) {
      m = any ? std::min(m, w->Pars.Concentration) : w->Pars.Concentration;
      any = true;
    }
  return m;
}

void TNWellPlate::ApplyRanges(const std::vector<TPloidyRange>& R, double minPercent) {
  // At most 11 ranges, the size of each well's Ranger array.
  const std::size_t n = std::min<std::size_t>(R.size(), 11);
  Peakmax = 0;
  for (auto& row : Wells)
    for (auto& w : row) {
      w->Ranger.fill(0);
      const Histogram* h = w->Histo();
      if (!h) continue;
      for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int b = 0; b < h->Count(); ++b) {
          const double x = h->Xvalue()[static_cast<std::size_t>(b)];
          // Half-open range [x1, x2): a bin at exactly x2 is not counted in this range.
          if (x >= R[i].x1 && x < R[i].x2) sum += h->Yvalue()[static_cast<std::size_t>(b)];
        }
        w->Ranger[i] = sum;
        Peakmax = std::max(Peakmax, sum);
      }
    }
  // When no well has counts in any range, the ploidy numbers are left as they were.
  if (Peakmax <= 0) return;
  for (auto& row : Wells)
    for (auto& w : row) {
      w->PloidyNumber = 0;
      for (std::size_t i = 0; i < n; ++i) {
        bool bandsEnabled = true;
        for (int b = 0; b < w->Gauss().Count(); ++b) {
          const double p = w->Gauss()[b].Position();
          // Here the range is closed: a disabled band at exactly x2 blocks this range.
          if (p >= R[i].x1 && p <= R[i].x2 && !w->Gauss()[b].Enabled()) bandsEnabled = false;
        }
        // The first range in R's order that is free of disabled bands and reaches the threshold
        // sets the ploidy; with Peakmax 1000 and minPercent 0.1 a range needs a sum of at least
        // 100.
        if (bandsEnabled && w->Ranger[i] >= minPercent * Peakmax) {
          w->PloidyNumber = R[i].Number;
          break;
        }
      }
    }
}

namespace {
double StandardMean(const TPlateGrid& g, int i, TWellType type) {
  double sum = 0;
  int n = 0;
  for (const auto& row : g.Wells)
    for (const auto& w : row) {
      // Any well whose type shares a bit with `type` counts.
      if (!(w->WellType & type)) continue;
      // Stops at the first matching well that has no band i and returns the mean of the wells
      // before it; a negative index gives 0 at the first matching well.
      if (i < 0 || i >= w->Gauss().Count()) return n > 0 ? sum / n : 0;
      if (!w->Gauss()[i].Enabled()) continue;
      sum += w->Gauss()[i].Position();
      ++n;
    }
  return n > 0 ? sum / n : 0;
}
}  // namespace

double TNWellPlate::ExternalStandard(int i) const { return StandardMean(*this, i, wtExternalStandard); }
double TNWellPlate::InternalStandard(int i) const { return StandardMean(*this, i, wtInternalStandard); }

TWellType TNWellPlate::GetWellType(int index) const {
  int c = 0, r = 0;
  // Row-major index as in ColRowToIndex; an index outside the grid reads as no type.
  return IndexToColRow(index, c, r) ? Well(c, r).WellType : TWellType{0};
}

void TNWellPlate::SetWellType(int index, TWellType t) {
  int c = 0, r = 0;
  if (IndexToColRow(index, c, r)) Well(c, r).WellType = t;
}

TCellList TNWellPlate::WellArray() const {
  TCellList list;
  for (const auto& row : Wells)
    for (const auto& w : row)
      if (w->FSelected) list.push_back({w->Row, w->Col});
  return list;
}

std::string TNWellPlate::CsvText() const {
  std::string text = "Gated Count, Percent, Total Count\n";
  for (int r = 0; r < Height; ++r) {
    // Rows with no total count are left out entirely, so line numbers need not match row letters.
    if (RowTotal(r) <= 0) continue;
    for (int c = 0; c < Width; ++c) {
      const TWellData& p = Well(c, r).Pars;
      // Each well adds three values, so a 96-well row gives 36 comma-separated values.
      if (c > 0) text += ',';
      text += std::to_string(p.Count) + ',' + std::to_string(p.Percent) + ',' + std::to_string(p.FilteredCount);
    }
    text += '\n';
  }
  return text;
}

void TNWellPlate::ExportCSV(const std::string& file) const { WriteText(file, CsvText()); }

// --- concentrations ------------------------------------------------------------------------------

std::string TNWellPlate::ConText() const {
  float factor = DilutionFactor;
  std::int32_t number = DilutionNumber;
  // The handler may replace the factor and number that are written, without changing the plate's
  // own.
  if (OnGetDilutionFactorAndNumber) OnGetDilutionFactorAndNumber(factor, number);
  std::string text = "V2\n" + FormatShortest(factor) + "," + std::to_string(number) + "\n";
  // After the "V2" and factor,number lines, one line per plate row of the table's texts, with the
  // header row and column left out.
  for (std::size_t r = 1; r < ConTable.size(); ++r) {
    for (std::size_t c = 1; c < ConTable[r].size(); ++c) text += (c > 1 ? "," : "") + ConTable[r][c];
    text += '\n';
  }
  return text;
}

void TNWellPlate::ReadConText(const std::string& text) {
  const auto lines = SplitLines(text);
  std::size_t first = 0;
  if (!lines.empty() && lines[0].size() > 1 && lines[0][0] == 'V') {
    const auto n = ParseInteger(lines[0].substr(1));
    if (n && *n > 0) {
      if (lines.size() > 1) {
        const auto f = SplitFields(lines[1]);
        // SplitFields returns at least one field, so f[0] exists; a value that does not parse
        // keeps the current factor.
        if (const auto v = ParseDouble(Trim(f[0])); v && std::isfinite(*v)) DilutionFactor = static_cast<float>(*v);
        if (f.size() > 1)
          if (const auto v = ParseInteger(Trim(f[1])); v && *v >= INT32_MIN && *v <= INT32_MAX)
            DilutionNumber = static_cast<std::int32_t>(*v);
      }
      first = 2;
    }
  }
  // Lines and fields beyond the plate are ignored; a short line leaves brief 0 of its remaining
  // wells untouched.
  for (std::size_t i = first; i < lines.size() && static_cast<int>(i - first) < Height; ++i) {
    const int row = static_cast<int>(i - first);
    const auto f = SplitFields(lines[i]);
    for (int c = 0; c < Width && c < static_cast<int>(f.size()); ++c)
      Well(c, row).CellInfo.SetBrief(0, f[static_cast<std::size_t>(c)]);
  }
  // Order matters: the briefs go into the table first because SetConcentrations reads its texts
  // from the table, and the handler sees the factor and number just read.
  FillConTableFromWells();
  ConcentrationLoaded = true;
  if (OnSetDilutionFactorAndNumber) OnSetDilutionFactorAndNumber(DilutionFactor, DilutionNumber);
  SetConcentrations();
}

void TNWellPlate::FillConTableFromWells() {
  // Without a table nothing is copied, and SetConcentrations does nothing either.
  if (!fHasConTable) return;
  for (int r = 0; r < Height; ++r)
    for (int c = 0; c < Width; ++c)
      ConTable[static_cast<std::size_t>(r + 1)][static_cast<std::size_t>(c + 1)] = Well(c, r).CellInfo.GetBrief(0);
}

void TNWellPlate::SaveCon(const std::string& file) const { WriteText(file, ConText()); }

void TNWellPlate::LoadCon(const std::string& file) {
  // A missing file is skipped without error.
  if (const auto text = ReadText(file)) ReadConText(*text);
}

void TNWellPlate::ConToStream(TBinaryWriter& w) const {
  w.WriteInt32(1);
  // The flag tells the reader whether a table follows.
  w.WriteBool(fHasConTable && !ConTable.empty());
  if (!fHasConTable || ConTable.empty()) return;
  w.WriteSingle(DilutionFactor);
  w.WriteInt32(DilutionNumber);
  // The column count written includes the header column, so each row carries cols - 1 texts;
  // ConFromStream subtracts it again.
  const std::size_t cols = ConTable[0].size();
  w.WriteInt32(static_cast<std::int32_t>(ConTable.size() - 1));
  w.WriteInt32(static_cast<std::int32_t>(cols));
  for (std::size_t r = 1; r < ConTable.size(); ++r)
    for (std::size_t c = 1; c < cols; ++c) w.WriteWideString(ConTable[r][c]);
}

void TNWellPlate::ConFromStream(TBinaryReader& r) {
  const std::size_t start = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version != 1) TBinaryReader::FailAt(start, "concentration version " + std::to_string(version) + " is unknown");
  if (!r.ReadBool()) return;
  const float factor = r.ReadSingle();
  const std::int32_t number = r.ReadInt32();
  const std::size_t at = r.Position();
  const std::int32_t rows = r.ReadInt32(), cols = r.ReadInt32();
  // Every text takes at least its 4-byte count.
  if (rows < 0 || cols < 1 ||
      static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols - 1) * 4 > r.Remaining())
    TBinaryReader::FailAt(at, std::to_string(rows) + " x " + std::to_string(cols) + " texts do not fit the stream");
  // Only the cells of this plate are kept (the texts of a larger plate's
  // record are read past): a count is no reason to allocate.
  const int keepRows = std::min(rows, Height), keepCols = std::min(cols - 1, Width);
  TStringTable table(static_cast<std::size_t>(std::max(keepRows, 0)),
                     std::vector<std::string>(static_cast<std::size_t>(std::max(keepCols, 0))));
  const int textRows = cols > 1 ? rows : 0;  // a table without columns holds no texts
  for (int i = 0; i < textRows; ++i)
    for (int j = 0; j < cols - 1; ++j) {
      std::string text = r.ReadWideString();
      if (i < keepRows && j < keepCols) table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = std::move(text);
    }
  // Everything read: only now does the plate change.
  DilutionFactor = factor;
  DilutionNumber = number;
  for (int i = 0; i < keepRows; ++i)
    for (int j = 0; j < keepCols; ++j)
      SetConcentration(j, i, table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
}

// --- well table -------------------------------------------------------------------------------------

std::vector<TWellTableRow> TNWellPlate::WellTable() const {
  std::vector<TWellTableRow> rows;
  // Without a plate ID, the plate's file name is used.
  const std::string id = PlateID.empty() ? ShortName() : PlateID;
  // One row per table cell, row by row; the well name comes from the table position, so
  // ConTable[8][12] gives "H12".
  for (std::size_t r = 1; r < ConTable.size(); ++r)
    for (std::size_t c = 1; c < ConTable[r].size(); ++c) {
      const int row = static_cast<int>(r) - 1, col = static_cast<int>(c) - 1;
      rows.push_back({id, WellName(col, row), Inside(col, row) ? Well(col, row).PloidyNumber : 0, ConTable[r][c]});
    }
  return rows;
}

void TNWellPlate::ExportWellTableText(const std::string& file) const {
  std::string text;
  for (const auto& row : WellTable())
    text += row.plateId + "," + row.well + "," + std::to_string(row.ploidy) + "," + row.text + "\n";
  WriteText(file, text);
}

void TNWellPlate::ImportWellTable(const std::string& text) {
  for (const auto& line : SplitLines(text)) {
    const auto f = SplitFields(line);
    // Lines of up to two fields are skipped; the third field is not read.
    if (f.size() <= 2) continue;
    // Each line with a non-empty first field replaces the plate ID, so the last one wins.
    if (!Trim(f[0]).empty()) PlateID = Trim(f[0]);
    int col = 0, row = 0;
    if (!ParseWellName(Trim(f[1]), col, row) || !Inside(col, row)) continue;
    // Only the table changes; wells take the text at the next SetConcentrations.
    if (f.size() > 3 && fHasConTable)
      ConTable[static_cast<std::size_t>(row + 1)][static_cast<std::size_t>(col + 1)] = f[3];
  }
}

// Spreadsheet column letters to a 1-based number: "A" gives 1, "Z" 26, "AA" 27, "AB" 1 * 26 + 2 =
// 28; empty text, more than three letters or any non-letter give 0.
int ColumnLetters(const std::string& letters) {
  if (letters.empty() || letters.size() > 3) return 0;
  int n = 0;
  for (const char ch : letters) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c < 'A' || c > 'Z') return 0;
    n = n * 26 + (c - 'A' + 1);
  }
  return n;
}

}  // namespace vortalis
