#include "core/shell/options.h"

#include <cstdlib>
#include <cstring>

#include "core/base/number_text.h"
#include "core/shell/settings.h"

namespace vortalis {

namespace {
constexpr const char* kSection = "main";
constexpr const char* kUpdateSection = "Update";
// "ColorA" … "ColorP" as the colour dialog stores them: $BBGGRR, red in the low byte.
constexpr const char* kCustomColors[kCustomColorCount] = {"0000FF", "00FFFF", "008000", "FFFF00", "C0C0C0", "800080",
                                                          "408080", "EB9F14", "FF00FF", "FF0000", "0080FF", "00FF33",
                                                          "FFFFFF", "808040", "8000FF", "59CC33"};
}  // namespace

int AppOptions::EventLimit() const {
  if (!limitEvents) return 0;
  const auto n = ParseInteger(eventLimitText);
  if (!n) return 0;
  const long long a = std::llabs(*n);
  return a > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(a);
}

std::optional<int> AppOptions::ParseHistogramBins(const std::string& text) {
  const auto n = ParseInteger(text);
  if (n && *n > 0 && *n <= kMaxHistogramBins) return static_cast<int>(*n);
  return std::nullopt;
}

int AppOptions::HistogramBinCount() const { return ParseHistogramBins(histogramBins).value_or(1024); }

void AppOptions::Load(const TSettings& s) {
  showBackground = s.ReadBool(kSection, "CopyLeft", true);
  histogramBins = s.ReadString(kSection, "HistogramBins", "1024");
  pcaAsRgb = s.ReadBool(kSection, "PCAasRGB", false);
  autoColor = s.ReadBool(kSection, "AutoColor", false);
  limitEvents = s.ReadBool(kSection, "LimitEvents", false);
  eventLimitText = s.ReadString(kSection, "EventLimit", "10000");
  pcaJacobi = s.ReadString(kSection, "PCAAlgorithm", "QL") == "Jacobi";
  simulateIqsp = s.ReadBool(kSection, "SimulateIQSP", false);
  updateServer = s.ReadString(kUpdateSection, "Server", "");
  updatePlatform = s.ReadString(kUpdateSection, "Platform", kDefaultUpdatePlatform);
}

void AppOptions::Save(TSettings& s) const {
  s.WriteBool(kSection, "CopyLeft", showBackground);
  s.WriteString(kSection, "HistogramBins", histogramBins);
  s.WriteBool(kSection, "PCAasRGB", pcaAsRgb);
  s.WriteBool(kSection, "AutoColor", autoColor);
  s.WriteBool(kSection, "LimitEvents", limitEvents);
  s.WriteString(kSection, "EventLimit", eventLimitText);
  s.WriteString(kSection, "PCAAlgorithm", pcaJacobi ? "Jacobi" : "QL");
  s.WriteBool(kSection, "SimulateIQSP", simulateIqsp);
  s.WriteString(kUpdateSection, "Server", updateServer);
  s.WriteString(kUpdateSection, "Platform", updatePlatform);
}

AppOptions& Options() {
  static AppOptions options = [] {
    AppOptions o;
    o.Load(Settings());
    return o;
  }();
  return options;
}

TColor CustomColor(int index) {
  const char* hex = kCustomColors[((index % kCustomColorCount) + kCustomColorCount) % kCustomColorCount];
  return static_cast<TColor>(std::strtoul(hex, nullptr, 16));
}

TAutoColors& AutoColors() {
  static TAutoColors colors;
  return colors;
}

TColor TAutoColors::Next() {
  const TColor c = CustomColor(fIndex);
  fIndex = (fIndex + 1) % kCustomColorCount;
  return c;
}

}  // namespace vortalis
