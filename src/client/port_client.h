#pragma once
// The station's local message port, from the client's side: one request
// line out, the reply lines back (station/port_requests.h lists the
// requests). It answers what the block cannot tell: the station's code
// table, a pending request, what a command said in ListBox1 and Memo_test,
// and the wake-up after a request was posted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// A connected socket to the station's message port on `block_name`, or -1
// with *error. The port is trusted only when the process listening on it
// runs as this user (its peer credentials): what it says decides what qrx
// writes into the block.
int connect_port(const std::string& block_name, std::string* error);

// Sends one request line to the station on `block_name` and reads its reply
// until the station closes the connection. False with *error when the
// station cannot be reached or does not answer within timeout_s (<= 0: wait
// for ever, as a window message would).
bool port_exchange(const std::string& block_name, const std::string& request,
                          double timeout_s, std::string* reply, std::string* error);

// Whether a station listens on its message port: a connection is accepted
// (and closed again without a request, which the station ignores). Cheaper
// than station_presence(), which reads /proc/locks; false says nothing (a
// port of another user, an older station): ask station_presence() then.
bool station_listening(const std::string& block_name);

// Message 1280 to the station on `block_name`; its result line goes to *reply.
bool send_station_message(const std::string& block_name, long long w, long long l,
                                 double timeout_s, std::string* reply, std::string* error);

// The lines of a reply, without their line ends.
std::vector<std::string> reply_lines(const std::string& reply);

// One row of the station's code table ("codes").
struct CodeRow {
  std::string code, method;
  bool built = false, continuous = false, command = false, step = false;
  std::vector<int> results;  // slots it writes besides 2 and 3 (empty from an older station)
};

std::optional<std::vector<CodeRow>> parse_codes(const std::string& reply);

const CodeRow* find_code(const std::vector<CodeRow>& rows, const std::string& code);

// The station's "state": commands run since start and a pending request.
struct StationState {
  uint64_t commands = 0;
  bool pending = false;
  int64_t since_ms = 0;
  std::string code;
};

std::optional<StationState> parse_state(const std::string& reply);

// What one command said ("log <n>"); nullopt for "none" or a bad reply.
struct CommandLog {
  uint64_t seq = 0;
  int status = 0;
  std::string code;
  size_t dropped = 0;
  std::vector<std::string> lines;  // "ListBox1: ..." then "Memo_test: ..."
};

std::optional<CommandLog> parse_log(const std::string& reply);

// The station's answer to a wake-up (port request "wake").
struct WakeReply {
  std::string outcome;  // "done", "busy", "idle" or "pending"
  uint64_t number = 0;  // the latest command the station started
  std::optional<CommandLog> log;  // "done": what command `number` said
};

std::optional<WakeReply> parse_wake(const std::string& reply);

// Rings the station on `block_name` after a request was posted, so that it
// runs its dispatcher at once; returns when the station has answered (for a
// request it ran: once the trigger is down). Nullopt when the port cannot be
// reached, does not answer in time or does not know the request (an older
// station): the caller then simply waits for slot 1 as without a wake-up.
std::optional<WakeReply> wake_station(const std::string& block_name, double timeout_s);

// "since 14:03:07 (41 s)" for a wall-clock time in ms since the epoch.
std::string since_text(int64_t since_ms);

// Why a code keeps the trigger raised, from the station's table; empty when
// the table gives no reason (a slow command, an unknown table).
std::string pending_reason(const std::string& code, const std::vector<CodeRow>* rows);

}  // namespace vorn
