// Command 61: the section-list sequencer over "Test_Function_List.INF".
#include <filesystem>
#include <string>
#include <system_error>

#include "station/command_registry.h"
#include "station/commands/station_own.h"
#include "station/station.h"
#include "testfiles/inf_snapshot.h"

namespace vorn {

void cmd_process_section_list(Station& st) {
  st.test_folder_path(st.cache(5));  // a refused name leaves the test folder as it was
  st.set_test_folder(st.cache(5));
  AP_ProcessSectionList(st);
}

void AP_ProcessSectionList(Station& st) {
  st.set_test_folder(st.cache(5));
  const std::string list = st.home_path("Test_Function_List.INF");
  // Without its list the test measures nothing: an executive reading status
  // 0 would take the unit for tested. Status 2 (a file that does not exist),
  // no step, the slots left as they are.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(list, ec)) {
    st.lists.ListBox1.add("61: the section list " + list + " does not exist");
    st.set_status(kStatusNoFile);
    return;
  }
  // Read once: the file does not change while the list runs.
  const InfSnapshot file(list);
  const size_t count = file.section_count();
  for (size_t k = 1; k <= count; ++k) {
    st.view().set_step_label("Setp:" + std::to_string(k));
    const std::string section = "Step" + std::to_string(k);
    int missing = 0;
    for (int j = 1; j <= 16; ++j) {
      std::string v = file.read(section, "QRX_G_S_Mem" + std::to_string(j), "");
      if (v.empty())
        ++missing;
      else
        st.set_cache(j, std::move(v));
    }
    if (missing == 16) continue;
    const CommandRow* step = find_step(st.cache(4));
    if (!step) continue;
    if (step->has(kFolderToSlot5)) st.set_cache(5, st.test_folder());
    // In a scope of its own, and with its own record in the list's run.
    st.run_step(*step, int(k));  // an error ends the whole list (status 1, slots kept)
    // A step whose file was missing (a picture not there: status 2) or that
    // had no file name (3) leaves the previous unit's data in place; every
    // later step would measure that and file it under this test's name. The
    // list ends as after an error. A refused measurement (status 1 set by the
    // step itself) has written its refusal value and the list goes on.
    if (st.status() == kStatusNoFile || st.status() == kStatusNoFileName) {
      st.lists.ListBox1.add("61: step " + std::to_string(k) + " (" + std::string(step->code) +
                      ") ended with status " + std::to_string(st.status()) +
                      "; the list stops here");
      return;
    }
  }
  AP_Clean_Share_Mem(st);
}

}  // namespace vorn
