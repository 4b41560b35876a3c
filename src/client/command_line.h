#pragma once
// The command line of qrx, the executive's companion: which verb, which
// block, and a run request's code, parameters and time-out. Nothing here
// touches the block or the station.
#include <optional>
#include <string>
#include <vector>

#include "block/shared_block.h"
#include "client/executive.h"

namespace vorn {

// Exit status of qrx beyond the station's own status codes (0 done, 1
// failed, 2 missing file, 3 no file name).
constexpr int kExitFailure = 1;    // no block, no station, abandoned statement
constexpr int kExitNotACode = 2;   // run: the code is not in the station's table
constexpr int kExitUsage = 64;     // bad arguments (as sysexits' EX_USAGE)
constexpr int kExitTimeout = 124;  // the station did not answer in time

// Parses "CODE [N=TEXT ...] [--timeout S] [--raw] [--no-wake]
// [--cancel-on-interrupt] [--follow]"; nullopt and *error on bad input.
std::optional<RunRequest> parse_run_args(const std::vector<std::string>& args,
                                                std::string* error);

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
  std::vector<std::string> rest;     // journal: its own arguments; help: the codes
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
std::optional<QrxCommandLine> parse_qrx_command_line(
    const std::vector<std::string>& argv, QrxArgsError* error,
    const std::string& default_block = kDefaultBlockName);

}  // namespace vorn
