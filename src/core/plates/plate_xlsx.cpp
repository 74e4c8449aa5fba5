/*
 * Writes tables into new .xlsx workbooks through libxlsxwriter, opened as a shared library at run
 * time rather than linked. A function-local static holds the resolved function pointers, so the
 * library is opened on the first workbook. WriteXlsxTable checks the start cell against the sheet
 * limits, creates the workbook and sheet, writes each cell and closes the workbook, turning every
 * failure into one runtime_error that names the file. TNWellPlate::ExportWellTableXlsx turns the
 * plate's well table into cells and picks the target path before handing it to WriteXlsxTable.
 */
#include "core/plates/plate_xlsx.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <stdexcept>

#include "core/base/shared_library.h"
#include "core/plates/plate_grid.h"

namespace vortalis {

namespace {

// The functions of libxlsxwriter this writer calls.
struct TXlsxWriter {
  // Each member below resolves its pointer from this library, so the library must be declared
  // first to be opened before them.
  TSharedLibrary lib{VORTALIS_XLSXWRITER_SONAME};
  decltype(&workbook_new) NewWorkbook = lib.Function<decltype(workbook_new)>("workbook_new");
  decltype(&workbook_add_worksheet) AddWorksheet =
      lib.Function<decltype(workbook_add_worksheet)>("workbook_add_worksheet");
  decltype(&worksheet_write_number) WriteNumber =
      lib.Function<decltype(worksheet_write_number)>("worksheet_write_number");
  decltype(&worksheet_write_string) WriteString =
      lib.Function<decltype(worksheet_write_string)>("worksheet_write_string");
  decltype(&workbook_close) CloseWorkbook = lib.Function<decltype(workbook_close)>("workbook_close");
  decltype(&lxw_strerror) ErrorText = lib.Function<decltype(lxw_strerror)>("lxw_strerror");
};

// Opened on the first workbook; a library that failed to open is tried again
// on the next.
const TXlsxWriter& XlsxWriter() {
  static const TXlsxWriter writer;
  return writer;
}

}  // namespace

void WriteXlsxTable(const std::string& path, const std::string& sheet, int firstRow, int firstCol,
                    const std::vector<std::vector<TXlsxCell>>& rows) {
  const auto fail = [&](const std::string& why) {
    throw std::runtime_error("Cannot write the workbook " + path + ": " + why);
  };
  // 1048576 rows and 16384 columns are the sheet limits of the .xlsx format.
  if (firstRow < 1 || firstCol < 1 || firstRow > 1048576 || firstCol > 16384)
    fail("the first cell lies outside a sheet");
  if (firstRow - 1 + rows.size() > 1048576) fail("too many rows for one sheet");
  const TXlsxWriter* x = nullptr;
  try {
    x = &XlsxWriter();
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
  lxw_workbook* wb = x->NewWorkbook(path.c_str());
  if (!wb) fail("it cannot be created");
  // An empty sheet name passes null, so the library picks its default sheet name.
  lxw_worksheet* ws = x->AddWorksheet(wb, sheet.empty() ? nullptr : sheet.c_str());
  if (!ws) {
    // The workbook is closed before the file is removed, so no partly written workbook is left at
    // `path`.
    x->CloseWorkbook(wb);
    std::filesystem::remove(path);
    fail("\"" + sheet + "\" is not a valid sheet name");
  }
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size() && firstCol - 1 + j < 16384; ++j) {
      const auto r = static_cast<lxw_row_t>(firstRow - 1 + i);
      const auto c = static_cast<lxw_col_t>(firstCol - 1 + j);
      const TXlsxCell& cell = rows[i][j];
      // A set number wins over the text; a cell with neither is left blank in the sheet.
      if (cell.number)
        x->WriteNumber(ws, r, c, *cell.number, nullptr);
      else if (!cell.text.empty())
        x->WriteString(ws, r, c, cell.text.c_str(), nullptr);
    }
  const lxw_error err = x->CloseWorkbook(wb);
  if (err != LXW_NO_ERROR) fail(x->ErrorText(err));
}

std::string TNWellPlate::ExportWellTableXlsx(const std::string& file, const std::string& sheet, int firstRow,
                                             const std::string& firstCol, const std::string& templateFile) const {
  std::vector<std::vector<TXlsxCell>> rows;
  for (const auto& r : WellTable())
    rows.push_back({{r.plateId, {}}, {r.well, {}}, {{}, static_cast<double>(r.ploidy)}, {r.text, {}}});
  // ColumnLetters gives 0 for text that is not letters, which this raises to column A.
  const int col = std::max(1, ColumnLetters(firstCol));
  const int row = firstRow >= 1 ? firstRow : 1;
  std::string target = file, message;
  if (!templateFile.empty() && std::filesystem::exists(templateFile)) {
    // libxlsxwriter only writes new workbooks, so a template cannot be
    // filled in place: the table goes into a new workbook beside it.
    const std::filesystem::path t(templateFile);
    // For example, template "/x/plan.xlsx" and plate ID "P7" give "/x/plan_P7.xlsx"; the short
    // name stands in when PlateID is empty.
    target =
        (t.parent_path() / (t.stem().string() + "_" + (PlateID.empty() ? ShortName() : PlateID) + ".xlsx")).string();
    message = "The template " + templateFile + " cannot be edited in place; the table was written to " + target;
  }
  WriteXlsxTable(target, sheet, row, col, rows);
  return message;
}

}  // namespace vortalis
