// vortalis-cli update-check against an HTTP server on the loopback
// interface that this test runs on a thread of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "core/cli/cli_run.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

// Serves GET of the paths in `files` (404 for others) until destroyed.
class LoopbackServer {
 public:
  // Port zero in the zeroed address lets the system pick a free loopback port, which getsockname
  // then reads back into `a`. Any failed step throws, so a constructed server is always bound and
  // listening.
  explicit LoopbackServer(std::map<std::string, std::string> files) : fFiles(std::move(files)) {
    fListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fListen < 0 || bind(fListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fListen, 8) != 0 ||
        getsockname(fListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen on the loopback interface");
    fPort = ntohs(a.sin_port);
    // The thread starts last, so Run only ever sees a listening socket and a set port.
    fThread = std::thread([this] { Run(); });
  }
  // fStop is set before the join, so Run leaves within one 50 ms poll. The listening socket is
  // closed only after the join, so the thread never polls a closed descriptor.
  ~LoopbackServer() {
    fStop = true;
    fThread.join();
    close(fListen);
  }
  // No trailing slash: callers append kFolder or a path that starts with '/'.
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(fPort); }

 private:
  // Connections are served one at a time on this thread. The 50 ms poll timeout bounds how long
  // the destructor waits for fStop to be seen.
  void Run() {
    while (!fStop) {
      pollfd p{fListen, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(fListen, nullptr, nullptr);
      if (c < 0) continue;
      Serve(c);
      close(c);
    }
  }
  // Reads until the blank line that ends the headers, or until 64 KiB arrive. It gives up without
  // a reply after 5 s of silence or when the peer closes; Run then closes the socket.
  void Serve(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // The path is the text between the first two spaces of the request line, e.g. "GET
    // /vortalis/linux/x86_64/ HTTP/1.1" gives "/vortalis/linux/x86_64/". It must equal a key of
    // fFiles exactly.
    const std::size_t b = request.find(' ') + 1;
    const std::string path = request.substr(b, request.find(' ', b) - b);
    const auto it = fFiles.find(path);
    const std::string body = it == fFiles.end() ? "Not Found" : it->second;
    const std::string reply = std::string(it == fFiles.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body;
    // send may write only part of the reply, so it loops. MSG_NOSIGNAL keeps a client that has
    // already gone from raising SIGPIPE in the test process.
    for (std::size_t sent = 0; sent < reply.size();) {
      const ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::map<std::string, std::string> fFiles;
  int fListen = -1;
  int fPort = 0;
  // Written by the test thread in the destructor and read by the server thread, hence atomic.
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

// One anchor per line, with the same href and text, as in a directory listing.
std::string Link(const std::string& href) { return "<a href=\"" + href + "\">" + href + "</a>\n"; }

const std::string kFolder = "/vortalis/linux/x86_64/";

// The x86_64 listing holds 11.21 and 11.23, and only 11.23 is reported. Its .sha256 and the notes
// come from the same folder.
TEST(CliUpdateCheck, ReportsANewerInstallerWithItsNotesOrNothingNew) {
  testing::ScopedUserFolder home;
  LoopbackServer server({
      {kFolder, "<html>" + Link("vortalis_Setup.11.21.run") + Link("vortalis_Setup.11.23.run") +
                    Link("vortalis_Setup.11.23.run.sha256") + Link("vortalis_Notes.txt") + "</html>"},
      {kFolder + "vortalis_Notes.txt", "Faster plots.\n"},
      {"/vortalis/linux/aarch64/", Link("vortalis_Setup.11.22.run")},
  });
  // The server of the settings file, the one the windows use.
  testing::WriteFile(home.Dir().File("vortalis.ini"), "[Update]\nServer=" + server.Base() + "/\n");
  // No --server here, so the server is the one written into the scoped user folder's settings.
  const auto newer = testing::RunCli("update-check");
  EXPECT_EQ(newer.status, 0) << newer.out;
  EXPECT_EQ(newer.out,
            "New version vortalis_Setup.11.23.run is available\n"
            "Installer: " +
                server.Base() + kFolder +
                "vortalis_Setup.11.23.run\n"
                "SHA-256: " +
                server.Base() + kFolder +
                "vortalis_Setup.11.23.run.sha256\n"
                "Release notes:\nFaster plots.\n");

  // --server overrides the settings, and --platform selects the aarch64 folder. Its only
  // installer, 11.22, counts as nothing new.
  const auto same = testing::RunCli("update-check --server " + server.Base() + " --platform linux/aarch64");
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_EQ(same.out, "No new updates\n");
}

// A missing setting gives status 1, while every failure to read a listing gives 2.
TEST(CliUpdateCheck, FailuresGiveTheReasonAndStatus2) {
  testing::ScopedUserFolder home;  // no server set
  const auto unset = testing::RunCli("update-check");
  EXPECT_EQ(unset.status, 1);
  EXPECT_NE(unset.out.find("No update server is set"), std::string::npos) << unset.out;

  std::string gone;
  {
    // A server with no files answers the listing request with 404.
    LoopbackServer server({});
    gone = server.Base();
    const auto missing = testing::RunCli("update-check --server " + server.Base());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "The update listing " + server.Base() + kFolder + " could not be read: HTTP 404\n");
  }
  // The server above is destroyed, so nothing of it listens on that port any more. Only the
  // message's prefix is checked, since the reason comes from the connection failure.
  const auto unreachable = testing::RunCli("update-check --server " + gone);
  EXPECT_EQ(unreachable.status, 2);
  EXPECT_NE(unreachable.out.find("The update listing " + gone + kFolder + " could not be read: "), std::string::npos)
      << unreachable.out;
  // A scheme other than http or https is refused with status 2.
  const auto bad = testing::RunCli("update-check --server ftp://example.test");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("does not begin with http:// or https://"), std::string::npos) << bad.out;
}

// The hostile update server of ../shared/data/hostile-inputs (a Python
// script serving 127.0.0.1 only): endless error pages, a reply that trickles
// in, a redirect loop and names made of escape sequences each end before the
// deadline with a reason, and nothing of the server's text reaches the
// terminal raw.
TEST(CliUpdateCheck, HostileServerBehavioursEndWithAReason) {
  const auto dir = testing::HostileInputsDir();
  if (!dir) GTEST_SKIP() << "hostile inputs not found (set VORTALIS_HOSTILE_INPUTS)";
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
  testing::ScopedUserFolder home;
  // A free port: bound by the system, then handed to the script.
  int port = 0;
  {
    // Binding port zero makes the system choose a free port. The socket is closed again so that
    // the script can bind the same number.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
    close(s);
  }
  const std::string script = (*dir / "hostile_update_server.py").string();
  // The child silences its output and execs the script with the port. _exit(127) ends a child
  // whose exec failed without running the parent's exit handlers.
  const pid_t server = fork();
  if (server == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("python3", "python3", script.c_str(), std::to_string(port).c_str(), "120", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(server, 0);
  // Stops and reaps the script on every way out of the test, failed ASSERTs after this point
  // included.
  struct Stop {
    pid_t pid;
    ~Stop() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stop{server};
  // Until it listens.
  for (int tries = 0; tries < 100; ++tries) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    const char* path;
    int status;
    std::string said;  // part of the output (standard output and error)
  };
  const Case cases[] = {
      {"/endless404", 2, "could not be read: HTTP 404"},
      {"/endless500", 2, "could not be read: HTTP 500"},
      {"/drip200", 2, "could not be read: no complete answer before the deadline"},
      {"/endless200", 2, "is longer than 8388608 bytes"},
      {"/redirloop", 2, "could not be read: "},
      {"/notesendless404", 0, "vortalis_Notes.txt could not be read: HTTP 404"},
      {"/notesbig", 0, "vortalis_Notes.txt could not be read: the reply of"},
      {"/escname", 0, "New version vortalis_Setup.99.4.deb\\x1B]0;TITLE-INJECTED\\x07\\x1B[2J is available\n"},
  };
  // Each case uses a 3 s deadline. Its output must hold the expected fragment and no raw ESC byte;
  // escape sequences show up as the text "\x1B". The notes cases end with status 0, because the
  // installer is still reported when its notes cannot be read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = testing::RunCli("update-check --deadline 3 --platform linux/x86_64 --server " + base + c.path);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  }
  // The notes served with the escaped name are escaped the same way.
  const auto notes = testing::RunCli("update-check --deadline 3 --platform linux/x86_64 --server " + base + "/escname");
  EXPECT_NE(notes.out.find("Release notes:\n\\x1B[31mRED NOTES\\x1B[0m\n"), std::string::npos) << notes.out;
}

// The command line stays a program of the core, and starts without the
// libraries only some commands need: libcurl (the HTTP client, which the
// update-check cases above show working) and libxlsxwriter are opened when
// first used.
TEST(CliUpdateCheck, TheCommandLineStartsWithoutQtCurlOrXlsxwriter) {
  // ldd lists only libraries linked at load time, so ones opened later do not show up.
  const std::string command = "ldd " + std::string(VORTALIS_BINARY_DIR) + "/src/cli/vortalis-cli";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string libraries;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) libraries.append(buf, n);
  // A failed ldd would leave the list empty and make the checks below pass without meaning. The
  // exit status and the libc check rule that out.
  ASSERT_EQ(pclose(pipe), 0) << libraries;
  ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  for (const char* library : {"libQt", "libcurl", "libxlsxwriter"})
    EXPECT_EQ(libraries.find(library), std::string::npos) << libraries;
}

}  // namespace
}  // namespace vortalis
