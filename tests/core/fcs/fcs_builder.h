#pragma once
// A tiny FCS writer for the reader tests: keywords in the given order, the
// DATA bytes as given, HEADER offsets computed. Deliberately independent of
// the program's writer, so that a fault there cannot hide one in the reader.
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vortalis::testing {

struct FcsBuild {
  char delim = '/';
  std::string version = "FCS3.0";
  std::vector<std::pair<std::string, std::string>> keys;  // $BEGINDATA/$ENDDATA are added
  std::string data;
  bool dataOffsetsInHeader = true;
  bool dataOffsetsInText = true;
  std::string analysis;  // optional ANALYSIS segment (keyword text)

  FcsBuild& Key(std::string k, std::string v) {
    keys.emplace_back(std::move(k), std::move(v));
    return *this;
  }

  // A list-mode TEXT: $DATATYPE, $MODE L, $BYTEORD, $TOT, $PAR and $PnN/$PnB/$PnR.
  static FcsBuild ListMode(const std::string& datatype, const std::string& byteord, long long tot,
                           const std::vector<std::string>& names, int bits, long long range) {
    FcsBuild b;
    b.Key("$DATATYPE", datatype).Key("$MODE", "L").Key("$BYTEORD", byteord);
    b.Key("$TOT", std::to_string(tot)).Key("$PAR", std::to_string(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      b.Key("$P" + n + "N", names[i])
          .Key("$P" + n + "B", std::to_string(bits))
          .Key("$P" + n + "R", std::to_string(range));
    }
    return b;
  }

  static std::string Escape(const std::string& s, char d) {
    std::string o;
    for (char c : s) {
      o.push_back(c);
      if (c == d) o.push_back(c);
    }
    return o;
  }

  static std::string Field(long long v) {
    std::string s = std::to_string(v);
    return std::string(s.size() < 8 ? 8 - s.size() : 0, ' ') + s;
  }

  std::string Text(long long dataStart, long long dataStop) const {
    std::string t(1, delim);
    auto put = [&](const std::string& k, const std::string& v) {
      t += Escape(k, delim) + delim + Escape(v, delim) + delim;
    };
    const auto pad10 = [](long long v) {
      std::string s = std::to_string(v);
      return std::string(s.size() < 10 ? 10 - s.size() : 0, '0') + s;
    };
    const std::string start = pad10(dataStart), stop = pad10(dataStop);
    if (dataOffsetsInText) {
      put("$BEGINDATA", start);
      put("$ENDDATA", stop);
    }
    for (const auto& [k, v] : keys) put(k, v);
    return t;
  }

  std::string Build() const {
    const std::size_t textLen = Text(0, 0).size();  // numbers have a fixed width
    const long long textStart = 58, textStop = textStart + static_cast<long long>(textLen) - 1;
    const long long anaStart = analysis.empty() ? 0 : textStop + 1;
    const long long anaStop = analysis.empty() ? 0 : anaStart + static_cast<long long>(analysis.size()) - 1;
    const long long dataStart = (analysis.empty() ? textStop : anaStop) + 1;
    const long long dataStop = dataStart + static_cast<long long>(data.size()) - 1;
    std::string out = version;
    out.resize(10, ' ');
    out += Field(textStart) + Field(textStop);
    out += dataOffsetsInHeader ? Field(dataStart) + Field(dataStop) : Field(0) + Field(0);
    out += Field(anaStart) + Field(anaStop);
    out += Text(dataStart, dataStop) + analysis + data;
    return out;
  }
};

// Value encoders.
inline void PutLE(std::string& s, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutBE(std::string& s, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutF32(std::string& s, float v, bool little) {
  const auto u = std::bit_cast<std::uint32_t>(v);
  little ? PutLE(s, u, 4) : PutBE(s, u, 4);
}
inline void PutF64(std::string& s, double v, bool little) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  little ? PutLE(s, u, 8) : PutBE(s, u, 8);
}

// MSB-first bit fields, padded with zero bits to a whole byte.
class BitPacker {
 public:
  void Put(std::uint64_t v, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if (fBit == 0) fBytes.push_back(0);
      if ((v >> b) & 1) fBytes.back() = static_cast<char>(fBytes.back() | (0x80 >> fBit));
      fBit = (fBit + 1) % 8;
    }
  }
  const std::string& Bytes() const { return fBytes; }

 private:
  std::string fBytes;
  int fBit = 0;
};

}  // namespace vortalis::testing
