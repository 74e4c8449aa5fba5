#pragma once
// The update check's HTTP client on QtNetwork. Each Get runs its own event
// loop in the calling thread, so it serves the worker thread of the check
// as well as the download on the main thread (which stays responsive).
#include "core/update/http_client.h"

namespace vortalis {

class QtHttpClient : public THttpClient {
 public:
  bool Get(const std::string& url, const TChunkSink& sink) override;
};

}  // namespace vortalis
