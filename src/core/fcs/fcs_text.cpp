/*
 * Holds the keyword/value pairs of an FCS TEXT segment and decodes from them what the data reader
 * needs. Parse splits the raw segment into tokens, checks that keys and values stay in step, and
 * stores the pairs with an open-addressing index over them. Decode then runs its steps in a fixed
 * order, each reading fields that the earlier ones set. The parameter edits keep the keywords,
 * pars, par_Count and $PAR in step, and DeleteParam records every removal so that ParseSpillover
 * can map the file's own parameter numbers. WriteTo and Size serialize the pairs again with the
 * same delimiter.
 */
#include "core/fcs/fcs_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"

namespace vortalis {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// "$P12N" gives prefix "$P", 12 and suffix "N"; "$P12" (no suffix), "$PN" (no digit) and keys with
// more than 9 digits are rejected, which keeps stoi within int.
std::optional<TParKey> TText::SplitParKey(std::string_view key) {
  std::size_t p = 0;
  if (key.size() > 1 && key[0] == '$' && (key[1] == 'P' || key[1] == 'p')) {
    p = 2;
  } else if (!key.empty() && (key[0] == 'P' || key[0] == 'p')) {
    p = 1;
  } else {
    return std::nullopt;
  }
  std::size_t d = p;
  while (d < key.size() && IsDigit(key[d])) ++d;
  if (d == p || d == key.size() || d - p > 9) return std::nullopt;
  TParKey k;
  k.prefix = std::string(key.substr(0, p));
  k.number = std::stoi(std::string(key.substr(p, d - p)));
  k.suffix = std::string(key.substr(d));
  return k;
}

namespace {

std::string ParKey(int n, const char* suffix) { return "$P" + std::to_string(n) + suffix; }

// Always yields at least one field, each trimmed: "a,,b" gives "a", "", "b", and an empty string
// gives one empty field.
std::vector<std::string> SplitCommas(std::string_view s) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (true) {
    const auto e = s.find(',', b);
    out.push_back(Trim(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b)));
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
  return out;
}

// Key or value as written: delimiters doubled, "" as one blank.
void AppendEscaped(std::string& out, const std::string& s, char delim) {
  // An empty string is written as a blank because two delimiters in a row would read back as one
  // escaped delimiter.
  if (s.empty()) {
    out.push_back(' ');
    return;
  }
  for (char c : s) {
    out.push_back(c);
    if (c == delim) out.push_back(c);
  }
}

// A damaged delimiter (one lost, or one too many) puts every later key where
// a value belongs and the other way round, so the keywords after it would
// silently go missing ($TOT among them). A keyword the reader needs found in
// a value's place, or as a last key without a value, gives the damage away.
void CheckPairsInStep(const std::vector<std::string>& tokens, const std::vector<std::size_t>& starts) {
  // A token counts as a needed keyword only if it has at most 16 characters and contains '$'. A
  // value equal to a keyword that also appears as a key is tolerated, so only a keyword missing
  // from the key positions is reported.
  static const std::array<std::string_view, 8> kNeeded{"$BEGINDATA", "$BYTEORD",  "$DATATYPE", "$ENDDATA",
                                                       "$MODE",      "$NEXTDATA", "$PAR",      "$TOT"};
  const auto needed = [](const std::string& token) {
    if (token.size() > 16 || token.find('$') == std::string::npos) return false;
    const std::string t = UpperCase(Trim(token));
    return std::find(kNeeded.begin(), kNeeded.end(), t) != kNeeded.end();
  };
  // The keys are only gathered when a suspect turns up, which is rare.
  std::vector<std::string> keys;
  const auto isKey = [&](const std::string& token) {
    if (keys.empty())
      for (std::size_t k = 0; k + 1 < tokens.size(); k += 2) keys.push_back(UpperCase(Trim(tokens[k])));
    return std::find(keys.begin(), keys.end(), UpperCase(Trim(token))) != keys.end();
  };
  // Odd token indices are values.
  for (std::size_t k = 1; k < tokens.size(); k += 2) {
    if (needed(tokens[k]) && !isKey(tokens[k]))
      throw std::runtime_error("Error reading a dataset: keyword " + Trim(tokens[k]) +
                               " stands where a value belongs (byte " + std::to_string(starts[k]) +
                               " of the TEXT segment): a delimiter is damaged");
  }
  // An odd token count leaves the last token as a key with no value.
  if (tokens.size() % 2 == 1 && needed(tokens.back()) && !isKey(tokens.back()))
    throw std::runtime_error("Error reading a dataset: keyword " + Trim(tokens.back()) + " at byte " +
                             std::to_string(starts.back()) + " of the TEXT segment has no value");
}

}  // namespace

