// The journal file and its writer: texts and times as stored, records round
// trip with every field, the filters, retention, the writer's behaviour on
// a full and on a locked file, picture hashes, and qrx journal's output.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "journal/journal.h"
#include "journal/postgres.h"
#include "journal/query.h"
#include "journal/store.h"
#include "journal/text.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vorn-journal-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
  fs::path path;
};

JournalRecord record(const std::string& code, int status = 0, int64_t t = 1717243200000000) {
  JournalRecord r;
  r.time_us = t;
  r.block = "blk";
  r.host = "host";
  r.code = code;
  r.status = status;
  r.elapsed = 0.0125;
  r.reads = {{5, "Demo.bmp"}};
  r.writes = {{6, "0.5"}};
  return r;
}

// ---- Texts and times ------------------------------------------------------

TEST(JournalText, SlotTextsSurviveJsonWithEveryByte) {
  // Quotes, backslashes, control characters and 8-bit bytes (station text
  // is 8-bit; the file holds UTF-8).
  std::string eight_bit;
  for (int c = 1; c < 256; ++c) eight_bit += char(c);
  const SlotTexts in = {{5, "a\"b\\c"}, {6, "line\nbreak\ttab"}, {7, eight_bit}, {64, ""}};
  const auto back = parse_slots_json(slots_json(in));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ((*back)[i].first, in[i].first);
    EXPECT_EQ(utf8_to_latin1((*back)[i].second), in[i].second) << "slot " << in[i].first;
  }
  for (const char* bad : {"", "[]", "{\"5\":1}", "{\"x\":\"a\"}", "{\"5\":\"a\"", "{\"5\" \"a\"}"})
    EXPECT_FALSE(parse_slots_json(bad)) << bad;
}

TEST(JournalText, TimesGivenByAPerson) {
  const int64_t now = 1717243200000000;  // 2024-06-01T12:00:00Z
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"2024-06-01", 1717200000000000},  {"2024-06-01T12:00", now},
      {"2024-06-01 12:00:00Z", now},     {"2024-06-01T12:00:00.25", now + 250000},
      {"90s", now - 90000000},           {"15m", now - 900000000},
      {"2h", now - 7200000000},          {"7d", now - 7 * 86400000000LL},
      {"2024-13-01", std::nullopt},      {"2024-06-01T25:00", std::nullopt},
      {"yesterday", std::nullopt},       {"5x", std::nullopt},
      {"2024-06-01Tnoon", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_time_arg(c.text, now), c.want) << c.text;
  EXPECT_EQ(iso_utc(now + 123456), "2024-06-01T12:00:00.123456Z");
  EXPECT_EQ(parse_time_arg(iso_utc(now + 7), 0), now + 7);
}

TEST(JournalText, RetentionSettings) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<int64_t> days, bytes;
  } cases[] = {
      {"30d", true, 30, std::nullopt},
      {"500MB", true, std::nullopt, 500000000},
      {"2GB", true, std::nullopt, 2000000000},
      {"800kB", true, std::nullopt, 800000},
      {"unlimited", true, std::nullopt, std::nullopt},
      {"30", false, {}, {}},
      {"-3d", false, {}, {}},
      {"0d", false, {}, {}},
      {"5TB", false, {}, {}},
  };
  for (const Case& c : cases) {
    std::optional<int64_t> d, b;
    EXPECT_EQ(parse_retention(c.text, &d, &b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, c.days) << c.text;
      EXPECT_EQ(b, c.bytes) << c.text;
    }
  }
}

