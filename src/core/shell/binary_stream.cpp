#include "core/shell/binary_stream.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/shell/text_codec.h"

namespace vortalis {

static_assert(std::endian::native == std::endian::little, "the record encoding assumes a little-endian host");

void TBinaryReader::ReadBytes(void* out, std::size_t size) {
  if (size > Remaining()) throw EStreamReadError();
  if (size == 0) return;
  std::memcpy(out, fBytes.data() + fPos, size);
  fPos += size;
}

std::int32_t TBinaryReader::ReadInt32() {
  if (Remaining() < 4) throw EStreamReadError("Stream Read Error (integer)");
  std::int32_t v;
  ReadBytes(&v, 4);
  return v;
}

std::uint32_t TBinaryReader::ReadUInt32() { return static_cast<std::uint32_t>(ReadInt32()); }

double TBinaryReader::ReadDouble() {
  double v;
  ReadBytes(&v, 8);
  return v;
}

float TBinaryReader::ReadSingle() {
  float v;
  ReadBytes(&v, 4);
  return v;
}

bool TBinaryReader::ReadBool() {
  std::uint8_t v;
  ReadBytes(&v, 1);
  return v != 0;
}

std::size_t TBinaryReader::ReadCount(std::size_t elementSize) {
  const std::int32_t n = ReadInt32();
  if (n < 0) throw EStreamReadError();
  const auto count = static_cast<std::size_t>(n);
  if (elementSize != 0 && count > Remaining() / elementSize) throw EStreamReadError();
  return count;
}

std::string TBinaryReader::ReadAnsiString() {
  const std::size_t n = ReadCount(1);
  std::string raw(n, '\0');
  ReadBytes(raw.data(), n);
  return EightBitToUtf8(raw);
}

std::string TBinaryReader::ReadAnsiStringClipped() {
  const std::int32_t n = ReadInt32();
  if (n < 0) throw EStreamReadError();
  const std::size_t size = std::min(static_cast<std::size_t>(n), Remaining());
  std::string raw(size, '\0');
  ReadBytes(raw.data(), size);
  return EightBitToUtf8(raw);
}

std::string TBinaryReader::ReadWideString() {
  const std::size_t n = ReadCount(2);
  std::u16string units(n, u'\0');
  ReadBytes(units.data(), n * 2);
  return Utf16ToUtf8(units);
}

std::vector<std::int32_t> TBinaryReader::ReadInt32Array() {
  std::vector<std::int32_t> a(ReadCount(4));
  ReadBytes(a.data(), a.size() * 4);
  return a;
}

std::vector<double> TBinaryReader::ReadDoubleArray() {
  std::vector<double> a(ReadCount(8));
  ReadBytes(a.data(), a.size() * 8);
  return a;
}

std::vector<float> TBinaryReader::ReadSingleArray() {
  std::vector<float> a(ReadCount(4));
  ReadBytes(a.data(), a.size() * 4);
  return a;
}

void TBinaryWriter::WriteBytes(const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  fBytes.insert(fBytes.end(), p, p + size);
}

void TBinaryWriter::WriteInt32(std::int32_t v) { WriteBytes(&v, 4); }
void TBinaryWriter::WriteUInt32(std::uint32_t v) { WriteBytes(&v, 4); }
void TBinaryWriter::WriteDouble(double v) { WriteBytes(&v, 8); }
void TBinaryWriter::WriteSingle(float v) { WriteBytes(&v, 4); }
void TBinaryWriter::WriteBool(bool v) {
  const std::uint8_t b = v ? 1 : 0;
  WriteBytes(&b, 1);
}

void TBinaryWriter::WriteAnsiString(const std::string& s) {
  WriteInt32(static_cast<std::int32_t>(s.size()));
  WriteBytes(s.data(), s.size());
}

void TBinaryWriter::WriteWideString(const std::string& utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  WriteInt32(static_cast<std::int32_t>(units.size()));
  WriteBytes(units.data(), units.size() * 2);
}

void TBinaryWriter::WriteInt32Array(std::span<const std::int32_t> a) {
  WriteInt32(static_cast<std::int32_t>(a.size()));
  WriteBytes(a.data(), a.size_bytes());
}

void TBinaryWriter::WriteDoubleArray(std::span<const double> a) {
  WriteInt32(static_cast<std::int32_t>(a.size()));
  WriteBytes(a.data(), a.size_bytes());
}

void TBinaryWriter::WriteSingleArray(std::span<const float> a) {
  WriteInt32(static_cast<std::int32_t>(a.size()));
  WriteBytes(a.data(), a.size_bytes());
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file " + path);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (!in) throw std::runtime_error("Cannot read file " + path);
  return bytes;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  std::string tempName = ".";
  tempName += target.filename().string();
  tempName += '.';
  tempName += std::to_string(rd());
  tempName += ".tmp";
  const fs::path temp = folder / tempName;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot create file " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      throw std::runtime_error("Cannot write file " + path);
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("Cannot write file " + path);
  }
}

}  // namespace vortalis
