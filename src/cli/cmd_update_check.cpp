// vortalis-cli update-check: asks the update server whether an installer
// newer than this program is listed, and prints it with its release notes.
// Unlike the windows' start-up check it is never silent.
#include <cstdio>
#include <string>

#include "cli/cli_command.h"
#include "cli/curl_http_client.h"
#include "core/base/messages.h"
#include "core/shell/options.h"
#include "core/update/update.h"

namespace vortalis::cli {
namespace {

int RunUpdateCheck(const CliArgs& args) {
  CliArgReader reader(args);
  const auto server = reader.Option("--server");
  const auto platform = reader.Option("--platform");
  if (!reader.Positional().empty()) throw CliUsageError("update-check takes no file");
  const AppOptions& o = Options();
  const std::string address = server.value_or(o.updateServer);
  if (address.empty()) throw CliUsageError("No update server is set");
  TUpdateState s;
  s.Set(address, kProductWord, platform.value_or(o.updatePlatform));
  CurlHttpClient http;
  Fetch(http, s);
  if (s.versionFormatErrors > 0) ShowMessage("Version Format Error");
  if (s.installerURL.empty()) {
    std::printf("No new updates\n");
    return 0;
  }
  std::printf("New version %s is available\n", s.installerName.c_str());
  std::printf("Installer: %s\n", s.installerURL.c_str());
  if (!s.digestURL.empty()) std::printf("SHA-256: %s\n", s.digestURL.c_str());
  std::printf("Release notes:\n%s", s.notesText.c_str());
  if (s.notesText.back() != '\n') std::printf("\n");
  return 0;
}

const CliCommand reg{"update-check", "update-check [--server URL] [--platform PATH]", RunUpdateCheck};

}  // namespace
}  // namespace vortalis::cli