TEST(JournalText, PasswordsAreNeverShown) {
  struct Case {
    const char* conninfo;
    const char* target;
  } cases[] = {
      {"postgresql://line:s3cr3t@db.example:5433/results", "line@db.example:5433/results"},
      {"postgres://line:s3cr3t@/results?host=/run/pg", "line@/run/pg/results"},
      {"postgresql:///results?host=/run/pg&password=s3cr3t&user=line", "line@/run/pg/results"},
      {"host=/run/pg dbname=results user=line password=s3cr3t", "line@/run/pg/results"},
      {"host=/run/pg dbname=results password='s3cr3t'", "/run/pg/results"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(postgres_target(c.conninfo), c.target) << c.conninfo;
    const std::string msg = scrub_password(std::string("failed: ") + c.conninfo, c.conninfo);
    EXPECT_EQ(msg.find("s3cr3t"), std::string::npos) << msg;
  }
  EXPECT_TRUE(is_postgres_setting("postgresql://x/y"));
  EXPECT_TRUE(is_postgres_setting("host=/run/pg dbname=r"));
  EXPECT_FALSE(is_postgres_setting("on"));
  EXPECT_FALSE(is_postgres_setting("/tmp/journal.sqlite"));
}

TEST(JournalText, Sha256OfAFile) {
  TempDir d;
  std::ofstream(d.file("abc")) << "abc";
  EXPECT_EQ(sha256_file(d.file("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_file(d.file("none")), "");
}

// ---- The file -------------------------------------------------------------------

TEST(JournalStore, RecordsComeBackWithEveryField) {
  TempDir d;
  auto w = JournalStore::open(d.file("j.sqlite"), JournalStore::Mode::Write);
  std::vector<JournalRecord> batch = {record("12"), record("61")};
  JournalRecord& step = batch[0];
  step.origin = JournalOrigin::Step;
  step.run = 7;
  step.step = 3;
  step.reads = {{6, "50"}, {7, "abc\xE9"}};
  step.writes = {{5, "0.999"}};
  step.messages = {"first line", "second\nline"};
  step.test = "Lot 1";
  step.picture = "/home/x/Demo.bmp";
  step.picture_sha256 = std::string(64, 'f');
  w->insert(batch);
  EXPECT_EQ(batch[0].id, 1);
  EXPECT_EQ(batch[1].id, 2);

  auto r = JournalStore::open(d.file("j.sqlite"), JournalStore::Mode::Read);
  const auto all = r->query({});
  ASSERT_EQ(all.size(), 2u);
  const JournalRecord& got = all[0];
  EXPECT_EQ(got.id, 1);
  EXPECT_EQ(got.time_us, step.time_us);
  EXPECT_EQ(got.block, "blk");
  EXPECT_EQ(got.host, "host");
  EXPECT_EQ(got.code, "12");
  EXPECT_EQ(got.origin, JournalOrigin::Step);
  EXPECT_EQ(got.run, 7);
  EXPECT_EQ(got.step, 3);
  EXPECT_EQ(got.reads, (SlotTexts{{6, "50"}, {7, "abc\xC3\xA9"}}));  // as UTF-8
  EXPECT_EQ(got.writes, (SlotTexts{{5, "0.999"}}));
  EXPECT_EQ(got.status, 0);
  EXPECT_DOUBLE_EQ(got.elapsed, 0.0125);
  EXPECT_EQ(got.messages, (std::vector<std::string>{"first line", "second line"}));
  EXPECT_EQ(got.test, "Lot 1");
  EXPECT_EQ(got.picture, "/home/x/Demo.bmp");
  EXPECT_EQ(got.picture_sha256, std::string(64, 'f'));
  EXPECT_EQ(all[1].origin, JournalOrigin::Executive);
  EXPECT_EQ(all[1].run, 0);
  EXPECT_EQ(all[1].picture, "");
  // Writes are refused on a reader's connection.
  std::vector<JournalRecord> more = {record("0")};
  EXPECT_THROW(r->insert(more), JournalError);
}

TEST(JournalStore, Filters) {
  TempDir d;
  auto w = JournalStore::open(d.file("j.sqlite"), JournalStore::Mode::Write);
  const int64_t t0 = 1717243200000000;
  std::vector<JournalRecord> batch;
  for (int i = 0; i < 20; ++i) {
    JournalRecord r = record(i % 4 == 0   ? "12"
                             : i % 4 == 1 ? "14_3"
                                          : "0",
                             i % 5 == 0 ? 1 : 0, t0 + int64_t(i) * 60000000);
    r.test = i < 10 ? "A" : "B";
    r.run = i >= 15 ? 3 : 0;
    r.origin = i >= 15 ? JournalOrigin::Step : JournalOrigin::Executive;
    batch.push_back(r);
  }
  w->insert(batch);
  auto ids = [&](JournalFilter f) {
    std::vector<int64_t> out;
    for (const auto& r : w->query(f)) out.push_back(r.id);
    return out;
  };
  JournalFilter f;
  f.since_us = t0 + 5 * 60000000;
  f.until_us = t0 + 8 * 60000000;
  EXPECT_EQ(ids(f), (std::vector<int64_t>{6, 7, 8}));
  f = {};
  f.codes = {"12", "14_3"};
  f.status = 1;
  EXPECT_EQ(ids(f), (std::vector<int64_t>{1, 6}));
  f = {};
  f.test = "B";
  f.codes = {"12"};
  EXPECT_EQ(ids(f), (std::vector<int64_t>{13, 17}));
  f = {};
  f.run = 3;
  f.origin = "step";
  f.last = 2;
  EXPECT_EQ(ids(f), (std::vector<int64_t>{19, 20}));
  f = {};
  f.after_id = 17;
  EXPECT_EQ(ids(f), (std::vector<int64_t>{18, 19, 20}));
  f.limit = 2;
  EXPECT_EQ(ids(f), (std::vector<int64_t>{18, 19}));
  // A text filter is a value, never SQL.
  f = {};
  f.test = "A' OR '1'='1";
  EXPECT_TRUE(ids(f).empty());
}

TEST(JournalStore, SchemaVersionAndANewerFile) {
  TempDir d;
  JournalStore::open(d.file("j.sqlite"), JournalStore::Mode::Write);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d.file("j.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), kJournalSchemaVersion);
  sqlite3_finalize(s);
  sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  for (auto mode : {JournalStore::Mode::Write, JournalStore::Mode::Read}) {
    try {
      JournalStore::open(d.file("j.sqlite"), mode);
      ADD_FAILURE() << "a file of schema 2 was opened";
    } catch (const JournalError& e) {
      EXPECT_NE(std::string(e.what()).find("schema version 2"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(JournalStore::open(d.file("absent.sqlite"), JournalStore::Mode::Read), JournalError);
}

TEST(JournalStore, RetentionByAgeAndSizeKeepsWhatWasNotSent) {
  TempDir d;
  auto w = JournalStore::open(d.file("j.sqlite"), JournalStore::Mode::Write);
  const int64_t day = 86400000000LL, now = now_us();
  std::vector<JournalRecord> batch;
  for (int i = 0; i < 3000; ++i) {
    JournalRecord r = record("0", 0, now - (i < 2000 ? 40 : 1) * day + i);
    r.messages = {std::string(300, 'x')};
    batch.push_back(r);
  }
  w->insert(batch);
  // Older than 30 days: the first 2000, but only those up to id 1500 were
  // sent on.
  EXPECT_EQ(w->prune(now - 30 * day, std::nullopt, 1500), 1500);
  EXPECT_EQ(w->count(), 1500);
  EXPECT_EQ(w->query({})[0].id, 1501);
  // By size: the oldest go until the used pages fit.
  const int64_t used = w->used_bytes();
  EXPECT_GT(w->prune(std::nullopt, used / 3, std::numeric_limits<int64_t>::max()), 0);
  EXPECT_LE(w->used_bytes(), used / 3);
  const auto left = w->query({});
  ASSERT_FALSE(left.empty());
  EXPECT_GT(left.size(), 100u);
  EXPECT_EQ(left.back().id, 3000);
}

// ---- The writer ------------------------------------------------------------------

int64_t count_in(const std::string& file) {
  return JournalStore::open(file, JournalStore::Mode::Read)->count();
}

TEST(Journal, WritesWithinACommitIntervalAndCountsRuns) {
  TempDir d;
  JournalSettings s;
  s.file = d.file("j.sqlite");
  {
    Journal j(s);
    EXPECT_EQ(j.next_run(), 1);
    EXPECT_EQ(j.next_run(), 2);
    JournalRecord r = record("61");
    r.run = 2;
    j.submit(std::move(r));
    // No flush: the writer commits on its own within its interval.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count_in(s.file) < 1 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count_in(s.file), 1);
    EXPECT_EQ(j.stats().written, 1u);
    EXPECT_EQ(j.stats().last_id, 1);
  }
  // Run ids go on after a restart.
  Journal again(s);
  EXPECT_EQ(again.next_run(), 3);
}

TEST(Journal, AFullFileIsReportedOnceAndRecordsBeyondTheQueueAreCounted) {
  TempDir d;
  JournalSettings s;
  s.file = d.file("j.sqlite");
  s.max_pages = 40;  // a "disk" of 40 pages
  s.capacity = 200;
  Journal j(s);
  for (int i = 0; i < 1000; ++i) {
    JournalRecord r = record("0");
    r.messages = {std::string(2000, 'm')};
    j.submit(std::move(r));
  }
  EXPECT_FALSE(j.flush(1.5));  // what does not fit stays waiting
  const JournalStats st = j.stats();
  // What fits is in the file; the rest waits up to the queue's bound and
  // beyond it is counted as lost.
  EXPECT_GT(st.written, 10u);
  EXPECT_LT(st.written, 60u);
  EXPECT_EQ(count_in(s.file), int64_t(st.written));
  EXPECT_EQ(st.written + st.waiting + st.lost, 1000u);
  EXPECT_GT(st.lost, 500u);
  EXPECT_NE(st.problem.find("full"), std::string::npos) << st.problem;
  // Once per kind of trouble, however many batches failed.
  const auto reports = j.take_reports();
  ASSERT_EQ(reports.size(), 2u) << ::testing::PrintToString(reports);
  const bool lost_first = reports[0].find("lost") != std::string::npos;
  EXPECT_NE(reports[lost_first ? 0 : 1].find("lost"), std::string::npos);
  EXPECT_NE(reports[lost_first ? 1 : 0].find("full"), std::string::npos);
  EXPECT_TRUE(j.take_reports().empty());
}

TEST(Journal, ALockedFileMakesRecordsWaitUntilItIsFree) {
  TempDir d;
  JournalSettings s;
  s.file = d.file("j.sqlite");
  Journal j(s);
  j.submit(record("0"));
  ASSERT_TRUE(j.flush(5));
  // Another process takes the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(s.file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int i = 0; i < 50; ++i) j.submit(record("12"));
  EXPECT_FALSE(j.flush(1.0));
  EXPECT_NE(j.stats().problem.find("locked"), std::string::npos) << j.stats().problem;
  EXPECT_EQ(j.stats().waiting, 50u);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(j.flush(10));
  EXPECT_EQ(count_in(s.file), 51);
  EXPECT_EQ(j.stats().lost, 0u);
  const auto reports = j.take_reports();
  ASSERT_EQ(reports.size(), 2u) << ::testing::PrintToString(reports);
  EXPECT_NE(reports[0].find("locked"), std::string::npos);
  EXPECT_NE(reports[1].find("again"), std::string::npos);
}

TEST(Journal, PictureHashOfTheFileAsItWasLoaded) {
  TempDir d;
  const std::string pic = d.file("p.bmp"), other = d.file("q.bmp");
  std::ofstream(pic) << "first picture";
  JournalSettings s;
  s.file = d.file("j.sqlite");
  Journal j(s);
  JournalRecord a = record("1");
  a.picture = pic;
  a.picture_id = file_identity(pic);
  j.submit(JournalRecord(a));
  ASSERT_TRUE(j.flush(5));
  // Written anew after it was hashed: the measured picture keeps its hash.
  std::ofstream(pic) << "another picture, longer";
  j.submit(std::move(a));
  // Written anew before anyone hashed it: its bytes are no longer the
  // loaded picture's, and no hash is better than a wrong one.
  std::ofstream(other) << "loaded";
  JournalRecord b = record("1");
  b.picture = other;
  b.picture_id = file_identity(other);
  std::ofstream(other) << "overwritten since";
  j.submit(std::move(b));
  ASSERT_TRUE(j.flush(5));
  const auto rows = JournalStore::open(s.file, JournalStore::Mode::Read)->query({});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].picture_sha256, sha256_hex("first picture"));
  EXPECT_EQ(rows[1].picture_sha256, sha256_hex("first picture"));
  EXPECT_EQ(rows[2].picture, other);
  EXPECT_EQ(rows[2].picture_sha256, "");
}

// ---- qrx journal -----------------------------------------------------------------

struct Cli {
  int status;
  std::string out, err;
};

Cli journal_cli(const std::vector<std::string>& args, AskStation ask = {}) {
  char* out = nullptr;
  char* err = nullptr;
  size_t on = 0, en = 0;
  FILE* o = open_memstream(&out, &on);
  FILE* e = open_memstream(&err, &en);
  const int st = run_journal_cli(args, ask, o, e);
  std::fclose(o);
  std::fclose(e);
  Cli c{st, out, err};
  std::free(out);
  std::free(err);
  return c;
}

TEST(JournalCli, SelectsAndWritesLinesCsvAndJson) {
  TempDir d;
  {
    auto w = JournalStore::open(d.file("journal.sqlite"), JournalStore::Mode::Write);
    std::vector<JournalRecord> batch = {record("0"), record("12", 1), record("12")};
    batch[1].reads = {{6, "a,\"b\""}};
    batch[1].messages = {"one", "two"};
    w->insert(batch);
  }
  const std::string home = d.path.string();
  Cli c = journal_cli({"--home", home, "--code", "12", "--status", "1"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out.rfind("2  2024-06-01T12:00:00.000Z  12  status 1", 0), 0u) << c.out;
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 1);

  c = journal_cli({"--home", home, "--csv", "--last", "2"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out.substr(0, c.out.find('\n')), csv_header());
  EXPECT_NE(c.out.find("\"{\"\"6\"\":\"\"a,\\\"\"b\\\"\"\"\"}\""), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\"one\ntwo\""), std::string::npos) << c.out;

  // JSON Lines: one object per record; the station named the file.
  c = journal_cli({"--json"}, [&](const std::string& req) -> std::optional<std::string> {
    EXPECT_EQ(req, "journal");
    return "file " + d.file("journal.sqlite") + "\nrecords 3\nlost 0\n";
  });
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 3);
  EXPECT_NE(c.out.find("{\"id\":2,\"time\":\"2024-06-01T12:00:00.000000Z\",\"block\":\"blk\""),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("\"reads\":{\"6\":\"a,\\\"b\\\"\"}"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\"messages\":[\"one\",\"two\"]"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\"run\":null"), std::string::npos) << c.out;

  c = journal_cli({"--stats", "--home", home});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("in_file 3"), std::string::npos) << c.out;
}

TEST(JournalCli, RefusesBadArgumentsAndMissingFiles) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--since", "tomorrow"},
                                             {"--status"},
                                             {"--last", "0"},
                                             {"--origin", "robot"},
                                             {"--bogus"}}) {
    const Cli c = journal_cli(args);
    EXPECT_EQ(c.status, 64) << ::testing::PrintToString(args);
    EXPECT_NE(c.err.find("qrx journal:"), std::string::npos);
  }
  const Cli c = journal_cli({"--file", "/nonexistent/journal.sqlite"});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("/nonexistent/journal.sqlite"), std::string::npos) << c.err;
}

}  // namespace
}  // namespace vorn
