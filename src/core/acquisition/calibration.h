#pragma once
// The count-rate non-linearity of a set of detectors, for an analog and a
// photon-counting read-out: two calibration tables (detector response
// against light power) give a linear reference, a paralyzable saturation
// model measured = A * x * exp(-B * x) with A = 1, conversions between
// measured and linearised values, and smoothing splines of the map both ways.
#include <span>
#include <string>
#include <vector>

#include "core/analysis/tension_spline.h"

namespace vortalis {

class TSettings;

// A calibration table: line 1 the column names (power, then one detector
// each), every further non-blank line a row of comma-separated numbers (a
// field that is not a number counts as 0). Column j holds field j of the
// rows; a row without field j counts 0 there when a later row has it, so
// that columns stay aligned with the power column.
struct TCalibrationTable {
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;
};
// Throws std::runtime_error "<file> file is empty." for a file without lines.
TCalibrationTable ReadCalibrationTable(const std::string& file);

// (measured, linear) from power and mean signal: a line through the origin
// fitted to the lower half of the response; sort-merged by measured.
void BuildYLinearMap(std::span<const float> XCal, std::span<const float> YCal, std::vector<float>& measured,
                     std::vector<float>& linear);
// Sorts the pairs by x; pairs with equal x become one with the mean y.
// Arrays of different or zero length are left as they are.
void SortMerge(std::vector<float>& x, std::vector<float>& y);
// B of y = x * exp(-B * x) by least squares on ln(y / x); false (B = 0)
// with fewer than two usable pairs.
bool FitB(std::span<const float> x, std::span<const float> y, float& B);
// The principal branch of the Lambert W function, for z >= -1/e.
double LambertW0(double z);

class TCalibration {
 public:
  // An empty calibration: no tables, A, B and the ranges 0, scales 1.
  TCalibration() = default;
  // From the two table files; a file name that is empty or names no file
  // leaves its part empty. A damaged table throws (texts of the builders).
  TCalibration(const std::string& analogFile, const std::string& photonFile);

  float AnalogLinear(float y) const;
  float PhotonLinear(float y) const;
  std::vector<float> AnalogLinear(std::span<const float> y) const;
  std::vector<float> PhotonLinear(std::span<const float> y) const;
  std::vector<float> AnalogFit(std::span<const float> x) const;
  std::vector<float> PhotonFit(std::span<const float> x) const;
  std::vector<float> AnalogValues(int n) const;
  std::vector<float> PhotonValues(int n) const;
  // The pairs with xmin < x < xmax, in their order. Throws
  // std::invalid_argument "Arrays x and y must have the same length.".
  static void RemoveOutliersX(std::span<const float> x, std::span<const float> y, float xmin, float xmax,
                              std::vector<float>& xpos, std::vector<float>& ypos);
  // For x > 0 the input scale that maps x onto the range limit; else 1.
  void SetAnalogScale(float x);
  void SetPhotonScale(float x);
  int GetDetectorCount() const { return static_cast<int>(Detectors.size()); }

  TTensionSpline AnalogSpline, PhotonSpline;        // linear -> measured
  TTensionSpline InvAnalogSpline, InvPhotonSpline;  // measured -> linear
  std::vector<std::string> Detectors;
  std::vector<float> Power;                        // x 1e12
  std::vector<std::vector<float>> Analog, Photon;  // [detector][row], x 4e-5
  std::vector<float> MeanAnalog, MeanPhoton;
  std::vector<float> PhotonNonLin, PhotonLin, AnalogNonLin, AnalogLin;
  std::vector<float> PhotonNonLinPos, PhotonLinPos, AnalogNonLinPos, AnalogLinPos;
  std::vector<float> PhotonNonLinSpline, PhotonLinSpline, AnalogNonLinSpline, AnalogLinSpline;
  float AnalogA = 0, AnalogB = 0, PhotonA = 0, PhotonB = 0;
  float PhotonScale = 1, AnalogScale = 1;
  float PhotonRange = 0, AnalogRange = 0;  // largest measured value of the model, A / (B * e)

 private:
  void ReadAnalog(const TCalibrationTable& table);
  void ReadPhoton(const TCalibrationTable& table);
};

// Where the program's tables are: settings section "Calibration", keys
// "AnalogTable" and "PhotonTable" (empty unless the user sets them).
inline constexpr const char* kCalibrationSection = "Calibration";
inline constexpr const char* kAnalogTableKey = "AnalogTable";
inline constexpr const char* kPhotonTableKey = "PhotonTable";

// Creates the program's one instance from the tables the settings name,
// once at start. A damaged table is logged ("ERROR: ...") and leaves the
// calibration empty, so that a bad file cannot stop the program starting.
void InitCalibration(const TSettings& settings);
// The program's instance (empty until InitCalibration).
TCalibration& Calibration();

}  // namespace vortalis
