#include "base/operator.h"

#include <cstdio>

#include "base/message_list.h"

namespace vorn {

void LoggingOperator::message_box(BoxKind, const std::string& text) {
  last_ = text;
  ++count_;
  if (echo_) std::fprintf(stderr, "box: %s\n", text.c_str());
  if (memo_) memo_->add("box: " + text);
}

BoxAnswer LoggingOperator::ask(const std::string& text, BoxAnswer headless_default) {
  message_box(BoxKind::Confirmation, text);
  return headless_default;
}

}  // namespace vorn
