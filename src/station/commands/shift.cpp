// Command 56: move the 24-patch, colour-box and grey-ring tables by the
// offsets of the shift-position file.
#include "base/errors.h"
#include "station/commands/shift_positions.h"
#include "station/commands/station_cmds.h"
#include "station/station.h"

namespace vorn {

namespace {

// The three tables live in the measurement state; until they exist in this
// build the command fails honestly after reading the file.
void apply_shift_positions(Station& st, const ShiftPositions&) {
  std::string line = st.current_code() + ": chart tables not available in this build";
  st.ListBox1.add(line);
  throw CommandError(line);
}

}  // namespace

void cmd_load_shift_positions(Station& st) {
  const ShiftPositions s = read_shift_positions(st.home_path("VORN_LUMSEE_shift_position.INF"));
  apply_shift_positions(st, s);
}

}  // namespace vorn
