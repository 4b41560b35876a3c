#include "station/startup_hooks.h"

#include "station/station.h"

namespace vorn {

void load_reference_tables(Station& st) {
  // The measurement state has no reference tables in this build yet; say so
  // instead of pretending they were read.
  st.Memo_test.add("reference tables: not available in this build");
}

}  // namespace vorn
