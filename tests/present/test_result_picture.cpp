// The SFR result picture drawn from a result file and a limit file.
#include <gtest/gtest.h>

#include "acquire/bitmap_print.h"

#include <filesystem>
#include <fstream>

#include "acquire/qt_env.h"
#include "present/result_picture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new test::QtEnvironment);

TEST(SfrLabelText, ThreeDecimalsInvariantOrMiss) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.73449, "0.734"}, {0.7346, "0.735"}, {1, "1"},       {0.5, "0.5"},
               {-1, "Miss"},       {-0.0001, "0"},    {12.3456, "12.346"}, {-0.25, "-0.25"},
               // Number text beyond the fixed range, no overflow on rounding.
               {1e20, "1E20"},     {1.5e300, "1.5E300"}, {-1e308, "-1E308"}, {1e-5, "0"}};
  for (const auto& c : cases) EXPECT_EQ(sfr_label_text(c.v), c.text) << c.v;
}

class ResultPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn_result_XXXXXX";
    dir_ = mkdtemp(tmpl);
    img_.picture = Bitmap(400, 300);
    img_.picture.fill(Bgr{128, 128, 128});
    // Region of position p, side s: a 30 x 20 box on a grid.
    for (int p = 0; p < 15; ++p)
      for (int s = 0; s < 4; ++s) {
        int x = 10 + (p % 5) * 75 + (s % 2) * 35, y = 10 + (p / 5) * 95 + (s / 2) * 45;
        regions_[size_t(p)][size_t(s)] = {x, y, x + 30, y + 20};
      }
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& body) {
    std::string p = (dir_ / name).string();
    std::ofstream(p) << body;
    return p;
  }
  Bgr at(int x, int y) const { return img_.picture.pixel(x, y); }

  fs::path dir_;
  ImageHolder img_;
  SfrRegionTable regions_{};
};

TEST_F(ResultPicture, ColoursFollowTheLimits) {
  const std::string r = write("R.INF",
                              "[SFR1]\n1_SFR_top=0.3\n1_SFR_down=0.5\n2_SFR_left=-1\n"
                              "3_SFR_right=0.25\n[Other]\n4_SFR_top=0.9\n");
  const std::string s = write("S.INF", "[SFR1]\n1_SFR_top=0.4\n1_SFR_down=0.4\n3_SFR_right=0.25\n");
  auto labels = draw_sfr_result(img_, regions_, r, s);
  ASSERT_EQ(labels.size(), 4u);

  struct Expect {
    int p, s;
    const char* text;
    ColorValue font, pen;
  } expect[] = {
      {1, 0, "0.3", clBlue, clLime},     // below the limit
      {1, 1, "0.5", clRed, clYellow},    // above the limit
      {2, 2, "Miss", clPurple, clPurple},
      {3, 3, "0.25", clBlue, clLime},    // equal to the limit
  };
  for (size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(expect[i].text);
    EXPECT_EQ(labels[i].position, expect[i].p);
    EXPECT_EQ(labels[i].side, expect[i].s);
    EXPECT_EQ(labels[i].text, expect[i].text);
    EXPECT_EQ(labels[i].font_color, expect[i].font);
    EXPECT_EQ(labels[i].pen_color, expect[i].pen);
    // The rectangle is drawn with a pen of width 5 in the pen colour.
    const RegionRect& rr = regions_[size_t(expect[i].p - 1)][size_t(expect[i].s)];
    EXPECT_EQ(at(rr.left, rr.top + 10), bgr_of(expect[i].pen));
    EXPECT_EQ(at(rr.left - 2, rr.top + 10), bgr_of(expect[i].pen));
    EXPECT_EQ(at(rr.left - 3, rr.top + 10), (Bgr{128, 128, 128}));
    // The label ends above and left of the centre.
    EXPECT_LT(labels[i].x, rr.left + 15);
    EXPECT_LT(labels[i].y, rr.top + 10);
  }
  // A key only in another section, or missing, draws nothing.
  const RegionRect& none = regions_[3][0];
  EXPECT_EQ(at(none.left, none.top + 10), (Bgr{128, 128, 128}));
  EXPECT_EQ(img_.canvas_state.pen.width, 5);
  // round(30 / 6) = 5 and 300 / 36 are both below the least readable size.
  EXPECT_EQ(img_.canvas_state.font.size, kMinLabelFontSize);
}

