// Start-up pieces that need no running station: options, the instance lock,
// the start-up hook of the reference tables.
#include <cstdlib>

#include "station/message_port.h"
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

TEST(InstanceLock, OneHolderPerBlock) {
  const std::string block = "vorn_lock_test_" + std::to_string(::getpid());
  std::string err;
  bool other = false;
  auto first = InstanceLock::acquire(block, &err, &other);
  ASSERT_NE(first, nullptr) << err;
  EXPECT_EQ(InstanceLock::acquire(block, &err, &other), nullptr);
  EXPECT_TRUE(other);
  auto elsewhere = InstanceLock::acquire(block + "_b", &err, &other);
  EXPECT_NE(elsewhere, nullptr);
  first.reset();
  EXPECT_NE(InstanceLock::acquire(block, &err, &other), nullptr);  // released with the holder
  elsewhere.reset();
  ::unlink(instance_lock_path(block).c_str());
  ::unlink(instance_lock_path(block + "_b").c_str());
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
