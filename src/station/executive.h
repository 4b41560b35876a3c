#pragma once
// The executive's side of the station link, as `qrx` uses it (header-only:
// qrx links neither the station nor Qt Widgets).
//
// run: wait until the trigger is not "1"; write the parameters, the code into
// slot 4 and "1" into slot 1 (last); wait until slot 1 reads "0"; report
// slots 2 and 3 and every other slot the station changed.
// The station's local message port (station/port_requests.h) answers what
// the block cannot tell: its code table, a pending request, and what a
// command said in ListBox1 and Memo_test.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/number_text.h"
#include "station/message_port.h"
#include "block/shared_block.h"

namespace vorn {

// Exit status of qrx beyond the station's own status codes (0 done, 1
// failed, 2 missing file, 3 no file name).
constexpr int kExitFailure = 1;    // no block, no station, abandoned statement
constexpr int kExitNotACode = 2;   // run: the code is not in the station's table
constexpr int kExitUsage = 64;     // bad arguments (as sysexits' EX_USAGE)
constexpr int kExitTimeout = 124;  // the station did not answer in time

struct RunRequest {
  std::string code;
  std::vector<std::pair<int, std::string>> params;  // slot, text
  double timeout_s = 30;                            // <= 0: wait for ever
  bool raw = false;  // --raw: post the code even when the table lacks it
  bool wake = true;  // --no-wake: leave the request to the station's timer
  // --cancel-on-interrupt: Ctrl+C clears the request (slot 1 := "0").
  bool cancel_on_interrupt = false;
  // --follow: a continuous command's ticks are printed one after another.
  bool follow = false;
};

// Parses "CODE [N=TEXT ...] [--timeout S] [--raw] [--no-wake]
// [--cancel-on-interrupt] [--follow]"; nullopt and *error on bad input.
inline std::optional<RunRequest> parse_run_args(const std::vector<std::string>& args,
                                                std::string* error) {
  RunRequest r;
  bool have_code = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--raw") {
      r.raw = true;
    } else if (a == "--no-wake") {
      r.wake = false;
    } else if (a == "--cancel-on-interrupt") {
      r.cancel_on_interrupt = true;
    } else if (a == "--follow") {
      r.follow = true;
    } else if (a == "--timeout" || a.rfind("--timeout=", 0) == 0) {
      std::string v;
      if (a == "--timeout") {
        if (i + 1 >= args.size()) {
          *error = "--timeout needs seconds";
          return std::nullopt;
        }
        v = args[++i];
      } else {
        v = a.substr(10);
      }
      auto s = parse_number(v);
      if (!s || !(*s < 1e9)) {
        *error = "--timeout: '" + v + "' is not a number of seconds";
        return std::nullopt;
      }
      r.timeout_s = *s;
    } else if (!have_code) {
      if (a.size() >= kSlotSize) {
        *error = "command code longer than 255 bytes";
        return std::nullopt;
      }
      r.code = a;
      have_code = true;
    } else {
      const size_t eq = a.find('=');
      auto n = eq == std::string::npos ? std::nullopt : parse_int(a.substr(0, eq));
      if (!n || *n < 5 || *n > kSlotCount) {
        *error = "parameter '" + a + "' is not N=TEXT with N in 5..64";
        return std::nullopt;
      }
      std::string text = a.substr(eq + 1);
      if (text.size() >= kSlotSize) {
        *error = "parameter of slot " + std::to_string(*n) + " longer than 255 bytes";
        return std::nullopt;
      }
      r.params.emplace_back(*n, std::move(text));
    }
  }
  if (!have_code) {
    *error = "run needs a command code";
    return std::nullopt;
  }
  return r;
}

// Optional calls into the caller while a request runs.
struct RunHooks {
  // Once, when the trigger is found raised before the request is posted.
  std::function<void()> on_pending;
  // After the wait for a free trigger, right before anything is written.
  std::function<void()> before_post;
  // Right after the trigger is raised, with the seconds left until the
  // time-out (<= 0: none): the wake-up. The wait for slot 1 follows.
  std::function<void(double seconds_left)> after_post;
  // Asked a few times a second while waiting: true ends the wait at once.
  std::function<bool()> station_gone;
  // Asked every 20 ms while waiting for the answer to a posted request:
  // true takes the request as answered although slot 1 has not fallen (a
  // continuous command's completed tick, after which the trigger stays
  // raised).
  std::function<bool()> answered;
};

