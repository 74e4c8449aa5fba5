#include "core/fcs/fcs_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/base/version.h"

namespace vortalis {

namespace {

constexpr std::int64_t kHeaderLimit = 99'999'999;  // the largest 8-digit HEADER offset

std::string TwoDigits(int v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02d", v);
  return s;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// The second 256-byte boundary after the byte `textstop`.
std::int64_t DataStartAfter(std::int64_t textstop) { return (textstop / 256 + 2) * 256; }

}  // namespace

TFCSWrite::TFCSWrite(const std::string& filename, const std::string& version)
    : FileName(filename), FCSVersion(version), Stream(filename) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm now = LocalNow();
  Text.Delim = '/';
  // Ten-digit placeholders reserve the room of the final numbers, so filling
  // them in never makes the TEXT longer.
  Text.Add("$BEGINDATA", "0000000000");
  Text.Add("$ENDDATA", "0000000000");
  Text.Add("$BEGINANALYSIS", "0");
  Text.Add("$ENDANALYSIS", "0");
  Text.Add("$BEGINSTEXT", "0");
  Text.Add("$ENDSTEXT", "0");
  Text.Add("$NEXTDATA", "0");
  Text.Add("$MODE", "L");
  Text.Add("$BYTEORD", "1,2,3,4");
  Text.Add("$DATATYPE", "F");
  Text.Add("$PAR", "00000");
  Text.Add("$TOT", "0000000000");
  Text.Add("$DATE", TwoDigits(now.tm_mday) + "-" + kMonths[now.tm_mon] + "-" + std::to_string(now.tm_year + 1900));
  Text.Add("$BTIM", TwoDigits(now.tm_hour) + ":" + TwoDigits(now.tm_min) + ":" + TwoDigits(now.tm_sec));
  Text.Add("$FIL", std::filesystem::path(filename).filename().string());
  // Required from FCS 3.2 on; the instrument here is this program.
  Text.Add("$CYT", kProgramName);
}

void TFCSWrite::SetFloatParameter(int n, const std::string& shortName, const std::string& longName,
                                  const std::string& range) {
  const std::string p = "$P" + std::to_string(n);
  SetValue(p + "B", "32");
  SetValue(p + "E", "0,0");
  SetValue(p + "R", range);
  SetValue(p + "N", shortName);
  // $PnS is optional; a blank one would only say nothing.
  if (!longName.empty()) SetValue(p + "S", longName);
}

namespace {

// The keywords of the data set's layout, which this writer sets itself.
const std::set<std::string, std::less<>> kLayout = {
    "$BEGINDATA", "$ENDDATA", "$BEGINANALYSIS", "$ENDANALYSIS", "$BEGINSTEXT", "$ENDSTEXT", "$NEXTDATA",
    "$MODE",      "$BYTEORD", "$DATATYPE",      "$PAR",         "$TOT",        "$FIL"};

// A parameter's keywords of its format: this writer's 32-bit linear floats.
bool IsFormatSuffix(const std::string& upperSuffix) {
  return upperSuffix == "B" || upperSuffix == "E" || upperSuffix == "DATATYPE";
}

}  // namespace

void TFCSWrite::SetUserKeywords(std::span<const std::pair<std::string, std::string>> keywords) {
  for (const auto& [key, value] : keywords) {
    const std::string upper = UpperCase(key);
    const auto k = TText::SplitParKey(key);
    if (key.empty() ||
        (key.starts_with('$') && (kLayout.contains(upper) || (k && IsFormatSuffix(UpperCase(k->suffix))))))
      throw std::invalid_argument("the keyword \"" + key + "\" is the writer's own (it describes the data written)");
  }
  for (const auto& [key, value] : keywords) SetValue(key.starts_with('$') ? UpperCase(key) : key, value);
}

void TFCSWrite::CopyKeywords(const TText& source, std::span<const int> pars) {
  static const std::set<std::string, std::less<>> kSpill = {"$SPILLOVER", "SPILL", "$SPILL", "SPILLOVER"};
  // Output parameter number (1-based) of each source parameter, 0 when left out.
  std::vector<int> number;
  for (std::size_t n = 0; n < pars.size(); ++n) {
    if (pars[n] < 0) continue;
    const auto p = static_cast<std::size_t>(pars[n]);
    if (number.size() <= p) number.resize(p + 1, 0);
    number[p] = static_cast<int>(n) + 1;
  }
  const auto written = [&number](int p) {
    return p >= 0 && static_cast<std::size_t>(p) < number.size() && number[static_cast<std::size_t>(p)] > 0;
  };
  Text.Remove("$DATE");
  Text.Remove("$BTIM");
  for (const auto& [key, value] : source.Pairs()) {
    const bool standard = key.starts_with('$');
    const std::string upper = UpperCase(key);
    if (standard && kLayout.contains(upper)) continue;
    if (kSpill.contains(upper)) continue;
    const auto k = TText::SplitParKey(key);
    if (!k) {
      SetValue(standard ? upper : key, value);
      continue;
    }
    if (!written(k->number - 1)) continue;
    const std::string suffix = standard ? UpperCase(k->suffix) : k->suffix;
    if (standard && IsFormatSuffix(suffix)) continue;
    SetValue((standard ? std::string("$P") : k->prefix) +
                 std::to_string(number[static_cast<std::size_t>(k->number - 1)]) + suffix,
             value);
  }
}

void TFCSWrite::SetSpillover(const TSpillover& spill, std::span<const int> pars) {
  const std::size_t n = spill.indices.size();
  if (n == 0 || spill.matrix.size() != n) return;
  std::string text = std::to_string(n);
  for (const int source : spill.indices) {
    const auto at = std::find(pars.begin(), pars.end(), source);
    if (at == pars.end()) return;
    text += ',' + Trim(GetValue("$P" + std::to_string(at - pars.begin() + 1) + "N"));
  }
  for (const auto& row : spill.matrix) {
    if (row.size() != n) return;
    for (const double v : row) text += ',' + FormatShortest(v);
  }
  SetValue("$SPILLOVER", text);
}

void TFCSWrite::GetRanges(std::span<const float> values) {
  if (MaxValueSingle.size() != values.size()) MaxValueSingle.assign(values.size(), 1024.0f);
  float* m = MaxValueSingle.data();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    // NaN and infinities tell nothing about the range.
    if (v > m[i] && v <= FLT_MAX) m[i] = v;
  }
}

