#pragma once
// Runs the built vortalis-cli as a user would, for the CLI tests.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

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

struct CliRun {
  int status = -1;  // exit status; -1 when it did not exit (a crash, a signal)
  std::string err;  // standard error (standard output is dropped)
  long peakKb = 0;  // the largest resident size it reached, in KiB
};

// Runs vortalis-cli with `args` (no shell) and measures its peak memory.
inline CliRun RunCliMeasured(const std::vector<std::string>& args) {
  const std::string cli = std::string(VORTALIS_BINARY_DIR) + "/src/cli/vortalis-cli";
  int errPipe[2];
  CliRun r;
  if (pipe(errPipe) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    std::vector<char*> argv{const_cast<char*>(cli.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  std::array<char, 4096> buf;
  for (ssize_t n; (n = read(errPipe[0], buf.data(), buf.size())) > 0;)
    r.err.append(buf.data(), static_cast<std::size_t>(n));
  close(errPipe[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKb = usage.ru_maxrss;
  return r;
}

}  // namespace vortalis::testing
