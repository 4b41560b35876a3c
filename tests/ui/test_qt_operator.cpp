// The window's boxes for messages from other programs: queued, shown one at
// a time without a nested event loop, the queue bounded, and kept back
// while another modal box has the operator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "support/qt_app.h"
#include "ui/qt_operator.h"

namespace vorn {
namespace {

int visible_boxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++n;
  return n;
}

void pump() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

TEST(QtOperatorQueue, ManyNoticesShowOneBoxAtATime) {
  test_support::ensure_app();
  QWidget parent;
  QtOperator op;
  op.set_parent(&parent);
  // Each notice returns at once: nobody waits for the operator here.
  for (int i = 0; i < 2500; ++i) op.notify(BoxKind::Error, "got unknow message! " + std::to_string(i));
  pump();
  EXPECT_EQ(visible_boxes(), 1);
  ASSERT_NE(op.shown(), nullptr);
  EXPECT_EQ(qobject_cast<QMessageBox*>(op.shown())->text(), "got unknow message! 0");
  EXPECT_EQ(op.waiting(), QtOperator::kMaxQueued - 1);
  EXPECT_EQ(op.dropped(), 2500 - QtOperator::kMaxQueued);
  // OK on each box brings the next, then one that counts the rest.
  for (size_t i = 1; i <= QtOperator::kMaxQueued; ++i) {
    qobject_cast<QMessageBox*>(op.shown())->accept();
    pump();
    ASSERT_EQ(visible_boxes(), 1) << i;
  }
  EXPECT_NE(qobject_cast<QMessageBox*>(op.shown())->text().indexOf("2480 more messages"), -1)
      << qobject_cast<QMessageBox*>(op.shown())->text().toStdString();
  qobject_cast<QMessageBox*>(op.shown())->accept();
  pump();
  EXPECT_EQ(visible_boxes(), 0);
  EXPECT_EQ(op.shown(), nullptr);
}

TEST(QtOperatorQueue, NoticeWaitsForAnOpenModalBox) {
  test_support::ensure_app();
  QtOperator op;
  QDialog modal;
  bool shown_meanwhile = true;
  QTimer::singleShot(0, [&] {
    op.notify(BoxKind::Error, "later");
    pump();
    shown_meanwhile = op.shown() != nullptr;
    modal.accept();
  });
  modal.exec();
  EXPECT_FALSE(shown_meanwhile) << "not on top of another modal box";
  for (int i = 0; i < 50 && !op.shown(); ++i) {
    pump();
    QThread::msleep(10);
  }
  ASSERT_NE(op.shown(), nullptr);
  qobject_cast<QMessageBox*>(op.shown())->accept();
  pump();
}

}  // namespace
}  // namespace vorn
