#pragma once
// A 96- or 384-well plate: its wells and header cells, their layout on a
// drawing surface, selection, and (TNWellPlate) concentrations, ploidy
// ranges, standards, the plate's files and tables.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/plates/plate_cells.h"

namespace vortalis {

class TPlateGrid {
 public:
  TPlateGrid() = default;
  virtual ~TPlateGrid() = default;
  TPlateGrid(const TPlateGrid&) = delete;
  TPlateGrid& operator=(const TPlateGrid&) = delete;

  TPlateType PlateType() const { return FPlateType; }
  // Rebuilds every well and header cell for the new type (nothing when the
  // type is unchanged) and raises OnPlateType.
  virtual void SetPlateType(TPlateType t);
  int RowCount() const { return Height; }
  int ColCount() const { return Width; }
  int Margin() const { return FPlateType == TPlateType::pt96 ? 1 : 0; }

  TWell& Well(int col, int row) { return *Wells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(col)); }
  const TWell& Well(int col, int row) const {
    return *Wells.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(col));
  }
  bool Inside(int col, int row) const { return col >= 0 && row >= 0 && col < Width && row < Height; }

  // -1 outside the plate.
  int ColRowToIndex(int col, int row) const;
  // False for an index without a well.
  bool IndexToColRow(int index, int& col, int& row) const;
  // The index-th well (0-based, rows first) whose Exists is true.
  bool IndexToColRowExisted(int index, int& col, int& row) const;

  // --- layout: the size of the surface and the font's "H" width and "0" height
  // Computes the bounds of every cell; false (and every bound empty) when a
  // well would be narrower or lower than 3 pixels.
  bool Layout(int width, int height, int hWidth, int zeroHeight);
  bool Drawn() const { return fDrawn; }
  // (col, row) of the well under the point, (-1, -1) when none.
  TGridPoint MouseToCell(int x, int y) const;
  // Empty outside the plate.
  TRect CellRect(int col, int row) const;
  int TextWidth = 0, TextHeight = 0, WellWidth = 0, WellHeight = 0;
  TRect PlateBounds;
  bool KeepAspect = true;

  // --- selection
  void DeselectAll();
  void SelectRectangle(TGridPoint p1, TGridPoint p2);
  void SelectCluster(int n);
  void SelectIndex(int n);
  // Toggles one well, giving it the next selection order number when it
  // becomes selected.
  void ToggleWell(int col, int row);
  void SelectWell(int col, int row, bool selected);
  void SetClusterColors();
  void RemoveCells();
  // Wells with events that are enabled and selected (every such well while
  // the plate is not in its selected state), in selection order.
  std::vector<TWell*> GetSelectedList();
  int SelectedCount() const;
  bool Selected() const { return FSelected; }
  void SetSelected(bool s);
  void SetPlateColor(TColor c);
  std::string ShortName() const;

  std::vector<std::vector<std::unique_ptr<TWell>>> Wells;  // [row][col]
  std::vector<std::unique_ptr<TPseudoWell>> Cols, Rows;
  std::unique_ptr<TPseudoWell> SelWell;  // the corner cell
  TCellType CellType = TCellType::ctCircle;
  bool DefaultDraw = true;
  bool ShowText = false;
  std::string PlateName;
  std::function<void()> OnPlateType;

  // Record version 2: the plate type and every well, row by row.
  void SaveToStream(TBinaryWriter& w) const;
  void LoadFromStream(TBinaryReader& r);
  // The cell-info file: a version, the row and column counts and each well's
  // cell info; cells outside this plate are read and dropped.
  void SaveCellInfo(TBinaryWriter& w) const;
  void LoadCellInfo(TBinaryReader& r);
  // Disabled-wells and standard-wells text files ("V1", then "row,col").
  std::string DisabledText() const;
  std::string StandardText() const;
  void ReadDisabledText(const std::string& text);
  void ReadStandardText(const std::string& text);
  // The disabled set as a record: a version, (row, col) pairs, then -1.
  void DisabledToStream(TBinaryWriter& w) const;
  void DisabledFromStream(TBinaryReader& r);

 protected:
  TPlateType FPlateType = TPlateType::ptNone;
  int Width = 0, Height = 0;
  bool FSelected = false;
  bool fDrawn = false;
  std::int64_t fSelectionCounter = 0;
};

// The ploidy ranges of ApplyRanges.
struct TPloidyRange {
  double x1 = 0, c = 0, x2 = 0;
  std::int32_t Number = 0;
};

// A text table; row 0 and column 0 are headers.
using TStringTable = std::vector<std::vector<std::string>>;

// One row of the well table.
struct TWellTableRow {
  std::string plateId, well;
  std::int32_t ploidy = 0;
  std::string text;
};

class TNWellPlate : public TPlateGrid {
 public:
  // With a concentration table or without one.
  explicit TNWellPlate(bool withConTable = true) : fHasConTable(withConTable) {}
  void SetPlateType(TPlateType t) override;

  bool HasConTable() const { return fHasConTable; }
  // Cell (row + 1, col + 1) belongs to well (row, col).
  TStringTable ConTable;
  bool ConcentrationLoaded = false;
  double Peakmax = 0;
  std::string PlateID;
  // The dilution factor and number the concentration file carries; without
  // the callbacks these two fields stand in.
  float DilutionFactor = 2;
  std::int32_t DilutionNumber = 0;
  std::function<void(float& factor, std::int32_t& number)> OnGetDilutionFactorAndNumber;
  std::function<void(float factor, std::int32_t number)> OnSetDilutionFactorAndNumber;

  std::int64_t RowTotal(int row) const;
  void SetConcentration(int col, int row, const std::string& text);
  // Every table text into its well's caption and concentration.
  void SetConcentrations();
  double MaxConcentration() const;
  double MinConcentration() const;
  void ApplyRanges(const std::vector<TPloidyRange>& R, double minPercent);
  double ExternalStandard(int i) const;
  double InternalStandard(int i) const;
  TWellType GetWellType(int index) const;
  void SetWellType(int index, TWellType t);
  TCellList WellArray() const;

  // "Gated Count, Percent, Total Count" and a line per row with counts.
  std::string CsvText() const;
  void ExportCSV(const std::string& file) const;
  std::string ConText() const;
  void ReadConText(const std::string& text);
  void SaveCon(const std::string& file) const;
  // A missing file loads nothing.
  void LoadCon(const std::string& file);
  void ConToStream(TBinaryWriter& w) const;
  void ConFromStream(TBinaryReader& r);

  // One row per concentration-table cell.
  std::vector<TWellTableRow> WellTable() const;
  void ExportWellTableText(const std::string& file) const;
  // Writes the table into a new workbook at `file`, from the cell that row
  // number `firstRow` and column letters `firstCol` name (1 and "A" when not
  // valid). With an existing template the table goes into a new workbook
  // beside it, which the returned message names; empty otherwise.
  std::string ExportWellTableXlsx(const std::string& file, const std::string& sheet, int firstRow,
                                  const std::string& firstCol, const std::string& templateFile = {}) const;
  // The comma-separated form: plate ID, well name, -, table text.
  void ImportWellTable(const std::string& text);

 private:
  void FillConTableFromWells();
  bool fHasConTable;
};

// "A" = 1, "Z" = 26, "AA" = 27; 0 when the text is not letters.
int ColumnLetters(const std::string& letters);

}  // namespace vortalis
