#include "core/acquisition/iqsp_link.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "core/acquisition/iqsp_hidapi.h"
#include "core/acquisition/iqsp_wire.h"

namespace vortalis {

using namespace iqsp_error;
using namespace iqsp_wire;

namespace {

// Commands of the mailbox; a command that cannot be handed over gives
// kCommandTimeout + its code.
enum TCommand : int { kTerminate = 0, kInit = 1, kClose = 2, kControl = 3, kData = 4 };

constexpr std::uint16_t kNoNakIndex = 65535;
constexpr int kControlTimeoutMs = 1000;

// The configuration-table index of the last NAK, for the text of 5178.
std::atomic<std::uint16_t> gNakIndex{kNoNakIndex};

// One command and its parameters. Init and Control point at the caller's
// variables (the caller waits); a data run's targets outlive the run.
struct TMailbox {
  int command = kTerminate;
  TiQSPErrorCell* error = nullptr;
  int inputBuffers = 0;
  std::uint32_t* deviceId = nullptr;
  std::uint16_t opcode = 0;
  std::span<const std::uint16_t> args;
  int timeoutMs = 0;
  std::uint16_t* resultCount = nullptr;
  std::span<std::uint16_t> result;
  bool buffered = false;
  TiQSPEventCounter* counter = nullptr;
  TiQSPDataCallback callback;
  TiQSPDisplaySlot* display = nullptr;
};

// A caller buffer being filled, in words.
struct TFillBuffer {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0, filled = 0;
};

// The first 8 characters of `text` as hexadecimal digits (up to the first
// character that is not one).
std::uint32_t HexPrefix(const std::string& text) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(8, text.size()); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

// The link's state and the thread that performs every device operation.
// Callers hand it one command at a time: they wait until it is idle, fill the
// mailbox and let it go; the FIFO of caller buffers is shared under the same
// lock, and the abort signal is the one thing a running data command watches.
class TCommandThread {
 public:
  explicit TCommandThread(std::shared_ptr<TiQSPTransport> transport)
      : fTransport(std::move(transport)), fReport(kReportBufferBytes) {
    fThread = std::thread([this] { Execute(); });
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return fIdle; });
  }
  TCommandThread(const TCommandThread&) = delete;
  TCommandThread& operator=(const TCommandThread&) = delete;

  // Ends a data run, then the thread.
  void Terminate() {
    fStop = true;
    WakeOnAbort();
    TiQSPErrorCell ignored{0};
    Post(kTerminate, TMailbox{}, false, ignored);
    fThread.join();
  }

