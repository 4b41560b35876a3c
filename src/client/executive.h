#pragma once
// The executive's protocol over the shared block, as qrx and the tests use
// it: wait until the trigger is not "1"; write the parameters, the code into
// slot 4 and "1" into slot 1 (last); wait until slot 1 reads "0"; report
// slots 2 and 3 and every other slot the station changed. The station's
// message port (client/port_client.h) tells what the block cannot.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "block/shared_block.h"

namespace vorn {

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
  // Slots reported after the answer even when unchanged: the code's result
  // slots (the station's code table names them).
  std::vector<int> result_slots;
};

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

struct RunResult {
  bool timed_out = false;
  bool station_gone = false;  // the wait ended because station_gone said so
  bool posted = false;        // parameters, code and trigger were written
  int status = 0;             // parsed slot 3 (1 when it is not an integer)
  // "n: text" for slots 2 and 3, then the request's result slots and every
  // other slot that changed, in slot order.
  std::vector<std::string> lines;
  // Slots 1 and 4 as they stood when a wait ended without an answer.
  std::string slot1, slot4;
};

// Runs one request on `block` following the protocol above.
RunResult run_request(SharedBlock& block, const RunRequest& req,
                             const RunHooks& hooks = {});

}  // namespace vorn
