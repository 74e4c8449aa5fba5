// The iQSP link against the simulated box: opening the box, the control
// protocol and its checks, data runs (buffers, batch numbering, abort,
// faults) and the error cell.
#include "core/acquisition/iqsp_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/acquisition/iqsp_decoder.h"
#include "core/acquisition/iqsp_simulator.h"
#include "support/iqsp_support.h"

namespace vortalis {
namespace {

using namespace std::chrono_literals;
using testing::AcquisitionTable;
using testing::WriteConfigArgs;

constexpr std::size_t kPacketBytes = 106;      // the standard layout: 53 words
constexpr std::int64_t kEventsPerReport = 38;  // whole packets in 2039 words

std::string ErrorText(std::int32_t code) {
  std::string text;
  iQSPErrorText(text, code);
  return text;
}

// What a data run hands back through its callback. Full buffers are copied
// and, unless told otherwise, queued again at once. Going out of scope ends
// the run, so that it never fills buffers that are gone.
class TRunRecorder {
 public:
  struct TCall {
    std::int32_t status;
    const std::uint8_t* buffer;
    std::size_t bytes;
  };

  explicit TRunRecorder(bool requeue = true) : fRequeue(requeue) {}
  ~TRunRecorder() {
    TiQSPErrorCell ignored{0};
    iQSPAbort(ignored);
  }

  TiQSPDataCallback Callback() {
    return [this](std::int32_t status, std::uint8_t* buffer, std::size_t bytes) {
      std::lock_guard l(fLock);
      if (buffer) {
        calls.push_back({status, buffer, bytes});
        data.insert(data.end(), buffer, buffer + bytes);
        if (status == 0 && fRequeue) iQSPQueueBuffer(buffer, fSizes.at(buffer));
      } else {
        final = status;
      }
      fChanged.notify_all();
    };
  }

  void Queue(const std::vector<std::size_t>& sizes) {
    for (std::size_t size : sizes) {
      fBuffers.emplace_back(size);
      fSizes[fBuffers.back().data()] = size;
      iQSPQueueBuffer(fBuffers.back().data(), size);
    }
  }
  std::size_t SizeOf(const std::uint8_t* buffer) const { return fSizes.at(buffer); }

  // Waits (generously) until `done` holds; checked whenever the run reports
  // and every millisecond.
  template <class Pred>
  bool WaitFor(Pred done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock l(fLock);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      fChanged.wait_for(l, 1ms);
    }
    return true;
  }
  bool WaitEnd() {
    return WaitFor([this] { return final.has_value(); });
  }

  std::vector<TCall> calls;
  std::vector<std::uint8_t> data;
  std::optional<std::int32_t> final;

 private:
  bool fRequeue;
  std::vector<std::vector<std::uint8_t>> fBuffers;
  std::map<const std::uint8_t*, std::size_t> fSizes;
  std::mutex fLock;
  std::condition_variable fChanged;
};

class IqspLink : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void TearDown() override { iQSPShutdown(); }

  void Start(const TiQSPSimulator::TOptions& options) {
    iQSPShutdown();
    box = std::make_shared<TiQSPSimulator>(options);
    ASSERT_TRUE(iQSPStartup(box));
  }
  void Init(int inputBuffers = 200) {
    error = 0;
    iQSPInit(inputBuffers, deviceId, error);
  }
  // The result count of a control request (0xBEEF shows one never set).
  std::uint16_t Control(std::uint16_t opcode, std::span<const std::uint16_t> args, int timeoutMs = 1000,
                        std::span<std::uint16_t> result = {}) {
    std::uint16_t count = 0xBEEF;
    iQSPControl(opcode, args, timeoutMs, count, result, error);
    return count;
  }
  // Opens the box and writes the acquisition table to its working memory.
  void Configure() {
    Init();
    Control(iqsp_wire::kOpWriteConfig, WriteConfigArgs(AcquisitionTable(), 0));
    ASSERT_EQ(error, 0) << ErrorText(error);
  }
  // After a failure the device is closed: a fresh cell meets 5000.
  void ExpectDeviceClosed() {
    error = 0;
    const std::uint16_t one[] = {1};
    EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, one), 0);
    EXPECT_EQ(error, iqsp_error::kControlNotPresent);
  }

  std::shared_ptr<TiQSPSimulator> box;
  TiQSPErrorCell error{0};
  TiQSPEventCounter counter{0};
  std::uint32_t deviceId = 0;
};

