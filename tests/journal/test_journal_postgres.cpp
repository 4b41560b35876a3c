// The PostgreSQL sink against a real server started by the test (Unix
// socket, no TCP): the schema made once and versioned, every record exactly
// once and in order per station through an outage of the server, two
// senders of one file, and a password that never shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "journal/journal.h"
#include "journal/postgres.h"
#include "journal/store.h"
#include "journal/text.h"
#include "support/postgres_server.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Each test gets one PostgreSQL server process shared by the suite, plus its own fresh database
// and its own temporary directory.
class PostgresJournal : public ::testing::Test {
 protected:
  // The server is built only when its binaries are found. A constructor exception is kept in
  // failure_, so every SetUp reports it through the ASSERT below instead of breaking the whole
  // suite.
  static void SetUpTestSuite() {
    if (test::PostgresServer::bin_dir().empty()) return;
    try {
      server_ = new test::PostgresServer;
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (test::PostgresServer::bin_dir().empty())
      GTEST_SKIP() << "PostgreSQL server binaries not installed (Debian package postgresql)";
    ASSERT_NE(server_, nullptr) << failure_;
    // Called before every test because server state carries over between tests. A test that stops
    // the server and fails before starting it again would otherwise leave the next test without a
    // server.
    ASSERT_TRUE(server_->start());
    static int n = 0;
    // The name is unique per process and per test through the pid and a static counter (pid 4321
    // gives journal_4321_0, then journal_4321_1), so each test starts with no journal tables.
    db_ = "journal_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
    server_->query("CREATE DATABASE " + db_);
    // mkdtemp fills in the XXXXXX of tmpl in place, so afterwards tmpl holds the path of the
    // directory it created.
    char tmpl[] = "/tmp/vorn-pgj-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // Runs SQL in this test's own database and returns each row as text cells.
  std::vector<std::vector<std::string>> q(const std::string& sql) {
    return server_->query(sql, db_);
  }

  static test::PostgresServer* server_;
  static std::string failure_;
  std::string db_;
  fs::path dir_;
};

test::PostgresServer* PostgresJournal::server_ = nullptr;
std::string PostgresJournal::failure_;

// Every field follows from i. For example, i = 14 gives code "12" (14 % 3 is 2), status 1 (14 % 7
// is 0), elapsed 0.004 and test "Unit 1". Slot 7 carries a double quote and a lone 0xE9 byte to
// exercise escaping and text conversion.
JournalRecord rec(const std::string& block, int i) {
  JournalRecord r;
  r.time_us = now_us();
  r.block = block;
  r.host = "host1";
  r.code = i % 3 ? "12" : "0";
  r.status = i % 7 == 0 ? 1 : 0;
  r.elapsed = 0.001 * (i % 5);
  r.reads = {{6, std::to_string(i)}, {7, "quote \" and \xE9"}};
  r.writes = {{5, "0." + std::to_string(i)}};
  r.messages = {"line " + std::to_string(i)};
  r.test = "Unit " + std::to_string(i / 10);
  return r;
}

// Counts the lines that contain what anywhere in them, not only at the start.
size_t count_lines(const std::vector<std::string>& lines, const char* what) {
  return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(what) != std::string::npos;
  }));
}

