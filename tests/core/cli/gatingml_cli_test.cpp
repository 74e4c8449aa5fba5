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

// Ids that become the same file name (in any letter case) get files of
// their own, and gates.csv says which file holds which gate.
TEST(GatingMLCommand, MembershipFileNamesAreUniqueAndListed) {
  TempDir dir;
  const std::string fcs = SmallFcs(dir, {10, 1, 20, 2, 30, 3, 40, 4});
  std::string xml = "<g:Gating-ML xmlns:g='x' xmlns:d='y'>";
  int min = 10;
  for (const char* id : {"a/b", "a_b", "a:b", "A_B"}) {
    xml += std::string("<g:RectangleGate g:id='") + id + "'><g:dimension g:compensation-ref='uncompensated' g:min='" +
           std::to_string(min) + "'><d:fcs-dimension d:name='FSC'/></g:dimension></g:RectangleGate>";
    min += 10;
  }
  testing::WriteFile(dir.File("g.xml"), xml + "</g:Gating-ML>");
  const auto r = RunCli("gatingml " + Q(dir.File("g.xml")) + " " + Q(fcs) + " --membership " + Q(dir.File("m")));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testing::ReadFile(dir.File("m/gates.csv")),
            "gate,file\na/b,a_b.txt\na_b,a_b_2.txt\na:b,a_b_3.txt\nA_B,A_B_4.txt\n");
  EXPECT_EQ(testing::ReadFile(dir.File("m/a_b.txt")), "1\n1\n1\n1\n");
  EXPECT_EQ(testing::ReadFile(dir.File("m/a_b_2.txt")), "0\n1\n1\n1\n");
  EXPECT_EQ(testing::ReadFile(dir.File("m/a_b_3.txt")), "0\n0\n1\n1\n");
  EXPECT_EQ(testing::ReadFile(dir.File("m/A_B_4.txt")), "0\n0\n0\n1\n");
}

// The table of a document of many gates needs memory for the gates that
// other gates read, not one byte per event for every gate.
TEST(GatingMLCommand, ManyGatesInBoundedMemory) {
  TempDir dir;
  std::vector<int> events;
  for (int e = 0; e < 60'000; ++e) {
    events.push_back(e % 1000);
    events.push_back(e % 7);
  }
  const std::string fcs = SmallFcs(dir, events);
  constexpr int kGates = 10'000;
  std::string xml = "<g:Gating-ML xmlns:g='x' xmlns:d='y'>\n";
  for (int k = 0; k < kGates; ++k)
    xml += "<g:RectangleGate g:id='R" + std::to_string(k) +
           "'><g:dimension g:compensation-ref='uncompensated' g:min='" + std::to_string(k % 1000) +
           "'><d:fcs-dimension d:name='FSC'/></g:dimension></g:RectangleGate>\n";
  // One gate read by another is kept for the reader.
  xml +=
      "<g:RectangleGate g:id='Child' g:parent_id='R999'><g:dimension g:compensation-ref='uncompensated' "
      "g:max='3'><d:fcs-dimension d:name='SSC'/></g:dimension></g:RectangleGate>\n</g:Gating-ML>\n";
  testing::WriteFile(dir.File("many.xml"), xml);
  const testing::CliRun r =
      testing::RunCliMeasured({"gatingml", dir.File("many.xml"), fcs, "--csv", dir.File("t.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.peakKb, 150 * 1024);
  const std::string table = testing::ReadFile(dir.File("t.csv"));
  EXPECT_NE(table.find("\nR0,60000,60000\n"), std::string::npos);
  EXPECT_NE(table.find("\nR999,60000,60\n"), std::string::npos);
  // FSC 999 at e = 999, 1999, ...: SSC = e % 7 <= 2 for 3 of every 7 such.
  std::size_t child = 0;
  for (int e = 999; e < 60'000; e += 1000) child += e % 7 < 3;
  EXPECT_NE(table.find("\nChild,60000," + std::to_string(child) + "\n"), std::string::npos)
      << table.substr(table.size() - 100);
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

  // A protocol cut short: the gates before the damage are exported, and the
  // damage is told.
  const std::string whole = testing::ReadFile(protocol);
  testing::WriteFile(protocol, whole.substr(0, whole.size() / 2));
  const auto cut = RunCli("gatingml --export " + Q(protocol) + " " + Q(fcs) + " -o " + Q(dir.File("c.xml")));
  EXPECT_EQ(cut.status, 0) << cut.out;
  EXPECT_NE(cut.out.find("p.vtp: damaged record after "), std::string::npos) << cut.out;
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
