// The command registry: its rows hold together (flags, slots, examples that
// fit their own types and ranges), and every section-list operation reads
// and writes only the slots its row declares, run as a step of a real list.
// (The dispatcher's bodies are held to their rows by the bad-parameter
// matrix against the real station.)
#include <set>
#include <string>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "station/command_registry.h"
#include "station_fixture.h"
#include "testcharts/iso_chart.h"
#include "testcharts/slanted_edge.h"

namespace vorn::test {
namespace {

TEST(Registry, RowsHoldTogether) {
  for (const CommandRow& r : command_rows()) {
    SCOPED_TRACE(std::string(r.code));
    EXPECT_FALSE(r.does.empty());
    // A row is marked sequencer-only exactly when it has no dispatcher body.
    EXPECT_EQ(r.has(kSequencerOnly), r.command == nullptr);
    // What only the dispatcher does needs its body; a step flag its operation.
    for (CommandFlag f : {kContinuous, kGuarded, kLoad, kFixedElapsed})
      if (r.has(f)) {
        EXPECT_NE(r.command, nullptr) << f;
      }
    if (r.has(kFolderToSlot5)) {
      EXPECT_NE(r.step, nullptr);
    }
    if (r.has(kGuarded)) {
      EXPECT_NE(r.step, nullptr);
      EXPECT_NE(r.command, r.step) << "a guarded code's step runs the raw operation";
    }
    std::set<int> slots;
    for (const SlotRead& s : r.reads) {
      SCOPED_TRACE(s.slot);
      // A named read has no fixed slot: its number is the value of another slot. That other slot
      // must be one this row reads, and it must be typed Integer.
      if (s.named_by) {
        EXPECT_EQ(s.slot, 0);
        const auto by = std::find_if(r.reads.begin(), r.reads.end(),
                                     [&](const SlotRead& o) { return o.slot == s.named_by; });
        ASSERT_NE(by, r.reads.end()) << "named by a slot the row does not read";
        EXPECT_EQ(by->type, SlotType::Integer);
        continue;
      }
      // Fixed slots lie in 1..kSlotCount, and none is read twice by one row.
      EXPECT_TRUE(s.slot >= 1 && s.slot <= kSlotCount);
      EXPECT_TRUE(slots.insert(s.slot).second) << "slot read twice";
      EXPECT_FALSE(s.name.empty());
      // The example does what the row says the slot takes.
      if (s.type == SlotType::Integer || s.type == SlotType::Number) {
        // Integer examples are parsed as integers and widened to double, so both numeric types
        // compare with the same lo and hi.
        const std::optional<double> v =
            s.type == SlotType::Integer ? (parse_int(s.example) ? std::optional<double>(*parse_int(s.example))
                                                                : std::nullopt)
                                        : parse_number(s.example);
        ASSERT_TRUE(v.has_value()) << "example '" << s.example << "' is no " << slot_type_text(s.type);
        if (s.refused_outside()) {
          EXPECT_TRUE(*v >= s.lo && *v <= s.hi) << s.example << " outside " << s.range;
        }
      } else {
        // A bound that refuses values makes sense only on a numeric slot.
        EXPECT_FALSE(s.refused_outside()) << "a range that refuses numbers on a " << slot_type_text(s.type) << " slot";
      }
      if (s.refused_outside()) {
        EXPECT_FALSE(s.range.empty());
      }
    }
    for (const SlotWrite& w : r.writes) {
      if (w.named_by) {
        EXPECT_EQ(w.slot, 0);
        // A named write must name a slot that this row reads, since its number comes from that
        // slot's value.
        EXPECT_TRUE(std::any_of(r.reads.begin(), r.reads.end(), [&](const SlotRead& s) { return s.slot == w.named_by; }));
      } else {
        EXPECT_TRUE(w.slot >= 1 && w.slot <= kSlotCount) << w.slot;
      }
      // A write goes to the cache, the block or both, never to "only" both.
      EXPECT_FALSE(w.cache_only && w.block_only) << w.slot;
    }
  }
}

TEST(Registry, WhatTheReferenceSays) {
  // Ranges in words come from the refused bounds; needs read as sentences.
  const CommandRow* r = find_row("6_4");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->reads[0].range, "0..3");
  EXPECT_EQ(r->reads[1].range, "1..15");
  // A range with only an upper bound reads as "at most".
  EXPECT_EQ(find_row("55")->reads[1].range, "at most 45");
  EXPECT_EQ(need_texts(kNeedsCrop | kNeedsWebcam),
            (std::vector<std::string_view>{"a crop of it in the crop image (3)", "the web camera running (2_1)"}));
  EXPECT_EQ(slot_type_text(SlotType::TestName), "test folder name");
}

// Each section-list operation runs as the one step of a real list, with its
// row's examples as the step's keys, on a station prepared for its needs.
class StepSlots : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    // The shipped station home is copied over the fixture's home folder, then the pictures and
    // measurements the steps need are added to it.
    fs::copy(fs::path(VORN_SOURCE_DIR) / "data" / "station-home", home,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    SaveImageByExtension((home / "Edge.bmp").string(),
                         testcharts::slanted_edge({.width = 120, .height = 200, .angle_deg = 8, .sigma = 1.4}));
    testcharts::IsoChartScene chart;
    chart.width = 1280, chart.height = 720, chart.blur = 1;
    SaveImageByExtension((home / "Chart.bmp").string(), testcharts::iso_chart(chart));
    std::string measured = "[X_rate_Color]\n";
    for (int i = 1; i <= 24; ++i)
      measured += "R" + std::to_string(i) + "=90\nG" + std::to_string(i) + "=120\nB" + std::to_string(i) + "=60\n";
    // These 24 colour patches, each R 90, G 120, B 60, are written to the folder of the test that
    // row 52's first example names.
    write_file(home / "Test_Result" / test() / (test() + ".INF"), measured);
  }

