// The journal on the command path and the report:
//   BM_Dispatch/journal:0|1   one dispatcher tick running command 12 (dE2000,
//                             six parameters, one result) on an in-memory
//                             block, without and with the journal: the cost
//                             of observing and handing over one record
//   BM_Write                  the writer thread's work: a batch of 1,000
//                             such records into the file
//   BM_Report/units:10000     vorn_report's page of a journal of 10,000
//                             units of a chart list (about 310,000 records)
// Run both journal cases in one run so that the machine's load meets both;
// the round trip through a real block is bench/journal_round_trip.py.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/operator.h"
#include "journal/journal.h"
#include "journal/report.h"
#include "journal/store.h"
#include "station/station.h"
#include "support/journal_runs.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;

fs::path temp_dir() {
  char tmpl[] = "/tmp/vorn-bench-journal-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void BM_Dispatch(benchmark::State& state) {
  const fs::path home = temp_dir();
  fs::create_directories(home / "Test_Result");
  auto b = SharedBlock::in_memory();
  SharedBlock* block = b.get();
  LoggingOperator op(nullptr, false);
  Station st(std::move(b), op, home.string());
  st.set_ready(true);
  if (state.range(0)) {
    JournalSettings s;
    s.file = (home / kJournalFileName).string();
    s.host = "bench";
    st.set_journal(std::make_shared<Journal>(s));
  }
  int i = 0;
  for (auto _ : state) {
    block->write_slot(6, std::to_string(i++ % 90));
    block->write_slot(7, "2");
    block->write_slot(8, "3");
    block->write_slot(9, "51");
    block->write_slot(10, "2");
    block->write_slot(11, "3");
    block->write_slot(4, "12");
    block->write_slot(1, "1");
    st.Ap_Thread();
  }
  state.SetItemsProcessed(state.iterations());
  if (st.journal()) {
    st.journal()->flush(60);
    state.counters["lost"] = double(st.journal()->stats().lost);
  }
  st.set_journal(nullptr);
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_Dispatch)->ArgName("journal")->Arg(0)->Arg(1)->Arg(0)->Arg(1);

// The writer thread's work per record: a batch of 1,000 records like those
// of BM_Dispatch into the file, one transaction.
void BM_Write(benchmark::State& state) {
  const fs::path dir = temp_dir();
  auto w = JournalStore::open((dir / kJournalFileName).string(), JournalStore::Mode::Write);
  std::vector<JournalRecord> batch(1000);
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (JournalRecord& r : batch) {
      r = JournalRecord{};
      r.time_us = 1717243200000000 + i;
      r.block = "myQRXMappedFile";
      r.host = "line-pc-3";
      r.code = "12";
      r.reads = {{6, std::to_string(i++ % 90)}, {7, "2"}, {8, "3"}, {9, "51"}, {10, "2"},
                 {11, "3"}};
      r.writes = {{5, "0.999167382717133"}};
      r.elapsed = 0.000012;
    }
    state.ResumeTiming();
    w->insert(batch);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(batch.size()));
  w.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_Report(benchmark::State& state) {
  // With a fixed iteration count the function runs once: the journal is
  // made here, outside the timed loop.
  const fs::path dir = temp_dir();
  {
    auto w = JournalStore::open((dir / kJournalFileName).string(), JournalStore::Mode::Write);
    std::mt19937 rng(1);
    std::vector<JournalRecord> batch;
    int64_t t = 1717243200000000;
    for (int u = 1; u <= state.range(0); ++u) {
      for (auto& r : test::chart_unit(u, t, rng)) batch.push_back(std::move(r));
      t += 20000000;
      if (batch.size() > 20000) {
        w->insert(batch);
        batch.clear();
      }
    }
    w->insert(batch);
  }
  std::ofstream(dir / "SFR_standard.INF") << "[SFR1]\r\n5_SFR_top=0.19\r\n";
  ReportOptions o;
  o.journal = (dir / kJournalFileName).string();
  o.limit_files = {(dir / "SFR_standard.INF").string()};
  ReportSummary s;
  for (auto _ : state) {
    std::ofstream out(dir / "report.html", std::ios::binary | std::ios::trunc);
    s = write_report(o, out);
  }
  state.counters["records"] = double(s.records);
  state.counters["units"] = double(s.units);
  state.counters["MB"] = double(fs::file_size(dir / "report.html")) / 1e6;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_Report)->ArgName("units")->Arg(10000)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
