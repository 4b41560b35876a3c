#pragma once
// Modal message boxes of the window: the operator must answer them.
#include <QPointer>
#include <QWidget>

#include "base/operator.h"

namespace vorn {

class QtOperator : public Operator {
 public:
  void set_parent(QWidget* w) { parent_ = w; }
  void message_box(BoxKind kind, const std::string& text) override;
  BoxAnswer ask(const std::string& text, BoxAnswer headless_default) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace vorn
