// "vortalis-cli gate" as a user runs it: a protocol saved here is replayed on
// FCS files, and its table is checked against counts made with plain loops
// over the events the FCS reader gives.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/number_text.h"
#include "core/data/data.h"
#include "core/data/gate.h"
#include "core/data/gating.h"
#include "core/data/protocol.h"
#include "core/data/protocol_gates.h"
#include "core/fcs/fcs_builder.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::OutsideRange;
using testing::RectGate;
using testing::TempDir;
using testing::TRect;
using testing::Unit;

const std::string kCli = std::string(VORTALIS_BINARY_DIR) + "/src/cli/vortalis-cli";

struct TRun {
  int status = -1;
  std::string out, err;
};

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  q += '\'';
  return q;
}

// Standard output and standard error apart: the table must not mix with the
// messages.
TRun Cli(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string errFile = dir.File("stderr.txt");
  std::string command = ShellQuote(kCli);
  for (const auto& a : args) {
    command += ' ';
    command += ShellQuote(a);
  }
  command += " 2>";
  command += ShellQuote(errFile);
  TRun r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf;
  while (const std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) r.out.append(buf.data(), n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = testing::ReadFile(errFile);
  return r;
}

// An axis-parallel rectangle on channels cx (x) and cy (y).
// A protocol of A (holding A1) and B, saved from a one-event sample with
// these channels.
void SaveProtocol(const std::string& path, const std::vector<std::string>& channels, const TRect& a, const TRect& a1,
                  int bChannel, double bLo, double bHi) {
  TDataList list;
  const int params = static_cast<int>(channels.size());
  auto source = TData::Create("P", 1, params);
  for (int p = 0; p < params; ++p) source->Desc(p).pname = channels[static_cast<std::size_t>(p)];
  list.Add(source);
  auto ga = Gated(source, RectGate(params, a, "A"), list);
  list.Add(ga);
  list.Add(Gated(ga, RectGate(params, a1, "A1"), list));
  list.Add(Gated(source, OutsideRange(params, bChannel, bLo, bHi, "B"), list));
  ASSERT_EQ(source->GetOffspringCount(list), 3);
  ASSERT_TRUE(SaveProtocolFile(*source, path, list));
}

std::string Percent(int part, int whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", whole > 0 ? 100.0 * part / whole : 0.0);
  return text;
}

std::string Quoted(const std::string& s) { return s.find(',') == std::string::npos ? s : "\"" + s + "\""; }

constexpr const char* kHeader = "file,population,events,percent_of_parent\n";

// A 16-bit file of two-channel (FSC/SSC unless named) events written here.
std::string SmallFcs(const TempDir& dir, const std::string& name, const std::vector<int>& fscSsc,
                     const std::vector<std::string>& channels = {"FSC", "SSC"}) {
  auto b = testing::FcsBuild::ListMode("I", "1,2", static_cast<long long>(fscSsc.size() / 2), channels, 16, 1024);
  for (int v : fscSsc) testing::PutLE(b.data, static_cast<std::uint64_t>(v), 2);
  const std::string path = dir.File(name);
  testing::WriteFile(path, b.Build());
  return path;
}

TEST(GateCommand, TablesEveryPopulationInTheFilesOrderAndReportsUnreadableFiles) {
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli << " is not built";
  TempDir dir;
  const std::string protocol = dir.File("p.vtp");
  // A: FSC in (15, 35) and SSC in (0.5, 9); A1 under A: FSC above 25; B:
  // SSC outside [1.5, 3.5].
  SaveProtocol(protocol, {"FSC", "SSC"}, {0, 1, 15, 35, 0.5, 9}, {0, 1, 25, 100, 0, 100}, 1, 1.5, 3.5);
  const std::string plain = SmallFcs(dir, "plain.fcs", {10, 1, 20, 2, 30, 3, 40, 4});
  const std::string comma = SmallFcs(dir, "a,b.fcs", {16, 1, 17, 5, 18, 3});
  const std::string missing = dir.File("missing.fcs");

  const TRun r = Cli(dir, {"gate", protocol, comma, missing, plain});
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string qc = Quoted(comma);
  EXPECT_EQ(r.out, std::string(kHeader) +             //
                       qc + ",\"a,b_A\",3,100.0\n" +  // FSC 16, 17, 18 in A
                       qc + ",\"a,b_A1\",0,0.0\n" +   //
                       qc + ",\"a,b_B\",2,66.7\n" +   // SSC 1 and 5
                       plain + ",plain_A,2,50.0\n" + plain + ",plain_A1,1,50.0\n" + plain + ",plain_B,2,50.0\n");
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;

  // The same table into a file; nothing on standard output. All files good: 0.
  const std::string out = dir.File("table.csv");
  const TRun toFile = Cli(dir, {"gate", protocol, plain, "--csv", out});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(testing::ReadFile(out), std::string(kHeader) + plain + ",plain_A,2,50.0\n" + plain + ",plain_A1,1,50.0\n" +
                                        plain + ",plain_B,2,50.0\n");

  // A data set the file does not have is an unreadable input.
  EXPECT_EQ(Cli(dir, {"gate", protocol, plain, "--dataset", "1"}).status, 2);
  // A protocol that is not one stops before any file is read.
  testing::WriteFile(dir.File("bad.vtp"), "VTP?....");
  const TRun bad = Cli(dir, {"gate", dir.File("bad.vtp"), plain});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("File " + dir.File("bad.vtp") + " is not protocol file"), std::string::npos) << bad.err;
  // Usage errors.
  EXPECT_EQ(Cli(dir, {"gate", protocol}).status, 1);
  EXPECT_EQ(Cli(dir, {"gate", protocol, plain, "--dataset", "x"}).status, 1);
}

