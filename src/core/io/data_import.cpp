// Opening a file as a data object: iQSP acquisition logs (".log", two
// formats), text tables (".txt", two kinds) and FCS files (everything else).
//
// Every length and count comes from the file, so each is checked against
// the file's size before anything is allocated; a damaged file throws
// EReadError, "Error reading file <name>: <what and where>" (also logged).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "core/acquisition/iqsp_config.h"
#include "core/acquisition/iqsp_decoder.h"
#include "core/io/data_import.h"

#include "core/base/checked_math.h"
#include "core/base/file_input.h"
#include "core/base/large_memory.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/data/data.h"
#include "core/fcs/fcs_reader.h"
#include "core/shell/syslog.h"

namespace vortalis {

namespace {

// A table read from a log or a text file, before it becomes the object's.
struct TImported {
  int events = 0;
  int channels = 0;
  std::vector<double> values;             // row-major
  std::vector<std::string> channelNames;  // one per channel
  std::vector<std::string> eventNames;    // empty, or one per event
  std::int64_t notNumbers = 0;            // "nan" and "inf" cells, read as 0

  // A cell's number ("." as decimal separator); unreadable text gives 0, and
  // so do NaN and infinities, as in FCS files.
  void AddValue(const std::string& field) {
    const double v = ParseDouble(field).value_or(0.0);
    const bool finite = std::isfinite(v);
    notNumbers += !finite;
    values.push_back(finite ? v : 0.0);
  }
};

// The names the instrument gives channels 32-37 of a 38-channel event.
void ApplyRingNames(std::vector<std::string>& names, int channels) {
  static const std::array<const char*, 6> kRing{"Ring B", "Ring C", "Ring D", "Ring E", "All Blue", "SS"};
  if (channels < 38 || names.size() < 38) return;
  for (std::size_t i = 0; i < kRing.size(); ++i) names[32 + i] = kRing[i];
}

std::vector<std::string> ChannelNames(int count, int first) {
  std::vector<std::string> names;
  for (int p = 0; p < count; ++p) names.push_back("Ch" + std::to_string(p + first));
  return names;
}

// --- iQSP logs ------------------------------------------------------------------

constexpr std::int64_t kOldEventBytes = 66;
constexpr int kOldChannels = 32;
constexpr double kOldValueScale = 0.016785;
constexpr std::int64_t kConfigOffset = 66;
constexpr std::int64_t kNewEventsOffset = kConfigOffset + 2 * kiQSPConfigWords;  // 4066
// Packets are read about this many bytes at a time.
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

// Whole packets of `packetBytes` from `start` to the file's end (a shorter
// tail is ignored), at most `limit` of them when limit > 0.
int PacketCount(const TFileIn& file, std::int64_t start, std::int64_t packetBytes, std::int64_t limit) {
  std::int64_t events = start < file.Size() ? (file.Size() - start) / packetBytes : 0;
  if (limit > 0) events = std::min(events, limit);
  if (events > std::numeric_limits<int>::max()) throw std::runtime_error("too many events");
  return static_cast<int>(events);
}

// Hands each of the first `events` packets from `start` to decode(packet, e),
// reading a block of them at a time.
template <class Decode>
void ForEachPacket(TFileIn& file, std::int64_t start, std::int64_t packetBytes, int events, Decode&& decode) {
  const std::int64_t perBlock = std::max<std::int64_t>(1, kBlockBytes / packetBytes);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(perBlock, events) * packetBytes));
  for (std::int64_t first = 0; first < events; first += perBlock) {
    const std::int64_t n = std::min<std::int64_t>(perBlock, events - first);
    file.ReadExact(start + first * packetBytes, block.data(), static_cast<std::size_t>(n * packetBytes), "events");
    for (std::int64_t k = 0; k < n; ++k)
      decode(std::span<std::uint8_t>(block.data() + k * packetBytes, static_cast<std::size_t>(packetBytes)),
             static_cast<std::size_t>(first + k));
  }
}

