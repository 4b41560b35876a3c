// Speed of SFR_Test on a 100 x 200 edge crop, its scripts in the embedded
// interpreter. Run pinned to one core (taskset -c 0). The first benchmark
// is the first run of the process: interpreter start and the imports of
// numpy, scikit-learn and scipy.fftpack; the others are warm.
#include <benchmark/benchmark.h>

#include "base/message_list.h"
#include "base/operator.h"
#include "python/python_host.h"
#include "station/commands/sfr.h"
#include "station/station.h"
#include "testcharts/slanted_edge.h"

namespace {

using namespace vorn;

Station& station() {
  static LoggingOperator op(nullptr, false);
  static Station st(nullptr, op, "/tmp");
  return st;
}

const Bitmap& edge_crop() {
  static const Bitmap b = [] {
    testcharts::EdgeScene e;
    e.width = 100, e.height = 200, e.angle_deg = 5, e.sigma = 1.0, e.noise = 1.0;
    return testcharts::slanted_edge(e);
  }();
  return b;
}

void run_sfr(benchmark::State& state, bool literal) {
  Station& st = station();
  st.images.Image1.picture = Bitmap(1, 1080);  // LW/PH of a 1080-row picture
  PythonSfrRunner runner(st.python.host(), literal);
  double mtf30 = 0, mtf50 = 0;
  for (auto _ : state) {
    state.PauseTiming();
    st.images.Image_crop.picture = edge_crop();
    state.ResumeTiming();
    if (!run_sfr_test(st, mtf30, mtf50, runner)) state.SkipWithError(st.python.sfr.abort_reason.c_str());
  }
  state.counters["MTF50"] = mtf50;
}

// The first SFR_Test of the process (one iteration).
void BM_SfrTest_FirstRun_100x200(benchmark::State& state) { run_sfr(state, false); }
BENCHMARK(BM_SfrTest_FirstRun_100x200)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The station's way: the data reach Python as lists, Memo2 keeps the text.
void BM_SfrTest_100x200(benchmark::State& state) { run_sfr(state, false); }
BENCHMARK(BM_SfrTest_100x200)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same results from compiling the literal script text (about 16,000 lines).
void BM_SfrTest_LiteralScripts_100x200(benchmark::State& state) { run_sfr(state, true); }
BENCHMARK(BM_SfrTest_LiteralScripts_100x200)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Writing script 1 (text for Memo2 and the bound lists) for the 41 x 200
// strip of a 100 x 200 crop: part of every run above.
void BM_SfrScriptText_8200Samples(benchmark::State& state) {
  std::vector<std::pair<double, double>> esf;
  for (int i = 0; i < 8200; ++i) esf.emplace_back(-20.3 + i * 0.00495, 40 + (i * 37) % 160);
  for (auto _ : state) {
    SfrScript s = PolynomialFitScript(esf);
    benchmark::DoNotOptimize(s.text.data());
  }
}
BENCHMARK(BM_SfrScriptText_8200Samples)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
