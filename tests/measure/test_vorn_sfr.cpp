// The offline edge tool vorn_sfr, run as a program on picture files written
// to a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "measure/esfr.h"
#include "support/pictures.h"
#include "support/run_program.h"
#include "testcharts/iso_chart.h"
#include "testcharts/slanted_edge.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

Outcome vorn_sfr(std::vector<std::string> args) { return test_support::run_program(VORN_SFR_BIN, std::move(args)); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

Bitmap edge_picture(double sigma, double angle) {
  testcharts::EdgeScene s;
  s.sigma = sigma;
  s.angle_deg = angle;
  return testcharts::slanted_edge(s);
}

// The line the tool prints for a picture, from the library's own numbers.
std::string expected_line(const std::string& path) {
  const Bitmap b = load_picture_file(path);
  const EsfrResult r = measure_esfr(b);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s: MTF50 %.4f c/p (%.1f LW/PH), MTF30 %.4f c/p, angle %.2f deg, warnings %s",
                path.c_str(), r.mtf50, lw_per_ph(r.mtf50, b.height()), r.mtf30, r.angle_deg,
                esfr_warning_text(r.warnings).c_str());
  return buf;
}

class VornSfr : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("vorn_sfr_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    SaveImageByExtension(file("b_blurred.png"), edge_picture(2, 7));
    SaveImageByExtension(file("a_sharp.png"), edge_picture(0.5, 4));
    SaveImageByExtension(file("sub/c.png"), edge_picture(1, 5));  // folders are not searched deeper
    std::ofstream(file("notes.txt")) << "not a picture";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(VornSfr, FolderGivesOneLinePerPictureInNameOrder) {
  const Outcome r = vorn_sfr({dir.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{expected_line(file("a_sharp.png")), expected_line(file("b_blurred.png"))}));
  EXPECT_EQ(r.err, "");
}

TEST_F(VornSfr, FailedPicturesGiveErrorLinesAndTheRestGoOn) {
  std::ofstream(file("corrupt.png")) << "not a picture";
  SaveImageByExtension(file("flat.png"), test_support::filled(60, 60, {90, 90, 90}));
  fs::create_directories(dir / "empty");
  const Outcome r = vorn_sfr({file("a_sharp.png"), file("missing.png"), file("corrupt.png"), file("flat.png"),
                              file("empty"), file("b_blurred.png")});
  EXPECT_EQ(r.status, 1);
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;
  EXPECT_EQ(out[0], expected_line(file("a_sharp.png")));
  EXPECT_EQ(out[1].rfind(file("missing.png") + ": error: Image file", 0), 0u) << out[1];
  EXPECT_EQ(out[2].rfind(file("corrupt.png") + ": error: ", 0), 0u) << out[2];
  EXPECT_EQ(out[3], file("flat.png") + ": error: e-SFR: no edge in the region (its sides differ by less than 2 grey levels)");
  EXPECT_EQ(out[4], file("empty") + ": error: no pictures in the folder");
  EXPECT_EQ(out[5], expected_line(file("b_blurred.png")));
}

// --json: one object per line with the quality figures and the curve; file
// names are escaped.
TEST_F(VornSfr, JsonCarriesTheCurve) {
  const std::string odd = file("say \"edge\"\\1.png");
  fs::copy_file(file("a_sharp.png"), odd);
  const Outcome r = vorn_sfr({"--json", odd, file("missing.png")});
  EXPECT_EQ(r.status, 1);
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;

  QJsonParseError err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out[0]), &err).object();
  ASSERT_EQ(err.error, QJsonParseError::NoError) << out[0];
  const EsfrResult m = measure_esfr(load_picture_file(odd));
  EXPECT_EQ(o["file"].toString().toStdString(), odd);
  EXPECT_NEAR(o["mtf50"].toDouble(), m.mtf50, 1e-6);
  EXPECT_NEAR(o["mtf30"].toDouble(), m.mtf30, 1e-6);
  EXPECT_NEAR(o["mtf50_lw_ph"].toDouble(), lw_per_ph(m.mtf50, 200), 0.01);
  EXPECT_NEAR(o["angle_deg"].toDouble(), 4, 0.01);
  EXPECT_EQ(o["bright_side"].toString(), "right");
  EXPECT_EQ(o["fit_order"].toInt(), 1);
  EXPECT_EQ(o["modelled"].toBool(true), m.modelled);
  EXPECT_TRUE(o["modelled"].isBool());
  EXPECT_NEAR(o["noise"].toDouble(), 0, 0.01);
  EXPECT_EQ(o["warning_code"].toInt(), 0);
  EXPECT_TRUE(o["warnings"].toArray().isEmpty());
  const QJsonArray f = o["curve"]["frequency"].toArray(), mtf = o["curve"]["mtf"].toArray();
  ASSERT_EQ(f.size(), qsizetype(m.frequency.size()));
  ASSERT_EQ(mtf.size(), f.size());
  for (qsizetype i = 0; i < f.size(); ++i) {
    EXPECT_NEAR(f[i].toDouble(), m.frequency[size_t(i)], 1e-9);
    EXPECT_NEAR(mtf[i].toDouble(), m.mtf[size_t(i)], 1e-6);
  }

  const QJsonObject e = QJsonDocument::fromJson(QByteArray::fromStdString(out[1]), &err).object();
  ASSERT_EQ(err.error, QJsonParseError::NoError) << out[1];
  EXPECT_EQ(e["file"].toString().toStdString(), file("missing.png"));
  EXPECT_TRUE(e["error"].toString().startsWith("Image file")) << out[1];
}