// A qrx command line, parsed. `verb` is "help", "slots", "station", "get",
// "set", "exec", "eval", "run", "codes", "alive" or "msg"; the other fields belong to the verbs
// named beside them.
struct QrxCommandLine {
  std::string block;  // --block NAME / --block=NAME, else the caller's default
  std::string verb;
  int slot = 0;                      // get, set: 1..64
  std::string text;                  // set: the slot text; exec, eval: the statement
  RunRequest run;                    // run
  long long wparam = 0, lparam = 0;  // msg
  double msg_timeout_s = 0;          // msg --timeout; 0 waits as long as the station does
  std::vector<std::string> rest;     // journal: its own arguments
};

// Why a command line was refused: qrx prints "qrx: <message>" when there is
// one, then the usage text when `usage` is set, and exits with `exit_status`.
struct QrxArgsError {
  int exit_status = kExitUsage;
  std::string message;
  bool usage = true;
};

// Parses qrx's arguments (argv without the program name). "--block" options
// and "--help" count wherever they stand; without one the block is
// `default_block`.
inline std::optional<QrxCommandLine> parse_qrx_command_line(
    const std::vector<std::string>& argv, QrxArgsError* error,
    const std::string& default_block = kDefaultBlockName) {
  auto refuse = [&](std::string message, bool usage = true, int status = kExitUsage) {
    *error = {status, std::move(message), usage};
    return std::nullopt;
  };
  QrxCommandLine cl;
  cl.block = default_block;
  std::vector<std::string> args;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--block") {
      if (i + 1 >= argv.size()) return refuse("--block needs a name");
      cl.block = argv[++i];
    } else if (a.rfind("--block=", 0) == 0) {
      cl.block = a.substr(8);
    } else if (a == "--help" || a == "-h") {
      cl.verb = "help";
      return cl;
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return refuse("");
  cl.verb = args[0];
  const size_t nargs = args.size() - 1;

  if (cl.verb == "eval") {
    if (nargs != 1) return refuse("eval needs one statement");
    cl.text = args[1];
    return cl;
  }
  if (cl.verb == "run") {
    std::string err;
    auto req = parse_run_args({args.begin() + 1, args.end()}, &err);
    if (!req) return refuse(err);
    cl.run = std::move(*req);
    return cl;
  }
  if (cl.verb == "journal") {
    cl.rest.assign(args.begin() + 1, args.end());
    return cl;
  }
  if (cl.verb == "codes" || cl.verb == "alive") {
    if (nargs != 0) return refuse(cl.verb + " takes no arguments");
    return cl;
  }
  if (cl.verb == "msg") {
    // Signed 64-bit decimal integers, as the message parameters are.
    auto int64_of = [](const std::string& t, long long* out) {
      char* end = nullptr;
      errno = 0;
      *out = std::strtoll(t.c_str(), &end, 10);
      return !t.empty() && errno == 0 && *end == '\0';
    };
    std::vector<std::string> words;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--timeout" && i + 1 < args.size()) {
        auto t = parse_number(args[++i]);
        if (!t || !(*t >= 0 && *t < 1e9)) return refuse("--timeout needs seconds");
        cl.msg_timeout_s = *t;
      } else {
        words.push_back(args[i]);
      }
    }
    if (words.empty() || words.size() > 2 || !int64_of(words[0], &cl.wparam) ||
        (words.size() == 2 && !int64_of(words[1], &cl.lparam)))
      return refuse("msg needs an integer WPARAM and optional integer LPARAM");
    return cl;
  }
  const bool known = (cl.verb == "slots" && nargs == 0) || (cl.verb == "station" && nargs == 0) ||
                     (cl.verb == "get" && nargs == 1) || (cl.verb == "set" && nargs == 2) ||
                     (cl.verb == "exec" && nargs == 1);
  if (!known) return refuse("unknown command or wrong number of arguments: " + cl.verb);
  if (cl.verb == "get" || cl.verb == "set") {
    auto n = parse_int(args[1]);
    if (!n || *n < 1 || *n > kSlotCount)
      return refuse("slot number must be 1.." + std::to_string(kSlotCount) + ", not \"" +
                        args[1] + "\"",
                    false);
    cl.slot = *n;
  }
  if (cl.verb == "set") {
    if (args[2].size() >= kSlotSize)
      return refuse("slot text longer than " + std::to_string(kSlotSize - 1) + " bytes", false);
    cl.text = args[2];
  }
  if (cl.verb == "exec") cl.text = args[1];
  return cl;
}

