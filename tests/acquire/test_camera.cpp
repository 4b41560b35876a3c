// Cameras without hardware: list texts and selection rules, the V4L2
// backend's format list and control mapping against a device stand-in,
// frame conversion through libv4lconvert, the synthetic backend (frames,
// properties, unplugging), the camera lists and the web camera's peak hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "acquire/camera/camera.h"
#include "acquire/camera/camera_properties.h"
#include "acquire/camera/camera_rig.h"
#include "acquire/camera/v4l2_device.h"
#include "acquire/image_files.h"
#include "base/message_list.h"
#include "support/camera_fixtures.h"
#include "support/pictures.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test_support::pump_until;
using test_support::write_text;

// ---- List texts and selection ------------------------------------------------------

struct NameCase {
  const char* code;
  const char* name;
};

class SubtypeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SubtypeNames, FormatNameFollowsTheSubtypeTable) {
  const NameCase& c = GetParam();
  EXPECT_EQ(subtype_name(*parse_fourcc(c.code)), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SubtypeNames,
    ::testing::Values(NameCase{"YUYV", "YUY2"}, NameCase{"MJPG", "MJPG"}, NameCase{"RGB3", "RGB24"},
                      NameCase{"BGR3", "RGB24"}, NameCase{"UYVY", "UYVY"}, NameCase{"YU12", "IYUV"},
                      NameCase{"XR24", "RGB32"}, NameCase{"GREY", "GREY"}, NameCase{"H264", "H264"},
                      NameCase{"Y16 ", "Y16 "}),
    [](const auto& info) { return std::string(info.param.code, 3) + std::to_string(info.index); });

TEST(CameraTexts, FormatTextPadsSizesToFourCharacters) {
  EXPECT_EQ(format_text({fourcc('M', 'J', 'P', 'G'), 1920, 1080}), "1920*1080(MJPG)");
  EXPECT_EQ(format_text({fourcc('Y', 'U', 'Y', 'V'), 640, 480}), " 640* 480(YUY2)");
  EXPECT_EQ(format_text({fourcc('Z', 'Z', 'Z', 'Z'), 12345, 7}), "12345*   7(ZZZZ)");
  EXPECT_EQ(kSubtypeNames.size(), 36u);
  EXPECT_EQ(kSubtypeNames.front(), "CLPL");
  EXPECT_EQ(kSubtypeNames.back(), "IA44");
}

TEST(CameraTexts, DuplicateNamesCountTheEarlierEntries) {
  EXPECT_EQ(device_list_texts({"Logitech BRIO", "Cam", "Logitech BRIO", "Logitech BRIO"}),
            (std::vector<std::string>{"Logitech BRIO", "Cam", "Logitech BRIO(1)",
                                      "Logitech BRIO(2)"}));
}

TEST(CameraTexts, LastLowerCasedContainingEntryWins) {
  const std::vector<std::string> cams = {"Logitech BRIO", "HD Cam", "Logitech BRIO(1)"};
  struct {
    const char* needle;
    int index;
  } cases[] = {{"Logitech BRIO(1)", 2}, {"logitech brio", 2}, {"hd", 1}, {"", 2}, {"x", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(last_containing(cams, c.needle), c.index);
  }
  // The entries keep their blanks: a size without them does not match.
  const std::vector<std::string> sizes = {" 640* 480(YUY2)", "1920*1080(MJPG)"};
  EXPECT_EQ(last_containing(sizes, "640*480(YUY2)"), -1);
  EXPECT_EQ(last_containing(sizes, "1920*1080(mjpg)"), 1);
}

TEST(CameraSetting, OnlyV4l2OrASyntheticFolder) {
  EXPECT_TRUE(valid_camera_setting(""));
  EXPECT_TRUE(valid_camera_setting("v4l2"));
  EXPECT_TRUE(valid_camera_setting("synthetic:cams"));
  EXPECT_FALSE(valid_camera_setting("synthetic:"));
  EXPECT_FALSE(valid_camera_setting("usb"));
  EXPECT_THROW(make_camera_backend("synthetic:does-not-exist", "/tmp"), CameraError);
  // A folder without devices lists none.
  char tmpl[] = "/tmp/vorn-v4l2-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  write_text(fs::path(tmpl) / "video0", "not a device node");
  EXPECT_TRUE(make_v4l2_backend(tmpl)->devices().empty());
  fs::remove_all(tmpl);
}

// ---- A V4L2 device stand-in -------------------------------------------------------------

struct FakeDevice {
  struct Format {
    uint32_t code;
    std::vector<std::pair<int, int>> sizes;  // discrete
    bool stepwise = false;                   // then sizes[0] is the largest
    bool unsized = false;                    // ENUM_FRAMESIZES fails; TRY_FMT answers
  };
  std::vector<Format> formats;
  struct Control {
    v4l2_queryctrl q{};
    int32_t value = 0;
    bool refuse = false;
  };
  std::map<uint32_t, Control> controls;
  std::vector<std::pair<uint32_t, int32_t>> writes;

  void add_control(uint32_t id, int32_t min, int32_t max, int32_t step, int32_t def, int32_t value,
                   uint32_t flags = 0) {
    Control c;
    c.q.id = id;
    c.q.minimum = min;
    c.q.maximum = max;
    c.q.step = step;
    c.q.default_value = def;
    c.q.flags = flags;
    c.value = value;
    controls[id] = c;
  }

  DeviceIoctl ioctl() {
    return [this](unsigned long req, void* arg) { return answer(req, arg); };
  }

  int fail(int e) {
    errno = e;
    return -1;
  }

  int answer(unsigned long req, void* arg) {
    switch (req) {
      case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        if (f->index >= formats.size()) return fail(EINVAL);
        f->pixelformat = formats[f->index].code;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        for (const Format& f : formats) {
          if (f.code != s->pixel_format) continue;
          if (f.unsized || s->index >= f.sizes.size()) return fail(EINVAL);
          if (f.stepwise) {
            s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
            s->stepwise = {16, uint32_t(f.sizes[0].first), 16, 16, uint32_t(f.sizes[0].second), 16};
          } else {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {uint32_t(f.sizes[s->index].first), uint32_t(f.sizes[s->index].second)};
          }
          return 0;
        }
        return fail(EINVAL);
      }
      case VIDIOC_TRY_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        f->fmt.pix.width = 800;
        f->fmt.pix.height = 600;
        return 0;
      }
      case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        auto it = controls.find(q->id);
        if (it == controls.end()) return fail(EINVAL);
        *q = it->second.q;
        return 0;
      }
      case VIDIOC_G_CTRL:
      case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        auto it = controls.find(c->id);
        if (it == controls.end()) return fail(EINVAL);
        if (req == VIDIOC_G_CTRL) {
          c->value = it->second.value;
          return 0;
        }
        if (it->second.refuse) return fail(EACCES);
        writes.emplace_back(c->id, c->value);
        it->second.value = c->value;
        return 0;
      }
    }
    return fail(ENOTTY);
  }
};

