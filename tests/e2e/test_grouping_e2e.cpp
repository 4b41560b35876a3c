// Colour grouping through the real station: a generated LED board loaded
// and grouped by commands 20 and 20_1, as the executive would run them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "shared_station.h"
#include "support/example_pictures.h"
#include "testfiles/inf_file.h"

namespace vorn::e2e {
namespace {


// The demo home's board.bmp: six red LEDs of 16 x 16 in two rows; the one
// at (120, 130) is too dim to count, the one at (200, 40) has a dark hole.
Bitmap board() { return test_support::example_board(); }

class GroupingE2E : public SharedStationTest {
 protected:
  static void SetUpTestSuite() {
    SharedStationTest::SetUpTestSuite();
    if (!st().running()) return;
    SaveImageByExtension((st().home() / "board.bmp").string(), board());
  }
  static ProcResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    return st().qrx(args);
  }
  static std::string inf(const std::string& key) {
    return ini_read_string((st().home() / "Test_Result/Board/Board.inf").string(), "LED", key, "<none>");
  }
};

TEST_F(GroupingE2E, SquareSortReportsLitLedsInReadingOrder) {
  ASSERT_EQ(run({"1_1", "5=board.bmp"}).status, 0);
  const ProcResult r = run({"20_1", "5=200", "6=255", "7=0", "8=80", "9=0", "10=80", "11=3", "12=LED",
                            "13=Test_Result\\Board\\Board.inf", "15=67", "16=3", "17=1", "18=50", "19=4",
                            "20=4"});
  ASSERT_EQ(r.status, 0) << r.out << st().log();
  EXPECT_TRUE(std::regex_match(st().block().read_slot(2), std::regex("[0-9]+\\.[0-9]{3}")))
      << st().block().read_slot(2);
  // Keys 3 x + y: left column first, then the middle one, then the right.
  EXPECT_EQ(inf("Group_Number"), "5");
  const std::pair<int, int> centres[] = {{48, 48}, {48, 138}, {128, 48}, {208, 48}, {208, 138}};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(inf("Group_X_" + std::to_string(k)), std::to_string(centres[k - 1].first));
    EXPECT_EQ(inf("Group_Y_" + std::to_string(k)), std::to_string(centres[k - 1].second));
    EXPECT_EQ(inf("Group_AVG_R_" + std::to_string(k)), "230");
    EXPECT_EQ(load_picture_file((st().home() / ("Test_Result/Board/Board_" + std::to_string(k) + ".jpg")).string())
                  .width(),
              16 + 2 * 3 + 2 * 4);
  }
  EXPECT_EQ(inf("Valid_Number_4"), "247");  // 256 less the 3 x 3 hole
  const Bitmap ori = load_picture_file((st().home() / "Test_Result/Board/Board_ori.jpg").string());
  const Bitmap marked = load_picture_file((st().home() / "Test_Result/Board/Board.jpg").string());
  ASSERT_EQ(marked.width(), 300);
  // The group rectangle's left edge at x = 37 (reach 3) in the mark colour
  // (red 255 ^ 0x77) on the marked picture only.
  EXPECT_LT(ori.pixel(37, 48).r, 60);
  EXPECT_GT(marked.pixel(37, 48).r, 100);
}

TEST_F(GroupingE2E, MovingCentreGroupsAndSavesThroughASectionList) {
  st().write_file("Test_Function_List.INF",
                  "[Step1]\r\nQRX_G_S_Mem4=52\r\nQRX_G_S_Mem5=Board2\r\n"
                  "[Step2]\r\nQRX_G_S_Mem4=20\r\nQRX_G_S_Mem5=200\r\nQRX_G_S_Mem6=255\r\nQRX_G_S_Mem7=0\r\n"
                  "QRX_G_S_Mem8=80\r\nQRX_G_S_Mem9=0\r\nQRX_G_S_Mem10=80\r\nQRX_G_S_Mem11=10\r\n"
                  "QRX_G_S_Mem12=LED\r\nQRX_G_S_Mem13=Test_Result/Board2/Board2.inf\r\n"
                  "QRX_G_S_Mem14=Test_Result/Board2/marked.bmp\r\nQRX_G_S_Mem15=1\r\n");
  ASSERT_EQ(run({"1_1", "5=board.bmp"}).status, 0);
  const ProcResult r = run({"61", "5=Board2"});
  ASSERT_EQ(r.status, 0) << r.out << st().log();
  const std::string file = (st().home() / "Test_Result/Board2/Board2.inf").string();
  EXPECT_EQ(ini_read_string(file, "LED", "Group_Number", ""), "5");
  // The first group in 2x + y order is the upper-left LED.
  EXPECT_EQ(ini_read_string(file, "LED", "Valid_Number_1", ""), "255");
  EXPECT_EQ(load_picture_file((st().home() / "Test_Result/Board2/marked.jpg").string()).height(), 200);
}

}  // namespace
}  // namespace vorn::e2e
