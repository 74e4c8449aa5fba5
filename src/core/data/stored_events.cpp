/*
 * Reads an FCS data set's events again in the order the caller asks for, and traces a data object
 * back through its chain of gated parents to the FCS root whose values it copies. CopiedChannels
 * walks up the chain, mapping each channel to its root channel. StoredSource adds each event's
 * root row (the composed links) and drops channels the data set never had. ReadStoredEvents
 * rereads the rows through ReadDataSet and compares the result with the data set kept at open, so
 * that a replaced or edited file is refused.
 */
#include "core/data/stored_events.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "core/base/file_input.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/fcs/fcs_reader.h"

namespace vortalis {

std::shared_ptr<TDataSet> ReadDataSet(const std::string& file, int dataSet, const TStoredRead& how) {
  // The reader takes strictly ascending rows; others are read in that order
  // and put in the order asked for afterwards.
  std::vector<std::int32_t> sorted;
  const std::vector<std::int32_t>* rows = how.rows;
  // Ordered means null or strictly ascending; {3,1,3} is not ordered.
  const bool ordered = !rows || std::adjacent_find(rows->begin(), rows->end(), [](std::int32_t a, std::int32_t b) {
                                  return a >= b;
                                }) == rows->end();
  if (!ordered) {
    sorted = *rows;
    std::sort(sorted.begin(), sorted.end());
    // The reader gets the distinct rows ascending: {3,1,3} becomes {1,3}.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  if (rows && !rows->empty()) {
    const std::int32_t lowest = *std::min_element(rows->begin(), rows->end());
    // Only negative rows are checked here; rows past the data set's end show up below as a short
    // sample count.
    if (lowest < 0) throw EReadError(file, "event " + std::to_string(lowest) + " does not exist");
  }
  TFCSReadOptions options;
  options.dataSet = dataSet;
  options.rows = ordered ? rows : &sorted;
  options.tell = how.tell;
  const TFCStream stream(file, options);  // throws EFCSBadFile, an EReadError
  if (dataSet < 0 || dataSet >= stream.Count()) {
    std::string reason =
        "there is no data set " + std::to_string(dataSet) + " (the file holds " + std::to_string(stream.Count()) + ")";
    if (!stream.chainError.empty()) reason += "; " + stream.chainError;
    throw EReadError(file, reason);
  }
  std::shared_ptr<TDataSet> ds = stream.dataset[static_cast<std::size_t>(dataSet)];
  // The distinct rows requested, or every event of the data set.
  const std::size_t asked = options.rows ? options.rows->size() : static_cast<std::size_t>(ds->GetEventCount());
  if (ds->data.SampleCount() != asked)
    throw EReadError(file, "data set " + std::to_string(dataSet) + " holds " + std::to_string(ds->GetEventCount()) +
                               " events, fewer than the ones asked for");
  if (!ordered) {
    TNSingleMatrix inOrder;
    inOrder.Init(rows->size(), ds->data.FeatureCount());
    for (std::size_t j = 0; j < ds->data.FeatureCount(); ++j) {
      const auto from = ds->data.Column(j);
      const auto to = inOrder.Column(j);
      for (std::size_t k = 0; k < rows->size(); ++k)
        to[k] =
            from[static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), (*rows)[k]) - sorted.begin())];
    }
    ds->data = std::move(inOrder);
  }
  return ds;
}

// Starts as the identity; each step up replaces every row with the link entry it selects. Link
// {1,0} under a parent with link {5,9} gives {0,1} → {1,0} → {9,5}.
std::vector<std::int32_t> RowsInRoot(const TData& data) {
  std::vector<std::int32_t> rows(static_cast<std::size_t>(data.Getevents()));
  std::iota(rows.begin(), rows.end(), 0);
  for (const TData* d = &data; !d->IsRoot(); d = d->GetParent().get()) {
    const auto& link = d->link();
    for (auto& r : rows) r = link[static_cast<std::size_t>(r)];
  }
  return rows;
}

