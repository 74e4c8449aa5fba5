#include "core/update/update.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/base/main_thread.h"
#include "core/base/messages.h"
#include "core/base/text_codec.h"
#include "core/update/sha256.h"
#include "core/update/version_compare.h"

namespace vortalis {

namespace fs = std::filesystem;

namespace {

std::string TrimSlashes(std::string s) {
  s = Trim(s);
  while (!s.empty() && s.back() == '/') s.pop_back();
  while (!s.empty() && s.front() == '/') s.erase(0, 1);
  return s;
}

// The first double-quoted value of a tag (the piece between its first two
// double quotes), or nothing when the tag has fewer than two.
std::optional<std::string> FirstQuoted(const std::string& tag) {
  const std::size_t b = tag.find('"');
  if (b == std::string::npos) return std::nullopt;
  const std::size_t e = tag.find('"', b + 1);
  if (e == std::string::npos) return std::nullopt;
  return tag.substr(b + 1, e - b - 1);
}

bool EndsWithText(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && SameText(std::string_view(s).substr(s.size() - end.size()), end);
}

// The digest of a published ".sha256" file: its first word, 64 hex digits
// (the form sha256sum writes, with or without the file name after it).
std::optional<std::string> ParseDigest(const std::string& text) {
  const std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  const std::size_t e = std::min(text.find_first_of(" \t\r\n", b), text.size());
  std::string digest = text.substr(b, e - b);
  if (digest.size() != 64) return std::nullopt;
  for (char& c : digest) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

}  // namespace

void TUpdateState::Set(const std::string& base, const std::string& product, const std::string& platform) {
  std::string address = Trim(base);
  while (!address.empty() && address.back() == '/') address.pop_back();
  const std::string upper = UpperCase(address);
  if (upper.rfind("HTTP://", 0) != 0 && upper.rfind("HTTPS://", 0) != 0)
    throw EUpdateError("The update server address \"" + address + "\" does not begin with http:// or https://");
  std::string version = std::move(currentVersion);
  *this = TUpdateState{};
  currentVersion = std::move(version);
  baseAddress = address;
  productWord = TrimSlashes(product);
  platformPath = TrimSlashes(platform);
}

std::string TUpdateState::FolderURL() const {
  std::string url = baseAddress + "/" + productWord + "/";
  if (!platformPath.empty()) url += platformPath + "/";
  return url;
}

void Fetch(THttpClient& http, TUpdateState& s, std::chrono::steady_clock::duration deadline) {
  http.SetDeadline(std::chrono::steady_clock::now() + deadline);
  s.installerURL.clear();
  const std::string folder = s.FolderURL();
  std::string page;
  try {
    page = GetText(http, folder);
  } catch (const EUpdateError& e) {
    throw EUpdateError("The update listing " + folder + " could not be read: " + e.what());
  }
  if (page.empty()) return;

  TMyHTMLParser parser(s.productWord);
  parser.Raw = std::move(page);
  parser.Exec();
  s.collectedTags = std::move(parser.Tags);

  s.bestVersion = Trim(s.currentVersion);
  for (const auto& tag : s.collectedTags) {
    // Release notes and digest files are never offered as installers.
    if (!tag.setup) continue;
    if (const auto name = FirstQuoted(tag.text); name && EndsWithText(*name, ".sha256")) continue;
    const std::string version = VersionOfTag(tag.text);
    if (version.empty()) continue;
    const int newer = CompareVersions(version, s.bestVersion);
    if (newer == -2) ++s.versionFormatErrors;
    if (newer != 1) continue;
    s.bestVersion = version;
    // A tag without a quoted name raises the version but offers nothing.
    const auto name = FirstQuoted(tag.text);
    if (!name) {
      s.installerURL.clear();
      continue;
    }
    s.installerName = *name;
    s.installerURL = folder + s.installerName;
  }
  if (s.installerURL.empty()) return;

  // The notes and the digest of the installer offered (the last listed wins).
  for (const auto& tag : s.collectedTags) {
    const auto name = FirstQuoted(tag.text);
    if (!name) continue;
    if (UpperCase(tag.text).find("_NOTES.TXT") != std::string::npos) s.notesURL = folder + *name;
    if (SameText(*name, s.installerName + ".sha256")) s.digestURL = folder + *name;
  }
  if (!s.notesURL.empty()) {
    try {
      s.notesText = EightBitToUtf8(GetText(http, s.notesURL));
    } catch (const EUpdateError& e) {
      s.notesError = "The release notes " + s.notesURL + " could not be read: " + e.what();
    }
  }
  if (Trim(s.notesText).empty()) s.notesText = "No Release Notes";
}

std::string InstallerFileName(const std::string& installerName) {
  const std::size_t slash = installerName.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? installerName : installerName.substr(slash + 1);
  bool plain = !name.empty() && name != "." && name != "..";
  for (const char c : name) plain = plain && static_cast<unsigned char>(c) >= ' ';
  if (!plain) throw EUpdateError("The installer name \"" + installerName + "\" is no file name");
  return name;
}

std::optional<std::string> DownloadInstaller(THttpClient& http, const TUpdateState& s, const std::string& folder,
                                             const TDownloadProgress& progress) {
  const std::string name = InstallerFileName(s.installerName);
  std::optional<std::string> digest;
  if (!s.digestURL.empty()) {
    http.SetDeadline(std::chrono::steady_clock::now() + kUpdateCheckDeadline);
    try {
      digest = ParseDigest(GetText(http, s.digestURL, 4096));
    } catch (const EUpdateError& e) {
      throw EUpdateError("The digest file " + s.digestURL + " could not be read: " + e.what());
    }
    if (!digest) throw EUpdateError("The digest file " + s.digestURL + " holds no SHA-256 digest");
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw EUpdateError("Cannot create the folder " + folder + ": " + ec.message());
  const fs::path target = fs::path(folder) / name;
  const fs::path part = fs::path(folder) / (name + ".part");

  // The download goes to a ".part" file that is removed unless it is kept.
  struct PartFile {
    fs::path path;
    bool keep = false;
    ~PartFile() {
      std::error_code ignored;
      if (!keep) fs::remove(path, ignored);
    }
  } guard{part};

  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) throw EUpdateError("Cannot write " + part.string());
  TSha256 hash;
  bool complete = false;
  // The installer's own transfer is not bound by the check's deadline (a
  // slow line may take long, and the user can cancel), only by its size.
  http.SetDeadline(TDeadline::max());
  try {
    complete = http.Get(s.installerURL, [&](std::string_view chunk, std::int64_t received, std::int64_t total) {
      if (received > kMaxInstallerBytes)
        throw EUpdateError("the installer is larger than " + std::to_string(kMaxInstallerBytes) + " bytes");
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (!out) throw EUpdateError("Cannot write " + part.string() + " (is the disk full?)");
      hash.Update(chunk);
      return !progress || progress(received, total);
    });
  } catch (const EUpdateError& e) {
    throw EUpdateError("The download of " + s.installerURL + " failed: " + e.what());
  }
  if (!complete) return std::nullopt;
  out.close();
  if (!out) throw EUpdateError("Cannot write " + part.string() + " (is the disk full?)");
  if (digest && hash.HexDigest() != *digest)
    throw EUpdateError("The download of " + name +
                       " does not match its SHA-256 digest file and was deleted; it is not installed");
  fs::rename(part, target, ec);
  if (ec) throw EUpdateError("Cannot save " + target.string() + ": " + ec.message());
  guard.keep = true;
  return target.string();
}

TUpdate::TUpdate(TClientFactory factory, TOffer offer, TFailed failed, std::string currentVersion)
    : fFactory(std::move(factory)),
      fOffer(std::move(offer)),
      fFailed(std::move(failed)),
      fSelf(std::make_shared<TUpdate*>(this)) {
  fState.currentVersion = std::move(currentVersion);
}

TUpdate::~TUpdate() {
  Wait();
  fSelf.reset();
}

void TUpdate::Wait() {
  if (fThread.joinable()) fThread.join();
}

bool TUpdate::Start(const std::string& base, const std::string& product, const std::string& platform) {
  if (fRunning) return false;
  Wait();  // the previous worker has handed over its result and is ending
  fState.Set(base, product, platform);
  fRunning = true;
  fThread = std::thread([this] { Execute(); });
  return true;
}

void TUpdate::Execute() {
  std::string failure;
  try {
    const auto http = fFactory();
    Fetch(*http, fState);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "unknown error";
  }
  PostToMainThread([self = std::weak_ptr<TUpdate*>(fSelf), failure] {
    if (const auto alive = self.lock()) (*alive)->Download(failure);
  });
}

void TUpdate::Download(const std::string& failure) {
  if (!failure.empty()) {
    fRunning = false;
    if (fFailed) fFailed(failure);
    return;
  }
  if (fState.versionFormatErrors > 0) ShowMessage("Version Format Error");
  if (fState.installerURL.empty()) {
    if (!fSilent) ShowMessage("No new updates");
    Finish();
    return;
  }
  try {
    fOffer(*this);
  } catch (const std::exception& e) {
    Finish();
    ShowMessage(e.what());
  }
}

void TUpdate::Finish() {
  fSilent = false;
  fRunning = false;
}

}  // namespace vortalis