TEST(GateCommand, CountsOnInstrumentFilesMatchPlainLoopsOverTheReadersEvents) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli << " is not built";
  // FACSCalibur files of one experiment: FSC-H, SSC-H and FL1-A are linear
  // whole numbers, so bounds at .5 never meet an event.
  const TRect a{0, 1, 300.5, 700.5, 50.5, 400.5};    // FSC-H x SSC-H
  const TRect a1{1, 5, 100.5, 1023.5, -0.5, 150.5};  // SSC-H x FL1-A
  constexpr int kB = 0;                              // outside FSC-H 400.5 .. 600.5
  constexpr double kBLo = 400.5, kBHi = 600.5;
  TempDir dir;
  const std::string protocol = dir.File("calibur.vtp");
  const auto first = TryOpen((fixtures / "flowcore/060909.001").string(), 0);
  ASSERT_TRUE(first);
  SaveProtocol(protocol, first->ParNames(), a, a1, kB, kBLo, kBHi);

  // Out of order, with a damaged file among them, so that the workers finish
  // in some order of their own.
  std::vector<std::string> files;
  for (const char* name : {"flowcore/060909.005", "flowcore/060909.001", "fcsparser/corrupted_corrupted.fcs",
                           "flowcore/060909.003", "flowcore/060909.002", "flowcore/060909.004"})
    files.push_back((fixtures / name).string());

  std::string expected = kHeader;
  int nonTrivial = 0;
  for (const auto& file : files) {
    std::unique_ptr<TFCStream> read;
    try {
      read = std::make_unique<TFCStream>(file);
    } catch (const EFCSBadFile&) {
      continue;  // the damaged file
    }
    const TFCStream& stream = *read;
    ASSERT_EQ(stream.Count(), 1) << file;
    TDataSet& ds = *stream.dataset[0];
    ASSERT_EQ(ds.ParCount(), 7) << file;
    const std::vector<double> values = ds.GetDataMatrixDouble();
    const int events = static_cast<int>(values.size() / 7);
    int inA = 0, inA1 = 0, inB = 0;
    for (int e = 0; e < events; ++e) {
      const double* row = values.data() + static_cast<std::size_t>(e) * 7;
      if (a.Holds(row)) {
        ++inA;
        if (a1.Holds(row)) ++inA1;
      }
      if (row[kB] < kBLo || row[kB] > kBHi) ++inB;
    }
    nonTrivial += inA1 > 0 && inA1 < inA && inA < events;
    expected += file + ",060909_A," + std::to_string(inA) + "," + Percent(inA, events) + "\n";
    expected += file + ",060909_A1," + std::to_string(inA1) + "," + Percent(inA1, inA) + "\n";
    expected += file + ",060909_B," + std::to_string(inB) + "," + Percent(inB, events) + "\n";
  }
  EXPECT_GE(nonTrivial, 3) << "the gates should cut the populations somewhere in the middle";

  std::vector<std::string> args{"gate", protocol};
  args.insert(args.end(), files.begin(), files.end());
  const TRun r = Cli(dir, args);
  EXPECT_EQ(r.status, 2) << r.err;  // the damaged file
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(r.err.find("corrupted_corrupted.fcs"), std::string::npos) << r.err;
}