TEST_F(VornSfr, JsonListsWarnings) {
  testcharts::EdgeScene s;
  s.angle_deg = 0.8;
  s.sigma = 1;
  s.dark_level = 0;
  SaveImageByExtension(file("warned.png"), testcharts::slanted_edge(s));
  const Outcome r = vorn_sfr({"--json", file("warned.png")});
  EXPECT_EQ(r.status, 0);
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  EXPECT_EQ(o["warning_code"].toInt(), int(esfr_warning::kSmallAngle | esfr_warning::kClipped));
  EXPECT_EQ(o["warnings"].toArray(), (QJsonArray{"angle<1deg", "clipped"}));
}

// --roi measures the region alone: the same numbers as the region saved as
// a picture of its own (LW/PH still counts the whole picture's height).
TEST_F(VornSfr, RoiSelectsTheEdge) {
  const Bitmap crop = edge_picture(1, 6);
  Bitmap big(300, 320);
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x) big.set_pixel(x, y, (x / 3 + y / 7) % 2 ? Bgr{250, 250, 250} : Bgr{});
  for (int y = 0; y < crop.height(); ++y)
    std::copy(crop.row(y), crop.row(y) + 3 * crop.width(), big.row(31 + y) + 3 * 57);
  SaveImageByExtension(file("big.png"), big);
  const EsfrResult m = measure_esfr(crop);
  char want[256];
  std::snprintf(want, sizeof want, "%s: MTF50 %.4f c/p (%.1f LW/PH), MTF30 %.4f c/p, angle %.2f deg, warnings none",
                file("big.png").c_str(), m.mtf50, lw_per_ph(m.mtf50, 320), m.mtf30, m.angle_deg);
  for (const auto& args : {std::vector<std::string>{file("big.png"), "--roi", "57,31,100,200"},
                           std::vector<std::string>{"--roi=57,31,100,200", file("big.png")}}) {
    const Outcome r = vorn_sfr(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(want) + "\n");
  }
  const Outcome outside = vorn_sfr({file("big.png"), "--roi", "250,31,100,200"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_NE(outside.out.find("does not lie inside the 300 x 320 picture"), std::string::npos) << outside.out;
}

// --roi X0,Y0,X1,Y1 --corners: the region between two corners, as the
// station's crops give them (either corner first).
TEST_F(VornSfr, RoiAsCorners) {
  const Outcome size = vorn_sfr({file("b_blurred.png"), "--roi", "10,20,80,150"});
  ASSERT_EQ(size.status, 0) << size.out;
  for (const char* corners : {"10,20,90,170", "90,170,10,20", "10,170,90,20"}) {
    const Outcome r = vorn_sfr({file("b_blurred.png"), "--roi", corners, "--corners"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, size.out) << corners;
  }
}

// CSV: a header, one row per picture (errors in the last column), file
// names quoted where they need it.
TEST_F(VornSfr, CsvTable) {
  const std::string odd = file("a, \"b\".png");
  fs::copy_file(file("a_sharp.png"), odd);
  const Outcome r = vorn_sfr({"--csv", odd, file("missing.png")});
  EXPECT_EQ(r.status, 1);
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0],
            "file,mtf50_cy_per_px,mtf30_cy_per_px,mtf50_lw_per_ph,angle_deg,bright_side,dark_level,bright_level,"
            "rise_10_90_px,noise,warning_code,warnings,error");
  const EsfrResult m = measure_esfr(load_picture_file(odd));
  char want[200];
  std::snprintf(want, sizeof want, "\"%s\",%.6f,%.6f,%.2f,%.4f,right,", (dir / "a, \"\"b\"\".png").c_str(), m.mtf50,
                m.mtf30, lw_per_ph(m.mtf50, 200), m.angle_deg);
  EXPECT_EQ(out[1].rfind(want, 0), 0u) << out[1] << "\n" << want;
  EXPECT_EQ(out[1].substr(out[1].size() - 4), ",0,,") << out[1];
  EXPECT_EQ(out[2], file("missing.png") + ",,,,,,,,,,,,Image file " + file("missing.png") + ": does not exist");
}

// A folder is measured on several threads and reported in name order, the
// same as one picture at a time.
TEST_F(VornSfr, FolderOnAllCoresKeepsTheOrder) {
  fs::create_directories(dir / "many");
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    const std::string name = (dir / "many" / ("e" + std::to_string(10 + i) + ".png")).string();
    SaveImageByExtension(name, edge_picture(0.5 + 0.15 * i, 3 + i));
    expected += expected_line(name) + "\n";
  }
  for (const char* jobs : {"1", "3"}) {
    const Outcome r = vorn_sfr({(dir / "many").string(), "--jobs", jobs});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << "jobs " << jobs;
  }
}

