#include "core/plates/plate_xlsx.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <stdexcept>

#include "core/plates/plate_grid.h"

namespace vortalis {

void WriteXlsxTable(const std::string& path, const std::string& sheet, int firstRow, int firstCol,
                    const std::vector<std::vector<TXlsxCell>>& rows) {
  const auto fail = [&](const std::string& why) {
    throw std::runtime_error("Cannot write the workbook " + path + ": " + why);
  };
  if (firstRow < 1 || firstCol < 1 || firstRow > 1048576 || firstCol > 16384)
    fail("the first cell lies outside a sheet");
  if (firstRow - 1 + rows.size() > 1048576) fail("too many rows for one sheet");
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) fail("it cannot be created");
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.empty() ? nullptr : sheet.c_str());
  if (!ws) {
    workbook_close(wb);
    std::filesystem::remove(path);
    fail("\"" + sheet + "\" is not a valid sheet name");
  }
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size() && firstCol - 1 + j < 16384; ++j) {
      const auto r = static_cast<lxw_row_t>(firstRow - 1 + i);
      const auto c = static_cast<lxw_col_t>(firstCol - 1 + j);
      const TXlsxCell& cell = rows[i][j];
      if (cell.number)
        worksheet_write_number(ws, r, c, *cell.number, nullptr);
      else if (!cell.text.empty())
        worksheet_write_string(ws, r, c, cell.text.c_str(), nullptr);
    }
  const lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) fail(lxw_strerror(err));
}

std::string TNWellPlate::ExportWellTableXlsx(const std::string& file, const std::string& sheet, int firstRow,
                                             const std::string& firstCol, const std::string& templateFile) const {
  std::vector<std::vector<TXlsxCell>> rows;
  for (const auto& r : WellTable())
    rows.push_back({{r.plateId, {}}, {r.well, {}}, {{}, static_cast<double>(r.ploidy)}, {r.text, {}}});
  const int col = std::max(1, ColumnLetters(firstCol));
  const int row = firstRow >= 1 ? firstRow : 1;
  std::string target = file, message;
  if (!templateFile.empty() && std::filesystem::exists(templateFile)) {
    // libxlsxwriter only writes new workbooks, so a template cannot be
    // filled in place: the table goes into a new workbook beside it.
    const std::filesystem::path t(templateFile);
    target =
        (t.parent_path() / (t.stem().string() + "_" + (PlateID.empty() ? ShortName() : PlateID) + ".xlsx")).string();
    message = "The template " + templateFile + " cannot be edited in place; the table was written to " + target;
  }
  WriteXlsxTable(target, sheet, row, col, rows);
  return message;
}

}  // namespace vortalis
