// Speed of the noise statistics, the quietest-block search and the
// 24-patch chart location.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "acquire/bitmap.h"
#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/number_text.h"
#include "measure/colour_chart.h"
#include "measure/noise.h"
#include "support/chart_pictures.h"

namespace {

using namespace vorn;

Bitmap noisy_picture(int w, int h, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(128, 12);
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.row(y);
    for (int i = 0; i < 3 * w; ++i) p[i] = uint8_t(std::clamp(std::lround(n(gen)), 0L, 255L));
  }
  return b;
}

const Bitmap& crop_1000() {
  static const Bitmap b = noisy_picture(1000, 1000, 1);
  return b;
}

// The reference: one plain pass that sums every byte of the crop.
void BM_PlainByteSum_1000x1000(benchmark::State& state) {
  const Bitmap& b = crop_1000();
  for (auto _ : state) {
    uint64_t s = 0;
    for (int y = 0; y < b.height(); ++y) {
      const uint8_t* p = b.row(y);
      for (int i = 0; i < 3 * b.width(); ++i) s += p[i];
    }
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 3000000);
}
BENCHMARK(BM_PlainByteSum_1000x1000)->Unit(benchmark::kMillisecond);

// Command 10's routine.
void BM_SnrByStdDeviation_1000x1000(benchmark::State& state) {
  const Bitmap& b = crop_1000();
  ChannelRecord snr, mean;
  for (auto _ : state) {
    SnrByStdDeviation(b, snr, mean);
    benchmark::DoNotOptimize(snr);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 3000000);
}
BENCHMARK(BM_SnrByStdDeviation_1000x1000)->Unit(benchmark::kMillisecond);

// The same on a uniform crop (every pixel hits one histogram bin).
void BM_SnrByStdDeviation_uniform_1000x1000(benchmark::State& state) {
  Bitmap b(1000, 1000);
  b.fill({64, 64, 64});
  ChannelRecord snr, mean;
  for (auto _ : state) {
    SnrByStdDeviation(b, snr, mean);
    benchmark::DoNotOptimize(snr);
  }
}
BENCHMARK(BM_SnrByStdDeviation_uniform_1000x1000)->Unit(benchmark::kMillisecond);

const Bitmap& picture_12mp() {
  static const Bitmap b = noisy_picture(4000, 3000, 2);
  return b;
}

void BM_SearchMinSnrArea_200_on_12MP(benchmark::State& state) {
  const Bitmap& src = picture_12mp();
  Bitmap work;
  for (auto _ : state) {
    int x0 = 1900, y0 = 1400;
    ChartPoint c;
    SearchMinSnrArea(src, work, x0, y0, x0 + 200, y0 + 200, c, nullptr);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_SearchMinSnrArea_200_on_12MP)->Unit(benchmark::kMillisecond);

// Where the search's time goes: one candidate = one crop + one statistic.
void BM_SearchCandidate_crop_201x201(benchmark::State& state) {
  const Bitmap& src = picture_12mp();
  Bitmap work;
  for (auto _ : state) {
    crop_stretch(src, work, 1900, 1400, 2100, 1600);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_SearchCandidate_crop_201x201)->Unit(benchmark::kMicrosecond);

void BM_SearchCandidate_snr_201x201(benchmark::State& state) {
  Bitmap work;
  crop_stretch(picture_12mp(), work, 1900, 1400, 2100, 1600);
  ChannelRecord snr, mean;
  for (auto _ : state) {
    SnrByMeanDeviation(work, snr, mean);
    benchmark::DoNotOptimize(snr);
  }
}
BENCHMARK(BM_SearchCandidate_snr_201x201)->Unit(benchmark::kMicrosecond);

// A 12-megapixel picture of the 24-patch chart (frame and patches laid out
// by the chart geometry), located over nearly the whole picture.
ImageHolders& chart_12mp() {
  static ImageHolders im = [] {
    ImageHolders h;
    // Patches stop 9 pixels inside the card's right and bottom edge.
    h.Image1.picture = test_support::chart_picture(4000, 3000, {500, 400, 3500, 2600}, 9, [](int n) {
      const uint8_t v = uint8_t(60 + 7 * n);
      return Bgr{v, uint8_t(255 - v), v};
    });
    h.Image1.changed();
    PrepareOverlay(h.Image1, h.Image2);
    return h;
  }();
  return im;
}

void BM_Locate24Colors_12MP(benchmark::State& state) {
  ImageHolders& im = chart_12mp();
  MeasureState ms;
  for (auto _ : state) {
    locate_24_colors(im, ms, 100, 100, 3900, 2900);
    benchmark::DoNotOptimize(ms.patches);
  }
}
BENCHMARK(BM_Locate24Colors_12MP)->Unit(benchmark::kMillisecond);

// Its parts: the crop of the chart area into Image3 and the border search.
void BM_Locate24Colors_crop_part(benchmark::State& state) {
  ImageHolders& im = chart_12mp();
  for (auto _ : state) {
    CropToImage(im.Image1, im.Image3, 100, 100, 3900, 2900);
    benchmark::DoNotOptimize(im.Image3.picture.data());
  }
}
BENCHMARK(BM_Locate24Colors_crop_part)->Unit(benchmark::kMillisecond);

void BM_Locate24Colors_border_part(benchmark::State& state) {
  ImageHolders& im = chart_12mp();
  CropToImage(im.Image1, im.Image3, 100, 100, 3900, 2900);
  for (auto _ : state) benchmark::DoNotOptimize(FindChartBorders(im.Image3.picture));
}
BENCHMARK(BM_Locate24Colors_border_part)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
