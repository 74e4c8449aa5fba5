#include "core/update/http_client.h"

namespace vortalis {

std::chrono::milliseconds THttpClient::Remaining() const {
  if (fDeadline == TDeadline::max()) return std::chrono::milliseconds::max();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(fDeadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw EUpdateError("no complete answer before the deadline");
  return left;
}

std::string GetText(THttpClient& http, const std::string& url, std::size_t maxBytes) {
  std::string text;
  http.Get(url, [&](std::string_view chunk, std::int64_t, std::int64_t) {
    if (chunk.size() > maxBytes - text.size())
      throw EUpdateError("the reply of " + url + " is longer than " + std::to_string(maxBytes) + " bytes");
    text.append(chunk);
    http.Remaining();  // a reply that trickles in ends at the deadline
    return true;
  });
  return text;
}

}  // namespace vortalis