// The fields of one CSV line: quoted fields may hold commas and doubled quotes.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(text.substr(pos, end - pos));
  return lines;
}

TEST(StatsCommand, TablesEveryPopulationWithNamesQuotedAndRefusesAChannelNoFileHas) {
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli << " is not built";
  TempDir dir;
  const std::vector<std::string> channels{"FSC", "CD4, PE"};
  const std::string protocol = dir.File("p.vtp");
  SaveProtocol(protocol, channels, {0, 1, 15, 35, 0.5, 9}, {0, 1, 25, 100, 0, 100}, 1, 1.5, 3.5);
  // A holds the events of FSC 20 and 30, A1 the one of 30, B those of
  // channel 2 at 1 and 4.
  const std::string comma = SmallFcs(dir, "a,b.fcs", {10, 1, 20, 2, 30, 3, 40, 4}, channels);

  const TRun r = Cli(dir, {"stats", protocol, comma});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  const std::vector<std::string> statistics{"mean", "median", "cv", "rcv", "gmean", "sd"};
  std::vector<std::string> header{"file", "population", "events", "percent_of_parent", "percent_of_total"};
  for (const auto& c : channels)
    for (const auto& s : statistics) header.push_back(c + "_" + s);
  EXPECT_EQ(CsvFields(lines[0]), header);
  EXPECT_NE(lines[0].find(",\"CD4, PE_mean\","), std::string::npos) << lines[0];

  const auto a = CsvFields(lines[2]);
  ASSERT_EQ(a.size(), header.size()) << lines[2];
  EXPECT_EQ(lines[2].rfind(Quoted(comma) + ",\"a,b_A\",2,", 0), 0u) << lines[2];
  EXPECT_EQ(a[1], "a,b_A");
  EXPECT_EQ(a[2], "2");
  const auto number = [&a](std::size_t i) { return ParseDouble(a[i]).value_or(-1); };
  EXPECT_EQ(number(3), 50);
  EXPECT_EQ(number(4), 50);
  // FSC of 20 and 30, then channel 2 of 2 and 3.
  const double expected[] = {25, 25, 100 * std::sqrt(50.0) / 25, 100 * (0.8413 - 0.1587) * 10 / 2 / 25,
                             std::sqrt(600.0), std::sqrt(50.0),
                             2.5, 2.5, 100 * std::sqrt(0.5) / 2.5, 100 * (0.8413 - 0.1587) / 2 / 2.5,
                             std::sqrt(6.0), std::sqrt(0.5)};
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_NEAR(number(5 + i), expected[i], 1e-12 * expected[i]) << header[5 + i];

  // Chosen channels only; a name no file has stops with the names there are.
  const TRun fsc = Cli(dir, {"stats", protocol, comma, "--channels", "FSC"});
  EXPECT_EQ(fsc.status, 0) << fsc.err;
  EXPECT_EQ(CsvFields(Lines(fsc.out)[0]).size(), 5u + statistics.size());
  const TRun nope = Cli(dir, {"stats", protocol, comma, "--channels", "FSC,Nope"});
  EXPECT_EQ(nope.status, 1);
  EXPECT_EQ(nope.out, "");
  EXPECT_NE(nope.err.find("no file has a channel \"Nope\" (the first file's channels: FSC, CD4, PE)"),
            std::string::npos)
      << nope.err;
}

