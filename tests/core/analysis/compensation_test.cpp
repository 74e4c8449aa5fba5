/*
 * Tests spillover compensation: a TSpillMatrix of fluorochromes by detectors is matched to data
 * channels by name and applied to the detector columns, so that mixed signals return to known true
 * values. Mix builds raw columns from random truths. Compensate passes the columns of
 * TCompensation's detector channels to Apply and collects one output column per matrix row.
 * Further tests check the error texts for bad matrices, the parsing of CSV and other programs'
 * matrix files, a fixture matrix checked against its direct inverse, and the child object that
 * Compensated makes and names.
 */
#include "core/analysis/compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/analysis/event_columns.h"
#include "core/data/data_list.h"
#include "core/io/data_import.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// Columns of `events` events whose true values are known, mixed by `s`
// (fluorochromes x detectors): raw[d] = sum over f of true[f] * s[f][d].
struct TMixed {
  // Both are stored column first: truth[f][e] and raw[d][e].
  std::vector<std::vector<double>> truth, raw;
};

// s is row-major n x n, with row f a fluorochrome and column d a detector, read as s[f * n + d].
// Seed 7 keeps the data repeatable, and the -100..10000 range includes negative values.
TMixed Mix(const std::vector<double>& s, std::size_t n, std::size_t events) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-100, 10000);
  TMixed m;
  m.truth.assign(n, std::vector<double>(events));
  m.raw.assign(n, std::vector<double>(events, 0.0));
  for (auto& c : m.truth)
    for (auto& v : c) v = u(rng);
  for (std::size_t f = 0; f < n; ++f)
    for (std::size_t d = 0; d < n; ++d)
      for (std::size_t e = 0; e < events; ++e) m.raw[d][e] += m.truth[f][e] * s[f * n + d];
  return m;
}

std::vector<std::vector<double>> Compensate(const TCompensation& c, const std::vector<std::vector<double>>& columns,
                                            std::size_t events) {
  std::vector<const double*> in;
  // Inputs follow DetectorChannels order, so in[k] is the data column of the matrix's k-th
  // detector, whatever its position in the data.
  for (const int ch : c.DetectorChannels()) in.push_back(columns[static_cast<std::size_t>(ch)].data());
  // There is one output column per row of c.Matrix(), in the matrix's own order.
  std::vector<std::vector<double>> out(c.Matrix().Rows(), std::vector<double>(events));
  std::vector<double*> outPtr;
  for (auto& o : out) outPtr.push_back(o.data());
  c.Apply(in, outPtr, events);
  return out;
}

TEST(Compensation, IdentityGivesTheRawValues) {
  const std::vector<std::string> names{"FSC", "FL1", "FL2"};
  // FSC is column 0 and absent from the matrix, so FL1 and FL2 map to columns 1 and 2, and the
  // outputs must equal cols[1] and cols[2].
  const TSpillMatrix m{{"FL1", "FL2"}, {"FL1", "FL2"}, {1, 0, 0, 1}, false};
  const TCompensation c(m, names);
  const std::vector<std::vector<double>> cols{{1, 2, 3}, {10, -20, 1e6}, {0.5, 7, -3}};
  const auto out = Compensate(c, cols, 3);
  EXPECT_EQ(out[0], cols[1]);
  EXPECT_EQ(out[1], cols[2]);
}

TEST(Compensation, RecoversTheTrueValuesWhateverTheMatrixOrder) {
  // The diagonal is 1, and the off-diagonal entries are the spillover of each fluorochrome into
  // the other detectors.
  const std::vector<double> s{1, 0.2, 0.05, 0.1, 1, 0.3, 0.02, 0.15, 1};
  const std::size_t events = 1000;  // more than one block
  const TMixed mixed = Mix(s, 3, events);
  const std::vector<std::string> names{"A", "B", "C"};
  const TCompensation c({{"A", "B", "C"}, {"A", "B", "C"}, s, false}, names);
  const auto out = Compensate(c, mixed.raw, events);
  for (std::size_t f = 0; f < 3; ++f)
    for (std::size_t e = 0; e < events; ++e) ASSERT_NEAR(out[f][e], mixed.truth[f][e], 1e-8) << f << " " << e;

  // The same matrix with rows and columns in the order C, A, B: matched by
  // name, the same values come out under the same names.
  const std::vector<int> order{2, 0, 1};
  // Values are left empty here and filled in by the loop below.
  TSpillMatrix permuted{{"C", "A", "B"}, {"C", "A", "B"}, {}, false};
  for (const int r : order)
    for (const int col : order) permuted.values.push_back(s[static_cast<std::size_t>(r * 3 + col)]);
  const TCompensation p(permuted, names);
  const auto out2 = Compensate(p, mixed.raw, events);
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t e = 0; e < events; ++e) ASSERT_NEAR(out2[k][e], out[static_cast<std::size_t>(order[k])][e], 1e-9);
}

