#include "ui/journal_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "journal/store.h"
#include "journal/text.h"

namespace vorn {

namespace {

QString slots_text(const SlotTexts& s) {
  QStringList parts;
  for (const auto& [n, t] : s)
    parts << QString::number(n) + QLatin1Char('=') + QString::fromStdString(t);
  return parts.join(QLatin1Char(' '));
}

}  // namespace

JournalView::JournalView(std::string file, QWidget* parent)
    : QWidget(parent, Qt::Window), file_(std::move(file)) {
  setWindowTitle(QStringLiteral("Journal"));
  setObjectName(QStringLiteral("JournalView"));
  auto* outer = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Last")));
  count_ = new QSpinBox;
  count_->setRange(1, 100000);
  count_->setValue(200);
  row->addWidget(count_);
  row->addWidget(new QLabel(QStringLiteral("Code")));
  code_ = new QLineEdit;
  code_->setPlaceholderText(QStringLiteral("any"));
  code_->setMaximumWidth(90);
  row->addWidget(code_);
  row->addWidget(new QLabel(QStringLiteral("Status")));
  status_ = new QComboBox;
  status_->addItems({QStringLiteral("any"), QStringLiteral("0"), QStringLiteral("1"),
                     QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("-1")});
  row->addWidget(status_);
  auto* again = new QPushButton(QStringLiteral("Refresh"));
  row->addWidget(again);
  row->addStretch(1);
  outer->addLayout(row);
  table_ = new QTableWidget(0, 10);
  table_->setHorizontalHeaderLabels({QStringLiteral("Id"), QStringLiteral("Time (UTC)"),
                                     QStringLiteral("Code"), QStringLiteral("Origin"),
                                     QStringLiteral("Status"), QStringLiteral("Elapsed s"),
                                     QStringLiteral("Test"), QStringLiteral("Read"),
                                     QStringLiteral("Written"), QStringLiteral("Picture")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  outer->addWidget(table_, 1);
  state_ = new QLabel;
  outer->addWidget(state_);
  resize(980, 420);

  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
  connect(again, &QPushButton::clicked, this, [this] { refresh(); });
  connect(count_, &QSpinBox::valueChanged, this, [this] { refresh(); });
  connect(code_, &QLineEdit::editingFinished, this, [this] { refresh(); });
  connect(status_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
}

void JournalView::refresh() {
  JournalFilter f;
  f.last = size_t(count_->value());
  const QString code = code_->text().trimmed();
  if (!code.isEmpty()) f.codes.push_back(code.toStdString());
  if (status_->currentIndex() > 0) f.status = status_->currentText().toInt();
  std::vector<JournalRecord> rows;
  try {
    rows = JournalStore::open(file_, JournalStore::Mode::Read)->query(f);
  } catch (const std::exception& e) {
    state_->setText(QString::fromStdString(e.what()));
    table_->setRowCount(0);
    return;
  }
  // Newest first, as a log is read.
  table_->setRowCount(int(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const JournalRecord& r = rows[rows.size() - 1 - i];
    QString origin = QString::fromLatin1(origin_name(r.origin));
    if (r.step > 0) origin += QStringLiteral(" %1/%2").arg(r.run).arg(r.step);
    const QString cells[10] = {
        QString::number(r.id),
        QString::fromStdString(iso_utc(r.time_us).substr(0, 23)),
        QString::fromStdString(r.code),
        origin,
        QString::number(r.status),
        QString::number(r.elapsed, 'f', 4),
        QString::fromStdString(r.test),
        slots_text(r.reads),
        slots_text(r.writes),
        QString::fromStdString(std::filesystem::path(r.picture).filename().string())};
    for (int c = 0; c < 10; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c == 9) item->setToolTip(QString::fromStdString(r.picture));
      table_->setItem(int(i), c, item);
    }
  }
  state_->setText(
      QStringLiteral("%1 records of %2").arg(rows.size()).arg(QString::fromStdString(file_)));
}

void JournalView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  refresh();
  timer_->start();
}

void JournalView::hideEvent(QHideEvent* e) {
  timer_->stop();
  QWidget::hideEvent(e);
}

}  // namespace vorn