  static std::string test() { return std::string(find_row("52")->reads.front().example); }

  // The row's examples, the entry a slot names included.
  static std::vector<std::pair<int, std::string>> examples(const CommandRow& r) {
    std::vector<std::pair<int, std::string>> p;
    for (const SlotRead& s : r.reads)
      if (!s.named_by && s.slot >= 5) p.emplace_back(s.slot, std::string(s.example));
    for (const SlotRead& s : r.reads)
      if (s.named_by)
        for (const auto& [n, t] : std::vector(p))
          if (n == s.named_by) p.emplace_back(parse_int(t).value_or(0), std::string(s.example));
    return p;
  }
  void example(const std::string& code) {
    const auto p = examples(*find_row(code));
    for (const auto& [n, t] : p) block->write_slot(n, t);
    block->write_slot(4, code);
    block->write_slot(1, "1");
    // One timer tick serves the raised trigger; the step's needs are only met if that tick ends
    // with status 0.
    st->Ap_Thread();
    ASSERT_EQ(slot(3), "0") << code;
  }

  // The order matters: a picture, a crop of it and a test folder come first. On the 120 by 200
  // edge the crop from 10, 15 to 109, 184 keeps 100 by 170 pixels. Measuring the edge (14) needs
  // that crop. Crosses (4_1) and chart positions (6_1) need the chart loaded, and positions need
  // the crosses.
  void prepare(unsigned needs) {
    example("1_1");
    example("3");
    example("52");
    if (needs & (kNeedsEdgeCrop | kNeedsEdgeMeasured)) {
      run("1_1", {{5, "Edge.bmp"}});
      run("3", {{6, "10"}, {7, "15"}, {8, "109"}, {9, "184"}});
    }
    if (needs & kNeedsEdgeMeasured) example("14");
    if (needs & (kNeedsIsoChart | kNeedsCrosses | kNeedsChartPositions)) run("1_1", {{5, "Chart.bmp"}});
    if (needs & (kNeedsCrosses | kNeedsChartPositions)) example("4_1");
    if (needs & kNeedsChartPositions) example("6_1");
    if (needs & kNeeds24Chart) example("7");
  }
};

TEST_F(StepSlots, EveryStepReadsAndWritesOnlyWhatItsRowDeclares) {
  std::vector<Station::ScopeReport> steps;
  st->set_scope_observer([&](const Station::ScopeReport& r) {
    if (r.step) steps.push_back(r);
  });
  int ran = 0;
  for (const CommandRow& r : command_rows()) {
    // Only rows with a step can run inside a list.
    if (!r.step || r.has(kRunsPython)) continue;  // the interpreter runs in test_python
    SCOPED_TRACE(std::string(r.code));
    prepare(r.needs);
    // A failed ASSERT inside prepare only returns from prepare, so the loop is left here instead
    // of running on an unprepared station.
    if (HasFatalFailure()) return;
    std::string list = "[Step1]\nQRX_G_S_Mem4=" + std::string(r.code) + "\n";
    const auto p = examples(r);
    for (const auto& [n, t] : p) list += "QRX_G_S_Mem" + std::to_string(n) + "=" + t + "\n";
    write_file(home / "Test_Function_List.INF", list);
    steps.clear();
    run("61", {{5, test()}});
    // The observer keeps only step reports, so exactly one report means the single step of the
    // list ran.
    ASSERT_EQ(steps.size(), 1u) << "the step did not run";
    ++ran;
    std::set<int> may_read, may_write;
    for (const SlotRead& s : r.reads) may_read.insert(s.slot);
    for (const SlotWrite& w : r.writes) may_write.insert(w.slot);
    // For a named slot, the slot that may be touched is the number held in the naming slot's
    // example, not the naming slot itself.
    for (const auto& [n, t] : p) {
      for (const SlotRead& s : r.reads)
        if (s.named_by == n) may_read.insert(parse_int(t).value_or(0));
      for (const SlotWrite& w : r.writes)
        if (w.named_by == n) may_write.insert(parse_int(t).value_or(0));
    }
    for (int n = 1; n <= kSlotCount; ++n) {
      // Slot n is bit n - 1 of the read and written masks: slot 1 is bit 0.
      const uint64_t bit = uint64_t(1) << (n - 1);
      if (steps[0].slot_use.read & bit) {
        EXPECT_TRUE(may_read.count(n)) << "read slot " << n;
      }
      if (steps[0].slot_use.written & bit) {
        EXPECT_TRUE(may_write.count(n)) << "wrote cache entry " << n;
      }
    }
  }
  // This keeps a run where most rows were skipped from passing.
  EXPECT_GT(ran, 35);
}

}  // namespace
}  // namespace vorn::test
