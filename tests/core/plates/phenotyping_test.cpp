// Phenotype counting against a direct count, shared thresholds, MAB tables
// and ".phe" projects.
#include <gtest/gtest.h>

#include <random>

#include "core/data/data.h"
#include "core/fcs/fcs_writer.h"
#include "core/io/data_import.h"
#include "core/plates/phenotyping.h"
#include "core/shell/settings.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

TEST(Phenotypes, CodesPutDieZeroFirstAndMatchADirectCount) {
  // Die 0 is the most significant bit: 5 is binary 101, so it reads "+-+", and 4 is 100, so it
  // reads "+--".
  EXPECT_EQ("+-+", PhenotypeLabel(5, 3));
  EXPECT_EQ("---", PhenotypeLabel(0, 3));
  EXPECT_EQ("+--", PhenotypeLabel(4, 3));

  // The fixed seed makes the 400,000 values the same on every run. Rounding to whole numbers puts
  // many values exactly on the whole-number thresholds, which tests the ">=" rule.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0, 100);
  const int D = 3;
  std::vector<TTube> tubes(2, TTube(D));
  for (auto& t : tubes)
    for (auto& die : t)
      for (int e = 0; e < 200'000; ++e) die.push_back(std::round(u(gen)));  // many values exactly at a threshold
  const std::vector<std::vector<double>> thresholds{{50, 20, 80}, {10, 60, 30}};
  // Each tube has 2^3 = 8 counts. A code adds 4 for die 0, 2 for die 1 and 1 for die 2 when the
  // value is at or above that die's threshold, the same weights as the direct count below.
  const auto gramma = CountPhenotypes(tubes, thresholds);
  ASSERT_EQ(2u, gramma.size());
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(8u, gramma[i].size());
    std::vector<std::int32_t> direct(8, 0);
    for (std::size_t e = 0; e < tubes[i][0].size(); ++e) {
      int a = 0;
      if (tubes[i][0][e] >= thresholds[i][0]) a += 4;
      if (tubes[i][1][e] >= thresholds[i][1]) a += 2;
      if (tubes[i][2][e] >= thresholds[i][2]) a += 1;
      ++direct[a];
    }
    EXPECT_EQ(direct, gramma[i]);
  }
  // An event exactly at every threshold is "+++".
  const auto one = CountPhenotypes({TTube{{5}, {6}}}, {{5, 6}});
  // Values 5 and 6 against thresholds 5 and 6 are both "+", which gives code 3, the last of 2^2 =
  // 4 counts.
  EXPECT_EQ((std::vector<std::int32_t>{0, 0, 0, 1}), one[0]);
}

// Channel p of event e holds scale * (e + p). Selecting channels 0 and 2 gives each tube two dies.
std::shared_ptr<TData> Sample(const std::string& name, int events, double scale) {
  auto d = TData::Create(name, events, 3);
  for (int e = 0; e < events; ++e)
    for (int p = 0; p < 3; ++p) d->Set(e, p, scale * (e + p));
  d->Select(0);
  d->Select(2);
  return d;
}

TEST(Phenotypes, TubesFromObjectsWellsAndGroups) {
  TPhenotyping feno;
  feno.Add(Sample("a", 10, 1));
  feno.Add(Sample("b", 4, 10));
  feno.FillTubes();
  ASSERT_EQ(2, feno.TubeCount());
  ASSERT_EQ(2, feno.DieCount());
  // Both expected defaults here and in the project test are half of M: 25 of 50, and later 40 of
  // 80.
  EXPECT_EQ(50, feno.M);  // 10 * (3 + 2)
  EXPECT_EQ(25, feno.Marks[1][0]);
  // Tube 1's second die is the third channel, so its title is "Ch3". mabs row 2 column 0 is the
  // row number "2".
  EXPECT_EQ("Ch3", feno.Title(1, 1));
  EXPECT_EQ("2", feno.mabs[2][0]);
  ASSERT_EQ(4u, feno.gramma[0].size());
  EXPECT_EQ(10, feno.gramma[0][0]);  // every value of "a" is below 25

  // Grouped tubes move together; ungrouped ones only with the lock.
  feno.Group = {0x00ff00, 0x00ff00};
  // Both tubes share the same nonzero group value, so moving tube 0's die-1 threshold to 7 moves
  // tube 1's too. After the groups are cleared, only the lock flag moves it.
  feno.MoveThreshold(0, 1, 7, false);
  EXPECT_EQ(7, feno.Marks[1][1]);
  feno.Group = {0, 0};
  feno.MoveThreshold(0, 1, 3, false);
  EXPECT_EQ(7, feno.Marks[1][1]);
  feno.MoveThreshold(0, 1, 3, true);
  EXPECT_EQ(3, feno.Marks[1][1]);

  // One plate object: a tube per non-empty well, row by row.
  auto plate = Sample("plate", 9, 1);
  // Wells[row][col] holds a first event and an event count. Well (0,0) has none, so there are
  // three tubes: 2 events from row 0, then events starting at 5 and at 2, whose channel-0 values
  // are 5 and 2.
  plate->Wells = {{{0, 2}, {0, 0}}, {{5, 4}, {2, 3}}};
  plate->NonEmptyWellCount = 3;
  TPhenotyping wells;
  wells.Add(plate);
  wells.FillTubes();
  ASSERT_EQ(3, wells.TubeCount());
  EXPECT_EQ(2u, wells.Tubes[0][0].size());
  EXPECT_EQ(5, wells.Tubes[1][0][0]);
  EXPECT_EQ(2, wells.Tubes[2][0][0]);
}

