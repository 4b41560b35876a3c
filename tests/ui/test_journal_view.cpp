// The window "Journal": the newest records first, as many as asked for,
// filtered by code and status; the main window's entry opens it, or says
// that the station keeps no journal.
#include "ui/journal_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>

#include "journal/journal.h"
#include "journal/store.h"
#include "station/station_fixture.h"
#include "support/qt_app.h"
#include "ui/main_window.h"

namespace vorn {
namespace {

class JournalViewTest : public test::StationTest {
 protected:
  void SetUp() override {
    test_support::ensure_app();
    StationTest::SetUp();
  }
  QAction* entry(MainWindow& w) {
    for (QAction* a : w.popup_menu()->actions())
      if (a->text() == QStringLiteral("Journal")) return a;
    return nullptr;
  }
};

TEST_F(JournalViewTest, NewestFirstFilteredByCodeAndStatus) {
  JournalSettings s;
  s.file = (home / kJournalFileName).string();
  st->set_journal(std::make_shared<Journal>(s));
  run("0");
  run("12", {{6, "50"}, {7, "2"}, {8, "3"}, {9, "51"}, {10, "2"}, {11, "3"}});
  run("12", {{6, "x"}});
  run("52", {{5, "T"}});
  ASSERT_TRUE(st->journal()->flush(10));

  MainWindow w(*st, [] {});
  QAction* open = entry(w);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->isEnabled());
  open->trigger();
  JournalView* v = w.journal_view();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  QTableWidget* t = v->table();
  ASSERT_EQ(t->rowCount(), 4);
  EXPECT_EQ(t->item(0, 2)->text(), QStringLiteral("52"));
  EXPECT_EQ(t->item(0, 6)->text(), QStringLiteral("T"));
  EXPECT_EQ(t->item(3, 2)->text(), QStringLiteral("0"));

  v->code_filter()->setText(QStringLiteral("12"));
  v->refresh();
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_TRUE(t->item(1, 7)->text().startsWith(QStringLiteral("6=50 7=2")));
  v->status_filter()->setCurrentText(QStringLiteral("1"));  // refreshes
  ASSERT_EQ(t->rowCount(), 1);
  EXPECT_EQ(t->item(0, 4)->text(), QStringLiteral("1"));
  EXPECT_TRUE(t->item(0, 7)->text().startsWith(QStringLiteral("6=x 7=2")));

  v->code_filter()->clear();
  v->status_filter()->setCurrentIndex(0);
  v->count()->setValue(2);  // refreshes
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->item(1, 2)->text(), QStringLiteral("12"));
}

TEST_F(JournalViewTest, WithoutAJournalTheEntrySaysSo) {
  MainWindow w(*st, [] {});
  QAction* open = entry(w);
  ASSERT_NE(open, nullptr);
  open->trigger();
  EXPECT_EQ(w.journal_view(), nullptr);
  EXPECT_EQ(st->lists.ListBox1.last(), "Journal: the station keeps no journal (--journal off)");
}

}  // namespace
}  // namespace vorn
