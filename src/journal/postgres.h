#pragma once
// The PostgreSQL sink of the journal: a thread of its own that sends the
// records of the SQLite journal file (the spool) to a shared database, in
// record order, each exactly once. While the server cannot be reached the
// records wait in the file and go once it answers again. The table and its
// schema version are created on first use:
//
//   vorn_journal_meta(key text PRIMARY KEY, value text)   'schema' = 1
//   vorn_journal(arrival bigserial, host, block, record_id, journal, time
//                timestamptz, code, origin, run, step, reads jsonb, writes
//                jsonb, status, elapsed, messages, test, picture,
//                picture_sha256, PRIMARY KEY (host, block, journal, record_id))
//
// A record is known by its station (host and block) and its id in the
// station's journal file (`journal`: the file's random id, so a station
// whose file was replaced starts afresh instead of colliding with its old
// ids). One already present is left alone (a batch sent again after a lost
// answer), so a station may send from its spool as often as it likes;
// `arrival` tells the order the records came in. The password of the connection string (or of a libpq password file,
// or PGPASSWORD) is never shown: messages name the target without it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vorn {

constexpr int kPostgresSchemaVersion = 1;

// Whether a journal setting names a PostgreSQL database (postgresql:// or
// postgres:// URI, or a libpq "key=value" string naming dbname or host).
bool is_postgres_setting(std::string_view s);
// "user@host:port/dbname" of a connection string, never its password.
std::string postgres_target(const std::string& conninfo);
// `message` with any password of `conninfo` replaced by "***".
std::string scrub_password(std::string message, const std::string& conninfo);

class PostgresSink {
 public:
  using Report = std::function<void(const std::string& line)>;
  // Sends from `journal_file` to `conninfo`; `report` receives one line per
  // change of state (unreachable, answering again), from the sink's thread.
  PostgresSink(std::string conninfo, std::string journal_file, Report report);
  // Stops the thread (a call to the server in progress ends within its
  // time-outs). What was not sent stays in the file for the next start.
  ~PostgresSink();
  PostgresSink(const PostgresSink&) = delete;
  PostgresSink& operator=(const PostgresSink&) = delete;

  // New records are in the file.
  void notify();
  // Every record up to this id is in PostgreSQL (as far as this process
  // knows; 0 before the first answer).
  int64_t sent_upto() const { return sent_upto_.load(); }
  bool connected() const { return connected_.load(); }
  const std::string& target() const { return target_; }
  // The current problem ("" while sending works).
  std::string problem() const;
  // Records the server refused one by one (reported, then skipped).
  uint64_t refused() const { return refused_.load(); }

 private:
  void run();
  void set_problem(const std::string& p);
  bool pause(int ms);

  std::string conninfo_, file_, target_;
  Report report_;
  std::atomic<int64_t> sent_upto_{0};
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> refused_{0};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool news_ = false;
  std::string problem_;
  std::thread thread_;
};

}  // namespace vorn
