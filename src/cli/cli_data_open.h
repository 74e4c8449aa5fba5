#pragma once
// Opening any file the data object reads (FCS, iQSP ".log", ".txt" tables)
// from the command line, with the text-table options the "File Format"
// dialog asks for in the desktop program.
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_command.h"
#include "core/data/data.h"
#include "core/io/batch_messages.h"
#include "core/io/data_import.h"

namespace vortalis::cli {

inline constexpr const char* kTextFormatUsage =
    "[--txt-delimiters space,tab,comma,colon] [--txt-start N] [--txt-names] [--txt-event-names]";

// Takes "--dataset N" (a data set number from 0; 0 when not given).
int TakeDataSet(CliArgReader& reader);

// Takes the --txt-* options; what is not given keeps the dialog's default.
TFileFormat TakeTextFormat(CliArgReader& reader);

// A parameter by short name or display name (without regard to case), else
// by 0-based index; a usage error naming the choices otherwise.
int FindParameter(const TData& data, const std::string& word);

// Removes "--compensate [MATRIX.csv]" from `args`: nothing when absent, an
// empty text for the file's own spillover matrix, else the CSV's path (a
// following argument ending in ".csv").
std::optional<std::string> TakeCompensate(CliArgs& args);
inline constexpr const char* kCompensateUsage = "[--compensate [MATRIX]]";

// The "Comp" child of `data`: its linear values compensated with the CSV
// matrix, or with the file's own when `matrixFile` is empty. Throws when
// there is no such matrix or it does not fit the channels.
std::shared_ptr<TData> CompensateData(const std::shared_ptr<TData>& data, const std::string& matrixFile);

// "--sequence bmp|kodak": FILE is a folder of numbered 8-bit BMP frames or
// of Kodak BIP frames.
enum class TSequenceKind { none, bmp, kodak };
TSequenceKind TakeSequence(CliArgReader& reader);
inline constexpr const char* kSequenceUsage = "[--sequence bmp|kodak]";

// A picture (by its extension) or a folder of frames.
bool IsImageInput(const std::string& file, TSequenceKind sequence);

// A folder of frames (`sequence`), a picture, or else TryOpen with `format`
// as the answer for converter text tables. Nothing when the file holds no
// events or the folder no frames (after NoEventsMessage on standard error);
// a file that cannot be read throws, and main reports it.
std::shared_ptr<TData> OpenDataObject(const std::string& file, int dataSet, const TFileFormat& format,
                                      TSequenceKind sequence = TSequenceKind::none);

}  // namespace vortalis::cli
