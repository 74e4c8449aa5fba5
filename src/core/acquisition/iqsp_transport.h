#pragma once
// What the iQSP link needs of a USB HID device, so that the same link drives
// a real box (through hidapi) and the simulated one. Reports are passed with
// their report ID in byte 0, as HID sends and receives them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vortalis {

// A manual-reset event set by one thread and looked at by another: the
// link's abort, which a pending read notices between its short waits.
class TiQSPSignal {
 public:
  void Set() { fSet.store(true, std::memory_order_release); }
  void Reset() { fSet.store(false, std::memory_order_release); }
  bool IsSet() const { return fSet.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> fSet{false};
};

// Report lengths in bytes, the report ID byte included.
struct TiQSPReportLengths {
  std::size_t input = 0, output = 0, feature = 0;
};

struct TiQSPDeviceInfo {
  std::string path;
  std::uint16_t vendorId = 0, productId = 0;
  std::string product, serial;
};

enum class TiQSPRead { Done, TimedOut, Aborted, Failed };

// One opened box. Every call comes from the link's command thread.
class TiQSPDevice {
 public:
  virtual ~TiQSPDevice() = default;
  virtual TiQSPReportLengths ReportLengths() const = 0;
  // Sends one output report; false when it did not go out.
  virtual bool WriteOutput(std::span<const std::uint8_t> report) = 0;
  // Reads the next input report into `report` (`got`: its length). Waits at
  // most `timeoutMs` (negative: without limit) and gives up with Aborted as
  // soon as `abort` (when given) is set. Failed: the device is gone.
  virtual TiQSPRead ReadInput(std::span<std::uint8_t> report, int timeoutMs, const TiQSPSignal* abort,
                              std::size_t& got) = 0;
  virtual bool SetFeature(std::span<const std::uint8_t> report) = 0;
  // `report[0]` holds the report ID on entry.
  virtual bool GetFeature(std::span<std::uint8_t> report) = 0;
  // USB string descriptor `index` as UTF-8; nothing when it cannot be read.
  virtual std::optional<std::string> IndexedString(int index) = 0;
  // The number of input reports the host keeps for the link to read.
  virtual bool SetNumInputBuffers(int count) = 0;
  virtual std::optional<int> GetNumInputBuffers() = 0;
};

// Finds and opens boxes.
class TiQSPTransport {
 public:
  virtual ~TiQSPTransport() = default;
  virtual std::vector<TiQSPDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
  // The first device with these ids that opens; null when there is none.
  virtual std::unique_ptr<TiQSPDevice> Open(std::uint16_t vendorId, std::uint16_t productId) = 0;
};

// HID keeps between 2 and 512 input reports for a reader.
constexpr int kMinInputBuffers = 2, kMaxInputBuffers = 512;

}  // namespace vortalis
