// SFR_Test with its scripts in the real interpreter, on generated slanted
// edges whose MTF is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "python/python_host.h"
#include "station/commands/sfr.h"
#include "station/station_fixture.h"
#include "testcharts/slanted_edge.h"

namespace vorn::test {
namespace {

using testcharts::BrightSide;
using testcharts::EdgeScene;

constexpr int kPictureHeight = 1080;  // height of the working image (LW/PH)

// The analytic crossing of `level` as SFR_Test reports it in LW/PH: along the
// rows (f cos a) and with the transform's bins labelled i / 21.6 although
// 2001 points at 0.01 pixel make them i / 20.01.
double expected_lwph(double level, const EdgeScene& e) {
  const double along_rows = testcharts::edge_mtf_crossing(level, e.sigma, e.angle_deg) *
                            std::cos(e.angle_deg * std::numbers::pi / 180);
  return along_rows * 20.01 / 21.6 * 2 * kPictureHeight;
}

// Passes every script on and keeps what script 1 received.
struct Recorder : SfrScriptRunner {
  PythonSfrRunner inner;
  size_t esf_samples = 0;
  explicit Recorder(PythonHost& h, bool literal = false) : inner(h, literal) {}
  void run(const SfrScript& s) override {
    if (s.text.find("train_test_split") != std::string::npos) esf_samples = s.lists.at(0).second.size();
    inner.run(s);
  }
};

class SfrPython : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    st->images.Image1.picture = Bitmap(1, kPictureHeight);
  }
  struct Result {
    bool ok = false;
    double mtf30 = -1, mtf50 = -1;
  };
  Result measure(const EdgeScene& e, SfrScriptRunner* runner = nullptr) {
    st->images.Image_crop.picture = testcharts::slanted_edge(e);
    PythonSfrRunner fast(st->python.host());
    Result r;
    r.ok = run_sfr_test(*st, r.mtf30, r.mtf50, runner ? *runner : fast);
    return r;
  }
  static EdgeScene scene(int w, int h, double angle, double sigma, BrightSide side = BrightSide::Right) {
    EdgeScene e;
    e.width = w, e.height = h, e.angle_deg = angle, e.sigma = sigma, e.bright = side;
    return e;
  }
};

// Within 4 % of the analytic values while the edge's run across the rows,
// H tan(a), stays within the 41-column strip (beyond it the rows that miss
// the strip stretch the ESF and its degree-11 end segments ring).
TEST_F(SfrPython, Mtf50AndMtf30MatchTheAnalyticEdge) {
  struct Size {
    int w, h;
    std::vector<double> angles;
  } sizes[] = {
      {60, 120, {3, 7, 12, -8}},
      {100, 200, {3, 5, 8, 12, -5}},
      {640, 480, {3, -4}},
  };
  for (const Size& s : sizes)
    for (double angle : s.angles)
      for (double sigma : {0.6, 1.0, 1.5}) {
        const EdgeScene e = scene(s.w, s.h, angle, sigma);
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " at " << angle << " deg, sigma " << sigma);
        const Result r = measure(e);
        ASSERT_TRUE(r.ok) << st->python.sfr.abort_reason;
        EXPECT_NEAR(r.mtf50 / expected_lwph(0.5, e), 1, 0.04);
        EXPECT_NEAR(r.mtf30 / expected_lwph(0.3, e), 1, 0.04);
        EXPECT_EQ(r.mtf50, st->python.sfr.mtf50 * 2 * kPictureHeight);
      }
}

TEST_F(SfrPython, OtherOrientationsMeasureLikeTheRightHandEdge) {
  // Left: the mirror of the same picture; top and bottom: the right-hand
  // edge of the turned size.
  const Result right = measure(scene(100, 200, 6, 1.0));
  const Result right_turned = measure(scene(200, 100, 6, 1.0));
  const struct {
    BrightSide side;
    const Result& same_as;
  } cases[] = {{BrightSide::Left, right}, {BrightSide::Top, right_turned}, {BrightSide::Bottom, right_turned}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.side));
    const Result r = measure(scene(100, 200, 6, 1.0, c.side));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.mtf50, c.same_as.mtf50);
    EXPECT_EQ(r.mtf30, c.same_as.mtf30);
  }
  // The crop view shows the normalised orientation.
  EXPECT_TRUE(st->images.Image_crop.picture == testcharts::slanted_edge(scene(200, 100, 6, 1.0)));
}

TEST_F(SfrPython, BoundListsGiveTheLiteralScriptsResultsBitForBit) {
  EdgeScene e = scene(100, 200, 7, 1.2);
  e.noise = 2;  // irregular data for the fits and the transform
  Recorder literal(st->python.host(), true);
  const Result a = measure(e, &literal);
  const SfrState literal_state = st->python.sfr;
  const std::string literal_memo2 = st->python.Memo2;
  Recorder bound(st->python.host());
  const Result b = measure(e, &bound);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.mtf50, b.mtf50);
  EXPECT_EQ(a.mtf30, b.mtf30);
  EXPECT_EQ(literal_state.weights, st->python.sfr.weights);
  EXPECT_EQ(literal_state.curve, st->python.sfr.curve);
  EXPECT_EQ(literal_state.rise, st->python.sfr.rise);
  // Memo2 keeps the literal text of the last script either way: 2001 LSF
  // points from -10 to 10.
  EXPECT_EQ(st->python.Memo2, literal_memo2);
  size_t lines = 0;
  for (size_t at = 0; (at = st->python.Memo2.find("\r\ndate.append(", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2001u);
  EXPECT_EQ(st->python.Memo2.find("\r\ndate.append(-10)\r\ndate.append(-9.99)\r\n") != std::string::npos, true);
}

TEST_F(SfrPython, EdgeNearTheCropSideGoesThroughTheExtendedStrip) {
  // The edge 17 columns from the left after the first crop: a 40-column
  // strip of 120 rows with the flat levels filled in.
  EdgeScene e = scene(60, 120, 6, 1.0);
  e.offset = -13;
  Recorder runner(st->python.host());
  const Result r = measure(e, &runner);
  ASSERT_TRUE(r.ok) << st->python.sfr.abort_reason;
  EXPECT_EQ(runner.esf_samples, 40u * 120u);
  EXPECT_NEAR(r.mtf50 / expected_lwph(0.5, e), 1, 0.04);
  EXPECT_NEAR(r.mtf30 / expected_lwph(0.3, e), 1, 0.04);
}

}  // namespace
}  // namespace vorn::test
