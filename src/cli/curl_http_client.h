#pragma once
// The update check's HTTP client for vortalis-cli, on libcurl, so that the
// command line loads no Qt library.
#include "core/update/http_client.h"

namespace vortalis::cli {

class CurlHttpClient : public THttpClient {
 public:
  CurlHttpClient();
  bool Get(const std::string& url, const TChunkSink& sink) override;
};

}  // namespace vortalis::cli
