// qrx: the executive's companion CLI. Reads and writes slots of the station's
// shared block, runs statements against it, runs commands the way a test
// executive does, and evaluates statements on a private in-memory block.
// Exit status: see usage().
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/number_text.h"
#include "base/operator.h"
#include "journal/query.h"
#include "script/script_engine.h"
#include "client/command_line.h"
#include "client/executive.h"
#include "client/port_client.h"
#include "client/message_port.h"
#include "block/shared_block.h"

namespace {

using namespace vorn;

const char* const kUsage =
    "usage: qrx [--block NAME] COMMAND ...\n"
    "  run CODE [N=TEXT ...] [--timeout S] [--raw] [--no-wake] [--cancel-on-interrupt]\n"
    "      [--follow]\n"
    "                        run a command as the test executive does: parameters\n"
    "                        N=TEXT (slots 5..64), code, trigger; prints slots 2, 3,\n"
    "                        the code's result slots (qrx help CODE) and every\n"
    "                        other slot that changed, and on stderr the lines\n"
    "                        the command added to ListBox1 and Memo_test. A code\n"
    "                        not in the station's table is refused (--raw sends it\n"
    "                        anyway). Default time-out 30 s; 0 waits for ever.\n"
    "                        The station is woken through its message port to\n"
    "                        serve the request at once (--no-wake: at its next\n"
    "                        timer tick, as a plain executive is served).\n"
    "                        Ctrl+C says which request is left pending and how to\n"
    "                        clear it; with --cancel-on-interrupt it clears it\n"
    "                        (slot 1 := \"0\"). Exit status 130 then.\n"
    "                        A continuous code (qrx codes) answers after its first\n"
    "                        completed tick with that tick's slots and keeps running\n"
    "                        until slot 1 or 4 changes (qrx set 1 0 stops it);\n"
    "                        --follow prints every tick after it until the command\n"
    "                        stops or the time-out (counted from the start) ends.\n"
    "                        A request behind a running continuous command is\n"
    "                        refused at once (exit 1), with how to stop it.\n"
    "  codes                 the station's command table: code, built, continuous,\n"
    "                        section-list step, result slots, method\n"
    "  help CODE ...         what each code does, the slots it reads (name, type,\n"
    "                        range, default) and writes, its statuses, whether it\n"
    "                        runs continuously, and an example request (from the\n"
    "                        running station, else from vorn_lumsee beside qrx)\n"
    "  alive                 whether a station serves the block (exit 0 or 1)\n"
    "  slots                 print slots 1..64 as \"n: text\"\n"
    "  station               print the station records\n"
    "  get N                 print slot N\n"
    "  set N TEXT            write TEXT into slot N (qrx set 1 0 clears a request)\n"
    "  exec STATEMENT        run a statement against the block\n"
    "  eval STATEMENT        evaluate a statement on a private block\n"
    "  msg WPARAM [LPARAM] [--timeout S]\n"
    "                        send window message 1280, print its result\n"
    "%s"
    "  --block NAME          the station's block (default $VORN_LUMSEE_BLOCK, else\n"
    "                        myQRXMappedFile)\n"
    "exit status: run gives the station's status (0 done, 1 failed, 2 missing\n"
    "file, 3 no file name); 1 no block or no station, statement abandoned;\n"
    "2 run: not a command code; 64 usage error; 124 time-out; 130 interrupted.\n";

void usage(FILE* to) { std::fprintf(to, kUsage, journal_usage()); }

// The word parameters message 1280 acts on (or accepts silently); any other
// is reported with a box for the operator.
bool station_knows_message(long long w) {
  return w == 1 || w == 101 || w == 201 || (w >= 301 && w <= 364) || w == 401 || w == 402 ||
         (w >= 410 && w <= 412) || w == 501;
}

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

// When qrx started: --follow's time-out counts from here.
const auto g_start = std::chrono::steady_clock::now();

// Ctrl+C while qrx waits: the handler says (with write(2) only) what is left
// behind in the block and how to clear it, clears it when asked to, and
// ends qrx. Everything it prints is prepared before the wait.
struct Interrupt {
  // 0: waiting for an earlier request to end (nothing posted yet);
  // 1: this request is being written or is posted.
  volatile sig_atomic_t phase = 0;
  bool cancel = false;
  const uint8_t* slot4 = nullptr;  // the block's slot 4, to name an earlier request
  uint8_t* slot1 = nullptr;        // the block's trigger
  std::string waiting_head, waiting_tail;  // phase 0: "... request '" <slot 4> "' ..."
  std::string posted;                      // phase 1, left pending
  std::string cancelled;                   // phase 1 with cancel
  std::string msg;                         // msg: what was left behind
};
Interrupt g_interrupt;

void say_raw(const std::string& s) { [[maybe_unused]] auto r = ::write(2, s.data(), s.size()); }

extern "C" void on_interrupt(int) {
  Interrupt& i = g_interrupt;
  if (!i.msg.empty()) {
    say_raw(i.msg);
  } else if (i.phase == 0) {
    say_raw(i.waiting_head);
    if (i.slot4) {
      [[maybe_unused]] auto r = ::write(2, i.slot4, ::strnlen(reinterpret_cast<const char*>(i.slot4), kSlotSize - 1));
    }
    say_raw(i.waiting_tail);
  } else if (i.cancel && i.slot1) {
    // The trigger "0": what `qrx set 1 0` writes.
    i.slot1[0] = '0';
    i.slot1[1] = '\0';
    say_raw(i.cancelled);
  } else {
    say_raw(i.posted);
  }
  ::_exit(kExitInterrupted);
}

void catch_interrupts() {
  // A qrx started with Ctrl+C ignored (in the background of a script) keeps
  // ignoring it.
  struct sigaction old {};
  if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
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

// False, after saying so, when no station serves the block (no process
// holds its instance lock): nothing would ever answer.
bool station_serves(const std::string& block, bool quiet = false) {
  const StationPresence p = station_presence(block);
  if (p.state != Presence::Absent) return true;
  if (!quiet)
    std::fprintf(stderr,
                 "qrx: no station is serving block \"%s\" (start one with scripts/run, or "
                 "vorn_lumsee --block-name %s)\n",
                 block.c_str(), block.c_str());
  return false;
}

std::optional<std::vector<CodeRow>> fetch_codes(const std::string& block, std::string* err) {
  std::string reply;
  if (!port_exchange(block, "codes", 5, &reply, err)) return std::nullopt;
  auto rows = parse_codes(reply);
  if (!rows) *err = "the station's code table is not readable";
  return rows;
}

std::optional<StationState> fetch_state(const std::string& block, double timeout_s) {
  std::string reply, err;
  if (!port_exchange(block, "state", timeout_s, &reply, &err)) return std::nullopt;
  return parse_state(reply);
}

// "6-9,11" for slots 6, 7, 8, 9 and 11; "-" for none.
std::string slot_ranges(const std::vector<int>& slots) {
  std::string out;
  for (size_t i = 0; i < slots.size();) {
    size_t j = i;
    while (j + 1 < slots.size() && slots[j + 1] == slots[j] + 1) ++j;
    out += (out.empty() ? "" : ",") + std::to_string(slots[i]);
    if (j > i) out += (j > i + 1 ? "-" : ",") + std::to_string(slots[j]);
    i = j + 1;
  }
  return out.empty() ? "-" : out;
}

int print_codes(const std::string& block) {
  std::string err;
  auto rows = fetch_codes(block, &err);
  if (!rows) {
    std::fprintf(stderr, "qrx: %s\n", err.c_str());
    return kExitFailure;
  }
  auto row = [](const CodeRow& r) {
    std::printf("%-8s %-6s %-11s %-10s %-10s %s\n", r.code.c_str(), r.built ? "yes" : "no",
                r.continuous ? "yes" : "-", r.step ? "yes" : "-", slot_ranges(r.results).c_str(),
                r.method.c_str());
  };
  std::printf("%-8s %-6s %-11s %-10s %-10s %s\n", "code", "built", "continuous", "list step",
              "results", "method");
  for (const CodeRow& r : *rows)
    if (r.command) row(r);
  bool heading = false;
  for (const CodeRow& r : *rows) {
    if (r.command) continue;
    if (!heading) std::printf("section-list steps only (not for qrx run):\n");
    heading = true;
    row(r);
  }
  if (::isatty(STDOUT_FILENO))
    std::fprintf(stderr, "(qrx help CODE tells what a code does, its slots and statuses)\n");
  return 0;
}

// The path of vorn_lumsee beside this qrx (the build's src/, the package's
// bin/), or empty.
std::string station_program() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, size_t(n));
  dir.erase(dir.find_last_of('/') + 1);
  const std::string p = dir + "vorn_lumsee";
  return ::access(p.c_str(), X_OK) == 0 ? p : "";
}

