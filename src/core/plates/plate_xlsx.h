#pragma once
// Tables written as .xlsx workbooks (libxlsxwriter).
#include <optional>
#include <string>
#include <vector>

namespace vortalis {

struct TXlsxCell {
  std::string text;
  std::optional<double> number;  // written as a number when set
};

// Writes `rows` into sheet `sheet` of a new workbook at `path`, the first
// cell at (firstRow, firstCol), both 1-based. Throws std::runtime_error
// naming the file when the workbook cannot be written.
void WriteXlsxTable(const std::string& path, const std::string& sheet, int firstRow, int firstCol,
                    const std::vector<std::vector<TXlsxCell>>& rows);

}  // namespace vortalis
