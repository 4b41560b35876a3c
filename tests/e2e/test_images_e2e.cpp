// Picture commands through the real station: load, crop, save the crop,
// draw on it, and the result picture.
#include <gtest/gtest.h>

#include "acquire/bitmap_print.h"

#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "shared_station.h"

namespace vorn::e2e {
namespace {

// Every pixel unique: (b, g, r) = (x, y, x + y).
Bitmap numbered(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.set_pixel(x, y, Bgr{uint8_t(x), uint8_t(y), uint8_t((x + y) & 0xFF)});
  return b;
}

class ImagesE2E : public SharedStationTest {
 protected:
  static void SetUpTestSuite() {
    SharedStationTest::SetUpTestSuite();
    if (!st().running()) return;
    SaveImageByExtension((st().home() / "pic.bmp").string(), numbered(80, 60));
  }
  // Runs one command; returns the station's status code.
  static int run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    ProcResult r = st().qrx(args);
    if (getenv("VORN_E2E_TRACE")) fprintf(stderr, "%s\n%s\n", r.out.c_str(), r.err.c_str());
    return r.status;
  }
};

TEST_F(ImagesE2E, LoadCropAndSaveTheCropAsBitmap) {
  ASSERT_EQ(run({"1", "5=pic"}), 0);
  ASSERT_EQ(run({"3", "6=40", "7=25", "8=10", "9=5"}), 0);
  ASSERT_EQ(run({"3_1_BMP", "7=crop_out.bmp"}), 0);
  const Bitmap saved = load_picture_file((st().home() / "crop_out.bmp").string());
  ASSERT_EQ(saved.width(), 31);
  ASSERT_EQ(saved.height(), 21);
  const Bitmap src = numbered(80, 60);
  for (int j = 0; j < 21; ++j)
    for (int i = 0; i < 31; ++i)  // columns 10..39 and rows 5..24, last ones repeated
      ASSERT_EQ(saved.pixel(i, j), src.pixel(10 + std::min(i, 29), 5 + std::min(j, 19)))
          << i << "," << j;

  ASSERT_EQ(run({"3_1_JPG", "7=crop_out.jpg"}), 0);
  EXPECT_EQ(st().read_file("crop_out.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(load_picture_file((st().home() / "crop_out.jpg").string()).width(), 31);
}

// A crop rectangle that holds no pixel of the picture is refused and the
// crop image keeps the last crop; one that overlaps the picture crops.
TEST_F(ImagesE2E, CropOutsideThePictureIsRefused) {
  ASSERT_EQ(run({"1", "5=pic"}), 0);
  ASSERT_EQ(run({"3", "6=10", "7=5", "8=40", "9=25"}), 0);
  for (const std::vector<std::string>& rect :
       {std::vector<std::string>{"6=100", "7=10", "8=200", "9=50"},    // right of it
        std::vector<std::string>{"6=10", "7=-50", "8=40", "9=0"},      // above it (row 0 excluded)
        std::vector<std::string>{"6=-30", "7=-30", "8=-1", "9=-1"}}) {  // before its corner
    SCOPED_TRACE(rect[0] + " " + rect[1]);
    std::vector<std::string> args{"3"};
    args.insert(args.end(), rect.begin(), rect.end());
    EXPECT_EQ(run(args), 1);
    ASSERT_EQ(run({"3_1_BMP", "7=kept.bmp"}), 0);
    EXPECT_EQ(load_picture_file((st().home() / "kept.bmp").string()).width(), 31) << "the last crop";
  }
  EXPECT_EQ(run({"3", "6=70", "7=50", "8=100", "9=80"}), 0) << "partly inside";
}

TEST_F(ImagesE2E, DrawOnTheCropThenSave) {
  ASSERT_EQ(run({"1", "5=pic"}), 0);
  ASSERT_EQ(run({"3", "6=0", "7=0", "8=20", "9=20"}), 0);
  // Target 3 = the crop image; colour 0000FF is red; width 1.
  ASSERT_EQ(run({"53", "5=3", "6=2", "7=2", "8=10", "9=10", "10=0000FF", "11=1"}), 0);
  ASSERT_EQ(run({"3_1_BMP", "7=drawn.bmp"}), 0);
  const Bitmap b = load_picture_file((st().home() / "drawn.bmp").string());
  EXPECT_EQ(b.pixel(2, 2), (Bgr{0, 0, 255}));
  EXPECT_EQ(b.pixel(9, 9), (Bgr{0, 0, 255}));
  EXPECT_EQ(b.pixel(5, 5), numbered(80, 60).pixel(5, 5)) << "no fill";
  // Target 4 draws nothing and succeeds; a bad colour or corner fails (slot 7
  // still holds the file name of the save).
  EXPECT_EQ(run({"53", "5=4"}), 1);
  EXPECT_EQ(run({"53", "5=4", "7=2"}), 0);
  EXPECT_EQ(run({"53", "5=3", "10=red"}), 1);
  EXPECT_EQ(run({"54", "5=3", "10=FF0000", "6=x"}), 1);
}

TEST_F(ImagesE2E, LoadStatusRules) {
  // A missing picture is status 2 for command 1 as for 1_1 and 1_JPG, and
  // qrx shows the station's message.
  const ProcResult missing = st().qrx({"run", "1", "5=no_such_picture"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("ListBox1: File Not exist.\n"), std::string::npos) << missing.err;
  EXPECT_EQ(run({"1_JPG", "5=no_such_picture.jpg"}), 2);
  EXPECT_EQ(run({"1_1", "5=no_such_picture.jpg"}), 2);
  st().write_file("broken.jpg", "not a jpeg");
  EXPECT_EQ(run({"1_JPG", "5=broken.jpg"}), 2);
  EXPECT_EQ(run({"1_JPG", "5=pic.bmp"}), 0);
  // The fallback of command 1: Test_Result/<name>/<name>.bmp.
  fs::create_directories(st().home() / "Test_Result" / "A7");
  SaveImageByExtension((st().home() / "Test_Result" / "A7" / "A7.bmp").string(), numbered(9, 4));
  ASSERT_EQ(run({"1", "5=A7"}), 0);
  ASSERT_EQ(run({"3", "6=0", "7=0", "8=9", "9=4"}), 0);
  ASSERT_EQ(run({"3_1_BMP", "7=a7crop.bmp"}), 0);
  EXPECT_EQ(load_picture_file((st().home() / "a7crop.bmp").string()).width(), 10);
  // Bad parameters.
  EXPECT_EQ(run({"3", "6=abc"}), 1);
  EXPECT_EQ(run({"23", "5=400"}), 1);
  EXPECT_EQ(run({"23", "5=90"}), 0);
  EXPECT_EQ(run({"3_1_BMP", "7=no/such/folder/x.bmp"}), 1);
}

TEST_F(ImagesE2E, ResultPictureWritesTheFinalJpeg) {
  ASSERT_EQ(run({"1", "5=pic"}), 0);
  st().write_file("Test_Result/T1/T1.INF", "[SFR1]\n1_SFR_top=0.41\n2_SFR_down=-1\n");
  st().write_file("SFR_standard.INF", "[SFR1]\n1_SFR_top=0.3\n");
  ASSERT_EQ(run({"60", "5=T1"}), 0);
  const std::string jpg = st().read_file("Test_Result/T1/T1_Final.jpg");
  ASSERT_GE(jpg.size(), 2u);
  EXPECT_EQ(jpg.substr(0, 2), "\xFF\xD8");
  const Bitmap b = load_picture_file((st().home() / "Test_Result/T1/T1_Final.jpg").string());
  EXPECT_EQ(b.width(), 80);
  EXPECT_EQ(b.height(), 60);
  // Without the test's folder the save fails.
  EXPECT_EQ(run({"60", "5=NoSuchTest"}), 1);
}

TEST_F(ImagesE2E, ClearAndTargetRectangles) {
  ASSERT_EQ(run({"1_JPG", "5=pic.bmp"}), 0);
  EXPECT_EQ(run({"58"}), 0);
  EXPECT_EQ(run({"59"}), 0);
  // The working image is now empty: a crop has nothing to read and is refused.
  EXPECT_EQ(run({"3", "6=0", "7=0", "8=3", "9=3"}), 1);
}

// Once a test folder name is set, command 1 loads <name>.bmp of that test
// whatever slot 5 holds (own station: the name stays set).
TEST(ImagesE2EFresh, LoadFollowsTheTestFolderName) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  auto run = [&](std::vector<std::string> a) {
    a.insert(a.begin(), "run");
    return st.qrx(a).status;
  };
  SaveImageByExtension((st.home() / "pic.bmp").string(), numbered(20, 10));
  ASSERT_EQ(run({"52", "5=TF9"}), 0);
  SaveImageByExtension((st.home() / "Test_Result" / "TF9" / "TF9.bmp").string(), numbered(9, 4));
  ASSERT_EQ(run({"1", "5=pic"}), 0);
  ASSERT_EQ(run({"3", "6=0", "7=0", "8=9", "9=4"}), 0);
  ASSERT_EQ(run({"3_1_BMP", "7=tf9.bmp"}), 0);
  const Bitmap b = load_picture_file((st.home() / "tf9.bmp").string());
  ASSERT_EQ(b.width(), 10);
  ASSERT_EQ(b.height(), 5);
  EXPECT_EQ(b.pixel(8, 3), numbered(9, 4).pixel(8, 3));
}

// Command 58 on a fresh station (default white brush: mask fills change
// nothing), read back through a crop of the whole picture.
TEST(ImagesE2EFresh, TargetRectanglesMaskOnlyUnderThePen) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  auto run = [&](std::vector<std::string> a) {
    a.insert(a.begin(), "run");
    return st.qrx(a).status;
  };
  // The crop (0, 0)-(w, h) holds the whole picture plus a repeated column
  // and row.
  auto read_back = [&](int w, int h) {
    EXPECT_EQ(run({"3", "6=0", "7=0", "8=" + std::to_string(w), "9=" + std::to_string(h)}), 0);
    EXPECT_EQ(run({"3_1_BMP", "7=back.bmp"}), 0);
    return load_picture_file((st.home() / "back.bmp").string());
  };
  const Bitmap src = numbered(400, 200);
  SaveImageByExtension((st.home() / "wide.bmp").string(), src);
  ASSERT_EQ(run({"1", "5=wide"}), 0);
  ASSERT_EQ(run({"58"}), 0);
  const Bitmap b = read_back(400, 200);
  // cx = 200, W div 20 = 20: left edges at 180, 160, ... with a 10-pixel pen
  // band from edge - 5 to edge + 4; row 100 lies inside every rectangle.
  auto masked = [&](int x, int y) {
    const Bgr p = src.pixel(x, y);
    return b.pixel(x, y) == Bgr{0, 0, p.r};
  };
  for (int x : {175, 180, 184, 155, 164, 15, 24}) EXPECT_TRUE(masked(x, 100)) << x;
  for (int x : {170, 174, 185, 186, 200, 150}) EXPECT_EQ(b.pixel(x, 100), src.pixel(x, 100)) << x;

  // Width 19: W div 20 = 0, the rectangles have no width and leave a
  // vertical band around the centre column 9.
  const Bitmap narrow = numbered(19, 40);
  SaveImageByExtension((st.home() / "narrow.bmp").string(), narrow);
  ASSERT_EQ(run({"1", "5=narrow"}), 0);
  ASSERT_EQ(run({"58"}), 0);
  const Bitmap n = read_back(19, 40);
  for (int x = 0; x < 19; ++x) {
    const Bgr p = narrow.pixel(x, 20);
    const bool in_band = x >= 4 && x <= 13;
    EXPECT_EQ(n.pixel(x, 20), in_band ? (Bgr{0, 0, p.r}) : p) << x;
  }
}

}  // namespace
}  // namespace vorn::e2e
