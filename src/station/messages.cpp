#include "station/messages.h"

#include <algorithm>
#include <cstdio>

#include "script/script_engine.h"
#include "station/station.h"

namespace vorn {

namespace {

std::string printf_line(const char* fmt, int a, int b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

}  // namespace

TileResult tile_window(Station& st, int n) {
  StationView& v = st.view();
  st.engine().set_own_station(n);  // the own station number is first set to the index
  const int s = n;
  const ScreenRect work = v.work_area();
  int column = 0, row = 0, width = 0, height = 0;
  // Window s in a grid of c columns: the first c in row 0, the rest in row 1.
  auto two_row_cell = [&](int c) {
    if (s > c) {
      column = s - c - 1;
      row = 1;
    } else {
      column = s - 1;
      row = 0;
    }
  };
  auto one_monitor = [&] {
    if (n > 2) {
      const int c = n / 2 + n % 2;
      two_row_cell(c);
      width = work.width / c;
      height = work.height / 2;
    } else {
      column = s - 1;
      row = 0;
      width = work.width / n;
      height = work.height;
    }
    st.lists.ListBox1.add(printf_line("x: %3d  ,y:%3d", column, row));
  };

  st.lists.Memo_test.add(std::to_string(n));
  if (v.monitor_count() <= 1) {
    one_monitor();
  } else {
    st.lists.Memo_test.add(std::to_string(n));
    if (n > 4) {
      int m = (n == 5 || n == 6) ? 7 : n;
      const int c = m / 2 + m % 2;
      two_row_cell(c);
      const ScreenRect desk = v.desktop();
      width = desk.width / c;
      height = std::min(desk.height, work.height) / 2;
    } else {
      st.lists.Memo_test.add(std::to_string(n));
      one_monitor();
    }
  }
  TileResult r{column * width, row * height, width, height};
  v.set_geometry({r.left, r.top, r.width, r.height});
  return r;
}

int64_t handle_station_message(Station& st, int64_t w, int64_t l) {
  const int64_t result = 0;
  const int n = st.station_index();
  if (w == 1) {
    st.lists.Memo_test.add(printf_line("got message:%5d   run ", int(w)));
  } else if (w == 101 || w == 201 || (w >= 301 && w <= 364) || w == 501) {
    // accepted, nothing to do
  } else if (w == 401) {
    tile_window(st, n);
  } else if (w == 402) {
    st.view().set_geometry({20 * n, 20 * n, 1074, 660});
  } else if (w == 410) {
    st.view().set_show_state(WindowShow::Minimized);
  } else if (w == 411) {
    st.view().set_show_state(WindowShow::Normal);
  } else if (w == 412) {
    st.view().set_show_state(WindowShow::Maximized);
  } else {
    const std::string t = "unknow command, V3:" + std::to_string(kStationMessage) +
                          "; V4:" + std::to_string(w) + "; V5: " + std::to_string(l) +
                          "; Result:" + std::to_string(result);
    st.lists.Memo_test.add(t);
    // Not a modal box here: the sender would wait for the operator, and
    // the next message would open its box inside this one's.
    st.op().notify(BoxKind::Error, "got unknow message! " + t);
  }
  return result;
}

}  // namespace vorn
