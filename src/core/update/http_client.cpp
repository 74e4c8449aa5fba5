#include "core/update/http_client.h"

namespace vortalis {

std::string GetText(THttpClient& http, const std::string& url, std::size_t maxBytes) {
  std::string text;
  http.Get(url, [&](std::string_view chunk, std::int64_t, std::int64_t) {
    if (chunk.size() > maxBytes - text.size())
      throw EUpdateError("the reply of " + url + " is longer than " + std::to_string(maxBytes) + " bytes");
    text.append(chunk);
    return true;
  });
  return text;
}

}  // namespace vortalis
