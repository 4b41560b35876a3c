#pragma once
// Modal message boxes go through this one interface. The window shows a
// QMessageBox and waits for the operator; headless mode logs the text and
// answers at once, so no command can stall a line without a screen.
#include <string>

namespace vorn {

class MessageList;

enum class BoxKind { Information, Warning, Error, Confirmation };
enum class BoxAnswer { Ok, Yes, No, Cancel };

class Operator {
 public:
  virtual ~Operator() = default;
  // A box with one OK button.
  virtual void message_box(BoxKind kind, const std::string& text) = 0;
  // A question with Yes/No (headless answers `headless_default`).
  virtual BoxAnswer ask(const std::string& text, BoxAnswer headless_default) = 0;
  // A box nobody waits for (what arrives from other programs): shown later,
  // one at a time, so that a flood of such messages can neither stack boxes
  // nor hold their senders. By default the same as message_box.
  virtual void notify(BoxKind kind, const std::string& text) { message_box(kind, text); }
};

// Headless operator: each box becomes a line "box: <text>" on stderr (when
// echo is on) and in the memo (when given); every box counts as answered.
class LoggingOperator : public Operator {
 public:
  explicit LoggingOperator(MessageList* memo = nullptr, bool echo = true)
      : memo_(memo), echo_(echo) {}
  void message_box(BoxKind kind, const std::string& text) override;
  BoxAnswer ask(const std::string& text, BoxAnswer headless_default) override;
  const std::string& last_text() const { return last_; }
  int count() const { return count_; }

 private:
  MessageList* memo_;
  bool echo_;
  std::string last_;
  int count_ = 0;
};

}  // namespace vorn