TImported ReadOldLog(TFileIn& file, int eventLimit) {
  std::array<std::uint8_t, 18> block{};
  file.ReadExact(20, block.data(), block.size(), "the header");
  const std::int64_t tableStart = block[14] == '\r' && block[15] == '\n' ? 62 : 64;
  std::array<std::uint8_t, 2> countBytes{};
  file.ReadExact(tableStart, countBytes.data(), countBytes.size(), "the table's size");
  const std::int64_t c = countBytes[0] << 8 | countBytes[1];
  const std::int64_t start = tableStart + 2 * c + 2;

  TImported t;
  t.events = PacketCount(file, start, kOldEventBytes, eventLimit);
  t.values.resize(static_cast<std::size_t>(t.events) * kOldChannels);
  ForEachPacket(file, start, kOldEventBytes, t.events, [&t](std::span<const std::uint8_t> packet, std::size_t e) {
    double* row = t.values.data() + e * kOldChannels;
    for (int p = 0; p < kOldChannels; ++p) {
      const auto raw = static_cast<std::int16_t>(packet[2 + 2 * p] << 8 | packet[3 + 2 * p]);
      row[p] = raw * kOldValueScale;
    }
  });
  t.channels = kOldChannels;
  t.channelNames = ChannelNames(kOldChannels, 1);
  return t;
}

TImported ReadNewLog(TFileIn& file) {
  std::vector<std::uint8_t> bytes(2 * kiQSPConfigWords);
  file.ReadExact(kConfigOffset, bytes.data(), bytes.size(), "the configuration table");
  SwapByteOrder(bytes);
  TiQSPConfigTable table{};
  for (std::size_t i = 0; i < kiQSPConfigWords; ++i)
    table[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);

  const auto flag = [&](std::size_t word) -> std::uint16_t { return table[word] != 0 ? 1 : 0; };
  const TiQSPDecoder decoder(table[iqsp_word::kChannelCounts], table[iqsp_word::kChannelCounts + 1],
                             table[iqsp_word::kChannelCounts + 2], table[iqsp_word::kChannelCounts + 3],
                             flag(iqsp_word::kBlockTrailer), flag(iqsp_word::kTimeStamp), flag(iqsp_word::kEventWidth),
                             ConfigDWord(table, iqsp_word::kTickCount), false);
  // With word 76 set every stored packet carries word 77 further words
  // after what the decoder reads.
  constexpr std::size_t kExtraFlag = 76, kExtraWords = 77;
  const std::int64_t packetBytes = decoder.PacketLength() + std::int64_t{2} * table[kExtraWords] * flag(kExtraFlag);
  const int params = decoder.ParamCount();
  if (params == 0) throw std::runtime_error("the configuration table gives no channels");

  TImported t;
  t.events = PacketCount(file, kNewEventsOffset, packetBytes, 0);
  const auto rowSize = static_cast<std::size_t>(params);
  t.values.resize(static_cast<std::size_t>(t.events) * rowSize);
  std::uint16_t header = 0;
  ForEachPacket(file, kNewEventsOffset, packetBytes, t.events, [&](std::span<std::uint8_t> packet, std::size_t e) {
    SwapByteOrder(packet);
    decoder.Convert(packet, std::span<double>(t.values).subspan(e * rowSize, rowSize), header);
  });
  t.channels = params;
  t.channelNames = ChannelNames(params, 0);
  std::size_t last = static_cast<std::size_t>(params) - 1;
  if (decoder.EventWidth()) t.channelNames[last--] = "BW";
  if (decoder.TimeStamp()) t.channelNames[last] = "Time";
  ApplyRingNames(t.channelNames, decoder.ChannelCount());
  return t;
}

TImported ReadLog(const std::string& fileName, int eventLimit) {
  TFileIn file(fileName);
  std::array<std::uint8_t, 17> head{};
  file.ReadExact(0, head.data(), head.size(), "the title");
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
  return std::any_of(fields.begin(), fields.end(),
                     [](const std::string& f) { return f == "MAX" || f == "MIN" || f == "ERR"; });
}