  // Waits until the thread is idle, hands it the command and, when `wait`,
  // waits until it is done.
  void Post(int command, TMailbox mailbox, bool wait, TiQSPErrorCell& error) {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return fIdle || !fRunning; });
    if (!fRunning) {
      error = kCommandTimeout + command;
      return;
    }
    fIdle = false;
    fMailbox = std::move(mailbox);
    fMailbox.command = command;
    fGo = true;
    fChanged.notify_all();
    if (wait) fChanged.wait(lock, [this] { return fIdle || !fRunning; });
  }

  void Abort() {
    WakeOnAbort();
    {
      std::unique_lock lock(fLock);
      fChanged.wait(lock, [this] { return fIdle || !fRunning; });
    }
    fAbort.Reset();
  }

  // Sets the abort signal and wakes a run that waits for a buffer; the lock
  // makes sure that the run either saw the signal or is already waiting.
  void WakeOnAbort() {
    fAbort.Set();
    std::lock_guard lock(fLock);
    fChanged.notify_all();
  }

  void QueueBuffer(std::uint8_t* buffer, std::size_t size) {
    {
      std::lock_guard lock(fLock);
      fFifo.emplace_back(buffer, size);
    }
    fChanged.notify_all();
  }

  bool DeviceOpen() const { return fDeviceOpen.load(); }
  // Marks a data run as started; false when one is already active.
  bool BeginDataRun() { return !fDataRunning.exchange(true); }

 private:
  void Execute() {
    for (;;) {
      TMailbox m;
      {
        std::unique_lock lock(fLock);
        fIdle = true;
        fChanged.notify_all();
        fChanged.wait(lock, [this] { return fGo; });
        fGo = false;
        m = std::move(fMailbox);
      }
      switch (m.command) {
        case kTerminate: {
          Close();
          std::lock_guard lock(fLock);
          fRunning = false;
          fIdle = true;
          fChanged.notify_all();
          return;
        }
        case kInit:
          Init(m.inputBuffers, *m.deviceId, *m.error);
          break;
        case kClose:
          Close();
          break;
        case kControl:
          Control(m.opcode, m.args, m.timeoutMs, *m.resultCount, m.result, *m.error);
          break;
        case kData:
          Data(m);
          break;
        default:
          break;
      }
    }
  }

  // --- device ------------------------------------------------------------

  bool Open() {
    fDevice = fTransport->Open(kVendorId, kProductId);
    if (!fDevice) return false;
    fLengths = fDevice->ReportLengths();
    // Every report must fit the report buffer, and a data request and the
    // head of a data report must fit a report.
    const auto fits = [](std::size_t length) { return length >= 20 && length <= kReportBufferBytes; };
    if (!fits(fLengths.input) || !fits(fLengths.output) || fLengths.feature > kReportBufferBytes) {
      fDevice.reset();
      return false;
    }
    fDataRequest.assign(fLengths.output, 0);
    const std::uint16_t args[] = {kKey1, kKey2, 0};
    BuildControlRequest(fDataRequest, kControlReportId, kOpDataRequest, args);
    fDeviceOpen = true;
    return true;
  }

  void Close() {
    fDevice.reset();
    fDataRequest.clear();
    fDeviceOpen = false;
  }

  void Init(int inputBuffers, std::uint32_t& deviceId, TiQSPErrorCell& error) {
    error = kNone;
    Close();
    const std::int32_t code = InitSteps(inputBuffers, deviceId);
    if (code != kNone) {
      Close();
      error = code;
    } else {
      fInputBuffers = inputBuffers;
    }
  }

  std::int32_t InitSteps(int inputBuffers, std::uint32_t& deviceId) {
    if (!Open()) return kInitNotDetected;
    // The box wants a moment between string requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto speed = fDevice->IndexedString(3);
    if (!speed) return kInitNotDetected;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto id = fDevice->IndexedString(4);
    if (!id) return kInitSpeedString;
    deviceId = HexPrefix(*id);
    if (*speed != "High") return kInitNotHighSpeed;
    if (!fDevice->SetNumInputBuffers(inputBuffers)) return kInitSetBuffers;
    const auto granted = fDevice->GetNumInputBuffers();
    if (!granted || *granted != inputBuffers) return kInitVerifyBuffers;
    return kNone;
  }

  // --- control -----------------------------------------------------------

  void Control(std::uint16_t opcode, std::span<const std::uint16_t> args, int timeoutMs, std::uint16_t& resultCount,
               std::span<std::uint16_t> result, TiQSPErrorCell& error) {
    resultCount = 0;
    if (error != kNone) return;
    if (!fDevice) {
      error = kControlNotPresent;
      return;
    }
    const std::int32_t code = Transfer(opcode, args, timeoutMs, resultCount, result);
    if (code != kNone) {
      resultCount = 0;
      error = code;
      Close();
    }
  }

  std::int32_t Transfer(std::uint16_t opcode, std::span<const std::uint16_t> args, int timeoutMs,
                        std::uint16_t& resultCount, std::span<std::uint16_t> result) {
    std::uint8_t* r = fReport.data();
    std::size_t got = 0;
    if (opcode == kOpFeature) {
      const std::span<std::uint8_t> report(r, fLengths.feature);
      if (!BuildControlRequest(report, kFeatureReportId, opcode, args) || !fDevice->SetFeature(report))
        return kControlTransfer;
      PutWord(r, 0, kFeatureReportId);
      if (!fDevice->GetFeature(report)) return kControlReadFailed;
      got = report.size();
    } else {
      const std::span<std::uint8_t> request(r, fLengths.output);
      if (!BuildControlRequest(request, kControlReportId, opcode, args) || !fDevice->WriteOutput(request))
        return kControlTransfer;
      // Reports of another kind (data still in flight) are passed over; each
      // read gets the whole timeout.
      do {
        switch (fDevice->ReadInput(std::span(r, fLengths.input), timeoutMs, nullptr, got)) {
          case TiQSPRead::Done:
            break;
          case TiQSPRead::TimedOut:
            return kControlTimeout;
          default:
            return kControlReadFailed;
        }
      } while (got < 2 || r[0] != kControlReportId);
    }
    return CheckReply(r + 2, got / 2 - 1, opcode, resultCount, result);
  }

  // The reply without its report ID word; `words` were received.
  static std::int32_t CheckReply(const std::uint8_t* reply, std::size_t words, std::uint16_t opcode,
                                 std::uint16_t& resultCount, std::span<std::uint16_t> result) {
    if (words < 5) return kControlCount;
    const std::size_t n = GetWord(reply, 4);
    // N comes first: a count beyond the limit is reported as such, whatever
    // the checksum says. The status word must be there, and the whole reply
    // must have been received.
    if (n > kMaxReplyCount || n == 0 || 6 + n > words) return kControlCount;
    if (WordSum(reply, 0, 6 + n) != 0) return kControlChecksum;
    for (std::size_t i = 0; i < 3; ++i)
      if (GetWord(reply, i) != kCodon[i]) return kControlCodon;
    if (GetWord(reply, 3) != opcode) return kControlOpcode;
    if (GetWord(reply, 5) != 0) {
      // A NAK without its code word counts as code 0, which has no text.
      const std::uint16_t code = n >= 2 ? GetWord(reply, 6) : 0;
      gNakIndex = n >= 3 ? GetWord(reply, 7) : kNoNakIndex;
      return kNakBase + code;
    }
    resultCount = static_cast<std::uint16_t>(n - 1);
    const std::size_t copy = std::min<std::size_t>(n - 1, result.size());
    for (std::size_t i = 0; i < copy; ++i) result[i] = GetWord(reply, 6 + i);
    return kNone;
  }

  // --- data --------------------------------------------------------------

  void Data(const TMailbox& m) {
    TiQSPErrorCell& error = *m.error;
    TFillBuffer buffer;
    if (error == kNone) DataLoop(m, buffer);
    // The events of a partly filled buffer go back to the caller whether the
    // run was aborted or failed: they were received and counted.
    if (m.callback && buffer.filled > 0) m.callback(-1, buffer.data, 2 * buffer.filled);
    StopStreaming(error);
    if (error != kNone) Close();
    fDataRunning = false;
    if (m.callback) m.callback(error.load(), nullptr, 0);
  }

  std::int32_t SendDataRequest(std::uint16_t reports) {
    if (!fDevice) return kDataNotPresent;
    SetDataRequestReports(fDataRequest.data(), reports);
    return fDevice->WriteOutput(fDataRequest) ? kNone : kDataNotPresent;
  }

  void DataLoop(const TMailbox& m, TFillBuffer& buffer) {
    TiQSPErrorCell& error = *m.error;
    std::uint16_t ignored = 0;
    const std::uint16_t on[] = {kKey1, kKey2, 1};
    Control(kOpStreaming, on, kControlTimeoutMs, ignored, {}, error);
    if (error != kNone) return;

    // A buffered run keeps two batches of half the input reports requested,
    // so the box always has a request to answer while the host reads.
    int k = 1;
    if (m.buffered) {
      k = std::max(1, fInputBuffers / 2);
      error = SendDataRequest(static_cast<std::uint16_t>(k));
      if (!TakeNextBuffer(buffer)) return;
    }
    if (error != kNone) {
      error = kDataRequestFailed;
      return;
    }

    std::uint8_t* const report = fReport.data();
    int s = k;  // sequence number of the last report
    while (!fStop && error == kNone) {
      if (SendDataRequest(static_cast<std::uint16_t>(k)) != kNone) {
        error = kDataRequestFailed;
        return;
      }
      for (int j = 0; j < k; ++j) {
        // The abort is looked at before every read, also when reports are
        // waiting: a box that streams faster than the host reads would
        // otherwise never let a run end.
        std::size_t got = 0;
        const TiQSPRead read = fAbort.IsSet() ? TiQSPRead::Aborted
                                              : fDevice->ReadInput(std::span(report, fLengths.input), -1, &fAbort, got);
        if (read == TiQSPRead::Aborted) return;
        if (read != TiQSPRead::Done) {
          error = kDataReadFailed;
          return;
        }
        const std::int32_t code = CheckDataReport(report, got, k, s);
        if (code != kNone) {
          error = code;
          return;
        }
        const std::size_t e = GetWord(report, kDataEvents), w = GetWord(report, kDataWordsPerEvent);
        const std::uint8_t* events = report + 2 * kDataPayload;
        if (e > 0 && m.display) m.display->Offer(static_cast<int>(w), std::span(events, 2 * w));
        if (!m.buffered) {
          m.counter->fetch_add(static_cast<std::int64_t>(e), std::memory_order_relaxed);
        } else if (!Fill(buffer, events, e, w, m)) {
          return;
        }
      }
    }
  }

  // Checks a data report of `got` bytes and moves the sequence number on.
  static std::int32_t CheckDataReport(const std::uint8_t* report, std::size_t got, int k, int& s) {
    if (got < 2 * (kDataPayload + 1)) return kDataSetTooLarge;
    const std::size_t n = GetWord(report, kDataCount);
    // The payload must also have been received, and hold the events the
    // report announces.
    if (n > kMaxDataPayload || 2 * (kDataPayload + n + 1) > got) return kDataSetTooLarge;
    if (WordSum(report, 1, kDataPayload + n) != 0) return kDataChecksum;
    const int c = GetWord(report, kDataSequence);
    if (c != s + k - 1 && c != s - 1) return kDataDropped;
    s = c;
    const std::size_t e = GetWord(report, kDataEvents), w = GetWord(report, kDataWordsPerEvent);
    if (e > 0 && (w == 0 || e * w > n)) return kDataSetTooLarge;
    return kNone;
  }

  // Copies the events of a report into the current buffer in whole events,
  // handing full buffers back and taking the next; false when none came.
  bool Fill(TFillBuffer& buffer, const std::uint8_t* events, std::size_t e, std::size_t w, const TMailbox& m) {
    while (e > 0) {
      const std::size_t n = std::min((buffer.capacity - buffer.filled) / w, e);
      if (n > 0) {
        std::memcpy(buffer.data + 2 * buffer.filled, events, 2 * n * w);
        buffer.filled += n * w;
        events += 2 * n * w;
        e -= n;
        m.counter->fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
      }
      if (buffer.filled + w > buffer.capacity) {
        if (m.callback) m.callback(0, buffer.data, 2 * buffer.filled);
        buffer = {};
        if (!TakeNextBuffer(buffer)) return false;
      }
    }
    return true;
  }

  // The next queued buffer; waits for one unless the run is aborted.
  bool TakeNextBuffer(TFillBuffer& buffer) {
    std::unique_lock lock(fLock);
    if (fFifo.empty()) {
      fChanged.wait(lock, [this] { return !fFifo.empty() || fAbort.IsSet(); });
      if (fAbort.IsSet()) return false;
    }
    const auto [data, size] = fFifo.front();
    fFifo.pop_front();
    buffer = {data, size / 2, 0};
    return true;
  }

  void StopStreaming(TiQSPErrorCell& error) {
    std::uint16_t ignored = 0;
    const std::uint16_t off[] = {kKey1, kKey2, 0};
    Control(kOpStreaming, off, kControlTimeoutMs, ignored, {}, error);
    std::lock_guard lock(fLock);
    fFifo.clear();
  }

  std::shared_ptr<TiQSPTransport> fTransport;
  std::unique_ptr<TiQSPDevice> fDevice;
  TiQSPReportLengths fLengths;
  std::vector<std::uint8_t> fReport;       // every report in and out
  std::vector<std::uint8_t> fDataRequest;  // prepared at open
  int fInputBuffers = 0;
  std::atomic<bool> fDeviceOpen{false};

  std::thread fThread;
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fIdle = false, fGo = false, fRunning = true;
  std::atomic<bool> fStop{false};  // the link is shutting down
  TMailbox fMailbox;
  std::deque<std::pair<std::uint8_t*, std::size_t>> fFifo;
  TiQSPSignal fAbort;
  std::atomic<bool> fDataRunning{false};  // from iQSPStartData to the final callback
};

