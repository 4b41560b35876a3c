// The generated circle and rectangle checks run in the embedded
// interpreter with OpenCV on generated pictures, through commands 21 and 22,
// and the script files of 22_1 and 22_2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "acquire/image_files.h"
#include "python/shape_scripts.h"
#include "python/python_host.h"
#include "station/commands/shape_checks.h"
#include "station/station_fixture.h"
#include "support/example_pictures.h"
#include "support/led_pictures.h"
#include "testfiles/inf_file.h"

namespace vorn::test {
namespace {

using test_support::led_board;
using test_support::Patch;

using test_support::disc;

constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kBlack{0, 0, 0};

class ShapeChecks : public StationTest {
 protected:
  bool memo_has(const std::string& line) {
    const auto& l = st->lists.Memo_test.lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  std::string ini(const std::string& file, const std::string& section, const std::string& key) {
    return ini_read_string((home / file).string(), section, key, "<none>");
  }
  // The demo home's marks.bmp: nine discs and a square, a flaw disc and a
  // grey patch in the first disc.
  static Bitmap marks_picture() { return test_support::example_marks(); }
  // Command 21 on <home>/marks.bmp into marks.inf.
  void run_21(const std::string& number = "10", const std::string& keep = "1") {
    run("21", {{5, "95"}, {6, "20"}, {7, "120"}, {8, "20"}, {9, "255"}, {10, "255"}, {11, "0"},
               {12, number}, {13, "600"}, {14, "marks.inf"}, {15, "marks"}, {16, "C"}, {17, keep}});
  }
  // Command 22 on a picture of home with the aspect ratio 2.
  void run_22(const std::string& picture, const std::string& keep = "1") {
    run("22", {{5, "95"}, {6, "30"}, {7, "120"}, {8, "20"}, {9, "255"}, {10, "255"}, {11, "0"},
               {12, "1000"}, {13, "2"}, {14, "part.inf"}, {15, "part"}, {16, "R"}, {17, keep}, {18, picture}});
  }
};

// ---- Literals ---------------------------------------------------------------------

TEST_F(ShapeChecks, LiteralsCarryTheExactBytes) {
  const std::string cases[] = {
      "plain/path.bmp", "a\"quote'd", "ends with a backslash\\", "line\nbreak\r\n", std::string("nul\0byte", 8),
      "\x01\x7f tab\t", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // valid UTF-8
      "cp1252 \xe9\x80",                                           // not UTF-8
      "\xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 \xe2\x82",          // surrogate, overlong, too high, cut
      "\"\"\"); import os; os._exit(3) #",
  };
  std::string script = "import os\n";
  for (const std::string& c : cases) {
    std::string hex;
    char b[4];
    for (const unsigned char ch : c) std::snprintf(b, sizeof b, "%02x", ch), hex += b;
    script += "assert os.fsencode(" + python_string_literal(c) + ") == bytes.fromhex('" + hex + "'), " +
              python_string_literal(hex) + "\n";
  }
  st->python.host().run(script);
  EXPECT_EQ(python_string_literal("a\\b\"c\n"), "\"a\\\\b\\\"c\\x0a\"");
}

// ---- Circle check ------------------------------------------------------------

TEST_F(ShapeChecks, CircleCheckOfTenMarks) {
  save_bmp((home / "marks.bmp").string(), marks_picture());
  // Entries of other commands survive the rewrite of the file.
  write_file(home / "marks.inf", "[SFR]\r\nMTF30=0.5\r\n[flaw_test_1]\r\n#1_Area=9\r\nGray_1=255(200*2)\r\n");
  run_21();
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  const char* s = "C_Circle_inspection";
  EXPECT_EQ(ini("marks.inf", s, "valid_group_count"), "10");
  EXPECT_EQ(ini("marks.inf", s, "pass_count"), "9");
  EXPECT_EQ(ini("marks.inf", s, "fail_count"), "1");
  EXPECT_TRUE(memo_has("Fail_count= 1"));
  EXPECT_TRUE(memo_has("[C_Circle_inspection]"));
  std::set<std::string> xs, judgements;
  for (int k = 1; k <= 10; ++k) {
    xs.insert(ini("marks.inf", s, "x_" + std::to_string(k)));
    judgements.insert(ini("marks.inf", s, "judgement_" + std::to_string(k)) + "@" +
                      ini("marks.inf", s, "x_" + std::to_string(k)));
  }
  EXPECT_EQ(xs, (std::set<std::string>{"80", "240", "400", "560", "720"}));
  EXPECT_EQ(judgements.count("-1@720"), 1u);  // the square fails
  // Flaws: the small disc (by its area) and the grey patch inside the first
  // disc (9 dark pixels more than 5 pixels inside).
  const char* f = "C_Circle_flaws_inspection";
  EXPECT_EQ(ini("marks.inf", f, "fail_count"), "2");
  std::set<std::string> areas{ini("marks.inf", f, "fail_area_1"), ini("marks.inf", f, "fail_area_2")};
  EXPECT_EQ(areas.count("9"), 1u);
  const std::string text = read_file(home / "marks.inf");
  EXPECT_NE(text.find("[SFR]\nmtf30 = 0.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#1_area = 9\n"), std::string::npos);
  EXPECT_NE(text.find("gray_1 = 255(200*2)\n"), std::string::npos);
  const Bitmap result = load_picture_file((home / "marks_circle_result.jpg").string());
  EXPECT_EQ(result.width(), 800);
  // The script is kept in its pane.
  EXPECT_EQ(st->python.Py_Output_Memo, circle_script_text(st->python.circle_params));
  EXPECT_NE(st->python.Py_Output_Memo.find("Circle_Number = 10\n"), std::string::npos);
}

// Red pixels of the result picture where "Fail! (Missing icon)" goes.
int red_text_pixels(const Bitmap& r) {
  int n = 0;
  for (int y = 240; y < 305; ++y)
    for (int x = 100; x < 690; ++x) {
      const Bgr p = r.pixel(x, y);
      n += p.r > 150 && p.g < 100 && p.b < 100;
    }
  return n;
}

TEST_F(ShapeChecks, CircleCheckMissingMarksAndSecondRun) {
  save_bmp((home / "marks.bmp").string(), marks_picture());
  run_21("10");
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  EXPECT_EQ(red_text_pixels(load_picture_file((home / "marks_circle_result.jpg").string())), 0);
  run_21("12");  // 11 contours < 12
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  const char* s = "C_Circle_inspection";
  EXPECT_EQ(ini("marks.inf", s, "fail_count"), "3");  // 12 - 9 passes
  EXPECT_TRUE(memo_has("Fail_count= 1"));              // printed: marks - passes
  EXPECT_GT(red_text_pixels(load_picture_file((home / "marks_circle_result.jpg").string())), 200);
  run_21("12", "0");  // the result picture is not kept
  EXPECT_FALSE(fs::exists(home / "marks_circle_result.jpg"));

  // Second picture with one disc: one copy of each section, with the
  // entries of this run only.
  Bitmap one(800, 400);
  disc(one, 300, 200, 30, kWhite);
  save_bmp((home / "marks.bmp").string(), one);
  run_21("1");
  ASSERT_EQ(slot(3), "0");
  const std::string text = read_file(home / "marks.inf");
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), 2) << text;
  EXPECT_EQ(ini("marks.inf", s, "x_2"), "<none>");
  EXPECT_EQ(ini("marks.inf", s, "x_1"), "300");
  EXPECT_EQ(ini("marks.inf", "C_Circle_flaws_inspection", "fail_count"), "0");
}

// ---- Rectangle check ---------------------------------------------------------

struct RectangleCase {
  const char* name;
  int w, h;
  std::vector<Patch> cuts;  // black parts painted over the rectangle
  std::string fail_count, judgement, solid, fail_area;
};

class RectangleCheck : public ShapeChecks, public ::testing::WithParamInterface<RectangleCase> {};

TEST_P(RectangleCheck, EntriesAsExpected) {
  const RectangleCase& c = GetParam();
  Bitmap b = led_board(600, 400, {}, kBlack);
  if (c.w) test_support::paint(b, {200, 150, 200 + c.w, 150 + c.h, {200, 200, 200}});
  for (const Patch& p : c.cuts) test_support::paint(b, p);
  save_bmp((home / "part.bmp").string(), b);
  run_22("part.bmp");
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  const char* s = "R_Rectangle_inspection";
  EXPECT_EQ(ini("part.inf", s, "fail_count"), c.fail_count);
  EXPECT_TRUE(memo_has("Fail_count= " + c.fail_count));
  EXPECT_EQ(ini("part.inf", s, "judgement_1"), c.judgement);
  const std::string solid = ini("part.inf", s, "solid_percentage_1");
  EXPECT_EQ(solid.substr(0, c.solid.size()), c.solid);
  EXPECT_EQ(ini("part.inf", s, "fail_area_1"), c.fail_area);
  EXPECT_TRUE(fs::exists(home / "part_Rectangle_result.jpg"));
}

const RectangleCase kRectangleCases[] = {
    {"Pass", 200, 100, {}, "0", "1", "0.99", "0"},
    {"RatioWithinBounds", 185, 100, {}, "0", "1", "0.99", "0"},
    {"RatioAboveBounds", 220, 100, {}, "0", "-1", "-1", "0"},
    {"RatioBelowBounds", 175, 100, {}, "0", "-1", "-1", "0"},
    {"CornerDefect", 200, 100, {{200, 150, 260, 190, kBlack}}, "0", "-1", "0.87", "0"},
    {"Flaw", 200, 100, {{280, 190, 290, 200, kBlack}}, "1", "-1", "0.99", "96"},
    {"NothingFound", 0, 0, {}, "-1", "<none>", "<none>", "<none>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RectangleCheck, ::testing::ValuesIn(kRectangleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Commands 21 and 22 --------------------------------------------------------------

TEST_F(ShapeChecks, RecordsFilledFromSlotsAndPicturesDeleted) {
  Bitmap b = led_board(600, 400, {{200, 150, 400, 250, {200, 200, 200}}}, kBlack);
  save_jpeg((home / "part.jpg").string(), b, 100);
  run_22("part.jpg", "abc");  // not an integer: the picture is kept
  ASSERT_EQ(slot(3), "0");
  const TStruct_Rectangle& r = st->python.rectangle_params;
  EXPECT_EQ(r.Open_img_path, (home / "part.jpg").string());
  EXPECT_EQ(r.Save_img_path, (home / "part").string());
  EXPECT_EQ(std::make_tuple(r.Percentage, r.Grayscale, r.Canny_max, r.Canny_min, r.R, r.G, r.B,
                            r.Avg_Valid_area, r.Aspect_ratio_setting, r.Whether_To_save_img),
            std::make_tuple(95, 30, 120, 20, 255, 255, 0, 1000, 2, 1));
  EXPECT_NE(st->python.Py_Output_Memo.find("Ratio_high = 2.1\nRatio_low = 1.8\n"), std::string::npos);
  EXPECT_NE(st->python.Py_Output_Memo.find("Mark_colour = (0, 255, 255)\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(home / "part_Rectangle_result.jpg"));
  run_22("part.jpg", "0");
  EXPECT_FALSE(fs::exists(home / "part_Rectangle_result.jpg"));
}

TEST_F(ShapeChecks, PathsWithQuotesAndLineBreaksStayPaths) {
  save_bmp((home / "marks.bmp").string(), marks_picture());
  const std::string odd = "o\"d'd\nname\\";  // ends in a backslash, which becomes "/"
  run("21", {{5, "95"}, {6, "20"}, {7, "120"}, {8, "20"}, {9, "255"}, {10, "255"}, {11, "0"}, {12, "10"},
             {13, "600"}, {14, "Test_Result/" + odd + "x.inf"}, {15, "marks"}, {16, "C"}, {17, "1"}});
  // The folder does not exist: the script fails on it, it does not run it.
  EXPECT_EQ(slot(3), "1");
  fs::create_directories(home / "Test_Result" / "o\"d'd\nname");
  run("21");
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  EXPECT_EQ(ini_read_string((home / "Test_Result" / "o\"d'd\nname" / "x.inf").string(), "C_Circle_inspection",
                            "pass_count", ""),
            "9");
}

TEST_F(ShapeChecks, FailuresEndWithStatusOneAndAMessage) {
  const std::pair<const char*, std::vector<std::pair<int, std::string>>> cases[] = {
      {"slot 12", {{12, "ten"}}},                            // not an integer
      {"item name", {{16, "a]b"}}},                          // no INF section name
      {"No such file or directory", {{15, "no_picture"}}},   // Python error
      {"slot 14 names no INF file", {{14, " "}}},
  };
  for (const auto& [says, change] : cases) {
    SCOPED_TRACE(says);
    run_21();
    for (const auto& [n, t] : change) block->write_slot(n, t);
    block->write_slot(4, "21");
    block->write_slot(1, "1");
    st->Ap_Thread();
    EXPECT_EQ(slot(3), "1");
    ASSERT_FALSE(st->lists.ListBox1.empty());
    EXPECT_EQ(st->lists.ListBox1.last().rfind("21: ", 0), 0u) << st->lists.ListBox1.last();
    EXPECT_NE(st->lists.ListBox1.last().find(says), std::string::npos) << st->lists.ListBox1.last();
  }
}

// The menus check the example pictures of the home folder and write their
// results into Test_Result/Examples, made for them.
TEST_F(ShapeChecks, MenuPresets) {
  save_bmp((home / "marks.bmp").string(), test_support::example_marks());
  save_bmp((home / "boxes.bmp").string(), test_support::example_boxes());
  st->python.rectangle_params.item_name = "Kept";
  st->python.rectangle_params.Whether_To_save_img = 7;
  menu_test_circle(*st);
  menu_test_rectangle(*st);
  const fs::path dir = home / "Test_Result" / "Examples";
  EXPECT_EQ(ini_read_string((dir / "marks.inf").string(), "Circle_test_Circle_inspection", "pass_count", ""), "9");
  EXPECT_EQ(ini_read_string((dir / "boxes.inf").string(), "Kept_Rectangle_inspection", "judgement_1", ""), "1");
  EXPECT_EQ(st->python.rectangle_params.Whether_To_save_img, 7);
  EXPECT_TRUE(fs::exists(dir / "marks_circle_result.jpg"));
  EXPECT_TRUE(fs::exists(dir / "boxes_Rectangle_result.jpg"));
}

// ---- 22_1 and 22_2 ------------------------------------------------------------------

TEST_F(ShapeChecks, ScriptFilesWithPlaceholders) {
  run("22_1", {{5, "a"}, {6, "b"}});
  EXPECT_EQ(slot(3), "2");
  EXPECT_EQ(st->lists.ListBox1.last(), "Python Code Not exist.");
  // Script files are read from the scripts folder only: one in the home
  // folder, where slot-named files land, is not code.
  write_file(home / "Contour_Similarity_inf.py", "print('from the home folder')\n");
  run("22_1", {{5, "a"}, {6, "b"}});
  EXPECT_EQ(slot(3), "2");
  EXPECT_FALSE(memo_has("from the home folder"));

  write_file(home / "scripts" / "multi_thread.py",
             "print('dut=' + r'dut_path', 'ref=' + \"ref_pathX\", 'cmp=compare_image_path',\n"
             "      ssim_test, show_result_image)\n");
  run("22_2", {{5, "C:\\data\\dut 1.jpg"}, {6, "R"}, {7, "c.png"}, {8, "0.95"}, {9, "1"}});
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  // "ref_path" goes before "compare_image_path"; backslashes become "/".
  EXPECT_TRUE(memo_has("dut=C:/data/dut 1.jpg ref=RX cmp=c.png 0.95 1")) << st->lists.Memo_test.last();
  // The script pane holds the file's own text, not the slot texts.
  EXPECT_NE(st->python.Memo1.find("r'dut_path'"), std::string::npos) << st->python.Memo1;
  EXPECT_EQ(st->python.Memo1.find("dut 1.jpg"), std::string::npos) << st->python.Memo1;

  // Texts that could end a literal or form code are refused; Memo1 stays.
  const std::string memo = st->python.Memo1;
  for (const std::string bad : {"x'); import os; os._exit(3) #", "a\nb", "__import__(\"os\")", "a;b", "$HOME"}) {
    SCOPED_TRACE(bad);
    run("22_2", {{5, bad}});
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(st->lists.ListBox1.last().rfind("22_2: slot 5 text", 0), 0u) << st->lists.ListBox1.last();
    EXPECT_EQ(st->python.Memo1, memo);
  }
  // File names among the slot texts pass the path rule.
  for (const std::string bad : {"/etc/passwd", "../d.png", "a/../../d.png"}) {
    SCOPED_TRACE(bad);
    run("22_2", {{5, bad}});
    EXPECT_EQ(slot(3), "1");
    EXPECT_NE(st->lists.ListBox1.last().find("\"" + bad + "\""), std::string::npos) << st->lists.ListBox1.last();
  }
  run("22_2", {{5, "d.png"}, {7, "compare.py"}});  // slot 7 names the picture it writes
  EXPECT_EQ(slot(3), "1");
  write_file(home / "scripts" / "Contour_Similarity_inf.py", "print('x', 'dut_path', 'dir_path_ref')\n");
  run("22_1", {{5, "d.png"}, {6, "refs/"}});
  ASSERT_EQ(slot(3), "0");
  EXPECT_TRUE(memo_has("x d.png refs/"));
}

}  // namespace
}  // namespace vorn::test