// Reads lines, dropping a trailing carriage return.
class TLineReader {
 public:
  explicit TLineReader(const std::string& name) {
    RequireRegularFile(name);
    fIn.open(name, std::ios::binary);
    if (!fIn) throw std::runtime_error("the file cannot be opened");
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

bool ReadConverterTable(TLineReader& in, const std::string& fileName, int eventLimit, const TFileFormatHook& askFormat,
                        TImported& t) {
  TFileFormat format;
  if (askFormat) {
    const auto asked = askFormat(fileName);
    if (!asked) return false;
    format = *asked;
  }
  std::string delims;
  if (format.space) delims += ' ';
  if (format.tab) delims += '\t';
  if (format.comma) delims += ',';
  if (format.colon) delims += ':';
  if (delims.empty()) throw std::runtime_error("no field delimiter chosen");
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
    for (std::size_t i = static_cast<std::size_t>(nameFields); i < fields.size(); ++i) t.AddValue(fields[i]);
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
  auto names = SplitTabs(line);
  if (names.size() <= kFirstValueField) return;
  t.channelNames.assign(std::make_move_iterator(names.begin() + kFirstValueField),
                        std::make_move_iterator(names.end()));
  t.channels = static_cast<int>(t.channelNames.size());
  ApplyRingNames(t.channelNames, t.channels);
  // Short lines are padded with 0; the cells actually there bound how much
  // padding is believable.
  std::uint64_t present = 0;
  while (in.Next(line)) {
    if (Trim(line).empty()) continue;
    const auto fields = SplitTabs(line);
    if (HasMarkerField(fields)) continue;
    if (eventLimit > 0 && t.events >= eventLimit) break;
    present += fields.size() > kFirstValueField ? fields.size() - kFirstValueField : 0;
    CheckPadding(static_cast<std::uint64_t>(t.events + 1) * static_cast<std::uint64_t>(t.channels), present,
                 "line " + std::to_string(kStartLine) + " names " + std::to_string(t.channels) +
                     " channels, but the lines up to " + std::to_string(in.Number()) + " are far shorter");
    for (int p = 0; p < t.channels; ++p) {
      const std::size_t f = kFirstValueField + static_cast<std::size_t>(p);
      if (f < fields.size())
        t.AddValue(fields[f]);
      else
        t.values.push_back(0.0);
    }
    ++t.events;
  }
}

// --- tables with a header line ---------------------------------------------------

std::string Delimiters(const TFileFormat& f) {
  std::string d;
  if (f.space) d += ' ';
  if (f.tab) d += '\t';
  if (f.comma) d += ',';
  if (f.colon) d += ':';
  return d;
}

bool AllNumbers(const std::vector<std::string>& fields) {
  return !fields.empty() &&
         std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return ParseDouble(f).has_value(); });
}

// A name as a spreadsheet quotes it.
std::string Unquoted(std::string name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

// The delimiters of a table whose `header` names its channels and whose
// `row` is its first event: the chosen ones, else the first of tab, comma,
// semicolon and blanks that splits both into as many fields, all numbers in
// the row and not all in the header. Nothing when the lines are no such table.
std::optional<std::string> HeaderTableDelimiters(const std::string& header, const std::string& row,
                                                 const TFileFormat& format) {
  const auto fits = [&](std::string_view d, std::size_t least) {
    const auto names = SplitFields(header, d), values = SplitFields(row, d);
    return names.size() >= least && names.size() == values.size() && AllNumbers(values) && !AllNumbers(names);
  };
  if (format.delimitersChosen) {
    const std::string d = Delimiters(format);
    if (!d.empty() && fits(d, 1)) return d;
    return std::nullopt;
  }
  for (const char* d : {"\t", ",", ";", " \t"})
    if (fits(d, 2)) return std::string(d);
  if (fits("\t,; ", 1)) return std::string("\t,; ");  // one channel
  return std::nullopt;
}

// A table with a header line of channel names, then one event per line;
// false (nothing read) when the file is not one. Blank lines are skipped; a
// line with another number of fields, or a field that is no number, is a
// damaged table.
bool ReadHeaderTable(const std::string& fileName, int eventLimit, const TFileFormat& format, TImported& t) {
  TLineReader in(fileName);
  const int headerLine = format.startChosen ? format.startLine : 1;
  std::string header, row;
  if (!NextLineFrom(in, headerLine, header)) return false;
  if (in.Number() == 1 && header.starts_with("\xEF\xBB\xBF")) header.erase(0, 3);
  while (in.Next(row) && Trim(row).empty()) {
  }
  const auto delims = HeaderTableDelimiters(header, row, format);
  if (!delims) return false;
  for (auto& name : SplitFields(header, *delims)) t.channelNames.push_back(Unquoted(std::move(name)));
  t.channels = static_cast<int>(t.channelNames.size());
  do {
    if (Trim(row).empty()) continue;
    if (eventLimit > 0 && t.events >= eventLimit) break;
    const auto fields = SplitFields(row, *delims);
    if (fields.size() != t.channelNames.size())
      throw std::runtime_error("line " + std::to_string(in.Number()) + " holds " + std::to_string(fields.size()) +
                               " fields where the header names " + std::to_string(t.channels) + " channels");
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (!ParseDouble(fields[f]))
        throw std::runtime_error("line " + std::to_string(in.Number()) + ", field " + std::to_string(f + 1) + " (" +
                                 t.channelNames[f] + "): \"" + fields[f] + "\" is not a number");
      t.AddValue(fields[f]);
    }
    ++t.events;
  } while (in.Next(row));
  return true;
}

