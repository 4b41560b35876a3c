#pragma once
// Window message 1280 from other programs (arrangement and a liveness log)
// and the name of the local port it arrives on.
#include <cstdint>
#include <string>

namespace vorn {

class Station;

constexpr int kStationMessage = 1280;

// Handles message 1280 with word parameter `w` and long parameter `l`;
// returns the message result (always 0). 1: "got message:%5d   run " line in
// Memo_test; 101, 201, 301..364, 501: nothing; 401: tile by station index;
// 402: 1074 x 660 at (20 N, 20 N); 410/411/412: minimise/restore/maximise;
// anything else: the "unknow command" line in Memo_test and an error box.
int64_t handle_station_message(Station& st, int64_t w, int64_t l);

// Placement of message 401 for station index n (own station s = n) on the
// given work area / desktop; adds the Part's lines to Memo_test / ListBox1.
struct TileResult {
  int left, top, width, height;
};
TileResult tile_window(Station& st, int n);

}  // namespace vorn
