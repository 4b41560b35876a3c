// Start-up pieces that need no running station: options, the instance lock,
// the start-up hook of the reference tables.
#include <cstdlib>

#include "client/message_port.h"
#include "station/startup.h"
#include "station/startup_hooks.h"
#include "station_fixture.h"

namespace vorn::test {
namespace {

struct OptionCase {
  std::vector<const char*> args;
  bool ok;
  std::string home, block;
  mode_t mode;
  bool headless;
};

TEST(StartupOptions, ParsesTheCommandLine) {
  ::unsetenv("VORN_LUMSEE_HOME");
  ::unsetenv(kBlockNameVariable);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // a display: no automatic headless
  const OptionCase cases[] = {
      {{}, true, "/exe", "myQRXMappedFile", 0600, false},
      {{"--home", "/h", "--block-name", "b1", "--headless"}, true, "/h", "b1", 0600, true},
      {{"--home=/x", "--block-mode", "0660"}, true, "/x", "myQRXMappedFile", 0660, false},
      {{"--block-mode", "0644"}, true, "/exe", "myQRXMappedFile", 0644, false},
      {{"--block-mode", "0400"}, false, "", "", 0, false},  // owner must read and write
      {{"--block-mode", "999"}, false, "", "", 0, false},
      {{"--block-mode", "01777"}, false, "", "", 0, false},
      {{"--block-name", "/"}, false, "", "", 0, false},
      {{"--home"}, false, "", "", 0, false},
      {{"--bogus"}, false, "", "", 0, false},
  };
  for (const OptionCase& c : cases) {
    std::vector<char*> argv{const_cast<char*>("vorn_lumsee")};
    std::string joined;
    for (const char* a : c.args) {
      argv.push_back(const_cast<char*>(a));
      joined += std::string(a) + " ";
    }
    SCOPED_TRACE(joined);
    std::string err;
    auto o = parse_options(int(argv.size()), argv.data(), "/exe", &err);
    ASSERT_EQ(o.has_value(), c.ok) << err;
    if (!o) {
      EXPECT_FALSE(err.empty());
      continue;
    }
    EXPECT_EQ(o->home, c.home);
    EXPECT_EQ(o->block_name, c.block);
    EXPECT_EQ(o->block_mode, c.mode);
    EXPECT_EQ(o->headless, c.headless);
  }
  // The environment names the default block; --block-name still wins.
  ::setenv(kBlockNameVariable, "env_block", 1);
  char* plain[] = {const_cast<char*>("vorn_lumsee"), nullptr};
  char* named[] = {const_cast<char*>("vorn_lumsee"), const_cast<char*>("--block-name"),
                   const_cast<char*>("b2"), nullptr};
  EXPECT_EQ(parse_options(1, plain, "/exe", nullptr)->block_name, "env_block");
  EXPECT_EQ(parse_options(3, named, "/exe", nullptr)->block_name, "b2");
  ::unsetenv(kBlockNameVariable);
}

TEST(StartupOptions, CameraSettingFromTheEnvironmentOrTheOption) {
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "vorn_lumsee");
    return parse_options(int(args.size()), const_cast<char**>(args.data()), "/exe", nullptr);
  };
  ::setenv("VORN_LUMSEE_CAMERA", "synthetic:env", 1);
  EXPECT_EQ(parse({})->camera, "synthetic:env");
  EXPECT_EQ(parse({"--camera", "synthetic:cams"})->camera, "synthetic:cams");
  EXPECT_EQ(parse({"--camera=v4l2"})->camera, "v4l2");
  ::unsetenv("VORN_LUMSEE_CAMERA");
  EXPECT_EQ(parse({})->camera, "");
  for (std::vector<const char*> bad : {std::vector<const char*>{"--camera", "usb"},
                                        {"--camera", "synthetic:"}, {"--camera"}})
    EXPECT_FALSE(parse(bad).has_value());
}

TEST(StartupOptions, NetworkCameraPixelLimit) {
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "vorn_lumsee");
    return parse_options(int(args.size()), const_cast<char**>(args.data()), "/exe", nullptr);
  };
  EXPECT_EQ(parse({})->network_camera_megapixels, 50);
  EXPECT_EQ(parse({"--network-camera-megapixels", "12"})->network_camera_megapixels, 12);
  EXPECT_EQ(parse({"--network-camera-megapixels=900"})->network_camera_megapixels, 900);
  for (const char* bad : {"0", "901", "-3", "5.5", "x", ""})
    EXPECT_FALSE(parse({"--network-camera-megapixels", bad}).has_value()) << bad;
  ::setenv("VORN_LUMSEE_NETWORK_CAMERA_MEGAPIXELS", "80", 1);
  EXPECT_EQ(parse({})->network_camera_megapixels, 80);
  EXPECT_EQ(parse({"--network-camera-megapixels", "20"})->network_camera_megapixels, 20);
  ::setenv("VORN_LUMSEE_NETWORK_CAMERA_MEGAPIXELS", "lots", 1);
  EXPECT_FALSE(parse({}).has_value());
  ::unsetenv("VORN_LUMSEE_NETWORK_CAMERA_MEGAPIXELS");
}

TEST(StartupOptions, NoDisplayMeansHeadlessAndEnvironmentGivesHome) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("QT_QPA_PLATFORM");
  ::setenv("VORN_LUMSEE_HOME", "/env/home", 1);
  char* argv[] = {const_cast<char*>("vorn_lumsee"), nullptr};
  auto o = parse_options(1, argv, "/exe", nullptr);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::unsetenv("VORN_LUMSEE_HOME");
  ASSERT_TRUE(o.has_value());
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->home, "/env/home");
}

TEST(InstanceLock, OneHolderPerBlockSeenWithoutTakingTheLock) {
  const std::string block = "vorn_lock_test_" + std::to_string(::getpid());
  const std::string path = instance_lock_path(block);
  std::string err;
  bool other = false;
  EXPECT_EQ(station_presence(block).state, Presence::Absent);
  auto first = InstanceLock::acquire(block, &err, &other);
  ASSERT_NE(first, nullptr) << err;
  EXPECT_EQ(station_presence(block).state, Presence::Serving);
  EXPECT_EQ(station_presence(block).pid, long(::getpid()));
  EXPECT_EQ(InstanceLock::acquire(block, &err, &other), nullptr);
  EXPECT_TRUE(other);
  auto elsewhere = InstanceLock::acquire(block + "_b", &err, &other);
  EXPECT_NE(elsewhere, nullptr);
  first.reset();
  EXPECT_FALSE(fs::exists(path)) << "the holder removes its file";
  EXPECT_EQ(station_presence(block).state, Presence::Absent);
  // A file left by a killed station is no station, and is taken over.
  std::ofstream(path) << "";
  EXPECT_EQ(station_presence(block).state, Presence::Absent);
  EXPECT_NE(InstanceLock::acquire(block, &err, &other), nullptr) << err;
  elsewhere.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(instance_lock_path(block + "_b")));
}

using StartupHooks = StationTest;

TEST_F(StartupHooks, ReferenceTablesComeFromTheHomeFolder) {
  write_file(home / "X-rate_standard.INF", "[X_rate_Color_Lab_Standard]\nL1=52.5\n");
  load_reference_tables(*st);
  EXPECT_DOUBLE_EQ(st->measure.xrate_lab[0].c[0], 52.5);
  EXPECT_DOUBLE_EQ(st->measure.xrate_lab[1].c[0], 999.99999);
}

}  // namespace
}  // namespace vorn::test
