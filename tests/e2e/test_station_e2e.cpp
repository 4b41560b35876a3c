// The real station driven through the real block by the real qrx.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "shared_station.h"

namespace vorn::e2e {
namespace {

std::vector<uint8_t> snapshot(SharedBlock& b) { return {b.data(), b.data() + kBlockSize}; }

// One station for the cases that do not need a fresh one.
class StationE2E : public ClearedStationTest {};

TEST(StationStartup, PublishesRecordAndLowersTheTriggerLeftRaised) {
  StationProcess st(StationProcess::Options::not_started());
  {
    // An executive left a raised trigger and values behind.
    auto b = SharedBlock::open(st.block_name());
    std::memcpy(b->data() + slot_offset(1), "1xyz", 4);
    b->write_slot(9, "keep");
  }
  ASSERT_TRUE(st.start()) << st.log();
  SharedBlock& b = st.block();
  EXPECT_EQ(b.data()[1088], 1);
  EXPECT_EQ(b.station_handle(1), uint32_t(st.pid()));  // headless: the process id
  EXPECT_EQ(b.read_slot(1), "0");
  for (size_t i = 7297; i <= 7551; ++i) ASSERT_EQ(b.data()[i], 0) << i;
  EXPECT_EQ(b.read_slot(9), "keep");
  EXPECT_TRUE(fs::is_directory(st.home() / "Test_Result"));
  EXPECT_EQ(st.stop(), 0);
}

TEST(StationStartup, SecondInstanceIsRefusedAndTouchesNothing) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  st.block().write_slot(9, "first");
  const auto before = snapshot(st.block());
  const ProcResult second = st.start_second();
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("Only one VORN_LUMSEE allow"), std::string::npos) << second.err;
  // It says which block is taken, by whom, and how to start a second one.
  EXPECT_NE(second.err.find("(process " + std::to_string(st.pid()) + ") already serves block \"" +
                            st.block_name() + "\""),
            std::string::npos)
      << second.err;
  EXPECT_NE(second.err.find("--block-name NAME"), std::string::npos) << second.err;
  EXPECT_EQ(snapshot(st.block()), before);
  EXPECT_EQ(st.qrx({"run", "0"}).status, 0);  // the first one still serves
}

TEST(StationStartup, BlockOfWrongSizeIsAClearErrorAndStaysUntouched) {
  StationProcess st(StationProcess::Options::not_started());
  const std::string obj = shm_object_name(st.block_name());
  int fd = ::shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 100), 0);
  ASSERT_EQ(::write(fd, "1", 1), 1);
  EXPECT_FALSE(st.start());
  EXPECT_EQ(st.exit_status(), 1);
  EXPECT_NE(st.log().find("100 bytes"), std::string::npos) << st.log();
  struct stat sb;
  ASSERT_EQ(::fstat(fd, &sb), 0);
  EXPECT_EQ(sb.st_size, 100);
  char c = 0;
  ASSERT_EQ(::pread(fd, &c, 1, 0), 1);
  EXPECT_EQ(c, '1');
  ::close(fd);
}

TEST(StationStartup, SigtermEndsTheStation) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  EXPECT_EQ(st.stop(), 0);
}

