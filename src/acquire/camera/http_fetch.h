#pragma once
// One HTTP(S) GET of a picture from a network camera, blocking, with bounds
// on every side: only http:// and https://, redirects only to the same host
// and port (and never from https to http), connect and total time-outs, TLS
// certificates and host names verified, an HTTP error status is a failure,
// a body larger than the limit is cut off as a failure instead of filling
// the memory, and a caller's flag can cancel it.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace vorn {

struct FetchError : CommandError {
  using CommandError::CommandError;
};

struct FetchLimits {
  long connect_timeout_ms = 2000;
  long total_timeout_ms = 5000;
  size_t max_bytes = size_t(64) << 20;  // a camera's JPEG is a few MB
  long max_redirects = 3;
  // Set from another thread to abandon the transfer (checked while data
  // moves, and about once a second while the server is silent).
  const std::atomic<bool>* cancel = nullptr;
};

// True for "http://..." and "https://..." (scheme in any letter case).
bool is_http_url(std::string_view url);

// The address with its user name and password (if any) replaced by "***",
// as messages show it.
std::string redacted_url(const std::string& url);

// The body of a successful GET. Throws FetchError with a message that names
// the URL and the reason (refused scheme, time-out, HTTP status, too large,
// TLS failure, ...).
std::string http_get(const std::string& url, const FetchLimits& limits = {});

}  // namespace vorn