// The labels grow with the picture: readable at 1280 x 720 and at 12 MP
// where the region rule alone gives a few pixels.
TEST(SfrLabelFontSize, RegionRulePictureRuleAndFloor) {
  const struct Case {
    int region_width, picture_height, size;
  } cases[] = {{30, 300, 12}, {120, 300, 20}, {30, 720, 20}, {60, 3000, 83}, {600, 3000, 100},
               {0, 0, 12},    {-50, 720, 20}};
  for (const Case& c : cases)
    EXPECT_EQ(sfr_label_font_size(c.region_width, c.picture_height), c.size)
        << c.region_width << " " << c.picture_height;
}

TEST_F(ResultPicture, LabelTextIsDrawnInTheFontColour) {
  regions_[0][0] = {100, 100, 300, 200};
  regions_[0][1] = {0, 0, 120, 50};  // the font size comes from here: round(120 / 6)
  const std::string r = write("R.INF", "[SFR1]\n1_SFR_top=0.812\n");
  auto labels = draw_sfr_result(img_, regions_, r, (dir_ / "missing.INF").string());
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].limit, -1);
  EXPECT_EQ(labels[0].font_color, clRed);  // 0.812 > -1 (no limit file)
  EXPECT_EQ(img_.canvas_state.font.size, 20);
  int red = 0;  // text pixels (anti-aliased edges aside) in pure red, inside the rectangle
  for (int y = 105; y < 195; ++y)
    for (int x = 105; x < 295; ++x) red += at(x, y) == Bgr{0, 0, 255};
  EXPECT_GT(red, 20);
  // The white rim around the text.
  int white = 0;
  for (int y = labels[0].y - 3; y < labels[0].y + 30; ++y)
    for (int x = labels[0].x - 3; x < labels[0].x + 80; ++x)
      white += img_.picture.contains(x, y) && at(x, y) == Bgr{255, 255, 255};
  EXPECT_GT(white, 20);
}

TEST_F(ResultPicture, MissingFilesDrawNothing) {
  const Bitmap before = img_.picture;
  auto labels = draw_sfr_result(img_, regions_, (dir_ / "none.INF").string(),
                                (dir_ / "none2.INF").string());
  EXPECT_TRUE(labels.empty());
  EXPECT_EQ(img_.picture, before);
}

// Every side starts with a blue font and a lime pen, also one that is then
// skipped; the canvas keeps what the last side left for later drawing.
TEST_F(ResultPicture, CanvasKeepsTheColoursOfTheLastSide) {
  struct Case {
    const char* result;
    ColorValue font, pen;
  } cases[] = {
      {"[SFR1]\n1_SFR_top=0.9\n", clBlue, clLime},      // red label, then 59 skipped sides
      {"[SFR1]\n15_SFR_right=0.9\n", clRed, clYellow},  // the last side itself is red
      {"[SFR1]\n15_SFR_right=-1\n", clPurple, clPurple},
      {"", clBlue, clLime},                               // nothing drawn at all
  };
  const std::string s = write("S.INF", "[SFR1]\n1_SFR_top=0.4\n15_SFR_right=0.4\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    img_.canvas_state.pen.color = clBlack;
    img_.canvas_state.font.color = clBlack;
    draw_sfr_result(img_, regions_, write("R.INF", c.result), s);
    EXPECT_EQ(img_.canvas_state.font.color, c.font);
    EXPECT_EQ(img_.canvas_state.pen.color, c.pen);
  }
}

}  // namespace
}  // namespace vorn
