// vortalis-cli classify: the pixels of a picture or a sequence of frames
// classified on the classes of a class-set file, by spectral angle (sam) or
// by unmixing (sd). Writes "class,pixels,test_sd", one line per class (the
// test SD only for sam).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_data_open.h"
#include "core/base/binary_stream.h"
#include "core/base/number_text.h"
#include "core/images/class_set.h"
#include "core/images/classification.h"

namespace vortalis::cli {
namespace {

int RunClassify(const CliArgs& args) {
  CliArgReader reader(args);
  const auto classesPath = reader.Option("--classes");
  if (!classesPath) throw CliUsageError("--classes is required");
  const std::string method = reader.Option("--method").value_or("sam");
  if (method != "sam" && method != "sd") throw CliUsageError("--method is \"sam\" or \"sd\", not \"" + method + "\"");
  double sigma = -1;
  if (const auto text = reader.Option("--sigma")) {
    const auto v = ParseDouble(*text);
    if (!v || *v < 0) throw CliUsageError("--sigma needs a number of at least 0, not \"" + *text + "\"");
    if (method != "sam") throw CliUsageError("--sigma belongs to --method sam");
    sigma = *v;
  }
  const auto outPath = reader.Option("-o");
  const TSequenceKind sequence = TakeSequence(reader);
  const auto files = reader.Positional();
  if (files.size() != 1) throw CliUsageError("one FILE or FOLDER expected");

  const auto image = OpenDataObject(files[0], 0, TFileFormat{}, sequence);
  if (!image) return 2;
  const auto classes = LoadClassSet(*classesPath);
  TDataList list;
  list.Add(image);
  std::string out = "class,pixels,test_sd\n";
  if (method == "sam") {
    const TSamResult result = SamClassify(*image, classes, sigma);
    for (std::size_t i = 0; i < classes.size(); ++i)
      out += CsvField(classes[i]->GetShortName()) + "," + std::to_string(result.counts[i]) + "," +
             FormatGeneral(result.testSd[i], 8) + "\n";
  } else {
    for (const auto& r : SdClassify(image, classes, list))
      out += CsvField(r->GetShortName()) + "," + std::to_string(r->Getevents()) + ",\n";
  }
  if (outPath)
    WriteFileAtomically(*outPath, {reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
  else
    std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const CliCommand reg{"classify",
                     std::string("classify FILE|FOLDER --classes CLASSES.soc [--method sam|sd] [--sigma S] ") +
                         kSequenceUsage + " [-o OUT.csv]",
                     RunClassify};

}  // namespace
}  // namespace vortalis::cli