// Nothing (no events) when the table holds no event or the user cancelled.
TImported ReadText(const std::string& fileName, int eventLimit, const TFileFormatHook& askFormat,
                   const TFileFormat& tableFormat) {
  TImported t;
  bool converter = false;
  {
    TLineReader in(fileName);
    std::string first;
    if (!in.Next(first)) return t;
    if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);  // byte order mark
    converter = Trim(first) == kConverterTitle;
    if (converter) {
      if (!ReadConverterTable(in, fileName, eventLimit, askFormat, t)) return {};
      if (t.channelNames.empty()) t.channelNames = ChannelNames(t.channels, 1);
    }
  }
  if (!converter && !ReadHeaderTable(fileName, eventLimit, tableFormat, t)) {
    TLineReader in(fileName);
    ReadPlainTable(in, eventLimit, t);
  }
  if (t.channels <= 0) return {};
  if (t.notNumbers > 0) {
    const std::string text = fileName + ": " + std::to_string(t.notNumbers) +
                             (t.notNumbers == 1 ? " value is" : " values are") + " NaN or infinite and read as 0";
    ShowError(text);
    ShowMessage(text);
  }
  return t;
}

// --- FCS ------------------------------------------------------------------------

// The display values of data set `datasetNumber`; the object stays empty when
// it holds no events. Every event is read: the event limit is for acquisition
// logs and text tables, and an FCS object cut short would be saved cut short.
void ReadFcs(TData& d, const std::string& fileName, int datasetNumber) {
  // The table is one block of double columns; each column's singles are
  // read into its upper half and widened there in place: the file's values
  // are held once, in the object's own table, never in a second one beside
  // it.
  TUninitVector<double> table;
  TFCSReadOptions options;
  options.dataSet = datasetNumber;
  options.columnStorage = [&table](std::size_t column, std::size_t samples, std::size_t columns) {
    if (column == 0)
      AllocateLarge(table, static_cast<std::size_t>(CheckedMul(static_cast<std::int64_t>(samples),
                                                               static_cast<std::int64_t>(columns), "the table")));
    return reinterpret_cast<float*>(table.data() + column * samples) + samples;
  };
  TFCStream stream(fileName, options);
  if (datasetNumber < 0 || datasetNumber >= stream.Count()) {
    std::string reason = "there is no data set " + std::to_string(datasetNumber) + " (the file holds " +
                         std::to_string(stream.Count()) + ")";
    if (!stream.chainError.empty()) reason += "; " + stream.chainError;
    throw EReadError(fileName, reason);
  }
  std::shared_ptr<TDataSet> ds = stream.dataset[static_cast<std::size_t>(datasetNumber)];
  // The events actually read (fewer than $TOT when the file is short or an
  // event limit applies) and the columns actually held.
  const std::size_t events = ds->data.SampleCount();
  const std::size_t columns = ds->data.FeatureCount();
  if (events > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      columns > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::runtime_error("too many events");
  if (events == 0 || columns == 0) return;
  const int params = static_cast<int>(columns);
  const int described = std::min(params, std::min(ds->ParCount(), static_cast<int>(ds->Text.pars.size())));

  d.SetCaseSize(params);
  for (int p = 0; p < described; ++p) {
    // $PnN and $PnS as they stand: instruments put "/" inside names
    // ("488/552nm PECy5.5 (710/40) LogH"), which SetName would split.
    const std::string shortName = Trim(ds->GetParShortName(p));
    const std::string longName = Trim(ds->GetParLongName(p));
    TParDescriptor& desc = d.Desc(p);
    desc.pname = shortName.empty() ? longName : shortName;
    desc.sname = shortName.empty() || longName == shortName ? std::string() : longName;
    const TPar& par = ds->Text.pars[static_cast<std::size_t>(p)];
    desc.resolution = static_cast<double>(par.resolution);
    desc.log = ds->LogScale(p);
    desc.decade = par.decade;
    desc.base = par.intersect;
  }
  for (int p = described; p < params; ++p) d.Desc(p).SetName("Ch" + std::to_string(p + 1));
  for (int p = 0; p < params; ++p)
    if (d.Desc(p).GetName() == "PRISM") d.PrizmIndex = p;

  // Each column goes from singles to display values where it lies; the
  // singles are not needed again (the data set stays for its keywords and
  // scales). Columns were laid out for $TOT events; a short file gave fewer.
  const std::size_t planned = table.size() / columns;
  ds->MoveDisplayColumns([&](std::size_t j) { return table.data() + j * planned; });
  if (planned != events)
    for (std::size_t j = 1; j < columns; ++j)
      std::memmove(table.data() + j * events, table.data() + j * planned, events * sizeof(double));
  d.TakeColumns(
      std::make_shared<TColumnBlock>(static_cast<int>(events), params, std::move(table)));  // keeps the descriptors
  if (d.PrizmIndex >= 0)
    for (double& v : d.MutableColumn(d.PrizmIndex)) v = static_cast<double>(RoundHalfEven(v) & 0x3F);
  d.dataset = std::move(ds);
}

}  // namespace

