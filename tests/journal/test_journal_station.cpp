// What a station puts on record: one record per dispatched command, list
// step and window request, with the slots the command read and wrote as the
// station observed them, its status, its ListBox1 lines and its picture.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "acquire/image_files.h"
#include "journal/journal.h"
#include "journal/store.h"
#include "journal/text.h"
#include "station/station_fixture.h"
#include "support/pictures.h"

namespace vorn {
namespace {

using Slots = std::map<int, std::string>;

Slots as_map(const SlotTexts& s) { return Slots(s.begin(), s.end()); }

class JournalStationTest : public test::StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    JournalSettings s;
    s.file = (home / kJournalFileName).string();
    s.host = "testhost";
    file = s.file;
    st->set_journal(std::make_shared<Journal>(s));
  }
  std::vector<JournalRecord> records() {
    EXPECT_TRUE(st->journal()->flush(10));
    return JournalStore::open(file, JournalStore::Mode::Read)->query({});
  }
  std::string file;
};

TEST_F(JournalStationTest, EachCommandWithTheSlotsItReadAndWrote) {
  struct Case {
    const char* name;
    const char* code;
    std::vector<std::pair<int, std::string>> params;
    int status;
    Slots reads;               // all of them
    std::vector<int> written;  // the slots written (texts: as the block holds them)
  } cases[] = {
      {"nothing", "0", {}, 0, {}, {}},
      {"delta_e",
       "12",
       {{6, "50"}, {7, "2"}, {8, "3"}, {9, "51"}, {10, "2"}, {11, "3"}},
       0,
       {{6, "50"}, {7, "2"}, {8, "3"}, {9, "51"}, {10, "2"}, {11, "3"}},
       {5}},
      // The cache keeps entries 7..11 of the case before.
      {"refused", "12", {{6, "abc"}}, 1, {{6, "abc"}}, {}},
      // Slots 2..12 become "0": 3 held the refusal's 1, 4 the code.
      {"clean", "62", {{5, "five"}}, 0, {}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    for (const auto& [n, t] : c.params) block->write_slot(n, t);
    run(c.code);
    auto recs = records();
    ASSERT_FALSE(recs.empty()) << c.name;
    const JournalRecord& r = recs.back();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(slot(3), std::to_string(c.status));
    EXPECT_EQ(r.origin, JournalOrigin::Executive);
    EXPECT_EQ(r.run, 0);
    EXPECT_EQ(r.host, "testhost");
    if (std::string(c.name) == "refused") {
      EXPECT_EQ(as_map(r.reads).at(6), "abc");
    } else {
      EXPECT_EQ(as_map(r.reads), c.reads);
    }
    std::vector<int> written;
    for (const auto& [n, t] : r.writes) {
      written.push_back(n);
      EXPECT_EQ(t, slot(n)) << "slot " << n;
    }
    EXPECT_EQ(written, c.written);
  }
  EXPECT_EQ(records().size(), std::size(cases));
}

TEST_F(JournalStationTest, AValueReadIntoTheCacheOnlyCountsAsWritten) {
  run("52", {{5, "T"}});
  write_file(home / "Test_Result/T/T.INF", "[S]\r\nK=42\r\n");
  run("15_1", {{14, "S"}, {15, "K"}, {16, "20"}});
  const JournalRecord r = records().back();
  EXPECT_EQ(r.code, "15_1");
  EXPECT_EQ(as_map(r.writes), (Slots{{20, "42"}}));
  EXPECT_EQ(slot(20), "");  // the block is not touched
  EXPECT_EQ(r.test, "T");
}

TEST_F(JournalStationTest, AListRunGroupsItsStepsEachWithItsOwnStatus) {
  write_file(home / "Test_Function_List.INF",
             "[Step1]\r\nQRX_G_S_Mem4=52\r\n"
             "[Step2]\r\nQRX_G_S_Mem4=12\r\nQRX_G_S_Mem6=50\r\nQRX_G_S_Mem7=2\r\n"
             "QRX_G_S_Mem8=3\r\nQRX_G_S_Mem9=51\r\nQRX_G_S_Mem10=2\r\nQRX_G_S_Mem11=3\r\n"
             // refused (no crop): status 1, the list goes on
             "[Step3]\r\nQRX_G_S_Mem4=14\r\n"
             "[Step4]\r\nQRX_G_S_Mem4=12\r\n"
             // an error ends the list
             "[Step5]\r\nQRX_G_S_Mem4=12\r\nQRX_G_S_Mem6=abc\r\n"
             "[Step6]\r\nQRX_G_S_Mem4=12\r\n");
  run("61", {{5, "Lot7"}});
  EXPECT_EQ(slot(3), "1");
  auto recs = records();
  ASSERT_EQ(recs.size(), 6u);
  const std::vector<std::pair<std::string, int>> steps = {
      {"52", 0}, {"12", 0}, {"14", 1}, {"12", 0}, {"12", 1}};
  const int64_t run_id = recs.back().run;
  EXPECT_GT(run_id, 0);
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(recs[k].code, steps[k].first);
    EXPECT_EQ(recs[k].status, steps[k].second);
    EXPECT_EQ(recs[k].origin, JournalOrigin::Step);
    EXPECT_EQ(recs[k].step, int(k + 1));
    EXPECT_EQ(recs[k].run, run_id);
    EXPECT_EQ(recs[k].test, "Lot7");
  }
  // A step's parameters from the list are its reads; its results its writes.
  EXPECT_EQ(as_map(recs[1].reads).at(9), "51");
  EXPECT_EQ(as_map(recs[1].writes).count(5), 1u);
  EXPECT_EQ(as_map(recs[4].reads).at(6), "abc");
  // The list's own record: its test name, the run's lines, the run's status.
  const JournalRecord& list = recs.back();
  EXPECT_EQ(list.code, "61");
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.step, 0);
  EXPECT_EQ(as_map(list.reads), (Slots{{5, "Lot7"}}));
  EXPECT_NE(std::find(list.messages.begin(), list.messages.end(), "running"), list.messages.end());
  EXPECT_EQ(recs[0].messages.front(), "running");
  EXPECT_TRUE(recs[1].messages.empty());

  // Without the failing step the refusal of step 3 is still the list's
  // status, as without a journal.
  write_file(home / "Test_Function_List.INF",
             "[Step1]\r\nQRX_G_S_Mem4=14\r\n[Step2]\r\nQRX_G_S_Mem4=12\r\nQRX_G_S_Mem6=50\r\n");
  run("61", {{5, "Lot8"}});
  EXPECT_EQ(slot(3), "1");
  recs = records();
  ASSERT_EQ(recs.size(), 9u);
  EXPECT_EQ(recs[6].status, 1);
  EXPECT_EQ(recs[7].status, 0);
  EXPECT_EQ(recs[8].status, 1);
  EXPECT_EQ(recs[8].run, run_id + 1);
}

