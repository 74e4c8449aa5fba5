#include "core/acquisition/iqsp_decoder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vortalis {

namespace {

constexpr double kValueScale = 560.0 / 16384.0;
constexpr double kWidthScale = 0.01;
constexpr int kFlipCount = 32;

inline std::uint16_t WordAt(const std::uint8_t* p, std::size_t word) {
  return static_cast<std::uint16_t>(p[2 * word] | (p[2 * word + 1] << 8));
}

inline double DWordAt(const std::uint8_t* p, std::size_t word) {
  return static_cast<double>(WordAt(p, word)) + 65536.0 * static_cast<double>(WordAt(p, word + 1));
}

// Reads up to `size` bytes; returns how many were read.
std::size_t ReadSome(std::ifstream& in, std::uint8_t* data, std::size_t size) {
  in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount());
}

}  // namespace

TiQSPDecoder::TiQSPDecoder(std::uint16_t nc0, std::uint16_t nc1, std::uint16_t nc2, std::uint16_t nc3, std::uint16_t R_,
                           std::uint16_t ts_, std::uint16_t bw_, std::uint32_t tickCount, bool flip_)
    : nc{nc0, nc1, nc2, nc3},
      R(R_ != 0),
      ts(ts_ != 0),
      bw(bw_ != 0),
      tsr(static_cast<double>(tickCount) * 1e-8),
      flip(flip_) {
  int blocks = 0;
  fChannelCount = 0;
  for (const std::uint16_t n : nc) {
    blocks += (n + 7) / 8;
    fChannelCount += n;
  }
  // The flags enter the sizes as 0 or 1 whatever their words hold, so that
  // the length always matches what Convert consumes.
  fParamCount = fChannelCount + int{ts} + int{bw};
  fPacketLength = 2 * (blocks * (int{R} + 1) + fChannelCount + 2 * int{ts} + 2 * int{bw} + 1);
  tmpdbl.resize(static_cast<std::size_t>(fParamCount));
}

TiQSPDecoder TiQSPDecoder::FromConfig(const TiQSPConfigTable& table, bool flip) {
  using namespace iqsp_word;
  return TiQSPDecoder(table[kChannelCounts], table[kChannelCounts + 1], table[kChannelCounts + 2],
                      table[kChannelCounts + 3], table[kBlockTrailer], table[kTimeStamp], table[kEventWidth],
                      ConfigDWord(table, kTickCount), flip);
}

void TiQSPDecoder::Convert(std::span<const std::uint8_t> packet, std::span<double> dest, std::uint16_t& header) const {
  if (packet.size() < static_cast<std::size_t>(fPacketLength))
    throw std::invalid_argument("TiQSPDecoder.Convert: packet shorter than PacketLength");
  if (dest.size() < static_cast<std::size_t>(fParamCount))
    throw std::invalid_argument("TiQSPDecoder.Convert: destination shorter than ParamCount");
  const std::uint8_t* p = packet.data();
  header = WordAt(p, 0);
  std::size_t word = 1, out = 0;
  std::array<int, 4> left{nc[0], nc[1], nc[2], nc[3]};
  int remaining = fChannelCount;
  while (remaining > 0) {
    for (int& group : left) {
      const int m = std::min(group, 8);
      if (m == 0) continue;
      group -= m;
      remaining -= m;
      const std::uint16_t signs = WordAt(p, word + static_cast<std::size_t>(m));
      for (int i = 0; i < m; ++i) {
        const double v = WordAt(p, word + static_cast<std::size_t>(i));
        dest[out++] = ((signs >> i) & 1 ? -v : v) * kValueScale;
      }
      word += static_cast<std::size_t>(m) + 1 + (R ? 1 : 0);
    }
  }
  if (ts) {
    dest[out++] = tsr * DWordAt(p, word);
    word += 2;
  }
  if (bw) dest[out++] = DWordAt(p, word) * kWidthScale;
  if (flip && fParamCount >= kFlipCount) std::reverse(dest.begin(), dest.begin() + kFlipCount);
}

void TiQSPDecoder::Convert(std::span<const std::uint8_t> packet, std::span<float> dest, std::uint16_t& header) {
  if (dest.size() < tmpdbl.size())
    throw std::invalid_argument("TiQSPDecoder.Convert: destination shorter than ParamCount");
  Convert(packet, std::span<double>(tmpdbl), header);
  std::transform(tmpdbl.begin(), tmpdbl.end(), dest.begin(), [](double v) { return static_cast<float>(v); });
}

void TiQSPDecoder::Convert(std::span<const std::uint8_t> packet, std::span<double> dest, std::uint16_t& header,
                           const std::vector<bool>& mask, std::vector<double>& selected) const {
  Convert(packet, dest, header);
  selected.clear();
  for (int p = kFlipCount; p < fParamCount; ++p) {
    const auto m = static_cast<std::size_t>(p - kFlipCount);
    if (m < mask.size() && mask[m]) selected.push_back(dest[static_cast<std::size_t>(p)]);
  }
}

TiQSPEventTable TiQSPDecoder::AsMatrix(const std::string& fileName, const std::vector<bool>& Params) const {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open \"" + fileName + "\"");
  const auto packetLength = static_cast<std::size_t>(fPacketLength);
  // Whole packets per read, about 1 MiB at a time.
  const std::size_t perRead = std::max<std::size_t>(1, (std::size_t{1} << 20) / packetLength);
  std::vector<std::uint8_t> buffer(perRead * packetLength);

  // Pass 1: count the real events among the whole packets.
  std::size_t packets = 0, events = 0;
  for (;;) {
    const std::size_t got = ReadSome(in, buffer.data(), buffer.size()) / packetLength;
    for (std::size_t k = 0; k < got; ++k)
      if (IsRealEvent(WordAt(buffer.data() + k * packetLength, 0))) ++events;
    packets += got;
    if (got < perRead) break;
  }

  std::vector<std::size_t> columns;
  for (std::size_t p = 0; p < tmpdbl.size(); ++p)
    if (p < Params.size() && Params[p]) columns.push_back(p);
  TiQSPEventTable table;
  table.cols = columns.size();
  table.values.resize(events * table.cols);

  // Pass 2: the same packets again, decoded. A file that shrank in between
  // gives fewer rows rather than garbage.
  in.clear();
  in.seekg(0);
  std::vector<double> row(tmpdbl.size());
  std::size_t stored = 0;
  for (std::size_t done = 0; done < packets && stored < events;) {
    const std::size_t want = std::min(perRead, packets - done);
    const std::size_t got = ReadSome(in, buffer.data(), want * packetLength) / packetLength;
    for (std::size_t k = 0; k < got && stored < events; ++k) {
      const std::span<const std::uint8_t> packet(buffer.data() + k * packetLength, packetLength);
      if (!IsRealEvent(WordAt(packet.data(), 0))) continue;
      std::uint16_t header = 0;
      Convert(packet, std::span<double>(row), header);
      float* out = table.values.data() + stored * table.cols;
      for (std::size_t c = 0; c < columns.size(); ++c) out[c] = static_cast<float>(row[columns[c]]);
      ++stored;
    }
    done += got;
    if (got < want) break;
  }
  table.EventNum = stored;
  table.values.resize(stored * table.cols);
  return table;
}

}  // namespace vortalis
