#pragma once
// Logicle and arcsinh parameters a user set for a channel, remembered by the
// channel's name for every later plot of it (settings sections
// "LogicleScale" and "ArcsinhScale", the short name as key).
#include <optional>
#include <string>
#include <string_view>

#include "core/data/axis_conversion.h"

namespace vortalis {

// The scale set for `channel` of this kind; nothing when none was set (the
// plot then fits one to the data).
std::optional<TAxisScale> RememberedAxisScale(TAxisScaleKind kind, const std::string& channel);
// Remembers the scale for `channel`; a linear scale is ignored.
void RememberAxisScale(const std::string& channel, const TAxisScale& scale);
// Back to the fitted scale for this kind.
void ForgetAxisScale(TAxisScaleKind kind, const std::string& channel);

// "T, W, M, A" of a logicle, the cofactor of an arcsinh, and back: throws
// std::invalid_argument naming what is wrong (a count, a number, a
// parameter out of its range).
std::string AxisScaleText(const TAxisScale& scale);
TAxisScale ParseAxisScale(TAxisScaleKind kind, std::string_view text);

}  // namespace vortalis
