// The wake-up through the real station, block and port: `qrx run` is served
// at once, a plain block writer still at the next tick, and qrx without a
// reachable port falls back to watching slot 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/port_client.h"
#include "station_process.h"

namespace vorn::e2e {
namespace {

using clock = std::chrono::steady_clock;

double ms_since(clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock::now() - t0).count();
}

// Writes a request into the block as an executive without the wake-up does
// and waits for the trigger to fall; the milliseconds it took, or -1.
double plain_request(SharedBlock& block, const std::string& code, double timeout_ms) {
  block.write_slot(4, code);
  const auto t0 = clock::now();
  block.write_slot(1, "1");
  while (block.read_slot(1) != "0") {
    if (ms_since(t0) > timeout_ms) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return ms_since(t0);
}

TEST(Wake, QrxIsServedAtOnceAndPlainWritersAtTheNextTick) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  // Back to back at the default 100 ms interval: without the wake-up each
  // request waits for the next tick, about a whole interval.
  std::vector<double> ms;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = clock::now();
    const ProcResult r = st.qrx({"run", "0"});
    ms.push_back(ms_since(t0));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::sort(ms.begin(), ms.end());
  EXPECT_LT(ms[ms.size() / 2], 50) << "median of back-to-back qrx run 0";

  // A writer that only uses the block is served by the timer.
  EXPECT_GE(plain_request(st.block(), "0", 2000), 0);
  EXPECT_EQ(st.block().read_slot(3), "0");

  // With the timer at an hour only the wake-up can serve a request; what
  // the command said comes with the wake-up's answer.
  ASSERT_EQ(st.qrx({"run", "50", "5=3600000"}).status, 0);
  ProcResult r = st.qrx({"run", "52", "5=Woken", "--timeout", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ListBox1: running\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_directory(st.home() / "Test_Result" / "Woken"));
  r = st.qrx({"run", "50", "5=abc", "--timeout", "10"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Memo_test: 50 failed: slot 5: 'abc' is not an integer\n");
  // A plain writer now waits for the tick, and --no-wake is such a writer.
  EXPECT_EQ(plain_request(st.block(), "0", 300), -1);
  st.block().write_slot(1, "0");
  EXPECT_EQ(st.qrx({"run", "0", "--no-wake", "--timeout", "0.3"}).status, 124);
  // A wake-up serves a raised request whoever raised it.
  std::string reply, err;
  ASSERT_TRUE(port_exchange(st.block_name(), "wake", 10, &reply, &err)) << err;
  EXPECT_EQ(reply.rfind("done ", 0), 0u) << reply;
  EXPECT_EQ(st.block().read_slot(1), "0");
  EXPECT_EQ(st.qrx({"run", "50", "5=100"}).status, 0);
}

// A station whose port cannot be reached (another user's, an older build)
// is served as before: the wake-up is left out without a word.
TEST(Wake, UnreachablePortFallsBackToTheTimer) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  ASSERT_TRUE(fs::remove(message_port_path(st.block_name())));
  const ProcResult r = st.qrx({"run", "52", "5=Polled", "--timeout", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n3: 0\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(st.home() / "Test_Result" / "Polled"));
  EXPECT_EQ(r.err.find("wake"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vorn::e2e
