#pragma once
// "Logicle" and "Arcsinh" of the Tools menu: children whose channels hold
// the linear values on those scales, made like "Convert To Log Scale". A
// channel named "Time" keeps its values.
#include <memory>

#include "core/base/scales.h"
#include "core/data/data.h"

namespace vortalis {

// T defaults to the largest linear value of the object (at least 1).
double DefaultLogicleTop(const TData& source);

// Throws std::invalid_argument for parameters the logicle does not accept.
std::shared_ptr<TData> LogicleChild(const std::shared_ptr<TData>& source, const TBiexParams& p, const TDataList& list);
// Throws std::invalid_argument for a cofactor that is not > 0.
std::shared_ptr<TData> ArcsinhChild(const std::shared_ptr<TData>& source, double cofactor, const TDataList& list);
// A child "Linear" holding the linear values of every channel.
std::shared_ptr<TData> LinearChild(const std::shared_ptr<TData>& source, const TDataList& list);

}  // namespace vortalis
