// Camera commands through the real station and the real shared block: a
// station started with synthetic cameras (--camera synthetic:cams) serves
// every camera command as the executive drives it, the continuous ones
// keeping the trigger raised; a camera that is unplugged while streaming and
// one plugged in later; and the network camera against a real HTTP server
// on 127.0.0.1 (pictures, 404, no answer, garbage, an endless body).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquire/image_files.h"
#include "measure/focus.h"
#include "measure/spots.h"
#include "station_process.h"
#include "support/camera_fixtures.h"
#include "support/http_server.h"
#include "testcharts/iso_chart.h"

namespace vorn::e2e {
namespace {

using test_support::HttpReply;

const Bitmap& disc() {
  static const Bitmap b = test_support::disc_picture(320, 240, 180, 110, 70);
  return b;
}

constexpr const char* kCameras =
    "[Lab]\nName=Lab cam\nFormats=320x240 YUYV, 1280x1024 MJPG\nPictures=disc.bmp\n"
    "FrameRate=20\nBrightness=-64,64,1,0,0,0\n"
    "[Fading]\nName=Fading cam\nFormats=320x240 YUYV\nFrameRate=20\nDisappear_after=15\n";

class CameraE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StationProcess::Options o = StationProcess::Options::not_started();
    o.extra_args = {"--camera", "synthetic:cams"};
    st_ = new StationProcess(o);
    st_->write_file("cams/cameras.inf", kCameras);
    save_bmp((st_->home() / "cams/disc.bmp").string(), disc());
    ASSERT_TRUE(st_->start()) << st_->log();
  }
  static void TearDownTestSuite() {
    delete st_;
    st_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(st().running()) << st().log();
    stop_live();
  }
  static StationProcess& st() { return *st_; }
  SharedBlock& block() { return st().block(); }

  // qrx run: the station's status code.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    const ProcResult r = st().qrx(args);
    last_err_ = r.err;
    return r.status;
  }

  bool wait_for(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Posts a continuous command as the executive does and waits for its
  // first write-back; the status it wrote ("" when none came in time).
  std::string post_live(const std::string& code, std::vector<std::pair<int, std::string>> p,
                        double seconds = 10) {
    for (const auto& [n, t] : p) block().write_slot(n, t);
    block().write_slot(3, "x");
    block().write_slot(4, code);
    block().write_slot(1, "1");
    return next_status(seconds);
  }
  // Waits for the next write-back of the running live command.
  std::string next_status(double seconds = 10) {
    block().write_slot(3, "x");
    if (!wait_for([&] { return block().read_slot(3) != "x"; }, seconds)) return "";
    return block().read_slot(3);
  }
  // Ends a live command: code 0 replaces it and lowers the trigger.
  void stop_live() {
    if (block().read_slot(1) != "1") return;
    block().write_slot(4, "0");
    EXPECT_TRUE(wait_for([&] { return block().read_slot(1) == "0"; }, 20));
  }

  std::string last_err_;

 private:
  static inline StationProcess* st_ = nullptr;
};

TEST_F(CameraE2E, CaptureCameraOpenFramesSnapshotAndClose) {
  ASSERT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0) << last_err_;
  EXPECT_EQ(post_live("2_7", {{8, "128"}, {9, "0.5"}}), "0");
  EXPECT_EQ(block().read_slot(1), "1") << "continuous";
  EXPECT_EQ(next_status(), "0") << "and again on the next tick";
  Bitmap work;
  const ChartPoint d = EdgeCenterOffset(disc(), work, 128, nullptr);
  EXPECT_EQ(block().read_slot(5), std::to_string(focus_count(disc(), rate_window(320, 240, 0.5f))));
  EXPECT_EQ(block().read_slot(6), std::to_string(d.x));
  EXPECT_EQ(block().read_slot(7), std::to_string(d.y));
  stop_live();
  EXPECT_EQ(post_live("2_6", {{5, "10"}, {6, "10"}, {7, "50"}, {8, "50"}}), "0");
  stop_live();
  EXPECT_EQ(post_live("2_10", {}), "0");
  stop_live();
  ASSERT_EQ(run({"2_8", "7=Lot1", "8=u1"}), 0) << last_err_;
  EXPECT_EQ(load_picture_file((st().home() / "Test_Result/Lot1/u1.bmp").string()), disc());
  EXPECT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0) << "the second 2_5 closes";
  EXPECT_EQ(run({"2_8", "7=Lot1", "8=u2"}), 1);
  EXPECT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0);
  EXPECT_EQ(run({"2_9"}), 0);
  EXPECT_EQ(run({"2_9"}), 1);
  EXPECT_EQ(run({"2_5", "5=Nikon", "6=yuy2"}), 1);
  EXPECT_NE(last_err_.find("2_5: no camera matches 'Nikon'"), std::string::npos) << last_err_;
}

