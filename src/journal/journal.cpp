#include "journal/journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "journal/postgres.h"
#include "journal/store.h"
#include "journal/text.h"

namespace vorn {

namespace {

using Clock = std::chrono::steady_clock;

// The writer wakes early once this many records wait.
constexpr size_t kWakeBatch = 2000;
// At most this many records go into one transaction.
constexpr size_t kMaxBatch = 5000;
constexpr auto kRetentionEvery = std::chrono::minutes(10);
constexpr auto kSentNoteEvery = std::chrono::seconds(5);

}  // namespace

bool parse_retention(const std::string& text, std::optional<int64_t>* days,
                     std::optional<int64_t>* bytes) {
  if (text == "unlimited" || text == "0") {
    days->reset();
    bytes->reset();
    return true;
  }
  size_t i = 0;
  int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < (int64_t(1) << 40))
    v = v * 10 + (text[i++] - '0');
  if (i == 0 || v <= 0) return false;
  const std::string unit = text.substr(i);
  if (unit == "d") {
    *days = v;
    return true;
  }
  const int64_t scale = unit == "kB"   ? 1000
                        : unit == "MB" ? 1000000
                        : unit == "GB" ? 1000000000
                                       : 0;
  if (scale == 0) return false;
  *bytes = v * scale;
  return true;
}

Journal::Journal(JournalSettings s) : settings_(std::move(s)) {
  std::unique_ptr<JournalStore> store;
  try {
    store = JournalStore::open(settings_.file, JournalStore::Mode::Write, settings_.max_pages);
    runs_ = std::atoll(store->meta("runs").c_str());
    last_id_ = store->last_id();
  } catch (const std::exception& e) {
    // The writer tries again; run ids then count from the clock, so that
    // they stay above those of the file once it opens.
    runs_ = now_us() / 1000000;
    problem_ = std::string("journal: ") + e.what();
    report(problem_ + "; records wait in memory");
  }
  if (!settings_.postgres.empty())
    postgres_ = std::make_unique<PostgresSink>(settings_.postgres, settings_.file,
                                               [this](const std::string& l) { report(l); });
  // The writer owns the connection from here on.
  store_ = std::move(store);
  thread_ = std::thread([this] { writer(); });
}

Journal::~Journal() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  postgres_.reset();
}

void Journal::submit(JournalRecord&& r) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (queue_.size() + in_flight_ >= settings_.capacity) {
      ++lost_;
      if (!lost_reported_) {
        lost_reported_ = true;
        report("journal: records are being lost: " + std::to_string(settings_.capacity) +
               " wait already to be written into " + settings_.file);
      }
      return;
    }
    ++accepted_;
    queue_.push_back(std::move(r));
    // Waking the writer costs a system call: only for a full batch.
    wake = queue_.size() == kWakeBatch;
  }
  if (wake) cv_.notify_one();
}

int64_t Journal::next_run() { return ++runs_; }

JournalStats Journal::stats() const {
  JournalStats s;
  s.file = settings_.file;
  {
    std::lock_guard<std::mutex> lk(mu_);
    s.written = written_;
    s.waiting = queue_.size() + in_flight_;
    s.lost = lost_;
    s.problem = problem_;
    s.last_id = last_id_;
  }
  if (postgres_) {
    s.postgres = postgres_->target();
    s.postgres_connected = postgres_->connected();
    s.postgres_sent = postgres_->sent_upto();
    s.postgres_refused = postgres_->refused();
    s.postgres_problem = postgres_->problem();
  }
  return s;
}

void Journal::report(const std::string& line) {
  std::lock_guard<std::mutex> lk(report_mu_);
  reports_.push_back(line);
  has_reports_ = true;
}

std::vector<std::string> Journal::take_reports() {
  std::lock_guard<std::mutex> lk(report_mu_);
  has_reports_ = false;
  return std::exchange(reports_, {});
}

bool Journal::flush(double timeout_s) {
  std::unique_lock<std::mutex> lk(mu_);
  const uint64_t target = accepted_;
  flush_asked_ = true;
  cv_.notify_all();
  return done_cv_.wait_for(lk, std::chrono::duration<double>(timeout_s),
                           [&] { return finished_ >= target; });
}

bool Journal::flush_postgres(double timeout_s) {
  if (!postgres_) return false;
  const auto end = Clock::now() + std::chrono::duration<double>(timeout_s);
  if (!flush(timeout_s)) return false;
  int64_t last = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    last = last_id_;
  }
  postgres_->notify();
  while (postgres_->sent_upto() < last) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string Journal::picture_hash(const JournalRecord& r) {
  if (r.picture.empty() || r.picture_id.size < 0) return {};
  for (const auto& [id, hash] : hashes_)
    if (id == r.picture_id) return hash;
  std::string hash = sha256_file(r.picture);
  // A file changed since it was loaded is not the picture that was measured.
  if (hash.empty() || !(file_identity(r.picture) == r.picture_id)) return {};
  if (hashes_.size() >= 64) hashes_.erase(hashes_.begin());
  hashes_.emplace_back(r.picture_id, hash);
  return hash;
}

