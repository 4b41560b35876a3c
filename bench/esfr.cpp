// Speed of the e-SFR: one edge computed in the process (a 100 x 200 crop and
// a 640 x 480 picture, 2 DN of noise), and the offline tool vorn_sfr as a
// whole process, on one picture and on a folder of 100 pictures measured
// on 2 threads; the MTF map of a 4000 x 3000 chart (its 60 edges on 2
// threads, with and without locating the chart, and vorn_sfr --chart as a
// whole process). The process benchmarks count the child's CPU time too
// (child_cpu_ms), which a machine busy with other work disturbs less than
// the wall time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <cstdlib>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/message_list.h"
#include "measure/esfr.h"
#include "measure/mtf_map.h"
#include "testcharts/iso_chart.h"
#include "testcharts/slanted_edge.h"

namespace {

using namespace vorn;

Bitmap noisy_edge(int w, int h) {
  testcharts::EdgeScene s;
  s.width = w;
  s.height = h;
  s.angle_deg = 5;
  s.sigma = 1;
  s.noise = 2;
  return testcharts::slanted_edge(s);
}

void BM_Esfr(benchmark::State& state) {
  const Bitmap b = noisy_edge(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    EsfrResult r = measure_esfr(b);
    benchmark::DoNotOptimize(r.mtf50);
  }
}
BENCHMARK(BM_Esfr)->Args({100, 200})->Args({640, 480})->Unit(benchmark::kMillisecond);

// 100 edge pictures (PNG, 100 x 200): blur 0.5..2 px, 2..12 degrees, all
// four orientations, 2 DN of noise.
const std::string& picture_folder() {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("vorn_sfr_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    for (int i = 0; i < 100; ++i) {
      testcharts::EdgeScene s;
      s.sigma = 0.5 + 1.5 * (i % 10) / 9;
      s.angle_deg = 2 + (i / 10) * 10.0 / 9;
      s.bright = testcharts::BrightSide(i % 4);
      s.noise = 2;
      s.seed = uint32_t(i + 1);
      char name[32];
      std::snprintf(name, sizeof name, "edge_%03d.png", i);
      SaveImageByExtension((d / name).string(), testcharts::slanted_edge(s));
    }
    return d.string();
  }();
  return dir;
}

double children_cpu_ms() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs vorn_sfr with `args` once per iteration, its output to /dev/null.
void run_tool(benchmark::State& state, std::vector<std::string> args) {
  const double cpu0 = children_cpu_ms();
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::vector<char*> argv{const_cast<char*>(VORN_SFR_BIN)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(VORN_SFR_BIN, argv.data());
      std::_Exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("vorn_sfr failed");
  }
  state.counters["child_cpu_ms"] =
      benchmark::Counter((children_cpu_ms() - cpu0) / double(state.iterations()), benchmark::Counter::kDefaults);
}

// The whole process on one picture: start, read, measure, print.
void BM_VornSfrProcess_OnePicture(benchmark::State& state) {
  run_tool(state, {picture_folder() + "/edge_005.png"});
}
BENCHMARK(BM_VornSfrProcess_OnePicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// 100 pictures in one process on 2 threads.
void BM_VornSfrProcess_100Pictures_2Jobs(benchmark::State& state) {
  run_tool(state, {picture_folder(), "--jobs", "2"});
}
BENCHMARK(BM_VornSfrProcess_100Pictures_2Jobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A 4000 x 3000 chart, Gaussian blur 1.5 pixels, 1 DN of noise, rendered
// once, and the tables of its location.
struct Chart {
  Bitmap picture;
  MeasureState located;
  std::string file;  // the picture as PNG, for the process
};
const Chart& chart() {
  static const Chart c = [] {
    Chart c;
    testcharts::IsoChartScene scene;
    scene.width = 4000, scene.height = 3000, scene.blur = 1.5, scene.noise = 1;
    c.picture = testcharts::iso_chart(scene);
    ImageHolders images;
    images.Image1.picture = c.picture;
    MessageList list;
    locate_chart_for_mtf_map(images, c.located, &list);
    return c;
  }();
  return c;
}

// CPU time of the whole process (all its threads), milliseconds.
double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_MtfMap_60Edges_2Threads(benchmark::State& state) {
  const Chart& c = chart();
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    const MtfMap map = measure_mtf_map(c.picture, c.located, 2);
    benchmark::DoNotOptimize(map.edges.data());
  }
  state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / double(state.iterations());
}
BENCHMARK(BM_MtfMap_60Edges_2Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The station's location (crosses, squares, edges) and the 60 edges.
void BM_MtfMap_LocateAnd60Edges_2Threads(benchmark::State& state) {
  const Chart& c = chart();
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    ImageHolders images;
    images.Image1.picture = c.picture;
    MeasureState ms;
    MessageList list;
    locate_chart_for_mtf_map(images, ms, &list);
    const MtfMap map = measure_mtf_map(images.Image1.picture, ms, 2);
    benchmark::DoNotOptimize(map.edges.data());
  }
  state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / double(state.iterations());
}
BENCHMARK(BM_MtfMap_LocateAnd60Edges_2Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// vorn_sfr --chart on the PNG: start, decode 12 megapixels, locate, measure,
// write the table and the plot.
void BM_VornSfrChartProcess_2Jobs(benchmark::State& state) {
  const std::string dir = picture_folder();
  const std::string file = dir + "/chart.png";
  if (!std::filesystem::exists(file)) SaveImageByExtension(file, chart().picture);
  run_tool(state, {"--chart", file, "--out", dir + "/chart_map", "--jobs", "2"});
}
BENCHMARK(BM_VornSfrChartProcess_2Jobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(picture_folder());
  return 0;
}
