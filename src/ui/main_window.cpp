#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QPainter>
#include <cstring>
#include <exception>
#include <type_traits>

#include "about/about_box.h"
#include "base/errors.h"
#include "acquire/image_files.h"
#include "journal/journal.h"
#include "station/command_registry.h"
#include "station/journal_scope.h"
#include "station/commands/camera.h"
#include "station/commands/chart.h"
#include "station/commands/colour.h"
#include "station/commands/edge.h"
#include "station/commands/esfr.h"
#include "station/commands/images.h"
#include "station/commands/shape_checks.h"
#include "station/commands/python.h"
#include "station/commands/sfr.h"
#include "testfiles/inf_snapshot.h"
#include "ui/ansi_text.h"
#include "ui/camera_panel.h"
#include "ui/code_tooltip.h"
#include "ui/debug_screen.h"
#include "ui/form_chart.h"
#include "ui/form_color_space.h"
#include "ui/global_hotkey.h"
#include "ui/image_view.h"
#include "ui/journal_view.h"
#include "ui/message_text.h"
#include "ui/recent_files.h"
#include "python/python_host.h"
#include "ui/status_bar.h"

namespace vorn {

namespace {

const char* const kEmpty = "[\"\"]";  // parameter string of the empty text

// A panel with a small caption above it.
QWidget* captioned(const QString& caption, QWidget* content) {
  auto* panel = new QWidget;
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  auto* label = new QLabel(caption);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  column->addWidget(label);
  column->addWidget(content, 1);
  return panel;
}

// A menu entry whose operation this build lacks: disabled, and saying so.
void mark_unbuilt(QAction* a) {
  a->setEnabled(false);
  a->setToolTip(a->text().remove(QLatin1Char('&')) + QStringLiteral(": not available in this build"));
  a->setProperty("unbuilt", true);
}

// An entry that runs command `code`: enabled exactly when the command table
// (and the step table, for operations behind a guard) has it built; its
// tooltip is the code's reference.
QAction* follow_table(QAction* a, const std::string& code) {
  a->setProperty("command", QString::fromStdString(code));
  if (!command_built(code))
    mark_unbuilt(a);
  else
    a->setToolTip(code_tooltip(code));
  return a;
}

// A line of ListBox1 as the list shows it: numbers at 7 significant
// digits, the full text as the line's tooltip.
void add_list_line(QListWidget* list, const std::string& line) {
  const QString full = from_ansi(line);
  auto* item = new QListWidgetItem(from_ansi(shorten_numbers(line)));
  item->setToolTip(full);
  list->addItem(item);
}

}  // namespace

MainWindow::MainWindow(Station& st, std::function<void()> on_close, QWidget* parent)
    : QMainWindow(parent), st_(st), on_close_(std::move(on_close)) {
  setObjectName(QStringLiteral("TVORN_LUMSEE_Form"));
  setWindowTitle(QStringLiteral("VORN LUMSEE Process"));

  // Main view: working image with its overlay; the crop view sits in the
  // lower panel until "ChangeParent" moves it beside the working image.
  view_ = new ImageView(st_.images, st_.lists.ListBox1);
  view_->setObjectName(QStringLiteral("Image1"));
  crop_view_ = view_->cropView();
  view_split_ = new QSplitter(Qt::Horizontal);
  view_split_->addWidget(view_);
  connect(view_, &ImageView::debugPanelToggleRequested, this, [this] { toggle_debug_screen(); });

  ListBox1 = new QListWidget;
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Long lines wrap instead of running off the right edge.
  ListBox1->setWordWrap(true);
  ListBox1->setResizeMode(QListView::Adjust);
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox1->setTextElideMode(Qt::ElideNone);
  Memo_test = new QPlainTextEdit;
  Memo_test->setObjectName(QStringLiteral("Memo_test"));
  Memo_test->setReadOnly(true);
  Memo_test->setMaximumBlockCount(int(MessageList::kMaxLines));

  bottom_split_ = new QSplitter(Qt::Horizontal);
  crop_panel_ = captioned(tr("Crop image"), crop_view_);
  bottom_split_->addWidget(crop_panel_);
  bottom_split_->addWidget(captioned(tr("Messages (ListBox1) - right-click for the menu"), ListBox1));
  bottom_split_->addWidget(captioned(tr("Debug memo (Memo_test)"), Memo_test));

  auto* left = new QSplitter(Qt::Vertical);
  left->addWidget(view_split_);
  left->addWidget(bottom_split_);
  left->setStretchFactor(0, 3);
  left->setStretchFactor(1, 1);

  ScrollBox3 = new DebugScreen(st_);
  ScrollBox3->setContextMenuPolicy(Qt::CustomContextMenu);
  ScrollBox3->setFixedWidth(260);
  ScrollBox3->hide();

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->addWidget(left, 1);
  row->addWidget(ScrollBox3);
  column->addLayout(row, 1);
  // The read-outs under the mouse, each of one fixed width: their row
  // neither clips a value nor shifts while the mouse moves. A window made
  // narrower than the row cuts off its right end instead of refusing.
  auto* readout_bar = new QWidget;
  readout_bar->setObjectName(QStringLiteral("ReadoutBar"));
  auto* readout_row = new QHBoxLayout(readout_bar);
  readout_row->setContentsMargins(0, 0, 0, 0);
  readout_row->setSizeConstraint(QLayout::SetNoConstraint);
  readout_bar->setMinimumWidth(0);
  readout_bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  const ReadoutLabels& ro = view_->labels();
  const std::pair<QLabel*, Readout> readouts[] = {
      {ro.Label_color.data(), Readout::Color},
      {ro.LabelLab.data(), Readout::Lab},
      {ro.Label_crop_xy.data(), Readout::Position},
      {ro.Label_crop_image_xy.data(), Readout::PictureSize},
      {ro.Label1.data(), Readout::SelectionSize},
      {ro.Label2.data(), Readout::SelectionOrigin}};
  for (const auto& [l, kind] : readouts) {
    if (!l) continue;
    fix_readout_width(*l, kind);
    readout_row->addWidget(l);
  }
  readout_row->addStretch(1);
  readout_bar->setFixedHeight(readout_row->sizeHint().height());
  column->addWidget(readout_bar);
  setCentralWidget(central);

  Label14 = new QLabel;
  Label14->setObjectName(QStringLiteral("Label14"));
  Label14->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Label14->setMinimumWidth(Label14->fontMetrics().horizontalAdvance(QStringLiteral("Setp:88888")) +
                           8);
  Label_Filename = new FileNameLabel;
  Label_Filename->setObjectName(QStringLiteral("Label_Filename"));
  const QString version = QCoreApplication::applicationVersion();
  Label18 = new QLabel(QStringLiteral("Ver: ") +
                       (version.isEmpty() ? QStringLiteral("?.?.?.?") : version));
  Label18->setObjectName(QStringLiteral("Label18"));
  Label18->setCursor(Qt::PointingHandCursor);
  Label18->installEventFilter(this);
  // "Fit_Image" stretches the working image into the view (the overlay
  // follows); "One To One" runs the quietest-area search around the centre
  // of Image3 and lists it.
  auto* fit_button = new QPushButton(QStringLiteral("Fit_Image"));
  fit_button->setObjectName(QStringLiteral("Fit_Image"));
  connect(fit_button, &QPushButton::clicked, this, [this] { view_->FitImage(); });
  auto* one_button = new QPushButton(QStringLiteral("One To One"));
  one_button->setObjectName(QStringLiteral("One_To_One"));
  connect(one_button, &QPushButton::clicked, this, [this] {
    int cx = 0, cy = 0;
    try {
      button_one_to_one(st_, cx, cy);
    } catch (const std::exception& ex) {
      st_.lists.ListBox1.add(std::string("One To One: ") + ex.what());
    }
    images_changed();
  });
  one_button->setToolTip(tr("Quietest 80 x 80 area around the centre of the located colour chart"));
  statusBar()->addWidget(fit_button);
  statusBar()->addWidget(one_button);
  statusBar()->addWidget(status_separator());
  statusBar()->addWidget(Label14);
  statusBar()->addWidget(status_separator());
  statusBar()->addWidget(Label_Filename, 1);
  statusBar()->addPermanentWidget(status_separator());
  // The Python installations found at start-up, the one in use selected;
  // choosing another has no effect (the station runs the linked one).
  cbPyVersions = new QComboBox;
  cbPyVersions->setObjectName(QStringLiteral("cbPyVersions"));
  for (const std::string& v : st_.python.host().PyVersions) cbPyVersions->addItem(from_ansi(v));
  cbPyVersions->setCurrentIndex(st_.python.host().selected);
  statusBar()->addPermanentWidget(cbPyVersions);
  statusBar()->addPermanentWidget(status_separator());
  statusBar()->addPermanentWidget(Label18);

  resize(1162, 844);
  setAcceptDrops(true);

  // Message lists: the window only shows what the station writes.
  for (const std::string& l : st_.lists.ListBox1.lines()) add_list_line(ListBox1, l);
  for (const std::string& l : st_.lists.Memo_test.lines()) Memo_test->appendPlainText(from_ansi(l));
  st_.lists.ListBox1.set_observer([this](MessageList::Change c, const std::string& line) {
    if (c == MessageList::Change::Cleared) {
      ListBox1->clear();
      return;
    }
    add_list_line(ListBox1, line);
    if (ListBox1->count() > int(MessageList::kMaxLines)) delete ListBox1->takeItem(0);
    ListBox1->scrollToBottom();
  });
  st_.lists.Memo_test.set_observer([this](MessageList::Change c, const std::string& line) {
    if (c == MessageList::Change::Cleared)
      Memo_test->clear();
    else
      Memo_test->appendPlainText(from_ansi(line));
  });

  // Click hints: the clicked line of ListBox1, the caret's line of Memo_test.
  connect(ListBox1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* it) { ListBox1->setToolTip(it->toolTip()); });
  connect(Memo_test, &QPlainTextEdit::cursorPositionChanged, this,
          [this] { Memo_test->setToolTip(Memo_test->textCursor().block().text()); });

