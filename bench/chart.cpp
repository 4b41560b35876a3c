// Speed of the ISO 12233:2017 chart location on a rendered 4000 x 3000
// chart: the commands 4_1 and 6_1 as the station runs them (result file
// included), and their parts - the edge-image mask pass, the block
// searches, the square refinement, binarisation and the edge scans, and
// the checks: those of the crosses and the verification of the squares.
// The same on the chart as a typical camera module delivers it, where the
// block searches' squares fail and are searched again from the chart model.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "acquire/image_holders.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "base/operator.h"
#include "imaging/pixel_transforms.h"
#include "measure/chart_location.h"
#include "measure/crop_measures.h"
#include "station/commands/chart.h"
#include "station/station.h"
#include "testcharts/camera_model.h"
#include "testcharts/iso_chart.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;

const Bitmap& chart_4000() {
  static const Bitmap b = [] {
    testcharts::IsoChartScene s;
    s.width = 4000, s.height = 3000, s.blur = 1.5, s.noise = 2;
    return testcharts::iso_chart(s);
  }();
  return b;
}

// The chart through the typical module (seed 3).
const Bitmap& module_4000() {
  static const Bitmap b = [] {
    testcharts::IsoChartScene s;
    s.width = 4000, s.height = 3000;
    return testcharts::camera_shot(testcharts::iso_chart(s), testcharts::iso_chart_truth(s),
                                   testcharts::typical_module(3))
        .picture;
  }();
  return b;
}

// A station on a private block with a temporary home and test folder "B".
struct BenchStation {
  explicit BenchStation(const Bitmap& picture = chart_4000()) {
    char tmpl[] = "/tmp/vorn-bench-chart-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    home = tmpl;
    fs::create_directories(home / "Test_Result" / "B");
    st = std::make_unique<Station>(SharedBlock::in_memory(), op, home.string());
    st->set_test_folder("B");
    st->images.Image1.picture = picture;
    const char* params[5] = {"0.2", "0.15", "2", "1", "1"};
    for (int i = 0; i < 5; ++i) st->set_cache(8 + i, params[i]);
  }
  ~BenchStation() {
    st.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path home;
  LoggingOperator op{nullptr, false};
  std::unique_ptr<Station> st;
};

// Command 4_1: mask pass, invert, C0 and C1, overlay, four cross searches,
// plausibility, four crosses into the result file.
void BM_Command4_1_4000x3000(benchmark::State& state) {
  BenchStation b;
  for (auto _ : state) {
    b.st->lists.ListBox1.clear();
    AP_find_cross_shape_in_ISO12233_2017(*b.st);
  }
}
BENCHMARK(BM_Command4_1_4000x3000)->Unit(benchmark::kMillisecond);

// Command 6_1 right after 4_1 (the edge image in place): refinement of the
// 15 squares, grey ring, colour boxes, mean red and binarisation, edge
// scans, regions, 32 result-file entries.
void BM_Command6_1_4000x3000(benchmark::State& state) {
  BenchStation b;
  AP_find_cross_shape_in_ISO12233_2017(*b.st);
  const Bitmap edges = b.st->images.Image3.picture;
  for (auto _ : state) {
    state.PauseTiming();
    b.st->images.Image3.picture = edges;
    b.st->images.Image3.changed();
    b.st->measure.edge_image_revision = b.st->images.Image3.revision;
    b.st->lists.ListBox1.clear();
    state.ResumeTiming();
    AP_Cal_Position_in_ISO12233_2017(*b.st);
  }
}
BENCHMARK(BM_Command6_1_4000x3000)->Unit(benchmark::kMillisecond);

// 6_1 again without a new 4_1: the edge image is rebuilt first.
void BM_Command6_1_Repeated_4000x3000(benchmark::State& state) {
  BenchStation b;
  AP_find_cross_shape_in_ISO12233_2017(*b.st);
  for (auto _ : state) {
    b.st->lists.ListBox1.clear();
    AP_Cal_Position_in_ISO12233_2017(*b.st);
  }
}
BENCHMARK(BM_Command6_1_Repeated_4000x3000)->Unit(benchmark::kMillisecond);

// 4_1 + 6_1 back to back, as an executive runs them.
void chain(benchmark::State& state, const Bitmap& picture) {
  BenchStation b(picture);
  for (auto _ : state) {
    b.st->lists.ListBox1.clear();
    AP_find_cross_shape_in_ISO12233_2017(*b.st);
    AP_Cal_Position_in_ISO12233_2017(*b.st);
  }
  int notes = 0;
  for (const std::string& l : b.st->lists.ListBox1.lines()) notes += l.rfind("ISO 12233 chart", 0) == 0;
  state.counters["notes"] = notes;
}
void BM_Commands4_1And6_1_4000x3000(benchmark::State& state) { chain(state, chart_4000()); }
BENCHMARK(BM_Commands4_1And6_1_4000x3000)->Unit(benchmark::kMillisecond);
void BM_Commands4_1And6_1_Module4000x3000(benchmark::State& state) { chain(state, module_4000()); }
BENCHMARK(BM_Commands4_1And6_1_Module4000x3000)->Unit(benchmark::kMillisecond);

// The checks alone: the crosses' (checker, rectangle and centre-mark tests)
// and the squares' verification on the squares 6_1 placed (the edge image
// at hand; 6_1 itself makes it again when a re-search needs it).
struct Placed {
  ImageHolders im;
  MeasureState ms;
  CrossSearch found;
  Bitmap edges;
  PlacedSquares squares;
  PositionParams p;
  explicit Placed(const Bitmap& picture) {
    im.Image1.picture = picture;
    p.p9 = 0.15;
    found = find_iso_crosses(im, ms, nullptr, nullptr);
    edges = im.Image3.picture;
    squares.centre = refined_squares(im, ms, 1, 1, 2, SquareLayout::Position, nullptr);
    Bitmap bw;
    ThresholdToBlackWhite(picture, bw, mean_red(picture));
    const int t = int(rnd(picture.height() / 30.0));
    for (size_t i = 0; i < 15; ++i) {
      SquareEdges e = scan_square_edges(bw, squares.centre[i], t, picture.height());
      make_symmetric(e, squares.centre[i]);
      squares.edges[i] = e;
      squares.regions[i] = edge_regions(e, p.p8, p.p9);
    }
  }
};
void checks(benchmark::State& state, const Bitmap& picture) {
  Placed pl(picture);
  Bitmap work;
  int replaced = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(check_cross_search(pl.im.Image1.picture, pl.found));
    PlacedSquares s = pl.squares;
    std::vector<std::string> notes;
    benchmark::DoNotOptimize(verify_chart_squares(pl.im.Image1.picture, &pl.edges, work, pl.ms, pl.p, s, notes));
    replaced = int(notes.size());
  }
  state.counters["replaced"] = replaced;
}
void BM_Checks_4000x3000(benchmark::State& state) { checks(state, chart_4000()); }
BENCHMARK(BM_Checks_4000x3000)->Unit(benchmark::kMillisecond);
void BM_Checks_Module4000x3000(benchmark::State& state) { checks(state, module_4000()); }
BENCHMARK(BM_Checks_Module4000x3000)->Unit(benchmark::kMillisecond);

