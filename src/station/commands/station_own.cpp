// The station's own commands: no-ops, window placement, timer, test folders,
// clearing slots.
#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "base/number_text.h"
#include "base/paths.h"
#include "station/commands/station_own.h"
#include "station/station.h"

namespace vorn {

namespace fs = std::filesystem;

void cmd_nothing(Station&) {}

void cmd_keep_trigger(Station&) {}

void cmd_topmost_on(Station& st) { st.view().set_topmost(true); }

void cmd_topmost_off(Station& st) { st.view().set_topmost(false); }

void AP_set_timer_interval(Station& st) { st.set_timer_interval(st.param_int(5)); }

void AP_Set_Form_Position(Station& st) {
  // All four are converted before anything moves, so a bad parameter leaves
  // the window where it was.
  const int top = st.param_int(6);
  const int left = st.param_int(7);
  const int width = st.param_int(8);
  const int height = st.param_int(9);
  // Sizes the window system cannot take (zero, negative) are its to clamp to
  // the window's minimum, as with any placement request; they are no error.
  st.view().set_geometry({left, top, width, height});
}

namespace {

std::string current_dir() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

// Creates `path` with all missing parents and reports the outcome the way the
// operator knows it from ListBox1; a failure is not a command failure.
void create_folder_and_report(Station& st, const std::string& path) {
  st.lists.ListBox1.add("running");
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!ec && fs::is_directory(path, ec))
    st.lists.ListBox1.add("current folder:" + current_dir());
  else
    st.lists.ListBox1.add("error: current folder:" + current_dir());
}

}  // namespace

void AP_create_folde(Station& st) {
  const std::string name = st.test_folder().empty() ? st.cache(5) : st.test_folder();
  create_folder_and_report(st, st.test_folder_path(name));
}

void cmd_create_test_folder(Station& st) {
  // A name the path rule refuses ends the command before the test folder
  // changes: later commands keep writing where they wrote before.
  const std::string name = trim(st.cache(5));
  const std::string folder = name.empty() ? std::string() : st.test_folder_path(name);
  st.set_test_folder(name);
  if (!name.empty()) create_folder_and_report(st, folder);
}

void cmd_create_named_folder(Station& st) {
  const std::string name = trim(st.cache(5));
  const std::string folder = name.empty() ? std::string() : st.output_folder(st.cache(5));
  st.set_test_folder(name);
  if (!name.empty()) create_folder_and_report(st, folder);
}

void AP_Clean_Share_Mem(Station& st) {
  // Slots 2..12 := "0". Slot 1 is the trigger of the request being served:
  // lowering it here, before slots 2 and 3 are written, would let the
  // executive read stale results and post its next request into a station
  // that then overwrites that trigger. The dispatcher's write-back lowers it
  // last, so afterwards slots 1..12 hold "0" all the same.
  for (int n = 2; n <= 12; ++n) st.exec("QRX_G_S_MEM" + std::to_string(n) + "=0");
}

void cmd_fit_view(Station& st) { st.view().fit_view(); }

}  // namespace vorn
