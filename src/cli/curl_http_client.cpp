#include "cli/curl_http_client.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <stdexcept>

#include "core/base/shared_library.h"

namespace vortalis::cli {

namespace {

// The functions of libcurl this client calls.
struct TCurl {
  TSharedLibrary lib{VORTALIS_CURL_SONAME};
  decltype(&curl_global_init) GlobalInit = lib.Function<decltype(curl_global_init)>("curl_global_init");
  decltype(&curl_easy_init) Init = lib.Function<decltype(curl_easy_init)>("curl_easy_init");
  decltype(&curl_easy_setopt) SetOption = lib.Function<decltype(curl_easy_setopt)>("curl_easy_setopt");
  decltype(&curl_easy_perform) Perform = lib.Function<decltype(curl_easy_perform)>("curl_easy_perform");
  decltype(&curl_easy_getinfo) Info = lib.Function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
  decltype(&curl_easy_cleanup) Cleanup = lib.Function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
  decltype(&curl_easy_strerror) ErrorText = lib.Function<decltype(curl_easy_strerror)>("curl_easy_strerror");

  TCurl() {
    if (const CURLcode init = GlobalInit(CURL_GLOBAL_DEFAULT); init != CURLE_OK)
      throw EUpdateError(std::string("libcurl cannot start: ") + ErrorText(init));
  }
};

// Opened and initialised by the first client; a library that failed to open
// is tried again by the next.
const TCurl& Curl() {
  static const TCurl curl;
  return curl;
}

// A transfer that connects or moves no byte for this long ends with a failure.
constexpr long kTimeoutSeconds = 15;

struct Transfer {
  CURL* curl = nullptr;
  const TChunkSink* sink = nullptr;
  std::int64_t received = 0;
  bool stopped = false;
  long errorStatus = 0;  // an HTTP status other than 2xx, whose body is not read
  std::exception_ptr failure;
};

// libcurl is C: nothing may be thrown through it, so a failure of the sink
// is kept and thrown again once curl_easy_perform has returned.
std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  Curl().Info(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    // An error page says nothing we need, and may never end: the transfer
    // stops at its first bytes and the status is the reason.
    t.errorStatus = status;
    return 0;
  }
  curl_off_t length = -1;
  Curl().Info(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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
  try {
    Curl();
  } catch (const std::runtime_error& e) {
    throw EUpdateError(e.what());
  }
}

bool CurlHttpClient::Get(const std::string& url, const TChunkSink& sink) {
  const TCurl& api = Curl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(api.Init(), api.Cleanup);
  if (!curl) throw EUpdateError("libcurl cannot start a transfer");
  Transfer t;
  t.curl = curl.get();
  t.sink = &sink;
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  api.SetOption(c, CURLOPT_URL, url.c_str());
  api.SetOption(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.SetOption(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.SetOption(c, CURLOPT_FOLLOWLOCATION, 1L);
  api.SetOption(c, CURLOPT_MAXREDIRS, 10L);
  api.SetOption(c, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  api.SetOption(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.SetOption(c, CURLOPT_LOW_SPEED_TIME, kTimeoutSeconds);
  api.SetOption(c, CURLOPT_NOSIGNAL, 1L);
  // A reply that trickles in (a byte now and then) ends at the deadline.
  if (const auto left = Remaining(); left != std::chrono::milliseconds::max())
    api.SetOption(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  api.SetOption(c, CURLOPT_ERRORBUFFER, error);
  api.SetOption(c, CURLOPT_WRITEFUNCTION, Write);
  api.SetOption(c, CURLOPT_WRITEDATA, &t);
  const CURLcode result = api.Perform(c);

  if (t.failure) std::rethrow_exception(t.failure);
  if (t.stopped) return false;
  if (t.errorStatus != 0) throw EUpdateError("HTTP " + std::to_string(t.errorStatus));
  if (result == CURLE_OPERATION_TIMEDOUT && Deadline() != TDeadline::max())
    throw EUpdateError("no complete answer before the deadline (" + std::string(*error ? error : "timed out") + ")");
  if (result != CURLE_OK) throw EUpdateError(*error ? error : api.ErrorText(result));
  long status = 0;
  api.Info(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) throw EUpdateError("HTTP " + std::to_string(status));
  return true;
}

}  // namespace vortalis::cli
