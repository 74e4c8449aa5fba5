#pragma once
// Event values one column per channel, as the compensation and Gating-ML
// evaluate them: the file's linear values, not the display values of a data
// object's table.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/compensation.h"
#include "core/data/data.h"

namespace vortalis {

class TDataSet;

struct TEventColumns {
  std::vector<std::string> shortNames, longNames;
  std::vector<std::vector<double>> columns;
  std::size_t events = 0;
  // The FCS data set's own spillover matrix, empty when none.
  TSpillMatrix spillover;

  // Channel by short, long or display name (ignoring case); -1 when none.
  int Find(std::string_view name) const;
};

// A data set's values as gating tools see them: $PnE-amplified channels
// linear (the reader did that), linear channels divided by $PnG.
TEventColumns ColumnsFromDataSet(const TDataSet& ds);

// Reads data set `dataSet` of an FCS file; throws EReadError with the
// reader's reason when the file or data set cannot be read.
TEventColumns ReadFcsColumns(const std::string& file, int dataSet);

// The object's events in linear values: the stored values of its events
// (core/data/stored_events.h) divided by $PnG when its values are an FCS
// data set's and the file can be read again; otherwise its own table.
TEventColumns LinearColumns(const TData& data);

// The object's own table, a column per channel, and the way back: the one
// place that reads and writes a data object's storage channel by channel.
TEventColumns ColumnsFromTable(const TData& data);
// Writes columns of the object's size into its table.
void StoreColumns(TData& data, const TEventColumns& columns);

}  // namespace vortalis
