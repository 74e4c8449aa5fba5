#include "cli/cli_data_open.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "core/analysis/compensation.h"

#include "core/base/number_text.h"
#include "core/base/text_codec.h"
#include "core/images/image_sequence.h"
#include "core/images/picture.h"
#include "core/io/data_import.h"

namespace vortalis::cli {

int TakeDataSet(CliArgReader& reader) {
  constexpr long long kMaxDataSet = 1'000'000;
  const auto text = reader.Option("--dataset");
  if (!text) return 0;
  const auto n = ParseInteger(*text);
  if (!n || *n < 0 || *n > kMaxDataSet)
    throw CliUsageError("--dataset needs a whole number from 0 to " + std::to_string(kMaxDataSet) + ", not \"" + *text +
                        "\"");
  return static_cast<int>(*n);
}

TFileFormat TakeTextFormat(CliArgReader& reader) {
  TFileFormat format;
  if (const auto list = reader.Option("--txt-delimiters")) {
    format.delimitersChosen = true;
    format.space = format.tab = format.comma = format.colon = false;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t end = list->find(',', pos);
      const std::string name = list->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (name == "space")
        format.space = true;
      else if (name == "tab")
        format.tab = true;
      else if (name == "comma")
        format.comma = true;
      else if (name == "colon")
        format.colon = true;
      else
        throw CliUsageError("--txt-delimiters takes space, tab, comma and colon, not \"" + name + "\"");
      if (end == std::string::npos) break;
      pos = end + 1;
    }
  }
  if (const auto start = reader.Option("--txt-start")) {
    const auto n = ParseInteger(*start);
    if (!n || *n < 1 || *n > 1'000'000'000)
      throw CliUsageError("--txt-start needs a line number from 1, not \"" + *start + "\"");
    format.startLine = static_cast<int>(*n);
    format.startChosen = true;
  }
  format.parameterNames = reader.Flag("--txt-names");
  format.eventNames = reader.Flag("--txt-event-names");
  return format;
}

int FindParameter(const TData& data, const std::string& word) {
  for (int i = 0; i < data.GetCaseSize(); ++i)
    if (SameText(data.Desc(i).pname, word)) return i;
  if (const int i = data.ParIndexByName(word); i >= 0) return i;
  if (const auto n = ParseInteger(word); n && *n >= 0 && *n < data.GetCaseSize()) return static_cast<int>(*n);
  throw CliUsageError("no parameter \"" + word + "\" (the data set has " + std::to_string(data.GetCaseSize()) +
                      " parameters, named by $PnN or numbered from 0)");
}

TSequenceKind TakeSequence(CliArgReader& reader) {
  const auto kind = reader.Option("--sequence");
  if (!kind) return TSequenceKind::none;
  if (*kind == "bmp") return TSequenceKind::bmp;
  if (*kind == "kodak") return TSequenceKind::kodak;
  throw CliUsageError("--sequence is \"bmp\" or \"kodak\", not \"" + *kind + "\"");
}

bool IsImageInput(const std::string& file, TSequenceKind sequence) {
  return sequence != TSequenceKind::none || IsPictureFile(file);
}

std::shared_ptr<TData> OpenDataObject(const std::string& file, int dataSet, const TFileFormat& format,
                                      TSequenceKind sequence) {
  std::shared_ptr<TData> data;
  if (sequence == TSequenceKind::bmp) {
    data = LoadMultiPage(file);
  } else if (sequence == TSequenceKind::kodak) {
    data = KodakLoadMultiPage(file);
  } else if (IsPictureFile(file)) {
    data = CreatePictureData(LoadPicture(file));
  } else if (std::error_code ec; std::filesystem::is_directory(file, ec)) {
    throw std::runtime_error(file + " is a folder: give --sequence bmp or --sequence kodak to read its frames");
  } else {
    TOpenOptions options;
    options.askTextFormat = [format](const std::string&) { return format; };
    options.tableFormat = format;
    data = TryOpen(file, dataSet, options);
  }
  if (!data || data->Getevents() == 0) {
    std::fprintf(stderr, "%s\n", NoEventsMessage(file).c_str());
    return nullptr;
  }
  return data;
}

namespace {

// An FCS data file, by its first bytes.
bool StartsAsFcs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[3] = {};
  return in.read(head, 3) && std::string_view(head, 3) == "FCS";
}

}  // namespace

std::optional<std::string> TakeCompensate(CliArgs& args) {
  const auto it = std::find(args.begin(), args.end(), "--compensate");
  if (it == args.end()) return std::nullopt;
  // The argument after it is the matrix file unless it is another option or
  // an FCS file (the data, compensated with its own matrix).
  std::string matrix;
  auto last = it + 1;
  if (last != args.end() && !last->starts_with("-") && !StartsAsFcs(*last)) {
    matrix = *last;
    ++last;
  }
  args.erase(it, last);
  return matrix;
}

std::shared_ptr<TData> CompensateData(const std::shared_ptr<TData>& data, const std::string& matrixFile) {
  TDataList list;
  list.Add(data);
  return Compensated(data, CompensationMatrix(*data, matrixFile), list);
}

}  // namespace vortalis::cli
