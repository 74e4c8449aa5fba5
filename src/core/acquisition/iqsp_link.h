#pragma once
// The host side of the iQSP box: one link per program (module state, like the
// settings and the log). Every device operation runs on the link's command
// thread (TCommandThread), which takes one command at a time: Init and
// Control block their caller until done, a data run returns at once and
// streams until it is aborted or fails.
//
// Failures are numeric codes in a caller-owned error cell (0 = none; text by
// iQSPErrorText). An operation that finds the cell already non-zero does
// nothing, so the first error of a sequence is the one reported; iQSPInit
// clears the cell.
//
// A data run fills caller buffers, queued with iQSPQueueBuffer, with whole
// event packets (buffered run), or only counts events (unbuffered run), and
// offers the first event of each data report to the display.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/acquisition/iqsp_transport.h"

namespace vortalis {

// The cell is written by the command thread during a data run, hence atomic.
using TiQSPErrorCell = std::atomic<std::int32_t>;
// Incremented by the command thread; read by the caller at any time, and set
// to 0 by it only while no run is active.
using TiQSPEventCounter = std::atomic<std::int64_t>;

namespace iqsp_error {
constexpr std::int32_t kNone = 0;
constexpr std::int32_t kControlNotPresent = 5000;
constexpr std::int32_t kControlTransfer = 5001;
constexpr std::int32_t kControlTimeout = 5002;
constexpr std::int32_t kControlReadFailed = 5003;
constexpr std::int32_t kControlCount = 5004;
constexpr std::int32_t kControlChecksum = 5005;
constexpr std::int32_t kControlCodon = 5006;
constexpr std::int32_t kControlOpcode = 5007;
constexpr std::int32_t kNakBase = 5008;  // + the box's NAK code
constexpr std::int32_t kAlreadyRunning = 5300;
constexpr std::int32_t kDataNotPresent = 6000;
constexpr std::int32_t kDataReadFailed = 6001;
constexpr std::int32_t kDataChecksum = 6002;
constexpr std::int32_t kDataDropped = 6003;
constexpr std::int32_t kDataRequestFailed = 6004;
constexpr std::int32_t kDataSetTooLarge = 6005;
constexpr std::int32_t kDataMessaging = 6006;
constexpr std::int32_t kInitNotDetected = 7000;
constexpr std::int32_t kInitSpeedString = 7001;
constexpr std::int32_t kInitNotHighSpeed = 7002;
constexpr std::int32_t kInitSetBuffers = 7003;
constexpr std::int32_t kInitVerifyBuffers = 7004;
constexpr std::int32_t kCommandTimeout = 8000;  // + the command code
}  // namespace iqsp_error

// NAK codes of the box with texts of their own.
namespace iqsp_nak {
constexpr std::uint16_t kEraseFailed = 1, kProgramFailed = 2, kIncompleteCommand = 136, kDaughtercardTimeout = 153,
                        kArgumentOutOfRange = 170, kTooManyArguments = 187, kInvalidCommand = 204, kBadLength = 221,
                        kBadCodon = 238, kBadChecksum = 255;
}  // namespace iqsp_nak

// What a window shows when the link cannot start because hidapi is missing.
inline constexpr const char* kiQSPLibraryMissing = "Cannot find \"libhidapi-hidraw.so.0\"";

// The completion callback, called on the command thread:
//   Status 0, Buffer given:  that buffer is full, ByteCount bytes of packets;
//   Status -1, Buffer given: the run was aborted (or failed) with ByteCount (> 0)
//                            bytes in that buffer, which the link no longer fills;
//   Buffer null:             the run has ended; Status is its final error code.
using TiQSPDataCallback = std::function<void(std::int32_t Status, std::uint8_t* Buffer, std::size_t ByteCount)>;

// The event the display is offered. The command thread copies the first event
// packet of a data report here when the slot is empty and calls `wake`; the
// display takes it when it gets round to it. So at most one notification is
// pending, and the display reads a copy rather than the link's report buffer,
// which the next report overwrites.
class TiQSPDisplaySlot {
 public:
  // `wake` runs on the command thread: a window queues a signal there, an
  // unattended caller may Take at once.
  explicit TiQSPDisplaySlot(std::function<void()> wake = {});
  // False (nothing copied, nobody woken) while an offered event is pending.
  bool Offer(int wordsPerEvent, std::span<const std::uint8_t> packet);
  // The pending event, if any; the slot is empty afterwards.
  bool Take(std::vector<std::uint8_t>& packet, int& wordsPerEvent);

 private:
  std::mutex fLock;
  std::function<void()> fWake;
  std::vector<std::uint8_t> fPacket;
  int fWordsPerEvent = 0;
  bool fPending = false;
};

// Loads hidapi and starts the command thread; false when the library (or one
// of its functions) is missing. True at once when the link already runs.
bool iQSPStartup();
// The same over another transport (the simulated box).
bool iQSPStartup(std::shared_ptr<TiQSPTransport> transport);
// Ends a running data run, closes the device and stops the command thread.
void iQSPShutdown();

// Finds and opens the box, checks that it sits on a high-speed port, and sets
// the number of input reports the host keeps for it. DeviceId receives the
// first 8 hexadecimal digits of device string 4.
void iQSPInit(int InputBuffers, std::uint32_t& DeviceId, TiQSPErrorCell& error);
// Sends one control request and waits for its reply (at most TimeoutMs per
// input report read). ResultCount is the number of result words the box sent
// (0 after any failure); min(ResultCount, Result.size()) of them are copied.
void iQSPControl(std::uint16_t Opcode, std::span<const std::uint16_t> Args, int TimeoutMs, std::uint16_t& ResultCount,
                 std::span<std::uint16_t> Result, TiQSPErrorCell& error);
// Starts a data run and returns at once. Counter, error, and Display (may be
// null) must stay alive until the run has ended (the final callback, or
// iQSPAbort returned). A second start while a run is active gives 5300
// rather than waiting for the first run to end.
void iQSPStartData(bool Buffered, TiQSPEventCounter& Counter, TiQSPErrorCell& error, TiQSPDataCallback Callback,
                   TiQSPDisplaySlot* Display);
// Hands the link a buffer of `Size` bytes to fill; it stays the caller's
// memory and must live until the link hands it back (or the run ends).
void iQSPQueueBuffer(std::uint8_t* Buffer, std::size_t Size);
// Ends a data run and returns when the command thread is idle again (so a
// partial-buffer callback has finished). Nothing happens without a run.
void iQSPAbort(TiQSPErrorCell& error);
// The text of an error code; true only for code 0.
bool iQSPErrorText(std::string& text, std::int32_t code);

}  // namespace vortalis
