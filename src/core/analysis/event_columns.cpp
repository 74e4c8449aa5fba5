/*
 * Builds TEventColumns, one column of doubles per channel with its short and long names, from a
 * parsed FCS data set, from a data object's own table, or from the stored events behind a data
 * object. ColumnsFromDataSet divides each channel by its gain. LinearColumns prefers the re-read
 * stored events and falls back to the table when they cannot be read; channels with no stored
 * counterpart are copied from the table. StoreColumns writes columns back into a table.
 */
#include "core/analysis/event_columns.h"

#include <algorithm>
#include <cstdint>

#include "core/base/text_codec.h"
#include "core/data/stored_events.h"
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
    // Columns beyond the data set's parameter count are named "Ch" plus their one-based index (the
    // fifth column is "Ch5") and get an empty long name.
    c.shortNames.push_back(p < ds.ParCount() ? ds.GetParShortName(p) : "Ch" + std::to_string(j + 1));
    c.longNames.push_back(p < ds.ParCount() ? ds.GetParLongName(p) : std::string());
    double gain = j < ds.Text.pars.size() ? ds.Text.pars[j].gain : 1.0;
    // A gain that is zero, negative or NaN (the negated comparison also catches NaN) counts as 1,
    // so the division below never divides by zero.
    if (!(gain > 0)) gain = 1.0;
    const auto col = ds.data.Column(j);
    auto& out = c.columns[j];
    out.resize(c.events);
    // With a stored value of 2000 and a gain of 4, the column holds 500.
    for (std::size_t e = 0; e < c.events; ++e) out[e] = static_cast<double>(col[e]) / gain;
  }
  c.spillover = SpillFromDataSet(ds);
  return c;
}

TEventColumns ReadFcsColumns(const std::string& file, int dataSet) {
  return ColumnsFromDataSet(*ReadDataSet(file, dataSet));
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
    // Copies exactly Getevents() values per channel, so `c` needs at least GetCaseSize() columns,
    // each holding at least that many values.
    std::copy_n(col.begin(), data.Getevents(), data.MutableColumn(p).begin());
  }
}

TEventColumns LinearColumns(const TData& data) {
  std::string why;  // a source that cannot be read again leaves the table
  const auto stored = ReadStoredEvents(data, why);
  // When the stored events cannot be read, the reason left in `why` is dropped and the table's
  // values are used instead.
  if (!stored) return ColumnsFromTable(data);
  TEventColumns read = ColumnsFromDataSet(*stored->dataset);
  TEventColumns c;
  c.events = read.events;
  c.spillover = std::move(read.spillover);
  for (int p = 0; p < data.GetCaseSize(); ++p) {
    // Maps each of the object's channels to a column of the re-read data set; a negative entry
    // means there is none.
    const int j = stored->channels[static_cast<std::size_t>(p)];
    if (j >= 0) {
      const auto k = static_cast<std::size_t>(j);
      c.shortNames.push_back(read.shortNames[k]);
      c.longNames.push_back(read.longNames[k]);
      c.columns.push_back(read.columns[k]);
    } else {
      // A channel of the object's own (an added gate-table column).
      c.shortNames.push_back(data.Desc(p).pname);
      c.longNames.push_back(data.Desc(p).sname);
      // Sized by the re-read data set's event count, not by the table's.
      std::vector<double> col(c.events);
      data.Column(p).CopyTo(col);
      c.columns.push_back(std::move(col));
    }
  }
  return c;
}

}  // namespace vortalis
