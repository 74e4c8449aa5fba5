#pragma once
// The program's options ("Properties"): what the options dialog shows and
// what the file import, the plots and the colour source read. Persisted in
// section "main" of the settings file.
#include <optional>
#include <string>

#include "core/base/color.h"

namespace vortalis {

class TSettings;

// The installers of this platform are listed under <server>/vortalis/<platform>/.
inline constexpr const char* kDefaultUpdatePlatform = "linux/x86_64";

struct AppOptions {
  bool pcaAsRgb = false;     // "Principal Components as RGB"
  bool autoColor = false;    // "Auto Color"
  bool limitEvents = false;  // "Limit Event Number"
  std::string eventLimitText = "10000";
  std::string histogramBins = "1024";  // "Histogram Bins"
  bool pcaJacobi = false;              // "Algorithm": false QL, true Jacobi
  bool showBackground = true;          // the background picture ("CopyLeft")
  bool simulateIqsp = false;           // "Use simulated iQSP box"
  // Section "Update": the update server (empty: no check contacts anybody)
  // and the platform path of the installers.
  std::string updateServer;
  std::string updatePlatform = kDefaultUpdatePlatform;

  // The event limit of the file import: |number in the edit| when ticked, else 0.
  int EventLimit() const;
  // "Histogram Bins" as a count (1024 when the text is no allowed count).
  int HistogramBinCount() const;
  static constexpr int kMaxHistogramBins = 1 << 20;
  // A bin count from 1 to kMaxHistogramBins, or nothing.
  static std::optional<int> ParseHistogramBins(const std::string& text);

  void Load(const TSettings& settings);
  void Save(TSettings& settings) const;
};

// The options of this process (loaded from the settings on first use).
AppOptions& Options();

// The sixteen custom colours "ColorA" … "ColorP" of the colour dialog.
inline constexpr int kCustomColorCount = 16;
TColor CustomColor(int index);

// The automatic colour source: the next custom colour, cycling.
class TAutoColors {
 public:
  TColor Next();
  void Resetcolors() { fIndex = 0; }
  int Index() const { return fIndex; }

 private:
  int fIndex = 0;
};
// The program's one cycle through the custom colours.
TAutoColors& AutoColors();

}  // namespace vortalis
