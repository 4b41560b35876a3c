#pragma once
// The About box TAboutBox: the program's icon, name (hint: the program
// file), version and release date, "More Online information " and "Check
// for Update". Every activation starts the online check; it runs beside the
// window (and the dispatcher, which keeps serving the executive while the
// box is open) and the button texts follow when it ends. The content and
// the actions are AboutModel's; this is the window around it.
#include <QDialog>
#include <functional>
#include <string>

#include "about/update_check.h"

class QAction;
class QLabel;
class QPushButton;

namespace vorn {

class Operator;

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  // `op` asks and tells the operator (the station's message boxes).
  TAboutBox(AboutSettings settings, Operator& op, QWidget* parent = nullptr);

  AboutModel& model() { return model_; }
  // The online check and the button texts (FormActivate).
  void FormActivate();
  // The two buttons' actions.
  void SpeedButton_webClick();
  void Action_check_for_updateExecute();

  // How pages and installers are opened (the desktop's "open" by default).
  std::function<bool(const std::string& url)> open_url;
  std::function<bool(const std::string& path)> open_file;

  QLabel* Label1 = nullptr;
  QLabel* UpdateDate = nullptr;
  QPushButton* SpeedButton_web = nullptr;
  QPushButton* SpeedButton_download = nullptr;
  QAction* Action_check_for_update = nullptr;

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void show_state();

  AboutModel model_;
  Operator& op_;
};

}  // namespace vorn
