// Opening a file as a data object: iQSP acquisition logs (".log", two
// formats), text tables (".txt", two kinds) and FCS files (everything else).
//
// Every length and count comes from the file, so each is checked against
// the file's size before anything is allocated; a damaged file gives
// "Error reading file " + name (the reason goes to the log) and no object.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "core/acquisition/iqsp_config.h"
#include "core/acquisition/iqsp_decoder.h"
#include "core/io/data_import.h"

#include "core/data/data.h"
#include "core/fcs/fcs_reader.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/shell/syslog.h"
#include "core/base/text_codec.h"

namespace vortalis {

namespace {

// A file that cannot be read as what its extension says.
class EImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TFileFormatHook& FileFormatHook() {
  static TFileFormatHook hook;
  return hook;
}

// A table read from a log or a text file, before it becomes the object's.
struct TImported {
  int events = 0;
  int channels = 0;
  std::vector<double> values;             // row-major
  std::vector<std::string> channelNames;  // one per channel
  std::vector<std::string> eventNames;    // empty, or one per event
};

// The names the instrument gives channels 32-37 of a 38-channel event.
void ApplyRingNames(std::vector<std::string>& names, int channels) {
  static const std::array<const char*, 6> kRing{"Ring B", "Ring C", "Ring D",
                                                "Ring E", "All Blue", "SS"};
  if (channels < 38 || names.size() < 38) return;
  for (std::size_t i = 0; i < kRing.size(); ++i) names[32 + i] = kRing[i];
}

std::vector<std::string> ChannelNames(int count, int first) {
  std::vector<std::string> names;
  for (int p = 0; p < count; ++p) names.push_back("Ch" + std::to_string(p + first));
  return names;
}

// --- iQSP logs ------------------------------------------------------------------

class TLogFile {
 public:
  explicit TLogFile(const std::string& name) : fIn(name, std::ios::binary) {
    if (!fIn) throw EImportError("cannot open the file");
    fIn.seekg(0, std::ios::end);
    fSize = static_cast<std::uint64_t>(fIn.tellg());
    fIn.seekg(0);
  }
  std::uint64_t Size() const { return fSize; }
  void ReadAt(std::uint64_t pos, std::uint8_t* out, std::size_t n) {
    if (pos > fSize || n > fSize - pos)
      throw EImportError("the file ends at byte " + std::to_string(fSize) + ", before byte " +
                         std::to_string(pos + n));
    Seek(pos);
    Read(out, n);
  }
  void Seek(std::uint64_t pos) { fIn.seekg(static_cast<std::streamoff>(pos)); }
  void Read(std::uint8_t* out, std::size_t n) {
    fIn.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(fIn.gcount()) != n) throw EImportError("short read");
  }

