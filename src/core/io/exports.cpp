#include "core/io/exports.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/fcs/fcs_writer.h"

namespace vortalis {

namespace {
constexpr const char* kLineEnd = "\r\n";
}  // namespace

// --- FCS ------------------------------------------------------------------------

void SaveAsFCS(const TData& data, const std::string& filename) {
  TFCSWrite w(filename, "3.2");
  const int pars = data.GetCaseSize();
  w.SetValue("$PAR", std::to_string(pars));
  for (int p = 0; p < pars; ++p) {
    const TParDescriptor& d = data.Desc(p);
    const bool usable = d.resolution != 0 && std::fabs(d.resolution) < 1e18;  // false for NaN too
    w.SetFloatParameter(p + 1, d.pname, d.sname, usable ? std::to_string(RoundHalfEven(d.resolution)) : "2240");
  }
  // One pass over the table, a block of rows at a time: the singles are
  // written and their ranges gathered together, so the TEXT keeps room for
  // the widest $PnR (FLT_MAX rounded has 39 digits). Each block's column
  // maxima go to GetRanges as one row, which gives the maxima of feeding it
  // every event. A block is about 1 MiB of singles (at least one row, at
  // most every row), so the buffer follows what is written.
  constexpr std::size_t kBlockValues = std::size_t{1} << 18;
  constexpr std::int64_t kRangeDigits = 39;
  const auto rowSize = static_cast<std::size_t>(pars);
  const int blockRows = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(data.Getevents()),
                            std::max<std::size_t>(1, kBlockValues / std::max<std::size_t>(rowSize, 1))));
  std::vector<float> singles(static_cast<std::size_t>(blockRows) * rowSize), top(rowSize);
  std::vector<TColumn> columns;
  for (int p = 0; p < pars; ++p) columns.push_back(data.Column(p));
  w.BeginData(kRangeDigits * pars);
  for (int first = 0; first < data.Getevents(); first += blockRows) {
    const int rows = std::min(blockRows, data.Getevents() - first);
    for (std::size_t j = 0; j < rowSize; ++j)
      for (int r = 0; r < rows; ++r)
        singles[static_cast<std::size_t>(r) * rowSize + j] =
            static_cast<float>(columns[j][static_cast<std::size_t>(first + r)]);
    std::fill(top.begin(), top.end(), -INFINITY);
    for (int r = 0; r < rows; ++r) {
      const float* row = singles.data() + static_cast<std::size_t>(r) * rowSize;
      for (std::size_t j = 0; j < rowSize; ++j) top[j] = row[j] > top[j] ? row[j] : top[j];
      w.WriteData(std::span<const float>(row, rowSize));
    }
    w.GetRanges(top);
  }
  w.SetRanges();
  w.EndData(0);
}

std::string Gate1FileName(const TData& data) { return data.Grandpa()->GetPath() + data.GetFullName() + ".fcs"; }

std::vector<std::string> SaveAllGate1s(const TDataList& list) {
  std::vector<std::string> written;
  for (const auto& d : list.Items()) {
    if (d->GetShortName() != "Gate_1") continue;
    const std::string file = Gate1FileName(*d);
    try {
      SaveAsFCS(*d, file);
      written.push_back(file);
    } catch (const std::exception& e) {
      ShowMessage(e.what());
    }
  }
  return written;
}

// --- CSV ------------------------------------------------------------------------

void TScale1023::Include(double v) {
  if (!std::isfinite(v)) return;
  fLo = std::min(fLo, v);
  fHi = std::max(fHi, v);
}

long long TScale1023::operator()(double v) const {
  if (std::isnan(v) || !(fHi > fLo)) return 0;
  const double scaled = (v - fLo) * 1023.0 / (fHi - fLo);
  return RoundHalfEven(std::clamp(scaled, 0.0, 1023.0));
}

std::string CsvField(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string o = "\"";
  for (const char c : s) {
    if (c == '"') o += '"';
    o += c;
  }
  return o + '"';
}

void SaveCsvTable(const std::vector<std::vector<std::string>>& rows, const std::string& filename) {
  TAtomicFile out(filename);
  std::string line;
  for (const auto& row : rows) {
    line.clear();
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += ',';
      line += CsvField(row[i]);
    }
    line += kLineEnd;
    out.Write(line);
  }
  out.Commit();
}

void AppendCsvValue(std::string& line, double v, const TScale1023* scale) {
  if (scale)
    line += std::to_string((*scale)(v));
  else
    line += FormatShortest(v);
}