  // Shift+F1: desktop-wide where the display server allows a grab (X11),
  // else while the application has the focus.
  auto* hot = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), this);
  hot->setContext(Qt::ApplicationShortcut);
  connect(hot, &QShortcut::activated, this, [this] { toggle_debug_screen(); });
  hot_key_ = std::make_unique<GlobalHotKey>([this] { toggle_debug_screen(); });

  // The file-name label follows the working image's name.
  auto* label_poll = new QTimer(this);
  connect(label_poll, &QTimer::timeout, this, [this] {
    const QString name = from_ansi(st_.images.Label_Filename);
    if (Label_Filename->text() != name && !name.isEmpty()) Label_Filename->setFileName(name);
  });
  label_poll->start(200);

  Form_chart = std::make_unique<FormChart>(st_);
  camera_panel_ = std::make_unique<CameraPanel>(st_);
  if (st_.journal()) journal_view_ = std::make_unique<JournalView>(st_.journal()->file());
  Form_Color_space = std::make_unique<FormColorSpace>(st_);

  build_menu();
  build_menu_bar();
  connect(ListBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(ListBox1->mapToGlobal(p)); });
  connect(ScrollBox3, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(ScrollBox3->mapToGlobal(p)); });
}

MainWindow::~MainWindow() {
  hot_key_.reset();
  Form_chart.reset();
  camera_panel_.reset();
  journal_view_.reset();
  Form_Color_space.reset();
  st_.lists.ListBox1.set_observer(nullptr);
  st_.lists.Memo_test.set_observer(nullptr);
  st_.set_view(nullptr);
}

