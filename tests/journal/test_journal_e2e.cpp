// Real stations keeping their journal: commands through the block as an
// executive sends them, a station killed with SIGKILL in the middle of a
// stream, two stations sending to one PostgreSQL database through an outage
// of the server, and the report opened in a real browser.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "e2e/station_process.h"
#include "journal/store.h"
#include "journal/text.h"
#include "client/executive.h"
#include "client/port_client.h"
#include "support/journal_runs.h"
#include "support/postgres_server.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using e2e::StationProcess;
using Clock = std::chrono::steady_clock;

// One command as the executive sends it, with the wake-up.
RunResult send(StationProcess& st, const std::string& code,
               std::vector<std::pair<int, std::string>> params = {}) {
  RunRequest req;
  req.code = code;
  req.params = std::move(params);
  req.timeout_s = 30;
  RunHooks hooks;
  const std::string name = st.block_name();
  hooks.after_post = [name](double left) { wake_station(name, left); };
  return run_request(st.block(), req, hooks);
}

std::string journal_file(const StationProcess& st) {
  return (st.home() / kJournalFileName).string();
}

// Waits until the file holds `n` records (the writer commits within its
// interval); the records.
std::vector<JournalRecord> wait_records(const std::string& file, size_t n, double seconds = 20) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<JournalRecord> got;
  do {
    try {
      got = JournalStore::open(file, JournalStore::Mode::Read)->query({});
    } catch (const JournalError&) {
    }
    if (got.size() >= n) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < end);
  return got;
}

std::map<int, std::string> as_map(const SlotTexts& s) { return {s.begin(), s.end()}; }

TEST(JournalE2e, EveryCommandThroughTheBlockWithItsCodeStatusAndSlots) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  // Mixed requests: the liveness check, a dE2000 with its parameters, one
  // refused for a parameter that is no number, RGB to Lab.
  constexpr int kCommands = 2000;
  struct Sent {
    std::string code;
    int status;
    std::map<int, std::string> params, results;
  };
  std::vector<Sent> sent;
  for (int i = 0; i < kCommands; ++i) {
    Sent s;
    switch (i % 4) {
      case 0:
        s.code = "0";
        break;
      case 1:
        s.code = "12";
        s.params = {{6, std::to_string(i % 90)}, {7, "2"}, {8, "3"}, {9, "51"}, {10, "2"},
                    {11, std::to_string(i % 7)}};
        break;
      case 2:
        s.code = "12";
        s.params = {{6, "x" + std::to_string(i)}};
        break;
      default:
        s.code = "8";
        s.params = {{9, std::to_string(i % 256)}, {10, "128"}, {11, std::to_string(255 - i % 256)}};
    }
    const RunResult r = send(st, s.code, {s.params.begin(), s.params.end()});
    ASSERT_FALSE(r.timed_out) << i;
    s.status = r.status;
    for (int n : {5, 6, 7, 8}) s.results[n] = st.block().read_slot(n);
    sent.push_back(std::move(s));
  }
  const auto recs = wait_records(journal_file(st), kCommands);
  ASSERT_EQ(recs.size(), size_t(kCommands));
  for (int i = 0; i < kCommands; ++i) {
    const Sent& s = sent[size_t(i)];
    const JournalRecord& r = recs[size_t(i)];
    SCOPED_TRACE(i);
    ASSERT_EQ(r.id, i + 1);
    ASSERT_EQ(r.code, s.code);
    ASSERT_EQ(r.status, s.status);
    ASSERT_EQ(r.block, st.block_name());
    ASSERT_EQ(r.origin, JournalOrigin::Executive);
    const auto reads = as_map(r.reads), writes = as_map(r.writes);
    if (s.code == "12" && s.status == 0) {
      ASSERT_EQ(reads, s.params);
      ASSERT_EQ(writes.at(5), s.results.at(5));
    } else if (s.code == "12") {
      ASSERT_EQ(s.status, 1);
      ASSERT_EQ(reads.at(6), s.params.at(6));
      ASSERT_EQ(writes.count(5), 0u);
    } else if (s.code == "8") {
      ASSERT_EQ(reads, s.params);
      for (int n : {6, 7, 8}) ASSERT_EQ(writes.at(n), s.results.at(n)) << n;
    } else {
      ASSERT_TRUE(reads.empty());
    }
  }
  // The same through qrx journal, as a person asks.
  const auto q = st.qrx({"journal", "--code", "12", "--status", "1", "--json"});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(std::count(q.out.begin(), q.out.end(), '\n'), kCommands / 4);
  const auto stats = st.qrx({"journal", "--stats"});
  EXPECT_NE(stats.out.find("in_file " + std::to_string(kCommands)), std::string::npos) << stats.out;
  EXPECT_NE(stats.out.find("\nlost 0\n"), std::string::npos) << stats.out;
}

