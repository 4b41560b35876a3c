// Camera commands through the dispatcher against synthetic cameras: the
// selection rules, the capture camera's open/close, frames, focus and
// centre offset, snapshots; the web camera's frames, peak-hold reset,
// saves, off-centering and a camera that disappears; camera properties from
// a file; command 65; and the network camera against a local HTTP server.
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>

#include "acquire/camera/camera.h"
#include "acquire/camera/camera_rig.h"
#include "acquire/image_files.h"
#include "acquire/qt_env.h"
#include "measure/focus.h"
#include "measure/spots.h"
#include "station/commands/camera.h"
#include "station_fixture.h"
#include "support/camera_fixtures.h"
#include "support/http_server.h"
#include "support/pictures.h"

namespace vorn::test {
namespace {

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using test_support::HttpReply;
using test_support::pump_until;
using test_support::write_text;

// The frame of every camera: a white disc right of and above the centre.
const Bitmap& disc() {
  static const Bitmap b = test_support::disc_picture(200, 150, 110, 70, 40);
  return b;
}

constexpr const char* kCameras =
    "[Cam1]\nName=Logitech BRIO\nFormats=200x150 YUYV\nPictures=disc.bmp\n"
    "[Cam2]\nName=Logitech BRIO\nFormats=200x150 YUYV, 200x150 MJPG\nPictures=disc.bmp\n"
    "Brightness=-64,64,1,0,0,0\nGain=0,100,1,50,50,1\n"
    "[Cam3]\nName=Bench cam\nFormats=200x150 YUYV\nPictures=disc.bmp\n"
    "[Cam4]\nName=Fading cam\nFormats=200x150 YUYV\nPictures=disc.bmp\nFrameRate=50\n"
    "Disappear_after=2\n";

class CameraCommands : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    write_text(home / "cams" / "cameras.inf", kCameras);
    save_bmp((home / "cams" / "disc.bmp").string(), disc());
    install_cameras(*st, make_synthetic_backend((home / "cams").string()));
  }
  CameraRig& cams() { return st->cameras(); }
  // Runs a tick with slot 3 set to a sentinel first, so a tick that wrote
  // nothing shows.
  void tick(const std::string& code, std::initializer_list<std::pair<int, std::string>> p = {}) {
    block->write_slot(3, "x");
    run(code, p);
  }
  void open_capture() {
    tick("2_5", {{5, "Bench"}, {6, "yuy2"}});
    ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
    ASSERT_TRUE(cams().capture_open());
  }
};

// ---- Capture camera ------------------------------------------------------------

