// vortalis-cli pca: principal components of the events on chosen channels.
// Prints one line per component "PC<i>,eigenvalue,percent,cumulative
// percent"; --eigen writes "eigenvalue,<loading per parameter>" per
// component, -o every event's component scores.
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/analysis/pca.h"
#include "core/base/binary_stream.h"
#include "core/base/number_text.h"

namespace vortalis::cli {
namespace {

// The channels named in `list` (all when not given). A name the data set
// lacks is bad input, not a usage error: the command line was well formed.
std::vector<int> PcaChannels(const TData& data, const std::optional<std::string>& list) {
  std::vector<int> channels;
  if (!list) {
    for (int p = 0; p < data.GetCaseSize(); ++p) channels.push_back(p);
    return channels;
  }
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = list->find(',', pos);
    const std::string word = list->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    try {
      channels.push_back(FindParameter(data, word));
    } catch (const CliUsageError& e) {
      throw std::runtime_error(e.what());
    }
    if (end == std::string::npos) return channels;
    pos = end + 1;
  }
}

std::string ChannelName(const TData& data, int c) {
  const auto& desc = data.Desc(c);
  return desc.pname.empty() ? desc.GetName() : desc.pname;
}

int MatrixType(const std::optional<std::string>& text) {
  if (!text || *text == "correlation") return kPcaCorrelation;
  if (*text == "covariance") return kPcaCovariance;
  if (*text == "moments") return kPcaMoments;
  throw CliUsageError("--matrix is correlation, covariance or moments, not \"" + *text + "\"");
}

int Solver(const std::optional<std::string>& text) {
  if (!text || *text == "ql") return kSolverQL;
  if (*text == "jacobi") return kSolverJacobi;
  throw CliUsageError("--solver is ql or jacobi, not \"" + *text + "\"");
}

void WriteText(const std::string& path, const std::string& text) {
  TAtomicFile file(path);
  file.Write(text);
  file.Commit();
}

int RunPca(const CliArgs& args) {
  CliArgReader reader(args);
  const auto params = reader.Option("--params");
  const int type = MatrixType(reader.Option("--matrix"));
  const int solver = Solver(reader.Option("--solver"));
  const auto eigenPath = reader.Option("--eigen");
  const auto scoresPath = reader.Option("-o");
  const int dataSet = TakeDataSet(reader);
  const TFileFormat format = TakeTextFormat(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE expected");
  if ((eigenPath && eigenPath->empty()) || (scoresPath && scoresPath->empty()))
    throw CliUsageError("--eigen and -o need a file name");

  const auto data = OpenDataObject(files[0], dataSet, format);
  if (!data) return 2;
  const std::vector<int> channels = PcaChannels(*data, params);
  if (channels.size() < 2) throw std::runtime_error("PCA needs at least two parameters");
  if (data->Getevents() < 2)
    throw std::runtime_error("PCA needs at least two events; " + files[0] + " holds " +
                             std::to_string(data->Getevents()));
  std::vector<TColumn> columns;
  for (int c : channels) columns.push_back(data->Column(c));
  TPcamy pca;
  pca.Create(columns, type, solver);
  for (int c : channels) pca.Parnames.push_back(ChannelName(*data, c));

  double total = 0;
  for (double v : pca.evals) total += v;
  std::string out;
  double cumulative = 0;
  for (int j = 0; j < pca.GetCount(); ++j) {
    const double percent = total != 0 ? 100 * pca.evals[j] / total : 0;
    cumulative += percent;
    out += "PC" + std::to_string(j) + ',' + FormatShortest(pca.evals[j]) + ',' + FormatFixed(percent, 1) + ',' +
           FormatFixed(cumulative, 1) + '\n';
  }
  if (eigenPath) {
    std::string text = "eigenvalue";
    for (const std::string& name : pca.Parnames) text += ',' + CsvField(name);
    text += '\n';
    for (int j = 0; j < pca.GetCount(); ++j) {
      text += FormatShortest(pca.evals[j]);
      for (double v : pca.evects[j]) text += ',' + FormatShortest(v);
      text += '\n';
    }
    WriteText(*eigenPath, text);
  }
  if (scoresPath) {
    const std::size_t events = static_cast<std::size_t>(data->Getevents());
    const std::size_t count = static_cast<std::size_t>(pca.GetCount());
    std::vector<double> scores(events * count);
    pca.Scores(columns, scores);
    TAtomicFile file(*scoresPath);
    std::string line;
    for (std::size_t j = 0; j < count; ++j) line += (j ? ",PC" : "PC") + std::to_string(j);
    line += '\n';
    file.Write(line);
    for (std::size_t e = 0; e < events; ++e) {
      line.clear();
      for (std::size_t j = 0; j < count; ++j) {
        if (j) line += ',';
        line += FormatShortest(scores[e * count + j]);
      }
      line += '\n';
      file.Write(line);
    }
    file.Commit();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (const std::string note = UnscaledNote(pca); !note.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", note.c_str());
  }
  return 0;
}

const CliCommand reg{"pca",
                     std::string("pca FILE [--params NAME,...] [--matrix correlation|covariance|moments] "
                                 "[--solver ql|jacobi] [--dataset N] [--eigen OUT.csv] [-o SCORES.csv] ") +
                         kTextFormatUsage,
                     RunPca};

}  // namespace
}  // namespace vortalis::cli