TImportKind ImportKind(const std::string& fileName) {
  const std::filesystem::path path(fileName);
  std::string ext = UpperCase(path.extension().string());
  if (ext == ".A") ext = UpperCase(path.stem().extension().string());
  if (ext == ".LOG") return TImportKind::Log;
  if (ext == ".TXT" || ext == ".CSV") return TImportKind::Text;
  return TImportKind::Fcs;
}

std::shared_ptr<TData> TryOpen(const std::string& fileName, int datasetNumber, const TOpenOptions& options) {
  auto d = TData::Create(std::string(), 0, 0);
  d->datasetnum = datasetNumber;
  d->SetFileName(fileName);
  const int limit = std::max(options.eventLimit, 0);
  const TImportKind kind = ImportKind(fileName);
  try {
    if (kind == TImportKind::Fcs) {
      ReadFcs(*d, fileName, datasetNumber);
    } else {
      TImported t =
          kind == TImportKind::Log ? ReadLog(fileName, limit)
                                   : ReadText(fileName, limit, options.askTextFormat, options.tableFormat);
      if (t.events == 0) return nullptr;
      d->TakeTable(t.events, t.channels, std::move(t.values));
      for (int p = 0; p < t.channels; ++p) d->Desc(p).SetName(t.channelNames[static_cast<std::size_t>(p)]);
      d->Eventnames = std::move(t.eventNames);
    }
  } catch (const EFCSBadFile&) {
    throw;  // the FCS reader has logged it
  } catch (const EReadError& e) {
    ShowError(e.what());
    throw;
  } catch (const std::exception& e) {
    const EReadError error(fileName, e.what());
    ShowError(error.what());
    throw error;
  }
  if (d->Getevents() == 0) return nullptr;
  return d;
}

}  // namespace vortalis
