#pragma once
// What the update check needs of HTTP, so that the windows (QtNetwork) and
// the command line (libcurl) bring their own client.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vortalis {

// A failure of the update check or download; the text says what and why.
class EUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives the body piece by piece with the bytes received so far and the
// announced length (-1 when the server gives none); false stops the transfer.
using TChunkSink = std::function<bool(std::string_view chunk, std::int64_t received, std::int64_t total)>;

using TDeadline = std::chrono::steady_clock::time_point;

class THttpClient {
 public:
  virtual ~THttpClient() = default;
  // GETs `url` (http or https, redirects followed, a stalled transfer ends
  // after 15 s, and any transfer at the deadline). Returns true when the
  // whole body was handed to `sink`, false when `sink` stopped it. Throws
  // EUpdateError with the reason when the request fails, an HTTP status
  // other than 2xx included (whose body is not read). An exception thrown by
  // `sink` ends the transfer and comes out of Get.
  virtual bool Get(const std::string& url, const TChunkSink& sink) = 0;

  // The time by which every request must be over; none by default.
  void SetDeadline(TDeadline deadline) { fDeadline = deadline; }
  TDeadline Deadline() const { return fDeadline; }
  // What is left until the deadline; throws EUpdateError once it has passed.
  std::chrono::milliseconds Remaining() const;

 private:
  TDeadline fDeadline = TDeadline::max();
};

// An update check (listing, notes and digest) ends within this time.
inline constexpr std::chrono::seconds kUpdateCheckDeadline{30};
// An installer larger than this is no installer of ours.
inline constexpr std::int64_t kMaxInstallerBytes = std::int64_t{4} << 30;

// Listings, notes and digests are small; a longer reply is refused rather
// than held in memory.
inline constexpr std::size_t kMaxTextReply = 8u << 20;

// The whole body of `url`; throws EUpdateError beyond `maxBytes` or the
// client's deadline.
std::string GetText(THttpClient& http, const std::string& url, std::size_t maxBytes = kMaxTextReply);

}  // namespace vortalis
