// What an executive learns from qrx beyond the slots: the station's code
// table, why a request stays pending, what a command said, whether a station
// still serves the block - through the real block, port and station.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "shared_station.h"

namespace vorn::e2e {
namespace {

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Row {
  std::string built, continuous, step, results, method;
};

// `qrx codes` as code -> row (the section-list-only codes included).
std::map<std::string, Row> code_table(StationProcess& st) {
  const ProcResult r = st.qrx({"codes"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, Row> rows;
  std::istringstream in(r.out);
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    if (line.rfind("section-list", 0) == 0) continue;
    std::istringstream f(line);
    std::string code;
    Row row;
    f >> code >> row.built >> row.continuous >> row.step >> row.results;
    std::getline(f >> std::ws, row.method);
    rows[code] = row;
  }
  return rows;
}

class ExecutiveE2E : public ClearedStationTest {};

TEST_F(ExecutiveE2E, CodesListTheStationsTable) {
  const auto rows = code_table(st());
  ASSERT_GT(rows.size(), 70u);
  EXPECT_EQ(rows.at("1").built, "yes");
  EXPECT_EQ(rows.at("1").method, "AP_Load_Image");
  EXPECT_EQ(rows.at("1").step, "yes");
  EXPECT_EQ(rows.at("0").step, "-");
  EXPECT_EQ(rows.at("2_3_3").continuous, "yes");
  EXPECT_EQ(rows.at("2_3_3").built, "yes");
  EXPECT_EQ(rows.at("61").method, "AP_ProcessSectionList");
  // Section-list steps that are no commands are listed apart and refused.
  ASSERT_TRUE(rows.count("14_2"));
  const ProcResult r = run({"14_2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("only a section-list step"), std::string::npos) << r.err;
  // Every code the table calls not built answers so, with status 1.
  for (const auto& [code, row] : rows) {
    if (row.built != "no" || code == "14_2" || code == "19") continue;
    if (code == "1" || code == "1_1" || code == "1_JPG") continue;
    const ProcResult n = run({code, "--timeout", "10"});
    EXPECT_EQ(n.status, 1) << code << n.err;
    EXPECT_NE(n.err.find("ListBox1: " + code + ": not available in this build"),
              std::string::npos)
        << code << n.err;
    break;  // one is enough here; the dispatcher test covers them all
  }
}

// qrx help answers for every code of the table, from the station; without a
// station from vorn_lumsee beside qrx, with the same text.
TEST_F(ExecutiveE2E, HelpAnswersForEveryCode) {
  const auto rows = code_table(st());
  ASSERT_GT(rows.size(), 70u);
  for (const auto& [code, row] : rows) {
    const ProcResult h = st().qrx({"help", code});
    EXPECT_EQ(h.status, 0) << code << h.err;
    EXPECT_EQ(h.out.rfind(code + "  " + row.method, 0), 0u) << h.out;
    EXPECT_NE(h.out.find("\nStatuses  "), std::string::npos) << h.out;
  }
  const ProcResult two = st().qrx({"help", "9", "nope", "2_7"});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("'nope' is not a code of this station"), std::string::npos) << two.err;
  EXPECT_NE(two.out.find("\n\n2_7  "), std::string::npos) << "codes apart by a blank line";
  EXPECT_NE(two.out.find("continuously"), std::string::npos);

  const std::string none = st().block_name() + "_none";
  const ProcResult alone = run_program({QRX_BIN, "--block", none, "help", "2_7"}, st().root());
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, st().qrx({"help", "2_7"}).out);
  EXPECT_EQ(run_program({QRX_BIN, "--block", none, "help", "nope"}, st().root()).status, 2);
}

// The code's result slots are printed on every run, also when the command
// wrote what they held already.
TEST_F(ExecutiveE2E, RunPrintsTheResultSlotsEveryTime) {
  for (int i = 0; i < 2; ++i) {
    const ProcResult r = run({"8", "9=200", "10=100", "11=50"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n6: 53.62"), std::string::npos) << i << r.out;
    EXPECT_NE(r.out.find("\n8: 45.37"), std::string::npos) << i << r.out;
    EXPECT_EQ(r.out.find("\n9: "), std::string::npos) << "a parameter, not a result" << r.out;
  }
}

// A code the table lacks is refused before anything is written; sent raw it
// stays pending, and qrx says what is pending, since when, and how to clear.
TEST_F(ExecutiveE2E, PendingRequestIsExplained) {
  const std::string clear = "qrx --block " + st().block_name() + " set 1 0";
  ProcResult r = run({"77", "--raw", "--timeout", "0.5"});
  EXPECT_EQ(r.status, 124);
  EXPECT_NE(r.err.find("the station did not lower the trigger; slot 1 holds \"1\", slot 4 \"77\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("request '77' pending since "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'77' is not a command code"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(clear), std::string::npos) << r.err;

  // The next request finds the trigger raised and says so at once.
  const auto t0 = std::chrono::steady_clock::now();
  r = run({"0", "--timeout", "0.5"});
  EXPECT_EQ(r.status, 124);
  EXPECT_LT(r.err.find("the station has request '77' pending since"),
            r.err.find("time-out after 0.5 s: the trigger stayed raised by an earlier request"))
      << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  ASSERT_EQ(st().qrx({"set", "1", "0"}).status, 0);
  EXPECT_EQ(run({"0"}).status, 0);
}

// Ctrl+C while qrx waits for a request the station has not served (a timer
// of a minute, no wake-up): exit 130, the request named with how to clear
// it, left pending - or cleared with --cancel-on-interrupt.
TEST_F(ExecutiveE2E, CtrlCNamesThePendingRequestAndCanClearIt) {
  ASSERT_EQ(run({"50", "5=60000"}).status, 0);
  std::signal(SIGINT, SIG_DFL);  // the child must not inherit an ignored Ctrl+C
  const std::string clear = "qrx --block " + st().block_name() + " set 1 0";
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "leave");
    std::vector<std::string> args = {QRX_BIN, "--block", st().block_name(), "run", "52", "5=Late", "--no-wake"};
    if (cancel) args.push_back("--cancel-on-interrupt");
    const fs::path out = st().root() / "int.out", err = st().root() / "int.err";
    const pid_t pid = spawn(args, out, err);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (st().block().read_slot(1) != "1" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGINT);
    EXPECT_EQ(wait_exit(pid, 10), 130);
    const std::string said = slurp(err);
    if (cancel) {
      EXPECT_NE(said.find("request '52' cancelled (slot 1 := \"0\""), std::string::npos) << said;
      EXPECT_EQ(st().block().read_slot(1), "0");
    } else {
      EXPECT_NE(said.find("request '52' stays pending"), std::string::npos) << said;
      EXPECT_NE(said.find(clear), std::string::npos) << said;
      EXPECT_EQ(st().block().read_slot(1), "1");
      ASSERT_EQ(st().qrx({"set", "1", "0"}).status, 0);
    }
  }
  ASSERT_EQ(run({"50", "5=100"}).status, 0);
  EXPECT_FALSE(fs::exists(st().home() / "Test_Result" / "Late"));
}

// qrx msg: an unknown message is answered, and qrx says that the station
// reports it with a box for the operator.
TEST_F(ExecutiveE2E, UnknownMessageMentionsTheOperatorsBox) {
  const ProcResult r = st().qrx({"msg", "7", "--timeout", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_NE(r.err.find("does not know message 7"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("got unknow message!"), std::string::npos) << r.err;
  EXPECT_EQ(st().qrx({"msg", "402"}).err, "");
}

// qrx shows on stderr what the command added to ListBox1 and Memo_test; the
// headless station echoes the same lines, each once, into its log.
TEST_F(ExecutiveE2E, CommandMessagesReachQrxAndTheLog) {
  ProcResult r = run({"1", "5=no_such_unit"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ListBox1: File Not exist.\n"), std::string::npos) << r.err;

  r = run({"50", "5=abc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Memo_test: 50 failed: slot 5: 'abc' is not an integer\n");

  r = run({"52", "5=Msgs"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("ListBox1: running\nListBox1: current folder:"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("ListBox1"), std::string::npos) << "stdout keeps only the slots";

  const std::string log = st().log();
  EXPECT_EQ(count(log, "Memo_test: 50 failed: slot 5: 'abc' is not an integer\n"), 1u) << log;
  EXPECT_GE(count(log, "ListBox1: File Not exist.\n"), 1u) << log;
}

// Without a station on the block qrx says so at once instead of waiting out
// its time-out - after a normal end, after a kill, and while it waits.
TEST(QrxNoStation, DeadStationIsToldAtOnce) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  EXPECT_EQ(st.qrx({"alive"}).status, 0);
  // The station dies while qrx waits for its answer.
  ProcResult waiting;
  std::thread executive([&] { waiting = st.qrx({"run", "77", "--raw", "--timeout", "30"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(st.stop(), 0);
  executive.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(waiting.status, 1);
  EXPECT_NE(waiting.err.find("has ended"), std::string::npos) << waiting.err;
  EXPECT_FALSE(fs::exists(instance_lock_path(st.block_name()))) << "an orderly end removes it";

  const std::string told = "qrx: no station is serving block \"" + st.block_name() + "\"";
  for (const char* how : {"ended", "killed"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "killed") {
      ASSERT_TRUE(st.start()) << st.log();
      ::kill(st.pid(), SIGKILL);
      st.stop();
      ASSERT_TRUE(fs::exists(instance_lock_path(st.block_name())));
    }
    st.block().write_slot(1, "0");
    const auto t1 = std::chrono::steady_clock::now();
    const ProcResult r = st.qrx({"run", "0", "--timeout", "30"});
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(3));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(told, 0), 0u) << r.err;
    EXPECT_EQ(st.block().read_slot(4), "77") << "nothing was written";
    EXPECT_EQ(st.qrx({"codes"}).status, 1);
    EXPECT_EQ(st.qrx({"alive"}).status, 1);
  }
}

}  // namespace
}  // namespace vorn::e2e