TEST(StationStartup, WindowModeOnOffscreenServesTheBlock) {
  StationProcess st(StationProcess::Options::offscreen_window());
  ASSERT_TRUE(st.running()) << st.log();
  const ProcResult r = st.qrx({"run", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(st.stop(), 0);
}

// In the window an unknown message waits in a modal box: the sender may give
// up, the station keeps serving and still ends cleanly on SIGTERM.
// The error box of an unknown message waits in the window's queue: its
// sender has the result at once, and the station serves on.
TEST(StationStartup, WindowBoxOfUnknownMessageHoldsNobody) {
  StationProcess st(StationProcess::Options::offscreen_window());
  ASSERT_TRUE(st.running()) << st.log();
  const ProcResult r = st.qrx({"msg", "7", "--timeout", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(st.qrx({"run", "0"}).status, 0);
  EXPECT_EQ(st.stop(), 0);
}

TEST_F(StationE2E, CommandZeroAnswers) {
  const ProcResult r = run({"0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("2: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n3: 0\n"), std::string::npos) << r.out;
}

// The dispatcher leaves a code it does not know pending; qrx refuses such a
// code before writing anything, and --raw sends it anyway.
TEST_F(StationE2E, UnknownCodeWritesNothingAndKeepsTheTrigger) {
  st().qrx({"set", "3", "x"});
  const auto before = snapshot(st().block());
  ProcResult r = run({"xyz", "--timeout", "0.4"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qrx: 'xyz' is not a command code; see qrx codes (--raw sends it anyway)\n");
  EXPECT_EQ(snapshot(st().block()), before);

  r = run({"xyz", "--raw", "--timeout", "0.4"});
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(st().block().read_slot(1), "1");
  EXPECT_EQ(st().block().read_slot(3), "x");
}

TEST_F(StationE2E, TriggerWithBlankIsNotARequest) {
  SharedBlock& b = st().block();
  b.write_slot(3, "x");
  b.write_slot(4, "0");
  b.write_slot(1, " 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(b.read_slot(1), " 1");
  EXPECT_EQ(b.read_slot(3), "x");
}

TEST_F(StationE2E, FailingCommandsReportTheirStatus) {
  EXPECT_EQ(run({"1_JPG", "5=missing.jpg"}).status, 2);      // no such file
  EXPECT_EQ(run({"50", "5=abc"}).status, 1);                 // not an integer
  EXPECT_EQ(run({"15_1", "14=S", "15=K", "16=70"}).status, 1);  // no cache entry 70
  EXPECT_EQ(run({"15", "16=1.5"}).status, 1);
  EXPECT_EQ(run({"0"}).status, 0);
}

// Before 4_1 has located the chart, its follow-up commands answer at once
// with status 0 and change no slot.
TEST_F(StationE2E, ChartCommandsBeforeTheChartIsLocated) {
  SharedBlock& b = st().block();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"6_1"},
        std::vector<std::string>{"6_3", "5=3"},
        std::vector<std::string>{"6_4", "5=0", "10=1"}}) {
    SCOPED_TRACE(args[0]);
    for (int n = 6; n <= 9; ++n) b.write_slot(n, "s" + std::to_string(n));
    const ProcResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (int n = 6; n <= 9; ++n) EXPECT_EQ(b.read_slot(n), "s" + std::to_string(n)) << n;
  }
  EXPECT_EQ(run({"6_3", "5=17"}).status, 1);  // there is no colour box 17
}

TEST_F(StationE2E, CreateFolderAndInfValuesRoundTrip) {
  ASSERT_EQ(run({"52", "5=  Lot 7  "}).status, 0);
  EXPECT_TRUE(fs::is_directory(st().home() / "Test_Result" / "Lot 7"));
  ASSERT_EQ(run({"15", "7=0.734", "14=SFR", "15=Center", "16=7"}).status, 0);
  EXPECT_EQ(st().read_file("Test_Result/Lot 7/Lot 7.INF"), "[SFR]\r\nCenter=0.734\r\n");

  // 15_1 fills cache entry 40 (slot 40 stays empty in the block), and 15
  // then writes that cache entry elsewhere.
  st().write_file("Test_Result/Lot 7/Lot 7.INF", "[sfr]\r\nCenter =  0.5 \r\n");
  ASSERT_EQ(run({"15_1", "14=SFR", "15=CENTER", "16=40"}).status, 0);
  ASSERT_EQ(run({"15", "14=Copy", "15=C", "16=40"}).status, 0);
  EXPECT_NE(st().read_file("Test_Result/Lot 7/Lot 7.INF").find("[Copy]\r\nC=0.5\r\n"),
            std::string::npos);

  st().write_file("SFR_standard.INF", "[Limit]\nMTF50=\"0.35\"\n");
  ASSERT_EQ(run({"15_2", "13=SFR_standard", "14=limit", "15=MTF50", "16=41"}).status, 0);
  ASSERT_EQ(run({"15", "14=Copy", "15=L", "16=41"}).status, 0);
  EXPECT_NE(st().read_file("Test_Result/Lot 7/Lot 7.INF").find("L=0.35"), std::string::npos);
  EXPECT_EQ(st().block().read_slot(40), "");
}

TEST_F(StationE2E, ShiftPositionFile) {
  st().write_file("VORN_LUMSEE_shift_position.INF", "[24_Color]\n24_X1=1.5\n24_Y1=-2\n");
  EXPECT_EQ(run({"56"}).status, 0);
  st().write_file("VORN_LUMSEE_shift_position.INF", "[16_Color]\n16_X3=1e12\n");
  EXPECT_EQ(run({"56"}).status, 1);
}

TEST_F(StationE2E, CleanShareMemLeavesSlotsFromThirteen) {
  const ProcResult r = run({"62", "5=a", "12=b", "13=c", "64=d"});
  EXPECT_EQ(r.status, 0);
  SharedBlock& b = st().block();
  for (int n = 4; n <= 12; ++n) EXPECT_EQ(b.read_slot(n), "0") << n;
  EXPECT_EQ(b.read_slot(13), "c");
  EXPECT_EQ(b.read_slot(64), "d");
}

TEST_F(StationE2E, SectionListsRunFromTheListFile) {
  SharedBlock& b = st().block();
  // Three sections: a header and steps 1 and 2; step 3 has no section.
  st().write_file("Test_Function_List.INF",
                  "[Header]\nName=demo\n"
                  "[Step1]\nQRX_G_S_Mem4=52\n"
                  "[Step2]\nqrx_g_s_mem4=15\nQRX_G_S_Mem7=first\nQRX_G_S_Mem14=Seq\n"
                  "QRX_G_S_Mem15=A\nQRX_G_S_Mem16=7\n");
  ProcResult r = run({"61", "5=SeqTest", "9=x"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(st().read_file("Test_Result/SeqTest/SeqTest.INF"), "[Seq]\r\nA=first\r\n");
  for (int n = 4; n <= 12; ++n) EXPECT_EQ(b.read_slot(n), "0") << n;

  // Steps 1 and 3 only: two sections, so step 3 is never tried.
  st().write_file("Test_Function_List.INF",
                  "[Step1]\nQRX_G_S_Mem4=52\n"
                  "[Step3]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=Seq\nQRX_G_S_Mem15=B\n"
                  "QRX_G_S_Mem16=7\n");
  EXPECT_EQ(run({"61", "5=SeqTest"}).status, 0);
  EXPECT_EQ(st().read_file("Test_Result/SeqTest/SeqTest.INF"), "[Seq]\r\nA=first\r\n");

  // A step that sets only entry 4 reuses entries 13..16 of the step before.
  st().write_file("SFR_standard.INF", "[SFR1]\n1_SFR_top=0.35\n");
  st().write_file("Test_Function_List.INF",
                  "[Step1]\nQRX_G_S_Mem4=15_2\nQRX_G_S_Mem13=SFR_standard\n"
                  "QRX_G_S_Mem14=SFR1\nQRX_G_S_Mem15=1_SFR_top\nQRX_G_S_Mem16=7\n"
                  "[Step2]\nQRX_G_S_Mem4=15\n");
  EXPECT_EQ(run({"61", "5=SeqTest"}).status, 0);
  EXPECT_EQ(st().read_file("Test_Result/SeqTest/SeqTest.INF"),
            "[Seq]\r\nA=first\r\n[SFR1]\r\n1_SFR_top=0.35\r\n");

  // A failing step ends the list and leaves the slots.
  st().write_file("Test_Function_List.INF",
                  "[Step1]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem16=99\n[Step2]\nQRX_G_S_Mem4=62\n");
  EXPECT_EQ(run({"61", "5=SeqTest", "9=kept"}).status, 1);
  EXPECT_EQ(b.read_slot(9), "kept");

  // No list file: no step, status 2 (a missing file) with a line saying so,
  // the slots as they were.
  fs::remove(st().home() / "Test_Function_List.INF");
  r = run({"61", "5=SeqTest", "9=x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ListBox1: 61: the section list "), std::string::npos) << r.err;
  EXPECT_EQ(b.read_slot(9), "x");
}

// 15 before any command has named a test folder: refused, and no hidden
// "Test_Result/.INF" that belongs to no test.
TEST(StationFresh, WriteInfWithoutTestFolderIsRefused) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  const ProcResult r = st.qrx({"run", "15", "7=0.734", "14=SFR", "15=Center", "16=7"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("ListBox1: 15: no test folder name"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(st.home() / "Test_Result" / ".INF"));
  // Once 52 has named it, the same request writes.
  ASSERT_EQ(st.qrx({"run", "52", "5=Lot"}).status, 0);
  EXPECT_EQ(st.qrx({"run", "15", "14=SFR", "15=Center", "16=7"}).status, 0);
  EXPECT_EQ(st.read_file("Test_Result/Lot/Lot.INF"), "[SFR]\r\nCenter=0.734\r\n");
}

TEST_F(StationE2E, TenThousandStepsFinish) {
  std::string list;
  for (int k = 1; k <= 10000; ++k)
    list += "[Step" + std::to_string(k) + "]\nQRX_G_S_Mem4=18\nQRX_G_S_Mem9=" +
            std::to_string(k) + "\n";
  st().write_file("Test_Function_List.INF", list);
  const auto t0 = std::chrono::steady_clock::now();
  const ProcResult r = run({"61", "5=Big", "--timeout", "60"});
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(s, 10.0);
  fs::remove(st().home() / "Test_Function_List.INF");
}

TEST_F(StationE2E, Message1280) {
  for (const char* w : {"1", "402", "7"}) {
    const ProcResult r = st().qrx({"msg", w, "-1"});
    EXPECT_EQ(r.status, 0) << w << r.err;
    EXPECT_EQ(r.out, "0\n") << w;
  }
  EXPECT_NE(st().log().find(
                "box: got unknow message! unknow command, V3:1280; V4:7; V5: -1; Result:0"),
            std::string::npos)
      << st().log();
  EXPECT_EQ(st().qrx({"msg", "abc"}).status, 64);
  EXPECT_EQ(run({"0"}).status, 0);
}

TEST(StationStartup, HelpAndBadOptions) {
  const fs::path scratch = fs::temp_directory_path();
  ProcResult r = run_program({VORN_LUMSEE_BIN, "--help"}, scratch);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--block-name"), std::string::npos);
  r = run_program({VORN_LUMSEE_BIN, "--headless", "--bogus"}, scratch);
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.err.find("unknown option '--bogus'"), std::string::npos) << r.err;
  r = run_program({VORN_LUMSEE_BIN, "--headless", "--home", "/nonexistent/vorn", "--block-name",
                   "vorn_e2e_nohome_" + std::to_string(::getpid())},
                  scratch);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
}

TEST(QrxRun, NoStationIsAnErrorNotAHang) {
  StationProcess st(StationProcess::Options::not_started());
  const ProcResult r = st.qrx({"run", "0", "--timeout", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is the station running?"), std::string::npos) << r.err;
  EXPECT_EQ(st.qrx({"msg", "1"}).status, 1);
}

}  // namespace
}  // namespace vorn::e2e