void TFCSWrite::SetRanges() {
  if (!SameText(Trim(GetValue("$DATATYPE")), "F")) return;
  for (std::size_t i = 0; i < MaxValueSingle.size(); ++i)
    SetValue("$P" + std::to_string(i + 1) + "R", FormatFixed(std::nearbyint(MaxValueSingle[i]), 0));
}

void TFCSWrite::ChooseDelimiter() {
  const auto fits = [this](char d) {
    const auto clean = [d](const std::string& s) { return s.empty() || (s.front() != d && s.back() != d); };
    return std::all_of(Text.Pairs().begin(), Text.Pairs().end(),
                       [&](const auto& kv) { return clean(kv.first) && clean(kv.second); });
  };
  // A text that begins or ends with the delimiter cannot be told from a
  // doubled delimiter next to it, so such a TEXT takes another one.
  for (char d : std::string_view("/|\\!~^#;*")) {
    if (fits(d)) {
      Text.Delim = d;
      return;
    }
  }
  throw std::runtime_error("FCS TEXT of " + FileName + ": no usable delimiter");
}

void TFCSWrite::BeginData(std::int64_t extraRoom) {
  ChooseDelimiter();
  textstart = 256;
  Count = 0;
  textstop = textstart + Text.Size() + std::max<std::int64_t>(extraRoom, 0) - 1;
  datastart = DataStartAfter(textstop);
  Stream.Seek(datastart);
  fDataBegun = true;
}

void TFCSWrite::WriteData(std::span<const float> row) {
  Stream.Write(row.data(), row.size_bytes());
  ++Count;
}

void TFCSWrite::WriteData(float value) {
  Stream.Write(&value, sizeof value);
  ++Count;
}

void TFCSWrite::Write16(std::uint16_t value) { Stream.Write(&value, sizeof value); }
void TFCSWrite::Write32(std::uint32_t value) { Stream.Write(&value, sizeof value); }

void TFCSWrite::MoveData(std::int64_t newStart) {
  const std::int64_t length = datastop - datastart + 1;
  std::vector<char> chunk(std::size_t{1} << 20);
  // Back to front: the target lies behind the source.
  for (std::int64_t left = length; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
    left -= static_cast<std::int64_t>(n);
    Stream.Read(datastart + left, chunk.data(), n);
    Stream.Seek(newStart + left);
    Stream.Write(chunk.data(), n);
  }
  datastop += newStart - datastart;
  datastart = newStart;
}

void TFCSWrite::EndData(std::int64_t eventCount) {
  if (!fDataBegun) BeginData();
  datastop = Stream.Position() - 1;
  const auto setOffsets = [this] {
    SetValue("$BEGINDATA", std::to_string(datastart));
    SetValue("$ENDDATA", std::to_string(datastop));
  };
  SetValue("$TOT", std::to_string(eventCount != 0 ? eventCount : Count));
  setOffsets();
  ChooseDelimiter();
  textstop = textstart + Text.Size() - 1;
  if (textstop >= datastart) {
    // The data moves behind the grown TEXT so that the offsets stay true;
    // the new numbers fit in the 256 bytes of slack after the TEXT. The file
    // comes out right, so there is nothing to tell the user.
    MoveData(DataStartAfter(textstop));
    setOffsets();
    textstop = textstart + Text.Size() - 1;
  }
  if (textstop > kHeaderLimit) throw std::runtime_error("FCS TEXT of " + FileName + " is too large");

  const bool large = datastop > kHeaderLimit;
  std::string head = "FCS" + FCSVersion;
  head.resize(10, ' ');
  char fields[64];
  std::snprintf(fields, sizeof fields, "%8lld%8lld%8lld%8lld%8d%8d", static_cast<long long>(textstart),
                static_cast<long long>(textstop), large ? 0LL : static_cast<long long>(datastart),
                large ? 0LL : static_cast<long long>(datastop), 0, 0);
  head += fields;
  head.resize(static_cast<std::size_t>(textstart), ' ');
  Stream.Seek(0);
  Stream.Write(head);
  // The TEXT of a data set of many parameters is megabytes: written as it
  // is, not copied once more.
  Stream.Write(Text.WriteTo());
  Stream.Write(std::string(static_cast<std::size_t>(datastart - textstop - 1), ' '));
  Stream.Commit();
}

}  // namespace vortalis
