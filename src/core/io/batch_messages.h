#pragma once
// What a run over many files says about a file or a protocol, in the same
// words from the command line and from the Python package.
#include <string>

#include "core/data/protocol.h"

namespace vortalis {

// A data set without events (TryOpen gave nothing).
std::string NoEventsMessage(const std::string& file);

// A protocol read only in part (its `damage` is not empty): how many gates
// were kept and why the rest was not.
std::string ProtocolDamageMessage(const std::string& file, const TProtocol& protocol);

}  // namespace vortalis
