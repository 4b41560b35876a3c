#include "journal/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "journal/text.h"

namespace vorn {

namespace {

// The connection reports extended result codes, so only the low byte is compared: an extended busy
// code still has SQLITE_BUSY there and maps to Busy.
JournalError::Kind kind_of(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return JournalError::Kind::Full;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return JournalError::Kind::Busy;
    default:
      return JournalError::Kind::Other;
  }
}

// Sixteen lowercase hex digits built from two random_device draws, the first shifted into the high
// half; stored as the journal's "journal" meta value.
std::string random_id() {
  std::random_device rd;
  const uint64_t v = (uint64_t(rd()) << 32) ^ rd();
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// One statement, finalized when it goes.
struct Stmt {
  // The statement is finalized when the holder leaves scope, including when fail or exec throws
  // while it is held.
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

// Uses the byte count instead of stopping at the first NUL, and gives an empty string for a NULL
// column such as a missing picture.
std::string column_text(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i)))
           : std::string();
}

// Messages share one text column split on newlines, so a line break inside one message would read
// back as two messages. Only the bytes appended for the current line are scanned, which keeps the
// separator just added; e.g. {"a\nb", "c"} is stored as "a b\nc".
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  bool first = true;
  for (const std::string& l : lines) {
    if (!first) out += '\n';
    first = false;
    const size_t from = out.size();
    append_utf8(out, l);
    for (size_t i = from; i < out.size(); ++i)
      if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
  }
  return out;
}

// Column order matches the indexes for_each reads. The variant without messages selects an empty
// literal at position 12, so those indexes stay the same and no messages come back.
constexpr const char* kColumns =
    "id, time, block, host, code, origin, run, step, reads, writes, status, elapsed, messages, "
    "test, picture, picture_sha256";
constexpr const char* kColumnsWithoutMessages =
    "id, time, block, host, code, origin, run, step, reads, writes, status, elapsed, '', "
    "test, picture, picture_sha256";

// The time column as the journal writes it ("2024-06-01T12:34:56.789012Z"),
// read without the general parser: a report reads it for every record.
int64_t stored_time(const std::string& t) {
  // Reads n digits starting at i; any non-digit makes the whole value -1, which the range check
  // below catches.
  auto d = [&](size_t i, size_t n) {
    int v = 0;
    for (size_t k = i; k < i + n; ++k) {
      if (t[k] < '0' || t[k] > '9') return -1;
      v = v * 10 + (t[k] - '0');
    }
    return v;
  };
  // Any other layout goes through the general parser, and becomes 0 if that fails too.
  if (t.size() != 27 || t[4] != '-' || t[10] != 'T' || t[19] != '.' || t[26] != 'Z')
    return parse_time_arg(t, 0).value_or(0);
  const int y = d(0, 4), m = d(5, 2), day = d(8, 2), h = d(11, 2), mi = d(14, 2), s = d(17, 2),
            us = d(20, 6);
  if (y < 0 || m < 1 || m > 12 || day < 1 || h < 0 || mi < 0 || s < 0 || us < 0)
    return parse_time_arg(t, 0).value_or(0);
  // Days from the civil date (proleptic Gregorian), as timegm counts them.
  const int yy = y - (m <= 2);
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = int64_t(era) * 146097 + doe - 719468;
  // Minutes are multiplied straight to microseconds (60,000,000 per minute) before the seconds and
  // microseconds are added.
  return ((days * 24 + h) * 60 + mi) * 60000000LL + int64_t(s) * 1000000 + us;
}

}  // namespace

