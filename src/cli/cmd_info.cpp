// vortalis-cli info: what an FCS file holds, per data set: version, mode,
// data type, byte order, events, the parameter table, the spillover matrix
// and (with --json) every keyword. For iQSP logs and text tables: the data
// object they open as (events and channel names).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/data/image_frames.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"

namespace vortalis::cli {
namespace {

std::string JsonString(const std::string& s) {
  std::string o = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        o += "\\\"";
        break;
      case '\\':
        o += "\\\\";
        break;
      case '\n':
        o += "\\n";
        break;
      case '\r':
        o += "\\r";
        break;
      case '\t':
        o += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o.push_back(ch);
        }
    }
  }
  return o + "\"";
}

std::string JsonNumber(double v) { return std::isfinite(v) ? FormatShortest(v) : "null"; }

// $BYTEORD entries as written (comma-separated, or one digit each).
std::vector<long long> ByteOrderEntries(const TText& t) {
  const std::string bo = Trim(t.GetValue("$BYTEORD"));
  std::vector<long long> out;
  if (bo.find(',') == std::string::npos) {
    for (char c : bo)
      if (c >= '0' && c <= '9') out.push_back(c - '0');
    return out;
  }
  std::size_t b = 0;
  while (b <= bo.size()) {
    const auto e = bo.find(',', b);
    const std::string field = bo.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (const auto n = ParseInteger(field)) out.push_back(*n);
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return out;
}

std::string Joined(const std::vector<long long>& v, const char* sep) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + std::to_string(v[i]);
  return s;
}

std::string DataSetJson(const TDataSet& ds, int index) {
  const TText& t = ds.Text;
  std::string o = "{\"index\": " + std::to_string(index);
  o += ", \"version\": " + JsonString(ds.versionText);
  o += ", \"mode\": " + JsonString(std::string(t.Mode ? 1 : 0, t.Mode));
  o += ", \"datatype\": " + JsonString(std::string(t.DataType ? 1 : 0, t.DataType));
  o += ", \"byteord\": [" + Joined(ByteOrderEntries(t), ", ") + "]";
  o += ", \"events\": " + std::to_string(ds.GetEventCount());
  o += ", \"parameters\": [";
  for (int j = 0; j < ds.ParCount(); ++j) {
    const TPar& p = t.pars[static_cast<std::size_t>(j)];
    o += j ? ", " : "";
    o += "{\"name\": " + JsonString(ds.GetParShortName(j)) + ", \"long_name\": " + JsonString(ds.GetParLongName(j)) +
         ", \"bits\": " + std::to_string(p.bits) + ", \"range\": " + std::to_string(p.resolution) +
         ", \"log\": " + (ds.logpar[static_cast<std::size_t>(j)] ? "true" : "false") + "}";
  }
  o += "], \"spillover\": ";
  if (ds.SpillInds.empty()) {
    o += "null";
  } else {
    o += "{\"parameters\": [";
    for (std::size_t i = 0; i < ds.SpillInds.size(); ++i)
      o += (i ? ", " : "") + JsonString(ds.GetParShortName(ds.SpillInds[i]));
    o += "], \"matrix\": [";
    for (std::size_t r = 0; r < ds.spillover.size(); ++r) {
      o += r ? ", [" : "[";
      for (std::size_t c = 0; c < ds.spillover[r].size(); ++c) o += (c ? ", " : "") + JsonNumber(ds.spillover[r][c]);
      o += "]";
    }
    o += "]}";
  }
  o += ", \"keywords\": {";
  bool first = true;
  for (const auto& [k, v] : t.Pairs()) {
    o += (first ? "" : ", ") + JsonString(k) + ": " + JsonString(v);
    first = false;
  }
  return o + "}}";
}

