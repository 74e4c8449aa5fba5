// "vortalis-cli gatingml" and "--compensate" as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cli/cli_run.h"
#include "core/data/data.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"
#include "core/data/protocol_gates.h"
#include "core/fcs/fcs_builder.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;
using testing::TempDir;

std::string Q(const std::string& s) { return "'" + s + "'"; }

// A 16-bit file of FSC/SSC events written here.
std::string SmallFcs(const TempDir& dir, const std::vector<int>& fscSsc) {
  auto b = testing::FcsBuild::ListMode("I", "1,2", static_cast<long long>(fscSsc.size() / 2), {"FSC", "SSC"}, 16, 1024);
  for (int v : fscSsc) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
  const std::string path = dir.File("small.fcs");
  testing::WriteFile(path, b.Build());
  return path;
}

TEST(GatingMLCommand, MembershipOfEveryComplianceCase) {
  VORTALIS_REQUIRE_FIXTURES(fcs);
  const auto dir = fcs.parent_path() / "gatingml";
  std::ifstream cases(dir / "cases.csv");
  if (!cases) GTEST_SKIP() << (dir / "cases.csv") << " not found";
  TempDir out;
  std::string line;
  std::getline(cases, line);
  std::map<std::string, int> runs;
  int checked = 0;
  while (std::getline(cases, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, ',');) f.push_back(field);
    ASSERT_EQ(f.size(), 4u);
    const std::string folder = out.File(f[0]);
    if (!runs.count(f[1])) {
      const auto r = RunCli("gatingml " + Q((dir / f[1]).string()) + " " + Q((fcs / "flowio/data1.fcs").string()) +
                            " --membership " + Q(folder));
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out.rfind("gate,events,in_gate\n", 0), 0u) << r.out;
      runs[f[1]] = 1;
    }
    std::string truth = testing::ReadFile((dir / f[3]).string());
    std::erase(truth, '\r');
    EXPECT_EQ(testing::ReadFile(folder + "/" + f[2] + ".txt"), truth) << f[2];
    ++checked;
  }
  EXPECT_EQ(checked, 16);
}

TEST(GatingMLCommand, TableAndUnreadableInput) {
  TempDir dir;
  const std::string fcs = SmallFcs(dir, {10, 1, 20, 2, 30, 3, 40, 4});
  const std::string xml = dir.File("g.xml");
  testing::WriteFile(
      xml,
      "<g:Gating-ML xmlns:g='x' xmlns:d='y'>"
      "<g:RectangleGate g:id='Mid'><g:dimension g:compensation-ref='uncompensated' g:min='20' g:max='40'>"
      "<d:fcs-dimension d:name='FSC'/></g:dimension></g:RectangleGate>"
      "<g:RectangleGate g:id='../Up'><g:dimension g:compensation-ref='uncompensated' g:min='3'>"
      "<d:fcs-dimension d:name='SSC'/></g:dimension></g:RectangleGate></g:Gating-ML>");
  const auto r = RunCli("gatingml " + Q(xml) + " " + Q(fcs) + " --membership " + Q(dir.File("m")));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "gate,events,in_gate\nMid,4,2\n../Up,4,2\n");
  EXPECT_EQ(testing::ReadFile(dir.File("m/Mid.txt")), "0\n1\n1\n0\n");
  // An id is never a path: it cannot write outside the folder.
  EXPECT_EQ(testing::ReadFile(dir.File("m/.._Up.txt")), "0\n0\n1\n1\n");

  const auto missing = RunCli("gatingml " + Q(xml) + " " + Q(dir.File("none.fcs")));
  EXPECT_EQ(missing.status, 2) << missing.out;
  testing::WriteFile(dir.File("bad.xml"), "<g:Gating-ML xmlns:g='x'>\n<g:RectangleGate>\n");
  const auto bad = RunCli("gatingml " + Q(dir.File("bad.xml")) + " " + Q(fcs));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("bad.xml, line"), std::string::npos) << bad.out;
}

TEST(GatingMLCommand, ExportedProtocolReplaysItsGates) {
  TempDir dir;
  TDataList list;
  auto source = TData::Create("P", 1, 2);
  list.Add(source);
  auto a = Gated(source, testing::RectGate(2, {0, 1, 15, 35, 0.5, 9}, "A"), list);
  list.Add(a);
  list.Add(Gated(a, testing::RectGate(2, {0, 1, 25, 100, 0, 100}, "A1"), list));
  list.Add(Gated(source, testing::OutsideRange(2, 1, 1.5, 3.5, "B"), list));
  const std::string protocol = dir.File("p.vtp");
  ASSERT_TRUE(SaveProtocolFile(*source, protocol, list));
  const std::string fcs = SmallFcs(dir, {10, 1, 20, 2, 30, 3, 40, 4});
  const auto e = RunCli("gatingml --export " + Q(protocol) + " " + Q(fcs) + " -o " + Q(dir.File("p.xml")));
  ASSERT_EQ(e.status, 0) << e.out;
  const auto r = RunCli("gatingml " + Q(dir.File("p.xml")) + " " + Q(fcs));
  ASSERT_EQ(r.status, 0) << r.out;
  // A: (20,2) (30,3); A1 below A: FSC >= 25 -> (30,3); B: SSC outside [1.5,3.5].
  EXPECT_EQ(r.out, "gate,events,in_gate\nA,4,2\nA1,4,1\nB_region,4,2\nB,4,2\n");
}

TEST(CompensateOption, ExportAndHistogramUseTheMatrix) {
  TempDir dir;
  const std::string fcs = SmallFcs(dir, {100, 60, 200, 130});
  const std::string csv = dir.File("m.csv");
  // SSC sees half of FSC's light.
  testing::WriteFile(csv, "FSC,SSC\n1,0.5\n0,1\n");
  const auto r = RunCli("export " + Q(fcs) + " --compensate " + Q(csv));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "FSC,SSC\n100,10\n200,30\n");
  const auto h = RunCli("histogram " + Q(fcs) + " --param SSC --bins 2 --compensate " + Q(csv));
  ASSERT_EQ(h.status, 0) << h.out;
  EXPECT_NE(h.out.find(",1\n"), std::string::npos) << h.out;
  const auto own = RunCli("export " + Q(fcs) + " --compensate");
  EXPECT_EQ(own.status, 2);
  EXPECT_NE(own.out.find("has no spillover matrix"), std::string::npos) << own.out;
  testing::WriteFile(csv, "FSC,FL9\n1,0.5\n0,1\n");
  const auto wrong = RunCli("export " + Q(fcs) + " --compensate " + Q(csv));
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.out.find("detectors the data lack: \"FL9\""), std::string::npos) << wrong.out;

  // A matrix file of any name, before or after the data file; an FCS file
  // after the option is the data, compensated with its own matrix.
  const std::string other = dir.File("lab.compmatrix");
  testing::WriteFile(other, "lab matrix\rFSC\tSSC\r1\t0.5\r0\t1\r");
  for (const std::string& args : {"export --compensate " + Q(other) + " " + Q(fcs), "export " + Q(fcs) + " --compensate " + Q(other)}) {
    const auto any = RunCli(args);
    EXPECT_EQ(any.status, 0) << args << ": " << any.out;
    EXPECT_EQ(any.out, "FSC,SSC\n100,10\n200,30\n") << args;
  }
  const auto data = RunCli("export --compensate " + Q(fcs));
  EXPECT_NE(data.out.find("has no spillover matrix"), std::string::npos) << data.out;
}

}  // namespace
}  // namespace vortalis