void Journal::writer() {
  std::unique_ptr<JournalStore>& store = store_;
  auto last_retention = Clock::now() - kRetentionEvery;
  auto last_sent_note = Clock::now();
  int64_t noted_sent = -1;
  const std::string sent_key = postgres_ ? "postgres_sent:" + postgres_->target() : std::string();
  bool failing = !problem_.empty();
  std::optional<Clock::time_point> give_up;  // once stopping with a file that fails
  for (;;) {
    std::vector<JournalRecord> batch;
    bool stopping = false;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait_for(lk, std::chrono::milliseconds(failing ? 1000 : settings_.commit_ms),
                   [&] { return stop_ || flush_asked_ || queue_.size() >= kWakeBatch; });
      flush_asked_ = false;
      stopping = stop_;
      const size_t n = std::min(queue_.size(), kMaxBatch);
      batch.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      in_flight_ = n;
    }

    std::string error;
    if (!store) {
      try {
        store = JournalStore::open(settings_.file, JournalStore::Mode::Write, settings_.max_pages);
        runs_ = std::max<int64_t>(runs_, std::atoll(store->meta("runs").c_str()));
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    // Written records leave `batch`; what could not be written stays in it.
    std::vector<JournalRecord> done;
    if (store && !batch.empty()) {
      for (JournalRecord& r : batch) {
        if (r.picture_sha256.empty()) r.picture_sha256 = picture_hash(r);
        if (r.block.empty()) r.block = settings_.block;
        if (r.host.empty()) r.host = settings_.host;
      }
      try {
        store->insert(batch);
        done = std::move(batch);
        batch.clear();
      } catch (const JournalError& e) {
        error = e.what();
        // A full disk still takes what fits, one record at a time.
        if (e.kind == JournalError::Kind::Full) {
          size_t n = 0;
          try {
            for (; n < batch.size(); ++n) {
              std::vector<JournalRecord> one;
              one.push_back(std::move(batch[n]));
              try {
                store->insert(one);
              } catch (...) {
                batch[n] = std::move(one[0]);
                throw;
              }
              done.push_back(std::move(one[0]));
            }
          } catch (const std::exception&) {
          }
          batch.erase(batch.begin(), batch.begin() + ptrdiff_t(n));
          if (batch.empty()) error.clear();
        }
      } catch (const std::exception& e) {
        error = e.what();
      }
    }

    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!done.empty()) last_id_ = done.back().id;
      written_ += done.size();
      finished_ += done.size();
      if (error.empty()) {
        if (failing) report("journal: writing " + settings_.file + " again");
        failing = false;
        problem_.clear();
        lost_reported_ = false;
      } else {
        // Back to the front, in order; they go with the next try.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) queue_.push_front(std::move(*it));
        problem_ = "journal: " + error;
        if (!failing)
          report(problem_ + "; records wait in memory (at most " +
                 std::to_string(settings_.capacity) + "), commands go on");
        failing = true;
      }
      in_flight_ = 0;
      if (stopping && failing) {
        if (!give_up) give_up = Clock::now() + std::chrono::seconds(2);
        if (Clock::now() > *give_up) {
          // The file stays unwritable: what waits is lost with the process.
          lost_ += queue_.size();
          finished_ += queue_.size();
          queue_.clear();
        }
      }
    }
    done_cv_.notify_all();
    if (!done.empty() && postgres_) postgres_->notify();

    if (store && !failing) {
      const auto now = Clock::now();
      try {
        if (postgres_ && now - last_sent_note > kSentNoteEvery) {
          last_sent_note = now;
          const int64_t sent = postgres_->sent_upto();
          if (sent > noted_sent && sent > 0) {
            store->set_meta(sent_key, std::to_string(sent));
            noted_sent = sent;
          }
        }
        if ((settings_.keep_days || settings_.keep_bytes) &&
            now - last_retention > kRetentionEvery) {
          last_retention = now;
          int64_t keep_from = std::numeric_limits<int64_t>::max();
          if (postgres_)
            keep_from = std::max<int64_t>(postgres_->sent_upto(),
                                          std::atoll(store->meta(sent_key).c_str()));
          std::optional<int64_t> before;
          if (settings_.keep_days) before = now_us() - *settings_.keep_days * 86400LL * 1000000;
          store->prune(before, settings_.keep_bytes, keep_from);
        }
      } catch (const std::exception& e) {
        report(std::string("journal: retention: ") + e.what());
      }
    }

    std::lock_guard<std::mutex> lk(mu_);
    if (stopping && queue_.empty()) break;
  }
  store.reset();
}

}  // namespace vorn