TEST_F(PostgresJournal, TwoStationsThroughAnOutageEveryRecordOnceAndInOrder) {
  constexpr int kRecords = 600;
  std::vector<std::unique_ptr<Journal>> journals;
  for (const char* name : {"A", "B"}) {
    JournalSettings s;
    s.file = (dir_ / (std::string(name) + ".sqlite")).string();
    s.postgres = server_->url(db_);
    journals.push_back(std::make_unique<Journal>(s));
  }
  // Counts records from both threads together, so the wait below stops the server after 300 of the
  // 1200 records in total.
  std::atomic<int> submitted{0};
  std::vector<std::thread> stations;
  for (int k = 0; k < 2; ++k)
    stations.emplace_back([&, k] {
      for (int i = 1; i <= kRecords; ++i) {
        journals[size_t(k)]->submit(rec(k ? "B" : "A", i));
        ++submitted;
        // At 2.5 ms per record each station needs at least 1.5 s for its 600 records, so the 1.5 s
        // outage falls inside the stream.
        std::this_thread::sleep_for(std::chrono::microseconds(2500));
      }
    });
  // The server goes away for a while in the middle of the stream.
  while (submitted < kRecords / 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(server_->stop());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(server_->start());
  for (auto& t : stations) t.join();
  // Waits until each journal has sent everything, with 60 as the limit. On failure it prints the
  // sink's last problem.
  for (auto& j : journals) ASSERT_TRUE(j->flush_postgres(60)) << j->stats().postgres_problem;

  // Per block, count equal to the distinct count means no record arrived twice. Together with min
  // 1 and max 600, it also means none is missing.
  const auto counts =
      q("SELECT block, count(*), count(DISTINCT record_id), min(record_id), max(record_id) FROM "
        "vorn_journal GROUP BY block ORDER BY block");
  const std::string n = std::to_string(kRecords);
  ASSERT_EQ(counts,
            (std::vector<std::vector<std::string>>{{"A", n, n, "1", n}, {"B", n, n, "1", n}}));
  // Arrival order is record order, per station.
  std::map<std::string, long> last;
  // last[] starts at 0 for an unseen block, so each station's first arrival must be record 1 and
  // each later one its predecessor plus 1.
  for (const auto& row : q("SELECT block, record_id FROM vorn_journal ORDER BY arrival")) {
    const long id = std::stol(row[1]);
    EXPECT_EQ(id, last[row[0]] + 1) << row[0];
    last[row[0]] = id;
  }
  // The texts as the station had them.
  const auto row =
      q("SELECT code, status, reads->>'6', reads->>'7', writes->>'5', messages, test, host FROM "
        "vorn_journal WHERE block = 'B' AND record_id = 14");
  ASSERT_EQ(row.size(), 1u);
  // The lone 0xE9 byte comes back from the server as the two bytes C3 A9.
  EXPECT_EQ(row[0], (std::vector<std::string>{"12", "1", "14", "quote \" and \xC3\xA9", "0.14",
                                              "line 14", "Unit 1", "host1"}));
  // Each journal said once that the server was gone and once that it is back.
  for (auto& j : journals) {
    // take_reports empties the journal's report lines, so the counts below cover the whole test.
    const auto lines = j->take_reports();
    EXPECT_EQ(count_lines(lines, "records wait"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count_lines(lines, "answers again"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(j->stats().postgres_sent, kRecords);
    EXPECT_TRUE(j->stats().postgres_connected);
  }
  EXPECT_EQ(q("SELECT value FROM vorn_journal_meta WHERE key = 'schema'"),
            (std::vector<std::vector<std::string>>{{std::to_string(kPostgresSchemaVersion)}}));
}

TEST_F(PostgresJournal, TwoSendersOfOneFileStoreEachRecordOnce) {
  const std::string file = (dir_ / "j.sqlite").string();
  {
    auto w = JournalStore::open(file, JournalStore::Mode::Write);
    std::vector<JournalRecord> batch;
    for (int i = 1; i <= 1200; ++i) batch.push_back(rec("C", i));
    // All 1200 records are written, and the store is closed at the end of this scope before either
    // sink opens the file.
    w->insert(batch);
  }
  {
    // Both sinks live in this scope, so they are destroyed before the rows are counted.
    PostgresSink one(server_->url(db_), file, {});
    PostgresSink two(server_->url(db_), file, {});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((one.sent_upto() < 1200 || two.sent_upto() < 1200) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(one.sent_upto(), 1200);
    EXPECT_EQ(two.sent_upto(), 1200);
  }
  EXPECT_EQ(q("SELECT count(*), count(DISTINCT record_id) FROM vorn_journal"),
            (std::vector<std::vector<std::string>>{{"1200", "1200"}}));
  // A new sender of the same file finds everything there and tries no
  // insert at all (the arrival sequence does not move).
  const auto seq = q("SELECT last_value FROM vorn_journal_arrival_seq");
  PostgresSink again(server_->url(db_), file, {});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!again.connected() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Gives the connected sink time to send, if it were going to, before the sequence is read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(again.sent_upto(), 1200);
  EXPECT_EQ(q("SELECT last_value FROM vorn_journal_arrival_seq"), seq);
}

TEST_F(PostgresJournal, ANewerSchemaIsLeftAlone) {
  q("CREATE TABLE vorn_journal_meta(key text PRIMARY KEY, value text NOT NULL)");
  // The test expects a problem mentioning "newer", so this value has to exceed
  // kPostgresSchemaVersion.
  q("INSERT INTO vorn_journal_meta VALUES ('schema', '2')");
  JournalSettings s;
  s.file = (dir_ / "j.sqlite").string();
  s.postgres = server_->url(db_);
  Journal j(s);
  j.submit(rec("D", 1));
  // Writing to the local file succeeds no matter what the server's schema is.
  ASSERT_TRUE(j.flush(10));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (j.stats().postgres_problem.empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(j.stats().postgres_problem.find("newer"), std::string::npos)
      << j.stats().postgres_problem;
  EXPECT_EQ(q("SELECT count(*) FROM vorn_journal")[0][0], "0");
}

TEST(PostgresPassword, NeverInAMessage) {
  char tmpl[] = "/tmp/vorn-pgpw-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  JournalSettings s;
  s.file = std::string(tmpl) + "/j.sqlite";
  // Nobody listens there: the sink fails at once and says so.
  s.postgres = "postgresql://line:s3cr3t@/results?host=" + std::string(tmpl) + "/nosock";
  {
    Journal j(s);
    j.submit(rec("E", 1));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!j.has_reports() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto lines = j.take_reports();
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) {
      EXPECT_EQ(l.find("s3cr3t"), std::string::npos) << l;
      // The target is still named, as user@socket-path/database, with the password dropped.
      EXPECT_NE(l.find("line@" + std::string(tmpl) + "/nosock/results"), std::string::npos) << l;
    }
    const JournalStats st = j.stats();
    // Both the shown target and the last problem are checked, since either could have been built
    // from the full URL.
    EXPECT_EQ(st.postgres.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(st.postgres_problem.find("s3cr3t"), std::string::npos);
    EXPECT_FALSE(st.postgres_connected);
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace vorn