TEST(CombineCommand, TablesEveryCombinationOfTheRootsGatesWithOneColumnPerFile) {
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli << " is not built";
  TempDir dir;
  const std::string protocol = dir.File("p.vtp");
  // The root's gates are A and B; A1 lies under A and takes no part.
  SaveProtocol(protocol, {"FSC", "SSC"}, {0, 1, 15, 35, 0.5, 9}, {0, 1, 25, 100, 0, 100}, 1, 1.5, 3.5);
  // plain: events 0 and 3 only in B, 1 and 2 only in A. a,b: all in A, SSC 1
  // and 5 also in B.
  const std::string plain = SmallFcs(dir, "plain.fcs", {10, 1, 20, 2, 30, 3, 40, 4});
  const std::string comma = SmallFcs(dir, "a,b.fcs", {16, 1, 17, 5, 18, 3});
  const std::string missing = dir.File("missing.fcs");
  const std::string table = "combination," + plain + "," + Quoted(comma) + "\n" +  //
                            "--,0,0\n-+,50,0\n+-,50,33.333\n++,0,66.667\n";

  const TRun r = Cli(dir, {"combine", protocol, plain, missing, comma});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, table);
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;

  const std::string out = dir.File("table.csv");
  const TRun toFile = Cli(dir, {"combine", protocol, plain, comma, "--csv", out});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(testing::ReadFile(out), table);
  EXPECT_EQ(Cli(dir, {"combine", protocol}).status, 1);
}

TEST(CombineCommand, PercentagesOnInstrumentFilesMatchPlainLoopsOverTheReadersEvents) {
  VORTALIS_REQUIRE_FIXTURES(fixtures);
  ASSERT_TRUE(std::filesystem::exists(kCli)) << kCli << " is not built";
  const TRect a{0, 1, 300.5, 700.5, 50.5, 400.5};    // FSC-H x SSC-H
  const TRect a1{1, 5, 100.5, 1023.5, -0.5, 150.5};  // under A: no part in the table
  constexpr int kB = 0;                              // outside FSC-H 400.5 .. 600.5
  constexpr double kBLo = 400.5, kBHi = 600.5;
  TempDir dir;
  const std::string protocol = dir.File("calibur.vtp");
  const auto first = TryOpen((fixtures / "flowcore/060909.001").string(), 0);
  ASSERT_TRUE(first);
  SaveProtocol(protocol, first->ParNames(), a, a1, kB, kBLo, kBHi);

  std::vector<std::string> files;
  for (const char* name : {"flowcore/060909.002", "flowcore/060909.001", "flowcore/060909.004"})
    files.push_back((fixtures / name).string());
  std::vector<std::array<int, 4>> counts;
  std::string header = "combination";
  for (const auto& file : files) {
    const TFCStream stream(file);
    const std::vector<double> values = stream.dataset[0]->GetDataMatrixDouble();
    std::array<int, 4> c{};
    for (std::size_t e = 0; e + 7 <= values.size(); e += 7) {
      const double* row = values.data() + e;
      ++c[(a.Holds(row) ? 2 : 0) + (row[kB] < kBLo || row[kB] > kBHi ? 1 : 0)];
    }
    counts.push_back(c);
    header += "," + file;
  }
  std::string expected = header + "\n";
  const char* codes[] = {"--", "-+", "+-", "++"};
  for (int r = 0; r < 4; ++r) {
    expected += codes[r];
    for (const auto& c : counts) {
      const double total = c[0] + c[1] + c[2] + c[3];
      char text[32];
      std::snprintf(text, sizeof text, "%.5g", 100.0 * c[static_cast<std::size_t>(r)] / total);
      expected += std::string(",") + text;
    }
    expected += "\n";
  }
  std::vector<std::string> args{"combine", protocol};
  args.insert(args.end(), files.begin(), files.end());
  const TRun r = Cli(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

}  // namespace
}  // namespace vortalis
