// Command 61: the section-list sequencer over Test_Function_List.INF.
#include "station/command_registry.h"
#include "station_fixture.h"
#include "testfiles/inf_file.h"

namespace vorn::test {
namespace {

class Sequencer : public StationTest {
 protected:
  void list(const std::string& text) { write_file(home / "Test_Function_List.INF", text); }
  std::string result(const std::string& name) {
    return read_file(home / "Test_Result" / name / (name + ".INF"));
  }
};

TEST_F(Sequencer, ThreeSectionsTryThreeStepsAndClearSlots) {
  list("[Header]\nName=demo\n"
       "[Step1]\nQRX_G_S_Mem4=52\n"
       "[Step2]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem7=hello\nQRX_G_S_Mem14=Sec\n"
       "QRX_G_S_Mem15=Key\nQRX_G_S_Mem16=7\n");
  for (int n = 5; n <= 13; ++n) block->write_slot(n, "left");
  std::string trigger_at_status;
  st->set_on_write_back([&](int step) {
    if (step == 3) trigger_at_status = slot(1);
  });
  run("61", {{5, "T"}});
  EXPECT_EQ(trigger_at_status, "1");
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(result("T"), "[Sec]\r\nKey=hello\r\n");
  EXPECT_EQ(st->headless_view().step_label, "Setp:3");
  EXPECT_EQ(slot(1), "0");
  for (int n = 4; n <= 12; ++n) EXPECT_EQ(slot(n), "0") << n;
  EXPECT_EQ(slot(13), "left");
  EXPECT_EQ(st->test_folder(), "T");
}

TEST_F(Sequencer, StepCountIsTheNumberOfSections) {
  // Steps 1 and 3 only: two sections, so step 3 never runs.
  list("[Step1]\nQRX_G_S_Mem4=52\n"
       "[Step3]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=S\nQRX_G_S_Mem15=K\nQRX_G_S_Mem16=7\n");
  run("61", {{5, "T"}, {7, "v"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_TRUE(fs::is_directory(home / "Test_Result" / "T"));
  EXPECT_FALSE(fs::exists(home / "Test_Result" / "T" / "T.INF"));
  EXPECT_EQ(st->headless_view().step_label, "Setp:2");
}

TEST_F(Sequencer, StepsCarryEntriesOverAndIgnoreKeyCase) {
  list("[Step1]\nqrx_g_s_mem4=52\n"
       "[Step2]\nQRX_G_S_MEM4=15\nQrx_G_S_Mem7=a\nQRX_G_S_Mem14=S\nQRX_G_S_Mem15=K1\n"
       "QRX_G_S_Mem16=7\n"
       "[Step3]\nQRX_G_S_Mem15=K2\n"  // only the key: code 15 and the rest carry over
       "[Step4]\nQRX_G_S_Mem4=2_1\n"  // a camera code does nothing as a step
       "[Step5]\nOther=1\n");         // none of the 16 keys: skipped
  run("61", {{5, "T"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(result("T"), "[S]\r\nK1=a\r\nK2=a\r\n");
  EXPECT_EQ(st->cache(4), "2_1");
}

TEST_F(Sequencer, FailingInfStepEndsTheList) {
  list("[Step1]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=S\nQRX_G_S_Mem15=K\nQRX_G_S_Mem16=99\n"
       "[Step2]\nQRX_G_S_Mem4=52\n");
  run("61", {{5, "T"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_FALSE(fs::exists(home / "Test_Result" / "T"));
}

TEST_F(Sequencer, MissingListIsAMissingFile) {
  block->write_slot(9, "x");
  run("61", {{5, "T"}});
  EXPECT_EQ(slot(3), "2");
  EXPECT_EQ(slot(9), "x") << "nothing ran, nothing cleared";
  EXPECT_EQ(st->lists.ListBox1.last(),
            "61: the section list " + (home / "Test_Function_List.INF").string() + " does not exist");
  EXPECT_EQ(st->headless_view().step_label, "");
}

TEST_F(Sequencer, ReadsValuesInSectionsFromEarlierStepsInCache) {
  // 15_2 then 15: a value read from a standard file is written to the result.
  write_file(home / "Std.INF", "[Lim]\nMax = \"0.42\"\n");
  list("[Step1]\nQRX_G_S_Mem4=52\n"
       "[Step2]\nQRX_G_S_Mem4=15_2\nQRX_G_S_Mem13=Std\nQRX_G_S_Mem14=Lim\nQRX_G_S_Mem15=Max\n"
       "QRX_G_S_Mem16=11\n"
       "[Step3]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=Out\nQRX_G_S_Mem15=Max\n");
  run("61", {{5, "T"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(result("T"), "[Out]\r\nMax=0.42\r\n");
}

// The one-pass reader must agree with the INF layer on every rule that
// matters for a list file.
}  // namespace
}  // namespace vorn::test
