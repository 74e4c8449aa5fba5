#include "core/plots/plot_texts.h"

#include <algorithm>
#include <cmath>

#include "core/data/data.h"

#include "core/base/number_text.h"

namespace vortalis {

namespace {

std::string Percent(double v) {
  // "%4.1f"
  std::string s = FormatFixed(v, 1);
  if (s.size() < 4) s.insert(0, 4 - s.size(), ' ');
  return s;
}

// Enough digits to read a position on the axis, no more.
std::string Readable(double v) {
  const double a = std::abs(v);
  return FormatFixed(v, a >= 100 ? 0 : a >= 1 ? 2 : 3);
}

}  // namespace

TDoublePoint MeanAt(std::span<const double> xs, std::span<const double> ys, std::span<const std::int32_t> indices,
                    const TGateAxis& xaxis, const TGateAxis& yaxis) {
  const std::size_t n = std::min(xs.size(), ys.size());
  double sx = 0, sy = 0;
  std::size_t count = 0;
  for (std::int32_t i : indices) {
    if (i < 0 || static_cast<std::size_t>(i) >= n) continue;
    sx += xaxis.Value(xs[static_cast<std::size_t>(i)]);
    sy += yaxis.Value(ys[static_cast<std::size_t>(i)]);
    ++count;
  }
  if (count == 0) return {};
  return {sx / static_cast<double>(count), sy / static_cast<double>(count)};
}

std::string GateAnnotationText(std::string_view name, int events, int parentEvents, double meanX, double meanY) {
  std::string text(name);
  text += "\rEvents : ";
  text += std::to_string(events);
  if (events > 0 && parentEvents > 0) {
    text += " ( " + Percent(100.0 * events / parentEvents) + "% )";
    text += "\rX = " + FormatFixed(meanX, 1) + ", Y = " + FormatFixed(meanY, 1);
  }
  return text;
}

std::string HistogramTitle(double cv) { return "CV=" + FormatFixed(100 * cv, 1); }

std::string HistogramMarkerText(double cv, double a, double b, double count, double mean) {
  return HistogramTitle(cv) + " between " + Readable(std::min(a, b)) + " and " + Readable(std::max(a, b)) + ": " +
         FormatFixed(count, 0) + " events, mean " + Readable(mean);
}

std::string PlotWindowTitle(const TData& data) {
  const auto root = data.Grandpa();
  if (!root || root.get() == &data) return data.Caption();
  std::string chain;
  for (const TData* d = &data; d && d != root.get(); d = d->GetParent().get())
    chain = d->GetShortName() + (chain.empty() ? "" : " / " + chain);
  return root->Caption() + " - " + chain;
}

std::string RetitleWithCV(std::string_view title, double cv) {
  const std::size_t at = title.find("CV");
  if (at == std::string_view::npos) return FormatFixed(100 * cv, 1);
  return std::string(title.substr(0, at)) + HistogramTitle(cv);
}

}  // namespace vortalis