namespace {

std::mutex gLinkLock;
std::shared_ptr<TCommandThread> gLink;

std::shared_ptr<TCommandThread> Link() {
  std::lock_guard lock(gLinkLock);
  return gLink;
}

}  // namespace

// --- display slot -------------------------------------------------------

TiQSPDisplaySlot::TiQSPDisplaySlot(std::function<void()> wake) : fWake(std::move(wake)) {
  fPacket.reserve(2 * kMaxDataPayload);
}

bool TiQSPDisplaySlot::Offer(int wordsPerEvent, std::span<const std::uint8_t> packet) {
  {
    std::lock_guard lock(fLock);
    if (fPending) return false;
    fPacket.assign(packet.begin(), packet.end());
    fWordsPerEvent = wordsPerEvent;
    fPending = true;
  }
  if (fWake) fWake();
  return true;
}

bool TiQSPDisplaySlot::Take(std::vector<std::uint8_t>& packet, int& wordsPerEvent) {
  std::lock_guard lock(fLock);
  if (!fPending) return false;
  packet.assign(fPacket.begin(), fPacket.end());
  wordsPerEvent = fWordsPerEvent;
  fPending = false;
  return true;
}

// --- operations ---------------------------------------------------------

bool iQSPStartup() {
  if (Link()) return true;
  std::shared_ptr<TiQSPTransport> transport = LoadHidapiTransport();
  return transport && iQSPStartup(std::move(transport));
}

