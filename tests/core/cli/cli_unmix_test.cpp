// vortalis-cli unmix, run as a user runs it.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_run.h"
#include "core/analysis/dye_spectra_store.h"
#include "core/data/data.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

// The lines of a CSV file, split at ",".
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::string text = testing::ReadFile(path), line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// 40 events over FSC, D1, D2, D3: D = a * (1, 0.5, 0.1) + b * (0.2, 1, 0.6),
// a = e and b = 40 - e (whole numbers that FCS floats hold exactly).
struct TMixedSample {
  testing::TempDir dir;
  std::string fcs = dir.File("mixed.fcs"), spectra = dir.File("spectra.csv");
  TMixedSample() {
    auto d = TData::Create("mixed", 40, 4);
    const char* names[] = {"FSC", "D1", "D2", "D3"};
    for (int p = 0; p < 4; ++p) d->Desc(p).pname = names[p];
    for (int e = 0; e < 40; ++e) {
      const double a = e, b = 40 - e;
      d->Set(e, 0, 500);
      d->Set(e, 1, a * 1 + b * 0.25);
      d->Set(e, 2, a * 0.5 + b * 1);
      d->Set(e, 3, a * 0.125 + b * 0.5);
    }
    SaveAsFCS(*d, fcs);
    // Channels in another order than the file's.
    testing::WriteFile(spectra, "name,D3,D1,D2\nGreen,0.125,1,0.5\nRed,0.5,0.25,1\n");
  }
};

TEST(CliUnmix, RecoversTheAbundancesIntoColumnsNamedAfterTheSpectra) {
  TMixedSample s;
  for (const char* method : {"lsq", "nonneg", "nnls"}) {
    SCOPED_TRACE(method);
    const std::string out = s.dir.File(std::string(method) + ".csv");
    const auto r = RunCli("unmix " + s.fcs + " --spectra " + s.spectra + " --method " + method + " -o " + out);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto rows = ReadCsv(out);
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Green", "Red"}));
    for (int e = 0; e < 40; e += 13) {
      ASSERT_EQ(rows[e + 1].size(), 2u);
      EXPECT_NEAR(std::stod(rows[e + 1][0]), e, 1e-9);
      EXPECT_NEAR(std::stod(rows[e + 1][1]), 40 - e, 1e-9);
    }
  }
  // FCS output, and the spectra from a database on two named channels.
  {
    TDBSpec db(s.dir.File("specs.dat"));
    db.Add("Green", {0, 1, 0.5, 0.125});
    db.Add("Red", {0, 0.25, 1, 0.5});
  }
  const std::string out = s.dir.File("db.fcs");
  const auto r =
      RunCli("unmix " + s.fcs + " --spectra-db " + s.dir.File("specs.dat") + " --channels D1,D2 -o " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto result = TryOpen(out, 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->ParNames(), (std::vector<std::string>{"Green", "Red"}));
  EXPECT_NEAR(result->At(10, 0), 10, 1e-3);
  EXPECT_NEAR(result->At(10, 1), 30, 1e-3);
}

TEST(CliUnmix, BadInputGivesAClearMessageAndStatus2) {
  TMixedSample s;
  const std::string uneven = s.dir.File("uneven.csv"), singular = s.dir.File("singular.csv");
  testing::WriteFile(uneven, "name,D1,D2,D3\nGreen,1,0.5,0.1\nRed,0.2,1\n");
  testing::WriteFile(singular, "name,D1,D2,D3\nGreen,1,0.5,0.1\nTwice,2,1,0.2\n");
  struct Case {
    std::string args, says;
  };
  const Case cases[] = {
      {"--spectra " + s.spectra + " --channels D1,Nope", "no channel \"Nope\""},
      {"--spectra " + uneven, "different lengths"},
      {"--spectra " + s.spectra + " --channels D1", "Fewer channels (1) than spectra (2)"},
      {"--spectra " + singular, "singular"},
      {"--spectra " + s.dir.File("missing.csv"), "missing.csv"},
      {"--spectra-db " + s.dir.File("nodb/specs.dat"), "no such file"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli("unmix " + s.fcs + " " + c.args + " -o " + s.dir.File("out.csv"));
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(s.dir.File("out.csv")));
  EXPECT_FALSE(std::filesystem::exists(s.dir.File("nodb")));
  EXPECT_EQ(RunCli("unmix " + s.fcs + " --spectra " + s.spectra + " --method svd -o x.csv").status, 1);
  EXPECT_EQ(RunCli("unmix " + s.fcs + " --spectra " + s.spectra + " -o x.txt").status, 1);
}

}  // namespace
}  // namespace vortalis