// qrx run on a continuous code answers after its first completed tick with
// that tick's slots and says how to stop it; a request behind it is refused
// at once; --follow prints the ticks after it.
TEST_F(CameraE2E, QrxAnswersAContinuousCodeAfterItsFirstTick) {
  ASSERT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0) << last_err_;
  const auto t0 = std::chrono::steady_clock::now();
  ProcResult r = st().qrx({"run", "2_7", "8=128", "9=0.5", "--timeout", "10"});
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(r.status, 0) << r.err;
  Bitmap work;
  const ChartPoint d = EdgeCenterOffset(disc(), work, 128, nullptr);
  EXPECT_NE(r.out.find("6: " + std::to_string(d.x) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("'2_7' is continuous: it goes on running on every tick"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("set 1 0"), std::string::npos) << r.err;
  EXPECT_EQ(block().read_slot(1), "1") << "still running";

  r = st().qrx({"run", "0", "--timeout", "10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the continuous command '2_7' holds the trigger"), std::string::npos) << r.err;
  stop_live();

  r = st().qrx({"run", "2_7", "8=128", "9=0.5", "--follow", "--timeout", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t ticks = 0;
  for (size_t at = r.out.find("\n\n2: "); at != std::string::npos; at = r.out.find("\n\n2: ", at + 1)) ++ticks;
  EXPECT_GE(ticks, 2u) << r.out;  // at 100 ms a tick: about 9 after the first
  stop_live();
  EXPECT_EQ(run({"2_9"}), 0);
}

TEST_F(CameraE2E, WebCameraFramesPropertiesSavesAndChecks) {
  ASSERT_EQ(run({"2_1", "5=Lab cam", "6=1280*1024(MJPG)"}), 0) << last_err_;
  EXPECT_EQ(run({"2_2", "5=WebCamProperty.inf"}), 2) << "no such file";
  st().write_file("WebCamProperty.inf", "[Webcam Property]\nBrightness=30\n");
  ASSERT_EQ(run({"2_2", "5=WebCamProperty.inf"}), 0) << last_err_;
  ASSERT_EQ(run({"2_3"}), 0);
  st().write_file("shots/.keep", "");
  ASSERT_EQ(run({"2_4", "7=shots", "8=frame"}), 0) << last_err_;
  const Bitmap saved = load_picture_file((st().home() / "shots/frame.bmp").string());
  ASSERT_EQ(saved.width(), 1280);
  EXPECT_EQ(saved.pixel(0, 0), (Bgr{30, 30, 30})) << "the brightness reached the camera";
  ASSERT_EQ(run({"2_4_JPG", "7=shots/frame.jpg"}), 0);
  EXPECT_EQ(st().read_file("shots/frame.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(run({"2_3_4"}), 0);
  EXPECT_EQ(run({"2_3_5"}), 0);
  EXPECT_EQ(run({"65", "5=0", "6=255"}), 0);
  EXPECT_EQ(post_live("2_3_2", {}), "0");
  EXPECT_EQ(next_status(), "0");
  stop_live();
  EXPECT_EQ(post_live("2_3_3", {}), "0");
  stop_live();
  EXPECT_EQ(run({"2_3_1"}), 0);
  EXPECT_EQ(run({"2_3"}), 1) << "the video has stopped";
}

TEST_F(CameraE2E, UnpluggedWhileStreamingThenAnotherPluggedIn) {
  ASSERT_EQ(run({"2_1", "5=Fading", "6=yuy2"}), 0) << last_err_;
  EXPECT_EQ(post_live("2_3_2", {}), "0");
  // After 15 frames at 20 a second the camera is gone: status 1 on every tick.
  ASSERT_TRUE(wait_for([&] { return next_status(2) == "1"; }, 10));
  EXPECT_EQ(next_status(), "1");
  stop_live();
  EXPECT_EQ(run({"0"}), 0) << "the station serves other commands";
  EXPECT_EQ(run({"2_1", "5=Fading", "6=yuy2"}), 1);
  // A camera plugged in while the station runs is listed within a tick.
  st().write_file("cams/cameras.inf",
                  std::string(kCameras) + "[New]\nName=Late cam\nFormats=320x240 YUYV\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(run({"2_1", "5=late", "6=yuy2"}), 0) << last_err_;
  EXPECT_EQ(run({"2_3_1"}), 0);
}

// The web camera's size list pads widths and heights below 1000
// (" 320* 240(YUY2)"); slot 6 without those blanks still finds the entry.
TEST_F(CameraE2E, WebCameraSizeWithoutBlanksFindsAPaddedEntry) {
  ASSERT_EQ(run({"2_1", "5=Lab cam", "6=320*240"}), 0) << last_err_;
  ASSERT_EQ(run({"2_3"}), 0) << last_err_;
  st().write_file("shots/.keep", "");
  ASSERT_EQ(run({"2_4", "7=shots", "8=small"}), 0) << last_err_;
  EXPECT_EQ(load_picture_file((st().home() / "shots/small.bmp").string()).width(), 320);
  EXPECT_EQ(run({"2_1", "5=Lab cam", "6=640*480"}), 1);
  EXPECT_EQ(run({"2_3_1"}), 0);
}

// 2_7's rate: "0.01" lies below the decimal bound once single precision
// (0.0099999998) and is replaced by 0.33333, as a rate below 0.01 is.
TEST_F(CameraE2E, FocusRateOfOneHundredthIsReplaced) {
  ASSERT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0) << last_err_;
  EXPECT_EQ(post_live("2_7", {{8, "128"}, {9, "0.01"}}), "0");
  EXPECT_EQ(block().read_slot(5), std::to_string(focus_count(disc(), rate_window(320, 240, 0.33333f))));
  EXPECT_NE(block().read_slot(5), "0");
  stop_live();
  EXPECT_EQ(run({"2_9"}), 0);
}

// 2_7 on a frame with no edge at the threshold: the offsets keep the values
// of "nothing found" (-W/2, -H/2), and status 1 with a line says so.
TEST_F(CameraE2E, FocusCentreNotFoundIsStatusOne) {
  ASSERT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0) << last_err_;
  EXPECT_EQ(post_live("2_7", {{8, "255"}, {9, "0.5"}}), "1");
  EXPECT_EQ(block().read_slot(1), "1") << "the live command goes on";
  EXPECT_EQ(block().read_slot(5), std::to_string(focus_count(disc(), rate_window(320, 240, 0.5f))));
  EXPECT_EQ(block().read_slot(6), "-160");
  EXPECT_EQ(block().read_slot(7), "-120");
  stop_live();
  EXPECT_NE(st().log().find("2_7: centre not found (no row and no column with an edge on both sides"),
            std::string::npos)
      << st().log();
  EXPECT_EQ(post_live("2_7", {{8, "128"}, {9, "0.5"}}), "0") << "a disc at a threshold that shows it";
  stop_live();
  EXPECT_EQ(run({"2_9"}), 0);
}

// The capture camera is unplugged while open and plugged back: the next 2_5
// opens it again (the dead one is released, not taken for a camera to close)
// and 2_8 saves its frame.
TEST_F(CameraE2E, CaptureCameraReopensAfterItWasUnplugged) {
  ASSERT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0) << last_err_;
  st().write_file("cams/cameras.inf", "[Fading]\nName=Fading cam\nFormats=320x240 YUYV\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(run({"2_8", "7=Replug", "8=gone"}), 1) << "the camera is gone";
  st().write_file("cams/cameras.inf", kCameras);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(run({"2_5", "5=lab", "6=yuy2"}), 0) << last_err_;
  EXPECT_NE(last_err_.find("2_5: camera Lab cam was disconnected; released, opening the selected camera"),
            std::string::npos)
      << last_err_;
  ASSERT_EQ(run({"2_8", "7=Replug", "8=back"}), 0) << last_err_;
  EXPECT_EQ(load_picture_file((st().home() / "Test_Result/Replug/back.bmp").string()), disc());
  EXPECT_EQ(run({"2_9"}), 0) << "open, so 2_9 closes it";
}

// The network camera on a station of its own, whose slot 8 was never set.
class NetworkCameraE2E : public CameraE2E {};

TEST_F(NetworkCameraE2E, LiveViewSnapshotsAndFailures) {
  test_support::HttpServer server;
  server.route("/snap.jpg", HttpReply::jpeg(test_support::jpeg_bytes(disc(), 95)));
  server.route("/garbage", HttpReply::jpeg(std::string(20000, 'g')));
  server.route("/hang", HttpReply::hang());
  server.route("/endless", HttpReply::endless());
  const std::string snap = server.url("/snap.jpg");

  // A snapshot without a name (slot 8 never set): status 3, slot 7 lowered.
  block().write_slot(7, "1");
  EXPECT_EQ(post_live("2", {{5, snap}, {6, "1"}}), "3");
  EXPECT_EQ(block().read_slot(7), "0");
  EXPECT_EQ(block().read_slot(1), "1");
  EXPECT_EQ(next_status(), "0") << "the live view goes on";
  // With a name: the frame is saved and slot 7 drops.
  st().write_file("Test_Result/cam1/.keep", "");
  block().write_slot(8, "cam1");
  block().write_slot(7, "1");
  ASSERT_TRUE(wait_for([&] { return block().read_slot(7) == "0"; }));
  const Bitmap saved = load_picture_file((st().home() / "Test_Result/cam1/cam1.bmp").string());
  EXPECT_EQ(saved.width(), 320);
  // (136, 110) lies on the first target's outline, inside the white disc.
  EXPECT_NEAR(saved.pixel(136, 110).g, 255, 8) << "the frame without the targets";
  stop_live();

  // Failed fetches end the tick without write-back; the station stays up.
  for (const char* path : {"/missing", "/garbage", "/endless", "/hang"}) {
    SCOPED_TRACE(path);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(post_live("2", {{5, server.url(path)}}, 1.5), "");
    EXPECT_EQ(block().read_slot(1), "1");
    stop_live();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
    EXPECT_EQ(run({"0"}), 0);
  }
  // The endless body was cut off: the station's memory stays small.
  std::ifstream status("/proc/" + std::to_string(st().pid()) + "/status");
  std::string line;
  long rss_kb = 0;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) rss_kb = std::stol(line.substr(6));
  EXPECT_LT(rss_kb, 1024 * 1024);
  // An address that is not http(s) is refused with status 1.
  EXPECT_EQ(post_live("2", {{5, "file:///etc/passwd"}}), "1");
  stop_live();
}

// A frame without the chart in the live view keeps the crosses the chart's
// frames located: a following 6_1 works from them. On that last frame it
// finds none of the squares and says so (status 1, no regions to read); on
// the chart's picture it places them and 6_4 reads a region.
TEST_F(NetworkCameraE2E, FrameWithoutTheChartKeepsTheCrosses) {
  testcharts::IsoChartScene scene;
  scene.width = 1280, scene.height = 720, scene.blur = 1, scene.noise = 1;
  test_support::HttpServer server;
  server.route("/chart.jpg", HttpReply::jpeg(test_support::jpeg_bytes(testcharts::iso_chart(scene), 95)));
  server.route("/disc.jpg", HttpReply::jpeg(test_support::jpeg_bytes(test_support::disc_picture(1280, 720, 700, 300, 150), 95)));
  block().write_slot(7, "0");
  EXPECT_EQ(post_live("2", {{5, server.url("/chart.jpg")}, {6, "0"}}, 20), "0");
  block().write_slot(5, server.url("/disc.jpg"));
  EXPECT_EQ(next_status(20), "0");
  EXPECT_EQ(next_status(20), "0") << "a frame without the chart";
  stop_live();
  for (int n = 6; n <= 9; ++n) block().write_slot(n, "s");
  EXPECT_EQ(run({"6_1", "8=0.2", "9=0.15", "10=2", "11=1", "12=1"}), 1) << last_err_;
  EXPECT_EQ(last_err_.find("cal cross shape first."), std::string::npos) << last_err_;
  EXPECT_NE(last_err_.find("ISO 12233 chart not verified: square 1 ("), std::string::npos) << last_err_;
  for (int n = 6; n <= 9; ++n) block().write_slot(n, "s");
  ASSERT_EQ(run({"6_4", "10=5", "5=3"}), 0) << last_err_;
  for (int n = 6; n <= 9; ++n) EXPECT_EQ(block().read_slot(n), "s") << n;
  // The chart's own picture with the kept crosses.
  save_bmp((st().home() / "chart.bmp").string(), testcharts::iso_chart(scene));
  ASSERT_EQ(run({"1_1", "5=" + (st().home() / "chart.bmp").string()}), 0) << last_err_;
  ASSERT_EQ(run({"6_1", "8=0.2", "9=0.15", "10=2", "11=1", "12=1"}), 0) << last_err_;
  ASSERT_EQ(run({"6_4", "10=5", "5=3"}), 0) << last_err_;
  for (int n = 6; n <= 9; ++n) EXPECT_NE(block().read_slot(n), "s") << n;
}

}  // namespace
}  // namespace vorn::e2e