void SaveAsCSV(const TData& data, const std::string& filename, TCsvValues values) {
  TAtomicFile out(filename);
  TScale1023 scale;
  for (int p = 0; p < data.GetCaseSize(); ++p) {
    const TColumn c = data.Column(p);
    for (std::size_t e = 0; e < c.size(); ++e) scale.Include(c[e]);
  }
  const TScale1023* scaling = values == TCsvValues::Scale1023 ? &scale : nullptr;
  std::string line;
  const auto names = data.ParNames();
  for (std::size_t p = 0; p < names.size(); ++p) {
    if (p) line += ',';
    line += CsvField(names[p]);
  }
  line += kLineEnd;
  out.Write(line);
  std::vector<double> row(static_cast<std::size_t>(data.GetCaseSize()));
  for (int e = 0; e < data.Getevents(); ++e) {
    line.clear();
    data.CopyRow(e, row);
    for (std::size_t p = 0; p < row.size(); ++p) {
      if (p) line += ',';
      AppendCsvValue(line, row[p], scaling);
    }
    line += kLineEnd;
    out.Write(line);
  }
  out.Commit();
}

// --- gate tables ------------------------------------------------------------------

TGateTable CreateGateTable(const TData& r, const TDataList& list) {
  TGateTable t;
  t.columns = r.GetOffspringList(list);
  t.events = r.Getevents();
  const std::size_t cols = t.columns.size();
  t.cells.assign(static_cast<std::size_t>(t.events) * cols, 0);
  // The rows of R each descendant's events stand for. Depth-first order
  // puts every parent before its children, so a child composes its link
  // with its parent's rows.
  std::unordered_map<const TData*, std::vector<std::int32_t>> rowsInR;
  for (std::size_t c = 0; c < cols; ++c) {
    const TData& d = *t.columns[c];
    const auto parent = d.GetParent();
    const std::vector<std::int32_t>* up = nullptr;
    if (parent.get() != &r) {
      const auto it = rowsInR.find(parent.get());
      if (it == rowsInR.end()) throw std::logic_error("CreateGateTable: a descendant's parent is not listed");
      up = &it->second;
    }
    const int parentEvents = parent->Getevents();
    std::vector<std::int32_t> rows(d.link().size(), -1);
    for (std::size_t e = 0; e < rows.size(); ++e) {
      const std::int32_t p = d.link()[e];
      // An entry outside the parent (the parent shrank) belongs nowhere.
      if (p < 0 || p >= parentEvents) continue;
      rows[e] = up ? (*up)[static_cast<std::size_t>(p)] : p;
      if (rows[e] >= 0 && rows[e] < t.events) t.cells[static_cast<std::size_t>(rows[e]) * cols + c] = 1;
    }
    rowsInR.emplace(&d, std::move(rows));
  }
  return t;
}

bool SaveGateTable(const TData& r, const std::string& filename, const TDataList& list) {
  if (r.Getevents() == 0) return false;
  const TGateTable t = CreateGateTable(r, list);
  TAtomicFile out(filename);
  std::string line = "Event_N";
  for (const auto& d : t.columns) {
    line += '\t';
    line += d->GetFullName();
  }
  line += kLineEnd;
  out.Write(line);
  for (int e = 0; e < t.events; ++e) {
    line = std::to_string(e);
    for (std::size_t c = 0; c < t.columns.size(); ++c) line += t.At(e, static_cast<int>(c)) ? "\t1" : "\t0";
    line += kLineEnd;
    out.Write(line);
  }
  out.Commit();
  return true;
}

bool AddGateTable(TData& r, const TDataList& list) {
  if (r.Getevents() == 0) return false;
  const TGateTable t = CreateGateTable(r, list);
  if (t.columns.empty()) return false;
  const int first = r.GetCaseSize();
  r.SetCaseSize(first + static_cast<int>(t.columns.size()));
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    const int p = first + static_cast<int>(c);
    // The full name as it is: SetName would split a name holding "/".
    r.Desc(p) = TParDescriptor{};
    r.Desc(p).pname = t.columns[c]->GetFullName();
    const std::span<double> column = r.MutableColumn(p);
    for (int e = 0; e < t.events; ++e) column[static_cast<std::size_t>(e)] = t.At(e, static_cast<int>(c)) ? 1.0 : 0.0;
  }
  return true;
}

}  // namespace vortalis