TEST(V4l2Formats, DiscreteSizesRangesAndUnlistedSizes) {
  FakeDevice d;
  const uint32_t mjpg = fourcc('M', 'J', 'P', 'G'), yuyv = fourcc('Y', 'U', 'Y', 'V'),
                 grey = fourcc('G', 'R', 'E', 'Y');
  d.formats = {{mjpg, {{1920, 1080}, {640, 480}}},
               {yuyv, {{1280, 720}}, true},
               {grey, {}, false, true}};
  const auto f = enumerate_formats(d.ioctl());
  EXPECT_EQ(f, (std::vector<CameraFormat>{
                   {mjpg, 1920, 1080}, {mjpg, 640, 480}, {yuyv, 1280, 720}, {grey, 800, 600}}));
}

TEST(V4l2Capabilities, OnlyStreamingCaptureNodes) {
  v4l2_capability cap{};
  cap.capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE |
                     V4L2_CAP_STREAMING;
  cap.device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;  // the metadata node
  EXPECT_FALSE(is_capture_device(cap));
  cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  EXPECT_TRUE(is_capture_device(cap));
  cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;  // no streaming
  EXPECT_FALSE(is_capture_device(cap));
}

TEST(V4l2Controls, EveryPropertyHasItsControlOrNone) {
  int mapped = 0;
  for (PropertyGroup g : {PropertyGroup::Image, PropertyGroup::Control})
    for (int i = 0; i < property_count(g); ++i) mapped += v4l2_controls_of(g, i).has_value();
  EXPECT_EQ(mapped, 15);  // ColorEnable and Roll have no V4L2 control
  EXPECT_FALSE(v4l2_controls_of(PropertyGroup::Image, 6));
  EXPECT_FALSE(v4l2_controls_of(PropertyGroup::Control, 2));
  EXPECT_EQ(v4l2_controls_of(PropertyGroup::Image, 9)->value, uint32_t(V4L2_CID_GAIN));
  EXPECT_EQ(v4l2_controls_of(PropertyGroup::Image, 9)->automatic, uint32_t(V4L2_CID_AUTOGAIN));
  EXPECT_EQ(v4l2_controls_of(PropertyGroup::Control, 6)->automatic, uint32_t(V4L2_CID_FOCUS_AUTO));
  EXPECT_FALSE(v4l2_controls_of(PropertyGroup::Control, 7));
}

