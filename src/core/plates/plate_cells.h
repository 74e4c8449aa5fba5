#pragma once
// The cells of a plate grid: wells with their histogram, band list and
// annotations, the header cells, and the per-well annotation records.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/color.h"

namespace vortalis {

class Histogram;
class TBandList;
class TBinaryReader;
class TBinaryWriter;

enum class TPlateType : std::uint8_t { ptNone, pt96, pt384 };
enum class TCellType : std::uint8_t { ctCircle, ctHorizontal, ctVertical, ctPolar, ctPolarInverted };
enum class TSelectionMode : std::uint8_t { smNone, smSelect, smDeselect };
// A set of well types, as bits.
enum TWellTypeBits : std::uint8_t { wtInternalStandard = 1, wtExternalStandard = 2 };
using TWellType = std::uint8_t;

struct TGridPoint {
  std::int32_t row = 0;
  std::int32_t col = 0;
  bool operator==(const TGridPoint&) const = default;
};
using TCellList = std::vector<TGridPoint>;

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const TRect&) const = default;
};

// A well's annotations: short lines ("briefs", e.g. a concentration "c3" and
// a compound), a free memo, flags.
class TCellInfo {
 public:
  std::vector<std::string> fMemo, fBrief;
  bool Selected = false;
  bool Duplicat = false;
  std::int32_t Tag = 0;
  TGridPoint Position;

  std::string GetBrief(int i) const;
  void SetBrief(int i, const std::string& s);
  // Briefs 2 and 3 joined.
  std::string Brief3() const;
  // Puts "a" or "b" (the first of them found in the text) into brief 2 and
  // the text without that letter into brief 3.
  void SetBrief3(const std::string& s);
  bool MemoIsEmpty() const;
  void FillEmpty(const std::string& s);
  std::string Title() const;
  bool IsConcentration() const;
  int LineCount() const;

  void SaveToStream(TBinaryWriter& w) const;
  void LoadFromStream(TBinaryReader& r);
};

class TCellInfoTable {
 public:
  TCellInfoTable();
  std::string Title;
  TPlateType PlateType = TPlateType::pt96;
  float DilutionFactor = 0;
  std::int32_t DilutionNumber = 0;
  std::array<std::array<TCellInfo, 24>, 16> Cells;

  int RowCount() const { return PlateType == TPlateType::pt96 ? 8 : 16; }
  int ColCount() const { return PlateType == TPlateType::pt96 ? 12 : 24; }
  // Writes `memo` into the memo of every selected cell.
  void SetSelectedMemos(const std::vector<std::string>& memo);

  void SaveToStream(TBinaryWriter& w) const;
  void LoadFromStream(TBinaryReader& r);
};

// The colour new cells start with.
constexpr TColor kCellGrey = 8421504;
constexpr TColor kDarkGreen = Rgb(0, 100, 0);

class TGridCell {
 public:
  TGridCell();
  virtual ~TGridCell();
  TGridCell(const TGridCell&) = delete;
  TGridCell& operator=(const TGridCell&) = delete;

  std::int32_t Cluster() const { return fCluster; }
  // Also takes the cluster's colour.
  void SetCluster(std::int32_t c);
  const Histogram* Histo() const { return fHisto.get(); }
  Histogram* Histo() { return fHisto.get(); }
  // Replaces the histogram and stamps it with the cell's row and column.
  void SetHisto(std::unique_ptr<Histogram> h);
  bool Enabled() const { return FEnabled && FAdminEnabled; }
  // Enabled and at least one histogram bin.
  bool Exists() const;
  int HistoSize() const;
  TBandList& Gauss() const { return *fGauss; }

  TRect Bounds;
  TColor Color = kCellGrey;
  bool FSelected = false, FEnabled = true, FAdminEnabled = true;
  std::vector<double> YValues;  // a curve drawn over the histogram
  double AbsMax = 1;
  std::string Caption, Legend;
  bool DefaultDraw = true;
  TCellType CellType = TCellType::ctCircle;
  bool ShowText = false;
  std::int32_t Col = 0, Row = 0;
  bool Standard = false;
  TColor HistoColor = kDarkGreen;
  TCellInfo CellInfo;
  std::int32_t DataCount = 0, DataOffset = 0;
  std::int64_t Tag = 0;  // running selection order number

  // Record version 4; reading accepts 1 to 4 (cell info from 3 on).
  virtual void SaveToStream(TBinaryWriter& w) const;
  virtual void LoadFromStream(TBinaryReader& r);

 protected:
  // The version just read, for the tail of a derived record.
  std::int32_t fReadVersion = 0;

 private:
  std::int32_t fCluster = -1;
  std::unique_ptr<Histogram> fHisto;
  std::unique_ptr<TBandList> fGauss;
};

// A header cell: a column number, a row letter or the corner cell.
class TPseudoWell : public TGridCell {
 public:
  std::string text;
  TColor Backcolor = Rgb(255, 255, 255);
};

struct TWellData {
  bool FilteredOut = false;
  std::int32_t Count = 0, Percent = 0, FilteredCount = 0, TotalCount = 0;
  double Concentration = 0;
};

class TWell : public TGridCell {
 public:
  TWellData Pars;
  std::int32_t PloidyNumber = 0;
  std::array<double, 11> Ranger{};
  TWellType WellType = 0;

  int HistoShift() const;
  // The number after a leading "c"/"C" of brief 0 (or of the legend when the
  // cell info has no briefs); -1 otherwise.
  int DilutionIndex() const;
  int G1ind() const { return BandIndex("G1"); }
  int G2ind() const { return BandIndex("G2"); }
  int Sind() const { return BandIndex("S"); }
  int BandIndex(const std::string& name) const;

  void SaveToStream(TBinaryWriter& w) const override;
  void LoadFromStream(TBinaryReader& r) override;
};

// "A1", "H12", "P24": row letter and 1-based column.
std::string WellName(int col, int row);
// The import's rule: a letter A-P (or a-p) and 1 or 2 digits; false otherwise.
bool ParseWellName(const std::string& text, int& col, int& row);

}  // namespace vortalis
