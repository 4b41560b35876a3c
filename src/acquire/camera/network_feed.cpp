#include "acquire/camera/network_feed.h"

#include <malloc.h>

#include "acquire/jpeg_data.h"

namespace vorn {

NetworkFeed::NetworkFeed(NetworkFeedSettings s) : s_(std::move(s)) {}

NetworkFeed::~NetworkFeed() {
  {
    std::lock_guard<std::mutex> g(mu_);
    quit_ = true;
    cancel_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool NetworkFeed::running() const {
  std::lock_guard<std::mutex> g(mu_);
  return !job_.empty() || !fetching_.empty();
}

NetworkFeedSettings NetworkFeed::settings() const {
  std::lock_guard<std::mutex> g(mu_);
  return s_;
}

void NetworkFeed::set_settings(const NetworkFeedSettings& s) {
  std::lock_guard<std::mutex> g(mu_);
  s_ = s;
}

uint64_t NetworkFeed::results_taken() const {
  std::lock_guard<std::mutex> g(mu_);
  return taken_;
}

void NetworkFeed::start_locked(const std::string& url) {
  if ((fetching_ == url && !cancel_) || job_ == url) return;
  if (!fetching_.empty()) cancel_ = true;  // another address: that one is of no use now
  job_ = url;
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  cv_.notify_all();
}

std::optional<NetworkFeed::Result> NetworkFeed::take(const std::string& url) {
  std::lock_guard<std::mutex> g(mu_);
  trim_after_ = false;
  std::optional<Result> out;
  if (done_ && done_url_ == url) {
    out = std::move(done_);
    ++taken_;
  }
  done_.reset();
  start_locked(url);
  return out;
}

bool NetworkFeed::stop() {
  bool idle = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (job_.empty() && fetching_.empty() && !done_) return false;
    job_.clear();
    done_.reset();
    if (!fetching_.empty()) {
      cancel_ = true;
      trim_after_ = true;  // the worker trims once its fetch has ended
    } else {
      idle = true;
    }
  }
  if (idle) ::malloc_trim(0);
  return true;
}

void NetworkFeed::work() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return quit_ || !job_.empty(); });
    if (quit_) return;
    fetching_ = std::move(job_);
    job_.clear();
    cancel_ = false;
    const std::string url = fetching_;
    FetchLimits limits = s_.limits;
    limits.cancel = &cancel_;
    const long long max_pixels = s_.max_pixels;
    lk.unlock();
    Result r;
    try {
      r.frame = decode_jpeg_bounded(http_get(url, limits), max_pixels,
                                    "the answer of " + redacted_url(url));
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    lk.lock();
    fetching_.clear();
    if (cancel_ || quit_) {
      // Nobody wants it any more; its memory goes back at once.
      r = Result{};
      if (trim_after_ && job_.empty()) {
        trim_after_ = false;
        lk.unlock();
        ::malloc_trim(0);
        lk.lock();
      }
      continue;
    }
    done_ = std::move(r);
    done_url_ = url;
  }
}

}  // namespace vorn