TEST(Phenotypes, MabLinesSkipEmptyFields) {
  TPhenotyping feno;
  // Row 0 is the header row; column 0 is numbered from row 1.
  feno.ReadMabText("CD3,,CD4\nCD8\n");
  // "CD3,,CD4" loses its empty field. Row 0 then holds the headers with an empty numbering cell,
  // and row 1 is numbered "1" and padded to the header width with "".
  ASSERT_EQ(2u, feno.mabs.size());
  EXPECT_EQ((std::vector<std::string>{"", "CD3", "CD4"}), feno.mabs[0]);
  EXPECT_EQ((std::vector<std::string>{"1", "CD8", ""}), feno.mabs[1]);
  // MabText writes the names without the numbering column, so row 1 keeps its empty cell as a
  // trailing comma.
  EXPECT_EQ("CD3,CD4\nCD8,\n", feno.MabText());
}

void WriteSample(const std::string& path, int events, float scale) {
  // The ranges must be known before the header is written, so every row passes GetRanges before
  // SetRanges and BeginData, and the rows are then written a second time as data.
  TFCSWrite w(path);
  w.SetValue("$PAR", "2");
  w.SetFloatParameter(1, "FL1", "CD3", "1024");
  w.SetFloatParameter(2, "FL2", "CD4", "1024");
  std::vector<std::vector<float>> rows;
  // FL1 counts up with e and FL2 counts down. With scale 1 and 20 events, event 0 is (0, 20).
  for (int e = 0; e < events; ++e) rows.push_back({scale * e, scale * (events - e)});
  for (const auto& r : rows) w.GetRanges(r);
  w.SetRanges();
  w.BeginData();
  for (const auto& r : rows) w.WriteData(r);
  w.EndData(0);
}

TEST(Phenotypes, ProjectKeepsThresholdsOnlyForTheSameTubes) {
  testing::TempDir dir;
  for (int i = 0; i < 4; ++i) WriteSample(dir.File("s" + std::to_string(i) + ".fcs"), 20, float(i + 1));
  TPhenotyping feno;
  for (int i = 0; i < 3; ++i) {
    auto d = TryOpen(dir.File("s" + std::to_string(i) + ".fcs"), 0);
    // Channel 1 is selected before channel 0, so die 0 is FL2 and die 1 is FL1.
    d->Select(1);
    d->Select(0);
    feno.Add(d);
  }
  feno.FillTubes();
  // Hand-set thresholds, groups and one antibody name must survive the save. The loaded project
  // reopens the files and recounts its phenotypes, which must equal a count over the original
  // tubes.
  feno.Marks = {{3.5, 4.5}, {5.5, 6.5}, {7.5, 8.5}};
  feno.Group = {0, 255, 255};
  feno.mabs[1][1] = "CD4 mab";
  feno.SaveProject(dir.File("p.phe"));

  TPhenotyping same;
  same.LoadProject(dir.File("p.phe"));
  ASSERT_EQ(3, same.TubeCount());
  ASSERT_EQ(2, same.DieCount());
  EXPECT_EQ(feno.Marks, same.Marks);
  EXPECT_EQ(feno.Group, same.Group);
  EXPECT_EQ("CD4 mab", same.mabs[1][1]);
  // File s2 has scale 3, and its die 1 is channel 0, so event 19 reads 3 * 19 = 57.
  EXPECT_EQ(3 * 19, same.Tubes[2][1][19]);  // channel 0 picked second
  EXPECT_EQ(CountPhenotypes(feno.Tubes, feno.Marks), same.gramma);

  // The same project listing a fourth file: 4 tubes, default thresholds.
  {
    // The saved project is edited to list a fourth file with two dies; the dat_3 entries pick its
    // channels. The braces end the settings object's life before the project is read again.
    TSettings ini(dir.File("p.phe"));
    ini.WriteInteger("Main", "Fcount", 4);
    ini.WriteString("Main", "file_3", dir.File("s3.fcs"));
    ini.WriteInteger("Main", "Sel_3", 2);
    ini.WriteInteger("Main", "dat_3_0", 1);
    ini.WriteInteger("Main", "dat_3_1", 0);
  }
  TPhenotyping more;
  more.LoadProject(dir.File("p.phe"));
  ASSERT_EQ(4, more.TubeCount());
  // The tube set no longer matches the saved one, so the saved thresholds are dropped. M becomes 4
  // * 20 = 80, and every threshold takes the default of 40.
  EXPECT_EQ(80, more.M);  // 4 * 20
  for (const auto& tube : more.Marks) EXPECT_EQ((std::vector<double>{40, 40}), tube);

  EXPECT_THROW(more.LoadProject(dir.File("missing.phe")), std::runtime_error);
}

}  // namespace
}  // namespace vortalis