// ---- StationView --------------------------------------------------------------

void MainWindow::set_topmost(bool on) {
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window; show it again
  if (visible) show();
}

void MainWindow::set_geometry(const ScreenRect& r) {
  move(r.left, r.top);
  resize(r.width, r.height);
}

ScreenRect MainWindow::geometry() const { return {x(), y(), width(), height()}; }

void MainWindow::set_show_state(WindowShow s) {
  switch (s) {
    case WindowShow::Minimized: showMinimized(); break;
    case WindowShow::Maximized: showMaximized(); break;
    case WindowShow::Normal: showNormal(); break;
  }
}

ScreenRect MainWindow::work_area() const {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return {0, 0, 1920, 1080};
  const QRect r = s->availableGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

ScreenRect MainWindow::desktop() const {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return {0, 0, 1920, 1080};
  const QRect r = s->virtualGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

int MainWindow::monitor_count() const { return int(QGuiApplication::screens().size()); }

uint32_t MainWindow::handle() const { return uint32_t(quint64(winId()) & 0xFFFFFFFFu); }

void MainWindow::set_step_label(const std::string& text) {
  Label14->setText(from_ansi(text));
  // Shown at once, since a section list runs all its steps inside one
  // command - but at most 25 times a second, so a long list of quick steps
  // does not spend its time painting.
  if (!step_painted_.isValid() || step_painted_.elapsed() >= 40) {
    Label14->repaint();
    step_painted_.start();
  }
}

void MainWindow::fit_view() { view_->FitImage(); }

void MainWindow::images_changed() {
  Label_Filename->setFileName(from_ansi(st_.images.Label_Filename));
  view_->refresh();
}

void MainWindow::command_busy(bool running) {
  if (running) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  QGuiApplication::restoreOverrideCursor();
  // A list's step means nothing once its command has ended; the Debug
  // Screen shows the slots as the command left them.
  Label14->clear();
  ScrollBox3->load_g_s_mems();
}

SfrChartView* MainWindow::sfr_chart_view() { return Form_chart.get(); }

ColorSpaceView* MainWindow::color_space_view() { return Form_Color_space.get(); }

bool MainWindow::hot_key_global() const { return hot_key_ && hot_key_->active(); }

// ---- Entries ---------------------------------------------------------------------

void MainWindow::toggle_debug_screen() { ScrollBox3->setVisible(!ScrollBox3->isVisible()); }

void MainWindow::not_available(const QString& caption) {
  st_.lists.ListBox1.add(to_ansi(caption) + ": not available in this build");
}

void MainWindow::post_statements(const std::vector<std::pair<int, std::string>>& statements) {
  for (const auto& [n, value] : statements) {
    if (n == 1 && value == "1") st_.note_window_request();
    try {
      st_.exec("QRX_G_S_MEM" + std::to_string(n) + ":str=" + value);
    } catch (const std::exception& e) {
      st_.lists.ListBox1.add("slot " + std::to_string(n) + ": " + e.what());
      break;
    }
  }
  ScrollBox3->load_g_s_mems();
}

bool MainWindow::post_and_wait(const std::string& code) {
  try {
    st_.note_window_request();
    st_.exec("QRX_G_S_MEM4=" + code);
    st_.exec("QRX_G_S_MEM1=1");
  } catch (const std::exception& e) {
    st_.lists.ListBox1.add(code + ": " + e.what());
    return false;
  }
  QPointer<MainWindow> self(this);
  while (self && !closing_ && st_.block().read_slot(1) != "0")
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return self && !closing_;
}

void MainWindow::list_slots(const std::vector<std::pair<const char*, int>>& lines) {
  for (const auto& [fmt, n] : lines) {
    std::string line = fmt;
    line.replace(line.find("%s"), 2, st_.block().read_slot(n));
    st_.lists.ListBox1.add(line);
  }
}

void MainWindow::snr_calc_crop_area() {
  if (!post_and_wait("10")) return;
  ScrollBox3->load_g_s_mems();
  list_slots({{"SNR_R:%s ", 5}, {"SNR_G:%s ", 6}, {"SNR_B:%s ", 7}, {"SNR_Y:%s ", 8},
              {"Avg_R:%s ", 9}, {"Avg_G:%s ", 10}, {"Avg_B:%s ", 11}, {"Avg_Y:%s ", 12}});
  if (!post_and_wait("8")) return;
  list_slots({{"L:%s ", 6}, {"a:%s ", 7}, {"b:%s ", 8}});
}

void MainWindow::color_calc_crop_area() {
  if (!post_and_wait("9")) return;
  ScrollBox3->load_g_s_mems();
  list_slots({{"colro L:%s ", 6}, {"colro a:%s ", 7}, {"colro b:%s ", 8}, {"colro R:%s ", 9},
              {"colro G:%s ", 10}, {"colro B:%s ", 11}});
}

void MainWindow::read_section_list() {
  const std::string file = st_.home_path("Test_Function_List.INF");
  const InfSnapshot list(file);
  st_.lists.ListBox1.add(std::to_string(list.section_count()));
  st_.lists.ListBox1.add("ReadSectionList: " + file + " holds " + std::to_string(list.section_count()) +
                         " sections");
}

void MainWindow::change_parent() {
  // The crop view moves into the main view, right of the working image; both
  // take half the view's width and its full height.
  if (!crop_in_view_) {
    view_split_->addWidget(crop_panel_);
    crop_in_view_ = true;
  }
  const int half = view_split_->width() / 2;
  view_split_->setSizes({half, half});
  view_->refresh();
}

// ---- File menu ----------------------------------------------------------------------

namespace {

const char* const kPictureFilter =
    "Pictures (*.bmp *.dib *.jpg *.jpeg *.png *.gif *.tif *.tiff);;All files (*)";

}  // namespace

void MainWindow::open_picture() {
  const QString path = QFileDialog::getOpenFileName(this, tr("Open picture"),
                                                    from_ansi(st_.home()), tr(kPictureFilter));
  if (!path.isEmpty()) open_picture_file(path);
}

bool MainWindow::open_picture_file(const QString& path) {
  bool loaded = false;
  try {
    loaded = drop_image_files(st_, {to_ansi(path)});
    if (loaded) view_->pictureLoaded();
  } catch (const std::exception& ex) {
    st_.lists.ListBox1.add(std::string("Open picture: ") + ex.what());
  }
  images_changed();
  QStringList recent = load_recent_pictures();
  // A file that no longer loads leaves the list; one that does goes first.
  recent = loaded ? push_recent(recent, path) : (recent.removeAll(path), recent);
  save_recent_pictures(recent);
  refresh_recent_menu();
  return loaded;
}

void MainWindow::save_picture_as() {
  // Beside the current test's results when a test folder is set.
  QString folder = from_ansi(st_.home());
  if (!st_.test_folder().empty()) {
    try {
      const QString f = from_ansi(st_.test_folder_path(st_.test_folder()));
      if (QFileInfo(f).isDir()) folder = f;
    } catch (const std::exception&) {
    }
  }
  QString name = from_ansi(st_.images.Label_filename_without_path);
  if (name.isEmpty()) name = QStringLiteral("picture");
  const QString path = QFileDialog::getSaveFileName(this, tr("Save picture as"),
                                                    folder + QLatin1Char('/') + name + ".jpg",
                                                    tr(kPictureFilter));
  if (!path.isEmpty()) save_picture_file(path);
}

bool MainWindow::save_picture_file(const QString& path) {
  try {
    if (st_.images.Image1.picture.empty()) throw CommandError("there is no picture to save");
    SaveImageByExtension(to_ansi(path), st_.images.Image1);
    st_.lists.ListBox1.add("Save picture as: " + to_ansi(path));
    return true;
  } catch (const std::exception& ex) {
    st_.lists.ListBox1.add(std::string("Save picture as: ") + ex.what());
    return false;
  }
}

void MainWindow::refresh_recent_menu() {
  recent_menu_->clear();
  const QStringList recent = load_recent_pictures();
  for (int i = 0; i < recent.size(); ++i) {
    const QString& p = recent[i];
    QAction* a = recent_menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(p).fileName()));
    a->setToolTip(p);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key(Qt::Key_1 + i)));
    connect(a, &QAction::triggered, this, [this, p] { open_picture_file(p); });
  }
  recent_menu_->setEnabled(!recent.isEmpty());
}