 private:
  std::ifstream fIn;
  std::uint64_t fSize = 0;
};

constexpr std::uint64_t kOldEventBytes = 66;
constexpr int kOldChannels = 32;
constexpr double kOldValueScale = 0.016785;
constexpr std::uint64_t kConfigOffset = 66;
constexpr std::uint64_t kNewEventsOffset = kConfigOffset + 2 * kiQSPConfigWords;  // 4066

TImported ReadOldLog(TLogFile& file, int eventLimit) {
  std::array<std::uint8_t, 18> block{};
  file.ReadAt(20, block.data(), block.size());
  const std::uint64_t tableStart = block[14] == '\r' && block[15] == '\n' ? 62 : 64;
  std::array<std::uint8_t, 2> countBytes{};
  file.ReadAt(tableStart, countBytes.data(), countBytes.size());
  const std::uint64_t c = static_cast<std::uint64_t>(countBytes[0] << 8 | countBytes[1]);
  const std::uint64_t start = tableStart + 2 * c + 2;
  std::uint64_t events = start < file.Size() ? (file.Size() - start) / kOldEventBytes : 0;
  if (eventLimit > 0 && static_cast<std::uint64_t>(eventLimit) < events)
    events = static_cast<std::uint64_t>(eventLimit);
  if (events > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
    throw EImportError("too many events");

  std::vector<double> values(events * kOldChannels);
  std::array<std::uint8_t, kOldEventBytes> packet{};
  file.Seek(start);
  for (std::uint64_t e = 0; e < events; ++e) {
    file.Read(packet.data(), packet.size());
    for (int p = 0; p < kOldChannels; ++p) {
      const auto raw = static_cast<std::int16_t>(packet[2 + 2 * p] << 8 | packet[3 + 2 * p]);
      values[e * kOldChannels + static_cast<std::uint64_t>(p)] = raw * kOldValueScale;
    }
  }
  TImported t;
  t.events = static_cast<int>(events);
  t.channels = kOldChannels;
  t.values = std::move(values);
  t.channelNames = ChannelNames(kOldChannels, 1);
  return t;
}

TImported ReadNewLog(TLogFile& file) {
  std::vector<std::uint8_t> bytes(2 * kiQSPConfigWords);
  file.ReadAt(kConfigOffset, bytes.data(), bytes.size());
  SwapByteOrder(bytes);
  TiQSPConfigTable table{};
  for (std::size_t i = 0; i < kiQSPConfigWords; ++i)
    table[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);

  const auto flag = [&](std::size_t word) -> std::uint16_t { return table[word] != 0 ? 1 : 0; };
  const TiQSPDecoder decoder(table[iqsp_word::kChannelCounts], table[iqsp_word::kChannelCounts + 1],
                             table[iqsp_word::kChannelCounts + 2], table[iqsp_word::kChannelCounts + 3],
                             flag(iqsp_word::kBlockTrailer), flag(iqsp_word::kTimeStamp),
                             flag(iqsp_word::kEventWidth), ConfigDWord(table, iqsp_word::kTickCount),
                             false);
  // With word 76 set every stored packet carries word 77 further words
  // after what the decoder reads.
  constexpr std::size_t kExtraFlag = 76, kExtraWords = 77;
  const std::uint64_t packetBytes =
      static_cast<std::uint64_t>(decoder.PacketLength()) + 2ull * table[kExtraWords] * flag(kExtraFlag);
  const int params = decoder.ParamCount();
  if (params == 0) throw EImportError("the configuration table gives no channels");

  const std::uint64_t events =
      file.Size() > kNewEventsOffset ? (file.Size() - kNewEventsOffset) / packetBytes : 0;
  if (events > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
    throw EImportError("too many events");
  std::vector<double> values(events * static_cast<std::uint64_t>(params));
  std::vector<std::uint8_t> packet(packetBytes);
  file.Seek(kNewEventsOffset);
  std::uint16_t header = 0;
  for (std::uint64_t e = 0; e < events; ++e) {
    file.Read(packet.data(), packet.size());
    SwapByteOrder(packet);
    decoder.Convert(packet, std::span<double>(values).subspan(e * static_cast<std::uint64_t>(params),
                                                               static_cast<std::size_t>(params)),
                    header);
  }
  TImported t;
  t.events = static_cast<int>(events);
  t.channels = params;
  t.values = std::move(values);
  t.channelNames = ChannelNames(params, 0);
  std::size_t last = static_cast<std::size_t>(params) - 1;
  if (decoder.EventWidth()) t.channelNames[last--] = "BW";
  if (decoder.TimeStamp()) t.channelNames[last] = "Time";
  ApplyRingNames(t.channelNames, decoder.ChannelCount());
  return t;
}

TImported ReadLog(const std::string& fileName, int eventLimit) {
  TLogFile file(fileName);
  std::array<std::uint8_t, 17> head{};
  file.ReadAt(0, head.data(), head.size());
  // A counted text: length byte, then the characters.
  const std::size_t length = std::min<std::size_t>(head[0], 16);
  const std::string text(reinterpret_cast<const char*>(head.data() + 1), length);
  if (text.size() >= 14 && text.compare(0, 14, "Vtech iQSP-480") == 0) return ReadNewLog(file);
  return ReadOldLog(file, eventLimit);
}

// --- text tables ----------------------------------------------------------------

constexpr const char* kConverterTitle = "iQSP Logfile to Textfile Converter";

// Splits at any of `delims`; empty fields are dropped.
std::vector<std::string> SplitFields(std::string_view line, std::string_view delims) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos <= line.size()) {
    std::size_t end = line.find_first_of(delims, pos);
    if (end == std::string_view::npos) end = line.size();
    std::string field = Trim(line.substr(pos, end - pos));
    if (!field.empty()) fields.push_back(std::move(field));
    pos = end + 1;
  }
  return fields;
}

// Splits at every tab, keeping empty fields (the columns are positional).
std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = line.find('\t', pos);
    fields.push_back(Trim(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return fields;
}

bool HasMarkerField(const std::vector<std::string>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const std::string& f) {
    return f == "MAX" || f == "MIN" || f == "ERR";
  });
}

