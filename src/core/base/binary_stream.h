#pragma once
// The one little-endian record encoding shared by protocols, gates, filters,
// data objects, band lists and plates: 32-bit integers, 8-byte doubles,
// 4-byte singles, 1-byte Booleans, strings and arrays prefixed by a 32-bit
// count. The reader works over bytes already in memory so that every count
// is checked against what is left before anything is allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vortalis {

// "Stream Read Error" ("Stream Read Error (integer)" for a single integer),
// followed by where in the record it happened and, for a record that reads
// but makes no sense, why.
class EStreamReadError : public std::runtime_error {
 public:
  explicit EStreamReadError(const std::string& what) : std::runtime_error(what) {}
};

class TBinaryReader {
 public:
  explicit TBinaryReader(std::span<const std::uint8_t> bytes) : fBytes(bytes) {}

  std::int32_t ReadInt32();  // "Stream Read Error (integer)" on a short read
  std::uint32_t ReadUInt32();
  double ReadDouble();
  float ReadSingle();
  bool ReadBool();
  // 32-bit byte count + bytes (8-bit text: UTF-8 when valid, else Latin-1).
  std::string ReadAnsiString();
  // The same, except that a byte count beyond the end of the stream is cut to
  // what remains (for records whose readers are that tolerant).
  std::string ReadAnsiStringClipped();
  // 32-bit count of UTF-16 code units + units, returned as UTF-8.
  std::string ReadWideString();
  std::vector<std::int32_t> ReadInt32Array();
  std::vector<double> ReadDoubleArray();
  std::vector<float> ReadSingleArray();
  // A count that must be backed by at least count*elementSize further bytes.
  std::size_t ReadCount(std::size_t elementSize);
  void ReadBytes(void* out, std::size_t size);

  std::size_t Position() const { return fPos; }
  std::size_t Remaining() const { return fBytes.size() - fPos; }
  bool AtEnd() const { return fPos >= fBytes.size(); }

  // For a record that reads but makes no sense (an unknown version, a count
  // that does not match): "Stream Read Error at byte <position>: <reason>",
  // the position being where the offending field begins.
  [[noreturn]] static void FailAt(std::size_t position, const std::string& reason);

 private:
  [[noreturn]] void ShortRead(const char* what) const;

  std::span<const std::uint8_t> fBytes;
  std::size_t fPos = 0;
};

class TBinaryWriter {
 public:
  void WriteInt32(std::int32_t v);
  void WriteUInt32(std::uint32_t v);
  void WriteDouble(double v);
  void WriteSingle(float v);
  void WriteBool(bool v);
  void WriteAnsiString(const std::string& s);
  void WriteWideString(const std::string& utf8);
  void WriteInt32Array(std::span<const std::int32_t> a);
  void WriteDoubleArray(std::span<const double> a);
  void WriteSingleArray(std::span<const float> a);
  void WriteBytes(const void* data, std::size_t size);

  const std::vector<std::uint8_t>& Bytes() const { return fBytes; }
  std::vector<std::uint8_t> Take() { return std::move(fBytes); }

 private:
  std::vector<std::uint8_t> fBytes;
};

// Whole file into memory; throws std::runtime_error naming the file on failure.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// Writes bytes to a temporary file in the target's folder and renames it into
// place, so a failed write never leaves a half-written file under `path`.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// A new file written through a temporary file in the target's folder and
// renamed into place by Commit. A write that fails (no rights, disk full) or
// is abandoned (an exception on the way, no Commit) removes the temporary
// file and leaves whatever was under the target's name untouched. Writes are
// gathered in a 1 MiB buffer, so many small writes cost little.
// Errors throw std::runtime_error: "Cannot create file <path>: <reason>" or
// "Cannot write file <path>: <reason>".
class TAtomicFile {
 public:
  explicit TAtomicFile(std::string path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  void Write(const void* data, std::size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  std::int64_t Position() const { return fFilePos + static_cast<std::int64_t>(fUsed); }
  // Moves the write position; a gap left beyond the end reads as zeros.
  void Seek(std::int64_t pos);
  // Reads back `size` bytes written at `pos`; the write position stays.
  void Read(std::int64_t pos, void* out, std::size_t size);
  // Finishes the file and renames it to the target's name.
  void Commit();
  const std::string& Path() const { return fPath; }

 private:
  struct TClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void Flush();
  [[noreturn]] void Fail(const char* what) const;

  std::string fPath;
  std::filesystem::path fTemp;
  std::unique_ptr<std::FILE, TClose> fFile;
  std::unique_ptr<char[]> fBuffer;
  std::size_t fUsed = 0;
  std::int64_t fFilePos = 0;  // where the buffer goes in the file
  bool fCommitted = false;
};

}  // namespace vortalis