bool iQSPStartup(std::shared_ptr<TiQSPTransport> transport) {
  if (!transport) return false;
  std::lock_guard lock(gLinkLock);
  if (!gLink) gLink = std::make_shared<TCommandThread>(std::move(transport));
  return true;
}

void iQSPShutdown() {
  std::shared_ptr<TCommandThread> link;
  {
    std::lock_guard lock(gLinkLock);
    link.swap(gLink);
  }
  if (link) link->Terminate();
}

void iQSPInit(int InputBuffers, std::uint32_t& DeviceId, TiQSPErrorCell& error) {
  const auto link = Link();
  if (!link) {
    error = kCommandTimeout + kInit;
    return;
  }
  TMailbox m;
  m.error = &error;
  m.inputBuffers = InputBuffers;
  m.deviceId = &DeviceId;
  link->Post(kInit, std::move(m), true, error);
}

void iQSPControl(std::uint16_t Opcode, std::span<const std::uint16_t> Args, int TimeoutMs, std::uint16_t& ResultCount,
                 std::span<std::uint16_t> Result, TiQSPErrorCell& error) {
  ResultCount = 0;
  const auto link = Link();
  if (!link) {
    if (error == kNone) error = kCommandTimeout + kControl;
    return;
  }
  TMailbox m;
  m.error = &error;
  m.opcode = Opcode;
  m.args = Args;
  m.timeoutMs = TimeoutMs;
  m.resultCount = &ResultCount;
  m.result = Result;
  link->Post(kControl, std::move(m), true, error);
}

