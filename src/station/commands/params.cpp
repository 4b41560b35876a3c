#include "station/commands/params.h"

#include "base/errors.h"
#include "base/number_text.h"
#include "station/station.h"

namespace vorn {

void refuse(Station& st, const std::string& why) {
  st.lists.ListBox1.add(why);
  throw CommandError(why);
}

int param_in_range(Station& st, int slot, int lo, int hi, const std::string& what) {
  const int n = st.param_int(slot);
  if (n < lo || n > hi)
    refuse(st, what + " " + std::to_string(n) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
  return n;
}

const std::string& slot_file_name(const Station& st, int n) {
  const std::string& name = st.cache(n);
  if (trim(name).empty())
    throw CommandError("slot " + std::to_string(n) + " holds no file name");
  return name;
}

void write_rect(Station& st, int first, const ChartRect& r) {
  st.write_result(first, r.x1);
  st.write_result(first + 1, r.y1);
  st.write_result(first + 2, r.x2);
  st.write_result(first + 3, r.y2);
}

}  // namespace vorn
