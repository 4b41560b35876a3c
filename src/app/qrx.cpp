// qrx: the executive's companion CLI. Reads and writes slots of the station's
// shared block, runs statements against it, and evaluates statements on a
// private in-memory block.
//
// Exit status: 0 done, 1 failure (no block, abandoned statement, bad slot
// text), 2 usage error or a command not available in this build.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/number_text.h"
#include "base/operator.h"
#include "script/script_engine.h"
#include "station/executive.h"
#include "station/shared_block.h"

namespace {

using namespace vorn;

void usage() {
  std::fprintf(stderr,
               "usage: qrx [--block NAME] COMMAND ...\n"
               "  slots                 print slots 1..64 as \"n: text\"\n"
               "  station               print the station records\n"
               "  get N                 print slot N\n"
               "  set N TEXT            write TEXT into slot N\n"
               "  exec STATEMENT        run a statement against the block\n"
               "  eval STATEMENT        evaluate a statement on a private block\n"
               "  run CODE [N=TEXT ...] [--timeout S]\n"
               "  msg WPARAM [LPARAM]\n");
}

// The station's block must already exist: creating it here would leave a
// stray object behind a mistyped --block that no station ever serves.
std::unique_ptr<SharedBlock> open_block(const std::string& name) {
  try {
    return SharedBlock::open(name, 0600, false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qrx: cannot open station block \"%s\": %s (is the station running?)\n",
                 name.c_str(), e.what());
    return nullptr;
  }
}

bool slot_number(const char* text, int& n) {
  auto v = parse_int(text);
  if (!v || *v < 1 || *v > kSlotCount) {
    std::fprintf(stderr, "qrx: slot number must be 1..%d, not \"%s\"\n", kSlotCount, text);
    return false;
  }
  n = *v;
  return true;
}

void print_line(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
}

// Runs one statement; result on stdout, boxes as "box: <text>" and an
// abandoned statement as "error: <reason>" on stderr.
int run_statement(SharedBlock& block, const std::string& statement) {
  LoggingOperator op(nullptr, true);
  ScriptEngine engine(block, op);
  try {
    print_line(engine.Exec_Statement(statement));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string block_name = kDefaultBlockName;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--block") {
      if (i + 1 >= argc) {
        usage();
        return 2;
      }
      block_name = argv[++i];
    } else if (a.rfind("--block=", 0) == 0) {
      block_name = a.substr(8);
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      args.push_back(std::move(a));
    }
  }
  if (args.empty()) {
    usage();
    return 2;
  }
  const std::string& cmd = args[0];
  const size_t nargs = args.size() - 1;

  if (cmd == "eval") {
    if (nargs != 1) {
      usage();
      return 2;
    }
    auto block = SharedBlock::in_memory();
    return run_statement(*block, args[1]);
  }

  // ---- run: the executive's protocol (added by the station's owner) ----
  if (cmd == "run") {
    std::string err;
    auto req = parse_run_args({args.begin() + 1, args.end()}, &err);
    if (!req) {
      std::fprintf(stderr, "qrx: %s\n", err.c_str());
      usage();
      return 2;
    }
    auto block = open_block(block_name);
    if (!block) return 1;
    const RunResult res = run_request(*block, *req);
    if (res.timed_out) {
      std::fprintf(stderr, "qrx: time-out: the station did not answer within %s s\n",
                   format_number(req->timeout_s).c_str());
      return kExitTimeout;
    }
    for (const std::string& line : res.lines) print_line(line);
    return res.status;
  }
  // ---- msg: window message 1280 (added by the station's owner) ----
  if (cmd == "msg") {
    // Signed 64-bit decimal integers, as the message parameters are.
    auto int64_of = [](const std::string& t, long long* out) {
      char* end = nullptr;
      errno = 0;
      *out = std::strtoll(t.c_str(), &end, 10);
      return !t.empty() && errno == 0 && *end == '\0';
    };
    // WPARAM [LPARAM] [--timeout S]; without a time-out qrx waits as long as
    // the station does (an unknown WPARAM holds the answer until its box is
    // closed in the window).
    std::vector<std::string> words;
    double timeout_s = 0;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--timeout" && i + 1 < args.size()) {
        auto t = parse_number(args[++i]);
        if (!t || !(*t >= 0 && *t < 1e9)) {
          std::fprintf(stderr, "qrx: --timeout needs seconds\n");
          return 2;
        }
        timeout_s = *t;
      } else {
        words.push_back(args[i]);
      }
    }
    long long w = 0, l = 0;
    if (words.empty() || words.size() > 2 || !int64_of(words[0], &w) ||
        (words.size() == 2 && !int64_of(words[1], &l))) {
      std::fprintf(stderr, "qrx: msg needs an integer WPARAM and optional integer LPARAM\n");
      usage();
      return 2;
    }
    std::string reply, err;
    if (!send_station_message(block_name, w, l, timeout_s, &reply, &err)) {
      std::fprintf(stderr, "qrx: %s\n", err.c_str());
      return err == "no answer from the station" ? kExitTimeout : 1;
    }
    print_line(reply);
    return 0;
  }

  const bool known = (cmd == "slots" && nargs == 0) || (cmd == "station" && nargs == 0) ||
                     (cmd == "get" && nargs == 1) || (cmd == "set" && nargs == 2) ||
                     (cmd == "exec" && nargs == 1);
  if (!known) {
    usage();
    return 2;
  }
  int n = 0;
  if ((cmd == "get" || cmd == "set") && !slot_number(args[1].c_str(), n)) return 2;
  if (cmd == "set" && args[2].size() >= kSlotSize) {
    std::fprintf(stderr, "qrx: slot text longer than %zu bytes\n", kSlotSize - 1);
    return 1;
  }

  auto block = open_block(block_name);
  if (!block) return 1;
  if (cmd == "slots") {
    for (int i = 1; i <= kSlotCount; ++i) print_line(std::to_string(i) + ": " + block->read_slot(i));
  } else if (cmd == "station") {
    for (int s = 1; s <= kStationCount; ++s)
      print_line(std::to_string(s) + ": number=" + std::to_string(block->station_number(s)) +
                 " handle=" + std::to_string(block->station_handle(s)) +
                 " private=" + block->read_private(s));
  } else if (cmd == "get") {
    print_line(block->read_slot(n));
  } else if (cmd == "set") {
    block->write_slot(n, args[2]);
  } else if (cmd == "exec") {
    return run_statement(*block, args[1]);
  }
  return 0;
}