void iQSPStartData(bool Buffered, TiQSPEventCounter& Counter, TiQSPErrorCell& error, TiQSPDataCallback Callback,
                   TiQSPDisplaySlot* Display) {
  if (error != kNone) return;
  const auto link = Link();
  if (!link || !link->DeviceOpen()) {
    error = kDataNotPresent;
    return;
  }
  if (!link->BeginDataRun()) {
    error = kAlreadyRunning;
    return;
  }
  TMailbox m;
  m.error = &error;
  m.buffered = Buffered;
  m.counter = &Counter;
  m.callback = std::move(Callback);
  m.display = Display;
  link->Post(kData, std::move(m), false, error);
}

void iQSPQueueBuffer(std::uint8_t* Buffer, std::size_t Size) {
  if (const auto link = Link()) link->QueueBuffer(Buffer, Size);
}

void iQSPAbort(TiQSPErrorCell& error) {
  (void)error;  // waits without limit here, so nothing can time out
  if (const auto link = Link()) link->Abort();
}

bool iQSPErrorText(std::string& text, std::int32_t code) {
  switch (code) {
    case 0:
      text = "Everything Is Under Control !";
      break;
    case 5000:
      text = "Control Operation Failed, iQSP Not Present";
      break;
    case 5001:
      text = "Control Transfer to iQSP Failed";
      break;
    case 5002:
      text = "Control Read From iQSP Timed Out";
      break;
    case 5003:
      text = "Control Read Failed, Unknown Source";
      break;
    case 5004:
      text = "Control Operation Failed, Invalid Number of Arguments Returned by iQSP";
      break;
    case 5005:
      text = "Control Operation Failed, Invalid Checksum Returned by iQSP";
      break;
    case 5006:
      text = "Control Operation Failed, Start Codon Not Returned by iQSP";
      break;
    case 5007:
      text = "Control Operation Failed, Mirrored Opcode Incorrect";
      break;
    case 5009:
      text = "iQSP NAKed Control Operation,System Firmware Erase Failed";
      break;
    case 5010:
      text = "iQSP NAKed Control Operation, System Firmware Program Failed";
      break;
    case 5144:
      text = "iQSP NAKed Control Operation, Incomplete Command Received";
      break;
    case 5161:
      text = "iQSP NAKed Control Operation, Daughtercard Control Operation Timed Out";
      break;
    case 5178: {
      const std::uint16_t index = gNakIndex;
      text = index == kNoNakIndex ? "iQSP NAKed Control Operation, Argument Out Of Range "
                                  : "iQSP NAKed Control Operation, Argument Out Of Range (Configuration Table Index " +
                                        std::to_string(index) + ")";
      break;
    }
    case 5195:
      text = "iQSP NAKed Control Operation, Number of Arguments Too Large";
      break;
    case 5212:
      text = "iQSP NAKed Control Operation, Invalid Command";
      break;
    case 5229:
      text = "iQSP NAKed Control Operation, Received Command Length Incorrect";
      break;
    case 5246:
      text = "iQSP NAKed Control Operation, Start Codon Incorrect";
      break;
    case 5263:
      text = "iQSP NAKed Control Operation, Invalid Checksum";
      break;
    case 5300:
      text = "Acquizition is already running";
      break;
    case 6000:
      text = "Data Operation Failed, iQSP Not Present";
      break;
    case 6001:
      text = "Data Read Failed, Unknown Source";
      break;
    case 6002:
      text = "Data Read Failed, Invalid Checksum Returned by iQSP";
      break;
    case 6003:
      text = "Data Read Failed, Data Report(s) Dropped";
      break;
    case 6004:
      text = "Data Operation Failed, Additional Data Report Request Failed";
      break;
    case 6005:
      text = "Data Operation Failed, Data Set Size Too Large";
      break;
    case 6006:
      text = "Data Operation Failed, Data Messaging Failed";
      break;
    case 7000:
      text = "iQSP Initialization Failed, iQSP Not Detected";
      break;
    case 7001:
      text = "iQSP Initialization Failed, Speed String Retrieval Failed";
      break;
    case 7002:
      text = "iQSP Initialization Failed, iQSP Not Connected to High Speed (2.0) USB Host";
      break;
    case 7003:
      text = "iQSP Initialization Failed, Set Buffer Size Failed";
      break;
    case 7004:
      text = "iQSP Initialization Failed, Buffer Size Verification Failed";
      break;
    case 8000:
      text = "Command Timeout (Terminate)";
      break;
    case 8001:
      text = "Command Timeout (Init)";
      break;
    case 8002:
      text = "Command Timeout (Close)";
      break;
    case 8003:
      text = "Command Timeout (Control)";
      break;
    case 8004:
      text = "Command Timeout (Data)";
      break;
    default:
      text = "Default: All errors that have not been reassigned error strings.";
      break;
  }
  return code == 0;
}

}  // namespace vortalis