TEST(IqspErrorText, EveryCodeHasItsExactText) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "Everything Is Under Control !"},
      {5000, "Control Operation Failed, iQSP Not Present"},
      {5001, "Control Transfer to iQSP Failed"},
      {5002, "Control Read From iQSP Timed Out"},
      {5003, "Control Read Failed, Unknown Source"},
      {5004, "Control Operation Failed, Invalid Number of Arguments Returned by iQSP"},
      {5005, "Control Operation Failed, Invalid Checksum Returned by iQSP"},
      {5006, "Control Operation Failed, Start Codon Not Returned by iQSP"},
      {5007, "Control Operation Failed, Mirrored Opcode Incorrect"},
      {5009, "iQSP NAKed Control Operation,System Firmware Erase Failed"},
      {5010, "iQSP NAKed Control Operation, System Firmware Program Failed"},
      {5144, "iQSP NAKed Control Operation, Incomplete Command Received"},
      {5161, "iQSP NAKed Control Operation, Daughtercard Control Operation Timed Out"},
      {5195, "iQSP NAKed Control Operation, Number of Arguments Too Large"},
      {5212, "iQSP NAKed Control Operation, Invalid Command"},
      {5229, "iQSP NAKed Control Operation, Received Command Length Incorrect"},
      {5246, "iQSP NAKed Control Operation, Start Codon Incorrect"},
      {5263, "iQSP NAKed Control Operation, Invalid Checksum"},
      {5300, "Acquizition is already running"},
      {6000, "Data Operation Failed, iQSP Not Present"},
      {6001, "Data Read Failed, Unknown Source"},
      {6002, "Data Read Failed, Invalid Checksum Returned by iQSP"},
      {6003, "Data Read Failed, Data Report(s) Dropped"},
      {6004, "Data Operation Failed, Additional Data Report Request Failed"},
      {6005, "Data Operation Failed, Data Set Size Too Large"},
      {6006, "Data Operation Failed, Data Messaging Failed"},
      {7000, "iQSP Initialization Failed, iQSP Not Detected"},
      {7001, "iQSP Initialization Failed, Speed String Retrieval Failed"},
      {7002, "iQSP Initialization Failed, iQSP Not Connected to High Speed (2.0) USB Host"},
      {7003, "iQSP Initialization Failed, Set Buffer Size Failed"},
      {7004, "iQSP Initialization Failed, Buffer Size Verification Failed"},
      {8000, "Command Timeout (Terminate)"},
      {8001, "Command Timeout (Init)"},
      {8002, "Command Timeout (Close)"},
      {8003, "Command Timeout (Control)"},
      {8004, "Command Timeout (Data)"},
      {5008, "Default: All errors that have not been reassigned error strings."},
      {-1, "Default: All errors that have not been reassigned error strings."},
  };
  for (const auto& [code, text] : cases) {
    std::string got;
    EXPECT_EQ(iQSPErrorText(got, code), code == 0) << code;
    EXPECT_EQ(got, text) << code;
  }
}

TEST_F(IqspLink, InitOpensTheBoxAndSetsItsInputBuffers) {
  Init(200);
  EXPECT_EQ(error, 0) << ErrorText(error);
  EXPECT_EQ(deviceId, 0x0925C0DEu);
  EXPECT_EQ(box->InputBuffers(), 200);
}

