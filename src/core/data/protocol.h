#pragma once
// Protocol files (".vtp"): the tree of gates below one data object, kept so
// that the same gating can be replayed on other samples.
//
// Layout (little-endian): the magic " VTP", int32 version 1, then one record
// per gated descendant in depth-first, data-list order: int32 depth (0 for a
// child of the saved object) followed by the child's gate record. Then the
// channel names of the saved object: int32 -2^31, int32 count, one string
// each. A reader that predates the names stops there with every gate read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/data_list.h"
#include "core/data/gate.h"

namespace vortalis {

class TData;

// Far deeper than any gating tree, and shallow enough that the data object's
// recursive walks over a tree from a hostile file stay within the stack.
inline constexpr std::int32_t kMaxProtocolDepth = 256;

struct TProtocolNode {
  std::int32_t depth = 0;  // 0: a child of the object the gates are applied to
  TGate gate;
};

struct TProtocol {
  // Depth-first; every depth is at most one more than the one before, and the
  // first is 0.
  std::vector<TProtocolNode> nodes;
  // Display names of the channels of the object the gates were saved from;
  // empty for files written before the names were kept (gates then apply
  // by channel position).
  std::vector<std::string> channels;
  // Empty when every record was read; else where and why reading stopped at
  // a damaged or truncated record ("Stream Read Error at byte ..."). The
  // nodes read before it are kept.
  std::string damage;
};

// Writes the gates of every descendant of `object`. Children without a gate
// (transform results) are left out together with their subtrees: they have
// nothing to replay, and their children's gates are defined on their values.
// On failure shows "Can not create file: " + fileName and returns false;
// an existing file is then left as it was.
bool SaveProtocolFile(const TData& object, const std::string& fileName, const TDataList& list);
// Writes a protocol as it stands (the same messages and failure).
bool WriteProtocolFile(const TProtocol& protocol, const std::string& fileName);

// Reads a protocol. Nothing (after a message) when the file cannot be read,
// does not start with " VTP", or its first depth is not 0. A file that ends
// after the version gives an empty protocol.
std::optional<TProtocol> ReadProtocolFile(const std::string& fileName);

// Creates the gated children the protocol describes below `object`, adds
// them to `list` and returns them in file order. Gates follow the channels by
// name when the object's channels differ from the protocol's. A gate that does
// not fit (a channel the object lacks, after a message naming it; another
// parameter count) creates nothing, and neither do the records below it. The
// tree is repainted once at the end.
std::vector<std::shared_ptr<TData>> ApplyProtocol(const TProtocol& protocol, const std::shared_ptr<TData>& object,
                                                  TDataList& list);

// ReadProtocolFile + ApplyProtocol. false when reading failed, or (silently)
// when not one record could be read; a damaged record later on only ends the
// loading, keeping the children made before it.
bool ApplyProtocolFile(const std::shared_ptr<TData>& object, const std::string& fileName, TDataList& list);

}  // namespace vortalis