TEST(JournalE2e, SigkillLosesAtMostTheLastSecondAndLeavesTheFileSound) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  std::vector<Clock::time_point> done;
  const auto start = Clock::now();
  int i = 0;
  while (Clock::now() - start < std::chrono::milliseconds(2500)) {
    const RunResult r = send(
        st, "12", {{6, std::to_string(i)}, {7, "1"}, {8, "1"}, {9, "1"}, {10, "1"}, {11, "1"}});
    ASSERT_FALSE(r.timed_out);
    done.push_back(Clock::now());
    ++i;
  }
  const auto killed = Clock::now();
  ::kill(st.pid(), SIGKILL);
  st.stop();

  const std::string file = journal_file(st);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
  sqlite3_finalize(s);
  sqlite3_close(db);

  const auto recs = JournalStore::open(file, JournalStore::Mode::Read)->query({});
  std::vector<bool> present(size_t(i), false);
  for (const JournalRecord& r : recs) {
    const auto reads = as_map(r.reads);
    present.at(size_t(std::stoi(reads.at(6)))) = true;
  }
  int older = 0, kept = 0;
  for (int k = 0; k < i; ++k) {
    if (killed - done[size_t(k)] <= std::chrono::seconds(1)) continue;
    ++older;
    kept += present[size_t(k)];
    EXPECT_TRUE(present[size_t(k)]) << "command " << k << " of " << i;
  }
  EXPECT_GT(older, 10);
  EXPECT_EQ(kept, older);
  // In order and without gaps up to the last one written.
  for (size_t k = 0; k < recs.size(); ++k)
    EXPECT_EQ(as_map(recs[k].reads).at(6), std::to_string(k));
}

