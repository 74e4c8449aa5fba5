// vortalis-cli acquire as a user runs it: runs of the simulated box written
// as FCS, every fault it can show, and the real-box path without a box.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/acquisition/iqsp_decoder.h"
#include "core/acquisition/iqsp_hidapi.h"
#include "core/acquisition/iqsp_simulator.h"
#include "core/cli/cli_run.h"
#include "core/fcs/fcs_reader.h"
#include "support/iqsp_support.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::RunCli;

// True when part occurs anywhere in text; an empty part always matches, since find of an empty
// string returns 0.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs a 100,000-event simulated acquisition through the CLI, checks the FCS layout read back,
// then compares every stored value with an independent decoding of the same simulated packets.
TEST(CliAcquire, SimulatedRunWritesTheBoxsEventsAsFcs) {
  testing::TempDir dir;
  const std::string out = dir.File("run.fcs");
  const auto r = RunCli("acquire --simulate --events 100000 -o " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "100000 written to " + out)) << r.out;

  TFCStream stream(out);
  const TDataSet& d = *stream.dataset.at(0);
  EXPECT_EQ(d.versionText, "3.2");
  ASSERT_EQ(d.GetEventCount(), 100000);
  // The file carries exactly eight parameters, whose short names must follow this order.
  ASSERT_EQ(d.ParCount(), 8);
  const char* names[] = {"FS", "SS", "FL1", "FL2", "FL3", "FL4", "Time", "BW"};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(d.GetParShortName(p), names[p]);

  // Event for event what the box sent: its first 100,000 events, decoded.
  TiQSPSimulator box;
  // A fresh simulator started on the test acquisition table regenerates packet e on demand, so
  // event e of the file can be checked against it without keeping the CLI's packets.
  testing::StartSimulatedStream(box, testing::AcquisitionTable());
  TiQSPDecoder decoder = TiQSPDecoder::FromConfig(testing::AcquisitionTable(), true);
  // Each packet is 106 bytes; the decoder fills 40 values, and the file's eight parameters are
  // compared with slots 32 to 39.
  std::vector<std::uint8_t> packet(106);
  std::vector<float> values(40);
  std::size_t mismatches = 0;
  // Mismatches are counted instead of asserted one by one, so a broken run fails on one line
  // rather than on up to 800,000 (100,000 events times 8 parameters).
  for (std::size_t e = 0; e < 100000; ++e) {
    box.GeneratedPacket(e, packet);
    std::uint16_t header = 0;
    // The header word is filled by Convert but is not checked here.
    decoder.Convert(packet, values, header);
    for (std::size_t p = 0; p < 8; ++p)
      if (d.data.Get(e, p) != values[32 + p]) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

// Each fault name goes to --fault on a 5,000-event simulated run; the run must end with the listed
// status and message.
TEST(CliAcquire, EveryFaultEndsWithItsText) {
  struct Case {
    const char* fault;
    int status;
    const char* text;
    bool duringRun;  // the events before it are written
  };
  // Status 2 marks a failed run and 0 a finished one. A foreign report does not stop the run, so
  // all 5,000 events are written. duringRun separates faults after data started to flow, which
  // keep a partial file, from control faults before it.
  const Case cases[] = {
      {"drop", 2, "Data Read Failed, Data Report(s) Dropped", true},
      {"checksum", 2, "Data Read Failed, Invalid Checksum Returned by iQSP", true},
      {"size", 2, "Data Operation Failed, Data Set Size Too Large", true},
      {"unplug", 2, "Data Read Failed, Unknown Source", true},
      {"codon", 2, "Control Operation Failed, Start Codon Not Returned by iQSP", false},
      {"opcode", 2, "Control Operation Failed, Mirrored Opcode Incorrect", false},
      {"nak", 2, "iQSP NAKed Control Operation, Invalid Command", false},
      {"nak-index", 2, "iQSP NAKed Control Operation, Argument Out Of Range (Configuration Table Index 3)", false},
      {"timeout", 2, "Control Read From iQSP Timed Out", false},
      {"foreign-report", 0, "5000 written to", false},
  };
  // One folder serves all cases; each fault writes its own file name, so one case's output cannot
  // satisfy another case's existence check.
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string out = dir.File(std::string(c.fault) + ".fcs");
    const auto r = RunCli("acquire --simulate --events 5000 --fault " + std::string(c.fault) + " -o " + out);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(Contains(r.out, c.text)) << r.out;
    // The finished case has nothing more to check.
    if (c.status == 0) continue;
    if (!c.duringRun) {
      EXPECT_FALSE(std::filesystem::exists(out));  // the box was never configured
      continue;
    }
    // The fault hits the 21st data report: 20 reports of 38 events came before.
    EXPECT_TRUE(Contains(r.out, "760 events received before the error were written to " + out)) << r.out;
    // Reading the file back shows that it holds the 760 events, not only that the message claims
    // it.
    TFCStream stream(out);
    EXPECT_EQ(stream.dataset.at(0)->GetEventCount(), 760);
  }
}

