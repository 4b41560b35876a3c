// The dispatcher's tick: slot cache, trigger, status codes, write-back order,
// continuous commands, the wrapping millisecond counter.
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "base/errors.h"
#include "station/command_registry.h"
#include "station_fixture.h"

namespace vorn::test {
namespace {

using Dispatcher = StationTest;

TEST_F(Dispatcher, CommandZeroWritesElapsedStatusAndLowersTrigger) {
  // Leftover bytes behind the trigger must be cleared with it.
  std::memcpy(block->data() + slot_offset(1), "1\0garbage", 9);
  block->write_slot(4, "0");
  // Slot 2 starts with junk so the test shows that the elapsed time overwrites it.
  block->write_slot(2, "junk");
  st->Ap_Thread();
  EXPECT_EQ(slot(2), "0");
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(1), "0");
  // Lowering the trigger rewrites the whole slot, zeroing the garbage behind the old terminator.
  for (size_t i = 1; i < kSlotSize; ++i)
    ASSERT_EQ(block->data()[slot_offset(1) + i], 0) << "byte " << i << " of slot 1";
  EXPECT_TRUE(st->ready());
}

// A request that must get no answer: the test name, the text for slot 1 and the text for slot 4.
struct Untouched {
  const char* name;
  const char* trigger;
  const char* code;
};

class NoRequest : public StationTest, public ::testing::WithParamInterface<Untouched> {};

// Two ticks and a byte-for-byte comparison show that no slot is written, not even the status "7",
// and that nothing is answered a tick late.
TEST_P(NoRequest, LeavesTheWholeBlockAsItWas) {
  block->write_slot(4, GetParam().code);
  block->write_slot(1, GetParam().trigger);
  block->write_slot(3, "7");
  std::vector<uint8_t> before(block->data(), block->data() + kBlockSize);
  st->Ap_Thread();
  st->Ap_Thread();
  EXPECT_EQ(std::memcmp(before.data(), block->data(), kBlockSize), 0);
  EXPECT_TRUE(st->ready());
}

// Trigger and code are matched as exact text, so any of these means no request: blanks around
// either, a different letter case ("1_jpg" against the registered "1_JPG"), an empty code, or a
// trigger other than "1".
INSTANTIATE_TEST_SUITE_P(
    Cases, NoRequest,
    ::testing::Values(Untouched{"UnknownCode", "1", "xyz"}, Untouched{"LeadingBlank", "1", " 2_1"},
                      Untouched{"TrailingBlank", "1", "0 "}, Untouched{"CaseCounts", "1", "1_jpg"},
                      Untouched{"EmptyCode", "1", ""}, Untouched{"TriggerBlank1", " 1", "0"},
                      Untouched{"Trigger1Blank", "1 ", "0"}, Untouched{"Trigger2", "2", "0"},
                      Untouched{"Trigger11", "11", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty slot does not replace its cache entry.
TEST_F(Dispatcher, EmptiedSlotKeepsItsCacheEntry) {
  block->write_slot(9, "abc");
  st->Ap_Thread();
  block->write_slot(9, "");
  st->Ap_Thread();
  EXPECT_EQ(st->cache(9), "abc");
  // A later non-empty text replaces it.
  block->write_slot(9, "d");
  st->Ap_Thread();
  EXPECT_EQ(st->cache(9), "d");
}

// An emptied trigger is not a raised one, and its cache entry keeps the "0" that command 0 wrote.
TEST_F(Dispatcher, EmptiedTriggerDoesNotReplayTheRequest) {
  run("0");
  block->write_slot(1, "");
  block->write_slot(3, "x");
  st->Ap_Thread();
  EXPECT_EQ(slot(3), "x");
  EXPECT_EQ(st->cache(1), "0");
}

// The cache still holds code "0", so raising the trigger again runs command 0 a second time.
TEST_F(Dispatcher, EmptySlotFourRepeatsThePreviousCommand) {
  run("0");
  block->write_slot(4, "");
  block->write_slot(3, "x");
  block->write_slot(1, "1");
  st->Ap_Thread();
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(1), "0");
}

// The first tick lists every non-empty slot, and later ticks list only after a command has run.
TEST_F(Dispatcher, SlotListingOnFirstTickAndAfterEachCommand) {
  st->set_slot_log(true);
  block->write_slot(7, "seven");
  st->Ap_Thread();
  EXPECT_EQ(st->lists.Memo_test.lines(), std::vector<std::string>{"QRX_G_S_MEM7:str=seven"});
  st->lists.Memo_test.add("trace");
  st->Ap_Thread();  // flag cleared: no new listing
  EXPECT_EQ(st->lists.Memo_test.last(), "trace");
  run("0");
  st->Ap_Thread();  // the tick after a command lists the block with its results
  const auto& lines = st->lists.Memo_test.lines();
  // Empty slots are skipped: slots 1 to 4 come as command 0 left them, then slot 7.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "QRX_G_S_MEM1:str=0");
  EXPECT_EQ(lines[1], "QRX_G_S_MEM2:str=0");
  EXPECT_EQ(lines[2], "QRX_G_S_MEM3:str=0");
  EXPECT_EQ(lines[3], "QRX_G_S_MEM4:str=0");
  EXPECT_EQ(lines[4], "QRX_G_S_MEM7:str=seven");
}

TEST_F(Dispatcher, WriteBackOrderIsElapsedStatusThenTrigger) {
  std::vector<std::string> seen;
  st->set_on_write_back([&](int step) {
    seen.push_back(std::to_string(step) + ":" + slot(1) + "," + slot(2) + "," + slot(3));
  });
  block->write_slot(2, "x");
  block->write_slot(3, "x");
  run("50", {{5, "abc"}});
  // Command 50 cannot convert "abc", so the status is 1. Elapsed is written first, then the
  // status, then the trigger, so a lowered trigger means both results are already in place.
  EXPECT_EQ(seen, (std::vector<std::string>{"2:1,0,x", "3:1,0,1", "1:0,0,1"}));
}

// One finished command: its code, the parameter slots written before it, and the expected status
// and trigger texts.
struct StatusCase {
  const char* name;
  const char* code;
  std::vector<std::pair<int, std::string>> params;
  const char* status;
  const char* trigger;
};

class Status : public StationTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, ReportsCodeAndTrigger) {
  const StatusCase& c = GetParam();
  for (const auto& [n, t] : c.params) block->write_slot(n, t);
  run(c.code);
  EXPECT_EQ(slot(3), c.status);
  EXPECT_EQ(slot(1), c.trigger);
  EXPECT_TRUE(st->ready());
}

// Codes 999 and 18 get status 0, unlike the texts of NoRequest. Status 1 marks a conversion or
// range failure and 2 a load file that cannot be read, while a continuous command keeps the
// trigger at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Status,
    ::testing::Values(
        StatusCase{"Nothing999", "999", {}, "0", "0"}, StatusCase{"Nothing18", "18", {}, "0", "0"},
        StatusCase{"ConversionError", "50", {{5, "abc"}}, "1", "0"},
        StatusCase{"LoadCommandMissingFile", "1_JPG", {{5, "missing.jpg"}}, "2", "0"},
        StatusCase{"ContinuousKeepsTrigger", "2_3_3", {}, "0", "1"},
        StatusCase{"SlotSixteenOutOfRange", "15_1", {{16, "65"}}, "1", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatcher, LoadCommandErrorIsStatusTwo) {
  write_file(home / "bad.jpg", "not a picture");
  run("1_JPG", {{5, (home / "bad.jpg").string()}});
  EXPECT_EQ(slot(3), "2");
  EXPECT_EQ(slot(1), "0");
}

// Each tick writes the status again over the executive's "x", and a new code in slot 4 ends the
// run.
TEST_F(Dispatcher, ContinuousCommandRewritesStatusEveryTick) {
  run("2_3_3");
  block->write_slot(3, "x");
  st->Ap_Thread();
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(1), "1");
  block->write_slot(4, "0");  // the executive changes the code
  st->Ap_Thread();
  EXPECT_EQ(slot(1), "0");
}

// The executive lowers the trigger while a continuous command runs: the
// station does not raise it again over the stop request.
TEST_F(Dispatcher, ContinuousCommandStoppedWhileItRunsStaysStopped) {
  // Slot 2 is the first write-back step, so the stop request lands inside the command's own
  // write-back.
  st->set_on_write_back([&](int slot) {
    if (slot == 2) block->set_trigger("0");
  });
  run("2_3_3");
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(1), "0");
  st->set_on_write_back(nullptr);
  block->write_slot(3, "x");
  st->Ap_Thread();
  EXPECT_EQ(slot(3), "x") << "nothing runs any more";
}

// When the station is not ready, a tick only refreshes the camera list: the trigger, the cache and
// the ready flag stay as they were.
TEST_F(Dispatcher, BusyTickOnlyRefreshesCameras) {
  int refreshed = 0;
  st->set_camera_list_refresh([&] { ++refreshed; });
  st->set_ready(false);
  block->write_slot(9, "abc");
  run("0");
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(slot(1), "1");
  EXPECT_EQ(st->cache(9), "");
  EXPECT_FALSE(st->ready());
}

// Clock readings in milliseconds and the text slot 2 must show.
struct Elapsed {
  uint32_t start, end;
  const char* text;
};

TEST_F(Dispatcher, ElapsedSecondsSurviveCounterWrap) {
  // Elapsed is end minus start in unsigned 32-bit arithmetic. So 0x100 - 0xFFFFFF00 = 0x200 = 512
  // ms gives 0.512, and 0 - 0xFFFFFFFF gives 1 ms. A span of 250 ms prints as 0.25, without
  // trailing zeros.
  for (const Elapsed& e : {Elapsed{1000, 1250, "0.25"}, Elapsed{0xFFFFFF00u, 0x100u, "0.512"},
                           Elapsed{0xFFFFFFFFu, 0u, "0.001"}, Elapsed{5, 5, "0"}}) {
    SCOPED_TRACE(e.text);
    std::deque<uint32_t> ticks{e.start, e.end};
    // The last reading repeats for every later call.
    st->set_clock([&] {
      uint32_t t = ticks.front();
      if (ticks.size() > 1) ticks.pop_front();
      return t;
    });
    run("0");
    EXPECT_EQ(slot(2), e.text);
  }
}

// Command 20_1 writes three fixed decimals: 1334 - 100 = 1234 ms gives 1.234, and an empty span
// gives 0.000 rather than command 0's "0".
TEST_F(Dispatcher, ColourGroupingBySquaresWritesFixedPointElapsed) {
  std::deque<uint32_t> ticks{100, 1334};
  st->set_clock([&] {
    uint32_t t = ticks.front();
    if (ticks.size() > 1) ticks.pop_front();
    return t;
  });
  run("20_1");
  EXPECT_EQ(slot(2), "1.234");
  ticks = {7, 7};
  run("20_1");
  EXPECT_EQ(slot(2), "0.000");
}

// A station built without a block is not usable, and a tick leaves the raised trigger in its own
// block alone.
TEST_F(Dispatcher, StationWithoutBlockStaysIdle) {
  Station idle(nullptr, op, home.string());
  idle.set_ready(true);
  idle.block().write_slot(4, "0");
  idle.block().write_slot(1, "1");
  idle.Ap_Thread();
  EXPECT_FALSE(idle.block_ok());
  EXPECT_EQ(idle.block().read_slot(1), "1");
}

TEST_F(Dispatcher, ResultsAreMirroredIntoTheCache) {
  // In doubles, 0.1 + 0.2 is not exactly 0.3, yet it is written as 0.3; each result goes to the
  // slot and its cache alike.
  st->write_result(7, 0.1 + 0.2);
  EXPECT_EQ(slot(7), "0.3");
  EXPECT_EQ(st->cache(7), "0.3");
  st->write_result_text(8, "2_3");
  EXPECT_EQ(slot(8), "2_3");
  EXPECT_EQ(st->cache(8), "2_3");
  EXPECT_THROW(st->write_result(65, 1), std::out_of_range);
}

// The parameter readers use the cache rather than the block, and param_int refuses the decimal
// "1.5".
TEST_F(Dispatcher, ParametersThatAreNotNumbersRaiseConversionErrors) {
  st->set_cache(5, "12");
  st->set_cache(6, "1.5");
  st->set_cache(7, "x1");
  EXPECT_EQ(st->param_int(5), 12);
  EXPECT_DOUBLE_EQ(st->param_float(6), 1.5);
  EXPECT_THROW(st->param_int(6), ConversionError);
  try {
    st->param_float(7);
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "slot 7: 'x1' is not a number");
  }
}

// Rows without a command are section-list steps only. Each command row must be the very row that
// find_command returns for its code.
TEST(CommandTable, EveryCodeOnceAndFlagsWhereTheyBelong) {
  std::set<std::string_view> codes;
  std::set<std::string_view> load, cont;
  for (const CommandRow& r : command_rows()) {
    EXPECT_TRUE(codes.insert(r.code).second) << "duplicate " << r.code;
    if (!r.command) continue;  // a section-list step only
    EXPECT_EQ(find_command(r.code), &r) << r.code;
    if (r.load()) load.insert(r.code);
    if (r.continuous()) cont.insert(r.code);
  }
  EXPECT_EQ(std::count_if(command_rows().begin(), command_rows().end(),
                          [](const CommandRow& r) { return r.command != nullptr; }),
            79);
  EXPECT_EQ(load, (std::set<std::string_view>{"1", "1_1", "1_JPG"}));
  EXPECT_EQ(cont, (std::set<std::string_view>{"2", "2_3_2", "2_3_3", "2_6", "2_7", "2_10"}));
  EXPECT_EQ(find_command("14_2"), nullptr);  // sequencer-only codes
  EXPECT_EQ(find_command("66"), nullptr);
}

}  // namespace
}  // namespace vorn::test
