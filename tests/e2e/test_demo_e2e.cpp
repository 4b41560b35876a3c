// The shipped demo home folder (data/station-home): its chart picture is the
// one generated below, and its section list measures that picture on the
// real station the way `scripts/run` starts it.
//
// Regenerate the picture after changing the generator or the 24-patch
// references:
//   VORN_WRITE_DEMO_CHART=1 build/tests/test_e2e --gtest_filter='DemoChart.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "station_process.h"
#include "support/chart_pictures.h"
#include "support/example_pictures.h"

namespace vorn::e2e {
namespace {

const fs::path kShippedHome = fs::path(VORN_SOURCE_DIR) / "data" / "station-home";

// An INF file as written: sections in file order, each with its entries in
// file order. Lines that are neither go into `other`.
struct InfText {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;
  std::vector<std::string> other;

  const std::string* find(const std::string& section, const std::string& key) const {
    for (const auto& [name, entries] : sections)
      if (name == section)
        for (const auto& [k, v] : entries)
          if (k == key) return &v;
    return nullptr;
  }
  double number(const std::string& section, const std::string& key) const {
    const std::string* v = find(section, key);
    if (!v) ADD_FAILURE() << "no " << key << " in [" << section << "]";
    const auto n = v ? parse_number(*v) : std::nullopt;
    if (v && !n) ADD_FAILURE() << key << "=" << *v << " is not a number";
    return n.value_or(-1e9);
  }
};

InfText parse_inf(const std::string& text) {
  InfText inf;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (line.front() == '[' && line.back() == ']')
      inf.sections.push_back({line.substr(1, line.size() - 2), {}});
    else if (eq != std::string::npos && !inf.sections.empty())
      inf.sections.back().second.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    else
      inf.other.push_back(line);
  }
  return inf;
}

InfText shipped(const std::string& name) { return parse_inf(slurp(kShippedHome / name)); }

struct Rgb {
  int r, g, b;
};

// The 24 reference colours of the shipped 24-patch reference file.
std::vector<Rgb> reference_rgb() {
  const InfText ref = shipped("X-rate_standard.INF");
  std::vector<Rgb> out;
  for (int n = 1; n <= 24; ++n) {
    const std::string s = std::to_string(n), sec = "X_rate_Color_RGB_Standard";
    out.push_back(
        {int(ref.number(sec, "R" + s)), int(ref.number(sec, "G" + s)), int(ref.number(sec, "B" + s))});
  }
  return out;
}

// The demo picture: a 360 x 270 shot of the chart, a light grey surround
// and the dark card (30, 28)-(330, 242) with the 24 patches painted in their
// reference colours where the chart geometry expects them (gaps of 2.1 % of
// the card's width and 2.9 % of its height, patches 14.6 % wide and 19.8 %
// high, margins gx + gy), cut 4 pixels inside the card's edge. Every channel
// of every pixel carries sensor-like noise of -4..4 levels (standard
// deviation 1.6) from a fixed integer generator, so the file is the same on
// every machine.
Bitmap demo_chart(const std::vector<Rgb>& colours) {
  const int width = 360, height = 270;
  const int fx0 = 30, fy0 = 28, fx1 = 330, fy1 = 242;
  std::vector<std::vector<Rgb>> clean(size_t(height), std::vector<Rgb>(size_t(width), Rgb{205, 210, 215}));
  for (int y = fy0; y <= fy1; ++y)
    for (int x = fx0; x <= fx1; ++x) clean[size_t(y)][size_t(x)] = {26, 24, 22};
  const std::array<ChartRect, 24> areas = test_support::chart_patch_areas({fx0, fy0, fx1, fy1}, 4);
  for (size_t n = 0; n < areas.size(); ++n)
    for (int y = areas[n].y1; y <= areas[n].y2; ++y)
      for (int x = areas[n].x1; x <= areas[n].x2; ++x) clean[size_t(y)][size_t(x)] = colours[n];
  uint32_t state = 0x2545F491u;  // xorshift32
  auto noisy = [&](int v) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    int sum = 0;
    for (int k = 0; k < 4; ++k) sum += int((state >> (8 * k)) & 0xFF) % 3;
    return uint8_t(std::clamp(v + sum - 4, 0, 255));
  };
  Bitmap pic(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = clean[size_t(y)][size_t(x)];
      const uint8_t r = noisy(c.r), g = noisy(c.g), b = noisy(c.b);
      pic.set_pixel(x, y, {b, g, r});
    }
  return pic;
}

