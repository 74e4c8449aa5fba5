/*
 * Builds the file-prefixed texts a batch run prints for a data set without events and for a partly
 * read protocol.
 */
#include "core/io/batch_messages.h"

namespace vortalis {

std::string NoEventsMessage(const std::string& file) { return file + " holds no events"; }

std::string ProtocolDamageMessage(const std::string& file, const TProtocol& protocol) {
  // The gate count is the size of protocol.nodes, so three kept nodes read "after 3 gates".
  return file + ": damaged record after " + std::to_string(protocol.nodes.size()) + " gates (" + protocol.damage +
         "); the rest is ignored";
}

}  // namespace vortalis
