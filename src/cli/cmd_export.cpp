// vortalis-cli export: the events of one data set as CSV, one line per
// event, each value in the shortest text that reads back to the same number
// or, with --scale-1023, as "Save As CSV" scales it: the integer nearest to
// (v - m) * 1023 / (M - m), m and M the smallest and largest value exported.
// Stored values come straight from an FCS data set; display values are the
// table of the data object the file opens as, which is the only kind a log
// or a text table has. With --compensate the file's linear values are
// compensated (see "Compensate" of the Tools menu).
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/base/number_text.h"
#include "core/fcs/fcs_reader.h"
#include "core/io/data_import.h"
#include "core/io/exports.h"

namespace vortalis::cli {
namespace {

// Writes the CSV in pieces so that a large data set never needs its whole
// text in memory.
class TCsvOut {
 public:
  explicit TCsvOut(const std::string& path) {
    if (path.empty() || path == "-") {
      fOut = stdout;
    } else {
      fFile.reset(std::fopen(path.c_str(), "wb"));
      if (!fFile) throw std::runtime_error("Cannot create file " + path);
      fOut = fFile.get();
    }
    fBuffer.reserve(kFlushAt + 4096);
  }
  std::string& Buffer() { return fBuffer; }
  void EndLine() {
    fBuffer += '\n';
    if (fBuffer.size() >= kFlushAt) Flush();
  }
  void Finish() {
    Flush();
    if (std::fflush(fOut) != 0 || std::ferror(fOut)) throw std::runtime_error("Cannot write the CSV output");
  }

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  struct TClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  void Flush() {
    if (!fBuffer.empty() && std::fwrite(fBuffer.data(), 1, fBuffer.size(), fOut) != fBuffer.size())
      throw std::runtime_error("Cannot write the CSV output");
    fBuffer.clear();
  }
  std::unique_ptr<std::FILE, TClose> fFile;
  std::FILE* fOut = nullptr;
  std::string fBuffer;
};

// Stored values of one FCS data set (after $PnE, time merging and augment
// columns).
int FcsExport(const std::string& file, int dataSet, bool scale1023, const std::string& outPath) {
  TFCSReadOptions options;
  options.dataSet = dataSet;
  const TFCStream stream(file, options);  // a file it cannot read throws, and main reports it
  if (dataSet >= stream.Count()) {
    // The chain of data sets broke before this one: the file is damaged.
    if (!stream.chainError.empty()) throw EReadError(file, stream.chainError);
    throw CliUsageError("--dataset " + std::to_string(dataSet) + ": the file has " + std::to_string(stream.Count()) +
                        " data set(s)");
  }
  TDataSet& ds = *stream.dataset[static_cast<std::size_t>(dataSet)];
  const std::size_t rows = ds.data.SampleCount(), cols = ds.data.FeatureCount();
  if (rows == 0) {
    std::fprintf(stderr, "%s\n", NoEventsMessage(file).c_str());
    return 2;
  }
  TScale1023 scale;
  if (scale1023)
    for (std::size_t j = 0; j < cols; ++j)
      for (const float v : ds.data.Column(j)) scale.Include(v);

  TCsvOut out(outPath);
  std::string& line = out.Buffer();
  for (std::size_t j = 0; j < cols; ++j) {
    if (j) line += ',';
    line += CsvField(ds.GetParShortName(static_cast<int>(j)));
  }
  out.EndLine();
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t j = 0; j < cols; ++j) {
      if (j) line += ',';
      AppendCsvValue(line, ds.data.Get(r, j), scale1023 ? &scale : nullptr);
    }
    out.EndLine();
  }
  out.Finish();
  return 0;
}

// A data object's table under its channel names.
int WriteTable(const TData& data, bool scale1023, const std::string& outPath) {
  TScale1023 scale;
  if (scale1023)
    for (int p = 0; p < data.GetCaseSize(); ++p) {
      const TColumn c = data.Column(p);
      for (std::size_t e = 0; e < c.size(); ++e) scale.Include(c[e]);
    }
  TCsvOut out(outPath);
  std::string& line = out.Buffer();
  const auto names = data.ParNames();
  for (std::size_t j = 0; j < names.size(); ++j) {
    if (j) line += ',';
    line += CsvField(names[j]);
  }
  out.EndLine();
  std::vector<double> row(static_cast<std::size_t>(data.GetCaseSize()));
  for (int e = 0; e < data.Getevents(); ++e) {
    data.CopyRow(e, row);
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (j) line += ',';
      AppendCsvValue(line, row[j], scale1023 ? &scale : nullptr);
    }
    out.EndLine();
  }
  out.Finish();
  return 0;
}

int RunExport(const CliArgs& given) {
  CliArgs args = given;
  const auto compensate = TakeCompensate(args);
  CliArgReader reader(args);
  const int dataSet = TakeDataSet(reader);
  const std::string values = reader.Option("--values").value_or("stored");
  if (values != "stored" && values != "display")
    throw CliUsageError("--values is \"stored\" or \"display\", not \"" + values + "\"");
  const bool scale1023 = reader.Flag("--scale-1023");
  const std::string outPath = reader.Option("-o").value_or("");
  const TFileFormat format = TakeTextFormat(reader);
  const TSequenceKind sequence = TakeSequence(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  if (compensate || values == "display" || IsImageInput(files[0], sequence) ||
      ImportKind(files[0]) != TImportKind::Fcs) {
    const auto data = OpenDataObject(files[0], dataSet, format, sequence);
    if (!data) return 2;
    return WriteTable(compensate ? *CompensateData(data, *compensate) : *data, scale1023, outPath);
  }
  return FcsExport(files[0], dataSet, scale1023, outPath);
}

const CliCommand reg{
    "export",
    std::string("export FILE|FOLDER [--dataset N] [--values stored|display] [--scale-1023] [-o OUT] ") +
        kCompensateUsage + " " + kSequenceUsage + " " + kTextFormatUsage,
    RunExport};

}  // namespace
}  // namespace vortalis::cli
