// What the message port tells an executive beyond message 1280: the code
// catalogue, a pending request, and what each command said.
#include <chrono>
#include <set>
#include <string>

#include "station/command_registry.h"
#include "client/port_client.h"
#include "station/port_requests.h"
#include "station_fixture.h"

namespace vorn::test {
namespace {

TEST(CommandCatalogue, EveryCodeOnceWithItsOperation) {
  std::set<std::string_view> codes;
  for (const CommandRow& r : command_rows()) {
    EXPECT_TRUE(codes.insert(r.code).second) << r.code;
    EXPECT_FALSE(r.method.empty()) << r.code;
    EXPECT_TRUE(r.command || r.step) << r.code;
    EXPECT_EQ(find_command(r.code) != nullptr, r.command != nullptr) << r.code;
    EXPECT_EQ(find_step(r.code) != nullptr, r.step != nullptr) << r.code;
  }
  // A guard in the command table is not the operation: the guarded code is
  // built once the operation behind it (its step) is.
  for (const char* guarded : {"6_1", "6_3", "6_4"})
    EXPECT_EQ(command_built(guarded), find_step(guarded)->step != not_available) << guarded;
  EXPECT_TRUE(command_built("1"));
  EXPECT_FALSE(command_built("xyz"));
  EXPECT_EQ(find_row("xyz"), nullptr);
}

using PortRequests = StationTest;

TEST_F(PortRequests, CodesAreOneTabSeparatedLineEach) {
  const std::string reply = answer_port_request(*st, "codes");
  EXPECT_EQ(reply.rfind("0\t1\t0\t1\t0\tnothing (liveness check)\t-\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("\n2_3_3\t1\t1\t1\t0\tkeep the trigger raised\t-\n"), std::string::npos);
  EXPECT_EQ(size_t(std::count(reply.begin(), reply.end(), '\n')), command_rows().size());
}

TEST_F(PortRequests, LogTellsWhatEachCommandSaid) {
  run("1", {{5, "missing"}});
  run("50", {{5, "abc"}});
  EXPECT_EQ(answer_port_request(*st, "log 1"), "command 1 2 1\nListBox1: File Not exist.\n");
  EXPECT_EQ(answer_port_request(*st, "log 2"),
            "command 2 1 50\nMemo_test: 50 failed: slot 5: 'abc' is not an integer\n");
  EXPECT_EQ(answer_port_request(*st, "log 3"), "none 3\n");
  EXPECT_EQ(answer_port_request(*st, "state"), "commands 2\npending -\n");
  // Only the most recent commands are kept.
  for (size_t i = 0; i < Station::kJournalSize; ++i) run("0");
  EXPECT_EQ(answer_port_request(*st, "log 2"), "none 2\n");
  EXPECT_EQ(answer_port_request(*st, "log 34"), "command 34 0 0\n");
}

TEST_F(PortRequests, LongCommandsKeepTheirLastLines) {
  // 150 steps of 52 add 450 lines to ListBox1 ("running", "current folder:"
  // and the creation line of each).
  std::string list;
  for (int k = 1; k <= 150; ++k) list += "[Step" + std::to_string(k) + "]\nQRX_G_S_Mem4=52\n";
  write_file(home / "Test_Function_List.INF", list);
  const size_t before = st->lists.ListBox1.size();
  run("61", {{5, "Long"}});
  const size_t said = st->lists.ListBox1.size() - before;
  const Station::CommandRecord* r = st->command_record(1);
  ASSERT_NE(r, nullptr);
  EXPECT_LE(r->list_lines.size(), Station::kRecordLines);
  EXPECT_EQ(r->list_lines.size() + r->dropped, said);
  EXPECT_EQ(r->list_lines.back(), st->lists.ListBox1.last());
  const std::string reply = answer_port_request(*st, "log 1");
  EXPECT_NE(reply.find("\ndropped " + std::to_string(r->dropped) + "\n"), std::string::npos);
}

TEST_F(PortRequests, PendingRequestsAndTheirStart) {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  run("77 x");  // no such code: the trigger stays raised
  const std::string state = answer_port_request(*st, "state");
  ASSERT_EQ(state.rfind("commands 0\npending ", 0), 0u) << state;
  const long long since = std::stoll(state.substr(19));
  EXPECT_NEAR(double(since), double(now), 5000);
  EXPECT_EQ(state.substr(state.size() - 6), " 77 x\n");
  st->Ap_Thread();  // still the same request: the same start
  EXPECT_EQ(answer_port_request(*st, "state"), state);
  run("2_3_3");  // continuous: pending while it runs
  EXPECT_NE(answer_port_request(*st, "state").find(" 2_3_3\n"), std::string::npos);
  run("0");
  EXPECT_EQ(answer_port_request(*st, "state"), "commands 2\npending -\n");
}

TEST_F(PortRequests, MessagesAndBadRequests) {
  EXPECT_EQ(answer_port_request(*st, "1 0"), "0\n");
  EXPECT_EQ(st->lists.Memo_test.last(), "got message:    1   run ");
  EXPECT_EQ(answer_port_request(*st, "log x").rfind("error: ", 0), 0u);
  EXPECT_EQ(answer_port_request(*st, "hello").rfind("error: ", 0), 0u);
}

// Only a freshly raised trigger is served at once; the answer comes when the
// trigger is down and carries what the command said, read back by the
// clients' parser.
TEST_F(PortRequests, WakeServesAFreshRequestAtOnce) {
  block->write_slot(3, "untouched");
  EXPECT_EQ(answer_port_request(*st, "wake"), "idle 0\n");
  EXPECT_EQ(st->commands_run(), 0u);
  EXPECT_EQ(slot(3), "untouched");

  block->write_slot(5, "abc");
  block->write_slot(4, "50");
  block->write_slot(1, "1");
  const auto w = parse_wake(answer_port_request(*st, "wake"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->outcome, "done");
  EXPECT_EQ(w->number, 1u);
  ASSERT_TRUE(w->log);
  EXPECT_EQ(w->log->code, "50");
  EXPECT_EQ(w->log->status, 1);
  EXPECT_EQ(w->log->lines,
            std::vector<std::string>{"Memo_test: 50 failed: slot 5: 'abc' is not an integer"});
  EXPECT_EQ(slot(1), "0");
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(answer_port_request(*st, "wake"), "idle 1\n") << "nothing runs twice";

  // A request the dispatcher keeps raised is left to the timer: a code
  // without an entry, and a continuous command after its first tick.
  block->write_slot(4, "77 x");
  block->write_slot(1, "1");
  EXPECT_EQ(answer_port_request(*st, "wake"), "pending 1\n");
  EXPECT_EQ(answer_port_request(*st, "wake"), "pending 1\n");
  block->write_slot(4, "2_3_3");
  EXPECT_EQ(answer_port_request(*st, "wake"), "pending 2\n");
  EXPECT_EQ(answer_port_request(*st, "wake"), "pending 2\n");
  block->write_slot(4, "");  // the tick would run the cached code: still held
  EXPECT_EQ(answer_port_request(*st, "wake"), "pending 2\n");
  EXPECT_EQ(st->commands_run(), 2u) << "a wake adds no tick to a continuous command";
  st->Ap_Thread();
  EXPECT_EQ(st->commands_run(), 3u);
  EXPECT_EQ(slot(1), "1");
}

// A wake that reaches a nested event loop of a running command runs nothing:
// the command is never entered twice.
TEST_F(PortRequests, WakeDuringACommandRunsNothing) {
  std::vector<std::string> replies;
  st->set_on_write_back([&](int n) {
    if (n == 2) replies.push_back(answer_port_request(*st, "wake"));
  });
  run("0");
  st->set_on_write_back(nullptr);
  EXPECT_EQ(replies, std::vector<std::string>{"busy 1\n"});
  EXPECT_EQ(st->commands_run(), 1u);
  EXPECT_EQ(slot(1), "0");
  // Nor before start-up has readied the dispatcher.
  st->set_ready(false);
  block->write_slot(1, "1");
  EXPECT_EQ(answer_port_request(*st, "wake"), "busy 1\n");
  EXPECT_EQ(slot(1), "1");
}

TEST(WakeReply, ClientsRefuseWhatTheyCannotRead) {
  struct Case {
    const char* reply;
    bool readable;
  };
  for (const Case& c : {Case{"busy 4\n", true}, Case{"pending 0\n", true},
                        Case{"done 3\ncommand 3 0 0\n", true},
                        Case{"error: expected '<wparam> <lparam>', 'codes'\n", false},
                        Case{"done 3\ncommand 2 0 0\n", false}, Case{"done 3\n", false},
                        Case{"idle\n", false}, Case{"sleeping 2\n", false}, Case{"", false}}) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(parse_wake(c.reply).has_value(), c.readable);
  }
}

}  // namespace
}  // namespace vorn::test
