#include "core/acquisition/calibration.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "core/base/binary_stream.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/shell/settings.h"
#include "core/shell/syslog.h"

namespace vortalis {

namespace {

constexpr double kSmoothing = 100;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitCommas(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = line.find(',', pos);
    fields.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) return fields;
    pos = end + 1;
  }
}

// Per row, the mean over the detectors that have that row (0 when none).
std::vector<float> RowMeans(const std::vector<std::vector<float>>& detectors, std::size_t rows) {
  std::vector<float> mean(rows, 0.0f);
  for (std::size_t j = 0; j < rows; ++j) {
    float sum = 0;
    int n = 0;
    for (const auto& d : detectors)
      if (j < d.size()) {
        sum += d[j];
        ++n;
      }
    if (n > 0) mean[j] = sum / static_cast<float>(n);
  }
  return mean;
}

std::vector<float> Scaled(const std::vector<double>& column, float factor) {
  std::vector<float> out(column.size());
  for (std::size_t i = 0; i < column.size(); ++i) out[i] = static_cast<float>(column[i]) * factor;
  return out;
}

TTensionSpline Spline(const std::vector<float>& x, const std::vector<float>& y) {
  const std::vector<double> xd(x.begin(), x.end()), yd(y.begin(), y.end());
  return BuildSmoothingSpline(xd, yd, kSmoothing);
}

// measured -> linear for one read-out; a model without saturation (B = 0,
// also after a failed fit) is the identity.
float Linearise(float y, float scale, float A, float B, float range) {
  const float m = y * scale;
  if (B == 0 || A == 0) return y;
  if (B > 0 && m >= range) return range / scale;
  return static_cast<float>(-LambertW0(-static_cast<double>(B) * m / A) / B / scale);
}

float ScaleFor(float x, float A, float B) {
  return x > 0 && B > 0 ? static_cast<float>(A / (x * B * std::numbers::e)) : 1.0f;
}

float RangeOf(float A, float B) { return B > 0 ? static_cast<float>(A / (B * std::numbers::e)) : 0.0f; }

}  // namespace

TCalibrationTable ReadCalibrationTable(const std::string& file) {
  const auto bytes = ReadWholeFile(file);
  const std::vector<std::string> lines =
      SplitLines(EightBitToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  if (lines.empty()) throw std::runtime_error(file + " file is empty.");
  TCalibrationTable t;
  for (const auto& name : SplitCommas(lines[0])) t.names.push_back(Trim(name));
  std::size_t row = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (Trim(lines[i]).empty()) continue;
    const auto fields = SplitCommas(lines[i]);
    if (t.columns.size() < fields.size()) t.columns.resize(fields.size());
    for (std::size_t j = 0; j < fields.size(); ++j) {
      auto& column = t.columns[j];
      column.resize(row + 1, 0.0);
      column[row] = ParseDouble(fields[j]).value_or(0.0);
    }
    ++row;
  }
  return t;
}

void SortMerge(std::vector<float>& x, std::vector<float>& y) {
  if (x.size() != y.size() || x.empty()) return;
  std::vector<std::size_t> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  std::vector<float> mx, my;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    double sum = 0;
    while (j < order.size() && x[order[j]] == x[order[i]]) sum += y[order[j++]];
    mx.push_back(x[order[i]]);
    my.push_back(static_cast<float>(sum / static_cast<double>(j - i)));
    i = j;
  }
  x = std::move(mx);
  y = std::move(my);
}

void BuildYLinearMap(std::span<const float> XCal, std::span<const float> YCal, std::vector<float>& measured,
                     std::vector<float>& linear) {
  const std::size_t n = XCal.size();
  if (n == 0 || YCal.size() != n)
    throw std::invalid_argument("BuildYLinearMap: XCal and YCal must have same non-zero length.");
  const float ymax = *std::max_element(YCal.begin(), YCal.end());
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (YCal[i] <= ymax / 2) {
      sxy += static_cast<double>(XCal[i]) * YCal[i];
      sxx += static_cast<double>(XCal[i]) * XCal[i];
    }
  if (sxx == 0) throw std::invalid_argument("BuildYLinearMap: invalid calibration data (all X = 0).");
  const double k = sxy / sxx;
  measured.assign(YCal.begin(), YCal.end());
  linear.resize(n);
  for (std::size_t i = 0; i < n; ++i) linear[i] = static_cast<float>(k * XCal[i]);
  SortMerge(measured, linear);
}

