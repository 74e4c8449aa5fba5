#include "core/acquisition/acquisition_session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "core/acquisition/iqsp_wire.h"
#include "core/base/number_text.h"
#include "core/fcs/fcs_writer.h"
#include "core/shell/settings.h"

namespace vortalis {

namespace {

constexpr int kControlTimeoutMs = 1000;
constexpr int kBackgroundTimeoutMs = 20000;
constexpr int kFirstMasked = 32;

// A control's text as a number, or the conversion message the action fails with.
double Number(const std::string& text) {
  const auto v = ParseDouble(text);
  if (!v) throw std::invalid_argument("'" + text + "' is not a valid floating point value");
  return *v;
}

void PutDWord(TiQSPConfigTable& table, std::size_t index, std::uint32_t value) {
  table[index] = static_cast<std::uint16_t>(value & 0xFFFF);
  table[index + 1] = static_cast<std::uint16_t>(value >> 16);
}

// A tick count that fits the table's 32-bit word pair.
std::uint32_t Ticks(double v) {
  const long long t = RoundHalfEven(v);
  return static_cast<std::uint32_t>(std::clamp<long long>(t, 0, 0xFFFFFFFFLL));
}

}  // namespace

double UnitFactor(const std::string& unit) {
  if (unit == "mS") return 100000;
  if (unit == "uS") return 100;
  if (unit == "nS") return 0.1;
  return 1;
}

void ApplyRunSettings(TiQSPConfigTable& table, const TRunSettings& s, TAcquisitionKind kind) {
  using namespace iqsp_word;
  const bool mif = kind == TAcquisitionKind::Mif;
  std::uint32_t period = 100000;
  if (!mif || !s.rateHz.empty()) {
    const double rate = Number(s.rateHz);
    // A rate of 0 or less has no period; the slowest the words can hold.
    period = rate > 0 ? Ticks(1e8 / rate) : 0xFFFFFFFFu;
  }
  const double integ = mif && s.integTime.empty() ? 15 : Number(s.integTime);
  const std::uint32_t ticks = Ticks(integ * UnitFactor(s.unit));
  table[kWriteZero] = 0;
  for (std::size_t i = 0; i < 4; ++i) PutDWord(table, kTriggerPeriods + 2 * i, period);
  PutDWord(table, kIntegrationTime, ticks);
  table[kTriggerMode] = s.internalTrigger ? 1 : 0;
  const bool width = !s.internalTrigger && (!mif || s.boxCar);
  if (!mif) table[kTimeStamp] = 1;
  table[kWidthCompanion] = table[kEventWidth] = width ? 1 : 0;
  table[kBackground] = s.background ? 4 : 0;
}

TRunSettings ShowConfiguration(const TiQSPConfigTable& table, const std::string& unit) {
  using namespace iqsp_word;
  TRunSettings s;
  s.unit = unit;
  s.internalTrigger = table[kTriggerMode] != 0;
  const std::uint32_t period = ConfigDWord(table, kTriggerPeriods);
  s.rateHz = period > 0 ? FormatShortest(1e8 / period) : "0";
  s.integTime = FormatShortest(ConfigDWord(table, kIntegrationTime) / UnitFactor(unit));
  s.background = (table[kBackground] & 4) != 0;
  s.boxCar = table[kWidthCompanion] != 0;
  return s;
}

std::string PacketLogPath() { return ProgramPaths().userFolder + "/Buffer.log"; }

// --- session ---------------------------------------------------------------

TAcquisitionSession::TAcquisitionSession(std::shared_ptr<TiQSPTransport> transport)
    : fTransport(std::move(transport)), fLogPath(PacketLogPath()) {
  fStarted = fTransport && iQSPStartup(fTransport);
  if (!fStarted) {
    error = -1;
    return;
  }
  fBuffer1.resize(kBufferBytes);
  fBuffer2.resize(kBufferBytes);
}

TAcquisitionSession::~TAcquisitionSession() {
  if (fStarted) {
    Abort();
    iQSPShutdown();
  }
  CloseLog();
}

void TAcquisitionSession::Init() {
  if (!fStarted) return;
  error = 0;
  std::uint32_t id = 0;
  iQSPInit(kInputBuffers, id, error);
}

void TAcquisitionSession::WriteConfig(std::uint16_t memory) {
  if (!fStarted || error != 0) return;
  table[iqsp_word::kWriteZero] = 0;
  std::vector<std::uint16_t> args{memory};
  args.insert(args.end(), table.begin(), table.begin() + iqsp_word::kWrittenWords);
  std::uint16_t count = 0;
  iQSPControl(iqsp_wire::kOpWriteConfig, args, kControlTimeoutMs, count, {}, error);
}

bool TAcquisitionSession::ReadConfig(std::uint16_t memory) {
  if (!fStarted || error != 0) return false;
  const std::uint16_t args[] = {memory};
  std::uint16_t count = 0;
  TiQSPConfigTable read{};
  iQSPControl(iqsp_wire::kOpReadConfig, args, kControlTimeoutMs, count, read, error);
  if (error != 0) return false;
  // A short reply changes only the words it brought.
  std::copy(read.begin(), read.begin() + std::min<std::size_t>(count, read.size()), table.begin());
  return true;
}

bool TAcquisitionSession::RunBackground() {
  if (!fStarted || error != 0) return false;
  const std::uint16_t args[] = {iqsp_wire::kKey1, iqsp_wire::kKey2, 2};
  std::uint16_t count = 0;
  iQSPControl(iqsp_wire::kOpBackground, args, kBackgroundTimeoutMs, count, {}, error);
  return error == 0;
}

std::string TAcquisitionSession::ErrorText() const {
  const std::int32_t code = error;
  if (code == 0) return {};
  std::string text;
  iQSPErrorText(text, code);
  return text;
}

void TAcquisitionSession::StartData(bool buffered, TiQSPDisplaySlot* display, TiQSPDataCallback callback) {
  if (!fStarted) return;
  iQSPQueueBuffer(fBuffer1.data(), fBuffer1.size());
  if (buffered) iQSPQueueBuffer(fBuffer2.data(), fBuffer2.size());
  iQSPStartData(buffered, counter, error, std::move(callback), display);
}

void TAcquisitionSession::BuildDecoder() {
  decoder.emplace(TiQSPDecoder::FromConfig(table, true));
  if (LogOpen() && !fLogDecoder) fLogDecoder = decoder;
}

TiQSPDecoder TAcquisitionSession::LogDecoder() const {
  if (fLogDecoder) return *fLogDecoder;
  return decoder ? *decoder : TiQSPDecoder::FromConfig(table, true);
}

void TAcquisitionSession::Requeue(std::uint8_t* buffer) {
  if (fStarted) iQSPQueueBuffer(buffer, kBufferBytes);
}

void TAcquisitionSession::Abort() {
  if (fStarted) iQSPAbort(error);
}

void TAcquisitionSession::CreateLog() {
  std::lock_guard l(fLogLock);
  if (fLog) std::fclose(fLog);
  fLogDecoder.reset();
  fLog = std::fopen(fLogPath.c_str(), "wb");
  if (!fLog) throw std::runtime_error("Cannot create file " + fLogPath + ": " + std::strerror(errno));
}

bool TAcquisitionSession::LogOpen() const {
  std::lock_guard l(fLogLock);
  return fLog != nullptr;
}

void TAcquisitionSession::WriteLog(const std::uint8_t* data, std::size_t bytes) {
  std::lock_guard l(fLogLock);
  if (!fLog || bytes == 0) return;
  if (std::fwrite(data, 1, bytes, fLog) != bytes)
    throw std::runtime_error("Cannot write file " + fLogPath + ": " + std::strerror(errno));
}

void TAcquisitionSession::CloseLog() {
  std::lock_guard l(fLogLock);
  if (fLog) std::fclose(fLog);
  fLog = nullptr;
}

// --- saving ----------------------------------------------------------------

std::int64_t SaveChannels(const TiQSPDecoder& decoder, const std::string& packetFile, const std::string& fcsFile,
                          const std::vector<bool>& mask, const std::vector<std::string>& names,
                          std::int64_t maxPackets) {
  std::ifstream in(packetFile, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file " + packetFile);
  int selected = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] && kFirstMasked + static_cast<int>(i) < decoder.ParamCount()) ++selected;
  if (selected == 0) throw std::runtime_error("The event layout has none of the chosen channels to save");

