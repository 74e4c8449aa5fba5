// Detector calibration: tables, the linear map, the saturation model, the
// splines both ways, the conversions and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/acquisition/calibration.h"
#include "core/shell/settings.h"
#include "core/shell/syslog.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

constexpr double kAnalogB = 5e-9, kPhotonB = 2e-5;
// Linear responses of the rows (analog, after scaling); power is twice the
// analog one, the photon one is 1e-4 of the power. The first three rows are
// linear, the others follow the saturation model.
const std::vector<double> kAnalogL{1e7, 2e7, 3e7, 6e7, 8e7, 1e8, 1.2e8};

double Measured(double L, double B, bool saturated) { return saturated ? L * std::exp(-B * L) : L; }

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Power column and two detectors at 0.9 and 1.1 times the measured signal,
// in the file's units (power / 1e12, signal / 4e-5).
std::string Table(const char* first, const char* d1, const char* d2, bool photon) {
  std::string t = std::string(first) + "," + d1 + "," + d2 + "\n";
  for (std::size_t i = 0; i < kAnalogL.size(); ++i) {
    const double power = 2 * kAnalogL[i];
    const double m = photon ? Measured(1e-4 * power, kPhotonB, i >= 3) : Measured(kAnalogL[i], kAnalogB, i >= 3);
    t += Number(power / 1e12) + "," + Number(0.9 * m / 4e-5) + "," + Number(1.1 * m / 4e-5) + "\n";
  }
  return t;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(Calibration, TablesGiveTheMapTheModelAndTheSplines) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("analog.csv"), Table("Power", "A1", "A2", false));
  testing::WriteFile(dir.File("photon.csv"), Table("Power", "P1", "P2", true));
  const TCalibration c(dir.File("analog.csv"), dir.File("photon.csv"));

  EXPECT_EQ(c.Detectors, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(c.GetDetectorCount(), 2);
  ASSERT_EQ(c.Power.size(), 7u);
  EXPECT_NEAR(c.Power[6], 2.4e8, 1e2);
  ASSERT_EQ(c.Analog.size(), 2u);
  EXPECT_NEAR(c.Analog[0][1], 0.9 * 2e7, 10);
  EXPECT_EQ(c.AnalogValues(1), c.Analog[1]);
  EXPECT_TRUE(c.AnalogValues(2).empty());
  EXPECT_TRUE(c.PhotonValues(-1).empty());
  EXPECT_NEAR(c.MeanAnalog[2], 3e7, 10);

  // The lower half is linear: its line through the origin is exact, and
  // the saturation model is fitted on the upper rows.
  ASSERT_EQ(c.AnalogLin.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(c.AnalogLin[i], kAnalogL[i], 1e-5 * kAnalogL[i]) << i;
  EXPECT_EQ(c.AnalogA, 1);
  EXPECT_NEAR(c.AnalogB, kAnalogB, 1e-4 * kAnalogB);
  EXPECT_NEAR(c.PhotonB, kPhotonB, 1e-4 * kPhotonB);
  EXPECT_EQ(c.AnalogLinPos.size(), 4u);  // all four saturated rows lie in (4.1e7, 8.1e7)
  EXPECT_EQ(c.PhotonLinPos.size(), 3u);  // the first saturated photon row is below 10000
  EXPECT_FLOAT_EQ(c.AnalogRange, static_cast<float>(1 / (c.AnalogB * std::numbers::e)));

  // Splines through the map points, both ways.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(EvalSmoothingSpline(c.InvAnalogSpline, c.AnalogNonLin[i]), c.AnalogLin[i], 1) << i;
    EXPECT_NEAR(EvalSmoothingSpline(c.AnalogSpline, c.AnalogLin[i]), c.AnalogNonLin[i], 1) << i;
  }
  EXPECT_NEAR(EvalSmoothingSpline(c.InvPhotonSpline, c.PhotonNonLin[5]), 20000, 1e-2);

  // Conversions: measured back to linear through the model, the range limit
  // above it, and the model itself.
  const float m = static_cast<float>(Measured(1e8, kAnalogB, true));
  EXPECT_NEAR(c.AnalogLinear(m), 1e8, 1e8 * 1e-4);
  EXPECT_NEAR(c.PhotonLinear(static_cast<float>(Measured(2e4, kPhotonB, true))), 2e4, 2);
  EXPECT_EQ(c.AnalogLinear(c.AnalogRange * 2), c.AnalogRange);
  EXPECT_EQ(c.AnalogLinear(std::vector<float>{m, c.AnalogRange})[1], c.AnalogRange);
  EXPECT_NEAR(c.AnalogFit(std::vector<float>{1e8f})[0], m, m * 1e-4);

  TCalibration scaled = c;
  for (float x : {0.0f, -3.0f}) {
    scaled.SetAnalogScale(x);
    EXPECT_EQ(scaled.AnalogScale, 1) << x;
  }
  scaled.SetAnalogScale(1000);
  EXPECT_FLOAT_EQ(scaled.AnalogScale, c.AnalogRange / 1000);
  EXPECT_FLOAT_EQ(scaled.AnalogLinear(1000), c.AnalogRange / scaled.AnalogScale);
}

