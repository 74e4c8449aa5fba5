/*
 * Transforms that change a data object's values or layout in place: scaling to 0..1023,
 * discrimination by a level, cutting and adding noise, reversing the channel order, box-car
 * weighting by the "BW" channel, and rearranging parameters by name. Each one returns false when
 * nothing changed. Otherwise it reports through Rewritten or Changed, passing the data list along,
 * except RearrangePar, which marks valuesRewritten and announces itself. Row-wise work goes
 * through TransformRows and column-wise work through MutableColumn spans.
 */
#include "core/data/transforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

#include "core/base/messages.h"
#include "core/data/transforms_support.h"

namespace vortalis {

using namespace transform_detail;

namespace {

// Scales every channel except BW by the row's BW value relative to a, BW's ParAverage. With a = 2,
// w = 4 and v = 10, dividing gives 5 and multiplying gives 20. Rows with w = 0, and tables where a
// is 0, stay unchanged.
bool BoxCar(TData& data, bool divide, const TDataList& list) {
  const int b = data.ParIndexByName("BW");
  if (b < 0) return false;
  const double a = data.ParAverage(b);
  if (a == 0) return false;
  bool changed = false;
  TransformRows(data, [&](double* row, int) {
    const double w = row[b];
    if (w == 0) return;
    for (int p = 0; p < data.GetCaseSize(); ++p)
      if (p != b) row[p] = divide ? row[p] * a / w : row[p] * w / a;
    changed = true;
  });
  // Because of the short-circuit, Rewritten runs only when some row changed.
  return changed && Rewritten(data, list);
}

}  // namespace

bool Scale1023(TData& data, const TDataList& list) {
  const auto range = UsableRange(data, "scaling to 0..1023");
  if (!range) return false;
  // A single range is used for all channels. With min 10 and max 110, k = 10.23, so the value 60
  // becomes 511.5.
  const double m = range->min, k = 1023.0 / (range->max - range->min);
  for (int p = 0; p < data.GetCaseSize(); ++p)
    for (double& v : data.MutableColumn(p)) v = (v - m) * k;
  return Rewritten(data, list);
}

bool Discriminate(TData& data, double level, const TDataList& list) {
  const int events = data.Getevents(), cases = data.GetCaseSize();
  // Dropping events renumbers them, so only a root without children may be discriminated.
  if (!data.IsRoot() || data.GetKidCount(list) > 0) {
    ShowMessage("\"" + data.GetFullName() +
                "\" has a parent or children whose events would no longer match after discrimination. "
                "Discriminate an object without parent and children.");
    return false;
  }
  if (data.GetIsPicture()) {
    ShowMessage("\"" + data.GetFullName() + "\" is a picture: discrimination would break its pixel layout.");
    return false;
  }
  // An event stays when any of its values reaches the level.
  std::vector<char> keep(static_cast<std::size_t>(events), 0);
  for (int p = 0; p < cases; ++p) {
    const TColumn c = data.Column(p);
    // A value at or above the level in any channel keeps the event.
    for (std::size_t e = 0; e < c.size(); ++e) keep[e] |= c[e] >= level;
  }
  const auto keeps = [&](int e) { return keep[static_cast<std::size_t>(e)] != 0; };
  int kept = 0;
  for (int e = 0; e < events; ++e) kept += keeps(e) ? 1 : 0;
  if (kept == 0) {
    ShowMessage("There is no cases above this level. Try to get level down.");
    return false;
  }
  // Nothing is dropped, so nothing is rewritten.
  if (kept == events) return false;

  // Tube sizes follow the kept events when they describe this table.
  std::vector<std::int32_t> tubes = data.TubeSize;
  // Tube sizes are followed only when they add up to the event count. For example, tubes {3, 2}
  // fit 5 events.
  const bool tubesFit = !tubes.empty() && std::accumulate(tubes.begin(), tubes.end(), std::int64_t{0}) == events;
  const bool namesFit = data.Eventnames.size() == static_cast<std::size_t>(events);
  const bool imageFit = data.ImageColor.size() == static_cast<std::size_t>(events);
  std::size_t tube = 0;
  // tubeEnd is one past the current tube's last event; tubeKept counts the kept events in that
  // tube.
  std::int32_t tubeEnd = tubesFit ? tubes[0] : 0, tubeKept = 0;
  std::vector<std::int32_t> newTubes;

  int k = 0;
  for (int e = 0; e < events; ++e) {
    if (tubesFit) {
      // Reaching tubeEnd closes the tube and records its kept count. The loop also steps over
      // empty tubes. Because the tubes add up to events, the index stays in range. For example,
      // tubes {3, 2} with events 0, 2 and 3 kept give 2 when e = 3 and finally {2, 1}.
      while (e >= tubeEnd) {
        newTubes.push_back(tubeKept);
        tubeKept = 0;
        tubeEnd += tubes[++tube];
      }
    }
    if (!keeps(e)) continue;
    // Compaction goes forward with k <= e, so it only overwrites slots whose contents were already
    // moved. Colours, names and image colours travel with their event.
    if (k != e) {
      data.SetColor(k, data.GetColor(e));
      if (namesFit)
        data.Eventnames[static_cast<std::size_t>(k)] = std::move(data.Eventnames[static_cast<std::size_t>(e)]);
      if (imageFit) data.ImageColor[static_cast<std::size_t>(k)] = data.ImageColor[static_cast<std::size_t>(e)];
    }
    ++tubeKept;
    ++k;
  }
  // Each column is compacted with the same keep pattern, so its rows stay aligned with the moved
  // colours and names.
  for (int p = 0; p < cases; ++p) {
    const std::span<double> c = data.MutableColumn(p);
    int to = 0;
    for (int e = 0; e < events; ++e)
      if (keeps(e)) c[static_cast<std::size_t>(to++)] = c[static_cast<std::size_t>(e)];
  }
  if (tubesFit) {
    newTubes.push_back(tubeKept);
    while (++tube < tubes.size()) newTubes.push_back(0);
    data.TubeSize = std::move(newTubes);
  }
  data.Setevents(kept);
  if (namesFit) data.Eventnames.resize(static_cast<std::size_t>(kept));
  if (imageFit) data.ImageColor.resize(static_cast<std::size_t>(kept));
  return Changed(data, list);
}

bool CutNoise(TData& data, double level, const TDataList& list) {
  const int cases = data.GetCaseSize();
  bool changed = false;
  TransformRows(data, [&](double* row, int) {
    // With level 5, the row {3, 8} becomes {0, 3}, while {3, 4} stays as it is because no value
    // reaches the level.
    if (*std::max_element(row, row + cases) < level) return;
    for (int p = 0; p < cases; ++p) row[p] = std::max(row[p] - level, 0.0);
    changed = true;
  });
  return changed && Rewritten(data, list);
}

bool AddNoise(TData& data, std::uint64_t seed, const TDataList& list) {
  const std::size_t events = static_cast<std::size_t>(data.Getevents());
  const std::size_t cases = static_cast<std::size_t>(data.GetCaseSize());
  if (events == 0 || cases == 0) return false;
  // The noise has a standard deviation of Absmax/50: 20 for an Absmax of 1000.
  const double s = data.Absmax() / 50;
  if (s == 0 || !std::isfinite(s)) return false;
  std::mt19937_64 rng(seed);
  // Uniform in (0, 1): 53 random bits, offset by half a step.
  const auto uniform = [&rng] { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1.0p-53; };
  // The noise goes to the values event by event, so a seed gives the same
  // noise whatever the layout of the table.
  std::vector<std::span<double>> columns;
  for (std::size_t p = 0; p < cases; ++p) columns.push_back(data.MutableColumn(static_cast<int>(p)));
  // Index i walks event by event. With 3 channels, i = 4 is channel 1 of event 1.
  const auto value = [&](std::size_t i) -> double& { return columns[i % cases][i / cases]; };
  const std::size_t count = events * cases;
  // Box-Muller: each pair of uniforms gives two independent normals.
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) {
    const double r = s * std::sqrt(-2.0 * std::log(uniform()));
    const double angle = 2.0 * std::numbers::pi * uniform();
    value(i) += r * std::cos(angle);
    value(i + 1) += r * std::sin(angle);
  }
  // With an odd count, the last value takes only the cosine normal.
  if (i < count) {
    const double r = s * std::sqrt(-2.0 * std::log(uniform()));
    value(i) += r * std::cos(2.0 * std::numbers::pi * uniform());
  }
  return Rewritten(data, list);
}

