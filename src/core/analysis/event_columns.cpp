#include "core/analysis/event_columns.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <stdexcept>

#include "core/base/text_codec.h"
#include "core/data/gate.h"
#include "core/fcs/fcs_reader.h"

namespace vortalis {

int TEventColumns::Find(std::string_view name) const { return FindChannel(shortNames, longNames, name); }

TEventColumns ColumnsFromDataSet(const TDataSet& ds) {
  TEventColumns c;
  const std::size_t params = ds.data.FeatureCount();
  c.events = ds.data.SampleCount();
  c.columns.resize(params);
  for (std::size_t j = 0; j < params; ++j) {
    const int p = static_cast<int>(j);
    c.shortNames.push_back(p < ds.ParCount() ? ds.GetParShortName(p) : "Ch" + std::to_string(j + 1));
    c.longNames.push_back(p < ds.ParCount() ? ds.GetParLongName(p) : std::string());
    double gain = j < ds.Text.pars.size() ? ds.Text.pars[j].gain : 1.0;
    if (!(gain > 0)) gain = 1.0;
    const auto col = ds.data.Column(j);
    auto& out = c.columns[j];
    out.resize(c.events);
    for (std::size_t e = 0; e < c.events; ++e) out[e] = static_cast<double>(col[e]) / gain;
  }
  c.spillover = SpillFromDataSet(ds);
  return c;
}

TEventColumns ReadFcsColumns(const std::string& file, int dataSet) {
  TFCSReadOptions options;
  options.dataSet = dataSet;
  TFCStream stream(file, options);
  if (dataSet < 0 || dataSet >= stream.Count())
    throw std::runtime_error(file + " has no data set " + std::to_string(dataSet));
  return ColumnsFromDataSet(*stream.dataset[static_cast<std::size_t>(dataSet)]);
}

std::vector<std::int32_t> RowsInRoot(const TData& data) {
  std::vector<std::int32_t> rows(static_cast<std::size_t>(data.Getevents()));
  std::iota(rows.begin(), rows.end(), 0);
  for (const TData* d = &data; !d->IsRoot(); d = d->GetParent().get()) {
    const auto& link = d->link();
    for (auto& r : rows) r = link[static_cast<std::size_t>(r)];
  }
  return rows;
}

TEventColumns ColumnsFromTable(const TData& data) {
  TEventColumns c;
  c.events = static_cast<std::size_t>(data.Getevents());
  for (int p = 0; p < data.GetCaseSize(); ++p) {
    c.shortNames.push_back(data.Desc(p).pname);
    c.longNames.push_back(data.Desc(p).sname);
    std::vector<double> col(c.events);
    data.Column(p).CopyTo(col);
    c.columns.push_back(std::move(col));
  }
  return c;
}

void StoreColumns(TData& data, const TEventColumns& c) {
  for (int p = 0; p < data.GetCaseSize(); ++p) {
    const auto& col = c.columns[static_cast<std::size_t>(p)];
    std::copy_n(col.begin(), data.Getevents(), data.MutableColumn(p).begin());
  }
}

namespace {

TEventColumns RootColumns(const TData& root) {
  if (root.dataset) {
    const std::string file = root.GetFileName();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      TEventColumns c = ReadFcsColumns(file, root.datasetnum);
      if (c.events == static_cast<std::size_t>(root.Getevents()) &&
          c.columns.size() == static_cast<std::size_t>(root.GetCaseSize()))
        return c;
    }
  }
  return ColumnsFromTable(root);
}

}  // namespace

namespace {

// Whether every object between `data` and its root holds copies of its
// parent's rows (a gated child); a transform result or a channel subset holds
// values of its own.
bool RowsOfRoot(const TData& data) {
  for (const TData* d = &data; !d->IsRoot(); d = d->GetParent().get())
    if (!d->gate || d->gate->kind == TGateType::gtSubChannel) return false;
  return true;
}

}  // namespace

TEventColumns LinearColumns(const TData& data) {
  if (!RowsOfRoot(data)) return ColumnsFromTable(data);
  const auto root = data.Grandpa();
  TEventColumns c = RootColumns(*root);
  if (root.get() == &data) return c;
  const auto rows = RowsInRoot(data);
  for (auto& col : c.columns) {
    std::vector<double> picked(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) picked[i] = col[static_cast<std::size_t>(rows[i])];
    col = std::move(picked);
  }
  c.events = rows.size();
  return c;
}

}  // namespace vortalis
