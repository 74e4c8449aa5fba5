#pragma once
// Replaying a protocol file on many samples from the command line: each file
// is opened and gated on a worker thread with a data list of its own (the
// program's list is not meant for several threads), and its part of a table
// is kept in the files' order whatever order they finish in.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/data.h"
#include "core/data/protocol.h"
#include "core/io/data_import.h"

namespace vortalis::cli {

struct TFileResult {
  std::string rows;      // table lines of this file
  std::string messages;  // what went to the user while it was read
  bool failed = false;
};

// The table lines of one gated file: `data` with the protocol's children in `list`.
// `index` is the file's place in the list given.
using TTabulate = std::function<std::string(std::size_t index, const std::string& file,
                                            const std::shared_ptr<TData>& data, const TDataList& list)>;

// Opens, gates and tabulates every file, as many at a time as there are cores.
std::vector<TFileResult> RunProtocolOnFiles(const TProtocol& protocol, const std::vector<std::string>& files,
                                            int dataSet, const TFileFormat& format, const TTabulate& tabulate);

// Reads the protocol named by the first positional argument; nothing (after
// its message on standard error) when it cannot be read.
std::optional<TProtocol> ReadProtocolArgument(const std::string& fileName);

// `header` and every file's rows to `csvOut` (written atomically) or to
// standard output; every file's messages to standard error. Returns the exit
// status: 2 when a file failed.
int WriteProtocolTable(const std::string& header, const std::vector<TFileResult>& results,
                       const std::optional<std::string>& csvOut);

}  // namespace vortalis::cli