TText TText::Parse(std::string_view segment) {
  TText t;
  if (segment.empty()) return t;
  // The first byte of the segment is the delimiter for the whole segment.
  const char delim = segment[0];
  t.Delim = delim;
  const std::string_view text = segment.substr(1);

  std::vector<std::string> tokens;
  std::vector<std::size_t> starts;  // byte of the segment where each token begins
  std::string token;
  std::size_t i = 0;
  while (i < text.size() && text[i] == delim) ++i;
  std::size_t start = i;
  const auto endToken = [&](std::size_t next) {
    tokens.push_back(std::move(token));
    // Offsets are counted in the whole segment, so the leading delimiter byte is added back.
    starts.push_back(1 + start);
    token.clear();
    start = next;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c != delim) {
      token.push_back(c);
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == delim) {
      // Older writers (FCS 2.0) leave values empty: "$P3S//$P4S/...". A
      // doubled delimiter between a keyword and another keyword is such an
      // empty value, not a delimiter inside the keyword.
      if (tokens.size() % 2 == 0 && !token.empty() && token[0] == '$' && i + 2 < text.size() && text[i + 2] == '$') {
        endToken(i + 1);
        endToken(i + 2);
      } else {
        token.push_back(delim);
      }
      i += 2;
    } else {
      endToken(i + 1);
      ++i;
    }
  }
  // A last token without a closing delimiter is still kept.
  if (!token.empty()) endToken(i);
  CheckPairsInStep(tokens, starts);

  // Pairs with a blank key are skipped, and an unpaired last token is dropped here.
  for (std::size_t k = 0; k + 1 < tokens.size(); k += 2) {
    std::string key = Trim(tokens[k]);
    if (key.empty()) continue;
    t.SetValue(EightBitToUtf8(key), EightBitToUtf8(Trim(tokens[k + 1])));
    // The raw, untrimmed value is kept, and only a key that trims exactly to "$TOT" sets it.
    if (key == "$TOT") t.totText = tokens[k + 1];
  }
  return t;
}

// Linear probing from the key's hash; it ends because SetValue keeps at most half the slots
// filled, so an empty slot is always reached.
std::size_t TText::Find(std::string_view key) const {
  if (fSlots.empty()) return kNone;
  const std::size_t mask = fSlots.size() - 1;
  // The slot count is a power of two, so "& mask" wraps the probe in place of a modulo.
  for (std::size_t s = std::hash<std::string_view>{}(key)&mask;; s = (s + 1) & mask) {
    if (fSlots[s] == 0) return kNone;
    if (fPairs[fSlots[s] - 1].first == key) return fSlots[s] - 1;
  }
}

void TText::SetValue(const std::string& key, const std::string& value) {
  if (const std::size_t i = Find(key); i != kNone) {
    fPairs[i].second = value;
    return;
  }
  fPairs.emplace_back(key, value);
  // At most half the slots in use keeps the probes short.
  if (2 * fPairs.size() > fSlots.size()) {
    RebuildIndex();
    return;
  }
  const std::size_t mask = fSlots.size() - 1;
  std::size_t s = std::hash<std::string_view>{}(key)&mask;
  while (fSlots[s] != 0) s = (s + 1) & mask;
  // The new pair's number is its index + 1, so 0 can mark an empty slot.
  fSlots[s] = static_cast<std::uint32_t>(fPairs.size());
}

std::string TText::GetValue(const std::string& key) const {
  const std::size_t i = Find(key);
  return i == kNone ? std::string() : fPairs[i].second;
}

std::int64_t TText::IntValue(const std::string& key) const {
  const std::string v = Trim(GetValue(key));
  // A blank or missing value reads as 0; a value that is not an integer throws.
  if (v.empty()) return 0;
  const auto n = ParseInteger(v);
  if (!n) throw std::runtime_error("'" + v + "' is not a valid integer value (" + key + ")");
  return *n;
}

