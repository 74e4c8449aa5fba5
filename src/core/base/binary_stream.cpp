#include "core/base/binary_stream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "core/base/text_codec.h"

namespace vortalis {

static_assert(std::endian::native == std::endian::little, "the record encoding assumes a little-endian host");

void TBinaryReader::ShortRead(const char* what) const {
  throw EStreamReadError(std::string(what) + " at byte " + std::to_string(fPos));
}

void TBinaryReader::FailAt(std::size_t position, const std::string& reason) {
  throw EStreamReadError("Stream Read Error at byte " + std::to_string(position) + ": " + reason);
}

void TBinaryReader::ReadBytes(void* out, std::size_t size) {
  if (size > Remaining()) ShortRead("Stream Read Error");
  if (size == 0) return;
  std::memcpy(out, fBytes.data() + fPos, size);
  fPos += size;
}

std::int32_t TBinaryReader::ReadInt32() {
  if (Remaining() < 4) ShortRead("Stream Read Error (integer)");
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
  const std::size_t at = fPos;
  const std::int32_t n = ReadInt32();
  if (n < 0) FailAt(at, "negative count " + std::to_string(n));
  const auto count = static_cast<std::size_t>(n);
  if (elementSize != 0 && count > Remaining() / elementSize)
    FailAt(at, "count " + std::to_string(n) + " is larger than the rest of the record");
  return count;
}

std::string TBinaryReader::ReadAnsiString() {
  const std::size_t n = ReadCount(1);
  std::string raw(n, '\0');
  ReadBytes(raw.data(), n);
  return EightBitToUtf8(raw);
}

std::string TBinaryReader::ReadAnsiStringClipped() {
  const std::size_t at = fPos;
  const std::int32_t n = ReadInt32();
  if (n < 0) FailAt(at, "negative length " + std::to_string(n));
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
  // A folder opens as a stream too, and its "size" can be gigantic.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error("Cannot open file " + path);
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
  TAtomicFile file(path);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

namespace {
constexpr std::size_t kAtomicBuffer = std::size_t{1} << 20;

std::string ErrnoText() { return std::generic_category().message(errno); }
}  // namespace

TAtomicFile::TAtomicFile(std::string path) : fPath(std::move(path)), fBuffer(new char[kAtomicBuffer]) {
  namespace fs = std::filesystem;
  const fs::path target(fPath);
  if (target.filename().empty()) {
    errno = EISDIR;
    Fail("Cannot create file ");
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  // Exclusive creation: a name another writer already holds is never shared.
  for (int attempt = 0; attempt < 16 && !fFile; ++attempt) {
    // Built piece by piece: "." + string&& trips a false -Wrestrict in GCC 12.
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += std::to_string(rd());
    name += ".tmp";
    fTemp = folder / name;
    fFile.reset(std::fopen(fTemp.c_str(), "wb+x"));
    if (!fFile && errno != EEXIST) break;
  }
  if (!fFile) Fail("Cannot create file ");
  // The object buffers by itself.
  std::setvbuf(fFile.get(), nullptr, _IONBF, 0);
}

TAtomicFile::~TAtomicFile() {
  if (fCommitted) return;
  fFile.reset();
  std::error_code ec;
  if (!fTemp.empty()) std::filesystem::remove(fTemp, ec);
}

void TAtomicFile::Fail(const char* what) const { throw std::runtime_error(what + fPath + ": " + ErrnoText()); }

void TAtomicFile::Flush() {
  if (fUsed == 0) return;
  if (std::fwrite(fBuffer.get(), 1, fUsed, fFile.get()) != fUsed) Fail("Cannot write file ");
  fFilePos += static_cast<std::int64_t>(fUsed);
  fUsed = 0;
}

void TAtomicFile::Write(const void* data, std::size_t size) {
  if (fCommitted) throw std::logic_error("TAtomicFile: write after Commit");
  if (fUsed + size > kAtomicBuffer) Flush();
  if (size >= kAtomicBuffer) {
    if (std::fwrite(data, 1, size, fFile.get()) != size) Fail("Cannot write file ");
    fFilePos += static_cast<std::int64_t>(size);
    return;
  }
  std::memcpy(fBuffer.get() + fUsed, data, size);
  fUsed += size;
}

void TAtomicFile::Seek(std::int64_t pos) {
  if (pos < 0) throw std::invalid_argument("TAtomicFile: negative position");
  Flush();
  if (fseeko(fFile.get(), static_cast<off_t>(pos), SEEK_SET) != 0) Fail("Cannot write file ");
  fFilePos = pos;
}

void TAtomicFile::Read(std::int64_t pos, void* out, std::size_t size) {
  Flush();
  if (pos < 0 || fseeko(fFile.get(), static_cast<off_t>(pos), SEEK_SET) != 0 ||
      std::fread(out, 1, size, fFile.get()) != size)
    Fail("Cannot read back file ");
  if (fseeko(fFile.get(), static_cast<off_t>(fFilePos), SEEK_SET) != 0) Fail("Cannot write file ");
}

void TAtomicFile::Commit() {
  if (fCommitted) return;
  Flush();
  if (std::fflush(fFile.get()) != 0) Fail("Cannot write file ");
  // Some file systems report a full disk only when the file is closed.
  if (std::fclose(fFile.release()) != 0) Fail("Cannot write file ");
  std::error_code ec;
  std::filesystem::rename(fTemp, fPath, ec);
  if (ec) throw std::runtime_error("Cannot write file " + fPath + ": " + ec.message());
  fCommitted = true;
}

}  // namespace vortalis