TEST(DemoChart, ShippedPictureIsTheGeneratedOne) {
  StationProcess scratch(StationProcess::Options::not_started());  // a temporary folder only
  const fs::path made = scratch.root() / "Demo.bmp";
  SaveImageByExtension(made.string(), demo_chart(reference_rgb()));
  const std::string bytes = slurp(made);
  ASSERT_EQ(bytes.size(), 54u + 360u * 270u * 3u);
  const fs::path target = kShippedHome / "Demo.bmp";
  if (const char* w = std::getenv("VORN_WRITE_DEMO_CHART"); w && *w) {
    fs::copy_file(made, target, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "wrote " << target;
  }
  EXPECT_TRUE(slurp(target) == bytes) << target << " is not what the generator makes: regenerate it with "
                                      << "VORN_WRITE_DEMO_CHART=1 test_e2e --gtest_filter='DemoChart.*'";
}

// The small pictures of the README's examples and the inspection menus:
// scripts/demo-pictures writes them, the tests draw the same ones.
TEST(DemoPictures, ShippedExamplesAreTheTestsPictures) {
  const std::pair<const char*, Bitmap> cases[] = {{"board.bmp", test_support::example_board()},
                                                  {"marks.bmp", test_support::example_marks()},
                                                  {"boxes.bmp", test_support::example_boxes()}};
  for (const auto& [name, drawn] : cases) {
    SCOPED_TRACE(name);
    const fs::path shipped = kShippedHome / name;
    ASSERT_TRUE(fs::exists(shipped)) << "write it with scripts/demo-pictures";
    EXPECT_LT(fs::file_size(shipped), 20000u) << "run-length encoded, a few kB";
    EXPECT_TRUE(load_picture_file(shipped.string()) == drawn)
        << shipped << " differs from the tests' picture: write it again with scripts/demo-pictures";
  }
}

// Runs the shipped list on a copy of the shipped home folder.
class DemoList : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(kShippedHome, st_.home(), fs::copy_options::recursive);
    ASSERT_TRUE(st_.start()) << st_.log();
  }
  StationProcess st_{StationProcess::Options::not_started()};
};

