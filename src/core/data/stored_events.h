#pragma once
// The stored values of a data object's events: the singles of the FCS data
// set its values come from, read again from that file. An object's table
// holds display values only (logarithmic channels on their display scale);
// whatever leaves the program as recorded data (Save As FCS, the export of
// stored values, the linear values compensation and Gating-ML work on) is
// read through here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fcs/fcs_scale.h"

namespace vortalis {

class TData;
class TDataSet;

struct TStoredRead {
  // The events to read, as indices into the data set in any order (repeats
  // allowed); every event when null.
  const std::vector<std::int32_t>* rows = nullptr;
  // Warnings about the values (a short DATA segment, say) shown as well as
  // logged; a file read again said them when it was opened.
  bool tell = true;
};

// Data set `dataSet` of `file` read again: its keywords as the reader leaves
// them ($PnE-amplified parameters made linear) and, in `data`, the chosen
// events in the order asked for. Throws EReadError with the reader's reason
// when the file or the data set cannot be read, or holds fewer events than
// asked for.
std::shared_ptr<TDataSet> ReadDataSet(const std::string& file, int dataSet, const TStoredRead& how = {});

// Where an object's stored values are: the data set that it, or the root
// above its chain of gated children, was opened from (kept since then for its
// file and keywords), the root row of each of its events and, per channel,
// the data set parameter the channel shows (-1 for a channel of the object's
// own, such as an added gate-table column).
// The FCS root whose values `data` shows copies of, and for each channel of
// `data` its channel in that root (-1 for none). Nothing when a step on the
// way computed its values or rewrote them in place, or a link no longer fits.
struct TCopiedChannels {
  const TData* root = nullptr;
  std::vector<int> channels;
};
// `checkLinks` false takes the links as they are (for callers that need only
// the channels, not the rows).
std::optional<TCopiedChannels> CopiedChannels(const TData& data, bool checkLinks = true);

// The display scale the object's channel shows its data values through: the
// hyperlog of its FCS root's parameter (a log-amplified channel); none (the
// identity) for a linear channel or computed values.
TScale ChannelDisplayScale(const TData& data, int channel);

struct TStoredSource {
  std::shared_ptr<const TDataSet> opened;
  int dataSet = 0;
  std::vector<std::int32_t> rows;
  bool everyRow = false;  // a root: rows are 0, 1, 2, ...
  std::vector<int> channels;
};
// Nothing when the object's values were computed: a transform's result, an
// object whose values were rewritten in place, anything not opened from FCS.
std::optional<TStoredSource> StoredSource(const TData& data);

struct TStoredEvents {
  // The data set read again; `data` holds the object's events, in its order.
  std::shared_ptr<TDataSet> dataset;
  std::vector<int> channels;  // as in TStoredSource
};
// The stored values of `data`'s events. Nothing, with `why` empty, when its
// values were computed; nothing, with the reason in `why`, when its source
// file is gone, has changed since it was opened, or cannot be read.
std::optional<TStoredEvents> ReadStoredEvents(const TData& data, std::string& why);

// For each event of `data`, its row in the root (the composition of links).
std::vector<std::int32_t> RowsInRoot(const TData& data);

}  // namespace vortalis