void MainWindow::build_menu_bar() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(tr("&File"));
  file->setToolTipsVisible(true);
  QAction* open = file->addAction(tr("&Open picture..."), this, [this] { open_picture(); });
  open->setObjectName(QStringLiteral("OpenPicture"));
  open->setShortcut(QKeySequence::Open);
  recent_menu_ = file->addMenu(tr("Open &recent"));
  recent_menu_->setToolTipsVisible(true);
  refresh_recent_menu();
  QAction* save = file->addAction(tr("&Save picture as..."), this, [this] { save_picture_as(); });
  save->setObjectName(QStringLiteral("SavePictureAs"));
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"), this, [this] { close(); });
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* view = bar->addMenu(tr("&View"));
  QAction* fit = view->addAction(tr("&Fit picture to the view"), this, [this] { view_->FitImage(); });
  fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  // Shift+F1 is the station's own shortcut (desktop-wide on X11); the entry
  // only names it.
  view->addAction(tr("&Debug Screen") + QStringLiteral("\tShift+F1"), this,
                  [this] { toggle_debug_screen(); });
  QAction* chart = view->addAction(tr("SFR &Chart window"), this, [this] {
    Form_chart->show();
    Form_chart->raise();
    Form_chart->activateWindow();
  });
  chart->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  view->addAction(tr("&Camera window"), this, [this] {
    camera_panel_->show();
    camera_panel_->raise();
  });

  // The pop-up menu of ListBox1, also reachable from the menu bar.
  PopupMenu1->setTitle(tr("&Commands"));
  bar->addMenu(PopupMenu1);

  QMenu* help = bar->addMenu(tr("&Help"));
  help->addAction(tr("&About VORN_LUMSEE"), this, [this] { show_about_box(); });
}

