#pragma once
// What the acquisition windows share below the screen: the link started for
// the window's lifetime, the module's configuration table, error cell and
// event counter, the configuration rules of the windows' controls, the two
// stream buffers and the raw-packet log ("Buffer.log"), and the save of a
// recording with one parameter per chosen channel.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/acquisition/iqsp_config.h"
#include "core/acquisition/iqsp_decoder.h"
#include "core/acquisition/iqsp_link.h"
#include "core/acquisition/iqsp_transport.h"

namespace vortalis {

// What the configuration controls say.
struct TRunSettings {
  bool internalTrigger = false;  // "TriggerMode": Edge / Internal
  std::string rateHz;            // " Rate Hz"
  std::string integTime;         // "IntegTime"
  std::string unit = "uS";       // its unit box
  bool background = false;       // "Background subtraction"
  bool boxCar = false;           // "BoxCar" (MIF window)
};

enum class TAcquisitionKind { ZavudIda, Mif };

// 10 ns ticks per unit of "IntegTime": "mS" 100000, "uS" 100, "nS" 0.1, else 1.
double UnitFactor(const std::string& unit);

// Writes the controls into the table as a window does before sending it.
// ZavudIda: rate and integration time must be numbers (std::invalid_argument
// naming the text otherwise), time stamps on, words 90 and 91 on for Edge.
// MIF: an empty rate gives periods of 100000 ticks and an empty integration
// time 15 units; words 90 and 91 on for Edge with "BoxCar"; word 72 kept.
void ApplyRunSettings(TiQSPConfigTable& table, const TRunSettings& s, TAcquisitionKind kind);
// The table as the controls show it (the unit stays the one given).
TRunSettings ShowConfiguration(const TiQSPConfigTable& table, const std::string& unit);

// The per-user folder's "Buffer.log".
std::string PacketLogPath();

class TAcquisitionSession {
 public:
  static constexpr int kInputBuffers = 200;
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  // Starts the link over `transport`; null (hidapi missing) leaves the link
  // down: LinkStarted() is false and the error cell holds -1.
  explicit TAcquisitionSession(std::shared_ptr<TiQSPTransport> transport);
  // Aborts a run and shuts the link down.
  ~TAcquisitionSession();
  TAcquisitionSession(const TAcquisitionSession&) = delete;
  TAcquisitionSession& operator=(const TAcquisitionSession&) = delete;

  bool LinkStarted() const { return fStarted; }
  const std::shared_ptr<TiQSPTransport>& Transport() const { return fTransport; }

  // Error cell := 0, then finds and opens the box.
  void Init();
  // Opcode 3 with the memory type and table words 0 ... 1247 (word 7 cleared).
  void WriteConfig(std::uint16_t memory);
  // Opcode 4 into the table; true on success.
  bool ReadConfig(std::uint16_t memory);
  // Opcode 7 (85, 170, 2); true on success.
  bool RunBackground();
  // The text of the error cell, empty when it is 0.
  std::string ErrorText() const;

  // The decoder of the table's event layout (flip on), built at each start.
  // The first one built while a log is open is kept as the log's own.
  void BuildDecoder();
  // The layout the log was recorded in (the table's when nothing recorded).
  TiQSPDecoder LogDecoder() const;
  // Queues buffer 1, and buffer 2 when recording, and starts the stream.
  void StartData(bool buffered, TiQSPDisplaySlot* display, TiQSPDataCallback callback);
  // Hands a buffer back to the link (after it was written to the log).
  void Requeue(std::uint8_t* buffer);
  // Ends a run; the partial buffer has been handed over when it returns.
  void Abort();

  // The log: created empty, appended to from either thread, closed.
  void CreateLog();
  bool LogOpen() const;
  void WriteLog(const std::uint8_t* data, std::size_t bytes);
  void CloseLog();
  const std::string& LogPath() const { return fLogPath; }

  TiQSPConfigTable table{};
  TiQSPErrorCell error{0};
  TiQSPEventCounter counter{0};
  std::optional<TiQSPDecoder> decoder;

 private:
  std::optional<TiQSPDecoder> fLogDecoder;
  std::shared_ptr<TiQSPTransport> fTransport;
  bool fStarted = false;
  std::vector<std::uint8_t> fBuffer1, fBuffer2;
  std::string fLogPath;
  mutable std::mutex fLogLock;
  std::FILE* fLog = nullptr;
};

// Saves a recorded log as an FCS 3.2 file with one single-precision parameter
// per true entry of `mask` (parameter 32 + entry), named by `names`. With
// maxPackets >= 1 at most that many packets are read (real events or not).
// Returns the events written; throws std::runtime_error on file trouble.
std::int64_t SaveChannels(const TiQSPDecoder& decoder, const std::string& packetFile, const std::string& fcsFile,
                          const std::vector<bool>& mask, const std::vector<std::string>& names,
                          std::int64_t maxPackets);

}  // namespace vortalis