bool FitB(std::span<const float> x, std::span<const float> y, float& B) {
  double sxx = 0, sxz = 0;
  int n = 0;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if (x[i] > 1e-8 && y[i] > 0) {
      const double xi = x[i];
      sxx += xi * xi;
      sxz += xi * (std::log(static_cast<double>(y[i])) - std::log(xi));
      ++n;
    }
  if (n < 2 || sxx == 0) {
    B = 0;
    return false;
  }
  B = static_cast<float>(-sxz / sxx);
  return true;
}

double LambertW0(double z) {
  constexpr double kBranch = -1 / std::numbers::e;
  if (std::isnan(z) || z < kBranch) return std::numeric_limits<double>::quiet_NaN();
  if (z == kBranch) return -1;
  if (z == 0) return 0;
  if (std::isinf(z)) return z;
  double w;
  if (z < 1) {
    // Series about the branch point, good enough to start from below 1.
    const double p = std::sqrt(2 * (std::numbers::e * z + 1));
    w = -1 + p - p * p / 3 + 11.0 / 72 * p * p * p;
  } else {
    const double l = std::log(z);
    w = z < 3 ? l * 0.7 : l - std::log(l);
  }
  for (int i = 0; i < 64; ++i) {  // Halley's iteration
    const double ew = std::exp(w);
    const double f = w * ew - z;
    const double denominator = ew * (w + 1) - (w + 2) * f / (2 * w + 2);
    if (denominator == 0 || !std::isfinite(denominator)) break;
    const double step = f / denominator;
    w -= step;
    if (std::fabs(step) <= 1e-15 * (1 + std::fabs(w))) break;
  }
  return w;
}

// ---------------------------------------------------------------- TCalibration

TCalibration::TCalibration(const std::string& analogFile, const std::string& photonFile) {
  const auto present = [](const std::string& f) {
    std::error_code ec;
    return !f.empty() && std::filesystem::is_regular_file(f, ec);
  };
  if (!present(analogFile)) return;
  ReadAnalog(ReadCalibrationTable(analogFile));
  if (present(photonFile)) ReadPhoton(ReadCalibrationTable(photonFile));
}

void TCalibration::ReadAnalog(const TCalibrationTable& t) {
  // The detectors are the columns after the power.
  Detectors.assign(t.names.begin() + (t.names.empty() ? 0 : 1), t.names.end());
  if (t.columns.empty()) return;
  Power = Scaled(t.columns[0], 1e12f);
  Analog.clear();
  for (std::size_t j = 1; j < t.columns.size(); ++j) Analog.push_back(Scaled(t.columns[j], 4e-5f));
  MeanAnalog = RowMeans(Analog, Power.size());
}

