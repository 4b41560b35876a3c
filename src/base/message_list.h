#pragma once
// A list of text lines that a window may observe: the operator's message list
// (ListBox1) and the debug memo (Memo_test) are of this type. Lines are 8-bit
// text as the station produces them; the window converts for display.
#include <functional>
#include <string>
#include <vector>

namespace vorn {

class MessageList {
 public:
  enum class Change { Added, Cleared };
  using Observer = std::function<void(Change, const std::string& line)>;

  void add(std::string line);
  void clear();
  const std::vector<std::string>& lines() const { return lines_; }
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const std::string& last() const;
  // Also echo each added line to stderr with this prefix (headless mode).
  void set_echo(std::string prefix) { echo_ = std::move(prefix); echo_on_ = true; }
  bool echoes() const { return echo_on_; }
  void set_observer(Observer o) { observer_ = std::move(o); }
  // A second listener that sees every added line (the station records what
  // each command said); independent of the observer.
  using Tap = std::function<void(const std::string& line)>;
  void set_tap(Tap t) { tap_ = std::move(t); }

  // Oldest lines are dropped beyond this many, so a long-running station
  // cannot grow without bound.
  static constexpr size_t kMaxLines = 100000;

 private:
  std::vector<std::string> lines_;
  Observer observer_;
  Tap tap_;
  std::string echo_;
  bool echo_on_ = false;
};

}  // namespace vorn
