#pragma once
// Runs the built vortalis-cli as a user would, for the CLI tests.
#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace vortalis::testing {

struct CliResult {
  int status = -1;
  std::string out;
};

// A shell-quoted argument string; standard error is folded into the output.
inline CliResult RunCli(const std::string& args) {
  const std::string command = std::string(VORTALIS_BINARY_DIR) + "/src/cli/vortalis-cli " + args + " 2>&1";
  CliResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) r.out.append(buf.data(), n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace vortalis::testing
