/*
 * Implements the per-well records of a plate: the annotation record of one well (briefs, memo,
 * selection), a fixed 16 x 24 table of those records with plate type and dilution settings, and
 * the drawn grid cells whose histogram shift, band list and flags are streamed as versioned
 * records. Each Save writes a version number first, and each Load checks it, failing through
 * TBinaryReader::FailAt at the record's start, while still accepting the older layouts. A well
 * record nests its cell info record and, for TWell, a short tail after the base record. Well names
 * map row letters A-P and 1-based columns to grid coordinates.
 */
#include "core/plates/plate_cells.h"

#include <algorithm>
#include <cctype>

#include "core/analysis/band_list.h"
#include "core/base/binary_stream.h"
#include "core/base/histogram.h"
#include "core/base/number_text.h"

namespace vortalis {
namespace {

// True for an empty string too, so an empty memo line or brief counts as blank.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// The leading true marks a present list, matching the flag ReadList checks; a list written here is
// never marked absent.
void WriteList(TBinaryWriter& w, const std::vector<std::string>& list) {
  w.WriteBool(true);
  w.WriteInt32(static_cast<std::int32_t>(list.size()));
  for (const auto& s : list) w.WriteWideString(s);
}

// Each string takes at least its 4-byte count, which bounds the list by the
// stream before anything is allocated.
std::vector<std::string> ReadList(TBinaryReader& r) {
  std::vector<std::string> list;
  // A list flagged absent reads as empty.
  if (!r.ReadBool()) return list;
  const std::size_t n = r.ReadCount(4);
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) list.push_back(r.ReadWideString());
  return list;
}

// Distinct colours for cluster numbers; -1 and below are grey.
TColor ClusterColor(std::int32_t c) {
  // Eight colours; cluster 9 takes 9 % 8 = 1, the green entry, so clusters eight apart share a
  // colour.
  static constexpr TColor kPalette[] = {Rgb(255, 0, 0),   Rgb(0, 128, 0),   Rgb(0, 0, 255),   Rgb(255, 128, 0),
                                        Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(128, 128, 0), Rgb(255, 0, 255)};
  if (c < 0) return kCellGrey;
  return kPalette[static_cast<std::size_t>(c) % std::size(kPalette)];
}

}  // namespace

// --- TCellInfo ---------------------------------------------------------------

std::string TCellInfo::GetBrief(int i) const {
  // Out-of-range indices, negative ones included, read as an empty string instead of failing.
  return i >= 0 && i < static_cast<int>(fBrief.size()) ? fBrief[static_cast<std::size_t>(i)] : std::string();
}

void TCellInfo::SetBrief(int i, const std::string& s) {
  // Negative indices are ignored; a larger index grows the list with empty briefs, e.g.
  // SetBrief(3, "x") on an empty list gives {"", "", "", "x"}.
  if (i < 0) return;
  if (static_cast<int>(fBrief.size()) <= i) fBrief.resize(static_cast<std::size_t>(i) + 1);
  fBrief[static_cast<std::size_t>(i)] = s;
}

std::string TCellInfo::Brief3() const { return GetBrief(2) + GetBrief(3); }

void TCellInfo::SetBrief3(const std::string& s) {
  std::string letter, rest = s;
  // 'a' is looked for in the whole text before 'b', and only its first occurrence is removed: "3b"
  // gives "b" and "3", "ba" gives "a" and "b", "12" gives "" and "12".
  for (const char c : {'a', 'b'}) {
    const auto at = s.find(c);
    if (at != std::string::npos) {
      letter = std::string(1, c);
      rest = s.substr(0, at) + s.substr(at + 1);
      break;
    }
  }
  SetBrief(2, letter);
  SetBrief(3, rest);
}

// True for an empty memo as well as for one made only of blank lines.
bool TCellInfo::MemoIsEmpty() const { return std::all_of(fMemo.begin(), fMemo.end(), IsBlank); }

