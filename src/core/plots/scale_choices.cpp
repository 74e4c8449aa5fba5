/*
 * Saves, reloads and clears the logicle or arcsinh parameters a user chose for a channel, and
 * converts them to and from text. A choice is stored as text in the settings section of its kind,
 * keyed by channel. The text that AxisScaleText writes is the text that ParseAxisScale reads back.
 */
#include "core/plots/scale_choices.h"

#include <stdexcept>
#include <vector>

#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/shell/settings.h"

namespace vortalis {

namespace {

// Every kind other than logicle maps to the arcsinh section, so callers turn linear away before
// calling this.
const char* SectionOf(TAxisScaleKind kind) {
  return kind == TAxisScaleKind::logicle ? "LogicleScale" : "ArcsinhScale";
}

}  // namespace

std::string AxisScaleText(const TAxisScale& scale) {
  // An arcsinh scale is stored as its cofactor alone, and a logicle scale as four values in T, W,
  // M, A order, the order ParseAxisScale reads them back in.
  if (scale.Kind() == TAxisScaleKind::arcsinh) return FormatShortest(scale.Cofactor());
  const TBiexParams& p = scale.Params();
  return FormatShortest(p.T) + ", " + FormatShortest(p.W) + ", " + FormatShortest(p.M) + ", " + FormatShortest(p.A);
}

TAxisScale ParseAxisScale(TAxisScaleKind kind, std::string_view text) {
  std::vector<double> v;
  std::string field;
  const auto take = [&] {
    const std::string t = Trim(field);
    field.clear();
    if (t.empty()) return;
    const auto d = ParseDouble(t);
    if (!d) throw std::invalid_argument("\"" + t + "\" is not a number");
    v.push_back(*d);
  };
  // Commas, semicolons, spaces and tabs all separate fields, and empty fields are skipped, so "1,
  // 2" and "1,,2" both give two numbers.
  for (const char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      take();
    } else {
      field += c;
    }
  }
  // The field after the last separator is still pending here.
  take();
  if (kind == TAxisScaleKind::arcsinh) {
    if (v.size() != 1) throw std::invalid_argument("one cofactor expected");
    return TAxisScale::Arcsinh(v[0]);
  }
  if (kind != TAxisScaleKind::logicle) throw std::invalid_argument("a linear axis has no parameters");
  if (v.size() != 4) throw std::invalid_argument("T, W, M and A expected");
  return TAxisScale::Logicle({v[0], v[1], v[2], v[3]});
}

std::optional<TAxisScale> RememberedAxisScale(TAxisScaleKind kind, const std::string& channel) {
  if (kind == TAxisScaleKind::linear || channel.empty()) return std::nullopt;
  // An empty value means no choice was saved; it is the same value ForgetAxisScale writes.
  const std::string text = Settings().ReadString(SectionOf(kind), channel, "");
  if (text.empty()) return std::nullopt;
  try {
    return ParseAxisScale(kind, text);
  } catch (const std::exception&) {
    return std::nullopt;  // a settings file edited by hand: the fitted scale
  }
}

void RememberAxisScale(const std::string& channel, const TAxisScale& scale) {
  if (scale.Kind() == TAxisScaleKind::linear || channel.empty()) return;
  Settings().WriteString(SectionOf(scale.Kind()), channel, AxisScaleText(scale));
}

void ForgetAxisScale(TAxisScaleKind kind, const std::string& channel) {
  if (kind == TAxisScaleKind::linear || channel.empty()) return;
  // The key is kept with an empty value rather than removed, and RememberedAxisScale reads that as
  // no choice.
  Settings().WriteString(SectionOf(kind), channel, "");
}

}  // namespace vortalis