  TFCSWrite w(fcsFile, "3.2");
  w.SetValue("$DATATYPE", "F");
  w.SetValue("$PAR", std::to_string(selected));
  w.SetValue("$MODE", "L");
  w.SetValue("$BYTEORD", "1,2,3,4");
  w.SetValue("$TOT", "0");
  w.SetValue("$NEXTDATA", "0");
  for (int j = 1, i = 0; j <= selected; ++i) {
    if (!mask[static_cast<std::size_t>(i)] || kFirstMasked + i >= decoder.ParamCount()) continue;
    const std::string p = "$P" + std::to_string(j);
    w.SetValue(p + "B", "32");
    // $PnE is required of every FCS 3 parameter; these are linear values.
    w.SetValue(p + "E", "0,0");
    w.SetValue(p + "R", "2240");
    w.SetValue(p + "N", static_cast<std::size_t>(i) < names.size() ? names[static_cast<std::size_t>(i)] : "");
    ++j;
  }
  w.BeginData();

  const auto packetBytes = static_cast<std::size_t>(decoder.PacketLength());
  std::vector<std::uint8_t> chunk(packetBytes * 4096);
  std::vector<double> values(static_cast<std::size_t>(decoder.ParamCount()));
  std::vector<double> chosen;
  std::vector<float> row;
  std::int64_t packets = 0;
  bool done = false;
  while (!done) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got < packetBytes) break;
    for (std::size_t at = 0; at + packetBytes <= got; at += packetBytes) {
      std::uint16_t header = 0;
      decoder.Convert(std::span(chunk.data() + at, packetBytes), values, header, mask, chosen);
      if (TiQSPDecoder::IsRealEvent(header)) {
        row.assign(chosen.begin(), chosen.end());
        w.WriteData(row);
      }
      if (maxPackets >= 1 && ++packets >= maxPackets) {
        done = true;
        break;
      }
    }
    // A tail shorter than a packet at the end of the file is left out.
    if (got < chunk.size()) break;
  }
  w.EndData(0);
  return w.Count;
}

}  // namespace vortalis