std::unique_ptr<JournalStore> JournalStore::open(const std::string& path, Mode mode,
                                                 int64_t max_pages) {
  std::unique_ptr<JournalStore> js(new JournalStore);
  js->path_ = path;
  // A reader opens read-write when it may, without creating anything and
  // with writes refused (query_only): after a station was killed, only a
  // connection that may write can recover the write-ahead log it left.
  const int common = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &js->db_,
                           mode == Mode::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | common
                                               : SQLITE_OPEN_READWRITE | common,
                           nullptr);
  // sqlite3_open_v2 can leave a handle even on failure, so it is closed before the read-only
  // retry. This lets a reader without write permission still open the file.
  if (rc != SQLITE_OK && mode == Mode::Read) {
    sqlite3_close_v2(js->db_);
    js->db_ = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &js->db_, SQLITE_OPEN_READONLY | common, nullptr);
  }
  // fail prefers the connection's own message while db_ is set and always throws.
  if (rc != SQLITE_OK) js->fail(rc, "cannot open journal " + path);
  sqlite3_extended_result_codes(js->db_, 1);
  // A reader waits for the writer's short transactions; the writer itself
  // keeps its records and tries again a little later.
  sqlite3_busy_timeout(js->db_, mode == Mode::Write ? 250 : 5000);

  // A user_version of 0 means the file has no schema yet; a version above kJournalSchemaVersion is
  // refused for either mode.
  int version = 0;
  {
    Stmt v;
    v.s = js->prepare("PRAGMA user_version");
    if (sqlite3_step(v.s) == SQLITE_ROW) version = sqlite3_column_int(v.s, 0);
  }
  if (version > kJournalSchemaVersion)
    throw JournalError(JournalError::Kind::Other,
                       "journal " + path + " has schema version " + std::to_string(version) +
                           ", newer than this program's " + std::to_string(kJournalSchemaVersion));
  if (mode == Mode::Write) {
    // Before the first table: deleted records then give their pages back.
    if (version == 0) js->exec("PRAGMA auto_vacuum=INCREMENTAL");
    // WAL is set before the schema is made, so readers can run beside the writer from the first
    // record on.
    js->exec("PRAGMA journal_mode=WAL");
    // create_schema checks the version again under its lock, since another writer may have made
    // the schema after this read.
    if (version == 0) js->create_schema();
    // WAL with NORMAL: a commit survives the process being killed at any
    // moment (only a power failure may take the last ones), and the file is
    // never left corrupt.
    js->exec("PRAGMA synchronous=NORMAL");
    // Caps the WAL file kept after a checkpoint at 64 MiB.
    js->exec("PRAGMA journal_size_limit=67108864");
    // With a page cap set, an insert that would grow the file past it fails with SQLITE_FULL,
    // which kind_of turns into Kind::Full.
    if (max_pages > 0) js->exec(("PRAGMA max_page_count=" + std::to_string(max_pages)).c_str());
  } else {
    // A reader never creates anything, so a file without a schema is reported instead of read.
    if (version == 0)
      throw JournalError(JournalError::Kind::Other, "journal " + path + " holds no records yet");
    js->exec("PRAGMA query_only=1");
    // Readers go through the whole file (the report): mapped, and a larger
    // cache, instead of a read call per page.
    js->exec("PRAGMA mmap_size=1073741824");
    js->exec("PRAGMA cache_size=-65536");
  }
  js->journal_id_ = js->meta("journal");
  return js;
}

// The cached insert statement is finalized before the connection closes.
JournalStore::~JournalStore() {
  sqlite3_finalize(insert_);
  sqlite3_close_v2(db_);
}

void JournalStore::fail(int rc, const std::string& what) {
  const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  throw JournalError(kind_of(rc), what + ": " + why);
}

// sqlite3_exec's own message is copied and freed before the throw; without one, the generic text
// for the code is used.
void JournalStore::exec(const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const std::string why = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw JournalError(kind_of(rc), "journal " + path_ + ": " + why);
  }
}

sqlite3_stmt* JournalStore::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
  if (rc != SQLITE_OK) fail(rc, "journal " + path_);
  return s;
}