TEST_F(IqspLink, InitFailuresCloseTheDevice) {
  struct Case {
    const char* what;
    std::string speed;
    int inputBuffers;
    bool unplugged;
    std::int32_t code;
  };
  const Case cases[] = {
      {"full-speed port", "Full", 200, false, iqsp_error::kInitNotHighSpeed},
      {"too few input buffers", "High", 1, false, iqsp_error::kInitSetBuffers},
      {"too many input buffers", "High", 513, false, iqsp_error::kInitSetBuffers},
      {"no box", "High", 200, true, iqsp_error::kInitNotDetected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TiQSPSimulator::TOptions options;
    options.speed = c.speed;
    Start(options);
    if (c.unplugged) box->Unplug();
    error = 1234;  // Init starts afresh
    iQSPInit(c.inputBuffers, deviceId, error);
    EXPECT_EQ(error, c.code) << ErrorText(error);
    ExpectDeviceClosed();
  }
}

TEST_F(IqspLink, WithoutTheLinkCommandsCannotBeHandedOver) {
  iQSPShutdown();
  Init();
  EXPECT_EQ(error, 8001);
  error = 0;
  const std::uint16_t one[] = {1};
  EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, one), 0);
  EXPECT_EQ(error, 8003);
  error = 0;
  iQSPStartData(true, counter, error, {}, nullptr);
  EXPECT_EQ(error, iqsp_error::kDataNotPresent);
  iQSPAbort(error);  // nothing to abort
  EXPECT_EQ(error, iqsp_error::kDataNotPresent);
}

TEST_F(IqspLink, ConfigurationTableRoundTrip) {
  Init();
  TiQSPConfigTable table = AcquisitionTable();
  table[500] = 4242;
  Control(iqsp_wire::kOpWriteConfig, WriteConfigArgs(table, 1));
  ASSERT_EQ(error, 0) << ErrorText(error);

  // The whole table comes back in a reply with N = 2001, the largest allowed.
  std::vector<std::uint16_t> result(kiQSPConfigWords + 5, 7);
  const std::uint16_t memory1[] = {1};
  EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, memory1, 1000, result), kiQSPConfigWords);
  ASSERT_EQ(error, 0) << ErrorText(error);
  TiQSPConfigTable stored;
  LoadDefaultConfigTable(stored, true);  // what the box keeps beyond word 1247
  std::copy(table.begin(), table.begin() + iqsp_word::kWrittenWords, stored.begin());
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), result.begin()));
  EXPECT_EQ(result[kiQSPConfigWords], 7);  // nothing beyond what was sent
  EXPECT_EQ(box->Memory(1), stored);

  // A smaller result buffer takes what fits; the count says what was sent.
  std::vector<std::uint16_t> first(10);
  EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, memory1, 1000, first), kiQSPConfigWords);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), stored.begin()));
}

TEST_F(IqspLink, ReplyChecksAndNaks) {
  struct Case {
    TiQSPFault fault;
    std::uint16_t nakCode;
    int timeoutMs;
    std::int32_t code;
    std::string text;  // empty: not checked
  };
  const std::string argumentOutOfRange = "iQSP NAKed Control Operation, Argument Out Of Range ";
  const Case cases[] = {
      // The fault leaves the checksum wrong too: N is looked at first.
      {TiQSPFault::SizeTooLarge, 0, 1000, 5004, ""},
      {TiQSPFault::BadChecksum, 0, 1000, 5005, ""},
      {TiQSPFault::WrongCodon, 0, 1000, 5006, ""},
      {TiQSPFault::WrongOpcode, 0, 1000, 5007, ""},
      {TiQSPFault::Timeout, 0, 50, 5002, ""},
      {TiQSPFault::Nak, iqsp_nak::kIncompleteCommand, 1000, 5144,
       "iQSP NAKed Control Operation, Incomplete Command Received"},
      // N = 2: no index, so the text ends with the blank.
      {TiQSPFault::Nak, iqsp_nak::kArgumentOutOfRange, 1000, 5178, argumentOutOfRange},
      // N = 3: the index in decimal.
      {TiQSPFault::NakIndex, 0, 1000, 5178,
       "iQSP NAKed Control Operation, Argument Out Of Range (Configuration Table Index 1234)"},
      {TiQSPFault::Nak, 77, 1000, 5085, "Default: All errors that have not been reassigned error strings."},
  };
  const std::uint16_t memory0[] = {0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Init();
    TiQSPFaultPlan plan;
    plan.kind = c.fault;
    plan.opcode = iqsp_wire::kOpReadConfig;
    plan.nakCode = c.nakCode;
    plan.nakIndex = 1234;
    box->SetFault(plan);
    std::vector<std::uint16_t> result(kiQSPConfigWords);
    EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, memory0, c.timeoutMs, result), 0);
    EXPECT_EQ(error, c.code) << ErrorText(error);
    if (!c.text.empty()) {
      EXPECT_EQ(ErrorText(error), c.text);
    }
    ExpectDeviceClosed();
  }
}

