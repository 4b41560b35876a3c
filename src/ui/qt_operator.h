#pragma once
// Message boxes of the window: the operator must answer them. Boxes that
// come from other programs (notify) wait in a queue and are shown one at a
// time, without a nested event loop, once no other modal box is open.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <string>

#include "base/operator.h"


namespace vorn {

class QtOperator : public QObject, public Operator {
 public:
  // Boxes kept waiting at most; later ones are counted and summed up in one
  // box once the queue is empty (their lines went to Memo_test).
  static constexpr size_t kMaxQueued = 20;

  void set_parent(QWidget* w) { parent_ = w; }
  void message_box(BoxKind kind, const std::string& text) override;
  BoxAnswer ask(const std::string& text, BoxAnswer headless_default) override;
  void notify(BoxKind kind, const std::string& text) override;

  // The queued box on screen (null when none) and how many wait behind it.
  QWidget* shown() const { return shown_; }
  size_t waiting() const { return queue_.size(); }
  size_t dropped() const { return dropped_; }

 private:
  void show_next();

  QPointer<QWidget> parent_;
  std::deque<std::pair<BoxKind, std::string>> queue_;
  size_t dropped_ = 0;
  QPointer<QWidget> shown_;
  bool retry_pending_ = false;
};

}  // namespace vorn
