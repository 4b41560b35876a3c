/*
 * Builds the About dialog's fixed-position widgets around an AboutModel and keeps the download
 * button in step with it. The constructor fills the labels from the model, points the model's
 * on_changed at show_state, sets the desktop as the default way to open pages and installers, and
 * paints the initial state. Each time the window becomes active, FormActivate starts the model's
 * online check; when that check ends, the model calls on_changed on this thread and show_state
 * updates the button. The web button opens the model's page. The download button triggers the
 * QAction, which passes op_ and open_file to the model's check_for_update.
 */
#include "about/about_box.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "base/operator.h"

namespace vorn {

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TAboutBox::TAboutBox(AboutSettings settings, Operator& op, QWidget* parent)
    : QDialog(parent), model_(std::move(settings)), op_(op) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(qtext(model_.caption()));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setModal(true);
  setAutoFillBackground(true);
  setPalette(QPalette(Qt::white));
  setFixedSize(677, 165);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setGeometry(8, 8, 128, 128);
  const QIcon app_icon = QApplication::windowIcon();
  // Without an application window icon the label stays empty.
  if (!app_icon.isNull()) icon->setPixmap(app_icon.pixmap(128, 128));

  Label1 = new QLabel(qtext(model_.base_name()), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont big = Label1->font();
  big.setPointSize(20);
  big.setBold(true);
  Label1->setFont(big);
  Label1->setToolTip(qtext(model_.program_path()));
  Label1->setGeometry(150, 10, 510, 40);

  UpdateDate = new QLabel(qtext(model_.update_date()), this);
  UpdateDate->setObjectName(QStringLiteral("UpdateDate"));
  UpdateDate->setGeometry(150, 55, 510, 24);

  SpeedButton_web = new QPushButton(QStringLiteral("More Online information "), this);
  SpeedButton_web->setObjectName(QStringLiteral("SpeedButton_web"));
  SpeedButton_web->setGeometry(150, 95, 220, 60);
  connect(SpeedButton_web, &QPushButton::clicked, this, [this] { SpeedButton_webClick(); });

  Action_check_for_update = new QAction(QStringLiteral("Check for Update"), this);
  Action_check_for_update->setObjectName(QStringLiteral("Action_check_for_update"));
  connect(Action_check_for_update, &QAction::triggered, this, [this] { Action_check_for_updateExecute(); });
  SpeedButton_download = new QPushButton(this);
  SpeedButton_download->setObjectName(QStringLiteral("SpeedButton_download"));
  SpeedButton_download->setGeometry(380, 95, 280, 60);
  // A click only triggers the action, so a click and any other trigger of the action both reach
  // Action_check_for_updateExecute.
  connect(SpeedButton_download, &QPushButton::clicked, Action_check_for_update, &QAction::trigger);

  // show_state runs now with the model's defaults: caption "Check for Update" and the button
  // disabled, because online_ok starts false.
  model_.on_changed = [this] { show_state(); };
  open_url = [](const std::string& url) { return QDesktopServices::openUrl(QUrl(qtext(url))); };
  open_file = [](const std::string& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(qtext(path))); };
  show_state();
}

void TAboutBox::show_state() {
  SpeedButton_download->setText(qtext(model_.download_caption));
  // Nothing to download before a check has found an installer: the button
  // waits for one instead of asking about an empty file name.
  SpeedButton_download->setEnabled(model_.online_ok);
  // Before any check has finished, online_ok is false and download_hint is empty, so the tip is
  // built from the update folder: with folder F it reads "Checking Findex.json...; the download is
  // offered once the check succeeds". After a failed check, the hint holds the failure reason.
  SpeedButton_download->setToolTip(
      qtext(model_.online_ok || !model_.download_hint.empty()
                ? model_.download_hint
                : "Checking " + (model_.update_folder().empty() ? std::string("for updates")
                                                                : model_.update_folder() + "index.json") +
                      "...; the download is offered once the check succeeds"));
  SpeedButton_web->setToolTip(qtext(model_.web_hint));
}

void TAboutBox::FormActivate() { model_.get_onlin_info2(); }

void TAboutBox::SpeedButton_webClick() {
  const std::string page = model_.web_page();
  if (page.empty()) {
    op_.message_box(BoxKind::Information, "No web page is known (no online information and no help page set).");
    return;
  }
  // The bool from open_url is not looked at, so a page that fails to open gives no message.
  open_url(page);
}

void TAboutBox::Action_check_for_updateExecute() { model_.check_for_update(op_, open_file); }

void TAboutBox::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // QDialog::changeEvent runs first. Each time the window is activated, a check is requested, and
  // the model ignores the request while a check or download is still running.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

}  // namespace vorn