TEST(JournalE2e, TwoStationsSendToOnePostgresThroughAnOutage) {
  if (test::PostgresServer::bin_dir().empty())
    GTEST_SKIP() << "PostgreSQL server binaries not installed (Debian package postgresql)";
  test::PostgresServer pg;
  pg.query("CREATE DATABASE line");
  // A password in the setting: the server trusts local users and never asks
  // for it, but it must not show anywhere.
  const std::string url = "postgresql://postgres:s3cr3t@/line?host=" + pg.socket_dir();
  StationProcess::Options o;
  o.extra_args = {"--journal", url};
  StationProcess a(o), b(o);
  ASSERT_TRUE(a.running()) << a.log();
  ASSERT_TRUE(b.running()) << b.log();

  // A third of the commands before the outage, a third while the server is
  // down (for at least two seconds), a third after it is back.
  constexpr int kPhase = 150, kCommands = 3 * kPhase;
  std::atomic<bool> failed{false};
  auto phase = [&](int from) {
    auto stream = [&](StationProcess& st) {
      for (int i = from; i < from + kPhase; ++i)
        if (send(st, i % 2 ? "0" : "12", {{6, std::to_string(i)}}).timed_out) failed = true;
    };
    std::thread ta(stream, std::ref(a)), tb(stream, std::ref(b));
    ta.join();
    tb.join();
  };
  phase(0);
  ASSERT_TRUE(pg.stop());
  const auto down = Clock::now();
  phase(kPhase);
  std::this_thread::sleep_until(down + std::chrono::seconds(2));
  ASSERT_TRUE(pg.start());
  phase(2 * kPhase);
  ASSERT_FALSE(failed);

  // Everything arrives, once, in each station's order.
  const auto end = Clock::now() + std::chrono::seconds(60);
  std::vector<std::vector<std::string>> counts;
  while (Clock::now() < end) {
    counts = pg.query(
        "SELECT block, count(*), count(DISTINCT record_id), max(record_id) FROM vorn_journal "
        "GROUP BY block ORDER BY block",
        "line");
    if (counts.size() == 2 && counts[0][1] == std::to_string(kCommands) &&
        counts[1][1] == std::to_string(kCommands))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string n = std::to_string(kCommands);
  std::vector<std::vector<std::string>> want = {{a.block_name(), n, n, n},
                                                {b.block_name(), n, n, n}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(counts, want);
  std::map<std::string, long> last;
  for (const auto& row :
       pg.query("SELECT block, record_id FROM vorn_journal ORDER BY arrival", "line")) {
    EXPECT_EQ(std::stol(row[1]), last[row[0]] + 1) << row[0];
    last[row[0]] = std::stol(row[1]);
  }
  // Each station told its operator once that the records wait, and once
  // that they go again; neither the log nor qrx shows the password.
  for (StationProcess* st : {&a, &b}) {
    // The sender's notes reach the log through the station's event loop,
    // which may come to them after the last record has arrived.
    const auto wait_end = Clock::now() + std::chrono::seconds(10);
    while (st->log().find("answers again") == std::string::npos && Clock::now() < wait_end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string log = st->log();
    size_t waits = 0;
    for (size_t p = log.find("records wait in the journal file"); p != std::string::npos;
         p = log.find("records wait in the journal file", p + 1))
      ++waits;
    EXPECT_EQ(waits, 1u) << log;
    EXPECT_NE(log.find("answers again"), std::string::npos) << log;
    const auto stats = st->qrx({"journal", "--stats"});
    EXPECT_NE(stats.out.find("postgres postgres@" + pg.socket_dir() + "/line"), std::string::npos)
        << stats.out;
    EXPECT_NE(stats.out.find("postgres_sent " + n), std::string::npos) << stats.out;
    EXPECT_EQ((log + stats.out).find("s3cr3t"), std::string::npos);
  }
}

// ---- The report in a browser ---------------------------------------------------

std::string chromium() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

TEST(JournalReport, OpensInABrowserWithItsPlots) {
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "chromium not installed";
  char tmpl[] = "/tmp/vorn-report-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // A journal of a few hundred units as a station writes it, and the
  // standard files with the limits.
  const int runs =
      std::getenv("VORN_REPORT_RUNS") ? std::atoi(std::getenv("VORN_REPORT_RUNS")) : 300;
  {
    auto w = JournalStore::open((dir / kJournalFileName).string(), JournalStore::Mode::Write);
    std::mt19937 rng(7);
    std::vector<JournalRecord> batch;
    int64_t t = now_us() - int64_t(runs) * 20000000;
    for (int u = 1; u <= runs; ++u) {
      for (auto& r : test::chart_unit(u, t, rng)) batch.push_back(std::move(r));
      t += 20000000;
      if (batch.size() > 20000) {
        w->insert(batch);
        batch.clear();
      }
    }
    w->insert(batch);
  }
  std::ofstream(dir / "SFR_standard.INF") << "[SFR1]\r\n5_SFR_top=0.19\r\n5_SFR_right=0.2\r\n";
  std::ofstream(dir / "Colour_limits.INF") << "[X_rate]\r\nDelta_E2000=4\r\nSNR_Y_min=40\r\n";
  const auto made = e2e::run_program(
      {VORN_REPORT_BIN, "--home", dir.string(), "-o", (dir / "report.html").string()}, dir, 120);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find(std::to_string(runs) + " units"), std::string::npos) << made.out;
  const std::string html = e2e::slurp(dir / "report.html");
  // Self-contained: nothing to fetch.
  for (const char* ref : {"src=", "href=\"http", "@import", "url("})
    EXPECT_EQ(html.find(ref), std::string::npos) << ref;
  // A click on a point names its picture: the page knows each point's file.
  EXPECT_NE(html.find("const F=[\"/tmp/Unit100001.bmp\","), std::string::npos);
  // The limits are drawn.
  EXPECT_NE(html.find("<title>limit 0.2</title>"), std::string::npos);
  EXPECT_NE(html.find("<title>limit 40</title>"), std::string::npos);

  const auto shot = e2e::run_program(
      {browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--no-first-run",
       "--user-data-dir=" + (dir / "profile").string(), "--window-size=1400,2200",
       "--screenshot=" + (dir / "shot.png").string(), "file://" + (dir / "report.html").string()},
      dir, 120);
  ASSERT_EQ(shot.status, 0) << shot.err;
  QImage img((dir / "shot.png").c_str());
  ASSERT_FALSE(img.isNull());
  img = img.convertToFormat(QImage::Format_RGB32);
  // Each plot's colour shows, in quantity: the bars, the boxes, the points.
  std::map<QRgb, int> seen;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) ++seen[row[x] & 0xFFFFFF];
  }
  const std::pair<const char*, QRgb> plots[] = {{"runs per command", 0x4878a8},
                                                {"elapsed time", 0x2ca02c},
                                                {"MTF50", 0x1f77b4},
                                                {"MTF30", 0xff7f0e},
                                                {"dE2000", 0x9467bd},
                                                {"SNR", 0x8c564b},
                                                {"limits and failures", 0xd62728}};
  for (const auto& [what, rgb] : plots) EXPECT_GT(seen[rgb], 200) << what;
  // Mostly the white page.
  EXPECT_GT(seen[0xffffff], img.width() * img.height() / 2);
  std::error_code ec;
  if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vorn
