/*
 * Client side of the station's message port: connect_port opens a Unix stream socket at the path
 * message_port_path derives and keeps it only when the listener runs as this user, and
 * port_exchange sends one line and collects the reply until the station closes. The other
 * functions build requests on port_exchange or turn reply text into structures, answering nullopt
 * when its shape does not match.
 */
#include "client/port_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "base/number_text.h"
#include "block/shared_block.h"
#include "client/message_port.h"

namespace vorn {

int connect_port(const std::string& block_name, std::string* error) {
  const std::string path = message_port_path(block_name);
  if (path.empty()) {
    *error = "no runtime folder of this user holds the station's message port";
    return -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path plus its terminating zero must fit sun_path; the memcpy below copies that zero too.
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
  // A listener running as any other uid is refused, as is a socket whose credentials cannot be
  // read.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
    *error = "the message port " + path + " is served by uid " + std::to_string(peer.uid) +
             ", not by this user (uid " + std::to_string(::geteuid()) + "): not trusted";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool port_exchange(const std::string& block_name, const std::string& request,
                          double timeout_s, std::string* reply, std::string* error) {
  const int fd = connect_port(block_name, error);
  if (fd < 0) return false;
  const std::string line = request + "\n";
  // MSG_NOSIGNAL turns a station that already closed into an error here instead of a SIGPIPE; a
  // short send counts as failure.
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
      // Rounded down to ms plus one so poll does not wake just before the deadline, e.g. 0.0004 s
      // left gives 1 ms; a poll that times out loops back to the check above.
      wait_ms = int(left * 1000) + 1;
    }
    pollfd p{fd, POLLIN, 0};
    const int pr = ::poll(&p, 1, wait_ms);
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) continue;  // time-out is checked above
    char buf[4096];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    // Zero bytes means the station closed, which ends the reply; a read error also ends it.
    if (r <= 0) break;
    got.append(buf, size_t(r));
    if (got.size() > (8u << 20)) break;  // no reply is that long
  }
  ::close(fd);
  // A reply cut off before its final line end counts as no answer, including one stopped by the 8
  // MiB cap.
  if (got.empty() || got.back() != '\n') {
    *error = "the station closed the port without an answer";
    return false;
  }
  *reply = std::move(got);
  return true;
}

bool station_listening(const std::string& block_name) {
  std::string err;
  const int fd = connect_port(block_name, &err);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool send_station_message(const std::string& block_name, long long w, long long l,
                                 double timeout_s, std::string* reply, std::string* error) {
  std::string got;
  // The request is the two numbers separated by a blank, e.g. w 3 and l 7 give "3 7"; only the
  // first reply line is kept.
  if (!port_exchange(block_name, std::to_string(w) + " " + std::to_string(l), timeout_s, &got,
                     error))
    return false;
  *reply = got.substr(0, got.find('\n'));
  return true;
}

std::vector<std::string> reply_lines(const std::string& reply) {
  std::vector<std::string> out;
  std::istringstream in(reply);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::optional<std::vector<CodeRow>> parse_codes(const std::string& reply) {
  std::vector<CodeRow> rows;
  for (const std::string& l : reply_lines(reply)) {
    std::vector<std::string> f;
    std::istringstream in(l);
    // Fields in order: code, built, continuous, command, step, method, then optionally the result
    // slots; a flag is true only for "1".
    for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
    // A seventh field, the result slots, is not sent by older stations.
    if (f.size() != 6 && f.size() != 7) return std::nullopt;
    CodeRow row{f[0], f[5], f[1] == "1", f[2] == "1", f[3] == "1", f[4] == "1", {}};
    // "-" means no result slots; otherwise blank-separated numbers, each 1..kSlotCount, and one
    // bad number rejects the whole table.
    if (f.size() == 7 && f[6] != "-") {
      std::istringstream slots(f[6]);
      for (std::string n; slots >> n;) {
        const auto v = parse_int(n);
        if (!v || *v < 1 || *v > kSlotCount) return std::nullopt;
        row.results.push_back(*v);
      }
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

const CodeRow* find_code(const std::vector<CodeRow>& rows, const std::string& code) {
  // Returns the first match, pointing into rows, so it stays valid only while rows does.
  for (const CodeRow& r : rows)
    if (r.code == code) return &r;
  return nullptr;
}

std::optional<StationState> parse_state(const std::string& reply) {
  const std::vector<std::string> l = reply_lines(reply);
  if (l.size() < 2 || l[0].rfind("commands ", 0) != 0 || l[1].rfind("pending ", 0) != 0)
    return std::nullopt;
  StationState s;
  // Skips "commands " (9 chars) and "pending " (8); e.g. "pending 5000 X1" gives since_ms 5000 and
  // code X1, and "-" leaves pending false.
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

std::optional<CommandLog> parse_log(const std::string& reply) {
  std::vector<std::string> l = reply_lines(reply);
  if (l.empty() || l[0].rfind("command ", 0) != 0) return std::nullopt;
  CommandLog log;
  std::istringstream head(l[0].substr(8));
  // e.g. "command 12 0 X1" gives seq 12, status 0, code X1.
  head >> log.seq >> log.status;
  head.get();  // the blank before the code
  std::getline(head, log.code);
  for (size_t i = 1; i < l.size(); ++i) {
    // A "dropped N" line may stand anywhere after the head; every other line is kept as the
    // command's output.
    if (l[i].rfind("dropped ", 0) == 0)
      log.dropped = std::strtoull(l[i].c_str() + 8, nullptr, 10);
    else
      log.lines.push_back(l[i]);
  }
  return log;
}

std::optional<WakeReply> parse_wake(const std::string& reply) {
  const size_t eol = reply.find('\n');
  if (eol == std::string::npos) return std::nullopt;
  std::istringstream head(reply.substr(0, eol));
  WakeReply w;
  if (!(head >> w.outcome >> w.number)) return std::nullopt;
  if (w.outcome == "done") {
    // A done reply must carry the log of the very command it names; busy, idle and pending carry
    // none.
    w.log = parse_log(reply.substr(eol + 1));
    if (!w.log || w.log->seq != w.number) return std::nullopt;
  } else if (w.outcome != "busy" && w.outcome != "idle" && w.outcome != "pending") {
    return std::nullopt;
  }
  return w;
}

std::optional<WakeReply> wake_station(const std::string& block_name, double timeout_s) {
  std::string reply, err;
  if (!port_exchange(block_name, "wake", timeout_s, &reply, &err)) return std::nullopt;
  return parse_wake(reply);
}

std::string since_text(int64_t since_ms) {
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

std::string pending_reason(const std::string& code, const std::vector<CodeRow>* rows) {
  if (!rows) return {};
  const CodeRow* r = find_code(*rows, code);
  // Without a table there is no reason; a code missing from the table is treated like a
  // non-command.
  if (!r || !r->command)
    return "'" + code + "' is not a command code: it stays pending until slot 1 or slot 4 "
           "changes";
  if (r->continuous && r->built)
    return "'" + code + "' is continuous: it runs on every tick until slot 1 or slot 4 changes";
  return {};
}

}  // namespace vorn