TEST(Calibration, TableFieldsAndMissingParts) {
  testing::TempDir dir;
  // Blank lines, a blank and a non-numeric field, rows of other lengths.
  testing::WriteFile(dir.File("t.csv"), "Power, D1 ,D2\r\n1,2,3\r\n\r\n   \r\n2,,x\r\n3\r\n4,5,6,7\r\n");
  const auto t = ReadCalibrationTable(dir.File("t.csv"));
  EXPECT_EQ(t.names, (std::vector<std::string>{"Power", "D1", "D2"}));
  ASSERT_EQ(t.columns.size(), 4u);
  EXPECT_EQ(t.columns[0], (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(t.columns[1], (std::vector<double>{2, 0, 0, 5}));  // the short row counts 0
  EXPECT_EQ(t.columns[2], (std::vector<double>{3, 0, 0, 6}));
  EXPECT_EQ(t.columns[3], (std::vector<double>{0, 0, 0, 7}));

  // An analog table alone: its columns, no map and no model.
  const TCalibration analogOnly(dir.File("t.csv"), dir.File("none.csv"));
  EXPECT_EQ(analogOnly.Detectors, (std::vector<std::string>{"D1", "D2"}));
  EXPECT_EQ(analogOnly.Analog.size(), 3u);
  EXPECT_FLOAT_EQ(analogOnly.Power[3], 4e12f);
  EXPECT_FLOAT_EQ(analogOnly.MeanAnalog[3], (5 + 6 + 7) * 4e-5f / 3);
  EXPECT_FLOAT_EQ(analogOnly.MeanAnalog[1], 0);
  EXPECT_TRUE(analogOnly.AnalogLin.empty());
  EXPECT_EQ(analogOnly.AnalogB, 0);

  // No tables: an empty calibration whose conversions change nothing.
  const TCalibration none("", dir.File("t.csv"));
  EXPECT_EQ(none.GetDetectorCount(), 0);
  EXPECT_EQ(none.AnalogRange, 0);
  EXPECT_EQ(none.AnalogLinear(123.5f), 123.5f);

  testing::WriteFile(dir.File("empty.csv"), "");
  EXPECT_EQ(ErrorOf([&] { TCalibration(dir.File("empty.csv"), ""); }), dir.File("empty.csv") + " file is empty.");
  testing::WriteFile(dir.File("short.csv"), "Power,P1\n1,2\n2,3\n");
  testing::WriteFile(dir.File("analog.csv"), Table("Power", "A1", "A2", false));
  EXPECT_EQ(ErrorOf([&] { TCalibration(dir.File("analog.csv"), dir.File("short.csv")); }),
            "BuildYLinearMap: XCal and YCal must have same non-zero length.");
  testing::WriteFile(dir.File("zero.csv"), "Power,A\n0,2\n0,3\n");
  EXPECT_EQ(ErrorOf([&] { TCalibration(dir.File("zero.csv"), dir.File("zero.csv")); }),
            "BuildYLinearMap: invalid calibration data (all X = 0).");
}

TEST(Calibration, MapMergingOutliersFitAndLambertW) {
  // Equal mean signals become one point with the mean of their linear values.
  std::vector<float> measured, linear;
  BuildYLinearMap(std::vector<float>{1, 2, 3, 4}, std::vector<float>{1, 2, 2, 8}, measured, linear);
  const float k = 11.0f / 14;
  EXPECT_EQ(measured, (std::vector<float>{1, 2, 8}));
  ASSERT_EQ(linear.size(), 3u);
  EXPECT_FLOAT_EQ(linear[1], 2.5f * k);
  EXPECT_FLOAT_EQ(linear[2], 4 * k);

  std::vector<float> xs, ys;
  TCalibration::RemoveOutliersX(std::vector<float>{9999, 10000, 12000, 15000}, std::vector<float>{1, 2, 3, 4}, 10000,
                                15000, xs, ys);
  EXPECT_EQ(xs, (std::vector<float>{12000}));
  EXPECT_EQ(ys, (std::vector<float>{3}));
  EXPECT_EQ(ErrorOf([] {
              std::vector<float> a, b;
              TCalibration::RemoveOutliersX(std::vector<float>{1, 2}, std::vector<float>{1}, 0, 3, a, b);
            }),
            "Arrays x and y must have the same length.");

  float B = 7;
  EXPECT_FALSE(FitB(std::vector<float>{5, 0}, std::vector<float>{4, 1}, B));
  EXPECT_EQ(B, 0);

  EXPECT_DOUBLE_EQ(LambertW0(0), 0);
  EXPECT_DOUBLE_EQ(LambertW0(-1 / std::numbers::e), -1);
  EXPECT_NEAR(LambertW0(std::numbers::e), 1, 1e-15);
  for (double z : {-0.3678, -0.2, 0.5, 3.0, 1e6})
    EXPECT_NEAR(LambertW0(z) * std::exp(LambertW0(z)), z, 1e-12 * std::max(1.0, z)) << z;
  EXPECT_TRUE(std::isnan(LambertW0(-0.5)));
}

TEST(Calibration, TheProgramInstanceComesFromTheSettings) {
  testing::TempDir dir;
  testing::ScopedUserFolder user;
  Syslog().SetLogFolder(user.Dir().File("log"));
  std::vector<std::string> log;
  Syslog().OnLog = [&](const std::string& line) { log.push_back(line); };
  TSettings settings(dir.File("vortalis.ini"));

  InitCalibration(settings);  // nothing set: no calibration
  EXPECT_EQ(Calibration().GetDetectorCount(), 0);

  testing::WriteFile(dir.File("analog.csv"), Table("Power", "A1", "A2", false));
  testing::WriteFile(dir.File("photon.csv"), Table("Power", "P1", "P2", true));
  settings.WriteString(kCalibrationSection, kAnalogTableKey, dir.File("analog.csv"));
  settings.WriteString(kCalibrationSection, kPhotonTableKey, dir.File("photon.csv"));
  InitCalibration(settings);
  EXPECT_EQ(Calibration().GetDetectorCount(), 2);
  EXPECT_GT(Calibration().AnalogB, 0);

  // A damaged table is logged and leaves the program without calibration.
  testing::WriteFile(dir.File("photon.csv"), "Power,P1\n1,2\n");
  InitCalibration(settings);
  EXPECT_EQ(Calibration().GetDetectorCount(), 0);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("ERROR: calibration tables not loaded: BuildYLinearMap"), std::string::npos);
  Syslog().OnLog = nullptr;
  Syslog().SetLogFolder("");
  Calibration() = TCalibration();
}

}  // namespace
}  // namespace vortalis