TEST_F(IqspLink, AForeignReportBeforeTheReplyIsSkipped) {
  Init();
  TiQSPFaultPlan plan;
  plan.kind = TiQSPFault::ForeignReport;
  plan.opcode = iqsp_wire::kOpReadConfig;
  box->SetFault(plan);
  std::vector<std::uint16_t> result(kiQSPConfigWords);
  const std::uint16_t memory0[] = {0};
  EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, memory0, 1000, result), kiQSPConfigWords);
  EXPECT_EQ(error, 0) << ErrorText(error);
  EXPECT_EQ(result[3], 14);  // channel count of group 0 in the default table
}

TEST_F(IqspLink, TheBoxNaksBadRequests) {
  std::vector<std::uint16_t> tooManyChannels = WriteConfigArgs(AcquisitionTable(), 0);
  tooManyChannels[1 + 4] = 100;  // table word 4
  struct Case {
    std::uint16_t opcode;
    std::vector<std::uint16_t> args;
    std::int32_t code;
    std::string text;
  };
  const Case cases[] = {
      {99, {}, 5212, "iQSP NAKed Control Operation, Invalid Command"},
      {iqsp_wire::kOpWriteConfig, {0, 1, 2}, 5144, "iQSP NAKed Control Operation, Incomplete Command Received"},
      {iqsp_wire::kOpWriteConfig, tooManyChannels, 5178,
       "iQSP NAKed Control Operation, Argument Out Of Range (Configuration Table Index 4)"},
      {iqsp_wire::kOpReadConfig, {2}, 5178, "iQSP NAKed Control Operation, Argument Out Of Range "},
      {iqsp_wire::kOpStreaming, {85, 170}, 5229, "iQSP NAKed Control Operation, Received Command Length Incorrect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Init();
    EXPECT_EQ(Control(c.opcode, c.args), 0);
    EXPECT_EQ(error, c.code);
    EXPECT_EQ(ErrorText(error), c.text);
  }
  // Nothing was written by the refused table.
  EXPECT_EQ(box->Memory(0)[4], 8);
}

TEST_F(IqspLink, FeatureRequestsGoThroughTheFeatureReports) {
  Init();
  const std::uint16_t args[] = {1, 2, 3};
  std::vector<std::uint16_t> result(3);
  EXPECT_EQ(Control(iqsp_wire::kOpFeature, args, 1000, result), 3);
  EXPECT_EQ(error, 0) << ErrorText(error);
  EXPECT_EQ(result, (std::vector<std::uint16_t>{1, 2, 3}));
}

TEST_F(IqspLink, AnErrorInTheCellBlocksLaterOperationsUntilInit) {
  Configure();
  error = iqsp_error::kControlChecksum;
  const std::uint64_t requests = box->RequestsReceived();
  const std::uint16_t memory0[] = {0};
  EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, memory0), 0);
  TRunRecorder run;
  iQSPStartData(true, counter, error, run.Callback(), nullptr);
  EXPECT_EQ(error, iqsp_error::kControlChecksum);
  EXPECT_EQ(box->RequestsReceived(), requests);  // nothing reached the box
  EXPECT_FALSE(run.final);

  Init();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Control(iqsp_wire::kOpReadConfig, memory0), kiQSPConfigWords);
}

