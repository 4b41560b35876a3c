#include "ui/qt_operator.h"

#include <QMessageBox>

#include "ui/ansi_text.h"

namespace vorn {

void QtOperator::message_box(BoxKind kind, const std::string& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == BoxKind::Warning) icon = QMessageBox::Warning;
  if (kind == BoxKind::Error) icon = QMessageBox::Critical;
  if (kind == BoxKind::Confirmation) icon = QMessageBox::Question;
  QMessageBox box(icon, QStringLiteral("VORN_LUMSEE"), from_ansi(text), QMessageBox::Ok,
                  parent_.data());
  box.exec();
}

BoxAnswer QtOperator::ask(const std::string& text, BoxAnswer) {
  const auto r = QMessageBox::question(parent_.data(), QStringLiteral("VORN_LUMSEE"),
                                       from_ansi(text), QMessageBox::Yes | QMessageBox::No);
  return r == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace vorn
