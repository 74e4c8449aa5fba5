// vortalis-cli unmix: every event unmixed on reference spectra, written as a
// table of abundances (one column per spectrum) in CSV or FCS.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/analysis/dye_spectra_store.h"
#include "core/analysis/dye_abundances.h"
#include "core/base/binary_stream.h"
#include "core/io/exports.h"

namespace vortalis::cli {
namespace {

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = list.find(',', pos);
    items.push_back(list.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) return items;
    pos = end + 1;
  }
}

bool EndsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

int RunUnmix(const CliArgs& args) {
  CliArgReader reader(args);
  const auto spectraCsv = reader.Option("--spectra");
  const auto spectraDb = reader.Option("--spectra-db");
  const auto channelList = reader.Option("--channels");
  const auto methodName = reader.Option("--method");
  const auto outPath = reader.Option("-o");
  const int dataSet = TakeDataSet(reader);
  const TFileFormat format = TakeTextFormat(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  if (spectraCsv.has_value() == spectraDb.has_value()) throw CliUsageError("--spectra or --spectra-db expected");
  if (!outPath || !(EndsWith(*outPath, ".csv") || EndsWith(*outPath, ".fcs")))
    throw CliUsageError("-o OUT.csv or -o OUT.fcs expected");
  const auto method = UnmixMethodByName(methodName.value_or("lsq"));
  if (!method) throw CliUsageError("--method is lsq, nonneg or nnls, not \"" + *methodName + "\"");
  if (channelList && channelList->empty()) throw CliUsageError("--channels needs channel names");

  TSpectraTable table;
  if (spectraCsv) {
    const auto bytes = ReadWholeFile(*spectraCsv);
    table = ParseSpectraCsv(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *spectraCsv);
  } else {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*spectraDb, ec)) throw std::runtime_error(*spectraDb + ": no such file");
    // Read only: the file is left as it is.
    const TDBSpec db(*spectraDb);
    if (!db.LoadProblem().empty() && db.Count() == 0) return 2;
    table = SpectraFromDatabase(db);
  }
  const auto data = OpenDataObject(files[0], dataSet, format);
  if (!data) return 2;
  std::vector<bool> checked;
  const TSpectraChoice choice =
      SpectraOnChannels(*data, table, channelList ? SplitList(*channelList) : std::vector<std::string>{}, checked);
  const auto result = GaussDecomposition(data, choice.S, choice.k, checked, *method, DataList());
  NameAfterSpectra(*result, choice.names);
  if (EndsWith(*outPath, ".fcs")) SaveAsFCS(*result, *outPath);
  else SaveAsCSV(*result, *outPath, TCsvValues::AsIs);
  return 0;
}

const CliCommand reg{"unmix",
                     "unmix FILE --spectra SPECTRA.csv|--spectra-db specs.dat [--channels NAME,...] "
                     "[--method lsq|nonneg|nnls] [--dataset N] -o OUT.csv|OUT.fcs",
                     RunUnmix};

}  // namespace
}  // namespace vortalis::cli
