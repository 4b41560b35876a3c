#include "station_env.h"

#include <QGuiApplication>
#include <filesystem>

#include "fuzz_target.h"
#include "station/command_registry.h"
#include "station/commands/images.h"
#include "station/startup_hooks.h"

namespace vorn::fuzz {

namespace fs = std::filesystem;

namespace {

const char kShiftFile[] =
    "[24_Color]\r\n24_X1=1\r\n24_Y1=-1\r\n24_X2=0.5\r\n24_Y2=2.5\r\n"
    "[16_Color]\r\n16_X1=3\r\n16_Y1=3\r\n"
    "[DynamicRange_Color]\r\nDR_X1=0\r\nDR_Y1=0\r\n";

}  // namespace

StationEnv& StationEnv::get(std::string_view target) {
  static std::map<std::string, std::unique_ptr<StationEnv>, std::less<>> envs;
  auto it = envs.find(target);
  if (it == envs.end())
    it = envs.emplace(std::string(target), std::unique_ptr<StationEnv>(new StationEnv(target)))
             .first;
  return *it->second;
}

StationEnv::StationEnv(std::string_view target) : target_(target) {
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vorn_fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  // The network camera's address comes from the input: every request goes to
  // a closed local port, so no input reaches the network or waits on DNS.
  qputenv("all_proxy", "http://127.0.0.1:9");
  qputenv("ALL_PROXY", "http://127.0.0.1:9");
  qunsetenv("no_proxy");
  qunsetenv("NO_PROXY");
  home_ = scratch_dir(target_ + "-home");
  fs::copy(fs::path(VORN_SOURCE_DIR) / "data" / "station-home", home_,
           fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  write_file(home_ + "/VORN_LUMSEE_shift_position.INF", kShiftFile);
}

std::unique_ptr<Station> StationEnv::station() {
  std::error_code ec;
  fs::current_path(home_, ec);
  fs::remove_all(fs::path(home_) / "Test_Result", ec);
  fs::create_directories(fs::path(home_) / "Test_Result", ec);
  auto st = std::make_unique<Station>(SharedBlock::in_memory(), op_, home_);
  st->set_clock([] { return uint32_t(0); });
  st->set_slot_log(true);
  st->set_ready(true);
  prepare_working_images(*st);
  load_reference_tables(*st);
  st->block().set_trigger("0");
  return st;
}

void StationEnv::run(Station& st, std::string_view code) {
  const std::string_view target = target_;
  SharedBlock& b = st.block();
  b.write_slot(4, code);
  // An empty slot 4 (a NUL ends the text) leaves the cache's code: the
  // previous command runs again.
  const std::string slot4 = b.read_slot(4);
  const std::string looked_up = slot4.empty() ? st.cache(4) : slot4;
  b.write_slot(3, "unanswered");
  b.write_slot(1, "1");
  st.Ap_Thread();
  const CommandRow* e = find_command(looked_up);
  const std::string what = "code \"" + looked_up + "\"";
  if (!e) {
    VORN_FUZZ_CHECK(target, b.read_slot(1) == "1" && b.read_slot(3) == "unanswered",
                    what + ": an unknown code changed the block");
    return;
  }
  const std::string s3 = b.read_slot(3);
  // A continuous command keeps the trigger raised, unless its operation is not
  // in this build (it answers once).
  const bool again = e->continuous() && e->command != not_available;
  if (looked_up == "2" && s3 == "unanswered") {
    // The network camera abandons a tick whose frame did not arrive: no
    // write-back, the trigger stays raised for the next try.
    VORN_FUZZ_CHECK(target, b.read_slot(1) == "1",
                    what + ": an abandoned tick lowered the trigger");
  } else {
    VORN_FUZZ_CHECK(target, s3 == "0" || s3 == "1" || s3 == "2" || s3 == "3",
                    what + ": slot 3 is \"" + s3 + "\"");
    VORN_FUZZ_CHECK(target, b.read_slot(1) == (again ? "1" : "0"),
                    what + ": trigger \"" + b.read_slot(1) + "\" after the command");
  }
  b.set_trigger("0");  // the executive ends a continuous command
}

}  // namespace vorn::fuzz
