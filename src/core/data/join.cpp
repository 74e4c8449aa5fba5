/*
 * Joins two or more data objects into one new object by stacking their events, source after
 * source, with as many channels as the widest source. For each source whose channel count matches
 * the first's, the channels are matched to the first source's by trimmed, upper-cased name when
 * they are only reordered. Colours and event names are copied alongside the values, and TubeSize
 * records each source's event count. With linkToParent, each root source then becomes a child of
 * the result, linked to its own rows in it.
 */
#include "core/data/transforms.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "core/base/text_codec.h"
#include "core/data/transforms_support.h"

namespace vortalis {

using namespace transform_detail;

std::shared_ptr<TData> Join(const std::vector<std::shared_ptr<TData>>& sources, bool linkToParent) {
  // Fewer than two sources give null rather than a copy; a null entry throws before anything is
  // built.
  if (sources.size() < 2) return nullptr;
  for (const auto& s : sources)
    if (!s) throw std::invalid_argument("Join: no object");
  // Summed in 64 bits so the check below catches an int overflow: two sources of 1.5e9 events give
  // 3e9, above 2^31-1, and throw.
  std::int64_t total = 0;
  int cases = 0;
  for (const auto& s : sources) {
    total += s->Getevents();
    cases = std::max(cases, s->GetCaseSize());
  }
  if (total > std::numeric_limits<std::int32_t>::max()) throw std::length_error("Join: too many events");

  // With linkToParent the name lists the sources joined by "+": sources "A" and "B" give "A+B".
  std::string name = "NewName";
  if (linkToParent) {
    name.clear();
    for (const auto& s : sources) name += (name.empty() ? "" : "+") + s->GetFullName();
  }
  const TData& first = *sources.front();
  auto joined = TData::Create("", static_cast<int>(total), cases);
  NameLike(*joined, first, name);
  // Descriptions are copied for the first source's channels only.
  for (int p = 0; p < first.GetCaseSize(); ++p) joined->Desc(p) = first.Desc(p);

  // The first source's names, to copy a source holding them in another order
  // by name.
  std::vector<std::string> firstNames;
  for (const auto& n : first.ParNames()) firstNames.push_back(UpperCase(Trim(n)));
  // Event names are kept only when some source has at least one event and exactly one name per
  // event; slots of other sources stay empty strings.
  const bool anyNames = std::any_of(sources.begin(), sources.end(), [](const std::shared_ptr<TData>& s) {
    return s->Eventnames.size() == static_cast<std::size_t>(s->Getevents()) && s->Getevents() > 0;
  });
  if (anyNames) joined->Eventnames.assign(static_cast<std::size_t>(total), std::string());

  int offset = 0;
  std::vector<int> columns;
  for (const auto& s : sources) {
    const int n = s->GetCaseSize(), events = s->Getevents();
    // columns[c] = the source channel that goes to result column c.
    columns.resize(static_cast<std::size_t>(n));
    std::iota(columns.begin(), columns.end(), 0);
    if (n == first.GetCaseSize()) {
      std::vector<std::string> names;
      for (const auto& nm : s->ParNames()) names.push_back(UpperCase(Trim(nm)));
      // First names A,B,C and source names C,A,B give columns {1,2,0}: result column 0 (A) reads
      // source channel 1. The used flags let each source channel be claimed once, so repeated
      // names pair up in order.
      if (names != firstNames && std::is_permutation(names.begin(), names.end(), firstNames.begin())) {
        std::vector<bool> used(static_cast<std::size_t>(n), false);
        for (int c = 0; c < n; ++c)
          for (int k = 0; k < n; ++k)
            if (!used[static_cast<std::size_t>(k)] &&
                names[static_cast<std::size_t>(k)] == firstNames[static_cast<std::size_t>(c)]) {
              used[static_cast<std::size_t>(k)] = true;
              columns[static_cast<std::size_t>(c)] = k;
              break;
            }
      }
    }
    // Result column c receives this source's events in slots [offset, offset + events).
    for (int c = 0; c < n; ++c)
      s->Column(columns[static_cast<std::size_t>(c)])
          .CopyTo({joined->MutableColumn(c).data() + offset, static_cast<std::size_t>(events)});
    const auto colours = s->GetColors();
    for (int e = 0; e < events; ++e) joined->SetColor(offset + e, colours[static_cast<std::size_t>(e)]);
    // A source without one name per event leaves its slots blank.
    if (anyNames && s->Eventnames.size() == static_cast<std::size_t>(events))
      std::copy(s->Eventnames.begin(), s->Eventnames.end(),
                joined->Eventnames.begin() + static_cast<std::ptrdiff_t>(offset));
    // One entry per source, in source order, so the joined events can be split back by source.
    joined->TubeSize.push_back(events);
    offset += events;
  }

  if (linkToParent) {
    offset = 0;
    for (const auto& s : sources) {
      const int events = s->Getevents();
      // A gated child keeps its parent: its gate was drawn on that parent.
      if (s->IsRoot()) {
        // Event e of this source points to joined row offset + e: after a first source of 100
        // events, the second's link is 100, 101, ...
        std::vector<std::int32_t> link(static_cast<std::size_t>(events));
        std::iota(link.begin(), link.end(), offset);
        s->SetParent(joined);
        s->SetLink(std::move(link));
      }
      offset += events;
    }
  }
  return joined;
}

}  // namespace vortalis
