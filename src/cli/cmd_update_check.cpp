// vortalis-cli update-check: asks the update server whether an installer
// newer than this program is listed, and prints it with its release notes.
// Unlike the windows' start-up check it is never silent.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli_command.h"
#include "cli/curl_http_client.h"
#include "core/base/messages.h"
#include "core/base/text_codec.h"
#include "core/shell/options.h"
#include "core/update/update.h"

namespace vortalis::cli {
namespace {

int RunUpdateCheck(const CliArgs& args) {
  CliArgReader reader(args);
  const auto server = reader.Option("--server");
  const auto platform = reader.Option("--platform");
  const int deadline = WholeNumberOption(reader.Option("--deadline"), static_cast<int>(kUpdateCheckDeadline.count()), 1,
                                         3600, "--deadline");
  if (!reader.Positional().empty()) throw CliUsageError("update-check takes no file");
  const AppOptions& o = Options();
  const std::string address = server.value_or(o.updateServer);
  if (address.empty()) throw CliUsageError("No update server is set");
  TUpdateState s;
  s.Set(address, kProductWord, platform.value_or(o.updatePlatform));
  CurlHttpClient http;
  Fetch(http, s, std::chrono::seconds(deadline));
  if (s.versionFormatErrors > 0) ShowMessage("Version Format Error");
  if (s.installerURL.empty()) {
    std::printf("No new updates\n");
    return 0;
  }
  // Names and notes are the server's text: control characters (a terminal's
  // escape sequences) are printed as \xNN.
  std::printf("New version %s is available\n", Printable(s.installerName).c_str());
  std::printf("Installer: %s\n", Printable(s.installerURL).c_str());
  if (!s.digestURL.empty()) std::printf("SHA-256: %s\n", Printable(s.digestURL).c_str());
  if (!s.notesError.empty()) std::fprintf(stderr, "%s\n", Printable(s.notesError).c_str());
  std::string notes;
  for (std::size_t b = 0; b <= s.notesText.size();) {
    std::size_t e = s.notesText.find('\n', b);
    if (e == std::string::npos) e = s.notesText.size();
    std::string_view line = std::string_view(s.notesText).substr(b, e - b);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (e < s.notesText.size() || !line.empty()) notes += Printable(line) + '\n';
    b = e + 1;
  }
  std::printf("Release notes:\n%s", notes.c_str());
  return 0;
}

const CliCommand reg{"update-check", "update-check [--server URL] [--platform PATH] [--deadline SECONDS]",
                     RunUpdateCheck};

}  // namespace
}  // namespace vortalis::cli
