/*
 * Saves a list of data objects as the 32-bit integer 1, their count and each object's own record,
 * built in memory and then written with WriteFileAtomically. Loading reads the same order back,
 * and any stream error while parsing becomes an EReadError naming the file.
 */
#include "core/images/class_set.h"

#include "core/base/binary_stream.h"
#include "core/base/file_input.h"

namespace vortalis {

namespace {

constexpr std::int32_t kClassSetVersion = 1;

}  // namespace

void SaveClassSet(const std::string& path, const std::vector<std::shared_ptr<TData>>& classes) {
  TBinaryWriter w;
  w.WriteInt32(kClassSetVersion);
  w.WriteInt32(static_cast<std::int32_t>(classes.size()));
  for (const auto& c : classes) c->SaveToStream(w);
  WriteFileAtomically(path, w.Bytes());
}

std::vector<std::shared_ptr<TData>> LoadClassSet(const std::string& path) {
  RequireRegularFile(path);
  const auto bytes = ReadWholeFile(path);
  try {
    TBinaryReader r(bytes);
    const std::int32_t version = r.ReadInt32();
    if (version != kClassSetVersion)
      TBinaryReader::FailAt(0, "not a class set (it begins with " + std::to_string(version) + ", not 1)");
    // A data-object record takes far more than 4 bytes; the count cannot
    // promise more records than that.
    const std::size_t count = r.ReadCount(4);
    std::vector<std::shared_ptr<TData>> classes;
    // Records follow one another with no separator, so each must read exactly its own bytes; a
    // damaged record throws and ends the loop.
    for (std::size_t i = 0; i < count; ++i) classes.push_back(TData::LoadFromStream(r));
    return classes;
  } catch (const EStreamReadError& e) {
    throw EReadError(path, e.what());
  }
}

}  // namespace vortalis