// Only empty briefs take `s`; briefs 2 and 3 count as empty only when both are, and are then
// filled through SetBrief3's letter split.
void TCellInfo::FillEmpty(const std::string& s) {
  if (GetBrief(0).empty()) SetBrief(0, s);
  if (GetBrief(1).empty()) SetBrief(1, s);
  if (Brief3().empty()) SetBrief3(s);
}

// Non-empty briefs 0 to 2 joined with "_": {"c3", "", "a"} gives "c3_a".
std::string TCellInfo::Title() const {
  std::string t;
  for (int i = 0; i < 3; ++i) {
    const std::string b = GetBrief(i);
    if (b.empty()) continue;
    if (!t.empty()) t += '_';
    t += b;
  }
  return t;
}

bool TCellInfo::IsConcentration() const {
  const std::string b = GetBrief(0);
  // A 'c' or 'C' followed by text ParseDouble accepts; a lone "c" is rejected by the size test.
  return b.size() > 1 && (b[0] == 'c' || b[0] == 'C') && ParseDouble(b.substr(1)).has_value();
}

// Counts non-blank briefs wherever they stand, so empty briefs between them are not counted.
int TCellInfo::LineCount() const {
  return static_cast<int>(
      std::count_if(fBrief.begin(), fBrief.end(), [](const std::string& s) { return !IsBlank(s); }));
}

void TCellInfo::SaveToStream(TBinaryWriter& w) const {
  // Version 2; LoadFromStream tells it apart from the older unversioned layout by its first byte.
  w.WriteInt32(2);
  w.WriteBool(Selected);
  WriteList(w, fBrief);
  WriteList(w, fMemo);
}

void TCellInfo::LoadFromStream(TBinaryReader& r) {
  // The older record has no version: it starts with the Boolean of the brief
  // list, so a first byte of 0 or 1 tells it apart from version 2.
  const std::size_t start = r.Position();
  std::uint8_t first = 0;
  r.ReadBytes(&first, 1);
  // The version is assembled little-endian from the byte already taken and the next three.
  if (first > 1) {
    std::uint8_t rest[3];
    r.ReadBytes(rest, 3);
    const std::int32_t version = static_cast<std::int32_t>(first | (rest[0] << 8) | (rest[1] << 16) |
                                                           (static_cast<std::uint32_t>(rest[2]) << 24));
    if (version != 2) TBinaryReader::FailAt(start, "cell info version " + std::to_string(version) + " is unknown");
    Selected = r.ReadBool();
    fBrief = ReadList(r);
  } else {
    // Older records carry no selection flag, so it is cleared.
    Selected = false;
    fBrief.clear();
    if (first == 1) {
      // The count is bounded by the stream as in ReadList, at least 4 bytes per string.
      const std::size_t n = r.ReadCount(4);
      for (std::size_t i = 0; i < n; ++i) fBrief.push_back(r.ReadWideString());
    }
  }
  fMemo = ReadList(r);
  // A record with exactly three briefs has its third one split into brief 2 (the "a"/"b" letter)
  // and brief 3 (the rest), so the list then holds four; the copy is taken because SetBrief3
  // writes into fBrief itself.
  if (fBrief.size() == 3) {
    const std::string third = fBrief[2];
    SetBrief3(third);
  }
}

// --- TCellInfoTable ------------------------------------------------------------

TCellInfoTable::TCellInfoTable() {
  // Each cell knows its own row and column; loading sets them again for the cells it keeps.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 24; ++c) Cells[r][c].Position = {r, c};
}

void TCellInfoTable::SetSelectedMemos(const std::vector<std::string>& memo) {
  // All 16 x 24 cells are visited, including those outside a 96-well plate's 8 x 12.
  for (auto& row : Cells)
    for (auto& cell : row)
      if (cell.Selected) cell.fMemo = memo;
}

void TCellInfoTable::SaveToStream(TBinaryWriter& w) const {
  // Version 3 layout: title, plate type byte, dilution factor and number, then the fixed 16 x 24
  // dimensions and every cell row by row.
  w.WriteInt32(3);
  w.WriteWideString(Title);
  w.WriteBytes(&PlateType, 1);
  w.WriteSingle(DilutionFactor);
  w.WriteInt32(DilutionNumber);
  w.WriteInt32(16);
  w.WriteInt32(24);
  for (const auto& row : Cells)
    for (const auto& cell : row) cell.SaveToStream(w);
}

