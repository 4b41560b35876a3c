#include "ui/qt_operator.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "ui/ansi_text.h"

namespace vorn {

namespace {

QMessageBox::Icon icon_of(BoxKind kind) {
  if (kind == BoxKind::Warning) return QMessageBox::Warning;
  if (kind == BoxKind::Error) return QMessageBox::Critical;
  if (kind == BoxKind::Confirmation) return QMessageBox::Question;
  return QMessageBox::Information;
}

}  // namespace

void QtOperator::message_box(BoxKind kind, const std::string& text) {
  QMessageBox box(icon_of(kind), QStringLiteral("VORN_LUMSEE"), from_ansi(text), QMessageBox::Ok,
                  parent_.data());
  box.exec();
}

BoxAnswer QtOperator::ask(const std::string& text, BoxAnswer) {
  const auto r = QMessageBox::question(parent_.data(), QStringLiteral("VORN_LUMSEE"),
                                       from_ansi(text), QMessageBox::Yes | QMessageBox::No);
  return r == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

void QtOperator::notify(BoxKind kind, const std::string& text) {
  if (queue_.size() >= kMaxQueued) {
    ++dropped_;
  } else {
    queue_.emplace_back(kind, text);
  }
  // From the event loop: the caller (a port request) returns first.
  QTimer::singleShot(0, this, [this] { show_next(); });
}

void QtOperator::show_next() {
  if (shown_) return;
  if (queue_.empty() && dropped_ == 0) return;
  if (QApplication::activeModalWidget()) {
    // Another box (a command's, a dialog) has the operator: after it.
    if (!retry_pending_) {
      retry_pending_ = true;
      QTimer::singleShot(250, this, [this] {
        retry_pending_ = false;
        show_next();
      });
    }
    return;
  }
  BoxKind kind = BoxKind::Information;
  QString text;
  if (!queue_.empty()) {
    kind = queue_.front().first;
    text = from_ansi(queue_.front().second);
    queue_.pop_front();
  } else {
    text = QStringLiteral("%1 more messages arrived meanwhile and were not shown (their lines went "
                          "to the debug memo).")
               .arg(dropped_);
    dropped_ = 0;
  }
  auto* box = new QMessageBox(icon_of(kind), QStringLiteral("VORN_LUMSEE"), text, QMessageBox::Ok,
                              parent_.data());
  box->setAttribute(Qt::WA_DeleteOnClose);
  shown_ = box;
  connect(box, &QMessageBox::finished, this, [this] {
    shown_ = nullptr;
    QTimer::singleShot(0, this, [this] { show_next(); });
  });
  box->open();  // window-modal, no nested event loop
}

}  // namespace vorn