void JournalStore::create_schema() {
  // The write lock is taken before the version is checked, so two stations creating the schema at
  // once run one after the other.
  exec("BEGIN IMMEDIATE");
  try {
    // Two stations on different blocks may share a home folder: whoever
    // waited for the other's lock finds the schema made.
    bool made = false;
    {
      Stmt v;
      v.s = prepare("PRAGMA user_version");
      made = sqlite3_step(v.s) == SQLITE_ROW && sqlite3_column_int(v.s, 0) != 0;
    }
    if (made) {
      exec("COMMIT");
      return;
    }
    // AUTOINCREMENT keeps ids from being reused after prune deletes the newest rows, so an
    // after_id filter never sees an old id come back.
    exec(
        "CREATE TABLE records("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " time TEXT NOT NULL, block TEXT NOT NULL, host TEXT NOT NULL, code TEXT NOT NULL,"
        " origin TEXT NOT NULL, run INTEGER, step INTEGER,"
        " reads TEXT NOT NULL, writes TEXT NOT NULL, status INTEGER NOT NULL,"
        " elapsed REAL NOT NULL, messages TEXT NOT NULL, test TEXT NOT NULL,"
        " picture TEXT, picture_sha256 TEXT)");
    exec("CREATE INDEX records_time ON records(time)");
    // Serves per-command queries over a time range.
    exec("CREATE INDEX records_code ON records(code, time)");
    exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    Stmt m;
    m.s = prepare("INSERT INTO meta(key, value) VALUES (?1, ?2)");
    for (const auto& [k, val] : {std::pair<std::string, std::string>{"journal", random_id()},
                                 {"created", iso_utc(now_us())}}) {
      sqlite3_bind_text(m.s, 1, k.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(m.s, 2, val.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(m.s) != SQLITE_DONE) fail(sqlite3_errcode(db_), "journal " + path_);
      sqlite3_reset(m.s);
    }
    // The version is set last, inside the same transaction, so a nonzero version always comes with
    // both tables and the meta rows.
    exec(("PRAGMA user_version=" + std::to_string(kJournalSchemaVersion)).c_str());
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// All records go in one transaction, and each gets its new id. If any step fails, the batch is
// rolled back, every id is reset to 0 and the error is rethrown, so the caller can retry the whole
// batch.
void JournalStore::insert(std::vector<JournalRecord>& records) {
  if (records.empty()) return;
  // Prepared on the first batch and kept until the store is destroyed.
  if (!insert_)
    insert_ = prepare(
        "INSERT INTO records(time, block, host, code, origin, run, step, reads, writes, status,"
        " elapsed, messages, test, picture, picture_sha256)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  exec("BEGIN IMMEDIATE");
  try {
    int64_t runs = 0;
    // One buffer per text column, kept across records: bound without a
    // copy (they live until the step).
    std::string buf[8];
    for (JournalRecord& r : records) {
      sqlite3_stmt* s = insert_;
      // Rewrites one text field into its own buffer and binds it as SQLITE_STATIC; the buffer must
      // not change again before the step.
      auto utf8 = [&](int i, std::string& b, const std::string& t) {
        b.clear();
        append_utf8(b, t);
        sqlite3_bind_text(s, i, b.data(), int(b.size()), SQLITE_STATIC);
      };
      buf[0] = iso_utc(r.time_us);
      sqlite3_bind_text(s, 1, buf[0].data(), int(buf[0].size()), SQLITE_STATIC);
      utf8(2, buf[1], r.block);
      utf8(3, buf[2], r.host);
      utf8(4, buf[3], r.code);
      sqlite3_bind_text(s, 5, origin_name(r.origin), -1, SQLITE_STATIC);
      // A run or step of 0 or less is stored as NULL, and for_each reads NULL back as 0.
      if (r.run > 0)
        sqlite3_bind_int64(s, 6, r.run);
      else
        sqlite3_bind_null(s, 6);
      if (r.step > 0)
        sqlite3_bind_int(s, 7, r.step);
      else
        sqlite3_bind_null(s, 7);
      buf[4].clear();
      append_slots_json(buf[4], r.reads);
      sqlite3_bind_text(s, 8, buf[4].data(), int(buf[4].size()), SQLITE_STATIC);
      buf[5].clear();
      append_slots_json(buf[5], r.writes);
      sqlite3_bind_text(s, 9, buf[5].data(), int(buf[5].size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 10, r.status);
      sqlite3_bind_double(s, 11, r.elapsed);
      // Local to the iteration, so it stays alive until the step below that uses its static
      // binding.
      const std::string messages = joined_lines(r.messages);
      sqlite3_bind_text(s, 12, messages.data(), int(messages.size()), SQLITE_STATIC);
      utf8(13, buf[6], r.test);
      if (r.picture.empty())
        sqlite3_bind_null(s, 14);
      else
        utf8(14, buf[7], r.picture);
      if (r.picture_sha256.empty())
        sqlite3_bind_null(s, 15);
      else
        sqlite3_bind_text(s, 15, r.picture_sha256.data(), int(r.picture_sha256.size()),
                          SQLITE_STATIC);
      // Reset and cleared before rc is checked, so the cached statement holds no pointers into
      // this record's buffers, even on failure.
      const int rc = sqlite3_step(s);
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      if (rc != SQLITE_DONE) fail(rc, "cannot write journal " + path_);
      r.id = sqlite3_last_insert_rowid(db_);
      // Tracks the highest run number in the batch for the meta "runs" value.
      runs = std::max(runs, r.run);
    }
    if (runs > 0) {
      Stmt m;
      // The upsert only raises the stored value: with 12 stored and a batch whose highest run is
      // 9, it stays 12.
      m.s = prepare(
          "INSERT INTO meta(key, value) VALUES ('runs', ?1) ON CONFLICT(key) DO UPDATE SET "
          "value = excluded.value WHERE CAST(value AS INTEGER) < CAST(excluded.value AS INTEGER)");
      sqlite3_bind_int64(m.s, 1, runs);
      const int rc = sqlite3_step(m.s);
      if (rc != SQLITE_DONE) fail(rc, "cannot write journal " + path_);
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    for (JournalRecord& r : records) r.id = 0;
    throw;
  }
}

// Each value gets its placeholder from ph(), and bind_text or bind_int must follow right after,
// because they capture next - 1 as the index. Binds run in the order they were added, once the
// statement is prepared.
sqlite3_stmt* JournalStore::select(const std::string& columns, const JournalFilter& f,
                                   bool ordered) {
  // Only placeholders go into the text; every value is bound.
  std::string where;
  auto cond = [&](const std::string& c) { where += (where.empty() ? " WHERE " : " AND ") + c; };
  int next = 1;
  std::vector<std::function<void(sqlite3_stmt*)>> binds;
  auto ph = [&] { return "?" + std::to_string(next++); };
  auto bind_text = [&](std::string t) {
    binds.push_back([t = std::move(t), i = next - 1](sqlite3_stmt* s) {
      sqlite3_bind_text(s, i, t.c_str(), -1, SQLITE_TRANSIENT);
    });
  };
  auto bind_int = [&](int64_t v) {
    binds.push_back([v, i = next - 1](sqlite3_stmt* s) { sqlite3_bind_int64(s, i, v); });
  };
  // Time bounds compare stored text, so they rely on iso_utc giving the same fixed-width form the
  // column holds.
  if (f.since_us) {
    cond("time >= " + ph());
    bind_text(iso_utc(*f.since_us));
  }
  if (f.until_us) {
    cond("time < " + ph());
    bind_text(iso_utc(*f.until_us));
  }
  if (!f.codes.empty()) {
    std::string in;
    for (const std::string& c : f.codes) {
      in += (in.empty() ? "" : ", ") + ph();
      bind_text(c);
    }
    cond("code IN (" + in + ")");
  }
  if (f.status) {
    cond("status = " + ph());
    bind_int(*f.status);
  }
  if (f.test) {
    cond("test = " + ph());
    bind_text(*f.test);
  }
  if (f.run) {
    cond("run = " + ph());
    bind_int(*f.run);
  }
  if (f.origin) {
    cond("origin = " + ph());
    bind_text(*f.origin);
  }
  if (f.after_id) {
    cond("id > " + ph());
    bind_int(*f.after_id);
  }
  std::string sql = "SELECT " + columns + " FROM records" + where;
  // With last set, the inner query picks the newest last ids that match and the outer query
  // returns those rows. E.g. last 3 over ids 1..10 gives 8, 9, 10 (ascending when ordered), and
  // limit is then ignored.
  if (f.last > 0) {
    sql = "SELECT " + columns + " FROM records WHERE id IN (SELECT id FROM records" + where +
          " ORDER BY id DESC LIMIT " + ph() + ")";
    bind_int(int64_t(f.last));
  }
  if (ordered) sql += " ORDER BY id";
  if (f.limit > 0 && f.last == 0) {
    sql += " LIMIT " + ph();
    bind_int(int64_t(f.limit));
  }
  // The caller owns the returned statement and wraps it in a Stmt.
  sqlite3_stmt* q = prepare(sql.c_str());
  for (auto& b : binds) b(q);
  return q;
}

// Reads only three columns, in storage order. The code pointer is valid only during the visit
// call, because the next step frees it.
void JournalStore::for_each_brief(
    const JournalFilter& f,
    const std::function<void(const char* code, int status, double elapsed)>& visit) {
  Stmt q;
  q.s = select("code, status, elapsed", f, false);
  int rc;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW)
    visit(reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0)), sqlite3_column_int(q.s, 1),
          sqlite3_column_double(q.s, 2));
  if (rc != SQLITE_DONE) fail(rc, "cannot read journal " + path_);
}

// Returns {0, 0} when no record matches, since min(time) is then NULL.
std::pair<int64_t, int64_t> JournalStore::time_span(const JournalFilter& f) {
  Stmt q;
  q.s = select("min(time), max(time)", f, false);
  if (sqlite3_step(q.s) != SQLITE_ROW || sqlite3_column_type(q.s, 0) == SQLITE_NULL) return {0, 0};
  return {parse_time_arg(column_text(q.s, 0), 0).value_or(0),
          parse_time_arg(column_text(q.s, 1), 0).value_or(0)};
}

void JournalStore::for_each(const JournalFilter& f,
                            const std::function<void(const JournalRecord&)>& visit) {
  Stmt q;
  q.s = select(f.with_messages ? kColumns : kColumnsWithoutMessages, f, true);
  int rc;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    JournalRecord r;
    r.id = sqlite3_column_int64(q.s, 0);
    r.time_us = stored_time(column_text(q.s, 1));
    r.block = column_text(q.s, 2);
    r.host = column_text(q.s, 3);
    r.code = column_text(q.s, 4);
    const std::string origin = column_text(q.s, 5);
    // Any origin text other than "step" or "window" reads as Executive.
    r.origin = origin == "step"     ? JournalOrigin::Step
               : origin == "window" ? JournalOrigin::Window
                                    : JournalOrigin::Executive;
    r.run = sqlite3_column_int64(q.s, 6);
    r.step = sqlite3_column_int(q.s, 7);
    // Slot JSON that does not parse gives empty slots instead of failing the read.
    r.reads = parse_slots_json(column_text(q.s, 8)).value_or(SlotTexts{});
    r.writes = parse_slots_json(column_text(q.s, 9)).value_or(SlotTexts{});
    r.status = sqlite3_column_int(q.s, 10);
    r.elapsed = sqlite3_column_double(q.s, 11);
    const std::string messages = column_text(q.s, 12);
    // Splits on newlines: empty text gives no messages, and "a\nb" gives "a" and "b".
    for (size_t i = 0; i < messages.size();) {
      const size_t j = std::min(messages.find('\n', i), messages.size());
      r.messages.push_back(messages.substr(i, j - i));
      i = j + 1;
    }
    r.test = column_text(q.s, 13);
    r.picture = column_text(q.s, 14);
    r.picture_sha256 = column_text(q.s, 15);
    visit(r);
  }
  if (rc != SQLITE_DONE) fail(rc, "cannot read journal " + path_);
}

// Holds every matching record in memory; for_each visits them one at a time instead.
std::vector<JournalRecord> JournalStore::query(const JournalFilter& f) {
  std::vector<JournalRecord> out;
  for_each(f, [&](const JournalRecord& r) { out.push_back(r); });
  return out;
}

int64_t JournalStore::count() {
  Stmt s;
  s.s = prepare("SELECT count(*) FROM records");
  return sqlite3_step(s.s) == SQLITE_ROW ? sqlite3_column_int64(s.s, 0) : 0;
}

// Gives 0 for an empty table.
int64_t JournalStore::last_id() {
  Stmt s;
  s.s = prepare("SELECT coalesce(max(id), 0) FROM records");
  return sqlite3_step(s.s) == SQLITE_ROW ? sqlite3_column_int64(s.s, 0) : 0;
}

// A missing key gives an empty string.
std::string JournalStore::meta(const std::string& key) {
  Stmt s;
  s.s = prepare("SELECT value FROM meta WHERE key = ?1");
  sqlite3_bind_text(s.s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(s.s) == SQLITE_ROW ? column_text(s.s, 0) : std::string();
}

void JournalStore::set_meta(const std::string& key, const std::string& value) {
  Stmt s;
  s.s = prepare(
      "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
      "excluded.value");
  sqlite3_bind_text(s.s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.s, 2, value.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s.s);
  if (rc != SQLITE_DONE) fail(rc, "cannot write journal " + path_);
}

// Free pages are not counted, so the figure drops right after a delete, before any vacuum. E.g.
// 1000 pages with 200 free at 4096 bytes is 3,276,800.
int64_t JournalStore::used_bytes() {
  auto pragma = [&](const char* p) -> int64_t {
    Stmt s;
    s.s = prepare(p);
    return sqlite3_step(s.s) == SQLITE_ROW ? sqlite3_column_int64(s.s, 0) : 0;
  };
  return (pragma("PRAGMA page_count") - pragma("PRAGMA freelist_count")) *
         pragma("PRAGMA page_size");
}

// Deletes only records with id up to keep_from_id, oldest first, and returns how many went.
int64_t JournalStore::prune(std::optional<int64_t> before_us, std::optional<int64_t> max_bytes,
                            int64_t keep_from_id) {
  int64_t gone = 0;
  auto run_delete = [&](const char* sql, auto&& bind) {
    Stmt s;
    s.s = prepare(sql);
    bind(s.s);
    const int rc = sqlite3_step(s.s);
    if (rc != SQLITE_DONE) fail(rc, "cannot prune journal " + path_);
    const int64_t n = sqlite3_changes(db_);
    gone += n;
    return n;
  };
  // In slices, so the writer's lock is never held long.
  if (before_us) {
    const std::string t = iso_utc(*before_us);
    // Slices of 5000 records each, repeated until one slice deletes nothing.
    while (
        run_delete("DELETE FROM records WHERE id IN (SELECT id FROM records WHERE time < ?1 AND id "
                   "<= ?2 ORDER BY id LIMIT 5000)",
                   [&](sqlite3_stmt* s) {
                     sqlite3_bind_text(s, 1, t.c_str(), -1, SQLITE_TRANSIENT);
                     sqlite3_bind_int64(s, 2, keep_from_id);
                   }) > 0) {
    }
  }
  if (max_bytes) {
    for (int64_t used; (used = used_bytes()) > *max_bytes;) {
      // About the share of the records that is too much, a few more for the
      // pages they leave part-filled.
      const int64_t slice = std::max<int64_t>(
          20, int64_t(double(count()) * double(used - *max_bytes) / double(used) * 1.05) + 1);
      // Stops when nothing below keep_from_id is left, even if the file is still over the limit.
      if (run_delete("DELETE FROM records WHERE id IN (SELECT id FROM records WHERE id <= ?1 "
                     "ORDER BY id LIMIT ?2)",
                     [&](sqlite3_stmt* s) {
                       sqlite3_bind_int64(s, 1, keep_from_id);
                       sqlite3_bind_int64(s, 2, slice);
                     }) == 0)
        break;
    }
  }
  // Incremental auto-vacuum, set when the file was created, lets this hand the freed pages back to
  // the file system.
  if (gone > 0) exec("PRAGMA incremental_vacuum");
  return gone;
}

}  // namespace vorn
