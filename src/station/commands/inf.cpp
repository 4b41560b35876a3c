// Commands 15, 15_1, 15_2: one value between the slot cache and an INF file.
#include "base/errors.h"
#include "base/number_text.h"
#include "station/commands/station_own.h"
#include "station/station.h"
#include "testfiles/inf_file.h"

namespace vorn {

namespace {

// Entry n = slot 16; a value outside 1..64 names no cache entry and the
// command fails before any file is touched.
int entry_of_slot16(Station& st) {
  const int n = st.param_int(16);
  if (n < 1 || n > kSlotCount) {
    std::string msg = st.current_code() + ": slot 16 = " + std::to_string(n) +
                      " names no slot (1..64)";
    st.lists.ListBox1.add(msg);
    throw CommandError(msg);
  }
  return n;
}

void read_into_cache(Station& st, const std::string& file) {
  const int n = entry_of_slot16(st);
  std::string v = ini_read_string(file, st.cache(14), st.cache(15), "");
  if (!v.empty()) st.set_cache(n, std::move(v));
}

}  // namespace

void AP_WriteInfFile(Station& st) {
  const int n = entry_of_slot16(st);
  // Without a test folder name the value would go to a hidden
  // "Test_Result/.INF" that belongs to no test.
  if (trim_view(st.test_folder()).empty()) {
    const std::string msg = st.current_code() + ": no test folder name (command 52, 60 or 61 sets it)";
    st.lists.ListBox1.add(msg);
    throw CommandError(msg);
  }
  ini_write_string(st.result_file(), st.cache(14), st.cache(15), st.cache(n));
}

void AP_ReadInfFile_TestItem(Station& st) { read_into_cache(st, st.result_file()); }

void AP_ReadInfFile_Standard_File(Station& st) {
  read_into_cache(st, st.input_path(st.cache(13) + ".INF"));
}

}  // namespace vorn
