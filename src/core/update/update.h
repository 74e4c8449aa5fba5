#pragma once
// The update check: the server's folder listing for this product and
// platform is scanned for installers newer than the running version, and a
// newer one is offered with its release notes, downloaded and checked.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/version.h"
#include "core/update/html_parser.h"
#include "core/update/http_client.h"

namespace vortalis {

inline constexpr const char* kProductWord = "vortalis";

// The module state: what a check asks for and what it found.
struct TUpdateState {
  std::string baseAddress;  // http(s) address without a trailing slash
  std::string productWord = kProductWord;
  std::string platformPath;  // may be empty
  std::string currentVersion = kVersion;
  std::string bestVersion;    // the newest version found so far
  std::string installerName;  // file name of the newest installer
  std::string installerURL;   // empty: nothing newer to offer
  std::string notesURL, notesText;
  std::string notesError;       // why listed notes could not be read; empty when they were
  std::string digestURL;        // the installer's ".sha256" file, when listed
  int versionFormatErrors = 0;  // kept tags whose version could not be compared
  std::vector<TMyHTMLParser::TKeptTag> collectedTags;

  // Stores the pieces of a check and forgets earlier results. Throws
  // EUpdateError when `base` is no http or https address.
  void Set(const std::string& base, const std::string& product, const std::string& platform);
  // base + "/" + product + "/" + platform + "/" (no platform part when empty).
  std::string FolderURL() const;
};

// The fetch step: reads the listing, keeps the newest installer newer than
// the current version, its release notes ("No Release Notes" when there are
// none or they cannot be read, with the reason in notesError) and its digest
// file, all within `deadline` of the start. Throws EUpdateError when the
// listing cannot be read; an empty listing finds nothing.
void Fetch(THttpClient& http, TUpdateState& state, std::chrono::steady_clock::duration deadline = kUpdateCheckDeadline);

// The file name the installer is saved under: the last part of its listed
// name. Throws EUpdateError for a name that is no plain file name.
std::string InstallerFileName(const std::string& installerName);

// Reports download progress; false cancels.
using TDownloadProgress = std::function<bool(std::int64_t received, std::int64_t total)>;

// Downloads the offered installer into `folder` (created when missing),
// replacing a file of the same name only once the download is complete and,
// when the listing carries a digest file, its SHA-256 digest matches.
// Returns the saved file, or nothing when `progress` cancelled. Throws
// EUpdateError with the reason; a failed or cancelled download leaves no file.
std::optional<std::string> DownloadInstaller(THttpClient& http, const TUpdateState& state, const std::string& folder,
                                             const TDownloadProgress& progress);

// One check at a time: the fetch runs on a worker thread, then the
// main-thread step either reports "No new updates" (unless silent) or hands
// the newer installer to `offer`. The silent flag starts set and is cleared
// when a check reaches the main-thread step; a check whose listing fails
// leaves it set.
class TUpdate {
 public:
  using TClientFactory = std::function<std::unique_ptr<THttpClient>()>;
  // Main thread: shows the offer; Finish() must follow when it is over.
  using TOffer = std::function<void(TUpdate& update)>;
  // Main thread: the listing could not be read.
  using TFailed = std::function<void(const std::string& reason)>;

  TUpdate(TClientFactory factory, TOffer offer, TFailed failed, std::string currentVersion = kVersion);
  ~TUpdate();
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;

  // Starts a check; false, doing nothing, while one is running. Throws
  // EUpdateError for an address that is no http or https address.
  bool Start(const std::string& base, const std::string& product, const std::string& platform);
  // The offer is over: the silent flag is cleared and the next check may start.
  void Finish();
  bool Running() const { return fRunning; }
  bool Silent() const { return fSilent; }
  // Waits until the worker thread has ended.
  void Wait();
  // What the last check found; read it on the main thread between the offer and Finish().
  const TUpdateState& State() const { return fState; }

 private:
  void Execute();
  void Download(const std::string& failure);

  TClientFactory fFactory;
  TOffer fOffer;
  TFailed fFailed;
  TUpdateState fState;
  std::atomic<bool> fRunning{false};
  bool fSilent = true;
  std::thread fThread;
  // Work posted to the main thread holds a weak reference: after the
  // object is gone it does nothing.
  std::shared_ptr<TUpdate*> fSelf;
};

}  // namespace vortalis
