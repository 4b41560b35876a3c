#include "acquire/camera/http_fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

namespace vorn {

bool is_http_url(std::string_view url) {
  auto starts = [&](std::string_view p) {
    if (url.size() <= p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != p[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

namespace {

struct Sink {
  std::string body;
  size_t limit = 0;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t bytes = size * n;
  if (s->body.size() + bytes > s->limit) {
    s->too_large = true;
    return 0;  // aborts the transfer
  }
  s->body.append(data, bytes);
  return bytes;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string redacted_url(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t host = scheme + 3;
  const size_t end = url.find_first_of("/?#", host);
  const size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < host) return url;
  return url.substr(0, host) + "***@" + url.substr(at + 1);
}

namespace {

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

// Host (lower case) and port of an address, the port filled in from the
// scheme when the address has none; empty host when it cannot be parsed.
struct Origin {
  std::string scheme, host, port;
};

Origin origin_of(const std::string& url) {
  Origin o;
  CURLU* u = curl_url();
  if (!u) return o;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    auto part = [&](CURLUPart which, unsigned flags) {
      char* v = nullptr;
      std::string out;
      if (curl_url_get(u, which, &v, flags) == CURLUE_OK && v) out = v;
      curl_free(v);
      return out;
    };
    o.scheme = part(CURLUPART_SCHEME, 0);
    o.host = part(CURLUPART_HOST, 0);
    o.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    for (char& c : o.host) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : o.scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  curl_url_cleanup(u);
  return o;
}

}  // namespace

std::string http_get(const std::string& url, const FetchLimits& limits) {
  if (!is_http_url(url))
    throw FetchError("'" + redacted_url(url) + "' is not an http:// or https:// address of a camera");
  if (url.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
    throw FetchError("the camera address holds a line break");
  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) throw FetchError("HTTP client cannot be set up");
  CURL* c = h.get();
  Sink sink;
  sink.limit = limits.max_bytes;
  char err[CURL_ERROR_SIZE] = {};
  const Origin first = origin_of(url);
  const auto started = std::chrono::steady_clock::now();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one by one, so that each is checked.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "VORN_LUMSEE");
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, limits.cancel);
  std::string at = url;
  for (long hop = 0;; ++hop) {
    // One time-out for the whole chain of requests.
    const long spent = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count());
    const long left = limits.total_timeout_ms - spent;
    if (left <= 0)
      throw FetchError("camera " + redacted_url(url) + ": no complete answer within " +
                       std::to_string(limits.total_timeout_ms) + " ms");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, left);
    curl_easy_setopt(c, CURLOPT_URL, at.c_str());
    sink.body.clear();
    err[0] = 0;
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      char* next = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
      if (status < 300 || status > 399 || !next) return std::move(sink.body);
      const std::string to = next;
      if (hop >= limits.max_redirects)
        throw FetchError("camera " + redacted_url(url) + ": more than " +
                         std::to_string(limits.max_redirects) + " redirects");
      const Origin o = origin_of(to);
      if (o.host.empty() || o.host != first.host || o.port != first.port ||
          (o.scheme != "http" && o.scheme != "https") ||
          (first.scheme == "https" && o.scheme != "https"))
        throw FetchError("camera " + redacted_url(url) + ": redirected to " + redacted_url(to) +
                         ", which is not the same host and port; not followed");
      at = to;
      continue;
    }
    std::string why;
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      why = "the answer is larger than " + std::to_string(limits.max_bytes >> 20) + " MB";
    } else if (rc == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      why = "the server answered HTTP " + std::to_string(status);
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      why = "no complete answer within " + std::to_string(limits.total_timeout_ms) + " ms";
    } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
      why = "cancelled";
    } else {
      why = err[0] ? err : curl_easy_strerror(rc);
    }
    throw FetchError("camera " + redacted_url(url) + ": " + why);
  }
}

}  // namespace vorn