// qrx help CODE...: each code's reference from the running station (the
// build that runs the code), else from vorn_lumsee beside qrx, which prints
// it without starting a station. Exit 2 when a code is unknown.
int print_help(const std::string& block_name, const std::vector<std::string>& codes) {
  const bool station = station_presence(block_name).state != Presence::Absent;
  const std::string program = station_program();
  int status = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i) print_line("");
    std::string reply, err;
    // An older station answers "error: expected ..." to a request it lacks:
    // vorn_lumsee beside qrx tells then.
    if (station && port_exchange(block_name, "help " + codes[i], 5, &reply, &err) &&
        reply.rfind("error: expected", 0) != 0) {
      if (reply.rfind("error: ", 0) == 0) {
        std::fprintf(stderr, "qrx: '%s' is not a code of this station; see qrx codes\n", codes[i].c_str());
        status = kExitNotACode;
        continue;
      }
      std::fwrite(reply.data(), 1, reply.size(), stdout);
      continue;
    }
    if (program.empty()) {
      const std::string why = !station      ? "no station serves block \"" + block_name + "\""
                              : err.empty() ? "the station has no command reference (an older build)"
                                            : err;
      std::fprintf(stderr, "qrx: %s; no vorn_lumsee beside qrx to ask either (the reference of every "
                   "code is docs/commands.md)\n",
                   why.c_str());
      return kExitFailure;
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(program.c_str(), program.c_str(), "--command-help", codes[i].c_str(),
              static_cast<char*>(nullptr));
      std::perror("qrx: cannot run vorn_lumsee");
      ::_exit(kExitFailure);
    }
    int ws = 0;
    if (pid < 0 || ::waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) return kExitFailure;
    if (WEXITSTATUS(ws) == kExitUsage) {
      status = kExitNotACode;  // vorn_lumsee said which code it does not know
    } else if (WEXITSTATUS(ws) != 0) {
      return kExitFailure;
    }
  }
  return status;
}