TEST_F(VornSfr, HelpExplainsEveryOption) {
  const Outcome r = vorn_sfr({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* option : {"--roi X,Y,W,H", "--corners", "--json", "--csv", "--jobs N", "--chart PICTURE",
                             "--out PREFIX", "--help", "cycles per pixel", "LW/PH", "degrees", "Exit status"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(VornSfr, UsageErrorsExit64SayingWhatWasExpected) {
  const std::string pic = file("a_sharp.png");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no picture given"},
      {{"--json"}, "no picture given"},
      {{pic, "--roi"}, "--roi needs X,Y,W,H"},
      {{pic, "--roi", "1,2,3"}, "--roi wants a corner and a size X,Y,W,H"},
      {{pic, "--roi", "1,2,3,x"}, "(two corners X0,Y0,X1,Y1: add --corners)"},
      {{pic, "--roi", "1,2,3,4,5", "--corners"}, "--roi with --corners wants two corners X0,Y0,X1,Y1"},
      {{pic, "--corners"}, "there is no --roi"},
      {{pic, "--json", "--csv"}, "exclude each other"},
      {{pic, "--jobs", "0"}, "--jobs wants"},
      {{pic, "--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--chart", pic, pic}, "other pictures"},
      {{pic, "--out", "x"}, "--out goes with --chart"},
  };
  for (const auto& [args, why] : cases) {
    const Outcome r = vorn_sfr(args);
    EXPECT_EQ(r.status, 64) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  }
}

// --chart: the MTF map of a chart picture through the chart helper; the
// table on the standard output and in PREFIX.csv / .json, the plot in
// PREFIX.png. A picture without a chart fails naming the cause.
TEST_F(VornSfr, ChartGivesTheMtfMap) {
  testcharts::IsoChartScene scene;
  scene.width = 1280, scene.height = 720, scene.blur = 1, scene.noise = 1;
  SaveImageByExtension(file("chart.png"), testcharts::iso_chart(scene));
  const Outcome r = vorn_sfr({"--chart", file("chart.png"), "--csv", "--out", file("map")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 61u) << r.out;
  EXPECT_EQ(out[0].rfind("square,side,x,y,radius,field_angle_deg,direction,mtf50_cy_per_px,", 0), 0u);
  const double f50 = testcharts::edge_mtf_crossing(0.5, 1.0, 5.0);
  for (size_t i = 1; i < out.size(); ++i) {
    std::vector<std::string> field;
    std::istringstream row(out[i]);
    for (std::string f; std::getline(row, f, ',');) field.push_back(f);
    ASSERT_GE(field.size(), 8u) << out[i];
    EXPECT_NEAR(std::stod(field[7]) / f50, 1, 0.01) << out[i];
  }
  std::ifstream csv(file("map.csv"));
  std::stringstream written;
  written << csv.rdbuf();
  EXPECT_EQ(written.str(), r.out);
  EXPECT_EQ(load_picture_file(file("map.png")).width(), 900);
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(test_support::read_all(file("map.json")))).object();
  EXPECT_EQ(o["edges"].toArray().size(), 60);

  const Outcome plain = vorn_sfr({"--chart", file("a_sharp.png"), "--out", file("none")});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out.rfind(file("a_sharp.png") + ": error: ", 0), 0u) << plain.out;
  EXPECT_FALSE(fs::exists(file("none.png")));

  // Square 3 covered by paper: the crosses are found, the square is not;
  // no map is made from a chart that is not verified.
  Bitmap covered = testcharts::iso_chart(scene);
  const testcharts::IsoChartTruth truth = testcharts::iso_chart_truth(scene);
  const double r3 = 1.6 * truth.square_half_side;
  for (int y = int(truth.squares[2].y - r3); y <= int(truth.squares[2].y + r3); ++y)
    for (int x = int(truth.squares[2].x - r3); x <= int(truth.squares[2].x + r3); ++x)
      if (covered.contains(x, y)) covered.set_pixel(x, y, {215, 215, 215});
  SaveImageByExtension(file("covered.png"), covered);
  const Outcome refused = vorn_sfr({"--chart", file("covered.png"), "--out", file("covered_map")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out.rfind(file("covered.png") + ": error: ISO 12233 chart not verified: square 3 (", 0), 0u)
      << refused.out;
  EXPECT_FALSE(fs::exists(file("covered_map.csv")));
}

// The tool starts many times a second: it must not load Qt (milliseconds of
// libraries and image plugins per start).
TEST(VornSfrProgram, LinksNoQt) {
  const Outcome r = test_support::run_program("/usr/bin/objdump", {"-p", VORN_SFR_BIN});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("NEEDED"), std::string::npos);
  EXPECT_EQ(r.out.find("Qt6"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vorn