TEST_F(JournalStationTest, TheWindowsRequestsAreMarkedAsSuch) {
  st->note_window_request();
  run("0");
  run("0");
  const auto recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].origin, JournalOrigin::Window);
  EXPECT_EQ(recs[1].origin, JournalOrigin::Executive);
}

TEST_F(JournalStationTest, ThePictureFileWhileTheWorkingImageShowsIt) {
  const std::string pic = (home / "pic.bmp").string();
  save_bmp(pic, test_support::filled(64, 48, Bgr{10, 200, 30}));
  run("1_JPG", {{5, "pic.bmp"}});
  run("0");
  run("59");  // the working image is cleared: no longer the file's picture
  run("0");
  run("1_JPG", {{5, "missing.bmp"}});
  const auto recs = records();
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[0].picture, pic);
  EXPECT_EQ(recs[0].picture_sha256, sha256_file(pic));
  EXPECT_EQ(recs[1].picture, pic);
  EXPECT_EQ(recs[2].picture, "");
  EXPECT_EQ(recs[3].picture, "");
  EXPECT_EQ(recs[4].status, 2);
  EXPECT_EQ(recs[4].picture, "");
}

TEST_F(JournalStationTest, ReportsOfTheJournalReachListBox1AtTheNextTick) {
  // A locked file: reported once, the commands go on.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  run("0");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!st->journal()->has_reports() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 3; ++i) run("0");
  EXPECT_EQ(slot(3), "0");
  const auto& lines = st->lists.ListBox1.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("journal: ", 0) == 0 &&
                                   l.find("locked") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(lines);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(records().size(), 4u);
}

}  // namespace
}  // namespace vorn
