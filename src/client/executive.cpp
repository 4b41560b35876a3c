/*
 * Runs one request through the block's trigger protocol: wait for slot 1 to be free, write the
 * parameters and the code, raise the trigger last, then wait for it to fall or for the answered
 * hook, and collect the slots. Both waits share one deadline and one result, so a time-out or a
 * vanished station in either wait returns slots 1 and 4 as they stood at that moment.
 */
#include "client/executive.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "base/number_text.h"

namespace vorn {

RunResult run_request(SharedBlock& block, const RunRequest& req,
                             const RunHooks& hooks) {
  using clock = std::chrono::steady_clock;
  // The deadline covers both waits; e.g. timeout_s 2.5 gives 2,500,000 µs, and zero or less never
  // expires.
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
    // Grows by 25 µs per wake-up from 50 µs and reaches 500 µs after 18 sleeps.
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
  // Taken after the parameters and code are written, so those slots count as changed only when the
  // station rewrites them.
  std::array<std::string, kSlotCount + 1> before;
  for (int n = 2; n <= kSlotCount; ++n) before[size_t(n)] = block.read_slot(n);
  block.write_slot(1, "1");
  res.posted = true;
  if (hooks.after_post) {
    double left = 0;
    if (req.timeout_s > 0) {
      left = std::chrono::duration<double>(deadline - clock::now()).count();
      // Keeps a real time-out from reaching the hook as <= 0, which would mean none.
      if (left <= 0) left = 1e-3;
    }
    hooks.after_post(left);
  }
  // Starts at now so the first ask happens at once; later asks are spaced 20 ms apart.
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
    const bool result =
        std::find(req.result_slots.begin(), req.result_slots.end(), n) != req.result_slots.end();
    if (result || t != before[size_t(n)]) res.lines.push_back(std::to_string(n) + ": " + t);
  }
  auto st = parse_int(s3);
  res.status = st ? *st : 1;
  return res;
}

}  // namespace vorn
