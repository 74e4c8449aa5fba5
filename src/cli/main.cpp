// vortalis-cli: the core from the command line, for batch work and scripts.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/cli_command.h"
#include "core/base/messages.h"
#include "core/base/number_text.h"
#include "core/base/version.h"

namespace vortalis::cli {

CliCommand::CliCommand(std::string name, std::string usage, CliRun run) {
  auto& list = const_cast<std::vector<CliCommandEntry>&>(CliCommands());
  list.push_back({std::move(name), std::move(usage), std::move(run)});
}

const std::vector<CliCommandEntry>& CliCommands() {
  static std::vector<CliCommandEntry> commands;
  return commands;
}

std::optional<std::string> CliArgReader::Option(const std::string& name) {
  for (std::size_t i = 0; i < fArgs.size(); ++i) {
    if (fArgs[i] == name) {
      if (i + 1 >= fArgs.size()) throw CliUsageError(name + " needs a value");
      std::string value = fArgs[i + 1];
      fArgs.erase(fArgs.begin() + static_cast<long>(i), fArgs.begin() + static_cast<long>(i) + 2);
      return value;
    }
  }
  return std::nullopt;
}

bool CliArgReader::Flag(const std::string& name) {
  for (std::size_t i = 0; i < fArgs.size(); ++i) {
    if (fArgs[i] == name) {
      fArgs.erase(fArgs.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

std::vector<std::string> CliArgReader::Positional() const {
  for (const auto& a : fArgs)
    if (a.size() > 1 && a[0] == '-' && a != "-") throw CliUsageError("unknown option " + a);
  return fArgs;
}

std::optional<std::pair<double, double>> TakeNumberPair(CliArgs& args, const std::string& name) {
  const auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return std::nullopt;
  if (args.end() - it < 3) throw CliUsageError(name + " needs two values, LO and HI");
  const auto lo = ParseDouble(it[1]);
  const auto hi = ParseDouble(it[2]);
  if (!lo || !hi) throw CliUsageError(name + " needs two numbers, not \"" + it[1] + " " + it[2] + "\"");
  args.erase(it, it + 3);
  return std::pair{*lo, *hi};
}

int WholeNumberOption(const std::optional<std::string>& text, int fallback, int least, int most,
                      const std::string& option) {
  if (!text) return fallback;
  const auto n = ParseInteger(*text);
  if (!n || *n < least || *n > most)
    throw CliUsageError(option + " needs a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                        ", not \"" + *text + "\"");
  return static_cast<int>(*n);
}

namespace {

void PrintUsage() {
  std::fprintf(stderr, "%s\nUsage: vortalis-cli --version\n", kVersionLine);
  for (const auto& c : CliCommands()) std::fprintf(stderr, "       vortalis-cli %s\n", c.usage.c_str());
}

}  // namespace
}  // namespace vortalis::cli

int main(int argc, char** argv) {
  using namespace vortalis::cli;
  // Messages meant for a modal box go to standard error here.
  vortalis::SetMessageHook([](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); });
  if (argc < 2) {
    PrintUsage();
    return 1;
  }
  const std::string command = argv[1];
  int status = 1;
  if (command == "--version") {
    std::printf("%s\n", vortalis::kVersionLine);
    status = 0;
  } else {
    const auto c = std::find_if(CliCommands().begin(), CliCommands().end(),
                                [&](const CliCommandEntry& e) { return e.name == command; });
    if (c == CliCommands().end()) {
      PrintUsage();
      return 1;
    }
    const CliArgs rest(argv + 2, argv + argc);
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      std::printf("Usage: vortalis-cli %s\n", c->usage.c_str());
      return 0;
    }
    try {
      status = c->run(rest);
    } catch (const CliUsageError& e) {
      std::fprintf(stderr, "%s\nUsage: vortalis-cli %s\n", e.what(), c->usage.c_str());
      status = 1;
    } catch (const std::bad_alloc&) {
      std::string line = "vortalis-cli";
      for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
      std::fprintf(stderr, "Out of memory: %s needs more memory than there is for its input\n", line.c_str());
      status = 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      status = 2;
    }
  }
  // A result that could not be written (a full disk, /dev/full) is no
  // success, whatever the command made of its input: nor is a result with a
  // warning of its own (a poor fit's 3). A command that failed (1, 2) has
  // said why already.
  errno = 0;
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status != 1 && status != 2) {
    std::fprintf(stderr, "Cannot write to standard output%s%s\n", errno ? ": " : "", errno ? std::strerror(errno) : "");
    return 2;
  }
  return status;
}
