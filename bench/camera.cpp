// Live camera commands: one dispatcher tick of 2_3_2 (web-camera frame into
// the working image, overlay, off-centering check with its difference map
// and band) and of 2_7 (capture frame, focus rating of the centre third,
// centre offset, overlay text) on 1920 x 1080 frames of a synthetic camera.
// Each must fit well inside the 100 ms timer interval.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "acquire/camera/camera.h"
#include "acquire/image_files.h"
#include "base/operator.h"
#include "station/commands/camera.h"
#include "station/station.h"
#include "support/camera_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;

void ensure_app() {
  if (QGuiApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "bench_camera";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// A station on a private block whose one synthetic camera shows a lit
// circle a little off the centre, 1920 x 1080.
struct CameraStation {
  CameraStation() {
    ensure_app();
    char tmpl[] = "/tmp/vorn-bench-camera-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    home = tmpl;
    test_support::write_text(home / "cams/cameras.inf",
                             "[Cam]\nName=Line cam\nFormats=1920x1080 MJPG\nPictures=lit.bmp\n"
                             "FrameRate=1\n");
    save_bmp((home / "cams/lit.bmp").string(),
             test_support::disc_picture(1920, 1080, 1010, 520, 420));
    st = std::make_unique<Station>(SharedBlock::in_memory(), op, home.string());
    st->set_ready(true);
    install_cameras(*st, make_synthetic_backend((home / "cams").string()));
  }
  ~CameraStation() {
    st.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // Posts a command and runs one tick; the status it wrote.
  std::string post(const std::string& code) {
    st->block().write_slot(3, "x");
    st->block().write_slot(4, code);
    st->block().write_slot(1, "1");
    st->Ap_Thread();
    return st->block().read_slot(3);
  }
  fs::path home;
  LoggingOperator op{nullptr, false};
  std::unique_ptr<Station> st;
};

void run_ticks(benchmark::State& state, CameraStation& c) {
  for (auto _ : state) {
    c.st->block().write_slot(3, "x");
    c.st->Ap_Thread();
    if (c.st->block().read_slot(3) != "0") {
      state.SkipWithError("the live command failed");
      break;
    }
    c.st->lists.ListBox1.clear();
  }
}

void BM_Tick2_3_2_1920x1080(benchmark::State& state) {
  CameraStation c;
  c.st->block().write_slot(5, "Line cam");
  c.st->block().write_slot(6, "1920*1080(MJPG)");
  if (c.post("2_1") != "0") return state.SkipWithError("2_1 failed");
  if (c.post("2_3_2") != "0") return state.SkipWithError("2_3_2 failed");
  run_ticks(state, c);
}
BENCHMARK(BM_Tick2_3_2_1920x1080)->Unit(benchmark::kMillisecond);

void BM_Tick2_7_1920x1080(benchmark::State& state) {
  CameraStation c;
  c.st->block().write_slot(5, "Line cam");
  c.st->block().write_slot(6, "MJPG");
  if (c.post("2_5") != "0") return state.SkipWithError("2_5 failed");
  c.st->block().write_slot(8, "128");
  c.st->block().write_slot(9, "0.33333");
  if (c.post("2_7") != "0") return state.SkipWithError("2_7 failed");
  run_ticks(state, c);
}
BENCHMARK(BM_Tick2_7_1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
