#pragma once
// The network camera's pictures, fetched and decoded on a worker thread so
// that the dispatcher never waits for a camera: each take() hands over the
// newest finished fetch of the address (a picture or why there is none) and
// keeps one fetch of it running. A camera that does not answer costs the
// dispatcher nothing; it only delays the next picture by the fetch's
// time-out.
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "acquire/bitmap.h"
#include "acquire/camera/http_fetch.h"

namespace vorn {

struct NetworkFeedSettings {
  // Short: a camera that hangs is asked again soon.
  FetchLimits limits{1000, 3000, size_t(64) << 20, 3, nullptr};
  // Pictures beyond this many pixels are refused from their header, before
  // any pixel memory is taken.
  long long max_pixels = 50'000'000;
};

class NetworkFeed {
 public:
  explicit NetworkFeed(NetworkFeedSettings s = {});
  ~NetworkFeed();
  NetworkFeed(const NetworkFeed&) = delete;
  NetworkFeed& operator=(const NetworkFeed&) = delete;

  struct Result {
    Bitmap frame;       // the decoded picture, when `error` is empty
    std::string error;  // why this fetch gave no picture
  };
  // The newest finished fetch of `url` when one is ready; nullopt while
  // the first one (or the one after a change of address) still runs. In
  // both cases a fetch of `url` is running afterwards.
  std::optional<Result> take(const std::string& url);
  // The live view is over: a running fetch is abandoned, a finished one
  // dropped, and freed memory handed back to the system. True when there
  // was anything to stop.
  bool stop();
  bool running() const;
  // Results take() has handed out so far (diagnostics, tests).
  uint64_t results_taken() const;

  // The settings the next fetch uses.
  NetworkFeedSettings settings() const;
  void set_settings(const NetworkFeedSettings& s);

 private:
  void work();
  void start_locked(const std::string& url);

  NetworkFeedSettings s_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::thread worker_;
  bool quit_ = false;
  std::string job_;          // the address to fetch next (empty: none)
  std::string fetching_;     // the address being fetched
  std::atomic<bool> cancel_{false};
  std::optional<Result> done_;
  std::string done_url_;
  bool trim_after_ = false;  // stop() came while a fetch ran
  uint64_t taken_ = 0;
};

}  // namespace vorn