TEST_F(IqspLink, LongBufferedRunDeliversEveryEventInOrder) {
  Configure();
  TRunRecorder run;
  // None of the sizes holds a whole number of 106-byte packets.
  run.Queue({65536 + 7, 10000, 4099, 333333});
  iQSPStartData(true, counter, error, run.Callback(), nullptr);
  ASSERT_EQ(error, 0) << ErrorText(error);
  ASSERT_TRUE(run.WaitFor([&] { return counter >= 300'000; }));
  iQSPAbort(error);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(*run.final, 0);
  EXPECT_EQ(error, 0);

  // Each full buffer is filled to its last whole event; only the last
  // callback (the abort) may hand back a partly filled one.
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const auto& call = run.calls[i];
    if (call.status == 0) {
      EXPECT_EQ(call.bytes, run.SizeOf(call.buffer) / kPacketBytes * kPacketBytes) << i;
    } else {
      EXPECT_EQ(call.status, -1);
      EXPECT_EQ(i, run.calls.size() - 1);
      EXPECT_GT(call.bytes, 0u);
      EXPECT_EQ(call.bytes % kPacketBytes, 0u);
    }
  }
  // Every counted event came back, and they are the box's, in order.
  ASSERT_EQ(run.data.size(), static_cast<std::size_t>(counter) * kPacketBytes);
  EXPECT_EQ(box->EventsDelivered(), static_cast<std::uint64_t>(counter.load()));
  const TiQSPDecoder decoder = TiQSPDecoder::FromConfig(AcquisitionTable(), true);
  std::vector<std::uint8_t> sent(kPacketBytes);
  std::vector<double> got(40), want(40);
  std::uint16_t header = 0;
  std::size_t mismatches = 0;
  for (std::int64_t e = 0; e < counter; ++e) {
    box->GeneratedPacket(static_cast<std::uint64_t>(e), sent);
    const std::span<const std::uint8_t> received(&run.data[static_cast<std::size_t>(e) * kPacketBytes], kPacketBytes);
    decoder.Convert(received, got, header);
    decoder.Convert(sent, want, header);
    if (got != want || !std::equal(sent.begin(), sent.end(), received.begin())) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(IqspLink, ReportsWithTheLargestPayloadAreAccepted) {
  TiQSPSimulator::TOptions options;
  options.payloadWords = iqsp_wire::kMaxDataPayload;  // 38 events and padding
  Start(options);
  Configure();
  TRunRecorder run;
  iQSPStartData(false, counter, error, run.Callback(), nullptr);
  ASSERT_TRUE(run.WaitFor([&] { return counter >= 10 * kEventsPerReport; }));
  iQSPAbort(error);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(*run.final, 0);
  EXPECT_EQ(counter % kEventsPerReport, 0);
}

TEST_F(IqspLink, StreamFaultsEndTheRunWithTheirCode) {
  struct Case {
    TiQSPFault fault;
    std::int32_t code;
  };
  const Case cases[] = {
      {TiQSPFault::DropReport, iqsp_error::kDataDropped},  // a gap in the numbering
      {TiQSPFault::SlowHost, iqsp_error::kDataDropped},         {TiQSPFault::BadChecksum, iqsp_error::kDataChecksum},
      {TiQSPFault::SizeTooLarge, iqsp_error::kDataSetTooLarge},  // N = 2040
      {TiQSPFault::Unplug, iqsp_error::kDataReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Start({});
    Configure();
    TiQSPFaultPlan plan;
    plan.kind = c.fault;
    plan.dataReport = 7;
    box->SetFault(plan);
    counter = 0;
    TRunRecorder run;
    run.Queue({1 << 20, 1 << 20});
    iQSPStartData(true, counter, error, run.Callback(), nullptr);
    ASSERT_TRUE(run.WaitEnd());
    EXPECT_EQ(*run.final, c.code) << ErrorText(*run.final);
    EXPECT_EQ(error, c.code);
    // The seven good reports before the fault still come back.
    EXPECT_EQ(counter, 7 * kEventsPerReport);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].status, -1);
    EXPECT_EQ(run.data.size(), static_cast<std::size_t>(counter) * kPacketBytes);
    ExpectDeviceClosed();
  }
  // The unplugged box is not found again.
  Init();
  EXPECT_EQ(error, iqsp_error::kInitNotDetected);
}

TEST_F(IqspLink, AbortDuringAPendingRead) {
  for (const std::uint64_t stallAt : {0u, 3u}) {
    SCOPED_TRACE(stallAt);
    Start({});
    Configure();
    TiQSPFaultPlan plan;
    plan.kind = TiQSPFault::Timeout;  // the box stops sending data reports
    plan.dataReport = stallAt;
    box->SetFault(plan);
    counter = 0;
    TRunRecorder run;
    run.Queue({1 << 20});
    const std::uint64_t requests = box->RequestsReceived();
    iQSPStartData(true, counter, error, run.Callback(), nullptr);
    // Streaming on and two data requests: the link is reading.
    ASSERT_TRUE(run.WaitFor([&] {
      return box->RequestsReceived() >= requests + 3 &&
             counter >= static_cast<std::int64_t>(stallAt) * kEventsPerReport;
    }));
    iQSPAbort(error);
    EXPECT_TRUE(run.final.has_value());  // Abort returns after the final callback
    EXPECT_EQ(run.final.value_or(-99), 0);
    EXPECT_EQ(error, 0);
    if (stallAt == 0) {
      EXPECT_TRUE(run.calls.empty());  // an empty buffer is not handed back
    } else {
      ASSERT_EQ(run.calls.size(), 1u);
      EXPECT_EQ(run.calls[0].status, -1);
      EXPECT_EQ(run.calls[0].bytes, 3 * kEventsPerReport * kPacketBytes);
    }
  }
}

TEST_F(IqspLink, UnbufferedRunCountsAndOffersOneEventAtATime) {
  Configure();
  std::atomic<int> wakes{0};
  TiQSPDisplaySlot display([&] { ++wakes; });
  TRunRecorder run;
  iQSPStartData(false, counter, error, run.Callback(), &display);
  ASSERT_EQ(error, 0);
  ASSERT_TRUE(run.WaitFor([&] { return counter >= 50 * kEventsPerReport; }));
  // Nobody took the first event, so no other was offered.
  EXPECT_EQ(wakes, 1);
  std::vector<std::uint8_t> packet, sent(kPacketBytes);
  int words = 0;
  ASSERT_TRUE(display.Take(packet, words));
  EXPECT_EQ(words, 53);
  box->GeneratedPacket(0, sent);
  EXPECT_EQ(packet, sent);  // the first event of the first report

  // Taken, the slot gets the first event of a later report.
  ASSERT_TRUE(run.WaitFor([&] { return wakes == 2; }));
  ASSERT_TRUE(display.Take(packet, words));
  bool found = false;
  for (std::int64_t e = kEventsPerReport; e <= counter && !found; e += kEventsPerReport) {
    box->GeneratedPacket(static_cast<std::uint64_t>(e), sent);
    found = packet == sent;
  }
  EXPECT_TRUE(found);

  iQSPAbort(error);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(*run.final, 0);
  EXPECT_TRUE(run.calls.empty());
  EXPECT_EQ(box->EventsDelivered(), static_cast<std::uint64_t>(counter.load()));
}

TEST_F(IqspLink, StartDataRefusals) {
  // No device open yet.
  iQSPStartData(true, counter, error, {}, nullptr);
  EXPECT_EQ(error, iqsp_error::kDataNotPresent);

  Configure();
  TRunRecorder run;
  iQSPStartData(false, counter, error, run.Callback(), nullptr);
  ASSERT_EQ(error, 0);
  // A second start while the first run streams does not wait for it to end.
  TiQSPErrorCell second{0};
  iQSPStartData(false, counter, second, {}, nullptr);
  EXPECT_EQ(second, iqsp_error::kAlreadyRunning);
  iQSPAbort(error);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(*run.final, 0);
}

TEST_F(IqspLink, ShutdownEndsARunningRun) {
  Configure();
  TRunRecorder run;
  run.Queue({1 << 16});
  iQSPStartData(true, counter, error, run.Callback(), nullptr);
  ASSERT_TRUE(run.WaitFor([&] { return counter > 0; }));
  iQSPShutdown();
  EXPECT_TRUE(run.final.has_value());
}

}  // namespace
}  // namespace vortalis
