#pragma once
// A vortalis-cli command registers itself from its own cmd_*.cpp file:
//
//   static const CliCommand reg{"info", "info FILE [--json]", RunInfo};
//
// RunInfo receives the arguments after the command name and returns the exit
// status: 0 success, 1 usage error, 2 the input could not be read.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/io/exports.h"

namespace vortalis::cli {

using CliArgs = std::vector<std::string>;
using CliRun = std::function<int(const CliArgs& args)>;

struct CliCommand {
  CliCommand(std::string name, std::string usage, CliRun run);
};

struct CliCommandEntry {
  std::string name, usage;
  CliRun run;
};
const std::vector<CliCommandEntry>& CliCommands();

// Small argument helpers shared by the commands.
class CliArgReader {
 public:
  explicit CliArgReader(const CliArgs& args) : fArgs(args) {}
  // Removes "--name VALUE" and returns VALUE; throws CliUsageError when the
  // value is missing.
  std::optional<std::string> Option(const std::string& name);
  // Removes "--name" and returns whether it was there.
  bool Flag(const std::string& name);
  // What is left after all options were taken; an unknown "--x" is a usage error.
  std::vector<std::string> Positional() const;

 private:
  CliArgs fArgs;
};

struct CliUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Removes "NAME LO HI" (an option with two numbers, which CliArgReader's
// options do not take) from `args`; nothing when NAME is not there.
std::optional<std::pair<double, double>> TakeNumberPair(CliArgs& args, const std::string& name);

// The option's value as a whole number from `least` to `most`, `fallback`
// when the option was not given.
int WholeNumberOption(const std::optional<std::string>& text, int fallback, int least, int most,
                      const std::string& option);

// CSV fields are quoted as every export quotes them.
using vortalis::CsvField;

}  // namespace vortalis::cli
