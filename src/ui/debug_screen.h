#pragma once
// The Debug Screen (ScrollBox3): fourteen edits mirroring slots 1..14, with
// "Set G_S_MEMs" (write the filled edits into their slots through the
// statement executor) and "Load G_S_MEMn" (edits := slots).
#include <QScrollArea>
#include <array>

class QLineEdit;
class QPushButton;

namespace vorn {

class Station;

class DebugScreen : public QScrollArea {
  Q_OBJECT
 public:
  explicit DebugScreen(Station& st, QWidget* parent = nullptr);

  // Edit1 .. Edit14 (index 1..14).
  QLineEdit* edit(int n) const { return edits_[size_t(n - 1)]; }
  // "Set G_S_MEMs": "QRX_G_S_MEM<n>:str=<text>" for each non-empty edit,
  // slots 2..14 in order and the trigger slot 1 last. Runs inside one event,
  // so the dispatcher never sees half a set. A refused statement is reported
  // in ListBox1 and ends the set before the trigger is touched.
  void set_g_s_mems();
  // "Load G_S_MEMn": edit n := text of slot n.
  void load_g_s_mems();

  QPushButton* Button1 = nullptr;
  QPushButton* Button_load_G_S_mem = nullptr;

 private:
  Station& st_;
  std::array<QLineEdit*, 14> edits_{};
};

}  // namespace vorn
