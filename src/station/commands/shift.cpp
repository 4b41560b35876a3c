// Command 56: move the 24-patch table, the colour boxes of the ISO 12233:2017
// chart and the grey-ring blocks by the offsets of the shift-position file.
#include "station/commands/shift_positions.h"
#include "station/commands/station_own.h"
#include "station/station.h"

namespace vorn {

namespace {

template <size_t N>
void shift_table(std::array<ChartRect, N>& table, const std::array<Shift, N>& shifts) {
  for (size_t i = 0; i < N; ++i) shift_rect(table[i].x1, table[i].y1, table[i].x2, table[i].y2, shifts[i]);
}

}  // namespace

void cmd_load_shift_positions(Station& st) {
  const ShiftPositions s = read_shift_positions(st.home_path("VORN_LUMSEE_shift_position.INF"));
  // Shift copies first: a corner pushed out of range fails the command and
  // leaves all three tables as they were.
  MeasureState& m = st.measure;
  auto patches = m.patches;
  auto boxes = m.colour_boxes;
  auto ring = m.grey_ring;
  shift_table(patches, s.color24);
  shift_table(boxes, s.color16);
  shift_table(ring, s.dynamic_range);
  m.patches = patches;
  m.colour_boxes = boxes;
  m.grey_ring = ring;
}

}  // namespace vorn