TEST_F(DemoList, MeasuresTheDemoChart) {
  const ProcResult r = st_.qrx({"run", "61", "5=Demo", "--timeout", "120"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << st_.log();
  // The sequence ran to its end: slots 1 and 4 to 12 cleared.
  for (int n : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(st_.block().read_slot(n), "0") << n;
  EXPECT_EQ(st_.log().find("File Not exist."), std::string::npos) << st_.log();

  const std::string text = st_.read_file("Test_Result/Demo/Demo.INF");
  const InfText res = parse_inf(text);
  // Exactly these sections and keys, in this order.
  std::vector<std::string> want_sections = {"X_rate_Color", "avg_Delta_E_and_C", "Limits"};
  std::vector<std::vector<std::string>> want_keys(3);
  for (int n = 1; n <= 24; ++n)
    for (const char* c : {"R", "G", "B"}) want_keys[0].push_back(c + std::to_string(n));
  for (const char* k : {"Delta_E", "Delta_C"})
    for (int n = 1; n <= 24; ++n) want_keys[1].push_back(k + std::to_string(n));
  want_keys[1].insert(want_keys[1].end(), {"avg_Delta_E_ab", "avg_Delta_C_ab"});
  want_keys[2] = {"avg_Delta_E_ab"};
  ASSERT_EQ(res.sections.size(), want_sections.size()) << text;
  EXPECT_TRUE(res.other.empty()) << text;
  for (size_t s = 0; s < want_sections.size(); ++s) {
    EXPECT_EQ(res.sections[s].first, want_sections[s]);
    std::vector<std::string> keys;
    for (const auto& kv : res.sections[s].second) keys.push_back(kv.first);
    EXPECT_EQ(keys, want_keys[s]) << want_sections[s];
  }

  // Each patch's mean is its reference colour up to the averaged noise
  // (about 180 samples of standard deviation 1.6 per channel).
  const std::vector<Rgb> ref = reference_rgb();
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE("patch " + std::to_string(n));
    const std::string s = std::to_string(n);
    EXPECT_NEAR(res.number("X_rate_Color", "R" + s), ref[size_t(n - 1)].r, 0.6);
    EXPECT_NEAR(res.number("X_rate_Color", "G" + s), ref[size_t(n - 1)].g, 0.6);
    EXPECT_NEAR(res.number("X_rate_Color", "B" + s), ref[size_t(n - 1)].b, 0.6);
  }

  // Colour errors of a few tenths of a unit: the noise, nothing more. The
  // a*b* distance never exceeds the full distance; the averages are the
  // means of the 24 values.
  const std::string sec = "avg_Delta_E_and_C";
  double sum_e = 0, sum_c = 0;
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE("patch " + std::to_string(n));
    const double de = res.number(sec, "Delta_E" + std::to_string(n));
    const double dc = res.number(sec, "Delta_C" + std::to_string(n));
    EXPECT_GE(de, 0);
    EXPECT_LT(de, 1.0);
    EXPECT_GE(dc, 0);
    EXPECT_LE(dc, de + 1e-12);
    sum_e += de, sum_c += dc;
  }
  const double avg_e = res.number(sec, "avg_Delta_E_ab");
  EXPECT_NEAR(avg_e, sum_e / 24, 1e-12);
  EXPECT_NEAR(res.number(sec, "avg_Delta_C_ab"), sum_c / 24, 1e-12);
  EXPECT_GT(avg_e, 0.02);
  EXPECT_LT(avg_e, 0.5);

  // The limit came from the shipped limit file, and the chart passes it.
  const InfText limits = shipped("Colour_limits.INF");
  ASSERT_NE(limits.find("X_rate", "avg_Delta_E_ab"), nullptr);
  ASSERT_NE(res.find("Limits", "avg_Delta_E_ab"), nullptr);
  EXPECT_EQ(*res.find("Limits", "avg_Delta_E_ab"), *limits.find("X_rate", "avg_Delta_E_ab"));
  EXPECT_LE(avg_e, res.number("Limits", "avg_Delta_E_ab"));

  // A second run replaces the values in place: the same file again.
  ASSERT_EQ(st_.qrx({"run", "61", "5=Demo", "--timeout", "120"}).status, 0);
  EXPECT_EQ(st_.read_file("Test_Result/Demo/Demo.INF"), text);
}

TEST_F(DemoList, OtherTestNameHasNoPicture) {
  // The load step looks for Other.bmp, which is not there: the list ends
  // right there with status 2, before anything is written and without
  // clearing the slots.
  const ProcResult r = st_.qrx({"run", "61", "5=Other", "--timeout", "120"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(st_.log().find("File Not exist."), std::string::npos) << st_.log();
  EXPECT_NE(r.err.find("61: step 2 (1) ended with status 2; the list stops here"), std::string::npos) << r.err;
  EXPECT_EQ(st_.block().read_slot(4), "61");
  EXPECT_TRUE(fs::is_directory(st_.home() / "Test_Result" / "Other"));
  EXPECT_FALSE(fs::exists(st_.home() / "Test_Result" / "Other" / "Other.INF"));
}

}  // namespace
}  // namespace vorn::e2e