TEST(V4l2Controls, SettingsFromTheDeviceAndUnsupportedOnes) {
  FakeDevice d;
  d.add_control(V4L2_CID_BRIGHTNESS, -64, 64, 1, 0, 12);
  d.add_control(V4L2_CID_CONTRAST, 0, 95, 1, 32, 40, V4L2_CTRL_FLAG_DISABLED);
  d.add_control(V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 1, 250, 300);
  d.add_control(V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, 3, V4L2_EXPOSURE_APERTURE_PRIORITY);
  d.add_control(V4L2_CID_GAIN, 0, 255, 1, 0, 5);
  d.add_control(V4L2_CID_AUTOGAIN, 0, 1, 1, 1, 0);
  const auto io = d.ioctl();
  EXPECT_EQ(read_property(io, PropertyGroup::Image, 0), (PropertySettings{-64, 64, 1, 0, 12, false}));
  EXPECT_FALSE(read_property(io, PropertyGroup::Image, 1)) << "a disabled control";
  EXPECT_FALSE(read_property(io, PropertyGroup::Image, 2)) << "a missing control";
  EXPECT_FALSE(read_property(io, PropertyGroup::Image, 6)) << "no V4L2 control";
  EXPECT_EQ(read_property(io, PropertyGroup::Control, 4),
            (PropertySettings{3, 2047, 1, 250, 300, true}));
  EXPECT_EQ(read_property(io, PropertyGroup::Image, 9), (PropertySettings{0, 255, 1, 0, 5, false}));
}

