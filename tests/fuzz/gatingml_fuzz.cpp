// A Gating-ML document (any gate, transform, matrix and reference), evaluated
// on a small table of three channels.
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "core/analysis/event_columns.h"
#include "core/analysis/gatingml.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalis;
  static const TEventColumns events = [] {
    TEventColumns c;
    c.shortNames = {"FSC", "SSC", "FL1"};
    c.longNames = {"", "", "CD3"};
    c.events = 200;
    c.columns.assign(3, std::vector<double>(c.events));
    for (std::size_t e = 0; e < c.events; ++e) {
      c.columns[0][e] = static_cast<double>(e % 41) * 25;
      c.columns[1][e] = static_cast<double>(e % 13) * 70 - 100;
      c.columns[2][e] = static_cast<double>(e % 7) * 1000 + 0.5;
    }
    return c;
  }();
  try {
    const TGatingML doc = ParseGatingML(std::string_view(reinterpret_cast<const char*>(data), size), "input.xml");
    const TGmlEvaluation result = EvaluateGatingML(doc, events);
    // Counts alone (memberships kept only while read) must be the same.
    const TGmlEvaluation counted = EvaluateGatingML(doc, events, TGmlKeep::counts);
    if (counted.results.size() != result.results.size()) __builtin_trap();
    for (std::size_t i = 0; i < result.results.size(); ++i) {
      const auto& r = result.results[i];
      if (r.inside.size() != events.events) __builtin_trap();
      if (counted.results[i].Count() != static_cast<std::size_t>(std::count(r.inside.begin(), r.inside.end(), 1)))
        __builtin_trap();
    }
    WriteGatingML(doc);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
