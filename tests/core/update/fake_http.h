#pragma once
// An HTTP client that serves bodies from a table, in small pieces, for the
// update tests; a URL not in the table fails like a missing file.
#include <map>
#include <string>
#include <vector>

#include "core/update/http_client.h"

namespace vortalis::testing {

class FakeHttp : public THttpClient {
 public:
  bool Get(const std::string& url, const TChunkSink& sink) override {
    requested.push_back(url);
    const auto it = pages.find(url);
    if (it == pages.end()) throw EUpdateError("404 Not Found");
    const std::string& body = it->second;
    const auto total = static_cast<std::int64_t>(body.size());
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      const std::string_view piece = std::string_view(body).substr(at, chunk);
      if (!sink(piece, static_cast<std::int64_t>(at + piece.size()), total)) return false;
    }
    return true;
  }

  std::map<std::string, std::string> pages;
  std::vector<std::string> requested;
  std::size_t chunk = 5;
};

}  // namespace vortalis::testing
