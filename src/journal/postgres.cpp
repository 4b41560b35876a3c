/*
 * Sends the records of a local journal file to a PostgreSQL table from a background thread, and
 * supplies helpers that recognise a PostgreSQL setting, name its target and blank its passwords
 * out of messages. The constructor starts run(), which loops through four stages: it opens the
 * file for reading, connects, creates the schema under an advisory lock, and reads from the server
 * the highest record id already stored for this file's journal id. It then inserts batches of up
 * to 500 later records, each batch in one transaction. notify() and the destructor wake the thread
 * through mu_ and cv_. Other threads read sent_upto_, connected_ and refused_ as atomics, and mu_
 * guards problem_.
 */
#include "journal/postgres.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "journal/store.h"
#include "journal/text.h"

namespace vorn {

namespace {

// True when `s` begins with `p`; substr clamps to the length of `s`, so a `p` longer than `s`
// gives false.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Deleter that closes a connection with PQfinish whenever a Conn is reset or leaves scope.
struct ConnFree {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnFree>;

// Deleter that frees a libpq result with PQclear, so every Result is released, including one left
// behind by a throw.
struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// The passwords a connection string carries: after "user:" in a URI's
// authority, a "password=" query parameter, or a "password=" keyword.
std::vector<std::string> passwords_in(const std::string& ci) {
  std::vector<std::string> out;
  if (starts_with(ci, "postgresql://") || starts_with(ci, "postgres://")) {
    const size_t start = ci.find("://") + 3;
    const size_t end = std::min(ci.find_first_of("/?", start), ci.size());
    const std::string authority = ci.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
      const size_t colon = authority.find(':');
      if (colon != std::string::npos && colon < at)
        out.push_back(authority.substr(colon + 1, at - colon - 1));
    }
  }
  // Every occurrence of "password" is tried, which covers the URI query form too; one not followed
  // by '=' (spaces allowed between) is skipped.
  for (size_t p = ci.find("password"); p != std::string::npos; p = ci.find("password", p + 1)) {
    size_t v = p + 8;
    while (v < ci.size() && ci[v] == ' ') ++v;
    if (v >= ci.size() || ci[v] != '=') continue;
    ++v;
    while (v < ci.size() && ci[v] == ' ') ++v;
    size_t e = v;
    // A quoted value runs to the next quote, or to the end when none closes it; an unquoted one
    // stops at a space or '&'. Example: "password = 'a b'" yields "a b", and
    // "?password=x&sslmode=require" yields "x".
    if (e < ci.size() && ci[e] == '\'') {
      ++v;
      e = ci.find('\'', v);
      if (e == std::string::npos) e = ci.size();
    } else {
      while (e < ci.size() && ci[e] != ' ' && ci[e] != '&') ++e;
    }
    out.push_back(ci.substr(v, e - v));
  }
  return out;
}

// Trims trailing newlines and spaces, then turns the remaining line breaks into spaces, so a
// multi-line server message fits one report line.
std::string one_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Run in order inside one transaction each time a connection opens; every statement uses IF NOT
// EXISTS or ON CONFLICT DO NOTHING, so against a database that already has the schema they change
// nothing.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS vorn_journal_meta(key text PRIMARY KEY, value text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS vorn_journal("
    " arrival bigserial NOT NULL,"
    " host text NOT NULL, block text NOT NULL, record_id bigint NOT NULL,"
    " journal text NOT NULL, time timestamptz NOT NULL, code text NOT NULL,"
    " origin text NOT NULL, run bigint, step integer, reads jsonb NOT NULL,"
    " writes jsonb NOT NULL, status integer NOT NULL, elapsed double precision NOT NULL,"
    " messages text NOT NULL, test text NOT NULL, picture text, picture_sha256 text,"
    " PRIMARY KEY (host, block, journal, record_id))",
    "CREATE INDEX IF NOT EXISTS vorn_journal_time ON vorn_journal(time)",
    "CREATE INDEX IF NOT EXISTS vorn_journal_sent ON vorn_journal(journal, record_id)",
    "INSERT INTO vorn_journal_meta(key, value) VALUES ('schema', '1') ON CONFLICT DO NOTHING",
};

// Prepared once per connection as "vorn_insert"; ON CONFLICT DO NOTHING makes a row whose (host,
// block, journal, record_id) is already stored a silent no-op, so a batch may be sent again.
constexpr const char* kInsert =
    "INSERT INTO vorn_journal(host, block, record_id, journal, time, code, origin, run, step,"
    " reads, writes, status, elapsed, messages, test, picture, picture_sha256)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)"
    " ON CONFLICT DO NOTHING";

}  // namespace