double FieldValue(const std::string& field) { return ParseDouble(field).value_or(0.0); }

// Reads lines, dropping a trailing carriage return.
class TLineReader {
 public:
  explicit TLineReader(const std::string& name) : fIn(name, std::ios::binary) {
    if (!fIn) throw EImportError("cannot open the file");
  }
  bool Next(std::string& line) {
    if (!std::getline(fIn, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++fNumber;
    return true;
  }
  int Number() const { return fNumber; }  // 1-based number of the last line read

 private:
  std::ifstream fIn;
  int fNumber = 0;
};

// Lines before `startLine` are skipped; returns false at the end of the file.
bool NextLineFrom(TLineReader& in, int startLine, std::string& line) {
  while (in.Next(line))
    if (in.Number() >= startLine) return true;
  return false;
}

bool ReadConverterTable(TLineReader& in, const std::string& fileName, int eventLimit,
                        TImported& t) {
  TFileFormat format;
  if (FileFormatHook()) {
    const auto asked = FileFormatHook()(fileName);
    if (!asked) return false;
    format = *asked;
  }
  std::string delims;
  if (format.space) delims += ' ';
  if (format.tab) delims += '\t';
  if (format.comma) delims += ',';
  if (format.colon) delims += ':';
  if (delims.empty()) throw EImportError("no field delimiter chosen");
  const int nameFields = format.eventNames ? 1 : 0;

  std::string line;
  std::vector<std::string> fields;
  bool haveCount = false;
  while (NextLineFrom(in, format.startLine, line)) {
    fields = SplitFields(line, delims);
    if (fields.empty()) continue;
    if (!haveCount) {
      haveCount = true;
      t.channels = static_cast<int>(fields.size()) - nameFields;
      if (format.parameterNames) {
        t.channelNames.assign(fields.begin() + nameFields, fields.end());
        continue;
      }
    }
    if (static_cast<int>(fields.size()) != t.channels + nameFields || HasMarkerField(fields)) continue;
    if (eventLimit > 0 && t.events >= eventLimit) break;
    if (format.eventNames) t.eventNames.push_back(fields[0]);
    for (std::size_t i = static_cast<std::size_t>(nameFields); i < fields.size(); ++i)
      t.values.push_back(FieldValue(fields[i]));
    ++t.events;
  }
  return true;
}

// The instrument's own export: tab-separated, names on line 20 from the
// sixth field on, values from the sixth field on.
void ReadPlainTable(TLineReader& in, int eventLimit, TImported& t) {
  constexpr int kStartLine = 20;
  constexpr std::size_t kFirstValueField = 5;
  std::string line;
  if (!NextLineFrom(in, kStartLine, line)) return;
  const auto names = SplitTabs(line);
  if (names.size() <= kFirstValueField) return;
  t.channelNames.assign(names.begin() + kFirstValueField, names.end());
  t.channels = static_cast<int>(t.channelNames.size());
  ApplyRingNames(t.channelNames, t.channels);
  while (in.Next(line)) {
    if (Trim(line).empty()) continue;
    const auto fields = SplitTabs(line);
    if (HasMarkerField(fields)) continue;
    if (eventLimit > 0 && t.events >= eventLimit) break;
    for (int p = 0; p < t.channels; ++p) {
      const std::size_t f = kFirstValueField + static_cast<std::size_t>(p);
      t.values.push_back(f < fields.size() ? FieldValue(fields[f]) : 0.0);
    }
    ++t.events;
  }
}

// Nothing (no events) when the table holds no event or the user cancelled.
TImported ReadText(const std::string& fileName, int eventLimit) {
  TLineReader in(fileName);
  std::string first;
  TImported t;
  if (!in.Next(first)) return t;
  if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);  // byte order mark
  if (Trim(first) == kConverterTitle) {
    if (!ReadConverterTable(in, fileName, eventLimit, t)) return {};
    if (t.channelNames.empty()) t.channelNames = ChannelNames(t.channels, 1);
  } else {
    ReadPlainTable(in, eventLimit, t);
  }
  if (t.channels <= 0) return {};
  return t;
}

// --- FCS ------------------------------------------------------------------------

// Returns false when the file is not readable as FCS (the reader logged why).
bool ReadFcs(TData& d, const std::string& fileName, int datasetNumber, int eventLimit) {
  TFCSReadOptions options;
  options.eventLimit = eventLimit;
  options.dataSet = datasetNumber;
  TFCStream stream(fileName, options);
  if (stream.badfile || datasetNumber < 0 || datasetNumber >= stream.Count()) {
    if (!stream.badfile) ShowError("File " + fileName + " has no data set " + std::to_string(datasetNumber));
    return false;
  }
  std::shared_ptr<TDataSet> ds = stream.dataset[static_cast<std::size_t>(datasetNumber)];
  // The events actually read (fewer than $TOT when the file is short or an
  // event limit applies) and the columns actually held.
  const std::size_t events = ds->data.SampleCount();
  const std::size_t columns = ds->data.FeatureCount();
  if (events > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      columns > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw EImportError("too many events");
  if (events == 0 || columns == 0) return true;
  const int params = static_cast<int>(columns);
  const int described = std::min(params, std::min(ds->ParCount(), static_cast<int>(ds->Text.pars.size())));

  d.SetCaseSize(params);
  for (int p = 0; p < described; ++p) {
    const std::string shortName = ds->GetParShortName(p);
    const std::string longName = ds->GetParLongName(p);
    TParDescriptor& desc = d.Desc(p);
    if (!shortName.empty() && !longName.empty() && shortName != longName)
      desc.SetName(shortName + "/" + longName);
    else
      desc.SetName(longName.empty() ? shortName : longName);
    const TPar& par = ds->Text.pars[static_cast<std::size_t>(p)];
    desc.resolution = static_cast<double>(par.resolution);
    desc.log = ds->LogScale(p);
    desc.decade = par.decade;
    desc.base = par.intersect;
  }
  for (int p = described; p < params; ++p) d.Desc(p).SetName("Ch" + std::to_string(p + 1));
  for (int p = 0; p < params; ++p)
    if (d.Desc(p).GetName() == "PRISM") d.PrizmIndex = p;

  d.Setevents(static_cast<int>(events));
  ds->GetDataMatrixDouble(d.Values());
  // The table now holds every value; the singles are not needed again (the
  // data set stays for its keywords), so they go at once.
  ds->data = TNSingleMatrix();
  if (d.PrizmIndex >= 0) {
    for (int e = 0; e < d.Getevents(); ++e) {
      double& v = d.At(e, d.PrizmIndex);
      v = static_cast<double>(RoundHalfEven(v) & 0x3F);
    }
  }
  d.dataset = std::move(ds);
  return true;
}

}  // namespace

TImportKind ImportKind(const std::string& fileName) {
  const std::filesystem::path path(fileName);
  std::string ext = UpperCase(path.extension().string());
  if (ext == ".A") ext = UpperCase(path.stem().extension().string());
  if (ext == ".LOG") return TImportKind::Log;
  if (ext == ".TXT") return TImportKind::Text;
  return TImportKind::Fcs;
}

TFileFormatHook SetFileFormatHook(TFileFormatHook hook) {
  TFileFormatHook old = std::move(FileFormatHook());
  FileFormatHook() = std::move(hook);
  return old;
}

std::shared_ptr<TData> TryOpen(const std::string& fileName, int datasetNumber,
                               const TOpenOptions& options) {
  auto d = TData::Create(std::string(), 0, 0);
  d->datasetnum = datasetNumber;
  d->SetFileName(fileName);
  const int limit = std::max(options.eventLimit, 0);
  const TImportKind kind = ImportKind(fileName);
  try {
    if (kind == TImportKind::Fcs) {
      if (!ReadFcs(*d, fileName, datasetNumber, limit)) {
        ShowMessage("Error reading file " + fileName);
        return nullptr;
      }
    } else {
      TImported t = kind == TImportKind::Log ? ReadLog(fileName, limit) : ReadText(fileName, limit);
      if (t.events == 0) return nullptr;
      d->TakeTable(t.events, t.channels, std::move(t.values));
      for (int p = 0; p < t.channels; ++p)
        d->Desc(p).SetName(t.channelNames[static_cast<std::size_t>(p)]);
      d->Eventnames = std::move(t.eventNames);
    }
  } catch (const std::exception& e) {
    ShowError(fileName + ": " + e.what());
    ShowMessage("Error reading file " + fileName);
    return nullptr;
  }
  if (d->Getevents() == 0) return nullptr;
  return d;
}

}  // namespace vortalis
