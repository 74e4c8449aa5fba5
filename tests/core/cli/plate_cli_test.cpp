// vortalis-cli demo --plate and plate: the demo plate's rows in plate order,
// statistics of the chosen parameter, skipped files on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/statistics.h"
#include "core/base/number_text.h"
#include "core/cli/cli_run.h"
#include "core/data/data.h"
#include "core/io/data_import.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

TEST(PlateCli, DemoPlateRowsInPlateOrderWithStatistics) {
  testing::TempDir dir;
  const std::string folder = dir.File("plate");
  ASSERT_EQ(0, RunCli("demo --plate '" + folder + "'").status);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.path().extension() == ".fcs";
  EXPECT_EQ(96, files);
  // A stray file with another name and one with a damaged body.
  std::filesystem::copy_file(folder + "/Demo_A01.fcs", folder + "/notes.fcs");
  testing::WriteFile(folder + "/Demo_H13.fcs", "broken");

  const auto run = RunCli("plate '" + folder + "' --param FL2-A --csv '" + dir.File("p.csv") + "'");
  ASSERT_EQ(0, run.status) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("2 files were left out")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("notes.fcs")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Demo_H13.fcs")) << run.out;

  std::istringstream in(testing::ReadFile(dir.File("p.csv")));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(97u, lines.size());
  EXPECT_EQ("well,file,events,mean,median,cv", lines[0]);
  EXPECT_EQ(0u, lines[1].rfind("A01,Demo_A01.fcs,2000,", 0)) << lines[1];
  EXPECT_EQ(0u, lines[2].rfind("A02,Demo_A02.fcs,", 0)) << lines[2];
  EXPECT_EQ(0u, lines[13].rfind("B01,", 0)) << lines[13];
  EXPECT_EQ(0u, lines[96].rfind("H12,", 0)) << lines[96];

  // The row of H12 against the file read on its own.
  auto d = TryOpen(folder + "/Demo_H12.fcs", 0);
  const int p = 3;  // FL2-A
  std::vector<double> v(static_cast<std::size_t>(d->Getevents()));
  d->Column(p).CopyTo(v);
  const TChannelStatistics s = ComputeStatistics(v);
  EXPECT_EQ(
      "H12,Demo_H12.fcs,2000," + FormatShortest(s.mean) + "," + FormatShortest(s.median) + "," + FormatShortest(s.cv),
      lines[96]);
  // CD4 T cells grow along the row, so does the mean of FL2-A (CD4).
  const auto mean = [](const std::string& line) {
    std::string field;
    std::istringstream fields(line);
    for (int i = 0; i < 4; ++i) std::getline(fields, field, ',');
    return std::stod(field);
  };
  EXPECT_LT(mean(lines[1]) + 100, mean(lines[12]));

  // Default parameter (the first that is not time), .xlsx out, bad parameter.
  ASSERT_EQ(0, RunCli("plate '" + folder + "' --xlsx '" + dir.File("p.xlsx") + "'").status);
  EXPECT_GT(std::filesystem::file_size(dir.File("p.xlsx")), 1000u);
  EXPECT_EQ(1, RunCli("plate '" + folder + "' --param Nope").status);
  EXPECT_EQ(2, RunCli("plate '" + dir.File("plate/none") + "'").status);
}

}  // namespace
}  // namespace vortalis
