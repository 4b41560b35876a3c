#pragma once
// The window "Journal": the newest records of the station's journal (the
// last N, filtered by code and status), refreshed every second while shown.
// It reads the journal file with a connection of its own.
#include <QWidget>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace vorn {

class JournalView : public QWidget {
  Q_OBJECT
 public:
  explicit JournalView(std::string file, QWidget* parent = nullptr);

  // Reads the records again.
  void refresh();

  QTableWidget* table() const { return table_; }
  QSpinBox* count() const { return count_; }
  QLineEdit* code_filter() const { return code_; }
  // "any", "0", "1", "2", "3", "-1"
  QComboBox* status_filter() const { return status_; }
  QLabel* state() const { return state_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  std::string file_;
  QTableWidget* table_;
  QSpinBox* count_;
  QLineEdit* code_;
  QComboBox* status_;
  QLabel* state_;
  QTimer* timer_;
};

}  // namespace vorn
