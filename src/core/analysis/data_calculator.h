#pragma once
// The data calculator: a new data object made from one object's events with
// another object's mean spectrum subtracted from or added to every event.
#include <memory>
#include <string>

namespace vortalis {

class TData;

// A copy of `a` (a root, with a's descriptors, colours and names) named
// `name`, in which every event's parameter k < min(parameter counts) has the
// mean of b's parameter k subtracted (op '-') or added (op '+'). An object
// without events adds nothing. Throws std::invalid_argument for another op.
std::shared_ptr<TData> CalculateData(const TData& a, const TData& b, char op, const std::string& name);

}  // namespace vortalis
