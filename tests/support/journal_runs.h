#pragma once
// Journal records shaped as a station writes them for one tested unit of a
// chart list (command 61 with its steps): the test folder, the picture,
// four edge regions of square 5 each selected (6_4), cropped (3) and
// measured (14_3: MTF50, MTF30 in cycles per pixel), six colour patches
// (7_1, then 12: dE2000) and two grey blocks (6_2, then 10: SNR in slots
// 5..8), and the list's own record. Values scatter around fixed means, a
// few units fail a step. Used by the report's tests and benchmark.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "journal/record.h"

namespace vorn::test {

inline std::vector<JournalRecord> chart_unit(int unit, int64_t start_us, std::mt19937& rng,
                                             const std::string& block = "line1",
                                             const std::string& picture_dir = "/tmp") {
  std::normal_distribution<double> noise(0, 1);
  std::vector<JournalRecord> out;
  const std::string test = "Unit" + std::to_string(100000 + unit);
  const std::string picture = picture_dir + "/" + test + ".bmp";
  int64_t t = start_us;
  int step = 0;
  auto add = [&](std::string code, SlotTexts reads, SlotTexts writes, double ms, int status = 0) {
    JournalRecord r;
    r.time_us = t;
    r.block = block;
    r.host = "station-host";
    r.code = std::move(code);
    r.origin = JournalOrigin::Step;
    r.run = unit;
    r.step = ++step;
    r.reads = std::move(reads);
    r.writes = std::move(writes);
    r.status = status;
    r.elapsed = ms / 1000;
    r.test = test;
    r.picture = picture;
    r.picture_sha256 = std::string(64, 'a');
    t += int64_t(ms * 1000) + 50;
    out.push_back(std::move(r));
  };
  auto text = [](double v) { return std::to_string(v); };
  add("52", {{5, test}}, {}, 0.05);
  add("1", {}, {}, 12 + std::abs(noise(rng)));
  for (int e = 0; e < 4; ++e) {
    add("6_4", {{5, std::to_string(e)}, {10, "5"}},
        {{6, "600"}, {7, "300"}, {8, "660"}, {9, "360"}}, 0.01);
    add("3", {{6, "600"}, {7, "300"}, {8, "660"}, {9, "360"}}, {}, 0.01);
    const double m50 = 0.18 + 0.004 * e + 0.01 * noise(rng);
    add("14_3", {},
        {{5, text(m50)}, {6, text(m50 * 1.3)}, {7, text(m50 * 1440)}, {8, "4.99"}, {9, "0"}},
        0.2 + 0.02 * std::abs(noise(rng)));
  }
  for (int p = 1; p <= 6; ++p) {
    add("7_1", {{5, std::to_string(p)}}, {{6, "51"}, {7, "57"}, {8, "64"}, {9, "69"}}, 0.01);
    add("12", {{6, "50"}, {7, "2"}, {8, "3"}, {9, "51"}, {10, "2"}, {11, "3"}},
        {{5, text(1.5 + 0.4 * p + 0.6 * std::abs(noise(rng)))}}, 0.02);
  }
  for (int b = 1; b <= 2; ++b) {
    add("6_2", {{5, std::to_string(b)}}, {{6, "653"}, {7, "492"}, {8, "673"}, {9, "512"}}, 0.01);
    const int status = unit % 97 == 0 ? 1 : 0;  // now and then a refusal
    add("10", {},
        status ? SlotTexts{}
               : SlotTexts{{5, "40"}, {6, "41"}, {7, "39"}, {8, text(38 + 2 * b + noise(rng))}},
        0.6 + 0.1 * std::abs(noise(rng)), status);
  }
  JournalRecord list;
  list.time_us = start_us;
  list.block = block;
  list.host = "station-host";
  list.code = "61";
  list.run = unit;
  list.reads = {{5, test}};
  list.writes = {{3, "0"}, {5, "0"}};
  list.elapsed = double(t - start_us) / 1e6;
  list.test = test;
  list.picture = picture;
  out.push_back(std::move(list));
  return out;
}

}  // namespace vorn::test