// ---- Parts ----------------------------------------------------------------------

void BM_HorizontalEdgeImage_4000x3000(benchmark::State& state) {
  Bitmap out;
  for (auto _ : state) HorizontalEdgeImage(chart_4000(), out);
}
BENCHMARK(BM_HorizontalEdgeImage_4000x3000)->Unit(benchmark::kMillisecond);

// The six block searches of 4_1 and its checks, without the mask pass.
void BM_CrossBlockSearches_4000x3000(benchmark::State& state) {
  ImageHolders im;
  im.Image1.picture = chart_4000();
  search_iso_crosses(im, nullptr);
  const Bitmap edges = im.Image3.picture;
  Bitmap work;
  for (auto _ : state) {
    const int half = int(rnd(3000 / 40.0)) / 2;
    const ChartPoint c0 = search_centred_window(edges, work, 0.5, 0.5, half, nullptr);
    const ChartPoint c1 = search_centred_window(edges, work, 0.5, 0.85, half, nullptr);
    const int m = chart_unit(c0, c1);
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) {
        const double X = c0.x + sx * 4.6 * m, Y = c0.y + sy * 3.75 * m;
        benchmark::DoNotOptimize(search_and_list(chart_4000(), work, int(rnd(X - 0.3 * m)), int(rnd(Y - 0.3 * m)),
                                                 int(rnd(X + 0.3 * m)), int(rnd(Y + 0.3 * m)), nullptr));
      }
  }
}
BENCHMARK(BM_CrossBlockSearches_4000x3000)->Unit(benchmark::kMillisecond);

void BM_RefineSquares_4000x3000(benchmark::State& state) {
  ImageHolders im;
  im.Image1.picture = chart_4000();
  MeasureState ms;
  find_iso_crosses(im, ms, nullptr, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(refined_squares(im, ms, 1, 1, 2, SquareLayout::Position, nullptr));
}
BENCHMARK(BM_RefineSquares_4000x3000)->Unit(benchmark::kMillisecond);

void BM_MeanRedAndBlackWhite_4000x3000(benchmark::State& state) {
  Bitmap out;
  for (auto _ : state) ThresholdToBlackWhite(chart_4000(), out, mean_red(chart_4000()));
}
BENCHMARK(BM_MeanRedAndBlackWhite_4000x3000)->Unit(benchmark::kMillisecond);

void BM_Render_4000x3000(benchmark::State& state) {
  testcharts::IsoChartScene s;
  s.width = 4000, s.height = 3000, s.blur = 1.5, s.noise = 2;
  for (auto _ : state) benchmark::DoNotOptimize(testcharts::iso_chart(s));
}
BENCHMARK(BM_Render_4000x3000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