std::string DataSetText(const TDataSet& ds, int index) {
  const TText& t = ds.Text;
  std::string o = "Data set " + std::to_string(index) + ": FCS " + ds.versionText + ", $MODE " +
                  std::string(t.Mode ? 1 : 0, t.Mode) + ", $DATATYPE " + std::string(t.DataType ? 1 : 0, t.DataType) +
                  ", $BYTEORD " + Joined(ByteOrderEntries(t), ",") + ", " + std::to_string(ds.GetEventCount()) +
                  " events\n";
  o += "  #\tname\tlong name\tbits\trange\tlog\n";
  const auto cells = [&o](std::initializer_list<std::string> values) {
    for (const auto& v : values) (o += '\t') += v;
    o += '\n';
  };
  for (int j = 0; j < ds.ParCount(); ++j) {
    const TPar& p = t.pars[static_cast<std::size_t>(j)];
    o += "  ";
    o += std::to_string(j + 1);
    cells({ds.GetParShortName(j), ds.GetParLongName(j), std::to_string(p.bits), std::to_string(p.resolution),
           ds.logpar[static_cast<std::size_t>(j)] ? "yes" : "no"});
  }
  if (!ds.SpillInds.empty()) {
    o += "  spillover:\n   ";
    for (int i : ds.SpillInds) (o += '\t') += ds.GetParShortName(i);
    o += '\n';
    for (std::size_t r = 0; r < ds.spillover.size(); ++r) {
      (o += "   ") += ds.GetParShortName(ds.SpillInds[r]);
      for (double v : ds.spillover[r]) (o += '\t') += FormatShortest(v);
      o += '\n';
    }
  }
  return o;
}

// The FCS part of "info": HEADER and TEXT of every data set, no values.
int FcsInfo(const std::string& file, bool json) {
  TFCSReadOptions options;
  options.loadData = false;
  const TFCStream stream(file, options);  // a file it cannot read throws, and main reports it
  // A chain of data sets that broke off is worth a word, but what was read stands.
  if (!stream.chainError.empty()) std::fprintf(stderr, "%s: %s\n", file.c_str(), stream.chainError.c_str());
  std::string out;
  if (json) {
    out = "{\"file\": " + JsonString(file) + ", \"data_sets\": [";
    for (int i = 0; i < stream.Count(); ++i)
      out += (i ? ", " : "") + DataSetJson(*stream.dataset[static_cast<std::size_t>(i)], i);
    out += "]}\n";
  } else {
    out = "File: " + file + "\n";
    for (int i = 0; i < stream.Count(); ++i) out += DataSetText(*stream.dataset[static_cast<std::size_t>(i)], i);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Logs, text tables and images have no keywords: what they hold is the data
// object.
int TableInfo(const std::string& file, const TFileFormat& format, TSequenceKind sequence, bool json) {
  const auto data = OpenDataObject(file, 0, format, sequence);
  if (!data) return 2;
  int width = 0, height = 0;
  const bool image = PictureSize(*data, width, height);
  const char* kind = data->GetIsSequence()                  ? "image sequence"
                     : image                                ? "picture"
                     : ImportKind(file) == TImportKind::Log ? "iQSP log"
                                                            : "text table";
  const auto names = data->ParNames();
  std::string out;
  if (json) {
    out = "{\"file\": " + JsonString(file) + ", \"kind\": " + JsonString(kind) +
          ", \"events\": " + std::to_string(data->Getevents());
    if (image) out += ", \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height);
    out += ", \"parameters\": [";
    for (std::size_t j = 0; j < names.size(); ++j) out += (j ? ", " : "") + JsonString(names[j]);
    out += "], \"event_names\": " + std::string(data->Eventnames.empty() ? "false" : "true") + "}\n";
  } else {
    out = "File: " + file + "\n" + kind + ", " +
          (image ? std::to_string(width) + " x " + std::to_string(height) + " pixels, " : std::string()) +
          std::to_string(data->Getevents()) + " events, " + std::to_string(names.size()) + " parameters" +
          (data->Eventnames.empty() ? "" : ", named events") + "\n  #\tname\n";
    for (std::size_t j = 0; j < names.size(); ++j) out += "  " + std::to_string(j + 1) + "\t" + names[j] + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int RunInfo(const CliArgs& args) {
  CliArgReader reader(args);
  const bool json = reader.Flag("--json");
  const TFileFormat format = TakeTextFormat(reader);
  const TSequenceKind sequence = TakeSequence(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  // A folder is read as a picture sequence would be, which says what it needs.
  if (std::error_code ec; IsImageInput(files[0], sequence) || std::filesystem::is_directory(files[0], ec) ||
                          ImportKind(files[0]) != TImportKind::Fcs)
    return TableInfo(files[0], format, sequence, json);
  return FcsInfo(files[0], json);
}

const CliCommand reg{"info", std::string("info FILE|FOLDER [--json] ") + kSequenceUsage + " " + kTextFormatUsage,
                     RunInfo};

}  // namespace
}  // namespace vortalis::cli
