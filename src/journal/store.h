#pragma once
// The journal file: one SQLite database in WAL mode holding every record of
// a station, with a versioned schema. One connection per thread; the writer
// thread owns the read-write one, readers (the PostgreSQL sender, qrx
// journal, the report, the window's view) open their own.
//
// Schema 1 (PRAGMA user_version = 1):
//   records(id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT (UTC ISO 8601
//           with microseconds), block, host, code, origin ('executive',
//           'step', 'window'), run (NULL or the section-list run id), step
//           (NULL or k), reads, writes (JSON objects {"slot":"text"}),
//           status, elapsed (seconds), messages (ListBox1 lines joined by
//           "\n"), test, picture, picture_sha256)
//   meta(key, value): 'journal' (this file's random id), 'created',
//           'runs' (the highest run id given), 'postgres_sent' (records up
//           to this id are known to be in PostgreSQL)
// Texts are UTF-8: the station's 8-bit texts are taken as Latin-1.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorn {

constexpr int kJournalSchemaVersion = 1;
// The journal's file name in the station's home folder.
constexpr const char* kJournalFileName = "journal.sqlite";

struct JournalError : std::runtime_error {
  // Full: the disk (or the size limit) is full; Busy: another process holds
  // the file locked; Other: anything else (read-only, I/O, a newer schema).
  enum class Kind { Full, Busy, Other };
  JournalError(Kind k, const std::string& what) : std::runtime_error(what), kind(k) {}
  Kind kind;
};

// Which records to read. Times are microseconds since the epoch (UTC).
struct JournalFilter {
  std::optional<int64_t> since_us, until_us;  // since <= time < until
  std::vector<std::string> codes;             // any of these (empty: all)
  std::optional<int> status;
  std::optional<std::string> test;  // test folder name, exactly
  std::optional<int64_t> run;
  std::optional<std::string> origin;  // executive / step / window
  std::optional<int64_t> after_id;    // id > after_id
  size_t last = 0;                    // only the newest N (0: all)
  size_t limit = 0;                   // only the oldest N (0: all)
  bool with_messages = true;          // false: the ListBox1 lines are not read
};

class JournalStore {
 public:
  enum class Mode { Write, Read };
  // Opens the file (Write creates it and its schema). Throws JournalError.
  // `max_pages` > 0 bounds the file (PRAGMA max_page_count): tests use it
  // to fill the "disk".
  static std::unique_ptr<JournalStore> open(const std::string& path, Mode mode,
                                            int64_t max_pages = 0);
  ~JournalStore();
  JournalStore(const JournalStore&) = delete;
  JournalStore& operator=(const JournalStore&) = delete;

  const std::string& path() const { return path_; }
  // The file's random id (hex), given when it was created.
  const std::string& journal_id() const { return journal_id_; }

  // Writes the records in one transaction, in order, and sets their ids.
  // Throws JournalError; then nothing of the batch is written.
  void insert(std::vector<JournalRecord>& records);

  // Records in ascending id order (the newest `last` when set), texts UTF-8.
  std::vector<JournalRecord> query(const JournalFilter& f);
  // The same, one at a time, without holding them all.
  void for_each(const JournalFilter& f, const std::function<void(const JournalRecord&)>& visit);

  // Code, status and elapsed seconds of each record the filter selects
  // (the codes, origin, ... of `f` apply; reads nothing else).
  void for_each_brief(
      const JournalFilter& f,
      const std::function<void(const char* code, int status, double elapsed)>& visit);
  // The first and last time (microseconds) in the range; 0, 0 when none.
  std::pair<int64_t, int64_t> time_span(const JournalFilter& f);

  int64_t count();
  int64_t last_id();
  std::string meta(const std::string& key);
  void set_meta(const std::string& key, const std::string& value);

  // Retention: deletes the oldest records - those older than `before_us`,
  // then more until the file's used pages fit `max_bytes` - but never one
  // with an id above `keep_from_id` (not yet sent on). Returns how many went.
  int64_t prune(std::optional<int64_t> before_us, std::optional<int64_t> max_bytes,
                int64_t keep_from_id);
  // Bytes of the pages in use (the file without its free pages).
  int64_t used_bytes();

 private:
  JournalStore() = default;
  void exec(const char* sql);
  sqlite3_stmt* prepare(const char* sql);
  [[noreturn]] void fail(int rc, const std::string& what);
  void create_schema();
  // SELECT <columns> FROM records with the filter's conditions, values bound.
  sqlite3_stmt* select(const std::string& columns, const JournalFilter& f, bool ordered);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::string path_;
  std::string journal_id_;
};

}  // namespace vorn