void TCellInfoTable::LoadFromStream(TBinaryReader& r) {
  const std::size_t start = r.Position();
  const std::int32_t version = r.ReadInt32();
  if (version < 1 || version > 3)
    TBinaryReader::FailAt(start, "cell info table version " + std::to_string(version) + " is unknown");
  Title = r.ReadWideString();
  // Version 1 has no plate type byte and version 2 no dilution settings; those fields keep their
  // current values unless set below.
  if (version > 1) {
    const std::size_t at = r.Position();
    std::uint8_t t = 0;
    r.ReadBytes(&t, 1);
    if (t > 2) TBinaryReader::FailAt(at, "plate type " + std::to_string(t) + " is unknown");
    PlateType = static_cast<TPlateType>(t);
  }
  if (version > 2) {
    DilutionFactor = r.ReadSingle();
    DilutionNumber = r.ReadInt32();
  }
  // A 16 x 24 record needs at least 384 x 4 = 1536 more bytes, checked before any cell is read.
  const std::size_t at = r.Position();
  const std::int32_t rows = r.ReadInt32();
  const std::int32_t cols = r.ReadInt32();
  // Each cell info takes at least 4 bytes.
  if (rows < 0 || cols < 0 || static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) * 4 > r.Remaining())
    TBinaryReader::FailAt(at, std::to_string(rows) + " x " + std::to_string(cols) + " cells do not fit the stream");
  // With no type byte in version 1, an 8-row record is taken as a 96-well plate and any other as
  // 384.
  if (version == 1) PlateType = rows == 8 ? TPlateType::pt96 : TPlateType::pt384;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      TCellInfo info;
      info.LoadFromStream(r);
      // Cells beyond 16 x 24 are still read, to keep the stream in step, and then dropped.
      if (i < 16 && j < 24) {
        info.Position = {i, j};
        Cells[i][j] = std::move(info);
      }
    }
}

// --- TGridCell -------------------------------------------------------------------

TGridCell::TGridCell() : fGauss(std::make_unique<TBandList>()) {}
TGridCell::~TGridCell() = default;

void TGridCell::SetCluster(std::int32_t c) {
  // The colour always follows the cluster, so a colour set directly is replaced by the next
  // SetCluster.
  fCluster = c;
  Color = ClusterColor(c);
}

void TGridCell::SetHisto(std::unique_ptr<Histogram> h) {
  // A null histogram is accepted; HistoSize then reports 0 and Exists false.
  fHisto = std::move(h);
  if (fHisto) {
    fHisto->row = Row;
    fHisto->col = Col;
  }
}

bool TGridCell::Exists() const { return Enabled() && HistoSize() > 0; }
int TGridCell::HistoSize() const { return fHisto ? fHisto->Count() : 0; }

void TGridCell::SaveToStream(TBinaryWriter& w) const {
  // Version 4; the Boolean before the band list is always true here.
  w.WriteInt32(4);
  for (const int v : {Bounds.left, Bounds.top, Bounds.right, Bounds.bottom}) w.WriteInt32(v);
  w.WriteBool(fHisto != nullptr);
  // Only the histogram's shift is stored, not its bins.
  if (fHisto) w.WriteInt32(fHisto->FullShift());
  w.WriteBool(true);
  fGauss->SaveToStream(w);
  w.WriteUInt32(Color);
  w.WriteBool(FSelected);
  w.WriteBool(FEnabled);
  w.WriteBool(FAdminEnabled);
  w.WriteWideString(Caption);
  w.WriteWideString(Legend);
  w.WriteBool(Standard);
  w.WriteUInt32(HistoColor);
  CellInfo.SaveToStream(w);
}

