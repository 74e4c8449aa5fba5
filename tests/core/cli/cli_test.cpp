// vortalis-cli as a user runs it: exit codes, usage, and the commands'
// output on small files written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>

#include "core/cli/cli_run.h"
#include "core/fcs/fcs_builder.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

// A 16-bit file of four events over channels FSC and SSC.
std::string SmallFcs(const testing::TempDir& dir) {
  auto b = testing::FcsBuild::ListMode("I", "1,2", 4, {"FSC", "SSC"}, 16, 1024);
  for (int v : {10, 1, 20, 2, 30, 3, 40, 4}) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
  const std::string path = dir.File("small.fcs");
  testing::WriteFile(path, b.Build());
  return path;
}

TEST(Cli, VersionUsageAndExitCodes) {
  const auto version = RunCli("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Vortalis 11.22\n");
  for (const char* args : {"", "frobnicate", "info", "export --values sideways x.fcs"}) {
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << args;
  }
  testing::TempDir dir;
  testing::WriteFile(dir.File("junk.fcs"), "not an FCS file at all");
  EXPECT_EQ(RunCli("info " + dir.File("junk.fcs")).status, 2);
  EXPECT_EQ(RunCli("export " + dir.File("missing.fcs")).status, 2);
}

TEST(Cli, ADataSetWithoutEventsGivesTheSameMessageWhateverIsExported) {
  testing::TempDir dir;
  const std::string file = dir.File("empty.fcs");
  testing::WriteFile(file, testing::FcsBuild::ListMode("I", "1,2", 0, {"FSC"}, 16, 1024).Build());
  for (const char* values : {"stored", "display"}) {
    const auto r = RunCli("export " + file + " --values " + values);
    EXPECT_EQ(r.status, 2) << values;
    EXPECT_EQ(r.out, file + " holds no events\n") << values;
  }
}

// A file cut inside its DATA: every command reads the whole events that are
// there and says on standard error how many of how many.
TEST(Cli, AFileCutInsideItsDataSaysSoWhateverTheCommand) {
  testing::TempDir dir;
  const std::string whole = testing::ReadFile(SmallFcs(dir));
  const std::string file = dir.File("cut.fcs");
  testing::WriteFile(file, whole.substr(0, whole.size() - 3));  // the last event loses 3 of its 4 bytes
  for (const char* command : {"info ", "export ", "histogram --param 0 "}) {
    const auto r = RunCli(std::string(command) + file);
    EXPECT_EQ(r.status, 0) << command << r.out;
    EXPECT_NE(r.out.find(file + ": Bad FCS File: $TOT is 4 but "), std::string::npos) << command << r.out;
    EXPECT_NE(r.out.find("holds 3 events"), std::string::npos) << command << r.out;
  }
  EXPECT_NE(RunCli("export " + file).out.find("FSC,SSC\n10,1\n20,2\n30,3\n"), std::string::npos);
}

TEST(Cli, InfoExportAndHistogramOfASmallFile) {
  testing::TempDir dir;
  const std::string file = SmallFcs(dir);
  const auto json = RunCli("info --json " + file);
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("\"events\": 4"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"SSC\""), std::string::npos) << json.out;

  const auto csv = RunCli("export " + file);
  ASSERT_EQ(csv.status, 0) << csv.out;
  EXPECT_EQ(csv.out, "FSC,SSC\n10,1\n20,2\n30,3\n40,4\n");
  const std::string out = dir.File("out.csv");
  ASSERT_EQ(RunCli("export " + file + " -o " + out).status, 0);
  EXPECT_EQ(testing::ReadFile(out), csv.out);

  const auto h = RunCli("histogram " + file + " --param fsc --bins 4 --cv 0 100");
  ASSERT_EQ(h.status, 0) << h.out;
  EXPECT_EQ(std::count(h.out.begin(), h.out.end(), '\n'), 5);
  // The CV itself is checked by the histogram's own tests; here its line.
  EXPECT_TRUE(std::regex_match(h.out.substr(h.out.rfind("CV=")), std::regex("CV=[0-9]+\\.[0-9]\n"))) << h.out;
  EXPECT_EQ(RunCli("histogram " + file + " --param nosuch").status, 1);
}

// A result that cannot be written (standard output on a full device) is a
// failure with a message, whichever command made it.
TEST(Cli, OutputThatCannotBeWrittenIsAFailure) {
  const std::string demo = std::string(VORTALIS_SOURCE_DIR) + "/data/demo.fcs";
  for (const std::string& args : std::vector<std::string>{
           "--version", "info " + demo, "info --json " + demo, "export " + demo, "histogram " + demo + " --param FSC-A",
           "kmeans " + demo + " --k 2 --params FSC-A,SSC-A", "pca " + demo + " --params FSC-A,SSC-A",
           "fit " + demo + " --param FSC-A --bands mixture"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(RunCli(args + " >/dev/null").status, 0);
    // Standard error to the pipe, standard output to the full device.
    const std::string command = std::string(VORTALIS_BINARY_DIR) + "/src/cli/vortalis-cli " + args + " 2>&1 >/dev/full";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string err;
    char buf[4096];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) err.append(buf, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << " " << err;
    EXPECT_NE(err.find("Cannot write"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace vortalis
