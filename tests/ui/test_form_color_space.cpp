// The colour-space window on the offscreen platform with commands 49 and 55
// through the dispatcher: the captured picture with its markers and labels
// where the mapping puts them, the placement, and the refusals.
#include "ui/form_color_space.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <memory>
#include <vector>

#include "acquire/image_files.h"
#include "measure/colorimetry.h"
#include "station/station_fixture.h"
#include "support/qt_app.h"
#include "testfiles/inf_file.h"

namespace vorn {
namespace {

class ColorSpaceWindow : public test::StationTest {
 protected:
  void SetUp() override {
    test_support::ensure_app();
    StationTest::SetUp();
    win = std::make_unique<FormColorSpace>(*st);
    st->headless_view().color_space = win.get();
    // 24-patch references in mid grey, all at a* = b* = 0.
    for (int i = 0; i < 24; ++i) {
      st->measure.xrate_lab[size_t(i)] = {{50, 0, 0}};
      st->measure.xrate_rgb[size_t(i)] = {{128, 128, 128}};
    }
  }
  void TearDown() override {
    win.reset();
    StationTest::TearDown();
  }
  // Measured colours of 24 patches into Test_Result/T/T.INF, all orange.
  void measured() {
    const std::string f = (home / "Test_Result" / "T" / "T.INF").string();
    std::filesystem::create_directories(home / "Test_Result" / "T");
    std::vector<InfEdit> e;
    for (int i = 1; i <= 24; ++i)
      for (const auto& [c, v] : {std::pair{"R", "200"}, {"G", "100"}, {"B", "50"}})
        e.push_back(InfEdit::set("X_rate_Color", c + std::to_string(i), v));
    ini_apply(f, e);
  }
  std::unique_ptr<FormColorSpace> win;
};

bool near(Bgr a, Bgr b, int tol) {
  return std::abs(a.b - b.b) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.r - b.r) <= tol;
}

TEST_F(ColorSpaceWindow, PlotCapturedWithMarkersAndLabels) {
  measured();
  run("55", {{5, "T"}, {6, "24"}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(st->lists.ListBox1.last(), "load finish.");
  const Lab orange = RgbToLab(200, 100, 50);
  char line[64];
  std::snprintf(line, sizeof line, "a %3.2f b %3.2f", double(orange.a), double(orange.b));
  EXPECT_EQ(st->lists.ListBox1.lines()[st->lists.ListBox1.size() - 25], line);

  const Bitmap shot = load_picture_file((home / "Test_Result" / "T" / "T_ColorSpace.jpg").string());
  ASSERT_EQ(shot.width(), kCaptureWidth);
  ASSERT_EQ(shot.height(), kCaptureHeight);
  // Reference squares at (746, 510): grey fill inside the black outline.
  EXPECT_TRUE(near(shot.pixel(752, 503), {128, 128, 128}, 12)) << int(shot.pixel(752, 503).r);
  EXPECT_TRUE(near(shot.pixel(736, 503), {0, 0, 0}, 40));
  // The measured circles where orange's a*, b* map to.
  const PlotPixel m = color_space_point(orange.a, orange.b);
  EXPECT_TRUE(near(shot.pixel(m.x + 2, m.y - 4), {50, 100, 200}, 16)) << m.x << "," << m.y;
  // Their blue labels 10 below the point, red ones on the squares.
  auto count = [&](int x0, int y0, int w, int h, auto test) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += test(shot.pixel(x, y));
    return n;
  };
  EXPECT_GT(count(m.x, m.y + 10, 12, 18, [](Bgr p) { return p.b > 150 && p.r < 90 && p.g < 90; }), 4);
  EXPECT_GT(count(746, 520, 24, 18, [](Bgr p) { return p.r > 150 && p.g < 90 && p.b < 90; }), 4);

  // After the capture the labels are gone and the window stands where 49
  // put it - nowhere yet: 0 x 0 keeps it out of sight.
  EXPECT_EQ(win->plot_label_count(), 0);
  EXPECT_FALSE(win->isVisible());
  EXPECT_EQ(st->plots.color_space.placement, (WindowPlacement{0, 0, 0, 0}));
}

TEST_F(ColorSpaceWindow, PlacementAtOnceAndAfterEveryPlot) {
  run("49", {{6, "40"}, {7, "30"}, {8, "800"}, {9, "880"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(win->geometry(), QRect(30, 40, 800, 880));
  measured();
  run("55", {{5, "T"}, {6, "24"}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(win->geometry().topLeft(), QPoint(30, 40));
  // The drawing surface fitted into the panel, the window as wide as it.
  EXPECT_EQ(win->image()->size(), QSize(776, 407));
  EXPECT_EQ(win->width(), 776);
  run("49", {{6, "x"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->plots.color_space.placement, (WindowPlacement{40, 30, 800, 880}));
  // A window larger than the desktop is not made (the placement is kept).
  run("49", {{6, "0"}, {8, "100000"}, {9, "100000"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_EQ(st->plots.color_space.placement.width, 100000);
  EXPECT_LT(win->width(), 100000);
  EXPECT_LT(win->height(), 100000);
}

TEST_F(ColorSpaceWindow, ThirtySixPatchesAndRefusals) {
  measured();  // patches 25..36 missing: black, L* = 0, not plotted
  run("55", {{5, "T"}, {6, ""}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(st->lists.ListBox1.size(), 38u);  // the file read, 36 colours and "load finish."
  EXPECT_EQ(st->lists.ListBox1.lines().front(), "55: colours from " + (home / "Test_Result/T/T.INF").string());

  // No result file to read the colours from: status 2, nothing plotted.
  run("55", {{5, "Missing"}, {6, "24"}});
  EXPECT_EQ(slot(3), "2");
  EXPECT_EQ(st->lists.ListBox1.last(),
            "55: " + (home / "Test_Result/Missing/Missing.INF").string() + " does not exist; nothing plotted");

  st->set_test_folder("T");  // the colours of T, the picture under slot 5's name
  const std::pair<std::vector<std::pair<int, std::string>>, std::string> cases[] = {
      {{{5, "Missing"}, {6, "24"}}, "cannot be written"},  // no folder for the picture
      {{{5, "T"}, {6, "46"}}, "above 45"},
      {{{5, "T"}, {6, "many"}}, "slot 6"},
  };
  for (const auto& [params, says] : cases) {
    SCOPED_TRACE(says);
    for (const auto& [n, t] : params) block->write_slot(n, t);
    run("55");
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(st->lists.ListBox1.last().rfind("55: ", 0), 0u) << st->lists.ListBox1.last();
    EXPECT_NE(st->lists.ListBox1.last().find(says), std::string::npos) << st->lists.ListBox1.last();
  }
  st->headless_view().color_space = nullptr;  // a station without the window cannot capture a plot
  win.reset();
  run("55", {{5, "T"}, {6, "24"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "55: this station has no colour-space window");
}

}  // namespace
}  // namespace vorn