void TGridCell::LoadFromStream(TBinaryReader& r) {
  const std::size_t start = r.Position();
  fReadVersion = r.ReadInt32();
  if (fReadVersion < 1 || fReadVersion > 4)
    TBinaryReader::FailAt(start, "well version " + std::to_string(fReadVersion) + " is unknown");
  TRect b;
  b.left = r.ReadInt32();
  b.top = r.ReadInt32();
  b.right = r.ReadInt32();
  b.bottom = r.ReadInt32();
  Bounds = b;
  // The shift is read either way to stay in step, but only applied when a histogram is already
  // attached.
  if (r.ReadBool()) {
    const std::int32_t shift = r.ReadInt32();
    if (fHisto) fHisto->SetFullShift(shift);
  }
  if (r.ReadBool()) fGauss->LoadFromStream(r);
  Color = r.ReadUInt32();
  FSelected = r.ReadBool();
  FEnabled = r.ReadBool();
  FAdminEnabled = r.ReadBool();
  Caption = r.ReadWideString();
  Legend = r.ReadWideString();
  Standard = r.ReadBool();
  HistoColor = r.ReadUInt32();
  // Cell info is part of the record only from version 3 on; older records leave the current cell
  // info as it is.
  if (fReadVersion > 2) CellInfo.LoadFromStream(r);
}

// --- TWell --------------------------------------------------------------------------

int TWell::HistoShift() const { return Histo() ? Histo()->FullShift() : 0; }

int TWell::DilutionIndex() const {
  // A cell info without briefs falls back to the legend; a brief 0 that is present but empty gives
  // -1.
  const std::string text = CellInfo.fBrief.empty() ? Legend : CellInfo.GetBrief(0);
  if (text.size() < 2 || (text[0] != 'c' && text[0] != 'C')) return -1;
  const auto n = ParseInteger(text.substr(1));
  // "c3" gives 3; negative values and values past INT32_MAX give -1.
  return n && *n >= 0 && *n <= INT32_MAX ? static_cast<int>(*n) : -1;
}

int TWell::BandIndex(const std::string& name) const {
  // Case-insensitive comparison of the whole name, so "g1" finds band "G1"; the first match wins.
  const auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
             return std::toupper(x) == std::toupper(y);
           });
  };
  for (int i = 0; i < Gauss().Count(); ++i)
    if (same(Gauss()[i].Name, name)) return i;
  return -1;
}

void TWell::SaveToStream(TBinaryWriter& w) const {
  TGridCell::SaveToStream(w);
  // The tail after the base record: a version 1, then the well type byte; LoadFromStream reads
  // past the version.
  w.WriteInt32(1);
  w.WriteBytes(&WellType, 1);
}

void TWell::LoadFromStream(TBinaryReader& r) {
  TGridCell::LoadFromStream(r);
  // Records before version 4 carry no tail, so WellType keeps its value.
  if (fReadVersion < 4) return;
  r.ReadInt32();
  const std::size_t at = r.Position();
  std::uint8_t t = 0;
  r.ReadBytes(&t, 1);
  // Only the two known bits are allowed, so values 0 to 3 pass.
  if (t > (wtInternalStandard | wtExternalStandard))
    TBinaryReader::FailAt(at, "well type " + std::to_string(t) + " is unknown");
  WellType = t;
}

// --- names -------------------------------------------------------------------------

std::string WellName(int col, int row) {
  // WellName(11, 7) gives "H12": the row becomes a letter counted from 'A' and the column is shown
  // 1-based.
  return std::string(1, static_cast<char>('A' + row)) + std::to_string(col + 1);
}

bool ParseWellName(const std::string& text, int& col, int& row) {
  // Two or three characters: a letter and one or two digits.
  if (text.size() < 2 || text.size() > 3) return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letter < 'A' || letter > 'P') return false;
  int n = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    n = n * 10 + (text[i] - '0');
  }
  // "A0" fails here; "h12" gives row 7, column 11; the column is not limited to 24, so callers
  // check it against the plate.
  if (n < 1) return false;
  row = letter - 'A';
  col = n - 1;
  return true;
}

}  // namespace vortalis