TEST_F(CameraCommands, CaptureOpensThenClosesAndTheLastMatchWins) {
  EXPECT_EQ(cams().device_texts(), (std::vector<std::string>{"Logitech BRIO", "Logitech BRIO(1)",
                                                              "Bench cam", "Fading cam"}));
  tick("2_5", {{5, "logitech brio"}, {6, "200"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(1), "0");
  EXPECT_EQ(cams().cams_index, 1) << "the bare name selects the last entry containing it";
  ASSERT_EQ(cams().ListBox_camsinfo.size(), 2u);
  EXPECT_EQ(cams().ListBox_camsinfo[1].text, " 200* 150(MJPG)");
  EXPECT_EQ(cams().camsinfo_index, 1);
  ASSERT_TRUE(cams().capture_open());
  EXPECT_EQ(cams().capture()->device().id, "Cam2");
  tick("2_5", {{5, "Logitech BRIO(1)"}, {6, "YUY2"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_FALSE(cams().capture_open()) << "the second 2_5 closes";
}

TEST_F(CameraCommands, NamesAndFormatsThatMatchNothingFail) {
  struct {
    const char* name;
    const char* format;
    const char* line;
  } cases[] = {
      {"Nikon", "200", "2_5: no camera matches 'Nikon'"},
      {"Bench", "200*150", "2_5: no format matches '200*150'"},  // the entry has blanks
      {"Bench", "MJPG", "2_5: no format matches 'MJPG'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    tick("2_5", {{5, c.name}, {6, c.format}});
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(st->lists.ListBox1.last(), c.line);
    EXPECT_FALSE(cams().capture_open());
  }
}

TEST_F(CameraCommands, CameraWhoseFormatsCannotBeListedIsTriedAgainWithoutWriteBack) {
  // Same number of cameras, so the lists stay - but Bench cam is no longer there.
  std::string moved = kCameras;
  moved.replace(moved.find("[Cam3]"), 6, "[Cam5]");
  write_text(home / "cams" / "cameras.inf", moved);
  tick("2_5", {{5, "Bench"}, {6, "yuy2"}});
  EXPECT_EQ(slot(3), "x") << "no write-back";
  EXPECT_EQ(slot(1), "1");
  const size_t lines = st->lists.ListBox1.size();
  EXPECT_EQ(st->lists.ListBox1.last(), "2_5: camera Bench cam is not connected");
  st->Ap_Thread();
  EXPECT_EQ(slot(3), "x");
  EXPECT_EQ(st->lists.ListBox1.size(), lines) << "said once";
}

TEST_F(CameraCommands, FramesWithoutACaptureCameraFailOnEveryTick) {
  for (const char* code : {"2_6", "2_7", "2_10", "2_8"}) {
    SCOPED_TRACE(code);
    tick(code, {{5, "1"}, {6, "1"}, {7, "2"}, {8, "2"}});
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(st->lists.ListBox1.last(),
              std::string(code) + ": no capture camera is open (command 2_5)");
  }
  EXPECT_EQ(slot(1), "0");  // 2_8 is not continuous
  tick("2_10");
  EXPECT_EQ(slot(1), "1");
  block->write_slot(3, "x");
  st->Ap_Thread();
  EXPECT_EQ(slot(3), "1") << "status 1 again on the next tick";
  tick("2_9");
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "2_9: no capture camera is open");
}

struct RateCase {
  const char* name;
  const char* slot9;
  float rate;  // 0: the command fails
};

class FocusCommand : public CameraCommands, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FocusCommand, RateRuleFocusCountAndCentreOffset) {
  const RateCase& c = GetParam();
  open_capture();
  tick("2_7", {{8, "128"}, {9, c.slot9}});
  EXPECT_EQ(slot(1), "1") << "continuous";
  if (c.rate == 0) {
    EXPECT_EQ(slot(3), "1");
    return;
  }
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(slot(5), std::to_string(focus_count(disc(), rate_window(200, 150, c.rate))));
  Bitmap work;
  const ChartPoint d = EdgeCenterOffset(disc(), work, 128, nullptr);
  EXPECT_EQ(slot(6), std::to_string(d.x));
  EXPECT_EQ(slot(7), std::to_string(d.y));
  EXPECT_NEAR(d.x, 10, 1);
  EXPECT_NEAR(d.y, -5, 1);
  EXPECT_EQ(st->images.Image1.picture, disc()) << "the working image is not changed";
}

INSTANTIATE_TEST_SUITE_P(
    Slot9, FocusCommand,
    ::testing::Values(RateCase{"Half", "0.5", 0.5f}, RateCase{"Five", "5", 0.33333f},
                      RateCase{"Text", "abc", 0.33333f}, RateCase{"Tiny", "0.001", 0.33333f},
                      RateCase{"Nan", "NAN", 0.33333f},
                      // "0.01" is just below the decimal 0.01 as a float: replaced.
                      RateCase{"Hundredth", "0.01", 0.33333f},
                      RateCase{"AboveHundredth", "0.0101", 0.0101f},
                      RateCase{"WholePicture", "1", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraCommands, FocusThresholdIsCheckedBeforeAnythingIsWritten) {
  open_capture();
  tick("2_7", {{5, "old"}, {8, "dark"}, {9, "0.5"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(slot(5), "old");
}

TEST_F(CameraCommands, RectangleAndCentreOffsetAreDrawn) {
  open_capture();
  tick("2_6", {{5, "100"}, {6, "60"}, {7, "120"}, {8, "80"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(st->images.Image1.picture.pixel(100, 70), (Bgr{0, 0, 255})) << "mask red on white";
  EXPECT_EQ(st->images.Image1.picture.pixel(5, 70), (Bgr{0, 0, 0}));
  tick("2_6", {{5, "a"}});
  EXPECT_EQ(slot(3), "1");
  tick("2_10");
  ASSERT_EQ(slot(3), "0");
  const Bitmap& ov = st->images.Image2.picture;
  ASSERT_EQ(ov.width(), 200);
  EXPECT_EQ(ov.pixel(100, 75 - 60), (Bgr{0, 0, 255})) << "vertical line through the centre";
  EXPECT_EQ(ov.pixel(100 - 60, 75), (Bgr{0, 0, 255})) << "horizontal line";
  EXPECT_EQ(ov.pixel(140, 40), (Bgr{255, 255, 255}));
}

TEST_F(CameraCommands, SnapshotGoesUnderTestResult) {
  open_capture();
  tick("2_8", {{7, "Lot7"}, {8, "unit1"}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(load_picture_file((home / "Test_Result/Lot7/unit1.bmp").string()), disc());
  st->set_test_folder("T");
  tick("2_8");
  EXPECT_EQ(slot(3), "0");
  EXPECT_TRUE(fs::exists(home / "Test_Result/T/T.bmp")) << "the test folder name wins";
  st->set_test_folder("");
  tick("2_8", {{7, "no/such"}, {8, "x"}});
  EXPECT_EQ(slot(3), "1") << "only one folder level is created";
  tick("2_8", {{7, ".."}, {8, "escaped"}});
  EXPECT_EQ(slot(3), "1") << "slot 7's folder stays below Test_Result";
  EXPECT_FALSE(fs::exists(home / "escaped.bmp"));
  tick("2_9");
  EXPECT_EQ(slot(3), "0");
  EXPECT_FALSE(cams().capture_open());
}

// ---- Web camera ------------------------------------------------------------------

TEST_F(CameraCommands, WebcamSizeIsComparedWithoutBlanksOnBothSides) {
  tick("2_1", {{5, "BRIO"}, {6, " ( m j p g ) "}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(cams().cams_index, 1);
  EXPECT_EQ(cams().kit_size_index, 1);
  EXPECT_EQ(cams().webcam()->format().pixel_format, fourcc('M', 'J', 'P', 'G'));
  // The camera's properties are read into the controls.
  EXPECT_TRUE(cams().properties.at(PropertyGroup::Image, 0).label_enabled);
  EXPECT_FALSE(cams().properties.at(PropertyGroup::Control, 0).label_enabled) << "no Pan";
  // The list pads " 200* 150(YUY2)"; without its blanks it holds "200*150".
  EXPECT_EQ(cams().ComboBox_CamsInfo[0].text, " 200* 150(YUY2)");
  tick("2_1", {{5, "BRIO"}, {6, "200*150(yuy2)"}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(cams().kit_size_index, 0);
  EXPECT_EQ(cams().ComboBox_CamsInfo[0].text, " 200* 150(YUY2)") << "the entries keep their blanks";
  tick("2_1", {{5, "BRIO"}, {6, "640*480"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "2_1: no format matches '640*480'");
  tick("2_1", {{5, "Leica"}, {6, "yuy2"}});
  EXPECT_EQ(slot(3), "1");
}

TEST_F(CameraCommands, FrameResetsPeakHoldOnlyWithFullBlack) {
  tick("2_3");
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "2_3: the web camera does not run (command 2_1)");
  tick("2_1", {{5, "Bench"}, {6, "yuy2"}});
  ASSERT_EQ(slot(3), "0");
  st->images.Image_compare.picture = test_support::filled(3, 3, {1, 2, 3});
  tick("2_3");
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(st->images.Image1.picture, disc());
  EXPECT_EQ(st->images.Image_compare.picture, test_support::filled(3, 3, {1, 2, 3}));
  save_bmp((home / "FullBlack.bmp").string(), test_support::filled(2, 2, {9, 9, 9}));
  tick("2_3");
  EXPECT_EQ(st->images.Image_compare.picture, Bitmap(200, 150));
  tick("2_3_4");
  EXPECT_TRUE(cams().peak_hold);
  tick("2_3_5");
  EXPECT_FALSE(cams().peak_hold);
  tick("2_3_1");
  EXPECT_FALSE(cams().webcam_running());
}

TEST_F(CameraCommands, WebcamFrameAndWorkingImageAreSaved) {
  tick("2_1", {{5, "Bench"}, {6, "yuy2"}});
  fs::create_directories(home / "shots");
  tick("2_4", {{7, "shots"}, {8, "f1"}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(load_picture_file((home / "shots/f1.bmp").string()), disc());
  tick("2_4", {{7, "missing"}, {8, "f1"}});
  EXPECT_EQ(slot(3), "1");
  tick("2_4_JPG", {{7, ".\\shots\\w.jpg"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(load_picture_file((home / "shots/w.jpg").string()).width(), 200);
}

TEST_F(CameraCommands, OffCenteringOnEveryTickUntilTheCameraDisappears) {
  tick("2_1", {{5, "Fading"}, {6, "yuy2"}});
  tick("2_3_2");
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(slot(1), "1");
  EXPECT_EQ(st->lists.ListBox1.last().rfind("point cnt= ", 0), 0u);
  ASSERT_TRUE(pump_until([&] { return !cams().webcam()->failure().empty(); }));
  block->write_slot(3, "x");
  st->Ap_Thread();
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "2_3_2: camera Fading cam was disconnected");
  EXPECT_EQ(cams().ListBox_cams.size(), 3u) << "the tick's refresh dropped it";
  block->write_slot(4, "0");
  st->Ap_Thread();
  EXPECT_EQ(slot(1), "0") << "the station serves other commands";
}

TEST_F(CameraCommands, PropertyFileOntoTheWebcam) {
  tick("2_2", {{5, "WebCamProperty.inf"}});
  EXPECT_EQ(slot(3), "1") << "no web camera";
  tick("2_1", {{5, "Logitech BRIO"}, {6, "YUY2"}});
  ASSERT_EQ(cams().webcam()->device().id, "Cam2");
  tick("2_2", {{5, "WebCamProperty.inf"}});
  EXPECT_EQ(slot(3), "2");
  write_text(home / "WebCamProperty.inf", "[Webcam Property]\nBrightness=40\nGain=x\n");
  tick("2_2", {{5, "WebCamProperty.inf"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(cams().webcam()->property(PropertyGroup::Image, 0)->value, 0) << "nothing applied";
  write_text(home / "WebCamProperty.inf", "[Webcam Property]\nBrightness=40\n");
  tick("2_2", {{5, "WebCamProperty.inf"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(cams().webcam()->property(PropertyGroup::Image, 0)->value, 40);
  EXPECT_EQ(cams().webcam()->property(PropertyGroup::Image, 9)->value, 100) << "999 clipped";
  Bitmap f;
  cams().webcam_frame(f);
  EXPECT_EQ(f.pixel(0, 0), (Bgr{40, 40, 40})) << "the brighter frame";
}

// ---- 65 --------------------------------------------------------------------------------

TEST_F(CameraCommands, OffCenteringCommandChecksItsBand) {
  tick("65", {{5, "40"}, {6, "60"}});
  EXPECT_EQ(slot(3), "1") << "no picture";
  st->images.Image1.picture = disc();
  for (const char* bad : {"abc", "256", "-1"}) {
    SCOPED_TRACE(bad);
    tick("65", {{5, bad}, {6, "60"}});
    EXPECT_EQ(slot(3), "1");
  }
  tick("65", {{5, "0"}, {6, "255"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(st->lists.ListBox1.last(), "point cnt= 30000");
}

// ---- Network camera ---------------------------------------------------------------------

class NetworkCamera : public CameraCommands {
 protected:
  void SetUp() override {
    CameraCommands::SetUp();
    server.route("/snap.jpg", HttpReply::jpeg(test_support::jpeg_bytes(
                                  test_support::filled(2000, 1000, {255, 255, 255}), 100)));
  }
  // Command 2 fetches beside the dispatcher: ticks (as the timer would)
  // until one has written back or taken a finished fetch, at most 5 s.
  void tick(const std::string& code, std::initializer_list<std::pair<int, std::string>> p = {}) {
    const uint64_t before = cams().network().results_taken();
    CameraCommands::tick(code, p);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (code == "2" && slot(3) == "x" && cams().network().results_taken() == before &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      block->write_slot(3, "x");
      st->Ap_Thread();
    }
  }
  test_support::HttpServer server;
};

TEST_F(NetworkCamera, LiveViewDrawsTheTargetsFirstOneSquare) {
  tick("2", {{5, server.url("/snap.jpg")}, {6, "1"}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(slot(1), "1") << "continuous";
  const Bitmap& p = st->images.Image1.picture;
  ASSERT_EQ(p.width(), 2000);
  const Bgr red{0, 0, 255}, white{255, 255, 255};
  // Half sizes (100, 100), (400, 200), (600, 300), (800, 400), (1000, 500).
  EXPECT_EQ(p.pixel(900, 500), red);
  EXPECT_EQ(p.pixel(1000, 400), red);
  EXPECT_EQ(p.pixel(896, 500), white);
  EXPECT_EQ(p.pixel(600, 500), red);
  EXPECT_EQ(p.pixel(1000, 300), red);
  EXPECT_EQ(p.pixel(200, 500), red);
  EXPECT_EQ(p.pixel(0, 500), red) << "the last target is the border";
  EXPECT_EQ(p.pixel(1000, 999), red);
  EXPECT_EQ(st->images.mark_pen_width, 4);
}

TEST_F(NetworkCamera, SnapshotHandshake) {
  fs::create_directories(home / "Test_Result/unit9");
  block->write_slot(7, "1");
  tick("2", {{5, server.url("/snap.jpg")}, {8, "unit9"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(slot(7), "0");
  EXPECT_EQ(load_picture_file((home / "Test_Result/unit9/unit9.bmp").string()).pixel(1000, 500),
            (Bgr{255, 255, 255}));
  // A save into a missing folder ends the tick; the request stays pending.
  st->set_test_folder("absent");
  block->write_slot(7, "1");
  tick("2");
  EXPECT_EQ(slot(3), "x");
  EXPECT_EQ(slot(7), "1");
  EXPECT_EQ(slot(1), "1");
}

TEST_F(NetworkCamera, SnapshotWithoutANameGivesStatusThree) {
  block->write_slot(7, "1");
  tick("2", {{5, server.url("/snap.jpg")}});
  EXPECT_EQ(slot(3), "3");
  EXPECT_EQ(slot(7), "0");
  EXPECT_EQ(slot(1), "1") << "the live view goes on";
  tick("2");
  EXPECT_EQ(slot(3), "0");
}

TEST_F(NetworkCamera, SnapshotNameLeadingOutOfTestResultIsRefused) {
  block->write_slot(7, "1");
  tick("2", {{5, server.url("/snap.jpg")}, {8, ".."}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(slot(7), "0") << "the request is answered";
  EXPECT_FALSE(fs::exists(home / "...bmp"));
  EXPECT_NE(st->lists.ListBox1.last().find("leads out of Test_Result"), std::string::npos)
      << st->lists.ListBox1.last();
}

TEST_F(NetworkCamera, FailedFetchesEndTheTickAndBadAddressesFail) {
  server.route("/garbage", HttpReply::jpeg(std::string(5000, 'g')));
  for (const char* path : {"/missing", "/garbage"}) {
    SCOPED_TRACE(path);
    tick("2", {{5, server.url(path)}});
    EXPECT_EQ(slot(3), "x") << "no write-back";
    EXPECT_EQ(slot(1), "1");
  }
  tick("2", {{5, "file:///etc/passwd"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(),
            "2: 'file:///etc/passwd' is not an http:// or https:// address of a network camera");
  const size_t lines = st->lists.ListBox1.size();
  st->Ap_Thread();
  EXPECT_EQ(st->lists.ListBox1.size(), lines) << "said once";
}

}  // namespace
}  // namespace vorn::test