TEST(Compensation, BadMatricesAreNamed) {
  const std::vector<std::string> names{"A", "B"};
  struct Case {
    TSpillMatrix m;
    const char* message;
  };
  // The first matrix has determinant 1*4 - 2*2 = 0. For [[1, 1], [1, 1 + 1e-13]] the condition
  // number is about 4 / 1e-13, so its message starts with "4". A diagonal of 1e-308 inverts to
  // about 1e308.
  const Case cases[] = {
      {{{"A", "B"}, {"A", "B"}, {1, 2, 2, 4}, false}, "singular"},
      {{{"A", "X", "Y"}, {"A", "X", "Y"}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, false},
       "names detectors the data lack: \"X\", \"Y\""},
      {{{"A"}, {"A", "B"}, {1, 0.1}, false}, "not square"},
      {{{"A", "B"}, {"A", "B"}, {1, 0, 0}, false}, "3 values"},
      // Nearly singular, and invertible but tiny: noise or infinities.
      {{{"A", "B"}, {"A", "B"}, {1, 1, 1, 1 + 1e-13}, false}, "ill-conditioned (condition number 4"},
      {{{"A", "B"}, {"A", "B"}, {1e-308, 0, 0, 1e-308}, false}, "inverse values up to 1e+308)"},
  };
  for (const auto& c : cases) {
    try {
      TCompensation comp(c.m, names);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::runtime_error& e) {
      // Only a substring is required, so a message may carry more text around the expected part.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Least squares only where a non-square matrix is allowed.
  const TCompensation wide({{"A"}, {"A", "B"}, {1, 0.5}, false}, names, false);
  // The raw pairs (2, 1) and (4, 2) are exactly 2 and 4 times (1, 0.5), so the least-squares fit
  // gives 2 and 4.
  const auto out = Compensate(wide, {{2, 4}, {1, 2}}, 2);
  EXPECT_NEAR(out[0][0], 2, 1e-12);
  EXPECT_NEAR(out[0][1], 4, 1e-12);
}

TEST(Compensation, CsvWithAndWithoutRowNames) {
  // The first line is the header. Without row names, fluorochromes copy the detector names.
  const TSpillMatrix plain = ParseSpillCsv("FL1,FL2\r\n1,0.1\r\n0.2,1\r\n", "m.csv");
  EXPECT_EQ(plain.detectors, (std::vector<std::string>{"FL1", "FL2"}));
  EXPECT_EQ(plain.fluorochromes, plain.detectors);
  EXPECT_EQ(plain.values, (std::vector<double>{1, 0.1, 0.2, 1}));
  // A byte-order mark before the header is not part of the first name.
  EXPECT_EQ(ParseSpillCsv("\xEF\xBB\xBF"
                          "FL1,FL2\n1,0\n0,1\n",
                          "m.csv")
                .detectors,
            plain.detectors);
  // An empty first header field marks a corner, so the first field of each later row is read as a
  // row name.
  const TSpillMatrix named = ParseSpillCsv(",FL1,FL2\nFITC,1,0.1\nPE,0.2,1\n", "m.csv");
  EXPECT_EQ(named.fluorochromes, (std::vector<std::string>{"FITC", "PE"}));
  EXPECT_EQ(named.detectors, plain.detectors);
  EXPECT_EQ(named.values, plain.values);
  for (const auto& [text, message] : {std::pair{"FL1,FL2\n1,x\n0,1\n", "line 2: \"x\" is not a number"},
                                      std::pair{"FL1,FL2\n1,0\n0,1,3\n", "line 3: 3 values for 2 detectors"},
                                      std::pair{"FL1,FL2\n", "at least one row"}}) {
    try {
      ParseSpillCsv(text, "m.csv");
      ADD_FAILURE() << message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// Matrix files as other analysis programs export them.
TEST(Compensation, MatrixFilesOfOtherPrograms) {
  const TSpillMatrix expected{{"FL1", "FL2"}, {"FL1", "FL2"}, {1, 0.1, 0.2, 1}, false};
  struct Case {
    const char* what;
    std::string text;
  };
  // The cases differ in separators, line ends, leading lines and spacing, and each one must still
  // give the same 2 x 2 matrix.
  const Case cases[] = {
      {"tabs, CR alone, a name line and a line of a tab", "Lipo#2matrix\r<\t>\rFL1\tFL2\r1\t0.1\r0.2\t1\r"},
      {"tabs and CR LF", "FL1\tFL2\r\n1\t0.1\r\n0.2\t1\r\n"},
      {"commas, a name line, no last line end", "my matrix\nFL1,FL2\n1,0.1\n0.2,1"},
      {"a byte-order mark and spaces around fields", "\xEF\xBB\xBF FL1 , FL2\n1 , 0.1\n0.2, 1\n"},
      {"named rows without a corner field", "FL1\tFL2\nFL1\t1\t0.1\nFL2\t0.2\t1\n"},
  };
  for (const Case& c : cases) {
    const TSpillMatrix m = ParseSpillCsv(c.text, "m.txt");
    EXPECT_EQ(m.detectors, expected.detectors) << c.what;
    EXPECT_EQ(m.fluorochromes, expected.fluorochromes) << c.what;
    EXPECT_EQ(m.values, expected.values) << c.what;
  }
  // Detectors named by the channels' long names ($PnS).
  const TCompensation byLong(ParseSpillCsv("CD3,CD4\n1,0\n0,1\n", "m.csv"), std::vector<std::string>{"FL1", "FL2"},
                             true, std::vector<std::string>{"CD4", "CD3"});
  EXPECT_EQ(byLong.DetectorChannels(), (std::vector<int>{1, 0}));
}

// The flowCore fixture matrix compensates its five samples.
TEST(Compensation, FixtureMatrixCompensatesItsSamples) {
  VORTALIS_REQUIRE_FIXTURES(dir);
  const TSpillMatrix m = ReadSpillCsv((dir / "flowcore/060909.compmatrix").string());
  ASSERT_EQ(m.detectors, (std::vector<std::string>{"FL1-H", "FL2-H", "FL3-H", "FL4-H"}));
  // values[1] is row 0, column 1, the spill from FL1 into FL2-H.
  EXPECT_DOUBLE_EQ(m.values[1], 0.24);
  for (int k = 1; k <= 5; ++k) {
    const auto file = dir / ("flowcore/060909.00" + std::to_string(k));
    TDataList list;
    const auto sample = TryOpen(file.string(), 0);
    ASSERT_TRUE(sample) << file;
    list.Add(sample);
    const auto comp = Compensated(sample, m, list);
    ASSERT_TRUE(comp) << file;
    EXPECT_EQ(comp->Getevents(), sample->Getevents()) << file;
    // Compensated FL2-H = sum over detectors d of raw d x inverse(S)[d][FL2].
    const TEventColumns raw = LinearColumns(*sample), out = ColumnsFromTable(*comp);
    const int fl1 = FindChannel(raw.shortNames, {}, "FL1-H"), fl2 = FindChannel(raw.shortNames, {}, "FL2-H");
    const int fl3 = FindChannel(raw.shortNames, {}, "FL3-H"), fl4 = FindChannel(raw.shortNames, {}, "FL4-H");
    // inv is row-major 4 x 4. inv[d * 4 + 1] is column 1, which is FL2-H because FL2-H is the
    // matrix's second detector.
    const auto inv = InvertMatrix(m.values, 4);
    const int detectors[] = {fl1, fl2, fl3, fl4};
    for (std::size_t e = 0; e < 3; ++e) {
      double expected = 0;
      for (std::size_t d = 0; d < 4; ++d)
        expected += raw.columns[static_cast<std::size_t>(detectors[d])][e] * inv[d * 4 + 1];
      // The tolerance grows with the magnitude of the expected value.
      EXPECT_NEAR(out.columns[static_cast<std::size_t>(fl2)][e], expected, 1e-9 * (1 + std::abs(expected))) << file;
    }
  }
}

TEST(Compensation, CompChildKeepsNamesAndCopiesOtherChannels) {
  TDataList list;
  auto root = TData::Create("sample", 2, 3);
  root->Desc(0).SetName("Time");
  root->Desc(1).SetName("FL1");
  root->Desc(2).SetName("FL2");
  const double rows[2][3] = {{5, 110, 30}, {6, 12, 201}};
  for (int e = 0; e < 2; ++e)
    for (int p = 0; p < 3; ++p) root->Set(e, p, rows[e][p]);
  list.Add(root);
  // true (100, 20) -> raw (100 + 0.5*20, 0.1*100 + 20) = (110, 30)
  const TSpillMatrix m{{"FL1", "FL2"}, {"FL1", "FL2"}, {1, 0.1, 0.5, 1}, false};
  const auto comp = Compensated(root, m, list);
  ASSERT_TRUE(comp);
  // rfind with position 0 returns 0 only when the name starts with "Comp".
  EXPECT_EQ(comp->GetShortName().rfind("Comp", 0), 0u) << comp->GetShortName();
  EXPECT_EQ(comp->ParNames(), root->ParNames());
  // Time is not in the matrix and is copied unchanged.
  EXPECT_EQ(comp->At(0, 0), 5);
  // Raw (110, 30) must come back as the true (100, 20).
  EXPECT_NEAR(comp->At(0, 1), 100, 1e-12);
  EXPECT_NEAR(comp->At(0, 2), 20, 1e-12);
  EXPECT_EQ(comp->At(1, 0), 6);
}

}  // namespace
}  // namespace vortalis
