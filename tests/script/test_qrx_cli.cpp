// The qrx companion CLI, run as a program: eval on a private block, and
// get/set/slots/station/exec against a named block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "block/shared_block.h"
#include "support/run_program.h"

namespace vorn::test {
namespace {

using test_support::Outcome;

// Runs qrx with the arguments (no shell quoting issues: fork/exec directly).
Outcome qrx(std::vector<std::string> args) { return test_support::run_program(QRX_BIN, std::move(args)); }

TEST(QrxEval, PrintsResultBoxesAndErrors) {
  auto r = qrx({"eval", "1+2*3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "7\n");
  EXPECT_EQ(r.err, "");

  r = qrx({"eval", "QRX_G_S_MEM5=abc"});  // the store refuses, the statement goes on
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "abc\n");
  EXPECT_EQ(r.err, "box: Str to Float fail\n");

  r = qrx({"eval", "QRX_G_S_MEM2=1/0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: Floating point division by zero\n");

  r = qrx({"eval", "0x100000000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// A usage error has its own exit status (64, not 2 as a missing file) and
// says why on stderr; --help prints the usage, exit codes included, on stdout.
TEST(QrxUsage, UsageErrorsExitWith64) {
  const std::vector<std::vector<std::string>> bad = {
      {},          {"eval"},         {"eval", "1", "2"},   {"frobnicate"},
      {"run"},     {"run", "0", "5"}, {"run", "0", "--timeout", "x"},
      {"msg", "abc"}, {"--block"},   {"get", "65"},        {"codes", "x"}};
  for (const auto& args : bad) {
    const auto r = qrx(args);
    EXPECT_EQ(r.status, 64) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, "");
  }
  const auto help = qrx({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("usage: qrx"), std::string::npos);
  EXPECT_NE(help.out.find("64 usage error; 124 time-out"), std::string::npos) << help.out;
}

class QrxBlock : public ::testing::Test {
 protected:
  const std::string name = "vorn_test_qrx_" + std::to_string(::getpid());
  std::unique_ptr<SharedBlock> block;
  void SetUp() override {
    SharedBlock::unlink(name);
    block = SharedBlock::open(name);
  }
  void TearDown() override { SharedBlock::unlink(name); }
};

TEST_F(QrxBlock, GetSetSlotsAndStation) {
  block->write_slot(7, "seven");
  auto r = qrx({"--block", name, "get", "7"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "seven\n");

  EXPECT_EQ(qrx({"--block", name, "set", "64", "last one"}).status, 0);
  EXPECT_EQ(block->read_slot(64), "last one");
  EXPECT_EQ(qrx({"--block", name, "set", "65", "x"}).status, 64);
  EXPECT_EQ(qrx({"--block", name, "set", "3", std::string(256, 'x')}).status, 64) << "a usage error";
  EXPECT_EQ(block->read_slot(3), "");

  r = qrx({"--block", name, "slots"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n7: seven\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n64: last one\n"), std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 64);

  block->publish_station(1, 0x01020304u);
  block->write_private(1, "priv");
  r = qrx({"--block", name, "station"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "1: number=1 handle=16909060 private=priv");
}

TEST_F(QrxBlock, ExecRunsAgainstTheNamedBlock) {
  auto r = qrx({"--block", name, "exec", "QRX_G_S_MEM5=1+2*3-4/5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "6.2\n");
  EXPECT_EQ(block->read_slot(5), "6.2");
  r = qrx({"--block", name, "exec", "QRX_G_S_MEM4:str=[\"2_\"+\"3\"]"});
  EXPECT_EQ(block->read_slot(4), "2_3");
  r = qrx({"--block", name, "exec", "QRX_P_S_MEM2=1"});
  EXPECT_EQ(r.err, "box: Private_data QRX_P_S_MEM2 not allow change!\n");
}

TEST(QrxNoBlock, MissingBlockIsAClearError) {
  const std::string name = "vorn_test_qrx_missing_" + std::to_string(::getpid());
  SharedBlock::unlink(name);
  for (auto cmd : {std::vector<std::string>{"get", "1"}, {"set", "1", "x"}, {"slots"}, {"exec", "1"}}) {
    std::vector<std::string> args{"--block", name};
    args.insert(args.end(), cmd.begin(), cmd.end());
    auto r = qrx(args);
    EXPECT_EQ(r.status, 1) << cmd[0];
    EXPECT_NE(r.err.find("cannot open station block"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(SharedBlock::unlink(name));  // and nothing was created
}

}  // namespace
}  // namespace vorn::test
