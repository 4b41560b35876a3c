#pragma once
// Requests on the station's local message port (one line in, the reply
// lines out, then the station closes the connection):
//   "<wparam> [<lparam>]"  window message 1280; one line: the message result
//   "codes"                one line per row of the command registry:
//                          code, built, continuous, command, step (each flag
//                          "1" or "0"), method, the slots it writes into
//                          the block besides 2 and 3 ("5 6 7", "-" for
//                          none), separated by tabs
//   "help <code>"          the code's reference text (command_reference.h);
//                          "error: no code ..." for an unknown code
//   "state"                "commands <n>" (commands run since start), then
//                          "pending <since ms> <code>" for a raised trigger
//                          the dispatcher has seen and not lowered (wall
//                          clock, ms since the epoch), else "pending -"
//   "log <n>"              what command n said: "command <n> <status> <code>"
//                          (status -1: no write-back), "dropped <k>" when
//                          earlier lines were not kept, then "ListBox1: ..."
//                          and "Memo_test: ..." lines in that order; "none <n>"
//                          when command n has not run or is too old
//   "slots <n>"            which slot-cache entries command n read and wrote:
//                          "command <n> <code>", "read <slots>", "written
//                          <slots>" (slot numbers separated by blanks, "-"
//                          for none); "none <n>" as for "log"
//   "journal"              the results journal, one "key value" line each:
//                          file, records (the newest record's id), written,
//                          waiting, lost (records that could not be kept),
//                          problem, postgres (target without password),
//                          postgres_connected, postgres_sent (every record up
//                          to this id is there), postgres_refused,
//                          postgres_problem ("-" for none); "journal off"
//                          when the station keeps none
//   "wake"                 a client raised the trigger: the dispatcher runs
//                          at once (Station::wake). One line "<outcome> <n>",
//                          n the number of the latest command started:
//                          "done <n>" once command n ran and lowered the
//                          trigger, followed by the "log <n>" reply; "busy <n>"
//                          command n is still running; "idle <n>" slot 1 is
//                          not "1"; "pending <n>" the trigger stays raised.
//                          After anything but "done" the timer serves the
//                          request; the client watches slot 1 as without a
//                          wake-up.
// Anything else: one line "error: ...". Line breaks inside a message become
// blanks, so every reply line is one line.
#include <string>

namespace vorn {

class Station;

std::string answer_port_request(Station& st, const std::string& request);

}  // namespace vorn