struct RunResult {
  bool timed_out = false;
  bool station_gone = false;  // the wait ended because station_gone said so
  bool posted = false;        // parameters, code and trigger were written
  int status = 0;             // parsed slot 3 (1 when it is not an integer)
  // "n: text" for slots 2 and 3, then every other slot that changed.
  std::vector<std::string> lines;
  // Slots 1 and 4 as they stood when a wait ended without an answer.
  std::string slot1, slot4;
};

// Runs one request on `block` following the protocol above.
inline RunResult run_request(SharedBlock& block, const RunRequest& req,
                             const RunHooks& hooks = {}) {
  using clock = std::chrono::steady_clock;
  const auto deadline =
      req.timeout_s > 0
          ? clock::now() + std::chrono::microseconds(static_cast<long long>(req.timeout_s * 1e6))
          : clock::time_point::max();
  RunResult res;
  // Poll finely at first (a station at a 1 ms interval answers within a few
  // ms), then back off to 0.5 ms: a read of one slot per wake-up costs next to
  // nothing, and the answer is seen at most 0.5 ms late. Whether the station
  // still runs is asked every quarter second.
  auto wait_until = [&](auto&& done) {
    auto pause = std::chrono::microseconds(50);
    auto next_check = clock::now() + std::chrono::milliseconds(250);
    while (!done()) {
      const auto now = clock::now();
      if (now >= deadline) {
        res.timed_out = true;
        return false;
      }
      if (hooks.station_gone && now >= next_check) {
        next_check = now + std::chrono::milliseconds(250);
        if (hooks.station_gone()) {
          res.station_gone = true;
          return false;
        }
      }
      std::this_thread::sleep_for(pause);
      if (pause < std::chrono::microseconds(500)) pause += std::chrono::microseconds(25);
    }
    return true;
  };
  auto keep_slots = [&] {
    res.slot1 = block.read_slot(1);
    res.slot4 = block.read_slot(4);
    return res;
  };
  if (block.read_slot(1) == "1" && hooks.on_pending) hooks.on_pending();
  if (!wait_until([&] { return block.read_slot(1) != "1"; })) return keep_slots();
  if (hooks.before_post) hooks.before_post();
  for (const auto& [n, text] : req.params) block.write_slot(n, text);
  block.write_slot(4, req.code);
  std::array<std::string, kSlotCount + 1> before;
  for (int n = 2; n <= kSlotCount; ++n) before[size_t(n)] = block.read_slot(n);
  block.write_slot(1, "1");
  res.posted = true;
  if (hooks.after_post) {
    double left = 0;
    if (req.timeout_s > 0) {
      left = std::chrono::duration<double>(deadline - clock::now()).count();
      if (left <= 0) left = 1e-3;
    }
    hooks.after_post(left);
  }
  auto next_ask = clock::now();
  const auto answered = [&] {
    if (!hooks.answered || clock::now() < next_ask) return false;
    next_ask = clock::now() + std::chrono::milliseconds(20);
    return hooks.answered();
  };
  if (!wait_until([&] { return block.read_slot(1) == "0" || answered(); })) return keep_slots();
  const std::string s2 = block.read_slot(2), s3 = block.read_slot(3);
  res.lines.push_back("2: " + s2);
  res.lines.push_back("3: " + s3);
  for (int n = 4; n <= kSlotCount; ++n) {
    std::string t = block.read_slot(n);
    if (t != before[size_t(n)]) res.lines.push_back(std::to_string(n) + ": " + t);
  }
  auto st = parse_int(s3);
  res.status = st ? *st : 1;
  return res;
}