// --follow: the ticks of a continuous command after `seen`, each as a blank
// line and its slots 2, 3, its result slots and those that changed since the
// tick before,
// until the command stops (slot 1 or 4 changes) or the time-out (counted
// from qrx's start) ends. Returns the last tick's status.
int follow_ticks(SharedBlock& block, const RunRequest& req, uint64_t seen,
                 const std::function<std::optional<CommandLog>(uint64_t)>& completed_tick) {
  using clock = std::chrono::steady_clock;
  std::array<std::string, kSlotCount + 1> last;
  for (int n = 2; n <= kSlotCount; ++n) last[size_t(n)] = block.read_slot(n);
  int status = parse_int(last[3]).value_or(1);
  for (;;) {
    if (req.timeout_s > 0 && clock::now() - g_start > std::chrono::duration<double>(req.timeout_s)) break;
    if (block.read_slot(1) != "1" || block.read_slot(4) != req.code) break;
    const auto t = completed_tick(seen);
    if (!t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    seen = t->seq;
    std::vector<std::string> lines;
    for (int n = 2; n <= kSlotCount; ++n) {
      std::string text = block.read_slot(n);
      const bool result =
          std::find(req.result_slots.begin(), req.result_slots.end(), n) != req.result_slots.end();
      if (n <= 3 || result || text != last[size_t(n)]) lines.push_back(std::to_string(n) + ": " + text);
      last[size_t(n)] = std::move(text);
    }
    print_line("");
    for (const std::string& l : lines) print_line(l);
    std::fflush(stdout);
    for (const std::string& l : t->lines) std::fprintf(stderr, "%s\n", l.c_str());
    status = parse_int(last[3]).value_or(1);
  }
  return status;
}

// The executive's protocol with the diagnostics a person needs: refusal of
// codes the station does not know, who holds a raised trigger, why a wait
// ended, and what the command said.
int run_command(const std::string& block_name, SharedBlock& block, const RunRequest& req) {
  std::optional<std::vector<CodeRow>> rows;
  bool rows_asked = false;
  // The table also explains a pending request; a raw run asks for it then.
  auto table = [&]() -> const std::vector<CodeRow>* {
    if (!rows_asked) {
      rows_asked = true;
      std::string err;
      rows = fetch_codes(block_name, &err);
    }
    return rows ? &*rows : nullptr;
  };
  if (!req.raw) {
    std::string err;
    rows = fetch_codes(block_name, &err);
    rows_asked = true;
    if (rows) {
      const CodeRow* r = find_code(*rows, req.code);
      if (!r || !r->command) {
        std::fprintf(stderr, "qrx: '%s' is not a command code%s; see qrx codes (--raw sends it "
                     "anyway)\n",
                     req.code.c_str(), r ? " (only a section-list step)" : "");
        return kExitNotACode;
      }
    } else {
      std::fprintf(stderr, "qrx: the code is not checked: %s\n", err.c_str());
    }
  }
  const std::string clear_hint = "qrx --block " + block_name + " set 1 0";
  Interrupt& intr = g_interrupt;
  intr.cancel = req.cancel_on_interrupt;
  intr.slot1 = block.data() + slot_offset(1);
  intr.slot4 = block.data() + slot_offset(4);
  intr.waiting_head = "\nqrx: interrupted while waiting for the earlier request '";
  intr.waiting_tail = "' to end; nothing of '" + req.code + "' was written. Clear the earlier one with: " +
                      clear_hint + "\n";
  intr.posted = "\nqrx: interrupted; request '" + req.code + "' stays pending on block \"" + block_name +
                "\" (slot 1 \"1\"): the station runs it when it can and the next executive waits for it. "
                "Clear it with: " + clear_hint + " (or run with --cancel-on-interrupt)\n";
  intr.cancelled = "\nqrx: interrupted; request '" + req.code + "' cancelled (slot 1 := \"0\" on block \"" +
                   block_name + "\"); a command the station had started still ends as usual\n";
  // A continuous command answers after its first completed tick and goes on
  // running; a request behind one would wait for ever.
  const CodeRow* row = table() ? find_code(*table(), req.code) : nullptr;
  const bool continuous = row && row->continuous && row->built;
  if (block.read_slot(1) == "1") {
    const auto s = fetch_state(block_name, 1);
    const CodeRow* held = s && s->pending && table() ? find_code(*table(), s->code) : nullptr;
    if (held && held->continuous && held->built) {
      std::fprintf(stderr,
                   "qrx: the continuous command '%s' holds the trigger %s: it runs on every tick "
                   "until slot 1 or slot 4 changes, so '%s' would wait for ever. Stop it with: %s "
                   "(then run again)\n",
                   s->code.c_str(), since_text(s->since_ms).c_str(), req.code.c_str(), clear_hint.c_str());
      return kExitFailure;
    }
  }
  std::optional<uint64_t> before;
  std::optional<CommandLog> tick;  // a continuous command's completed tick
  // The first record after `before` of a tick of this code that wrote its
  // slots back (a tick that ended without write-back is not an answer).
  auto completed_tick = [&](uint64_t after) -> std::optional<CommandLog> {
    const auto s = fetch_state(block_name, 1);
    if (!s) return std::nullopt;
    for (uint64_t n = after + 1; n <= s->commands; ++n) {
      std::string reply, err;
      if (!port_exchange(block_name, "log " + std::to_string(n), 1, &reply, &err)) continue;
      auto log = parse_log(reply);
      if (log && log->code == req.code && log->status >= 0) return log;
    }
    return std::nullopt;
  };
  RunHooks hooks;
  hooks.on_pending = [&] {
    const auto s = fetch_state(block_name, 1);
    std::string what = "slot 1 holds \"1\" and slot 4 \"" + block.read_slot(4) + "\"";
    if (s && s->pending) {
      what = "the station has request '" + s->code + "' pending " + since_text(s->since_ms);
      const std::string why = pending_reason(s->code, table());
      if (!why.empty()) what += "; " + why;
    }
    std::fprintf(stderr, "qrx: %s; waiting for it to end (clear it with: %s)\n", what.c_str(),
                 clear_hint.c_str());
  };
  // With the wake-up the station names the command it ran; without it the
  // command count before posting tells which command is this request's.
  std::optional<WakeReply> woke;
  hooks.before_post = [&] {
    intr.phase = 1;
    if (!req.wake || continuous)
      if (const auto s = fetch_state(block_name, 2)) before = s->commands;
  };
  if (continuous)
    hooks.answered = [&] {
      if (before) tick = completed_tick(*before);
      return tick.has_value();
    };
  if (req.wake) hooks.after_post = [&](double left) { woke = wake_station(block_name, left); };
  hooks.station_gone = [&] { return !station_serves(block_name, true); };

  // The code's result slots are printed even when the command left them
  // as they were (the same measurement twice).
  RunRequest request = req;
  if (row) request.result_slots = row->results;
  const RunResult res = run_request(block, request, hooks);
  if (res.station_gone) {
    std::fprintf(stderr,
                 "qrx: the station serving block \"%s\" has ended; slot 1 holds \"%s\", slot 4 "
                 "\"%s\"\n",
                 block_name.c_str(), res.slot1.c_str(), res.slot4.c_str());
    return kExitFailure;
  }
  if (res.timed_out) {
    std::fprintf(stderr, "qrx: time-out after %s s: %s; slot 1 holds \"%s\", slot 4 \"%s\"\n",
                 format_number(req.timeout_s).c_str(),
                 res.posted ? "the station did not lower the trigger"
                            : "the trigger stayed raised by an earlier request",
                 res.slot1.c_str(), res.slot4.c_str());
    const auto s = fetch_state(block_name, 1);
    if (!s)
      std::fprintf(stderr, "qrx: the station does not answer its message port either: a command "
                           "is still running\n");
    else if (s->pending) {
      const std::string why = pending_reason(s->code, table());
      std::fprintf(stderr, "qrx: request '%s' pending %s%s%s\n", s->code.c_str(),
                   since_text(s->since_ms).c_str(), why.empty() ? "" : "; ", why.c_str());
    }
    std::fprintf(stderr, "qrx: to clear a pending request: %s\n", clear_hint.c_str());
    return kExitTimeout;
  }
  for (const std::string& line : res.lines) print_line(line);
  // What the command said, fetched once the trigger has fallen unless the
  // wake-up's answer brought it; it belongs to this request only if that
  // command had this code.
  std::optional<CommandLog> log;
  if (tick) {
    log = tick;
  } else if (woke && woke->log) {
    log = woke->log;
  } else if (woke || before) {
    const uint64_t n = woke ? woke->number : *before + 1;
    std::string reply, err;
    if (port_exchange(block_name, "log " + std::to_string(n), 2, &reply, &err))
      log = parse_log(reply);
  }
  if (log && log->code == req.code) {
    if (log->dropped) std::fprintf(stderr, "(%zu earlier lines left out)\n", log->dropped);
    for (const std::string& l : log->lines) std::fprintf(stderr, "%s\n", l.c_str());
  }
  if (!tick) return res.status;
  int status = res.status;
  if (req.follow) status = follow_ticks(block, request, tick->seq, completed_tick);
  if (block.read_slot(1) == "1" && block.read_slot(4) == req.code)
    std::fprintf(stderr,
                 "qrx: '%s' is continuous: it goes on running on every tick (slot 1 stays \"1\"); "
                 "stop it with: %s%s\n",
                 req.code.c_str(), clear_hint.c_str(),
                 req.follow ? "" : " (qrx run --follow shows its ticks)");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string default_block = kDefaultBlockName;
  if (const char* b = std::getenv(kBlockNameVariable); b && *b) default_block = b;
  QrxArgsError bad;
  const auto cl = parse_qrx_command_line({argv + 1, argv + argc}, &bad, default_block);
  if (!cl) {
    if (!bad.message.empty()) std::fprintf(stderr, "qrx: %s\n", bad.message.c_str());
    if (bad.usage) usage(stderr);
    return bad.exit_status;
  }
  const std::string& cmd = cl->verb;
  const std::string& block_name = cl->block;
  if (cmd == "help") {
    if (!cl->rest.empty()) return print_help(block_name, cl->rest);
    usage(stdout);
    return 0;
  }
  if (cmd == "journal") {
    const AskStation ask = [&](const std::string& request) -> std::optional<std::string> {
      std::string reply, err;
      if (station_presence(block_name).state == Presence::Absent ||
          !port_exchange(block_name, request, 2, &reply, &err))
        return std::nullopt;
      return reply;
    };
    return run_journal_cli(cl->rest, ask, stdout, stderr);
  }
  if (cmd == "eval") {
    auto block = SharedBlock::in_memory();
    return run_statement(*block, cl->text);
  }
  if (cmd == "run") {
    catch_interrupts();
    auto block = open_block(block_name);
    if (!block) return kExitFailure;
    if (!station_listening(block_name) && !station_serves(block_name)) return kExitFailure;
    return run_command(block_name, *block, cl->run);
  }
  if (cmd == "codes" || cmd == "alive") {
    const StationPresence p = station_presence(block_name);
    if (p.state == Presence::Absent) {
      station_serves(block_name);
      return kExitFailure;
    }
    if (cmd == "codes") return print_codes(block_name);
    if (p.state == Presence::Unknown && !station_listening(block_name)) {
      std::printf("whether a station serves block \"%s\" cannot be told from here (its lock is "
                  "in no runtime folder of this user)\n",
                  block_name.c_str());
      return kExitFailure;
    }
    if (p.pid > 0)
      std::printf("a station (process %ld) serves block \"%s\"\n", p.pid, block_name.c_str());
    else
      std::printf("a station serves block \"%s\"\n", block_name.c_str());
    return 0;
  }
  // ---- msg: window message 1280 ----
  // Without a time-out qrx waits as long as the station does (a message
  // that reaches it inside a long command is answered when that ends).
  if (cmd == "msg") {
    if (!station_serves(block_name)) return kExitFailure;
    const std::string box_note =
        "the station may be showing a message box that waits for the operator (in its window: "
        "an unknown message's \"got unknow message!\" box, or a box a command opened), or be "
        "busy with a long command; it answers once that is over";
    g_interrupt.msg = "\nqrx: interrupted; message " + std::to_string(cl->wparam) +
                      " was sent: " + box_note + "\n";
    catch_interrupts();
    std::string reply, err;
    if (!send_station_message(block_name, cl->wparam, cl->lparam, cl->msg_timeout_s, &reply, &err)) {
      const bool timed_out = err == "no answer from the station";
      std::fprintf(stderr, "qrx: %s%s%s\n", err.c_str(),
                   timed_out ? " within " : "",
                   timed_out ? (format_number(cl->msg_timeout_s) + " s: " + box_note).c_str() : "");
      return timed_out ? kExitTimeout : kExitFailure;
    }
    print_line(reply);
    if (!station_knows_message(cl->wparam))
      std::fprintf(stderr,
                   "qrx: the station does not know message %lld: it wrote \"unknow command, ...\" "
                   "into Memo_test, and a window station shows the box \"got unknow message! ...\" "
                   "until the operator closes it\n",
                   cl->wparam);
    return 0;
  }

  auto block = open_block(block_name);
  if (!block) return kExitFailure;
  if (cmd == "slots") {
    for (int i = 1; i <= kSlotCount; ++i) print_line(std::to_string(i) + ": " + block->read_slot(i));
  } else if (cmd == "station") {
    for (int s = 1; s <= kStationCount; ++s)
      print_line(std::to_string(s) + ": number=" + std::to_string(block->station_number(s)) +
                 " handle=" + std::to_string(block->station_handle(s)) +
                 " private=" + block->read_private(s));
  } else if (cmd == "get") {
    print_line(block->read_slot(cl->slot));
  } else if (cmd == "set") {
    const bool stops = cl->slot == 1 && block->read_slot(1) == "1" && cl->text != "1";
    block->write_slot(cl->slot, cl->text);
    // Stopping a request (a continuous command's ticks): qrx returns once
    // the station is between ticks (it answers its port only then), so a
    // tick that was running cannot write its results over the parameters
    // of the next request.
    if (stops) {
      std::string reply, err;
      port_exchange(block_name, "state", 2, &reply, &err);
    }
  } else if (cmd == "exec") {
    return run_statement(*block, cl->text);
  }
  return 0;
}