TEST(CliAcquire, CompatibleLayoutRawLogUnbufferedAndTimeLimit) {
  testing::TempDir dir;
  const std::string out = dir.File("z.fcs"), raw = dir.File("Buffer.log");
  // Runs with --zavudida and a raw packet log. The written file is then read back as integer data
  // ($DATATYPE I) whose first parameter is named "FS Log".
  auto r = RunCli("acquire --simulate --events 2000 --zavudida --log " + raw + " -o " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  // The log keeps every packet received, whole; the file the first 2000.
  const auto logBytes = std::filesystem::file_size(raw);
  // A size that is a whole multiple of 106 shows only complete packets were logged; at least
  // 212,000 bytes (2000 times 106) must be there.
  EXPECT_EQ(logBytes % 106, 0u);
  EXPECT_GE(logBytes, 2000u * 106);
  TFCStream compatible(out);
  EXPECT_EQ(compatible.dataset.at(0)->Text.GetValue("$DATATYPE"), "I");
  EXPECT_EQ(compatible.dataset.at(0)->GetEventCount(), 2000);
  EXPECT_EQ(compatible.dataset.at(0)->GetParShortName(0), "FS Log");

  // Unbuffered: every event counted, the first of each data report written.
  r = RunCli("acquire --simulate --unbuffered --events 3800 -o " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  // stoll reads the integer that starts the output, so the message must begin with the event
  // count.
  const long long counted = std::stoll(r.out);  // "N events in ..."
  EXPECT_GE(counted, 3800);
  TFCStream shown(out);
  // Only one event per 38-event data report is written. For example, 3,800 counted gives 100
  // written, and integer division drops a trailing partial report.
  EXPECT_EQ(shown.dataset.at(0)->GetEventCount(), counted / 38);
  EXPECT_TRUE(Contains(r.out, std::to_string(counted / 38) + " written to")) << r.out;

  // The run is limited by time instead of a count; any nonzero number of events passes.
  r = RunCli("acquire --simulate --seconds 0.2 -o " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  TFCStream timed(out);
  EXPECT_GT(timed.dataset.at(0)->GetEventCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(out + ".packets.tmp"));  // the temporary log is gone
}

TEST(CliAcquire, ListsBoxes) {
  const auto simulated = RunCli("acquire --list --simulate");
  EXPECT_EQ(simulated.status, 0);
  // The simulated box is listed as one tab-separated line of three fields.
  EXPECT_EQ(simulated.out, "simulated\tiQSP (simulated)\t0925C0DE\n");
}

// Both commands run first. The run must fail with status 2 whether or not the hidapi library
// loads, and the list's outcome depends on it.
TEST(CliAcquire, TheRealBoxPathWithoutABox) {
  testing::TempDir dir;
  const std::string out = dir.File("run.fcs");
  const auto list = RunCli("acquire --list");
  const auto run = RunCli("acquire --events 10 -o " + out);
  EXPECT_EQ(run.status, 2);
  if (LoadHidapiTransport()) {
    // With the library present, an attached box would make the listing succeed, so the test skips
    // instead of asserting there is no box.
    if (!Contains(list.out, "No iQSP box found")) GTEST_SKIP() << "a real iQSP box is attached";
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(Contains(run.out, "iQSP Initialization Failed, iQSP Not Detected")) << run.out;
  } else {
    // Without the library, even listing fails with status 2.
    EXPECT_EQ(list.status, 2);
    EXPECT_TRUE(Contains(run.out, kiQSPLibraryMissing)) << run.out;
  }
  // In every branch the failed run leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(CliAcquire, ALibraryWithoutHidapisFunctionsIsTheMissingLibrary) {
  // A "libhidapi-hidraw.so.0" found first that is really libm.
  void* libm = dlopen("libm.so.6", RTLD_NOW);
  ASSERT_NE(libm, nullptr);
  link_map* map = nullptr;
  // The link map gives l_name, the full path of the loaded libm, which is the target for the
  // symlink.
  ASSERT_EQ(dlinfo(libm, RTLD_DI_LINKMAP, &map), 0);
  testing::TempDir dir;
  std::filesystem::create_symlink(map->l_name, dir.Path() / kHidapiLibrary);
  // Only the path is needed, so the handle is closed before the CLI runs.
  dlclose(libm);
  testing::ScopedEnv path("LD_LIBRARY_PATH", dir.Path().string());
  const auto r = RunCli("acquire --list");
  EXPECT_EQ(r.status, 2);
  // The output must be exactly the missing-library message, the same as when no library exists at
  // all.
  EXPECT_EQ(r.out, std::string(kiQSPLibraryMissing) + "\n");
}

// Cases: no count or time, a fault without --simulate, an unknown fault, both buffer modes, no -o,
// zero events, a non-numeric time, a stray argument, and times that are infinite, huge or NaN.
TEST(CliAcquire, UsageErrors) {
  for (const char* args : {"acquire --simulate -o x.fcs", "acquire --events 10 --fault drop -o x.fcs",
                           "acquire --simulate --events 10 --fault melt -o x.fcs",
                           "acquire --simulate --events 10 --buffered --unbuffered -o x.fcs",
                           "acquire --simulate --events 10", "acquire --simulate --events 0 -o x.fcs",
                           "acquire --simulate --seconds soon -o x.fcs", "acquire --simulate --events 10 -o x.fcs y",
                           // Beyond the clock's range a deadline would wrap into the past.
                           "acquire --simulate --seconds inf -o x.fcs", "acquire --simulate --seconds 9.3e9 -o x.fcs",
                           "acquire --simulate --seconds nan -o x.fcs"}) {
    const auto r = RunCli(args);
    // Status 1 separates usage errors from run failures, which end with status 2.
    EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    EXPECT_TRUE(Contains(r.out, "Usage")) << args;
  }
  // --help shows the usage with every fault kind, and is no error.
  const auto help = RunCli("acquire --help");
  EXPECT_EQ(help.status, 0) << help.out;
  EXPECT_TRUE(Contains(help.out, "Usage: vortalis-cli acquire")) << help.out;
  // The help text must name the fault kinds that --fault accepts.
  EXPECT_TRUE(Contains(help.out, kiQSPFaultNames)) << help.out;
}

}  // namespace
}  // namespace vortalis