std::optional<TCopiedChannels> CopiedChannels(const TData& data, bool checkLinks) {
  // channels[c]: the channel of `o` that data's channel c shows.
  std::vector<int> channels(static_cast<std::size_t>(data.GetCaseSize()));
  // Starts as the identity: channel c shows channel c of data itself.
  std::iota(channels.begin(), channels.end(), 0);
  const TData* o = &data;
  while (!o->IsRoot()) {
    const TData* parent = o->GetParent().get();
    const TGate* g = o->gate.get();
    // Any step whose values were rewritten in place, or that has no gate, gives nothing.
    if (o->valuesRewritten || !g) return std::nullopt;
    switch (g->kind) {
      // These kinds keep their parent's channels unchanged.
      case TGateType::gtGate:
      case TGateType::gtSubset:
      case TGateType::gtImage:
        break;
      case TGateType::gtSubChannel:
        for (int& p : channels) {
          const auto& list = g->ChannelList;
          // ChannelList {2,0} turns channels {0,1} into {2,0}; an index outside the list becomes
          // -1, and a -1 stays -1.
          p = p >= 0 && static_cast<std::size_t>(p) < list.size() ? list[static_cast<std::size_t>(p)] : -1;
        }
        break;
      default:
        return std::nullopt;  // a kind that computes its values
    }
    // A link entry outside the parent (it shrank since) selects no stored event.
    const int parentEvents = parent->Getevents();
    // One link entry outside the parent gives nothing for the whole chain.
    if (checkLinks)
      for (const std::int32_t r : o->link())
        if (r < 0 || r >= parentEvents) return std::nullopt;
    for (int& p : channels)
      if (p >= parent->GetCaseSize()) p = -1;
    o = parent;
  }
  // The root must have been opened from a data set and still hold its values as read.
  if (!o->dataset || o->valuesRewritten) return std::nullopt;
  return TCopiedChannels{o, std::move(channels)};
}

TScale ChannelDisplayScale(const TData& data, int channel) {
  const auto copied = CopiedChannels(data, false);
  if (!copied || channel < 0 || static_cast<std::size_t>(channel) >= copied->channels.size()) return {};
  const int p = copied->channels[static_cast<std::size_t>(channel)];
  const auto& scales = copied->root->dataset->Scales;
  // Unmapped channels, the root's PrizmIndex channel and channels without a scale all give the
  // default scale.
  if (p < 0 || p == copied->root->PrizmIndex || static_cast<std::size_t>(p) >= scales.size()) return {};
  const TScale& s = scales[static_cast<std::size_t>(p)];
  return s.IsIdentity() ? TScale{} : s;
}

std::optional<TStoredSource> StoredSource(const TData& data) {
  auto copied = CopiedChannels(data);
  if (!copied) return std::nullopt;
  const TData* o = copied->root;
  std::vector<int>& channels = copied->channels;
  TStoredSource s;
  s.opened = o->dataset;
  s.dataSet = o->datasetnum;
  // Only a root reads every row; then rows stays empty.
  s.everyRow = o == &data;
  if (!s.everyRow) s.rows = RowsInRoot(data);
  // Channels beyond the data set's parameters were added to the root later.
  const auto parameters = static_cast<int>(o->dataset->Text.pars.size());
  for (int& p : channels)
    if (p >= parameters) p = -1;
  s.channels = std::move(channels);
  return s;
}

std::optional<TStoredEvents> ReadStoredEvents(const TData& data, std::string& why) {
  why.clear();
  const auto source = StoredSource(data);
  if (!source) return std::nullopt;
  const std::string& file = source->opened->fileName;
  std::error_code ec;
  // The error_code overload returns false for a missing file instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) {
    why = "the file " + file + " is not there any more";
    return std::nullopt;
  }
  TStoredRead how;
  how.rows = source->everyRow ? nullptr : &source->rows;
  // The warnings were already shown when the file was first opened.
  how.tell = false;
  TStoredEvents stored;
  try {
    stored.dataset = ReadDataSet(file, source->dataSet, how);
  } catch (const std::exception& e) {
    // Any exception while reading becomes the reason.
    why = e.what();
    return std::nullopt;
  }
  // The same keywords and events as at the open, or the file is another one now.
  const TDataSet& now = *stored.dataset;
  const TDataSet& then = *source->opened;
  // A different file time, keyword set or event count, or fewer samples read than data has events,
  // marks the file as replaced or edited.
  if (now.fileTime != then.fileTime || now.Text.Pairs() != then.Text.Pairs() ||
      now.GetEventCount() != then.GetEventCount() ||
      now.data.SampleCount() != static_cast<std::size_t>(data.Getevents())) {
    why = "the file " + file + " has changed since it was opened";
    return std::nullopt;
  }
  stored.channels = source->channels;
  return stored;
}

}  // namespace vortalis