void TText::RebuildIndex() {
  // The smallest power of two that is at least 16 and at least twice the pair count; 20 pairs
  // gives 64 slots.
  std::size_t size = 16;
  while (size < 2 * fPairs.size()) size *= 2;
  fSlots.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < fPairs.size(); ++i) {
    std::size_t s = std::hash<std::string_view>{}(fPairs[i].first) & mask;
    while (fSlots[s] != 0) s = (s + 1) & mask;
    fSlots[s] = static_cast<std::uint32_t>(i + 1);
  }
}

// Only the "$P" form is read; "$P12N" gives 12. Any number above 1e9 gives -1, which keeps the int
// cast in range.
int TText::GetParNum(std::string_view key) {
  if (key.size() < 3 || key[0] != '$' || (key[1] != 'P' && key[1] != 'p') || !IsDigit(key[2])) return -1;
  std::size_t d = 2;
  long long n = 0;
  while (d < key.size() && IsDigit(key[d])) {
    n = n * 10 + (key[d] - '0');
    if (n > 1'000'000'000) return -1;
    ++d;
  }
  return static_cast<int>(n);
}

int TText::ParameterCount() const {
  const auto par = ParseInteger(GetValue("$PAR"));
  const long long n = par ? *par : -1;
  // A positive $PAR wins (above 1e9 it counts as 0); a missing, unreadable or non-positive $PAR
  // falls back to the highest $Pn number among the keys, or 0.
  if (n > 0) return n > 1'000'000'000 ? 0 : static_cast<int>(n);
  int largest = 0;
  for (const auto& kv : fPairs) largest = std::max(largest, GetParNum(kv.first));
  return largest;
}

std::string TText::ParShortName(int i) const { return Trim(GetValue(ParKey(i + 1, "N"))); }
std::string TText::ParLongName(int i) const { return Trim(GetValue(ParKey(i + 1, "S"))); }
std::string TText::ParLabel(int i) const { return Trim(GetValue("#P" + std::to_string(i + 1) + "Label")); }

// Short "FL1", long "CD3" and label "NA" give "FL1 / CD3"; a label equal to either name is left
// out.
std::string TText::ParSomeName(int i) const {
  const std::string shortName = ParShortName(i);
  const std::string longName = ParLongName(i);
  const std::string label = ParLabel(i);
  std::string s = shortName;
  if (!longName.empty() && longName != shortName) s += " / " + longName;
  if (!label.empty() && !SameText(label, "NA") && label != shortName && label != longName) s += " : " + label;
  return s;
}

std::string TText::ParOfParValue(int n, const std::string& suffix) const {
  const std::string num = std::to_string(n);
  std::string v = GetValue("$P" + num + suffix);
  if (v.empty()) v = GetValue("P" + num + suffix);
  return v;
}

std::vector<std::string> TText::ParOfParNames() const {
  std::vector<std::string> suffixes;
  for (const auto& kv : fPairs) {
    const auto k = SplitParKey(kv.first);
    if (!k || (k->prefix != "$P" && k->prefix != "P")) continue;
    if (std::find(suffixes.begin(), suffixes.end(), k->suffix) == suffixes.end()) suffixes.push_back(k->suffix);
  }
  return suffixes;
}

// Four passes in order: exact short name, exact long name, then a short or long name that starts
// the given name ("FL1" matches "FL1-A"). Reads par_Count, so it needs Decode or AddPar to have
// run.
int TText::ParIndByName(const std::string& name) const {
  if (Trim(name).empty()) return -1;
  const int n = par_Count;
  for (int i = 0; i < n; ++i)
    if (SameText(ParShortName(i), name)) return i;
  for (int i = 0; i < n; ++i)
    if (SameText(ParLongName(i), name)) return i;
  const auto prefixOf = [&](const std::string& s) {
    return !s.empty() && s.size() <= name.size() && SameText(s, std::string_view(name).substr(0, s.size()));
  };
  for (int i = 0; i < n; ++i)
    if (prefixOf(ParShortName(i))) return i;
  for (int i = 0; i < n; ++i)
    if (prefixOf(ParLongName(i))) return i;
  return -1;
}

void TText::Decode(std::int64_t dataLength) {
  // Without $DATATYPE there is nothing to decode.
  if (!Contains("$DATATYPE")) return;
  // Each step reads what the earlier ones set: the parameter table needs DataType and par_Count,
  // the widths need the table, and the event count needs the event size.
  DecodeKinds();
  DecodeParameterCount();
  timestep = ParseDouble(GetValue("$TIMESTEP")).value_or(0.0);
  DecodeByteOrder();
  DecodeParameters();
  const std::int64_t eventSize = DecodeWidths();
  DecodeEventCount(dataLength, eventSize);
  prizmpar = -1;
  for (int i = 0; i < par_Count; ++i)
    if (pars[i].name == "PRISM") prizmpar = i;
  TimeMSW = TimeLSW = TimePar = TimeBitSize = 0;
  if (DataType == 'I') DetectTimePars();
  // A split time pair counts as one fixed parameter fewer.
  FixedParCount = par_Count - (TimeLSW > 0 ? 1 : 0);
}

void TText::DecodeKinds() {
  const std::string dt = Trim(GetValue("$DATATYPE"));
  const std::string mode = Trim(GetValue("$MODE"));
  if (dt.empty() || mode.empty()) throw std::runtime_error("FCS Error: Cannot get mandatory pars");
  // Only the first character, upper-cased, is kept: "integer" gives 'I'.
  DataType = static_cast<char>(std::toupper(static_cast<unsigned char>(dt[0])));
  Mode = static_cast<char>(std::toupper(static_cast<unsigned char>(mode[0])));
  if (DataType != 'I' && DataType != 'F' && DataType != 'D' && DataType != 'A')
    throw std::runtime_error("Error reading a dataset: $DATATYPE " + dt + " is not supported");
}

void TText::DecodeParameterCount() {
  // Every parameter needs at least its $PnB keyword, so a $PAR larger than
  // the keyword count cannot be genuine (and would size tables for nothing).
  par_Count = ParameterCount();
  if (par_Count > count())
    throw std::runtime_error("Error reading a dataset: $PAR is " + std::to_string(par_Count) +
                             " but the TEXT holds only " + std::to_string(count()) + " keywords");
}

// $BYTEORD: each character, or the comma-separated fields, up to 8 entries,
// completed to 8 from the pattern of the ones given.
void TText::DecodeByteOrder() {
  // Without commas every character is an entry ("1234"); with commas every field is one
  // ("1,2,3,4"). At most 8 entries are read.
  const std::string bo = Trim(GetValue("$BYTEORD"));
  std::vector<std::string> fields;
  if (bo.find(',') == std::string::npos) {
    for (char c : bo) fields.emplace_back(1, c);
  } else {
    fields = SplitCommas(bo);
  }
  ByteOrd.fill(0);
  int read = 0;
  for (std::size_t k = 0; k < fields.size() && read < 8; ++k) {
    const auto v = ParseInteger(fields[k]);
    // An unreadable entry stays 0; a number that names no byte of a value
    // is damage, and would overflow when the order is completed.
    if (v && (*v < 0 || *v > 8))
      throw std::runtime_error("Error reading a dataset: $BYTEORD '" + bo + "' names byte " + fields[k]);
    // A field that does not parse stays 0 and still takes its position.
    ByteOrd[read++] = v ? static_cast<std::int32_t>(*v) : 0;
  }
  ByteCount = read;
  if (read > 0) {
    // Two entries repeat in steps of 2: "2,1" becomes 2,1,4,3,6,5,8,7. Doubles become 1..8 or 8..1
    // depending on the first two entries. Four entries repeat in steps of 4: "4,3,2,1" becomes
    // 4,3,2,1,8,7,6,5. Any other count keeps the trailing zeros.
    if (read == 2) {
      for (int k = 2; k < 8; ++k) ByteOrd[k] = ByteOrd[k - 2] + 2;
    } else if (DataType == 'D') {
      const bool reversed = ByteOrd[1] < ByteOrd[0];
      for (int k = 0; k < 8; ++k) ByteOrd[k] = reversed ? 8 - k : k + 1;
    } else if (read == 4) {
      for (int k = 4; k < 8; ++k) ByteOrd[k] = ByteOrd[k - 4] + 4;
    }
    ByteCount = 8;
  }
  // "1,2,3,4" gives true and "4,3,2,1" gives false.
  LittleEndian = ByteOrd[0] < ByteOrd[1];
}

// The parameter table: width, name, range and mask, display flag, gain,
// label and amplification of every parameter.
void TText::DecodeParameters() {
  pars.assign(static_cast<std::size_t>(std::max(par_Count, 0)), TPar{});
  for (int n = 1; n <= par_Count; ++n) {
    TPar& p = pars[n - 1];
    const std::string b = Trim(GetValue(ParKey(n, "B")));
    // Variable-width ASCII is flagged NotImplemented, and the message is shown only once.
    if (DataType == 'A' && b == "*") {
      if (!NotImplemented)
        ShowMessage("Variable length ASCII data are not implemented yet. And I am not going to do that.");
      NotImplemented = true;
    }
    const auto bits = ParseInteger(b);
    // A width outside 1..1024, or one that does not parse, becomes 0; DecodeWidths then gives it
    // the widest width.
    p.bits = bits && *bits > 0 && *bits <= 1024 ? static_cast<std::int32_t>(*bits) : 0;

    p.name = Trim(GetValue(ParKey(n, "N")));
    if (p.name.empty()) p.name = "nn" + std::to_string(n - 1);

    const auto r = ParseInteger(GetValue(ParKey(n, "R")));
    p.resolution = r.value_or(0);
    int maskBits = 24;
    // ceil(log2 R): R = 1024 and R = 1000 both give 10 bits and a mask of 1023, R = 1 gives a mask
    // of 0, and without $PnR the mask has 24 bits.
    if (p.resolution >= 1)
      maskBits = static_cast<int>(RoundHalfEven(std::ceil(std::log2(static_cast<double>(p.resolution)))));
    // Unsigned: a range above 2^62 asks for all 63 value bits.
    maskBits = std::clamp(maskBits, 0, 63);
    p.mask = static_cast<std::int64_t>((std::uint64_t{1} << maskBits) - 1);

    p.displayLog = SameText(Trim(ParOfParValue(n, "DISPLAY")), "LOG");
    const std::string g = Trim(GetValue(ParKey(n, "G")));
    p.gain = g.empty() ? 1.0 : ParseDouble(g).value_or(1.0);

    const std::string longName = ParLongName(n - 1);
    const std::string label = ParLabel(n - 1);
    // A label replaces a missing long name, or one equal to the short name, so ParLongName returns
    // it from here on.
    if ((longName.empty() || longName == ParShortName(n - 1)) && !label.empty() && !SameText(label, "NA"))
      SetValue(ParKey(n, "S"), label);

    const std::string e = Trim(GetValue(ParKey(n, "E")));
    const auto fields = e.empty() ? std::vector<std::string>{} : SplitCommas(e);
    p.decade = fields.empty() ? 0.0 : ParseDouble(fields[0]).value_or(0.0);
    // Fewer than two fields defaults the intersect to 1.0, but a second field that does not parse
    // gives 0.
    p.intersect = fields.size() < 2 ? 1.0 : ParseDouble(fields[1]).value_or(0.0);
  }
  // Checked after the loop, which does not run for a count below 1.
  if (par_Count < 1) {
    NotImplemented = true;
    throw std::runtime_error("Error reading a dataset: $PAR is " + std::to_string(par_Count));
  }
}

// Widths: a parameter without one takes the widest; integer widths that are
// not whole bytes mark the data bit-packed. Returns the event size in bytes.
std::int64_t TText::DecodeWidths() {
  std::int32_t widest = 0;
  for (const auto& p : pars) widest = std::max(widest, p.bits);
  std::int64_t eventSize = 0;
  BitPacked = false;
  for (auto& p : pars) {
    if (p.bits == 0) p.bits = widest;
    // 10 bits take 2 bytes; for integer data this marks the set as bit-packed.
    p.bytes = p.bits / 8 + (p.bits % 8 != 0 ? 1 : 0);
    if (p.bits % 8 != 0 && DataType == 'I') BitPacked = true;
    // Float and double values have a fixed width whatever $PnB says; text
    // values are $PnB characters.
    eventSize += DataType == 'F' ? 4 : DataType == 'D' ? 8 : DataType == 'A' ? p.bits : p.bytes;
  }
  return eventSize;
}

// $TOT, or in list mode without one, as many events as DATA holds.
void TText::DecodeEventCount(std::int64_t dataLength, std::int64_t eventSize) {
  tot = IntValue("$TOT");
  if (Mode == 'L') {
    // In list mode, a missing or non-positive $TOT becomes DATA length / event size: 4000 bytes at
    // 16 bytes per event gives 250.
    if (tot < 1) tot = eventSize > 0 ? std::max<std::int64_t>(dataLength, 0) / eventSize : 0;
    // BitPacked stays set only when $TOT events at whole-byte width would not fit in DATA.
    if (eventSize > 0 && dataLength >= 0 && tot <= dataLength / eventSize) BitPacked = false;
  } else {
    BitPacked = false;
  }
  if (tot < 0) tot = 0;
}

// The first parameter whose name contains "TIME" sets both words; later names containing "LSW" or
// "MSW" move one of them. "Time LSW" at 5 and "Time MSW" at 6 give LSW 5 and MSW 6; a lone "Time"
// at 3 leaves both at 3.
void TText::DetectTimePars() {
  for (int n = 1; n <= par_Count; ++n) {
    if (UpperCase(ParSomeName(n - 1)).find("TIME") == std::string::npos) continue;
    const std::int32_t bits = pars[n - 1].bits;
    if (TimeLSW == 0 || TimeMSW == 0 || TimeBitSize == 0) {
      TimeLSW = TimeMSW = n;
      TimeBitSize = bits;
    }
    const std::string s = UpperCase(ParShortName(n - 1));
    const std::string l = UpperCase(ParLongName(n - 1));
    if (s.find("LSW") != std::string::npos || l.find("LSW") != std::string::npos) {
      TimeLSW = n;
      TimeBitSize = bits;
    } else if (s.find("MSW") != std::string::npos || l.find("MSW") != std::string::npos) {
      TimeMSW = n;
    }
  }
  // Without a distinct pair, the time parameter is kept as a single TimePar, and the split is
  // cleared.
  if (TimeLSW + TimeMSW < 3 || TimeLSW == TimeMSW) {
    if (TimeLSW != 0) TimePar = TimeLSW;
    TimeLSW = TimeMSW = 0;
  }
}

// Appends a 32-bit parameter with its $PnB, $PnR, $PnN and $PnD keywords and updates $PAR. The
// TPar entry gets 4 bytes and a 24-bit mask.
void TText::AddPar(const std::string& name, bool isLog) {
  const int n = par_Count + 1;
  SetValue(ParKey(n, "B"), "32");
  SetValue(ParKey(n, "R"), "0");
  SetValue(ParKey(n, "N"), name);
  SetValue(ParKey(n, "D"), isLog ? "Logarithmic,7,1.0" : "Linear, 0,0");
  SetValue("$PAR", std::to_string(n));
  par_Count = n;
  TPar p;
  p.name = name;
  p.bits = 32;
  p.bytes = 4;
  p.mask = (std::int64_t{1} << 24) - 1;
  pars.resize(static_cast<std::size_t>(n), p);
  ++FixedParCount;
}

void TText::Remove(std::string_view key) {
  const std::size_t i = Find(key);
  if (i == kNone) return;
  fPairs.erase(fPairs.begin() + static_cast<std::ptrdiff_t>(i));
  // Erasing shifts the later pairs, so their slot numbers are stale and the index must be rebuilt.
  RebuildIndex();
}

// With n = 3, every key numbered 3 goes and "$P5N" becomes "$P4N", keeping its own prefix. n is
// recorded for ParseSpillover, and the pars entry, prizmpar, par_Count and $PAR follow the
// renumbering.
void TText::DeleteParam(int n) {
  std::deque<std::pair<std::string, std::string>> kept;
  for (auto& kv : fPairs) {
    const auto k = SplitParKey(kv.first);
    if (k && k->number == n) continue;
    if (k && k->number > n) kv.first = k->prefix + std::to_string(k->number - 1) + k->suffix;
    kept.push_back(std::move(kv));
  }
  fPairs = std::move(kept);
  RebuildIndex();
  DeletedPars.push_back(n);
  if (n >= 1 && n <= static_cast<int>(pars.size())) pars.erase(pars.begin() + (n - 1));
  if (prizmpar == n - 1)
    prizmpar = -1;
  else if (prizmpar > n - 1)
    --prizmpar;
  const int old = par_Count;
  --par_Count;
  SetValue("$PAR", std::to_string(old - 1));
}

// Needs DetectTimePars to have found a split pair: the low word is renamed "TIME", and the high
// word's keywords are deleted.
void TText::DeleteUselessParams() {
  if (TimeLSW <= 0) return;
  pars[TimeLSW - 1].name = "TIME";
  SetValue(ParKey(TimeLSW, "S"), "TIME");
  SetValue(ParKey(TimeLSW, "N"), "TIME");
  DeleteParam(TimeMSW);
}

// Requires byte order exactly 1..8 and the same $PnR and $PnB for every parameter.
bool TText::DataDoNotNeedConversion() {
  if (DataType != 'I' || Mode != 'L' || pars.empty()) return false;
  for (int k = 0; k < 8; ++k)
    if (ByteOrd[k] != k + 1) return false;
  for (const auto& p : pars)
    if (p.resolution != pars[0].resolution || p.bits != pars[0].bits) return false;
  Mask = pars[0].mask;
  BytesNumber = pars[0].bytes;
  return true;
}

// The first non-empty of the four keys is used. Its layout is n, then n parameter names or
// numbers, then n × n values row by row: "2,FL1,FL2,1,0.1,0.05,1".
TSpillover TText::ParseSpillover(const TText* source) const {
  const TText& src = source ? *source : *this;
  std::string text;
  for (const char* key : {"$SPILLOVER", "SPILL", "$SPILL", "SPILLOVER"})
    if (text.empty()) text = Trim(src.GetValue(key));
  if (text.empty()) return {};
  const auto fields = SplitCommas(text);
  const auto k = ParseInteger(fields[0]);
  // Bounding n by the field count keeps n + n*n from overflowing in the size check that follows.
  if (!k || *k < 1 || static_cast<std::size_t>(*k) > fields.size()) return {};
  const std::size_t n = static_cast<std::size_t>(*k);
  if (fields.size() < 1 + n + n * n) return {};

  TSpillover s;
  // The labels count as numbers only if every one of the n labels is all digits.
  const bool numbered =
      std::all_of(fields.begin() + 1, fields.begin() + 1 + static_cast<long>(n),
                  [](const std::string& f) { return !f.empty() && std::all_of(f.begin(), f.end(), IsDigit); });
  for (std::size_t i = 0; i < n; ++i) {
    int index;
    if (numbered) {
      const auto num = ParseInteger(fields[1 + i]);
      if (!num || *num < 1 || *num > 1'000'000'000) return {};
      index = static_cast<int>(*num) - 1;
      // Numbers count the parameters as written in the file: shift them past
      // the parameters deleted since (a merged time word).
      int shift = 0;
      // With DeletedPars {4}, number 6 becomes index 4, and number 4 itself names a deleted
      // parameter, so the matrix is rejected.
      for (int d : DeletedPars) {
        if (index == d - 1) return {};
        if (index >= d) ++shift;
      }
      index -= shift;
    } else {
      // Names are resolved against the current table, already renumbered.
      index = ParIndByName(fields[1 + i]);
    }
    // With par_Count 0 only negative indices are rejected.
    if (index < 0 || (par_Count > 0 && index >= par_Count)) return {};
    s.indices.push_back(index);
  }
  s.matrix.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      const auto v = ParseDouble(fields[1 + n + r * n + c]);
      if (!v) return {};
      s.matrix[r][c] = *v;
    }
  // The diagonal is always set to 1.0, whatever the file says.
  for (std::size_t d = 0; d < n; ++d) s.matrix[d][d] = 1.0;
  return s;
}

std::string TText::WriteTo() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(Size()));
  out.push_back(Delim);
  for (const auto& [key, value] : fPairs) {
    AppendEscaped(out, key, Delim);
    out.push_back(Delim);
    AppendEscaped(out, value, Delim);
    out.push_back(Delim);
  }
  return out;
}

// Counts exactly the bytes WriteTo produces, so reserve allocates once: key "A/B" with delimiter
// '/' takes 4 bytes, and an empty string takes 1.
std::int64_t TText::Size() const {
  const auto escapedSize = [this](const std::string& s) -> std::int64_t {
    if (s.empty()) return 1;
    return static_cast<std::int64_t>(s.size() + std::count(s.begin(), s.end(), Delim));
  };
  std::int64_t n = 1;
  for (const auto& [key, value] : fPairs) n += escapedSize(key) + escapedSize(value) + 2;
  return n;
}

}  // namespace vortalis
