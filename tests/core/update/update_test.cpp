// The update check against a table-driven HTTP client: which installer a
// listing offers, the silent flag, one check at a time, and the download
// with its digest check.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <future>

#include "core/shell/options.h"
#include "core/update/fake_http.h"
#include "core/update/sha256.h"
#include "core/update/update.h"
#include "support/test_support.h"

namespace vortalis {
namespace {

using testing::FakeHttp;
using testing::MessageCapture;

const std::string kBase = "http://updates.test";
const std::string kFolder = kBase + "/vortalis/linux/x86_64/";

std::string Link(const std::string& href) { return "<a href=\"" + href + "\">" + href + "</a>\n"; }

std::string Listing(const std::vector<std::string>& lines) {
  std::string page = "<html><body><h1>Index of /vortalis/linux/x86_64</h1>\n";
  for (const auto& l : lines) page += l;
  return page + "</body></html>\n";
}

TUpdateState Checked(FakeHttp& http, const std::string& listing) {
  http.pages[kFolder] = listing;
  TUpdateState s;
  s.Set(kBase + "/", kProductWord, kDefaultUpdatePlatform);
  Fetch(http, s);
  return s;
}

TEST(UpdateFetch, WhichInstallerAListingOffers) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string installer;  // empty: nothing offered
    std::string best;
  };
  const Case cases[] = {
      {"newest of older and newer",
       {Link("vortalis_Setup.11.21.run"), Link("vortalis_Setup.11.23.run")},
       "vortalis_Setup.11.23.run",
       "11.23"},
      {"newer listed first",
       {Link("vortalis_Setup.11.23.run"), Link("vortalis_Setup.11.22.5.run")},
       "vortalis_Setup.11.23.run",
       "11.23"},
      {"equal is not newer", {Link("vortalis_Setup.11.22.run")}, "", "11.22"},
      {"no digit-only piece", {Link("vortalis_Setup.latest.run")}, "", "11.22"},
      {"newer in a tag without double quotes", {"<a href='vortalis_Setup.11.24.run'>x</a>"}, "", "11.24"},
      {"unquoted newer raises the bar for a quoted one",
       {"<a href=vortalis_Setup.11.24.run>", Link("vortalis_Setup.11.23.run")},
       "",
       "11.24"},
      {"still newer quoted tag after an unquoted one",
       {"<a href=vortalis_Setup.11.24.run>", Link("vortalis_Setup.11.25.run")},
       "vortalis_Setup.11.25.run",
       "11.25"},
      {"notes and digest files are no installers",
       {Link("vortalis_Notes.11.30.txt"), Link("vortalis_Setup.11.23.run.sha256"), Link("vortalis_Setup.11.23.run")},
       "vortalis_Setup.11.23.run",
       "11.23"},
      {"other products are ignored", {Link("other_Setup.12.0.run")}, "", "11.22"},
      {"empty listing", {}, "", "11.22"},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    const TUpdateState s = Checked(http, Listing(c.lines));
    if (!c.installer.empty()) {
      EXPECT_EQ(s.installerName, c.installer) << c.what;
    }
    EXPECT_EQ(s.installerURL, c.installer.empty() ? "" : kFolder + c.installer) << c.what;
    EXPECT_EQ(s.bestVersion, c.best) << c.what;
  }
}

TEST(UpdateFetch, NotesAndDigestOfTheOfferedInstaller) {
  FakeHttp http;
  http.pages[kFolder + "vortalis_Notes.txt"] = "Faster plots.\n\xb5m scales\n";  // Latin-1 bytes
  const TUpdateState s = Checked(http, Listing({Link("vortalis_Notes.txt"), Link("vortalis_Setup.11.23.run"),
                                                Link("vortalis_Setup.11.23.run.sha256")}));
  EXPECT_EQ(s.installerURL, kFolder + "vortalis_Setup.11.23.run");
  EXPECT_EQ(s.notesURL, kFolder + "vortalis_Notes.txt");
  EXPECT_EQ(s.notesText, "Faster plots.\n\xc2\xb5m scales\n");
  EXPECT_EQ(s.digestURL, kFolder + "vortalis_Setup.11.23.run.sha256");

  // Notes that cannot be read or are not listed; and with no installer no notes are fetched.
  FakeHttp missing;
  const TUpdateState m = Checked(missing, Listing({Link("vortalis_Notes.txt"), Link("vortalis_Setup.11.23.run")}));
  EXPECT_EQ(m.notesText, "No Release Notes");
  EXPECT_EQ(m.notesError, "The release notes " + kFolder + "vortalis_Notes.txt could not be read: 404 Not Found");
  EXPECT_TRUE(m.digestURL.empty());
  FakeHttp unlisted;
  EXPECT_EQ(Checked(unlisted, Listing({Link("vortalis_Setup.11.23.run")})).notesText, "No Release Notes");
  FakeHttp none;
  Checked(none, Listing({Link("vortalis_Notes.txt"), Link("vortalis_Setup.11.22.run")}));
  EXPECT_EQ(none.requested, std::vector<std::string>{kFolder});
}

