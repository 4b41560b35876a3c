// The commands that run scripts: step 14_2 in a section list and command 17.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "python/python_host.h"
#include "station/station_fixture.h"
#include "testcharts/slanted_edge.h"

namespace vorn::test {
namespace {

class PythonCommands : public StationTest {
 protected:
  void list(const std::string& text) { write_file(home / "Test_Function_List.INF", text); }
  bool memo_has(const std::string& line) {
    const auto& l = st->lists.Memo_test.lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // Steps 52 (test folder), 1 (load T.bmp), 3 (crop 100 x 200), 14_2, then
  // 15 twice: MTF30 and MTF50 into [SFR] of the result file.
  void mtf_list() {
    list("[Step1]\nQRX_G_S_Mem4=52\n"
         "[Step2]\nQRX_G_S_Mem4=1\n"
         "[Step3]\nQRX_G_S_Mem4=3\nQRX_G_S_Mem6=50\nQRX_G_S_Mem7=40\nQRX_G_S_Mem8=150\nQRX_G_S_Mem9=240\n"
         "[Step4]\nQRX_G_S_Mem4=14_2\n" +
         store_steps(5));
  }
  static std::string store_steps(int first) {
    const std::string a = "[Step" + std::to_string(first) + "]\n", b = "[Step" + std::to_string(first + 1) + "]\n";
    return a + "QRX_G_S_Mem4=15\nQRX_G_S_Mem14=SFR\nQRX_G_S_Mem15=MTF30\nQRX_G_S_Mem16=5\n" + b +
           "QRX_G_S_Mem4=15\nQRX_G_S_Mem15=MTF50\nQRX_G_S_Mem16=6\n";
  }
  std::string result_file() { return read_file(home / "Test_Result" / "T" / "T.INF"); }
};

TEST_F(PythonCommands, SectionListMeasuresAndStoresMtf) {
  testcharts::EdgeScene e;
  e.width = 200, e.height = 280, e.angle_deg = 5, e.sigma = 1.0;
  save_bmp((home / "T.bmp").string(), testcharts::slanted_edge(e));
  mtf_list();
  run("61", {{5, "T"}});
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  ASSERT_TRUE(st->python.sfr.mtf30_lwph > 0 && st->python.sfr.mtf50_lwph > 0);
  EXPECT_EQ(result_file(), "[SFR]\r\nMTF30=" + format_number(st->python.sfr.mtf30_lwph) +
                               "\r\nMTF50=" + format_number(st->python.sfr.mtf50_lwph) + "\r\n");
  // MTF50 in LW/PH of the 280-row picture, along the rows, bins as i / 21.6.
  const double c = std::cos(5 * std::numbers::pi / 180) * 20.01 / 21.6 * 2 * 280;
  EXPECT_NEAR(st->python.sfr.mtf50_lwph / (testcharts::edge_mtf_crossing(0.5, 1.0, 5) * c), 1, 0.04);
}

TEST_F(PythonCommands, MtfStepWritesZerosWhenTheSfrStops) {
  st->images.Image_crop.picture = Bitmap(40, 40);  // no edge
  list("[Step1]\nQRX_G_S_Mem4=52\n[Step2]\nQRX_G_S_Mem4=14_2\n" + store_steps(3));
  run("61", {{5, "T"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(result_file(), "[SFR]\r\nMTF30=0\r\nMTF50=0\r\n");
  EXPECT_TRUE(memo_has("SFR: no edge on any border"));
}

TEST_F(PythonCommands, FailingScriptShowsItsTracebackAndEndsTheList) {
  // Without scikit-learn the fit script fails at its import.
  testcharts::EdgeScene e;
  e.width = 200, e.height = 280;
  save_bmp((home / "T.bmp").string(), testcharts::slanted_edge(e));
  mtf_list();
  st->python.host().run("import sys\nsys.modules['sklearn.model_selection'] = None\n");
  run("61", {{5, "T"}});
  st->python.host().run("import sys\ndel sys.modules['sklearn.model_selection']\n");
  EXPECT_EQ(slot(3), "1");
  EXPECT_TRUE(memo_has("Traceback (most recent call last):"));
  EXPECT_TRUE(memo_has("  File \"<string>\", line 2, in <module>"));
  EXPECT_TRUE(fs::is_directory(home / "Test_Result" / "T"));
  EXPECT_FALSE(fs::exists(home / "Test_Result" / "T" / "T.INF"));
}

TEST_F(PythonCommands, Command17HandsThePictureToItsScript) {
  save_bmp((home / "pic.bmp").string(), Bitmap(30, 20));
  st->python.Memo1 = "print('script sees ' + imgpath.value)\n";
  run("17", {{5, "pic"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->images.Image1.picture.width(), 30);
  const std::string name = st->images.Label_Filename;
  EXPECT_EQ(st->python.Edit_for_python, name);
  EXPECT_TRUE(memo_has(name));
  EXPECT_TRUE(memo_has("script sees " + name));
  EXPECT_EQ(st->images.mark_color, clRed);
  EXPECT_EQ(st->images.mark_pen_width, 2);
}

TEST_F(PythonCommands, StoredDetectionScriptSaysWhatIsMissing) {
  // No picture either: "File Not exist." and the script runs all the same.
  run("17", {{5, "nothing"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "File Not exist.");
  EXPECT_EQ(st->python.Edit_for_python, home.string() + "/Test_Result/nothing/nothing.bmp");
  EXPECT_TRUE(memo_has("shape detection: missing yolov4-custom.cfg"));
  EXPECT_NE(st->lists.Memo_test.lines()[st->lists.Memo_test.size() - 2].find(
                "FileNotFoundError: shape detection needs the detector library and network files"),
            std::string::npos);
  EXPECT_EQ(st->images.mark_pen_width, 0);  // the script failed before the marks
}

}  // namespace
}  // namespace vorn::test
