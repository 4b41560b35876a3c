// Window message 1280: the liveness line, the arrangements, the report of an
// unknown word parameter, and the tiling arithmetic.
#include "station/messages.h"
#include "station_fixture.h"

namespace vorn::test {
namespace {

using Messages = StationTest;

TEST_F(Messages, WordOneLogsALine) {
  // Word 1 returns 0, writes one memo line and opens no operator box.
  EXPECT_EQ(handle_station_message(*st, 1, 0), 0);
  EXPECT_EQ(st->lists.Memo_test.last(), "got message:    1   run ");
  EXPECT_EQ(op.count(), 0);
}

TEST_F(Messages, UnknownWordIsReportedInMemoAndBox) {
  // An unknown word still returns 0. The same text goes to the memo, and with a prefix to the
  // operator box.
  EXPECT_EQ(handle_station_message(*st, 7, -1), 0);
  EXPECT_EQ(st->lists.Memo_test.last(), "unknow command, V3:1280; V4:7; V5: -1; Result:0");
  EXPECT_EQ(op.last_text(), "got unknow message! unknow command, V3:1280; V4:7; V5: -1; Result:0");
}

TEST_F(Messages, AcceptedRangeBoundaries) {
  // Each of these words opens no box. The rejected words below sit just outside them: 300 against
  // 301, 365 against 364, and 400 and 413 against the 401..412 arrangements. A word of 2^40 must
  // not wrap into an accepted word.
  for (int64_t w : {101, 201, 301, 364, 501}) {
    handle_station_message(*st, w, 0);
    EXPECT_EQ(op.count(), 0) << w;
  }
  int boxes = 0;
  for (int64_t w : {int64_t(0), int64_t(300), int64_t(365), int64_t(400), int64_t(413), int64_t(1) << 40}) {
    handle_station_message(*st, w, 5);
    EXPECT_EQ(op.count(), ++boxes) << w;
  }
  // Six memo lines in all, one for each rejected word, as in UnknownWordIsReportedInMemoAndBox.
  EXPECT_TRUE(st->lists.Memo_test.lines().size() == 6u);
}

TEST_F(Messages, ArrangementsMoveTheWindow) {
  handle_station_message(*st, 402, 0);
  EXPECT_EQ(st->headless_view().rect, (ScreenRect{20, 20, 1074, 660}));
  handle_station_message(*st, 401, 0);
  // 401 takes the headless view's whole screen of 1920 by 1080 and logs the origin it moved to.
  EXPECT_EQ(st->headless_view().rect, (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(st->lists.ListBox1.last(), "x:   0  ,y:  0");
  EXPECT_EQ(st->lists.Memo_test.last(), "1");
  handle_station_message(*st, 410, 0);
  EXPECT_EQ(st->headless_view().show, WindowShow::Minimized);
  handle_station_message(*st, 412, 0);
  EXPECT_EQ(st->headless_view().show, WindowShow::Maximized);
  handle_station_message(*st, 411, 0);
  EXPECT_EQ(st->headless_view().show, WindowShow::Normal);
}

// A view with a configurable screen set-up for the tiling cases.
class ScreenView : public HeadlessView {
 public:
  ScreenRect work_area() const override { return work; }
  ScreenRect desktop() const override { return desk; }
  int monitor_count() const override { return monitors; }
  // The work area is one 1600 by 900 screen. The desktop is twice as wide, as two monitors side by
  // side.
  ScreenRect work{0, 0, 1600, 900}, desk{0, 0, 3200, 1000};
  int monitors = 1;
};

struct TileCase {
  int n, monitors;
  ScreenRect expect;
  size_t memo_lines, list_lines;
};

TEST_F(Messages, TilingByStationIndex) {
  // With s = N the own station is the last one of its layout.
  const TileCase cases[] = {
      {1, 1, {0, 0, 1600, 900}, 1, 1},  {2, 1, {800, 0, 800, 900}, 1, 1},
      {3, 1, {0, 450, 800, 450}, 1, 1}, {4, 1, {800, 450, 800, 450}, 1, 1},
      {4, 2, {800, 450, 800, 450}, 3, 1},
      // Five on several monitors counts as seven: 4 columns of the desktop.
      {5, 2, {0, 450, 800, 450}, 2, 0}, {8, 2, {2400, 450, 800, 450}, 2, 0},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE("N=" + std::to_string(c.n) + " monitors=" + std::to_string(c.monitors));
    ScreenView v;
    v.monitors = c.monitors;
    // The station is pointed back at no view before the loop ends, because v is destroyed at the
    // end of each pass and the pointer would dangle.
    st->set_view(&v);
    // Both lists are cleared so that each case's line counts are its own.
    st->lists.Memo_test.clear();
    st->lists.ListBox1.clear();
    const TileResult r = tile_window(*st, c.n);
    EXPECT_EQ(v.rect, c.expect);
    EXPECT_EQ((ScreenRect{r.left, r.top, r.width, r.height}), c.expect);
    EXPECT_EQ(st->lists.Memo_test.size(), c.memo_lines);
    EXPECT_EQ(st->lists.ListBox1.size(), c.list_lines);
    st->set_view(nullptr);
  }
}

}  // namespace
}  // namespace vorn::test
