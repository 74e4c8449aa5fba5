#include "cli/curl_http_client.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

namespace vortalis::cli {

namespace {

// A transfer that connects or moves no byte for this long ends with a failure.
constexpr long kTimeoutSeconds = 15;

struct Transfer {
  CURL* curl = nullptr;
  const TChunkSink* sink = nullptr;
  std::int64_t received = 0;
  bool stopped = false;
  std::exception_ptr failure;
};

// libcurl is C: nothing may be thrown through it, so a failure of the sink
// is kept and thrown again once curl_easy_perform has returned.
std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return n;  // an error page: reported after the transfer
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.received += static_cast<std::int64_t>(n);
  try {
    if ((*t.sink)(std::string_view(data, n), t.received, length)) return n;
    t.stopped = true;
  } catch (...) {
    t.failure = std::current_exception();
  }
  return 0;  // stops the transfer
}

}  // namespace

CurlHttpClient::CurlHttpClient() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) throw EUpdateError(std::string("libcurl cannot start: ") + curl_easy_strerror(init));
}

bool CurlHttpClient::Get(const std::string& url, const TChunkSink& sink) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw EUpdateError("libcurl cannot start a transfer");
  Transfer t;
  t.curl = curl.get();
  t.sink = &sink;
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode result = curl_easy_perform(c);

  if (t.failure) std::rethrow_exception(t.failure);
  if (t.stopped) return false;
  if (result != CURLE_OK) throw EUpdateError(*error ? error : curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) throw EUpdateError("HTTP " + std::to_string(status));
  return true;
}

}  // namespace vortalis::cli
