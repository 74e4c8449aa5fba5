#include "core/io/exports.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/data/stored_events.h"
#include "core/fcs/fcs_reader.h"
#include "core/fcs/fcs_writer.h"

namespace vortalis {

namespace {
constexpr const char* kLineEnd = "\r\n";
// Lines are handed on in pieces of about this size.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;
}  // namespace

// --- FCS ------------------------------------------------------------------------

namespace {

// One channel as written: a data set's singles, or a column of the table.
struct TOutColumn {
  std::span<const float> singles;
  TColumn table;
  float operator[](std::size_t e) const { return singles.empty() ? static_cast<float>(table[e]) : singles[e]; }
};

// Every event, a block of rows at a time: the singles are written and their
// ranges gathered together (into MaxValueSingle, which holds each channel's
// floor), so the TEXT keeps room for the widest $PnR (FLT_MAX rounded has 39
// digits). Each block's column maxima go to GetRanges as one row, which
// gives the maxima of feeding it every event. A block is about 1 MiB of
// singles (at least one row, at most every row), so the buffer follows what
// is written.
void WriteEvents(TFCSWrite& w, const std::vector<TOutColumn>& columns, int events) {
  constexpr std::size_t kBlockValues = std::size_t{1} << 18;
  constexpr std::int64_t kRangeDigits = 39;
  const std::size_t rowSize = columns.size();
  const int blockRows = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(events), std::max<std::size_t>(1, kBlockValues / std::max<std::size_t>(rowSize, 1))));
  std::vector<float> singles(static_cast<std::size_t>(blockRows) * rowSize), top(rowSize);
  w.BeginData(kRangeDigits * static_cast<std::int64_t>(rowSize));
  for (int first = 0; first < events; first += blockRows) {
    const int rows = std::min(blockRows, events - first);
    for (std::size_t j = 0; j < rowSize; ++j)
      for (int r = 0; r < rows; ++r)
        singles[static_cast<std::size_t>(r) * rowSize + j] = columns[j][static_cast<std::size_t>(first + r)];
    std::fill(top.begin(), top.end(), -INFINITY);
    for (int r = 0; r < rows; ++r) {
      const float* row = singles.data() + static_cast<std::size_t>(r) * rowSize;
      for (std::size_t j = 0; j < rowSize; ++j) top[j] = row[j] > top[j] ? row[j] : top[j];
      w.WriteData(std::span<const float>(row, rowSize));
    }
    w.GetRanges(top);
  }
}

// The table as it is: $PnN and $PnS from the descriptors, $PnR the rounded
// larger of 1024 and the largest value.
void WriteTable(const TData& data, const std::string& filename, TUserKeywords keywords) {
  TFCSWrite w(filename, "3.2");
  const int pars = data.GetCaseSize();
  w.SetValue("$PAR", std::to_string(pars));
  std::vector<TOutColumn> columns;
  for (int p = 0; p < pars; ++p) {
    const TParDescriptor& d = data.Desc(p);
    const bool usable = d.resolution != 0 && std::fabs(d.resolution) < 1e18;  // false for NaN too
    w.SetFloatParameter(p + 1, d.pname, d.sname, usable ? std::to_string(RoundHalfEven(d.resolution)) : "2240");
    columns.push_back({{}, data.Column(p)});
  }
  w.MaxValueSingle.assign(static_cast<std::size_t>(pars), 1024.0f);
  w.SetUserKeywords(keywords);
  WriteEvents(w, columns, data.Getevents());
  w.SetRanges();
  w.EndData(0);
}