TEST(UpdateFetch, AddressesAndListingFailures) {
  TUpdateState s;
  s.Set(" https://example.test/updates// ", "vortalis", "/linux/x86_64/");
  EXPECT_EQ(s.FolderURL(), "https://example.test/updates/vortalis/linux/x86_64/");
  s.Set("http://example.test", "vortalis", "");
  EXPECT_EQ(s.FolderURL(), "http://example.test/vortalis/");
  for (const char* bad : {"", "example.test", "file:///etc", "ftp://example.test"})
    EXPECT_THROW(s.Set(bad, "vortalis", "linux"), EUpdateError) << bad;

  FakeHttp http;  // no listing at all
  s.Set(kBase, kProductWord, kDefaultUpdatePlatform);
  try {
    Fetch(http, s);
    FAIL() << "a missing listing must fail";
  } catch (const EUpdateError& e) {
    EXPECT_NE(std::string(e.what()).find(kFolder), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("404 Not Found"), std::string::npos) << e.what();
  }
  // A listing longer than any real one is refused, not held.
  http.pages[kFolder] = std::string(kMaxTextReply + 1, 'x');
  EXPECT_THROW(Fetch(http, s), EUpdateError);
  // A reply still coming in at the deadline ends there.
  http.pages[kFolder] = Listing({Link("vortalis_Setup.11.23.run")});
  try {
    Fetch(http, s, std::chrono::seconds(0));
    FAIL() << "the deadline has passed";
  } catch (const EUpdateError& e) {
    EXPECT_NE(std::string(e.what()).find("no complete answer before the deadline"), std::string::npos) << e.what();
  }
}

// A client whose first request waits until the test lets it go.
class GatedHttp : public FakeHttp {
 public:
  bool Get(const std::string& url, const TChunkSink& sink) override {
    if (gate.valid()) gate.wait();
    return FakeHttp::Get(url, sink);
  }
  std::shared_future<void> gate;
};

TEST(UpdateCheck, SilentFlagAndOneCheckAtATime) {
  MessageCapture messages;
  std::string listing = Listing({Link("vortalis_Setup.11.22.run")});
  bool listingUp = false;
  int offers = 0;
  std::vector<std::string> failures;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  TUpdate update(
      [&] {
        auto http = std::make_unique<GatedHttp>();
        if (listingUp) http->pages[kFolder] = listing;
        http->gate = gate;
        return http;
      },
      [&](TUpdate&) { ++offers; }, [&](const std::string& reason) { failures.push_back(reason); });
  EXPECT_TRUE(update.Silent());

  // The start-up check finds no listing: no message, and the flag stays set.
  ASSERT_TRUE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform));
  EXPECT_FALSE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform)) << "a second check while one runs";
  release.set_value();
  update.Wait();
  EXPECT_FALSE(update.Running());
  EXPECT_TRUE(update.Silent());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(messages.Messages().empty());

  // So the next check, which finds nothing new, shows nothing either ...
  listingUp = true;
  ASSERT_TRUE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform));
  update.Wait();
  EXPECT_TRUE(messages.Messages().empty());
  EXPECT_FALSE(update.Silent());
  // ... and the one after it says so.
  ASSERT_TRUE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform));
  update.Wait();
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"No new updates"});

  // A newer version is offered; the check runs until the offer is over.
  listing = Listing({Link("vortalis_Setup.11.23.run")});
  ASSERT_TRUE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform));
  update.Wait();
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(update.State().installerName, "vortalis_Setup.11.23.run");
  EXPECT_TRUE(update.Running());
  EXPECT_FALSE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform));
  update.Finish();
  EXPECT_TRUE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform));
  update.Wait();
  EXPECT_EQ(offers, 2);
  EXPECT_EQ(messages.Messages().size(), 1u);
}

TEST(UpdateCheck, AVersionThatCannotBeComparedIsReported) {
  MessageCapture messages;
  FakeHttp listing;
  listing.pages[kFolder] = Listing({Link("vortalis_Setup.11.23.run")});
  TUpdate update([&] { return std::make_unique<FakeHttp>(listing); }, [](TUpdate&) {}, {}, "beta");
  ASSERT_TRUE(update.Start(kBase, kProductWord, kDefaultUpdatePlatform));
  update.Wait();
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{"Version Format Error"});
  EXPECT_TRUE(update.State().installerURL.empty());
}

