#include "core/acquisition/iqsp_save.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/base/number_text.h"
#include "core/fcs/fcs_writer.h"

namespace vortalis {

namespace {

constexpr int kFirstSaved = 32;
constexpr int kCompatibleParameters = 8;
enum { kTimeIndex = 6, kWidthIndex = 7 };

struct TRecording {
  TiQSPEventTable table;
  std::int64_t count = 0;  // events to write
};

TRecording ReadRecording(const TiQSPDecoder& decoder, const std::string& packetFile, std::int64_t maxEvents) {
  if (decoder.ParamCount() <= kFirstSaved)
    throw std::runtime_error("The event layout has no parameters after the first " + std::to_string(kFirstSaved) +
                             " to save");
  std::vector<bool> mask(static_cast<std::size_t>(decoder.ParamCount()), false);
  std::fill(mask.begin() + kFirstSaved, mask.end(), true);
  TRecording r;
  r.table = decoder.AsMatrix(packetFile, mask);
  r.count = static_cast<std::int64_t>(r.table.EventNum);
  if (maxEvents >= 1 && maxEvents < r.count) r.count = maxEvents;
  return r;
}

void ListModeKeywords(TFCSWrite& w, const char* dataType, int parameters) {
  w.SetValue("$DATATYPE", dataType);
  w.SetValue("$PAR", std::to_string(parameters));
  w.SetValue("$MODE", "L");
  w.SetValue("$BYTEORD", "1,2,3,4");
  w.SetValue("$NEXTDATA", "0");
}

void ParameterKeywords(TFCSWrite& w, int n, const char* bits, const char* range, const char* amplifier,
                       const std::string& name) {
  const std::string p = "$P" + std::to_string(n);
  w.SetValue(p + "B", bits);
  w.SetValue(p + "R", range);
  w.SetValue(p + "E", amplifier);
  w.SetValue(p + "N", name);
}

}  // namespace

std::string SavedParameterName(int index, bool compatible) {
  static const char* const kNames[] = {"FS", "SS", "FL1", "FL2", "FL3", "FL4", "Time", "BW"};
  if (index < 0) return {};
  if (index >= kCompatibleParameters) return compatible ? std::string() : "ch" + std::to_string(index);
  const std::string name = kNames[index];
  return compatible && index < kTimeIndex ? name + " Log" : name;
}

int ZavudIdaChannel(double v, double full, int bits, bool logarithmic) {
  const double g = std::ldexp(1.0, bits) - 1;
  if (full == 0) return 0;
  const double x = std::max(v, 0.0);
  const long long c =
      logarithmic ? RoundHalfEven(g / 4 * std::log10(x * 9999 / full + 1)) : RoundHalfEven(g * x / full);
  return static_cast<int>(std::min(static_cast<long long>(g), c));
}

std::int64_t SaveData(const TiQSPDecoder& decoder, const std::string& packetFile, const std::string& fcsFile,
                      std::int64_t maxEvents) {
  const TRecording r = ReadRecording(decoder, packetFile, maxEvents);
  const int saved = static_cast<int>(r.table.cols);
  TFCSWrite w(fcsFile, "3.2");
  ListModeKeywords(w, "F", saved);
  for (int j = 1; j <= saved; ++j) ParameterKeywords(w, j, "32", "2240", "0,0", SavedParameterName(j - 1, false));
  w.SetValue("$TOT", std::to_string(r.count));
  w.BeginData();
  for (std::int64_t e = 0; e < r.count; ++e)
    w.WriteData(std::span<const float>(&r.table.values[static_cast<std::size_t>(e) * r.table.cols], r.table.cols));
  w.EndData(r.count);
  return r.count;
}

std::int64_t SaveDataInt(const TiQSPDecoder& decoder, const std::string& packetFile, const std::string& fcsFile,
                         std::int64_t maxEvents, double timeResolution) {
  const TRecording r = ReadRecording(decoder, packetFile, maxEvents);
  // Only the first eight saved parameters have a compatible form; $PAR
  // counts what is written, so that the file reads back as it was meant.
  const int saved = std::min(static_cast<int>(r.table.cols), kCompatibleParameters);
  const double resolution = timeResolution > 0 ? timeResolution : 0.1;
  TFCSWrite w(fcsFile, "3.2");
  ListModeKeywords(w, "I", saved);
  for (int i = 0; i < saved; ++i) {
    const std::string name = SavedParameterName(i, true);
    if (i < kTimeIndex)
      ParameterKeywords(w, i + 1, "16", "1024", "4.0,0.01", name);
    else if (i == kTimeIndex)
      ParameterKeywords(w, i + 1, "32", "2147483647", "0,0", name);
    else
      ParameterKeywords(w, i + 1, "16", "1024", "0,0", name);
  }
  w.SetValue("$TOT", std::to_string(r.count));
  w.BeginData();
  const double t0 = r.count > 0 && saved > kTimeIndex ? r.table.At(0, kTimeIndex) : 0.0;
  for (std::int64_t e = 0; e < r.count; ++e) {
    const auto row = static_cast<std::size_t>(e);
    for (int i = 0; i < saved; ++i) {
      const double v = r.table.At(row, static_cast<std::size_t>(i));
      if (i < kTimeIndex) {
        w.Write16(static_cast<std::uint16_t>(ZavudIdaChannel(v, 2240, 10, true)));
      } else if (i == kTimeIndex) {
        // Within the range $PnR declares (a time stamp that wrapped round
        // would otherwise come out negative).
        const long long t = std::clamp<long long>(RoundHalfEven((v - t0) / resolution), 0, 2147483647);
        w.Write32(static_cast<std::uint32_t>(t));
      } else {
        w.Write16(static_cast<std::uint16_t>(ZavudIdaChannel(v, 100, 10, false)));
      }
    }
  }
  w.EndData(r.count);
  return r.count;
}

}  // namespace vortalis
