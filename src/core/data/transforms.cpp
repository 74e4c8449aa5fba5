#include "core/data/transforms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>

#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/shell/settings.h"
#include "core/shell/syslog.h"
#include "core/base/text_codec.h"

namespace vortalis {

namespace {

struct TRange {
  double min = 0, max = 0;
};

// Smallest and largest value of the table in one pass; nothing for an empty
// table.
std::optional<TRange> TableRange(std::span<const double> values) {
  if (values.empty()) return std::nullopt;
  TRange r{values[0], values[0]};
  for (const double v : values) {
    r.min = std::min(r.min, v);
    r.max = std::max(r.max, v);
  }
  return r;
}

// The table's range when it has one (largest > smallest); otherwise tells the
// user why `what` cannot be done.
std::optional<TRange> UsableRange(const TData& data, const std::string& what) {
  const auto range = TableRange(data.Values());
  if (range && range->max > range->min) return range;
  ShowMessage(range ? "All values of \"" + data.GetFullName() + "\" are equal: there is no range for " + what + "."
                    : "\"" + data.GetFullName() + "\" has no values for " + what + ".");
  return std::nullopt;
}

// A child of `source` holding every one of its events (identity link), named
// after `suffix`, showing the source's colours instead of painting its own.
std::shared_ptr<TData> DerivedChild(const std::shared_ptr<TData>& source, const std::string& suffix,
                                    const TDataList& list) {
  auto child = TData::Create(list.CreateName(*source, suffix), source);
  std::vector<std::int32_t> link(static_cast<std::size_t>(source->Getevents()));
  std::iota(link.begin(), link.end(), 0);
  child->SetLink(std::move(link));
  child->SetColorDisabled(true, list);
  return child;
}

// A child copy of the source's table, to be transformed row by row.
std::shared_ptr<TData> DerivedCopy(const std::shared_ptr<TData>& source, const std::string& suffix,
                                   const TDataList& list) {
  auto child = DerivedChild(source, suffix, list);
  const auto from = source->Values();
  std::copy(from.begin(), from.end(), child->Values().begin());
  return child;
}

// Folder and extension of `source`, the given short name.
void NameLike(TData& result, const TData& source, const std::string& shortName) {
  result.SetFileName(source.GetPath() + "x" + source.GetExtension());
  result.SetShortName(shortName);
}

// After an in-place change: the gated children select again from the new
// values, and the windows hear of it.
bool Changed(TData& data, const TDataList& list) {
  for (const auto& kid : data.GetKids(list))
    if (kid->gate) Relink(*kid, CreateLink(data, *kid->gate), list);
  data.Announce();
  return true;
}

void AppendNumber(std::string& out, double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void AppendRow(std::string& out, std::span<const double> row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i) out += ',';
    AppendNumber(out, row[i]);
  }
}

// "TestSignal.csv", written through a buffer of text that goes out in
// chunks. A trace that cannot be written is logged and dropped: the result
// of "Find Signal" stands without it.
class TSignalTrace {
 public:
  TSignalTrace() {
    try {
      fFile = std::make_unique<TAtomicFile>(SignalTraceFile());
    } catch (const std::exception& error) {
      Fail(error);
    }
  }
  bool Active() const { return fFile != nullptr; }
  std::string& Text() { return fText; }
  // Writes the text out once it is long enough (or always with `force`).
  void Flush(bool force = false) {
    if (!fFile || (!force && fText.size() < kChunk)) return;
    try {
      fFile->Write(fText);
    } catch (const std::exception& error) {
      Fail(error);
    }
    fText.clear();
  }
  void Commit() {
    Flush(true);
    try {
      if (fFile) fFile->Commit();
    } catch (const std::exception& error) {
      Fail(error);
    }
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;
  void Fail(const std::exception& error) {
    ShowError("cannot write " + SignalTraceFile() + ": " + error.what());
    fFile.reset();
  }
  std::unique_ptr<TAtomicFile> fFile;
  std::string fText;
};

bool BoxCar(TData& data, bool divide, const TDataList& list) {
  const int b = data.ParIndexByName("BW");
  if (b < 0) return false;
  const double a = data.ParAverage(b);
  if (a == 0) return false;
  const int n = data.GetCaseSize();
  bool changed = false;
  for (int e = 0; e < data.Getevents(); ++e) {
    const double w = data.At(e, b);
    if (w == 0) continue;
    for (int p = 0; p < n; ++p)
      if (p != b) data.At(e, p) = divide ? data.At(e, p) * a / w : data.At(e, p) * w / a;
    changed = true;
  }
  return changed && Changed(data, list);
}

}  // namespace


// --- new objects -------------------------------------------------------------------

std::shared_ptr<TData> Logarithm(const std::shared_ptr<TData>& source, const TDataList& list) {
  if (!source) return nullptr;
  const auto range = UsableRange(*source, "a log scale");
  if (!range) return nullptr;
  auto result = DerivedChild(source, "Log", list);
  const double m = range->min;
  const double k = 9999.0 / (range->max - range->min);
  const auto from = source->Values();
  const auto to = result->Values();
  for (std::size_t i = 0; i < from.size(); ++i) to[i] = 256.0 * std::log10((from[i] - m) * k + 1.0);
  result->SetLogScale(true);
  return result;
}

std::shared_ptr<TData> Logratio(const std::shared_ptr<TData>& source, const std::vector<int>& channels,
                                const TDataList& list) {
  if (!source || channels.empty()) return nullptr;
  const int cases = source->GetCaseSize();
  for (const int c : channels)
    if (c < 0 || c >= cases) throw std::out_of_range("Logratio: channel " + std::to_string(c) + " of " +
                                                     std::to_string(cases));
  auto result = DerivedCopy(source, "Logratio", list);
  const std::size_t n = channels.size();
  const double total = cases;
  std::vector<double> w(n);
  for (int e = 0; e < result->Getevents(); ++e) {
    double* row = result->Values().data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(cases);
    double s = 0, m = row[channels[0]];
    for (std::size_t i = 0; i < n; ++i) {
      w[i] = row[channels[i]];
      s += w[i];
      m = std::min(m, w[i]);
    }
    // Closure onto the simplex; negative entries shift the whole vector.
    const double shift = m < 0 ? m : 0.0;
    const double divisor = m < 0 ? s - static_cast<double>(n) * m : s;
    if (divisor != 0)
      for (auto& x : w) x = (x - shift) / divisor;
    double g = 0;
    for (const double x : w)
      if (x > 0) g += std::log(x);
    g /= total;
    // Only a row of equal negative values is left unclosed; its entries have
    // no logarithm and count as zeros.
    for (std::size_t i = 0; i < n; ++i) row[channels[i]] = w[i] > 0 ? std::log(w[i]) - g : 0.0;
  }
  return result;
}

void HypersphericalRow(double* row, int n) {
  if (n < 2) return;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += row[i] * row[i];
  if (sum == 0) return;
  const double r = std::sqrt(sum);
  // Walk down from the end: the tail's square sum grows by one value per step,
  // and row[i] is still the input when angle i + 1 is written.
  double tail = row[n - 1] * row[n - 1];
  const double last = row[n - 1];
  for (int i = n - 2; i >= 0; --i) {
    const double c = i == n - 2 ? last : std::sqrt(tail);
    const double v = row[i];
    row[i + 1] = std::atan2(c, v);
    tail += v * v;
  }
  row[0] = r;
}

std::shared_ptr<TData> Spherical(const std::shared_ptr<TData>& source, const TDataList& list) {
  if (!source) return nullptr;
  auto result = DerivedCopy(source, "Spheral", list);
  const int n = result->GetCaseSize();
  double* values = result->Values().data();
  for (int e = 0; e < result->Getevents(); ++e)
    HypersphericalRow(values + static_cast<std::size_t>(e) * static_cast<std::size_t>(n), n);
  for (int p = 0; p < n; ++p) result->Desc(p).SetName(p == 0 ? std::string("R") : "Phi" + std::to_string(p));
  return result;
}

std::shared_ptr<TData> Transpose(const std::shared_ptr<TData>& source, const TDataList& list) {
  if (!source) return nullptr;
  const int events = source->Getevents(), cases = source->GetCaseSize();
  auto result = TData::Create("", cases, events);
  NameLike(*result, *source, list.CreateName(*source, "Trp"));
  // In tiles, so that both tables are walked through the cache.
  constexpr int kTile = 64;
  const double* from = source->Values().data();
  double* to = result->Values().data();
  for (int e0 = 0; e0 < events; e0 += kTile)
    for (int p0 = 0; p0 < cases; p0 += kTile) {
      const int e1 = std::min(events, e0 + kTile), p1 = std::min(cases, p0 + kTile);
      for (int e = e0; e < e1; ++e)
        for (int p = p0; p < p1; ++p)
          to[static_cast<std::size_t>(p) * static_cast<std::size_t>(events) + static_cast<std::size_t>(e)] =
              from[static_cast<std::size_t>(e) * static_cast<std::size_t>(cases) + static_cast<std::size_t>(p)];
    }
  if (static_cast<int>(source->Eventnames.size()) == events && events > 0) {
    for (int e = 0; e < events; ++e) result->Desc(e).SetName(source->Eventnames[static_cast<std::size_t>(e)]);
    result->Eventnames = source->ParNames();
  }
  return result;
}

std::vector<double> Triggers(const TData& source) {
  std::vector<double> t(static_cast<std::size_t>(source.Getevents()));
  for (int e = 0; e < source.Getevents(); ++e) t[static_cast<std::size_t>(e)] = source.Trigger(e);
  return t;
}

std::string SignalTraceFile() { return ProgramPaths().userFolder + "/TestSignal.csv"; }

std::shared_ptr<TData> Findsignal(const std::shared_ptr<TData>& source, double threshold, const TDataList& list) {
  if (!source) return nullptr;
  const int events = source->Getevents(), cases = source->GetCaseSize();
  const auto trigger = Triggers(*source);
  // Runs [first, last] of events at or above the threshold that follow an
  // event below it; event 0 only serves as the first predecessor.
  std::vector<std::pair<int, int>> runs;
  for (int e = 1; e < events; ++e) {
    if (!(trigger[static_cast<std::size_t>(e)] >= threshold && trigger[static_cast<std::size_t>(e - 1)] < threshold))
      continue;
    int last = e;
    while (last + 1 < events && trigger[static_cast<std::size_t>(last + 1)] >= threshold) ++last;
    runs.emplace_back(e, last);
    e = last;
  }

  const int count = static_cast<int>(runs.size());
  auto result = TData::Create("", count, cases);
  NameLike(*result, *source, list.CreateName(*source, "Trp"));
  result->Eventnames.assign(static_cast<std::size_t>(count), std::string());

  TSignalTrace trace;
  if (trace.Active()) {
    trace.Text() = "Raw events = " + std::to_string(events) + "\nEvents = " + std::to_string(count) +
                   "\nThreshold = " +
                   (std::isfinite(threshold) ? std::to_string(RoundHalfEven(threshold)) : FormatShortest(threshold)) +
                   "\n";
  }
  for (int s = 0; s < count; ++s) {
    const auto [first, last] = runs[static_cast<std::size_t>(s)];
    const auto sum = result->Row(s);
    for (int e = first; e <= last; ++e) {
      const auto row = source->Row(e);
      for (int p = 0; p < cases; ++p) sum[static_cast<std::size_t>(p)] += row[static_cast<std::size_t>(p)];
      if (!trace.Active()) continue;
      std::string& text = trace.Text();
      if (e == first) {
        text += '(';
        text += std::to_string(e);
        text += ')';
      } else {
        text += "\n +";
      }
      AppendRow(text, row);
      trace.Flush();
    }
    if (!trace.Active()) continue;
    trace.Text() += " = ";
    AppendRow(trace.Text(), sum);
    trace.Text() += '\n';
  }
  trace.Commit();
  if (count == 0) {
    ShowMessage("There is no signal at or above the threshold " + FormatShortest(threshold) + " in \"" +
                source->GetFullName() + "\".");
    return nullptr;
  }
  return result;
}

std::shared_ptr<TData> Join(const std::vector<std::shared_ptr<TData>>& sources, bool linkToParent) {
  if (sources.size() < 2) return nullptr;
  for (const auto& s : sources)
    if (!s) throw std::invalid_argument("Join: no object");
  std::int64_t total = 0;
  int cases = 0;
  for (const auto& s : sources) {
    total += s->Getevents();
    cases = std::max(cases, s->GetCaseSize());
  }
  if (total > std::numeric_limits<std::int32_t>::max()) throw std::length_error("Join: too many events");

  std::string name = "NewName";
  if (linkToParent) {
    name.clear();
    for (const auto& s : sources) name += (name.empty() ? "" : "+") + s->GetFullName();
  }
  const TData& first = *sources.front();
  auto joined = TData::Create("", static_cast<int>(total), cases);
  NameLike(*joined, first, name);
  for (int p = 0; p < first.GetCaseSize(); ++p) joined->Desc(p) = first.Desc(p);

  // The first source's names, to copy a source holding them in another order
  // by name.
  std::vector<std::string> firstNames;
  for (const auto& n : first.ParNames()) firstNames.push_back(UpperCase(Trim(n)));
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
      if (names != firstNames && std::is_permutation(names.begin(), names.end(), firstNames.begin())) {
        std::vector<bool> used(static_cast<std::size_t>(n), false);
        for (int c = 0; c < n; ++c)
          for (int k = 0; k < n; ++k)
            if (!used[static_cast<std::size_t>(k)] && names[static_cast<std::size_t>(k)] == firstNames[static_cast<std::size_t>(c)]) {
              used[static_cast<std::size_t>(k)] = true;
              columns[static_cast<std::size_t>(c)] = k;
              break;
            }
      }
    }
    const double* from = s->Values().data();
    double* to = joined->Values().data() + static_cast<std::size_t>(offset) * static_cast<std::size_t>(cases);
    for (int e = 0; e < events; ++e) {
      const double* row = from + static_cast<std::size_t>(e) * static_cast<std::size_t>(n);
      double* out = to + static_cast<std::size_t>(e) * static_cast<std::size_t>(cases);
      for (int c = 0; c < n; ++c) out[c] = row[columns[static_cast<std::size_t>(c)]];
    }
    const auto colours = s->GetColors();
    for (int e = 0; e < events; ++e) joined->SetColor(offset + e, colours[static_cast<std::size_t>(e)]);
    if (anyNames && s->Eventnames.size() == static_cast<std::size_t>(events))
      std::copy(s->Eventnames.begin(), s->Eventnames.end(),
                joined->Eventnames.begin() + static_cast<std::ptrdiff_t>(offset));
    joined->TubeSize.push_back(events);
    offset += events;
  }

  if (linkToParent) {
    offset = 0;
    for (const auto& s : sources) {
      const int events = s->Getevents();
      // A gated child keeps its parent: its gate was drawn on that parent.
      if (s->IsRoot()) {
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

std::shared_ptr<TData> DeleteChannels(const std::shared_ptr<TData>& source, const std::vector<int>& ticked,
                                      const TDataList& list) {
  if (!source) return nullptr;
  const int cases = source->GetCaseSize();
  std::vector<bool> remove(static_cast<std::size_t>(cases), false);
  for (const int c : ticked)
    if (c >= 0 && c < cases) remove[static_cast<std::size_t>(c)] = true;
  std::vector<int> kept;
  for (int c = 0; c < cases; ++c)
    if (!remove[static_cast<std::size_t>(c)]) kept.push_back(c);
  if (kept.empty() || static_cast<int>(kept.size()) == cases) return nullptr;
  TGate gate(kept, TGateType::gtSubChannel);
  gate.color = source->GetNativeColor();
  auto child = Gated(source, gate, list);
  if (!child) return nullptr;
  // All of the source's events: painting them in one colour would wipe the
  // colours of the source's gates.
  child->SetColorDisabled(true, list);
  return child;
}

std::shared_ptr<TData> CutPart(const std::shared_ptr<TData>& source, int start, int stop, const TDataList& list) {
  if (!source) return nullptr;
  start = std::max(start, 0);
  stop = std::min(stop, source->Getevents() - 1);
  if (start > stop) return nullptr;
  auto child = TData::Create(list.CreateName(*source, "bit"), source);
  std::vector<std::int32_t> link(static_cast<std::size_t>(stop - start + 1));
  std::iota(link.begin(), link.end(), start);
  child->SetLink(std::move(link));
  child->SetColorDisabled(true, list);
  const auto from = source->Values();
  const auto rowSize = static_cast<std::size_t>(source->GetCaseSize());
  std::copy(from.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(start) * rowSize),
            from.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(stop + 1) * rowSize),
            child->Values().begin());
  return child;
}

// --- in place ------------------------------------------------------------------------

bool Scale1023(TData& data, const TDataList& list) {
  const auto range = UsableRange(data, "scaling to 0..1023");
  if (!range) return false;
  const double m = range->min, k = 1023.0 / (range->max - range->min);
  for (double& v : data.Values()) v = (v - m) * k;
  return Changed(data, list);
}

bool Discriminate(TData& data, double level, const TDataList& list) {
  const int events = data.Getevents(), cases = data.GetCaseSize();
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
  double* values = data.Values().data();
  const auto rowSize = static_cast<std::size_t>(cases);
  const auto keeps = [&](int e) {
    const double* row = values + static_cast<std::size_t>(e) * rowSize;
    return cases > 0 && *std::max_element(row, row + cases) >= level;
  };
  int kept = 0;
  for (int e = 0; e < events; ++e) kept += keeps(e) ? 1 : 0;
  if (kept == 0) {
    ShowMessage("There is no cases above this level. Try to get level down.");
    return false;
  }
  if (kept == events) return false;

  // Tube sizes follow the kept events when they describe this table.
  std::vector<std::int32_t> tubes = data.TubeSize;
  const bool tubesFit = !tubes.empty() && std::accumulate(tubes.begin(), tubes.end(), std::int64_t{0}) == events;
  const bool namesFit = data.Eventnames.size() == static_cast<std::size_t>(events);
  const bool imageFit = data.ImageColor.size() == static_cast<std::size_t>(events);
  std::size_t tube = 0;
  std::int32_t tubeEnd = tubesFit ? tubes[0] : 0, tubeKept = 0;
  std::vector<std::int32_t> newTubes;

  int k = 0;
  for (int e = 0; e < events; ++e) {
    if (tubesFit) {
      while (e >= tubeEnd) {
        newTubes.push_back(tubeKept);
        tubeKept = 0;
        tubeEnd += tubes[++tube];
      }
    }
    if (!keeps(e)) continue;
    if (k != e) {
      std::copy_n(values + static_cast<std::size_t>(e) * rowSize, rowSize, values + static_cast<std::size_t>(k) * rowSize);
      data.SetColor(k, data.GetColor(e));
      if (namesFit) data.Eventnames[static_cast<std::size_t>(k)] = std::move(data.Eventnames[static_cast<std::size_t>(e)]);
      if (imageFit) data.ImageColor[static_cast<std::size_t>(k)] = data.ImageColor[static_cast<std::size_t>(e)];
    }
    ++tubeKept;
    ++k;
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
  double* values = data.Values().data();
  for (int e = 0; e < data.Getevents(); ++e) {
    double* row = values + static_cast<std::size_t>(e) * static_cast<std::size_t>(cases);
    if (cases == 0 || *std::max_element(row, row + cases) < level) continue;
    for (int p = 0; p < cases; ++p) row[p] = std::max(row[p] - level, 0.0);
    changed = true;
  }
  return changed && Changed(data, list);
}

bool AddNoise(TData& data, std::uint64_t seed, const TDataList& list) {
  const auto values = data.Values();
  if (values.empty()) return false;
  const double s = data.Absmax() / 50;
  if (s == 0 || !std::isfinite(s)) return false;
  std::mt19937_64 rng(seed);
  // Uniform in (0, 1): 53 random bits, offset by half a step.
  const auto uniform = [&rng] { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1.0p-53; };
  // Box-Muller: each pair of uniforms gives two independent normals.
  std::size_t i = 0;
  for (; i + 1 < values.size(); i += 2) {
    const double r = s * std::sqrt(-2.0 * std::log(uniform()));
    const double angle = 2.0 * std::numbers::pi * uniform();
    values[i] += r * std::cos(angle);
    values[i + 1] += r * std::sin(angle);
  }
  if (i < values.size()) {
    const double r = s * std::sqrt(-2.0 * std::log(uniform()));
    values[i] += r * std::cos(2.0 * std::numbers::pi * uniform());
  }
  return Changed(data, list);
}

bool SwapChannels(TData& data, const TDataList& list) {
  const int cases = data.GetCaseSize();
  if (cases < 2 || data.Getevents() == 0) return false;
  double* values = data.Values().data();
  for (int e = 0; e < data.Getevents(); ++e) {
    double* row = values + static_cast<std::size_t>(e) * static_cast<std::size_t>(cases);
    std::reverse(row, row + cases);
  }
  return Changed(data, list);
}

bool BoxCarDiv(TData& data, const TDataList& list) { return BoxCar(data, true, list); }
bool BoxCarMul(TData& data, const TDataList& list) { return BoxCar(data, false, list); }

bool RearrangePar(TData& data, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  const int n = static_cast<int>(names.size());
  std::vector<int> map(names.size());
  for (std::size_t c = 0; c < names.size(); ++c) map[c] = data.ParIndexByName(names[c]);
  bool identity = n == data.GetCaseSize();
  for (int c = 0; identity && c < n; ++c) identity = map[static_cast<std::size_t>(c)] == c;
  if (identity) return false;

  const int oldCases = data.GetCaseSize();
  const std::vector<double> old(data.Values().begin(), data.Values().end());
  const std::vector<TParDescriptor> oldDesc = data.Descriptors();
  data.SetCaseSize(n);
  double* values = data.Values().data();
  for (int e = 0; e < data.Getevents(); ++e) {
    const double* from = old.data() + static_cast<std::size_t>(e) * static_cast<std::size_t>(oldCases);
    double* to = values + static_cast<std::size_t>(e) * static_cast<std::size_t>(n);
    for (int c = 0; c < n; ++c) {
      const int p = map[static_cast<std::size_t>(c)];
      to[c] = p >= 0 ? from[p] : 0.0;
    }
  }
  for (int c = 0; c < n; ++c) {
    const int p = map[static_cast<std::size_t>(c)];
    TParDescriptor d = p >= 0 ? oldDesc[static_cast<std::size_t>(p)] : TParDescriptor{};
    d.SetName(names[static_cast<std::size_t>(c)]);
    data.Desc(c) = d;
  }
  // The children keep their events: their gates were drawn on channel
  // positions that now hold other channels.
  data.Announce();
  return true;
}

}  // namespace vortalis