std::string Digest(const std::string& bytes) {
  TSha256 h;
  h.Update(bytes);
  return h.HexDigest();
}

TEST(UpdateDownload, SavedWithProgressOnlyWhenCompleteAndItsDigestMatches) {
  testing::TempDir dir;
  const std::string folder = dir.File("Downloads");
  std::string installer(70000, '\0');
  for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7);
  const std::string name = "vortalis_Setup.11.23.run";

  struct Case {
    const char* what;
    std::string digestFile;  // empty: none listed
    bool cancel;
    bool saved;
    const char* error;  // part of the message, or nullptr
  };
  const std::string upper = [&] {
    std::string d = Digest(installer);
    for (auto& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return d;
  }();
  const Case cases[] = {
      {"no digest listed", "", false, true, nullptr},
      {"matching digest in sha256sum form", upper + "  " + name + "\n", false, true, nullptr},
      {"wrong digest", Digest(installer + "x") + "\n", false, false, "does not match its SHA-256 digest"},
      {"digest file without a digest", "not a digest\n", false, false, "holds no SHA-256 digest"},
      {"cancelled", "", true, false, nullptr},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder);
    FakeHttp http;
    http.chunk = 4096;
    TUpdateState s;
    s.Set(kBase, kProductWord, kDefaultUpdatePlatform);
    s.installerName = name;
    s.installerURL = kFolder + name;
    http.pages[s.installerURL] = installer;
    if (!c.digestFile.empty()) {
      s.digestURL = s.installerURL + ".sha256";
      http.pages[s.digestURL] = c.digestFile;
    }
    std::vector<std::int64_t> received;
    auto progress = [&](std::int64_t r, std::int64_t total) {
      EXPECT_EQ(total, static_cast<std::int64_t>(installer.size()));
      received.push_back(r);
      return !(c.cancel && r > 10000);
    };
    std::optional<std::string> saved;
    try {
      saved = DownloadInstaller(http, s, folder, progress);
      EXPECT_EQ(c.error, nullptr) << c.what;
    } catch (const EUpdateError& e) {
      ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    const std::string target = (std::filesystem::path(folder) / name).string();
    EXPECT_EQ(saved.has_value(), c.saved) << c.what;
    EXPECT_EQ(std::filesystem::exists(target), c.saved) << c.what;
    EXPECT_FALSE(std::filesystem::exists(target + ".part")) << c.what;
    if (c.saved) {
      EXPECT_EQ(*saved, target);
      EXPECT_EQ(testing::ReadFile(target), installer) << c.what;
      ASSERT_GT(received.size(), 10u);
      EXPECT_EQ(received.back(), static_cast<std::int64_t>(installer.size()));
    }
    // A digest file that holds no digest stops before the installer is fetched.
    if (c.digestFile == "not a digest\n") {
      EXPECT_EQ(http.requested.size(), 1u);
    }
  }
}

TEST(UpdateDownload, FailuresSayWhyAndLeaveAnEarlierFileAlone) {
  testing::TempDir dir;
  const std::string name = "vortalis_Setup.11.23.run";
  testing::WriteFile(dir.File(name), "older download");
  FakeHttp http;  // the installer is not there
  TUpdateState s;
  s.Set(kBase, kProductWord, kDefaultUpdatePlatform);
  s.installerName = name;
  s.installerURL = kFolder + name;
  try {
    DownloadInstaller(http, s, dir.Path().string(), {});
    FAIL() << "the download must fail";
  } catch (const EUpdateError& e) {
    EXPECT_EQ(std::string(e.what()), "The download of " + s.installerURL + " failed: 404 Not Found");
  }
  EXPECT_EQ(testing::ReadFile(dir.File(name)), "older download");
  EXPECT_FALSE(std::filesystem::exists(dir.File(name + ".part")));
}

TEST(UpdateDownload, InstallerNamesBecomePlainFileNames) {
  EXPECT_EQ(InstallerFileName("vortalis_Setup.11.23.run"), "vortalis_Setup.11.23.run");
  EXPECT_EQ(InstallerFileName("../../.bashrc"), ".bashrc");
  EXPECT_EQ(InstallerFileName("sub\\dir/x.deb"), "x.deb");
  for (const char* bad : {"", "..", "a/..", "dir/", "bad\nname"})
    EXPECT_THROW(InstallerFileName(bad), EUpdateError) << bad;
}

}  // namespace
}  // namespace vortalis