void MainWindow::build_menu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->setToolTipsVisible(true);
  using S = std::vector<std::pair<int, std::string>>;
  // An entry that posts statements follows the command table for the code
  // it writes into slot 4.
  struct Posting {
    S statements;
  };
  auto add = [this](QMenu* m, const QString& caption, auto f) {
    m->setToolTipsVisible(true);
    QAction* a = m->addAction(caption);
    if constexpr (std::is_same_v<decltype(f), Posting>) {
      connect(a, &QAction::triggered, this, [this, s = f.statements] { post_statements(s); });
      for (const auto& [n, value] : f.statements)
        if (n == 4) follow_table(a, value);
    } else {
      connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
    }
    return a;
  };
  auto post = [](S s) { return Posting{std::move(s)}; };
  auto empties = [](int from, int to) {
    S s;
    for (int n = from; n <= to; ++n) s.emplace_back(n, kEmpty);
    return s;
  };
  auto cat = [](S a, const S& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Operations reached directly; an error goes to ListBox1 as a command's
  // would.
  // Each goes on the journal's record as the window's, named by its caption.
  auto guarded = [this](const QString& caption, std::function<void()> f) {
    return [this, caption, f = std::move(f)] {
      st_.set_status(kStatusDone);
      JournalScope record(st_, to_ansi(caption), JournalOrigin::Window);
      try {
        f();
        record.finish(st_.status());
      } catch (const std::exception& e) {
        st_.lists.ListBox1.add(to_ansi(caption) + ": " + e.what());
        record.finish(kStatusFailed);
      }
      images_changed();
    };
  };

  QMenu* webcam = PopupMenu1->addMenu(QStringLiteral("&WebCam && image file"));
  add(webcam, QStringLiteral("52: create Folder tmp"),
      post(cat(cat({{4, "52"}, {5, "tmp"}}, empties(6, 11)), {{1, "1"}})));
  QMenu* stay = webcam->addMenu(QStringLiteral("WebCam stay"));
  add(stay, QStringLiteral("2_1 Select WebCam"),
      post(cat(cat({{5, "Logitech BRIO"}, {6, "1920*1080(MJPG)"}}, empties(7, 11)),
               {{4, "2_1"}, {1, "1"}})));
  add(stay, QStringLiteral("2_3 OpenWebCam"), post({{4, "2_3"}, {1, "1"}}));
  add(stay, QStringLiteral("2_2 WebCamProperty"),
      post({{5, "WebCamProperty.inf"}, {4, "2_2"}, {1, "1"}}));
  add(stay, QStringLiteral("2_4 Save BMP"),
      post({{4, "2_4"}, {7, "tmp"}, {8, "fileName"}, {1, "1"}}));
  add(stay, QStringLiteral("2_4_jpg (Save jpg picture)"),
      post({{4, "2_4_JPG"}, {7, ".\\test_result\\tmp\\fileName.jpg"}, {1, "1"}}));
  add(stay, QStringLiteral("2_3_1: Stop showing WebCam"), post({{4, "2_3_1"}, {1, "1"}}));
  QMenu* stay_new = webcam->addMenu(QStringLiteral("WebCam Stay(&new)"));
  add(stay_new, QStringLiteral("2_5: &Open WebCam(Brio)"),
      post(cat(cat({{5, "Logitech BRIO"}, {6, "1920*1080(MJPG)"}}, empties(7, 11)),
               {{4, "2_5"}, {1, "1"}})));
  add(stay_new, QStringLiteral("2_8: &Save image"),
      post(cat(cat(cat({{4, "2_8"}}, empties(5, 6)), {{7, "folder"}, {8, "image_name"}}),
               cat(empties(9, 11), {{1, "1"}}))));
  add(stay_new, QStringLiteral("2_9: S&top camera"), post({{4, "2_9"}, {1, "1"}}));
  add(stay_new, QStringLiteral("Show to Img&1"),
      guarded(QStringLiteral("Show to Img1"), [this] { menu_show_to_img1(st_); }));
  add(stay_new, QStringLiteral("ShowUSBCam"),
      guarded(QStringLiteral("ShowUSBCam"), [this] { menu_show_usb_cam(st_); }))
      ->setVisible(false);
  add(stay, QStringLiteral("Webcam Property"), [this] {
    camera_panel_->show();
    camera_panel_->raise();
  });
  add(webcam, QStringLiteral("1: load Picture"),
      post(cat(cat({{5, "tmp"}}, empties(6, 11)), {{4, "1"}, {1, "1"}})));

  PopupMenu1->addSeparator();
  QAction* snr = add(PopupMenu1, QStringLiteral("SNR Calc  (CropArea)"),
                     [this] { snr_calc_crop_area(); });
  follow_table(snr, command_built("10") ? "8" : "10");  // posts 10, then 8: needs both
  follow_table(add(PopupMenu1, QStringLiteral("ColorCalc (CropArea)"),
                   [this] { color_calc_crop_area(); }),
               "9");
  add(PopupMenu1, QStringLiteral("ReadSectionList"), [this] { read_section_list(); });
  add(PopupMenu1, QStringLiteral("Journal"), [this] {
    if (!journal_view_) {
      st_.lists.ListBox1.add("Journal: the station keeps no journal (--journal off)");
      return;
    }
    journal_view_->show();
    journal_view_->raise();
  });
  add(PopupMenu1, QStringLiteral("ChangeParent"), [this] { change_parent(); });
  QAction* hsv = add(PopupMenu1, QStringLiteral("RGB_HSV_HSL"), [this] {
    // Command 8_1 for pure yellow through the normal slot handshake.
    for (int n = 1; n <= 14; ++n) ScrollBox3->edit(n)->clear();
    ScrollBox3->edit(1)->setText(QStringLiteral("1"));
    ScrollBox3->edit(4)->setText(QStringLiteral("8_1"));
    ScrollBox3->edit(6)->setText(QStringLiteral("255"));
    ScrollBox3->edit(7)->setText(QStringLiteral("255"));
    ScrollBox3->edit(8)->setText(QStringLiteral("0"));
    ScrollBox3->set_g_s_mems();
  });
  follow_table(hsv, "8_1");
  QAction* grouping = add(PopupMenu1, QStringLiteral("Grouping(20_1)"), [this] {
    static const char* const kFields[14] = {"1",   "",  "",  "20_1", "60", "255", "60",
                                            "255", "60", "255", "2", "Group_test", nullptr,
                                            "TEST_RESULT"};
    for (int n = 1; n <= 14; ++n)
      ScrollBox3->edit(n)->setText(kFields[n - 1] ? QString::fromLatin1(kFields[n - 1])
                                                  : from_ansi(st_.home() + "/aaa.inf"));
    try {
      const char* const kSlots[6] = {"3", "3", "1", "100", "-30", "-30"};
      for (int i = 0; i < 6; ++i)
        st_.exec("QRX_G_S_MEM" + std::to_string(15 + i) + ":str=" + kSlots[i]);
    } catch (const std::exception& e) {
      st_.lists.ListBox1.add(std::string("Grouping(20_1): ") + e.what());
      return;
    }
    ScrollBox3->set_g_s_mems();
  });
  follow_table(grouping, "20_1");

  QAction* led = add(PopupMenu1, QStringLiteral("Test LED Color"), [this] {
    // Preset cache entries, then command 20 at once, without the dispatcher.
    // The results go beside the menus' other examples (Test_Result/Examples;
    // load board.bmp of the home folder to see its LEDs grouped).
    examples_folder(st_);
    static const char* const kCache[9] = {"100", "255", "0",     "20", "0",
                                          "20",  "30",  "LED_R", ".\\Test_Result\\Examples\\board.inf"};
    for (int i = 0; i < 9; ++i) st_.set_cache(5 + i, kCache[i]);
    st_.set_status(kStatusDone);
    try {
      // The operation at once, without the dispatcher; on record as the
      // window's.
      st_.run_step(*find_step("20"), 0);
    } catch (const std::exception& e) {
      st_.lists.Memo_test.add(std::string("Test LED Color: ") + e.what());
    }
  });
  follow_table(led, "20");

  // Operations of the image work, reached directly; an error goes to
  // ListBox1 as a command's would.
  QMenu* image = PopupMenu1->addMenu(QStringLiteral("Image"));
  const std::pair<const char*, std::function<void()>> image_entries[] = {
      {"Gamma_image 0.5", [this] { menu_gamma_image(st_, 0.5); }},
      {"Gamma_image 1", [this] { menu_gamma_image(st_, 1); }},
      {"Gamma_image 2", [this] { menu_gamma_image(st_, 2); }},
      {"WhiteBlack", [this] { menu_white_black(st_); }},
      {"Find Edge (one mask array)", [this] { menu_find_edge_one_mask(st_); }},
      {"Find Edge ( two mask array)", [this] { menu_find_edge_two_masks(st_); }},
      {"fine Edge 2 (one Mask Array)", [this] { menu_fine_edge_point_mask(st_); }},
      {"Rolling_Image",
       [this] { menu_rolling_image(st_, to_ansi(ScrollBox3->edit(5)->text())); }},
      {"SaveImage", [this] { AP_Save_original_image(st_); }},
      {"LoadImage", [this] { AP_Load_original_image(st_); }},
      {"save_crop_image", [this] { menu_save_crop_image(st_); }},
      {"DrawRetangle", [this] { menu_draw_rectangle(st_); }},
      {"MaskImage", [this] { menu_mask_image(st_); }},
      {"Color24", [this] { menu_color24(st_); }},
      {"FindCenter (fish_eye)", [this] { menu_find_center_fish_eye(st_); }},
  };
  for (const auto& [caption, f] : image_entries) {
    const QString c = QString::fromLatin1(caption);
    add(image, c, guarded(c, f));
  }

  // The checks with their preset parameters.
  add(PopupMenu1, QStringLiteral("Test_Circle"),
      guarded(QStringLiteral("Test_Circle"), [this] { menu_test_circle(st_); }));
  add(PopupMenu1, QStringLiteral("Test_Retangle"),
      guarded(QStringLiteral("Test_Retangle"), [this] { menu_test_rectangle(st_); }));

  // Hidden entry of command 17's operation.
  add(PopupMenu1, QStringLiteral("Python Exe"), guarded(QStringLiteral("Python Exe"), [this] {
        PythonExe1Click(st_);
      }))->setVisible(false);

  QMenu* more = PopupMenu1->addMenu(QStringLiteral("Measurement"));
  add(more, QStringLiteral("MTF"), guarded(QStringLiteral("MTF"), [this] { menu_mtf(st_); }));
  add(more, QStringLiteral("SFR Crop Area"),
      guarded(QStringLiteral("SFR Crop Area"), [this] { menu_sfr_crop_area(st_); }));
  add(more, QStringLiteral("Show SFR Chart"), [this] {
    Form_chart->show();
    Form_chart->raise();
    Form_chart->activateWindow();
  });
  // The ISO 12233:2017 chart and the customised MTF.
  const std::pair<const char*, void (*)(Station&)> chart_entries[] = {
      {"CalCross", calCrossClick},
      {"CalISO12233_2017_Position", CalISO12233_2017_Position1Click},
      {"ISO12233_2017_Enhanced", ISO122332017Enhanced1Click},
      {"ISO12233_2017_Extend", ISO122332017Extend1Click},
      {"Ideal_Position_enhaceded", Ideal_Position1Click},
      {"Ideal_Position_extend", IdealPositionextend1Click},
      {"Customize_MTF", AP_Customize_MTF_Test},
  };
  for (const auto& [caption, f] : chart_entries) {
    const QString c = QString::fromLatin1(caption);
    add(more, c, guarded(c, [this, f = f] { f(st_); }));
  }
  // The MTF map of the chart located by 6_1, shown in a window of its own.
  add(more, QStringLiteral("MTF map"), guarded(QStringLiteral("MTF map"), [this] {
        Bitmap plot = menu_mtf_map(st_);
        if (!mtf_map_window_) {
          mtf_map_window_ = std::make_unique<QLabel>();
          mtf_map_window_->setObjectName(QStringLiteral("MtfMapWindow"));
          mtf_map_window_->setWindowTitle(QStringLiteral("MTF map"));
        }
        mtf_map_window_->setPixmap(QPixmap::fromImage(bitmap_view(plot).copy()));
        mtf_map_window_->adjustSize();
        mtf_map_window_->show();
        mtf_map_window_->raise();
      }));
  // Camera frames and the live checks.
  const std::pair<const char*, void (*)(Station&)> camera_entries[] = {
      {"focus_detect", menu_focus_detect},
      {"Blemish", menu_blemish},
      {"LoadPaintBox", menu_load_paint_box},
  };
  for (const auto& [caption, f] : camera_entries) {
    const QString c = QString::fromLatin1(caption);
    add(more, c, guarded(c, [this, f = f] { f(st_); }));
  }
}

// ---- Events ----------------------------------------------------------------------

void MainWindow::show_about_box() {
  // Downloads never go into the home folder (scripts are read there).
  TAboutBox box(AboutSettings::from_environment(QCoreApplication::applicationFilePath().toStdString(),
                                                QCoreApplication::applicationVersion().toStdString(), st_.home()),
                st_.op(), this);
  box.exec();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  closing_ = true;
  if (on_close_) on_close_();
  e->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
  std::vector<std::string> files;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) files.push_back(to_ansi(u.toLocalFile()));
  e->acceptProposedAction();
  try {
    // A loaded picture is fitted into the view (ImageView follows loads).
    if (drop_image_files(st_, files)) view_->pictureLoaded();
  } catch (const std::exception& ex) {
    st_.lists.ListBox1.add(std::string("drop: ") + ex.what());
  }
  images_changed();
}

bool MainWindow::eventFilter(QObject* obj, QEvent* e) {
  if (obj == Label18 && e->type() == QEvent::MouseButtonRelease) {
    show_about_box();
    return true;
  }
  return QMainWindow::eventFilter(obj, e);
}

}  // namespace vorn