// The recorded values under the source's keywords. A channel the user
// renamed takes its new name; $PnR stays the source's unless the values
// (linearised, say) go beyond it. Channels of the object's own (added gate
// tables) are written from the table.
void WriteStored(const TData& data, const TStoredEvents& stored, const std::string& filename, TUserKeywords keywords) {
  const TDataSet& ds = *stored.dataset;
  TFCSWrite w(filename, "3.2");
  const int pars = data.GetCaseSize();
  w.CopyKeywords(ds.Text, stored.channels);
  w.SetValue("$PAR", std::to_string(pars));
  std::vector<TOutColumn> columns;
  w.MaxValueSingle.assign(static_cast<std::size_t>(pars), 1024.0f);
  for (int p = 0; p < pars; ++p) {
    const int j = stored.channels[static_cast<std::size_t>(p)];
    const TParDescriptor& d = data.Desc(p);
    const std::string key = "$P" + std::to_string(p + 1);
    if (j < 0) {
      w.SetFloatParameter(p + 1, d.pname, d.sname, "0");
      columns.push_back({{}, data.Column(p)});
      continue;
    }
    w.SetValue(key + "B", "32");
    w.SetValue(key + "E", "0,0");
    const std::string shortName = ds.GetParShortName(j), longName = ds.GetParLongName(j);
    const bool renamed = d.pname != (shortName.empty() ? longName : shortName) ||
                         d.sname != (shortName.empty() || longName == shortName ? std::string() : longName);
    if (renamed) {
      w.SetValue(key + "N", d.pname);
      if (d.sname.empty())
        w.Text.Remove(key + "S");
      else
        w.SetValue(key + "S", d.sname);
    }
    const std::int64_t range = ds.Text.pars[static_cast<std::size_t>(j)].resolution;
    w.MaxValueSingle[static_cast<std::size_t>(p)] = static_cast<float>(std::max<std::int64_t>(range, 0));
    if (w.GetValue(key + "R").empty()) w.SetValue(key + "R", std::to_string(range));
    columns.push_back({ds.data.Column(static_cast<std::size_t>(j)), {}});
  }
  // Every keyword that does not depend on the values is in the TEXT before
  // its room is fixed, so that only the ranges (kept room for) grow it.
  w.SetSpillover({ds.spillover, ds.SpillInds}, stored.channels);
  // The reader gave the time of integer data in $TIMESTEP units already.
  if (ds.Text.timestep != 0 && (ds.Text.TimePar > 0 || ds.Text.TimeLSW > 0)) w.SetValue("$TIMESTEP", "1");
  w.SetUserKeywords(keywords);
  std::vector<float> floors = w.MaxValueSingle;
  WriteEvents(w, columns, data.Getevents());
  for (int p = 0; p < pars; ++p) {
    const auto i = static_cast<std::size_t>(p);
    if (stored.channels[i] < 0 || w.MaxValueSingle[i] > floors[i])
      w.SetValue("$P" + std::to_string(p + 1) + "R", FormatFixed(std::ceil(w.MaxValueSingle[i]), 0));
  }
  w.EndData(0);
}

}  // namespace

void SaveAsFCS(const TData& data, const std::string& filename, TUserKeywords keywords) {
  std::string why;
  if (const auto stored = ReadStoredEvents(data, why)) {
    WriteStored(data, *stored, filename, keywords);
    return;
  }
  if (!why.empty())
    ShowMessage("The recorded values of \"" + data.GetFullName() + "\" cannot be read again: " + why + ". " + filename +
                " holds the values as displayed instead.");
  WriteTable(data, filename, keywords);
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

TCsvOut::TCsvOut(const std::string& path, std::string lineEnd) : fLineEnd(std::move(lineEnd)) {
  if (!path.empty() && path != "-") fFile.emplace(path);
  fBuffer.reserve(kFlushAt + 4096);
}

void TCsvOut::EndLine() {
  fBuffer += fLine;
  fBuffer += fLineEnd;
  fLine.clear();
  if (fBuffer.size() >= kFlushAt) Flush();
}

void TCsvOut::Flush() {
  if (fFile)
    fFile->Write(fBuffer);
  else if (!fBuffer.empty() && std::fwrite(fBuffer.data(), 1, fBuffer.size(), stdout) != fBuffer.size())
    throw std::runtime_error("Cannot write the CSV output");
  fBuffer.clear();
}

void TCsvOut::Finish() {
  Flush();
  if (fFile)
    fFile->Commit();
  else if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw std::runtime_error("Cannot write the CSV output");
}

void SaveCsvTable(const std::vector<std::vector<std::string>>& rows, const std::string& filename) {
  TCsvOut out(filename, kLineEnd);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out.Line() += ',';
      out.Line() += CsvField(row[i]);
    }
    out.EndLine();
  }
  out.Finish();
}

void WriteCsvEvents(TCsvOut& out, const std::vector<std::string>& names, std::size_t events,
                    const std::function<void(std::size_t event, std::span<double> values)>& row, TCsvValues values) {
  std::vector<double> v(names.size());
  TScale1023 scale;
  if (values == TCsvValues::Scale1023)
    for (std::size_t e = 0; e < events; ++e) {
      row(e, v);
      for (const double x : v) scale.Include(x);
    }
  for (std::size_t p = 0; p < names.size(); ++p) {
    if (p) out.Line() += ',';
    out.Line() += CsvField(names[p]);
  }
  out.EndLine();
  for (std::size_t e = 0; e < events; ++e) {
    row(e, v);
    std::string& line = out.Line();
    for (std::size_t p = 0; p < v.size(); ++p) {
      if (p) line += ',';
      if (values == TCsvValues::Scale1023)
        line += std::to_string(scale(v[p]));
      else
        line += FormatShortest(v[p]);
    }
    out.EndLine();
  }
}

void WriteCsvEvents(TCsvOut& out, const TData& data, TCsvValues values) {
  WriteCsvEvents(
      out, data.ParNames(), static_cast<std::size_t>(data.Getevents()),
      [&data](std::size_t e, std::span<double> row) { data.CopyRow(static_cast<int>(e), row); }, values);
}

void SaveAsCSV(const TData& data, const std::string& filename, TCsvValues values) {
  TCsvOut out(filename, kLineEnd);
  WriteCsvEvents(out, data, values);
  out.Finish();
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