// ---- The message port ----------------------------------------------------

// A connected socket to the station's message port on `block_name`, or -1
// with *error. The port is trusted only when the process listening on it
// runs as this user (its peer credentials): what it says decides what qrx
// writes into the block.
inline int connect_port(const std::string& block_name, std::string* error) {
  const std::string path = message_port_path(block_name);
  if (path.empty()) {
    *error = "no runtime folder of this user holds the station's message port";
    return -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    *error = "message port path too long: " + path;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = "cannot reach the station's message port " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
    *error = "the message port " + path + " is served by uid " + std::to_string(peer.uid) +
             ", not by this user (uid " + std::to_string(::geteuid()) + "): not trusted";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one request line to the station on `block_name` and reads its reply
// until the station closes the connection. False with *error when the
// station cannot be reached or does not answer within timeout_s (<= 0: wait
// for ever, as a window message would).
inline bool port_exchange(const std::string& block_name, const std::string& request,
                          double timeout_s, std::string* reply, std::string* error) {
  const int fd = connect_port(block_name, error);
  if (fd < 0) return false;
  const std::string line = request + "\n";
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
    *error = std::string("cannot send: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  std::string got;
  for (;;) {
    int wait_ms = -1;
    if (timeout_s > 0) {
      const double left = timeout_s - std::chrono::duration<double>(clock::now() - start).count();
      if (left <= 0) {
        *error = "no answer from the station";
        ::close(fd);
        return false;
      }
      wait_ms = int(left * 1000) + 1;
    }
    pollfd p{fd, POLLIN, 0};
    const int pr = ::poll(&p, 1, wait_ms);
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) continue;  // time-out is checked above
    char buf[4096];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got.append(buf, size_t(r));
    if (got.size() > (8u << 20)) break;  // no reply is that long
  }
  ::close(fd);
  if (got.empty() || got.back() != '\n') {
    *error = "the station closed the port without an answer";
    return false;
  }
  *reply = std::move(got);
  return true;
}

// Whether a station listens on its message port: a connection is accepted
// (and closed again without a request, which the station ignores). Cheaper
// than station_presence(), which reads /proc/locks; false says nothing (a
// port of another user, an older station): ask station_presence() then.
inline bool station_listening(const std::string& block_name) {
  std::string err;
  const int fd = connect_port(block_name, &err);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Message 1280 to the station on `block_name`; its result line goes to *reply.
inline bool send_station_message(const std::string& block_name, long long w, long long l,
                                 double timeout_s, std::string* reply, std::string* error) {
  std::string got;
  if (!port_exchange(block_name, std::to_string(w) + " " + std::to_string(l), timeout_s, &got,
                     error))
    return false;
  *reply = got.substr(0, got.find('\n'));
  return true;
}

inline std::vector<std::string> reply_lines(const std::string& reply) {
  std::vector<std::string> out;
  std::istringstream in(reply);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// One row of the station's code table ("codes").
struct CodeRow {
  std::string code, method;
  bool built = false, continuous = false, command = false, step = false;
};

inline std::optional<std::vector<CodeRow>> parse_codes(const std::string& reply) {
  std::vector<CodeRow> rows;
  for (const std::string& l : reply_lines(reply)) {
    std::vector<std::string> f;
    std::istringstream in(l);
    for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
    if (f.size() != 6) return std::nullopt;
    rows.push_back({f[0], f[5], f[1] == "1", f[2] == "1", f[3] == "1", f[4] == "1"});
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

inline const CodeRow* find_code(const std::vector<CodeRow>& rows, const std::string& code) {
  for (const CodeRow& r : rows)
    if (r.code == code) return &r;
  return nullptr;
}

// The station's "state": commands run since start and a pending request.
struct StationState {
  uint64_t commands = 0;
  bool pending = false;
  int64_t since_ms = 0;
  std::string code;
};

inline std::optional<StationState> parse_state(const std::string& reply) {
  const std::vector<std::string> l = reply_lines(reply);
  if (l.size() < 2 || l[0].rfind("commands ", 0) != 0 || l[1].rfind("pending ", 0) != 0)
    return std::nullopt;
  StationState s;
  s.commands = std::strtoull(l[0].c_str() + 9, nullptr, 10);
  const std::string p = l[1].substr(8);
  if (p != "-") {
    const size_t sp = p.find(' ');
    s.pending = true;
    s.since_ms = std::strtoll(p.c_str(), nullptr, 10);
    s.code = sp == std::string::npos ? std::string() : p.substr(sp + 1);
  }
  return s;
}

// What one command said ("log <n>"); nullopt for "none" or a bad reply.
struct CommandLog {
  uint64_t seq = 0;
  int status = 0;
  std::string code;
  size_t dropped = 0;
  std::vector<std::string> lines;  // "ListBox1: ..." then "Memo_test: ..."
};

inline std::optional<CommandLog> parse_log(const std::string& reply) {
  std::vector<std::string> l = reply_lines(reply);
  if (l.empty() || l[0].rfind("command ", 0) != 0) return std::nullopt;
  CommandLog log;
  std::istringstream head(l[0].substr(8));
  head >> log.seq >> log.status;
  head.get();  // the blank before the code
  std::getline(head, log.code);
  for (size_t i = 1; i < l.size(); ++i) {
    if (l[i].rfind("dropped ", 0) == 0)
      log.dropped = std::strtoull(l[i].c_str() + 8, nullptr, 10);
    else
      log.lines.push_back(l[i]);
  }
  return log;
}

// The station's answer to a wake-up (port request "wake").
struct WakeReply {
  std::string outcome;  // "done", "busy", "idle" or "pending"
  uint64_t number = 0;  // the latest command the station started
  std::optional<CommandLog> log;  // "done": what command `number` said
};

inline std::optional<WakeReply> parse_wake(const std::string& reply) {
  const size_t eol = reply.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  std::istringstream head(reply.substr(0, eol));
  WakeReply w;
  if (!(head >> w.outcome >> w.number)) return std::nullopt;
  if (w.outcome == "done") {
    w.log = parse_log(reply.substr(eol + 1));
    if (!w.log || w.log->seq != w.number) return std::nullopt;
  } else if (w.outcome != "busy" && w.outcome != "idle" && w.outcome != "pending") {
    return std::nullopt;
  }
  return w;
}

// Rings the station on `block_name` after a request was posted, so that it
// runs its dispatcher at once; returns when the station has answered (for a
// request it ran: once the trigger is down). Nullopt when the port cannot be
// reached, does not answer in time or does not know the request (an older
// station): the caller then simply waits for slot 1 as without a wake-up.
inline std::optional<WakeReply> wake_station(const std::string& block_name, double timeout_s) {
  std::string reply, err;
  if (!port_exchange(block_name, "wake", timeout_s, &reply, &err)) return std::nullopt;
  return parse_wake(reply);
}

// "since 14:03:07 (41 s)" for a wall-clock time in ms since the epoch.
inline std::string since_text(int64_t since_ms) {
  using namespace std::chrono;
  const int64_t now =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::time_t t = std::time_t(since_ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "since %02d:%02d:%02d (%lld s)", tm.tm_hour, tm.tm_min,
                tm.tm_sec, (long long)(now > since_ms ? (now - since_ms) / 1000 : 0));
  return buf;
}

// Why a code keeps the trigger raised, from the station's table; empty when
// the table gives no reason (a slow command, an unknown table).
inline std::string pending_reason(const std::string& code, const std::vector<CodeRow>* rows) {
  if (!rows) return {};
  const CodeRow* r = find_code(*rows, code);
  if (!r || !r->command)
    return "'" + code + "' is not a command code: it stays pending until slot 1 or slot 4 "
           "changes";
  if (r->continuous && r->built)
    return "'" + code + "' is continuous: it runs on every tick until slot 1 or slot 4 changes";
  return {};
}

}  // namespace vorn
