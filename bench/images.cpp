// Speed of picture loading, pixel transforms and crops on camera-sized
// pictures (4000 x 3000 = 12 megapixels), each beside its yardstick: the bare
// QImageReader decode for loading, a memcpy of the same bytes for the
// transforms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "acquire/image_files.h"
#include "imaging/pixel_transforms.h"

namespace vorn {
namespace {

constexpr int kW = 4000, kH = 3000;

// A camera-like picture: gradients, edges and noise (JPEG work depends on it).
const Bitmap& picture() {
  static const Bitmap pic = [] {
    Bitmap b(kW, kH);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < kH; ++y) {
      uint8_t* p = b.row(y);
      for (int x = 0; x < kW; ++x, p += 3) {
        int base = ((x / 250 + y / 250) % 2) ? 180 : 60;
        int n = noise(rng);
        p[0] = uint8_t(std::clamp(base + n + x / 100, 0, 255));
        p[1] = uint8_t(std::clamp(base + n + y / 100, 0, 255));
        p[2] = uint8_t(std::clamp(base + n, 0, 255));
      }
    }
    return b;
  }();
  return pic;
}

const std::string& jpeg_file() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "vorn_bench_12mp.jpg").string();
    SaveImageByExtension(p, picture(), 90);
    return p;
  }();
  return path;
}

void BM_LoadJpeg_QImageReaderOnly(benchmark::State& state) {
  const QString path = QString::fromStdString(jpeg_file());
  QImageReader::setAllocationLimit(2048);
  for (auto _ : state) {
    QImageReader reader(path);
    QImage img = reader.read();
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_LoadJpeg_QImageReaderOnly)->Unit(benchmark::kMillisecond)->MinTime(2);

// The routine of command 1: checks, decode, conversion to the 24-bit model
// and the holder update.
void BM_LoadJpeg_Command1Routine(benchmark::State& state) {
  ImageHolder holder;
  for (auto _ : state) {
    load_picture_into(holder, jpeg_file());
    benchmark::DoNotOptimize(holder.picture.data());
  }
  state.counters["holder_MB"] = double(holder.picture.byte_size()) / 1e6;
}
BENCHMARK(BM_LoadJpeg_Command1Routine)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same into a holder that held nothing before (first load of a session).
void BM_LoadJpeg_Command1Routine_EmptyHolder(benchmark::State& state) {
  for (auto _ : state) {
    ImageHolder holder;
    load_picture_into(holder, jpeg_file());
    benchmark::DoNotOptimize(holder.picture.data());
  }
}
BENCHMARK(BM_LoadJpeg_Command1Routine_EmptyHolder)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Memcpy12MP(benchmark::State& state) {
  const Bitmap& src = picture();
  Bitmap dst(kW, kH);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.byte_size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.byte_size()));
}
BENCHMARK(BM_Memcpy12MP)->Unit(benchmark::kMillisecond);

void BM_GreyInPlace12MP(benchmark::State& state) {
  Bitmap b = picture();
  int hi, lo;
  int64_t ms;
  for (auto _ : state) {
    GreyInPlace(b, hi, lo, ms);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GreyInPlace12MP)->Unit(benchmark::kMillisecond);

void BM_InvertImage12MP(benchmark::State& state) {
  Bitmap b = picture();
  for (auto _ : state) {
    InvertImage(b);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InvertImage12MP)->Unit(benchmark::kMillisecond);

void BM_ThresholdToBlackWhite12MP(benchmark::State& state) {
  const Bitmap& src = picture();
  Bitmap dst(kW, kH);
  for (auto _ : state) {
    ThresholdToBlackWhite(src, dst, 120);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ThresholdToBlackWhite12MP)->Unit(benchmark::kMillisecond);

void BM_ThresholdInPlace12MP(benchmark::State& state) {
  Bitmap b = picture();
  for (auto _ : state) {
    ThresholdToBlackWhite(b, b, 120);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ThresholdInPlace12MP)->Unit(benchmark::kMillisecond);

void BM_ApplyMaskArrayOneMask12MP(benchmark::State& state) {
  const Bitmap& src = picture();
  Bitmap dst(kW, kH);
  for (auto _ : state) {
    ApplyMaskArray(src, dst, {kPointMask});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApplyMaskArrayOneMask12MP)->Unit(benchmark::kMillisecond);

// A 200 x 200 crop: the cost must not depend on the source size.
void BM_Crop200(benchmark::State& state) {
  const int side = int(state.range(0));
  ImageHolder src, dst;
  src.picture = Bitmap(side * 4 / 3, side);
  for (auto _ : state) {
    CropToImage(src, dst, 500, 400, 699, 599);
    benchmark::DoNotOptimize(dst.picture.data());
  }
}
BENCHMARK(BM_Crop200)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  vorn::picture();
  vorn::jpeg_file();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(vorn::jpeg_file());
  return 0;
}
