#include "core/data/protocol.h"

#include <array>
#include <cstring>
#include <exception>
#include <limits>

#include "core/base/binary_stream.h"
#include "core/base/messages.h"
#include "core/base/text_codec.h"
#include "core/data/data.h"
#include "core/data/gating.h"

namespace vortalis {

namespace {

constexpr std::array<char, 4> kMagic{' ', 'V', 'T', 'P'};
constexpr std::int32_t kProtocolVersion = 1;
// Where the records end and the channel names begin: a depth no record has.
constexpr std::int32_t kNamesMarker = std::numeric_limits<std::int32_t>::min();

void CollectNodes(const TData& object, std::int32_t depth, const TDataList& list, TProtocol& protocol) {
  for (const auto& kid : object.GetKids(list)) {
    if (!kid->gate) continue;
    protocol.nodes.push_back({depth, *kid->gate});
    CollectNodes(*kid, depth + 1, list, protocol);
  }
}

}  // namespace

bool WriteProtocolFile(const TProtocol& protocol, const std::string& fileName) {
  try {
    TBinaryWriter w;
    w.WriteBytes(kMagic.data(), kMagic.size());
    w.WriteInt32(kProtocolVersion);
    for (const TProtocolNode& node : protocol.nodes) {
      w.WriteInt32(node.depth);
      node.gate.SaveToStream(w);
    }
    w.WriteInt32(kNamesMarker);
    w.WriteInt32(static_cast<std::int32_t>(protocol.channels.size()));
    for (const std::string& name : protocol.channels) w.WriteAnsiString(name);
    WriteFileAtomically(fileName, w.Bytes());
    return true;
  } catch (const std::exception&) {
    ShowMessage("Can not create file: " + fileName);
    return false;
  }
}

bool SaveProtocolFile(const TData& object, const std::string& fileName, const TDataList& list) {
  TProtocol protocol;
  CollectNodes(object, 0, list, protocol);
  protocol.channels = object.ParNames();
  return WriteProtocolFile(protocol, fileName);
}

std::optional<TProtocol> ReadProtocolFile(const std::string& fileName) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadWholeFile(fileName);
  } catch (const std::exception& e) {
    ShowMessage(e.what());
    return std::nullopt;
  }
  if (bytes.size() < kMagic.size() || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    ShowMessage("File " + fileName + " is not protocol file");
    return std::nullopt;
  }
  // Over the whole file, so that positions in messages are the file's bytes.
  TBinaryReader r(bytes);
  std::array<char, 4> magic;
  r.ReadBytes(magic.data(), magic.size());
  TProtocol protocol;
  try {
    // Only version 1 exists; its number is not needed to read the records.
    r.ReadInt32();
    // The names close the file; names that do not read whole are not used.
    const auto readNames = [&] {
      const std::size_t at = r.Position();
      const std::int32_t count = r.ReadInt32();
      // Each name takes at least its 4-byte length.
      if (count < 0 || static_cast<std::size_t>(count) > r.Remaining() / 4)
        TBinaryReader::FailAt(at, "channel name count " + std::to_string(count));
      std::vector<std::string> names;
      for (std::int32_t i = 0; i < count; ++i) names.push_back(r.ReadAnsiString());
      if (!r.AtEnd()) TBinaryReader::FailAt(r.Position(), "bytes after the channel names");
      protocol.channels = std::move(names);
    };
    if (r.AtEnd()) return protocol;
    std::int32_t depth = r.ReadInt32();
    if (depth == kNamesMarker) {
      readNames();
      return protocol;
    }
    if (depth != 0) {
      ShowMessage("Error in protocol file");
      return std::nullopt;
    }
    for (;;) {
      protocol.nodes.push_back({depth, std::move(*TGate::LoadFromStream(r))});
      if (r.AtEnd()) break;
      const std::int32_t previous = depth;
      const std::size_t at = r.Position();
      depth = r.ReadInt32();
      if (depth == kNamesMarker) {
        readNames();
        break;
      }
      // A node can only hang under one that came before it.
      if (depth < 0 || depth > previous + 1 || depth >= kMaxProtocolDepth)
        TBinaryReader::FailAt(at, "depth " + std::to_string(depth) + " after depth " + std::to_string(previous));
    }
  } catch (const EStreamReadError& e) {
    protocol.damage = e.what();
  }
  return protocol;
}

std::vector<std::shared_ptr<TData>> ApplyProtocol(const TProtocol& protocol, const std::shared_ptr<TData>& object,
                                                  TDataList& list) {
  std::vector<std::shared_ptr<TData>> made;
  if (!object) return made;
  // parents[d]: what a node of depth d hangs under, i.e. the object made by
  // the latest node of depth d - 1 (nothing when that gate did not fit).
  std::vector<std::shared_ptr<TData>> parents{object};
  // The channels each level's gates were drawn on, as saved.
  std::vector<std::vector<std::string>> drawnOn{protocol.channels};
  // Gated repaints the whole tree of the list it is given after each child,
  // which makes a long protocol quadratic in its gates times the events. The
  // children are therefore made against a list of their own (they have no
  // children yet, so nothing else of the list matters to them) and the tree is
  // painted once at the end. Only the name of an unnamed gate depends on the
  // real list.
  const TDataList unlisted;
  bool guessedDisplay = false;
  for (const TProtocolNode& node : protocol.nodes) {
    const auto depth = static_cast<std::size_t>(node.depth);
    if (node.depth < 0 || depth >= parents.size()) break;  // not a tree written by SaveProtocolFile
    parents.resize(depth + 1);
    drawnOn.resize(depth + 1);
    const std::shared_ptr<TData>& parent = parents[depth];
    std::shared_ptr<TData> child;
    std::optional<TGate> gate;
    if (parent) {
      std::string missing;
      gate = GateOnChannels(node.gate, drawnOn[depth], *parent, missing);
      if (!gate)
        ShowMessage("Gate \"" + node.gate.name + "\" and the gates below it are not applied to \"" +
                    parent->GetFullName() + "\": it has no channel \"" + missing + "\".");
    }
    if (gate && ResolveDisplayUnits(*gate, *parent)) guessedDisplay = true;
    if (gate && Trim(gate->name).empty()) gate->name = list.CreateName(*parent, "Gate");
    if (gate) child = Gated(parent, *gate, unlisted);
    if (child) {
      list.Add(child);
      made.push_back(child);
    }
    parents.push_back(std::move(child));
    // A channel gate's children were drawn on its channels only.
    std::vector<std::string> below = drawnOn[depth];
    if (node.gate.kind == TGateType::gtSubChannel && !below.empty()) {
      std::vector<std::string> subset;
      for (const int c : node.gate.ChannelList)
        subset.push_back(c >= 0 && static_cast<std::size_t>(c) < below.size() ? below[static_cast<std::size_t>(c)]
                                                                              : "");
      below = std::move(subset);
    }
    drawnOn.push_back(std::move(below));
  }
  if (guessedDisplay)
    ShowMessage("The protocol was saved before gates kept data values: its gates on log-scaled channels are read "
                "on the display scales of \"" + object->GetFullName() + "\".");
  TellEmptyGates(made, object->GetFullName());
  if (!made.empty()) object->Grandpa()->UpdateColors(list);
  return made;
}

bool ApplyProtocolFile(const std::shared_ptr<TData>& object, const std::string& fileName, TDataList& list) {
  const auto protocol = ReadProtocolFile(fileName);
  if (!protocol || protocol->nodes.empty()) return false;
  ApplyProtocol(*protocol, object, list);
  return true;
}

}  // namespace vortalis