TEST(V4l2Controls, ManualSwitchesAutomaticOffBeforeTheClippedValue) {
  FakeDevice d;
  d.add_control(V4L2_CID_EXPOSURE_ABSOLUTE, 3, 2047, 1, 250, 300);
  d.add_control(V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, 3, V4L2_EXPOSURE_APERTURE_PRIORITY);
  d.add_control(V4L2_CID_SATURATION, 0, 100, 1, 50, 50);
  const auto io = d.ioctl();
  ASSERT_TRUE(write_property(io, PropertyGroup::Control, 4, 5000, false));
  EXPECT_EQ(d.writes, (std::vector<std::pair<uint32_t, int32_t>>{
                          {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
                          {V4L2_CID_EXPOSURE_ABSOLUTE, 2047}}));
  d.writes.clear();
  ASSERT_TRUE(write_property(io, PropertyGroup::Control, 4, 1, true));
  EXPECT_EQ(d.writes, (std::vector<std::pair<uint32_t, int32_t>>{
                          {V4L2_CID_EXPOSURE_ABSOLUTE, 3},
                          {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}}));
  // A camera that refuses manual mode keeps its value untouched.
  d.writes.clear();
  d.controls[V4L2_CID_EXPOSURE_AUTO].refuse = true;
  EXPECT_FALSE(write_property(io, PropertyGroup::Control, 4, 100, false));
  EXPECT_TRUE(d.writes.empty());
  // Without an automatic control the value is all there is.
  EXPECT_TRUE(write_property(io, PropertyGroup::Image, 3, -7, true));
  EXPECT_EQ(d.controls[V4L2_CID_SATURATION].value, 0);
  EXPECT_FALSE(write_property(io, PropertyGroup::Image, 6, 1, false));
}

// ---- Frame conversion -----------------------------------------------------------------------

TEST(FrameConversion, YuyvToBlueGreenRed) {
  FrameConverter conv;
  // Four pixels a row, two rows: grey levels, then a red-shifted pair.
  const uint8_t yuyv[] = {16, 128, 128, 128, 235, 128, 200, 128,
                          100, 128, 100, 255, 100, 128, 100, 255};
  Bitmap out;
  conv.convert({fourcc('Y', 'U', 'Y', 'V'), 4, 2}, 0, yuyv, sizeof yuyv, out);
  ASSERT_EQ(out.width(), 4);
  ASSERT_EQ(out.height(), 2);
  EXPECT_EQ(out.pixel(0, 0), (Bgr{16, 16, 16}));
  EXPECT_EQ(out.pixel(1, 0), (Bgr{128, 128, 128}));
  EXPECT_EQ(out.pixel(2, 0), (Bgr{235, 235, 235}));
  EXPECT_EQ(out.pixel(3, 0), (Bgr{200, 200, 200}));
  const Bgr red = out.pixel(0, 1);
  EXPECT_GT(red.r, 200);
  EXPECT_LT(red.g, 60);
  EXPECT_NEAR(red.b, 100, 2);
}

TEST(FrameConversion, MjpgFrameDecodesToThePicture) {
  Bitmap pic(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      pic.set_pixel(x, y, x < 32 ? (y < 24 ? Bgr{0, 0, 255} : Bgr{0, 255, 0})
                                 : (y < 24 ? Bgr{255, 0, 0} : Bgr{128, 128, 128}));
  const std::string jpg = test_support::jpeg_bytes(pic, 100);
  FrameConverter conv;
  Bitmap out;
  conv.convert({fourcc('M', 'J', 'P', 'G'), 64, 48}, 0,
               reinterpret_cast<const uint8_t*>(jpg.data()), jpg.size(), out);
  ASSERT_EQ(out.width(), 64);
  for (auto [x, y] : {std::pair{10, 10}, std::pair{50, 10}, std::pair{10, 40}, std::pair{50, 40}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const Bgr a = pic.pixel(x, y), b = out.pixel(x, y);
    EXPECT_NEAR(a.b, b.b, 6);
    EXPECT_NEAR(a.g, b.g, 6);
    EXPECT_NEAR(a.r, b.r, 6);
  }
}

TEST(FrameConversion, BrokenFramesAreRefused) {
  FrameConverter conv;
  Bitmap out;
  const std::vector<uint8_t> garbage(5000, 0x5A);
  EXPECT_THROW(conv.convert({fourcc('M', 'J', 'P', 'G'), 64, 48}, 0, garbage.data(),
                            garbage.size(), out),
               CameraError);
  const uint8_t short_yuyv[8] = {};
  EXPECT_THROW(conv.convert({fourcc('Y', 'U', 'Y', 'V'), 64, 48}, 0, short_yuyv,
                            sizeof short_yuyv, out),
               CameraError);
  EXPECT_THROW(conv.convert({fourcc('Y', 'U', 'Y', 'V'), 0, 48}, 0, short_yuyv, 8, out),
               CameraError);
}

// ---- Synthetic cameras ----------------------------------------------------------------------------

class SyntheticCameras : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-cams-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    save_bmp((dir / "a.bmp").string(), test_support::filled(8, 6, {10, 20, 30}));
    save_bmp((dir / "b.bmp").string(), test_support::filled(8, 6, {200, 5, 90}));
  }
  void TearDown() override { fs::remove_all(dir); }
  void devices(const std::string& text) { write_text(dir / "cameras.inf", text); }
  std::unique_ptr<CameraBackend> backend() { return make_synthetic_backend(dir.string()); }

  fs::path dir;
};

TEST_F(SyntheticCameras, BadDeviceFilesAreRefusedAtStart) {
  const char* bad[] = {
      "[C]\nName=X\n",                                  // no format
      "[C]\nFormats=640 x 480 MJPG\n",                  // not WxH CODE
      "[C]\nFormats=640x480 MJPEG\n",                   // five characters
      "[C]\nFormats=0x480 MJPG\n",                      // empty size
      "[C]\nFormats=40000x480 MJPG\n",                  // beyond the bound
      "[C]\nFormats=8x6 MJPG\nFrameRate=0\n",           // no frames
      "[C]\nFormats=8x6 MJPG\nBrightness=0,10,1,5\n",   // five numbers
      "[C]\nFormats=8x6 MJPG\nGain=10,0,1,5,5,0\n",     // min above max
      "[C]\nFormats=8x6 MJPG\nGain=0,10,1,5,11,0\n",    // value outside
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    devices(text);
    EXPECT_THROW(backend(), CameraError);
  }
  fs::remove(dir / "cameras.inf");
  EXPECT_THROW(backend(), CameraError);
}

TEST_F(SyntheticCameras, FramesCycleThroughThePicturesScaledToTheFormat) {
  devices("[Cam1]\nName=Lab cam\nFormats=8x6 YUYV, 16x12 MJPG\nPictures=*.bmp\nFrameRate=50\n");
  auto b = backend();
  const auto devs = b->devices();
  ASSERT_EQ(devs.size(), 1u);
  EXPECT_EQ(devs[0].name, "Lab cam");
  EXPECT_EQ(b->formats(devs[0]), (std::vector<CameraFormat>{{fourcc('Y', 'U', 'Y', 'V'), 8, 6},
                                                             {fourcc('M', 'J', 'P', 'G'), 16, 12}}));
  EXPECT_THROW(b->open(devs[0], {fourcc('Y', 'U', 'Y', 'V'), 9, 6}), CameraError);
  auto s = b->open(devs[0], {fourcc('M', 'J', 'P', 'G'), 16, 12});
  Bitmap f;
  s->grab(f, 0);
  EXPECT_EQ(f, test_support::filled(16, 12, {10, 20, 30}));
  int frames = 0;
  s->set_frame_handler([&] { ++frames; });
  ASSERT_TRUE(pump_until([&] { return frames >= 1; }));
  s->grab(f, 0);
  EXPECT_EQ(f, test_support::filled(16, 12, {200, 5, 90}));
  EXPECT_FALSE(s->property(PropertyGroup::Image, 0)) << "no Brightness in the file";
}

// The Pictures pattern is a name from an INF value: it stays inside the
// camera folder.
TEST_F(SyntheticCameras, PicturesPatternStaysInTheCameraFolder) {
  const fs::path beside = dir.parent_path() / (dir.filename().string() + "-beside");
  fs::create_directories(beside);
  save_bmp((beside / "c.bmp").string(), test_support::filled(8, 6, {1, 2, 3}));
  fs::create_symlink(beside, dir / "link");
  for (const std::string& pattern : {"../" + beside.filename().string() + "/*.bmp", beside.string() + "/*.bmp",
                                    std::string("link/*.bmp"), std::string(".hidden/*.bmp")}) {
    SCOPED_TRACE(pattern);
    devices("[Cam]\nFormats=8x6 YUYV\nPictures=" + pattern + "\n");
    auto b = backend();
    try {
      b->open(b->devices().at(0), {fourcc('Y', 'U', 'Y', 'V'), 8, 6});
      ADD_FAILURE() << "opened";
    } catch (const CameraError& e) {
      EXPECT_NE(std::string(e.what()).find("Pictures \"" + pattern + "\""), std::string::npos) << e.what();
    }
  }
  fs::remove_all(beside);
}

TEST_F(SyntheticCameras, PatternMovesAndBrightnessShiftsTheFrames) {
  devices("[Cam]\nFormats=120x90 YUYV\nFrameRate=60\nBrightness=-64,64,1,0,0,0\n");
  auto b = backend();
  auto s = b->open(b->devices().at(0), {fourcc('Y', 'U', 'Y', 'V'), 120, 90});
  Bitmap first, later;
  s->grab(first, 0);
  int frames = 0;
  s->set_frame_handler([&] { ++frames; });
  ASSERT_TRUE(pump_until([&] { return frames >= 3; }));
  s->grab(later, 0);
  EXPECT_NE(first, later) << "the disc moves";
  ASSERT_TRUE(s->set_property(PropertyGroup::Image, 0, 100, false));
  EXPECT_EQ(s->property(PropertyGroup::Image, 0), (PropertySettings{-64, 64, 1, 0, 64, false}));
  Bitmap bright;
  s->grab(bright, 0);
  const Bgr corner = later.pixel(0, 89), lifted = bright.pixel(0, 89);
  EXPECT_EQ(lifted.g, std::min(255, corner.g + 64));
  EXPECT_FALSE(s->set_property(PropertyGroup::Control, 0, 1, false)) << "no Pan";
}

TEST_F(SyntheticCameras, CameraDisappearsAfterItsFramesAndReturnsWithTheFile) {
  const std::string text = "[Cam]\nFormats=8x6 YUYV\nFrameRate=60\nDisappear_after=3\n";
  devices(text);
  auto b = backend();
  auto s = b->open(b->devices().at(0), {fourcc('Y', 'U', 'Y', 'V'), 8, 6});
  ASSERT_TRUE(pump_until([&] { return !s->failure().empty(); }));
  EXPECT_EQ(s->failure(), "camera Cam was disconnected");
  Bitmap f;
  EXPECT_THROW(s->grab(f, 0), CameraError);
  EXPECT_TRUE(b->devices().empty());
  EXPECT_THROW(b->formats({"Cam", "Cam"}), CameraError);
  devices(text + "; plugged in again\n");
  EXPECT_EQ(b->devices().size(), 1u);
}

// ---- Camera lists and the web camera ---------------------------------------------------------------------

TEST_F(SyntheticCameras, ListsRefreshOnlyWhenTheNumberOfCamerasChanges) {
  devices("[A]\nName=BRIO\nFormats=8x6 YUYV\n[B]\nName=BRIO\nFormats=8x6 YUYV\n");
  CameraRig rig;
  rig.set_backend(backend());
  ASSERT_EQ(rig.ListBox_cams.size(), 2u);
  EXPECT_EQ(rig.ListBox_cams[1].text, "BRIO(1)");
  EXPECT_EQ(rig.ListBox_cams[1].dup_index, 1);
  EXPECT_EQ(rig.ComboBox_Cams, (std::vector<std::string>{"BRIO", "BRIO"}));
  EXPECT_FALSE(rig.refresh());
  devices("[A]\nName=Other\nFormats=8x6 YUYV\n[B]\nName=BRIO\nFormats=8x6 YUYV\n");
  EXPECT_FALSE(rig.refresh()) << "same count: the lists stay";
  EXPECT_EQ(rig.ListBox_cams[0].text, "BRIO");
  devices("[B]\nName=BRIO\nFormats=8x6 YUYV\n");
  EXPECT_TRUE(rig.refresh());
  EXPECT_EQ(rig.device_texts(), (std::vector<std::string>{"BRIO"}));
  devices("garbage\n");
  EXPECT_TRUE(rig.refresh());
  EXPECT_EQ(rig.ComboBox_Cams, (std::vector<std::string>{"No cameras found."}));
  EXPECT_THROW(rig.list_formats(0), CameraError);
}

TEST_F(SyntheticCameras, PeakHoldKeepsTheLargestValueOfEachChannel) {
  devices("[Cam]\nFormats=8x6 YUYV\nPictures=*.bmp\nFrameRate=60\n");
  CameraRig rig;
  rig.set_backend(backend());
  ImageHolders holders;
  rig.holders = &holders;
  rig.ComboBox_CamsInfo = rig.webcam_sizes(0);
  rig.peak_hold = true;
  rig.start_webcam(0, 0);
  ASSERT_TRUE(pump_until([&] { return rig.frames_shown() >= 2; }));
  // Frames a (10, 20, 30) and b (200, 5, 90) alternate: the maximum of both.
  EXPECT_EQ(holders.Image1.picture, test_support::filled(8, 6, {200, 20, 90}));
  EXPECT_EQ(holders.Image_compare.picture, holders.Image1.picture);
  rig.peak_hold = false;
  const uint64_t n = rig.frames_shown();
  ASSERT_TRUE(pump_until([&] { return rig.frames_shown() > n; }));
  const Bitmap& shown = holders.Image1.picture;
  EXPECT_TRUE(shown == test_support::filled(8, 6, {10, 20, 30}) ||
              shown == test_support::filled(8, 6, {200, 5, 90}));
  rig.stop_webcam();
  Bitmap f;
  EXPECT_THROW(rig.webcam_frame(f), CameraError);
}

// ---- Property controls ----------------------------------------------------------------------------------

class PropertyControls : public SyntheticCameras {
 protected:
  void SetUp() override {
    SyntheticCameras::SetUp();
    devices("[Cam]\nFormats=8x6 YUYV\n"
            "Brightness=-64,64,1,0,10,0\nGain=0,100,5,20,30,1\n"
            "Zoom=100,500,1,100,100,0\nExposure=3,2047,1,250,300,1\nFocus=0,250,5,0,0,1\n");
    b = backend();
    cam = b->open(b->devices().at(0), {fourcc('Y', 'U', 'Y', 'V'), 8, 6});
    panel.read_properties(cam.get());
  }
  std::unique_ptr<CameraBackend> b;
  std::unique_ptr<CameraStream> cam;
  PropertyPanel panel;
};

TEST_F(PropertyControls, ReadingDisablesUnsupportedAndFollowsAutomaticMode) {
  const PropertyControl& bright = panel.at(PropertyGroup::Image, 0);
  EXPECT_TRUE(bright.label_enabled && bright.box_enabled && bright.slider_enabled);
  EXPECT_EQ(bright.position, 10);
  EXPECT_TRUE(bright.box_checked) << "automatic mode off: the box is checked";
  EXPECT_TRUE(panel.at(PropertyGroup::Image, 9).slider_enabled);
  EXPECT_FALSE(panel.at(PropertyGroup::Image, 9).box_checked);
  const PropertyControl& pan = panel.at(PropertyGroup::Control, 0);
  EXPECT_FALSE(pan.label_enabled || pan.box_enabled || pan.slider_enabled);
  // A camera control's slider is enabled only in automatic mode.
  EXPECT_FALSE(panel.at(PropertyGroup::Control, 3).slider_enabled);
  EXPECT_TRUE(panel.at(PropertyGroup::Control, 4).slider_enabled);
}

TEST_F(PropertyControls, SliderAndBoxChangesReachTheCamera) {
  EXPECT_EQ(panel.slider_changed(cam.get(), PropertyGroup::Image, 0, 999), 64);
  EXPECT_EQ(cam->property(PropertyGroup::Image, 0)->value, 64);
  EXPECT_FALSE(cam->property(PropertyGroup::Image, 0)->auto_mode) << "box checked: manual";
  panel.box_clicked(cam.get(), PropertyGroup::Image, 0, false);
  EXPECT_TRUE(cam->property(PropertyGroup::Image, 0)->auto_mode);
  EXPECT_EQ(cam->property(PropertyGroup::Image, 0)->value, 0) << "the default";
  panel.box_clicked(cam.get(), PropertyGroup::Image, 9, true);
  EXPECT_FALSE(panel.at(PropertyGroup::Image, 9).slider_enabled);
  EXPECT_EQ(panel.at(PropertyGroup::Image, 9).position, 20) << "moved to the default";
  panel.box_clicked(cam.get(), PropertyGroup::Control, 3, true);
  EXPECT_EQ(panel.at(PropertyGroup::Control, 3).position, 100);
  const uint64_t rev = panel.revision();
  panel.box_clicked(cam.get(), PropertyGroup::Control, 0, true);  // no Pan: nothing
  EXPECT_EQ(panel.revision(), rev);
}

TEST_F(PropertyControls, PropertyFileClipsMissingKeysAndRefusesGarbage) {
  const fs::path file = dir / "WebCamProperty.inf";
  write_text(file, "[Webcam Property]\nBrightness=-100\nGain=42\nExposure=500\n");
  MessageList memo;
  panel.apply_property_file(cam.get(), file.string(), &memo);
  EXPECT_EQ(cam->property(PropertyGroup::Image, 0)->value, -64) << "below the minimum";
  EXPECT_EQ(cam->property(PropertyGroup::Image, 9)->value, 42);
  EXPECT_EQ(cam->property(PropertyGroup::Control, 4)->value, 500);
  EXPECT_EQ(cam->property(PropertyGroup::Control, 3)->value, 500) << "missing: 999, clipped";
  EXPECT_TRUE(cam->property(PropertyGroup::Control, 3)->auto_mode);
  EXPECT_EQ(memo.size(), 2u) << "one 'set the image' per supported image property";
  EXPECT_FALSE(panel.at(PropertyGroup::Control, 6).box_enabled) << "Focus";
  EXPECT_FALSE(panel.at(PropertyGroup::Control, 6).box_checked);
  EXPECT_TRUE(panel.at(PropertyGroup::Control, 4).box_enabled);
  EXPECT_FALSE(panel.at(PropertyGroup::Control, 1).label_enabled) << "no Tilt";

  for (const char* text : {"[Webcam Property]\nGain=4x\n", "[Other]\nGain=4\n", "\x01\x02garbage"}) {
    SCOPED_TRACE(text);
    write_text(file, text);
    EXPECT_THROW(panel.apply_property_file(cam.get(), file.string(), &memo), CameraError);
    EXPECT_EQ(cam->property(PropertyGroup::Image, 9)->value, 42) << "nothing applied";
  }
}

}  // namespace
}  // namespace vorn