// A URI prefix is enough; otherwise the text must contain '=' and the substring "dbname" or "host"
// anywhere. Example: "dbname=j" counts as a setting, "/var/j.sqlite" does not.
bool is_postgres_setting(std::string_view s) {
  if (starts_with(s, "postgresql://") || starts_with(s, "postgres://")) return true;
  return s.find('=') != std::string_view::npos &&
         (s.find("dbname") != std::string_view::npos || s.find("host") != std::string_view::npos);
}

std::string postgres_target(const std::string& conninfo) {
  char* err = nullptr;
  // PQconninfoParse reads both the URI and the key=value forms and lists every libpq option, with
  // val null for those not given; on failure err holds a message that must be freed.
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    PQfreemem(err);
    return "(a connection string that cannot be read)";
  }
  std::string user, host, port, db;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val) continue;
    const std::string k = o->keyword;
    if (k == "user") user = o->val;
    // host wins over hostaddr: hostaddr is taken only while host is still empty, and a later host
    // overwrites it.
    if (k == "host" || (k == "hostaddr" && host.empty())) host = o->val;
    if (k == "port") port = o->val;
    if (k == "dbname") db = o->val;
  }
  PQconninfoFree(opts);
  // Example: user u, host h, port 5433, dbname j give "u@h:5433/j"; no host gives "localhost", and
  // no port drops ":port". The result is scrubbed too, in case a password text also occurs in
  // these parts.
  std::string t = user.empty() ? "" : user + "@";
  t += host.empty() ? "localhost" : host;
  if (!port.empty()) t += ":" + port;
  t += "/" + db;
  return scrub_password(t, conninfo);
}

std::string scrub_password(std::string message, const std::string& conninfo) {
  for (const std::string& pw : passwords_in(conninfo)) {
    if (pw.empty()) continue;
    // Searching again from p + 3 skips the "***" just written. Example: password "ab" in "xabyab"
    // gives "x***y***". Empty passwords are skipped because they would match at every position.
    for (size_t p = message.find(pw); p != std::string::npos; p = message.find(pw, p + 3))
      message.replace(p, pw.size(), "***");
  }
  return message;
}

// target_ is computed from conninfo_ after the move, which works because conninfo_ is declared
// before target_; the thread starts in the body, once every member is built.
PostgresSink::PostgresSink(std::string conninfo, std::string journal_file, Report report)
    : conninfo_(std::move(conninfo)),
      file_(std::move(journal_file)),
      target_(postgres_target(conninfo_)),
      report_(std::move(report)) {
  thread_ = std::thread([this] { run(); });
}

// stop_ is set under mu_, so pause() cannot miss it between checking its predicate and waiting;
// join then waits for run() to leave its loop.
PostgresSink::~PostgresSink() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// news_ wakes a pending pause() early, so new records go out without waiting out its timeout.
void PostgresSink::notify() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    news_ = true;
  }
  cv_.notify_all();
}

std::string PostgresSink::problem() const {
  std::lock_guard<std::mutex> lk(mu_);
  return problem_;
}

void PostgresSink::set_problem(const std::string& p) {
  std::lock_guard<std::mutex> lk(mu_);
  problem_ = p;
}

// Waits up to `ms` milliseconds, or until stop_ or news_ is set, then clears news_ so one notify
// counts once. Returns false when the sink is stopping, and every caller in run() leaves the loop
// on that.
bool PostgresSink::pause(int ms) {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stop_ || news_; });
  news_ = false;
  return !stop_;
}