bool SwapChannels(TData& data, const TDataList& list) {
  const int cases = data.GetCaseSize();
  if (cases < 2 || data.Getevents() == 0) return false;
  // Channel order reversed: whole columns change places.
  for (int p = 0, q = cases - 1; p < q; ++p, --q) {
    const std::span<double> a = data.MutableColumn(p), b = data.MutableColumn(q);
    std::swap_ranges(a.begin(), a.end(), b.begin());
  }
  return Rewritten(data, list);
}

bool BoxCarDiv(TData& data, const TDataList& list) { return BoxCar(data, true, list); }
bool BoxCarMul(TData& data, const TDataList& list) { return BoxCar(data, false, list); }

// Builds a new table in the order of `names`. A name that is not found gives a zero column with a
// default descriptor carrying that name, and a name listed twice copies its column twice. When the
// names match the current channels in count and position, the function returns false.
bool RearrangePar(TData& data, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  const int n = static_cast<int>(names.size());
  std::vector<int> map(names.size());
  for (std::size_t c = 0; c < names.size(); ++c) map[c] = data.ParIndexByName(names[c]);
  bool identity = n == data.GetCaseSize();
  for (int c = 0; identity && c < n; ++c) identity = map[static_cast<std::size_t>(c)] == c;
  if (identity) return false;

  // The descriptors are copied before TakeColumns replaces the table, because the new descriptors
  // are looked up by their old positions.
  const std::vector<TParDescriptor> oldDesc = data.Descriptors();
  auto block = std::make_shared<TColumnBlock>(data.Getevents(), n);
  for (int c = 0; c < n; ++c) {
    const int p = map[static_cast<std::size_t>(c)];
    double* to = block->Column(c);
    if (p >= 0)
      data.Column(p).CopyTo({to, static_cast<std::size_t>(data.Getevents())});
    else
      std::fill_n(to, data.Getevents(), 0.0);
  }
  data.TakeColumns(std::move(block));
  for (int c = 0; c < n; ++c) {
    const int p = map[static_cast<std::size_t>(c)];
    TParDescriptor d = p >= 0 ? oldDesc[static_cast<std::size_t>(p)] : TParDescriptor{};
    d.SetName(names[static_cast<std::size_t>(c)]);
    data.Desc(c) = d;
  }
  // The children keep their events: their gates were drawn on channel
  // positions that now hold other channels.
  data.valuesRewritten = true;
  data.Announce();
  return true;
}

}  // namespace vortalis