void TCalibration::ReadPhoton(const TCalibrationTable& t) {
  Detectors.assign(t.names.begin() + (t.names.empty() ? 0 : 1), t.names.end());
  Photon.clear();
  for (std::size_t j = 1; j < t.columns.size(); ++j) Photon.push_back(Scaled(t.columns[j], 4e-5f));
  MeanPhoton = RowMeans(Photon, t.columns.empty() ? 0 : t.columns[0].size());

  BuildYLinearMap(Power, MeanAnalog, AnalogNonLin, AnalogLin);
  BuildYLinearMap(Power, MeanPhoton, PhotonNonLin, PhotonLin);
  SortMerge(AnalogLin, AnalogNonLin);
  SortMerge(PhotonLin, PhotonNonLin);

  // The splines: analog points with 0 < measured < 8.1e7, every photon point.
  RemoveOutliersX(AnalogNonLin, AnalogLin, 0.0f, 8.1e7f, AnalogNonLinSpline, AnalogLinSpline);
  PhotonNonLinSpline = PhotonNonLin;
  PhotonLinSpline = PhotonLin;
  SortMerge(AnalogNonLinSpline, AnalogLinSpline);
  SortMerge(PhotonNonLinSpline, PhotonLinSpline);
  InvAnalogSpline = Spline(AnalogNonLinSpline, AnalogLinSpline);
  InvPhotonSpline = Spline(PhotonNonLinSpline, PhotonLinSpline);
  {
    auto lin = AnalogLinSpline, non = AnalogNonLinSpline;
    SortMerge(lin, non);
    AnalogSpline = Spline(lin, non);
    lin = PhotonLinSpline;
    non = PhotonNonLinSpline;
    SortMerge(lin, non);
    PhotonSpline = Spline(lin, non);
  }

  // The saturation model on the upper part of each response.
  RemoveOutliersX(AnalogNonLin, AnalogLin, 4.1e7f, 8.1e7f, AnalogNonLinPos, AnalogLinPos);
  SortMerge(AnalogLinPos, AnalogNonLinPos);
  AnalogA = 1;
  FitB(AnalogLinPos, AnalogNonLinPos, AnalogB);
  AnalogRange = RangeOf(AnalogA, AnalogB);

  RemoveOutliersX(PhotonNonLin, PhotonLin, 10000.0f, 15000.0f, PhotonNonLinPos, PhotonLinPos);
  SortMerge(PhotonLinPos, PhotonNonLinPos);
  PhotonA = 1;
  FitB(PhotonLinPos, PhotonNonLinPos, PhotonB);
  PhotonRange = RangeOf(PhotonA, PhotonB);
}

float TCalibration::AnalogLinear(float y) const { return Linearise(y, AnalogScale, AnalogA, AnalogB, AnalogRange); }
float TCalibration::PhotonLinear(float y) const { return Linearise(y, PhotonScale, PhotonA, PhotonB, PhotonRange); }

std::vector<float> TCalibration::AnalogLinear(std::span<const float> y) const {
  std::vector<float> out(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) out[i] = AnalogLinear(y[i]);
  return out;
}

std::vector<float> TCalibration::PhotonLinear(std::span<const float> y) const {
  std::vector<float> out(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) out[i] = PhotonLinear(y[i]);
  return out;
}

std::vector<float> TCalibration::AnalogFit(std::span<const float> x) const {
  std::vector<float> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = AnalogA * x[i] * std::exp(-AnalogB * x[i]);
  return out;
}

std::vector<float> TCalibration::PhotonFit(std::span<const float> x) const {
  std::vector<float> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = PhotonA * x[i] * std::exp(-PhotonB * x[i]);
  return out;
}

std::vector<float> TCalibration::AnalogValues(int n) const {
  return n >= 0 && n < static_cast<int>(Analog.size()) ? Analog[static_cast<std::size_t>(n)] : std::vector<float>{};
}

std::vector<float> TCalibration::PhotonValues(int n) const {
  return n >= 0 && n < static_cast<int>(Photon.size()) ? Photon[static_cast<std::size_t>(n)] : std::vector<float>{};
}

void TCalibration::RemoveOutliersX(std::span<const float> x, std::span<const float> y, float xmin, float xmax,
                                   std::vector<float>& xpos, std::vector<float>& ypos) {
  if (x.size() != y.size()) throw std::invalid_argument("Arrays x and y must have the same length.");
  std::vector<float> xs, ys;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] > xmin && x[i] < xmax) {
      xs.push_back(x[i]);
      ys.push_back(y[i]);
    }
  xpos = std::move(xs);
  ypos = std::move(ys);
}

void TCalibration::SetAnalogScale(float x) { AnalogScale = ScaleFor(x, AnalogA, AnalogB); }
void TCalibration::SetPhotonScale(float x) { PhotonScale = ScaleFor(x, PhotonA, PhotonB); }

TCalibration& Calibration() {
  static TCalibration instance;
  return instance;
}

void InitCalibration(const TSettings& settings) {
  const std::string analog = settings.ReadString(kCalibrationSection, kAnalogTableKey, "");
  const std::string photon = settings.ReadString(kCalibrationSection, kPhotonTableKey, "");
  try {
    Calibration() = TCalibration(analog, photon);
  } catch (const std::exception& e) {
    ShowError(std::string("calibration tables not loaded: ") + e.what());
    Calibration() = TCalibration();
  }
}

}  // namespace vortalis