void PostgresSink::run() {
  std::unique_ptr<JournalStore> store;
  Conn conn;
  std::string journal_id;
  bool failing = false;  // a problem was reported and has not cleared
  // Reconnect delay in ms, doubled after each failed connect up to 5000 and reset to 250 once
  // connected: 250, 500, 1000, 2000, 4000, 5000.
  int backoff = 250;
  // Stores the scrubbed one-line problem every time but reports it only on the first failure of a
  // streak, so a server that stays down yields one report line instead of one per retry.
  auto trouble = [&](const std::string& what) {
    const std::string line = "journal: PostgreSQL " + target_ + ": " +
                             scrub_password(one_line(what), conninfo_) +
                             "; records wait in the journal file";
    set_problem(line);
    if (!failing && report_) report_(line);
    failing = true;
  };
  // Runs one statement and returns its result; any status but COMMAND_OK or TUPLES_OK throws the
  // server's message, which callers turn into trouble or a rollback.
  auto exec = [&](const char* sql) {
    Result r(PQexec(conn.get(), sql));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
      throw std::runtime_error(PQresultErrorMessage(r.get()));
    return r;
  };

  while (true) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (stop_) break;
    }
    // The store is opened only until the first success and then kept, so journal_id is fixed from
    // then on.
    if (!store) {
      try {
        store = JournalStore::open(file_, JournalStore::Mode::Read);
        journal_id = store->journal_id();
      } catch (const std::exception& e) {
        // The writer has not created the file yet (or cannot): wait.
        if (!pause(500)) break;
        continue;
      }
    }
    if (!conn) {
      // Time-outs of our own come first so that the connection string can
      // override them.
      const char* keys[] = {"connect_timeout",
                            "keepalives_idle",
                            "keepalives_interval",
                            "keepalives_count",
                            "tcp_user_timeout",
                            "application_name",
                            "dbname",
                            nullptr};
      const char* vals[] = {"5",    "10", "5", "3", "15000", "vorn_lumsee", conninfo_.c_str(),
                            nullptr};
      // expand_dbname = 1 makes libpq read the "dbname" value as a whole connection string, whose
      // keys override the defaults listed before it.
      conn.reset(PQconnectdbParams(keys, vals, 1));
      if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        // Without a connection object there is no error text to show; otherwise the failed object
        // carries the message and is freed by the reset.
        trouble(conn ? PQerrorMessage(conn.get()) : "out of memory");
        conn.reset();
        connected_ = false;
        if (!pause(backoff)) break;
        backoff = std::min(backoff * 2, 5000);
        continue;
      }
      try {
        // Two stations may meet an empty database at once: one creates.
        exec("BEGIN");
        // A transaction-level advisory lock on a fixed key that every station uses: a second
        // station blocks here until the first commits, so the CREATE statements never run
        // concurrently. COMMIT releases the lock.
        exec("SELECT pg_advisory_xact_lock(7428519130)");
        for (const char* sql : kSchema) exec(sql);
        exec("COMMIT");
        // Read after the commit; a missing row counts as version 0 and passes, and only a version
        // above this build's constant stops sending.
        Result v = exec("SELECT value FROM vorn_journal_meta WHERE key = 'schema'");
        const int version = PQntuples(v.get()) ? std::atoi(PQgetvalue(v.get(), 0, 0)) : 0;
        if (version > kPostgresSchemaVersion)
          throw std::runtime_error("the database's journal schema " + std::to_string(version) +
                                   " is newer than this station's " +
                                   std::to_string(kPostgresSchemaVersion));
        // What of this file is there already: everything up to the highest id.
        const char* p[1] = {journal_id.c_str()};
        // The resume point is the highest record_id stored for this file's journal id, or 0 when
        // there is none; records at or below it count as sent.
        Result w(PQexecParams(conn.get(),
                              "SELECT coalesce(max(record_id), 0) FROM vorn_journal WHERE "
                              "journal = $1",
                              1, nullptr, p, nullptr, nullptr, 0));
        if (PQresultStatus(w.get()) != PGRES_TUPLES_OK)
          throw std::runtime_error(PQresultErrorMessage(w.get()));
        sent_upto_ = std::atoll(PQgetvalue(w.get(), 0, 0));
        // Prepared statements belong to the session, so each new connection prepares "vorn_insert"
        // again; null parameter types let the server infer them from the table.
        Result prep(PQprepare(conn.get(), "vorn_insert", kInsert, 17, nullptr));
        if (PQresultStatus(prep.get()) != PGRES_COMMAND_OK)
          throw std::runtime_error(PQresultErrorMessage(prep.get()));
      } catch (const std::exception& e) {
        // Any setup failure drops the connection and retries after a fixed 5 s instead of the
        // connect backoff.
        trouble(e.what());
        conn.reset();
        if (!pause(5000)) break;
        continue;
      }
      connected_ = true;
      backoff = 250;
      // Only a sink that reported a failure reports recovery, naming the first record it will send
      // next.
      if (failing && report_)
        report_("journal: PostgreSQL " + target_ + " answers again; sending from record " +
                std::to_string(sent_upto_.load() + 1));
      failing = false;
      set_problem("");
    }

    // The next batch holds at most 500 records with ids above sent_upto_, for example 1001 to 1500
    // when sent_upto_ is 1000.
    JournalFilter f;
    f.after_id = sent_upto_.load();
    f.limit = 500;
    std::vector<JournalRecord> batch;
    try {
      // A read error of the local file is retried after a second, without a report.
      batch = store->query(f);
    } catch (const std::exception& e) {
      if (!pause(1000)) break;
      continue;
    }
    if (batch.empty()) {
      if (!pause(1000)) break;
      continue;
    }

    // One row: its 17 parameters, all as text.
    auto send_row = [&](const JournalRecord& r) {
      // The texts live in locals that outlive the PQexecPrepared call, since libpq takes bare char
      // pointers. A null pointer sends SQL NULL; this is used for run and step of 0 and for empty
      // picture fields. elapsed is printed with %.9g.
      const std::string id = std::to_string(r.id), time = iso_utc(r.time_us),
                        run = std::to_string(r.run), step = std::to_string(r.step),
                        status = std::to_string(r.status);
      char elapsed[32];
      std::snprintf(elapsed, sizeof elapsed, "%.9g", r.elapsed);
      // Texts read back from the file are UTF-8 already.
      auto json = [](const SlotTexts& s) {
        std::string out = "{";
        for (const auto& [n, t] : s) {
          if (out.size() > 1) out += ',';
          out += '"' + std::to_string(n) + "\":" + json_string(t);
        }
        return out + "}";
      };
      const std::string rj = json(r.reads), wj = json(r.writes);
      std::string messages;
      // The message lines are joined with newlines into one text column.
      for (const std::string& m : r.messages) messages += (messages.empty() ? "" : "\n") + m;
      const char* v[17] = {r.host.c_str(),
                           r.block.c_str(),
                           id.c_str(),
                           journal_id.c_str(),
                           time.c_str(),
                           r.code.c_str(),
                           origin_name(r.origin),
                           r.run > 0 ? run.c_str() : nullptr,
                           r.step > 0 ? step.c_str() : nullptr,
                           rj.c_str(),
                           wj.c_str(),
                           status.c_str(),
                           elapsed,
                           messages.c_str(),
                           r.test.c_str(),
                           r.picture.empty() ? nullptr : r.picture.c_str(),
                           r.picture_sha256.empty() ? nullptr : r.picture_sha256.c_str()};
      return Result(PQexecPrepared(conn.get(), "vorn_insert", 17, v, nullptr, nullptr, 0));
    };

    bool lost_connection = false;
    try {
      // The whole batch goes in one transaction, so either every row is stored or none is;
      // sent_upto_ moves only after COMMIT succeeds.
      exec("BEGIN");
      for (const JournalRecord& r : batch) {
        Result res = send_row(r);
        if (PQresultStatus(res.get()) != PGRES_COMMAND_OK)
          throw std::runtime_error(PQresultErrorMessage(res.get()));
      }
      exec("COMMIT");
      sent_upto_ = batch.back().id;
      // The next batch follows at once, without a pause, until the file has no more records.
      continue;
    } catch (const std::exception& e) {
      // A dropped connection leads to reconnecting. A statement refused on a live connection
      // leaves the transaction aborted, so it is rolled back before the rows are retried one by
      // one.
      if (PQstatus(conn.get()) != CONNECTION_OK) {
        trouble(e.what());
        lost_connection = true;
      } else {
        PQclear(PQexec(conn.get(), "ROLLBACK"));
      }
    }
    if (lost_connection) {
      conn.reset();
      connected_ = false;
      if (!pause(backoff)) break;
      continue;
    }
    // The server refused something in the batch while the connection
    // holds: one row at a time, so that only the row it refuses is skipped.
    for (const JournalRecord& r : batch) {
      Result res = send_row(r);
      if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
        // A connection lost part-way stops this loop; the next pass reconnects and reads the
        // resume point from the server again.
        if (PQstatus(conn.get()) != CONNECTION_OK) {
          trouble(PQerrorMessage(conn.get()));
          conn.reset();
          connected_ = false;
          break;
        }
        ++refused_;
        if (report_)
          report_("journal: PostgreSQL " + target_ + " refused record " + std::to_string(r.id) +
                  ": " + scrub_password(one_line(PQresultErrorMessage(res.get())), conninfo_));
      }
      sent_upto_ = r.id;
    }
  }
  connected_ = false;
}

}  // namespace vorn
