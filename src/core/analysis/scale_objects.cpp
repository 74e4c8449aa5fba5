/*
 * Makes derived children whose channels hold each event's linear values passed through one scale
 * function. ScaledChild does the work shared by the logicle, arcsinh and identity scales, and
 * DefaultLogicleTop takes the logicle's default top from the same linear values.
 */
#include "core/analysis/scale_objects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/analysis/event_columns.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/data/transforms_support.h"

namespace vortalis {
namespace {

template <class Scale>
std::shared_ptr<TData> ScaledChild(const std::shared_ptr<TData>& source, const char* suffix, const Scale& scale,
                                   const TDataList& list) {
  TEventColumns c = LinearColumns(*source);
  for (std::size_t p = 0; p < c.columns.size(); ++p) {
    // A channel whose trimmed short name is "Time" keeps its values on every scale.
    if (SameText(Trim(c.shortNames[p]), "Time")) continue;
    for (double& v : c.columns[p]) v = scale(v);
  }
  auto child = transform_detail::DerivedChild(source, suffix, list);
  StoreColumns(*child, c);
  // The values already lie on the chosen scale, so no channel is marked for log display.
  for (int p = 0; p < child->GetCaseSize(); ++p) child->Desc(p).log = false;
  return child;
}

}  // namespace

// Time channels and non-finite values are ignored; when every value is below 1, say all within
// 0..0.5, the result is 1.
double DefaultLogicleTop(const TData& source) {
  const TEventColumns c = LinearColumns(source);
  double top = 1;
  for (std::size_t p = 0; p < c.columns.size(); ++p) {
    if (SameText(Trim(c.shortNames[p]), "Time")) continue;
    for (const double v : c.columns[p])
      if (std::isfinite(v)) top = std::max(top, v);
  }
  return top;
}

std::shared_ptr<TData> LogicleChild(const std::shared_ptr<TData>& source, const TBiexParams& p, const TDataList& list) {
  if (!source) return nullptr;
  const TLogicle logicle(p);
  return ScaledChild(
      source, "Logicle", [&logicle](double v) { return logicle.Scale(v); }, list);
}

std::shared_ptr<TData> ArcsinhChild(const std::shared_ptr<TData>& source, double cofactor, const TDataList& list) {
  if (!source) return nullptr;
  // The negated comparison also refuses NaN, which fails every comparison.
  if (!(cofactor > 0) || !std::isfinite(cofactor))
    throw std::invalid_argument("arcsinh: the cofactor must be greater than 0, not " + FormatShortest(cofactor));
  return ScaledChild(
      source, "Arcsinh", [cofactor](double v) { return ArcsinhScale(v, cofactor); }, list);
}

std::shared_ptr<TData> LinearChild(const std::shared_ptr<TData>& source, const TDataList& list) {
  if (!source) return nullptr;
  return ScaledChild(source, "Linear", [](double v) { return v; }, list);
}

}  // namespace vortalis
