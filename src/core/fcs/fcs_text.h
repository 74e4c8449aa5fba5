#pragma once
// The keyword dictionary of one FCS TEXT segment (or of an ANALYSIS segment
// written as keyword text): keys in file order, exact lookups, plus the
// decoded view the reader needs (data type, byte order, parameter table,
// event count, time parameters).
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vortalis {

// One parameter of a data set, index = parameter number - 1.
struct TPar {
  std::string name;             // $PnN (trimmed), "nn<index>" when empty
  std::int32_t bits = 0;        // $PnB
  std::int32_t bytes = 0;       // storage bytes (bits rounded up to whole bytes)
  std::int64_t resolution = 0;  // $PnR
  std::int64_t mask = 0;        // 2^ceil(log2 $PnR) - 1, 2^24 - 1 without $PnR
  double decade = 0;            // first field of $PnE
  double intersect = 0;         // second field of $PnE
  double gain = 1.0;            // $PnG
  bool displayLog = false;      // the parameter's "DISPLAY" keyword is "LOG"
};

// A parameter keyword taken apart: "$P12N" is "$P", 12, "N"; "P3DISPLAY" is
// "P", 3, "DISPLAY".
struct TParKey {
  std::string prefix;
  int number = 0;
  std::string suffix;
};

// A spillover matrix and the 0-based parameter index of each of its rows.
struct TSpillover {
  std::vector<std::vector<double>> matrix;
  std::vector<int> indices;
  bool Empty() const { return indices.empty(); }
};

class TText {
 public:
  // An empty dictionary, delimiter "/".
  TText() = default;

  // Splits a keyword segment (first byte = delimiter) into key/value pairs
  // and adds them; nothing is decoded. Bytes become UTF-8 (Latin-1 when not
  // valid UTF-8).
  static TText Parse(std::string_view segment);

  // Decodes the keywords the reader needs, in the fixed order of the FCS
  // reader. `dataLength` is the length of the DATA segment in bytes (used
  // when $TOT is missing). Throws std::runtime_error with
  // "FCS Error: Cannot get mandatory pars" or "Error reading a dataset";
  // without $DATATYPE it decodes nothing.
  void Decode(std::int64_t dataLength);

  // --- plain access -------------------------------------------------------
  void Add(const std::string& key, const std::string& value) { SetValue(key, value); }
  // Replaces an existing key's value in place, else appends the pair.
  void SetValue(const std::string& key, const std::string& value);
  // Drops the pair with this key (exact), if there is one.
  void Remove(std::string_view key);
  // The value, or "" when absent (exact, case-sensitive key).
  std::string GetValue(const std::string& key) const;
  bool Contains(const std::string& key) const { return Find(key) != kNone; }
  // Trimmed value as an integer; 0 when absent or blank; throws
  // std::runtime_error naming key and value when not a number.
  std::int64_t IntValue(const std::string& key) const;
  int count() const { return static_cast<int>(fPairs.size()); }
  // Every pair in file order.
  const std::deque<std::pair<std::string, std::string>>& Pairs() const { return fPairs; }

  // --- parameter keywords ($PnN, $PnB, ...) -------------------------------
  // The number after "$P" (any case) when at least one digit follows, else -1.
  static int GetParNum(std::string_view key);
  // A key of the form "$P<n><suffix>" or "P<n><suffix>" (P in any case, a
  // suffix of at least one character), taken apart; nothing for any other.
  static std::optional<TParKey> SplitParKey(std::string_view key);
  int ParameterCount() const;
  std::string ParShortName(int i) const;  // i 0-based
  std::string ParLongName(int i) const;
  std::string ParLabel(int i) const;
  std::string ParSomeName(int i) const;
  // "$P"+n+suffix, or "P"+n+suffix when that is empty (n 1-based).
  std::string ParOfParValue(int n, const std::string& suffix) const;
  // Distinct suffixes of parameter keywords, in first-seen order.
  std::vector<std::string> ParOfParNames() const;
  // 0-based index by short name, long name, or name prefix (ignoring case); -1.
  int ParIndByName(const std::string& name) const;

  // --- editing parameters -------------------------------------------------
  void AddPar(const std::string& name, bool isLog);
  // Removes every key of parameter n (1-based) and renumbers the later ones.
  void DeleteParam(int n);
  // Merges a split time parameter: the low word becomes "TIME", the high
  // word's keywords go.
  void DeleteUselessParams();
  // Integer list-mode data with byte order 1,2,...,8 and one common
  // $PnB/$PnR: sets Mask and BytesNumber from the first parameter.
  bool DataDoNotNeedConversion();
  // $SPILLOVER (or "SPILL", "$SPILL", "SPILLOVER") of `source` (this dictionary when null); names
  // are resolved against this dictionary's parameters. Empty on any error.
  TSpillover ParseSpillover(const TText* source = nullptr) const;

  // --- output -------------------------------------------------------------
  // Delimiter, then key, delimiter, value, delimiter per pair; delimiters
  // inside doubled, an empty string written as one blank.
  std::string WriteTo() const;
  std::int64_t Size() const;

  // --- decoded view ---------------------------------------------------------
  std::array<std::int32_t, 8> ByteOrd{};
  bool LittleEndian = false;
  char DataType = 0;
  char Mode = 0;
  char Delim = '/';
  std::int32_t TimeMSW = 0, TimeLSW = 0;  // 1-based; 0 when no split time
  std::int32_t TimePar = 0;               // 1-based single time parameter; 0
  std::int32_t TimeBitSize = 0;
  std::int32_t par_Count = 0;
  std::int32_t FixedParCount = 0;
  std::vector<TPar> pars;
  std::int64_t Mask = 0;
  std::int32_t BytesNumber = 0;
  std::int64_t tot = 0;
  std::string totText;  // $TOT as written, the blanks and control bytes around its digits included
  std::int32_t ByteCount = 0;
  std::int32_t prizmpar = -1;
  double timestep = 0;
  // Set while decoding: a layout the reader does not support (every value
  // reads as 0), and bit-packed values.
  bool NotImplemented = false;
  bool BitPacked = false;

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  // The pair with this key, or kNone.
  std::size_t Find(std::string_view key) const;
  void RebuildIndex();
  // The steps of Decode, in order.
  void DecodeKinds();
  void DecodeParameterCount();
  void DecodeByteOrder();
  void DecodeParameters();
  std::int64_t DecodeWidths();
  void DecodeEventCount(std::int64_t dataLength, std::int64_t eventSize);
  void DetectTimePars();

  // The pairs, and an open-addressing index over their keys: slot = pair
  // number + 1, 0 for an empty slot. Tens of thousands of parameters make
  // hundreds of thousands of keywords, so neither the keys nor the pairs are
  // held twice, and the pairs never move when more are added.
  std::deque<std::pair<std::string, std::string>> fPairs;
  std::vector<std::uint32_t> fSlots;
  std::vector<int> DeletedPars;
};

}  // namespace vortalis
