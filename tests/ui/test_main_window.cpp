// Smoke tests of the main window on the offscreen platform: the Debug Screen,
// the posting menu entries, the post-and-wait entries with a running timer.
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "acquire/image_files.h"
#include "base/operator.h"
#include "station/command_reference.h"
#include "station/command_registry.h"
#include "support/qt_app.h"
#include "measure/mtf_map.h"
#include "testcharts/iso_chart.h"
#include "testcharts/slanted_edge.h"
#include "ui/debug_screen.h"
#include "ui/form_chart.h"
#include "ui/image_view.h"
#include "ui/recent_files.h"
#include "ui/status_bar.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using test_support::ensure_app;

QAction* find_action(QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions()) {
    if (a->text() == caption) return a;
    if (a->menu())
      if (QAction* found = find_action(a->menu(), caption)) return found;
  }
  return nullptr;
}

class MainWindowSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_app();
    // The window's preferences (recent pictures) go to a test location.
    QStandardPaths::setTestModeEnabled(true);
    char tmpl[] = "/tmp/vorn-ui-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home = tmpl;
    auto b = SharedBlock::in_memory();
    block = b.get();
    st = std::make_unique<Station>(std::move(b), op, home.string());
    st->set_ready(true);
    win = std::make_unique<MainWindow>(*st, [this] { st->Timer1().stop(); });
    st->set_view(win.get());
    win->show();
  }
  void TearDown() override {
    win.reset();
    st.reset();
    fs::remove_all(home);
  }
  std::vector<uint8_t> bytes() const { return {block->data(), block->data() + kBlockSize}; }
  // Slots whose text differs between two snapshots.
  std::vector<int> changed(const std::vector<uint8_t>& before) const {
    std::vector<int> out;
    for (int n = 1; n <= kSlotCount; ++n)
      if (std::memcmp(before.data() + slot_offset(n), block->data() + slot_offset(n), kSlotSize))
        out.push_back(n);
    return out;
  }

  fs::path home;
  LoggingOperator op{nullptr, false};
  SharedBlock* block = nullptr;
  std::unique_ptr<Station> st;
  std::unique_ptr<MainWindow> win;
};

TEST_F(MainWindowSmoke, DebugScreenStartsHiddenWithItsTextsAndShiftF1Toggles) {
  DebugScreen* d = win->debug_screen();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->edit(1)->text(), "1");
  EXPECT_EQ(d->edit(4)->text(), "1_JPG");
  EXPECT_EQ(d->edit(6)->text(), "2592*1944(MJPG)");
  EXPECT_EQ(d->edit(11)->text(), "13.33");
  EXPECT_EQ(d->edit(12)->text(), "");
  QShortcut* hot = nullptr;
  for (QShortcut* s : win->findChildren<QShortcut*>())
    if (s->key() == QKeySequence(Qt::SHIFT | Qt::Key_F1)) hot = s;
  ASSERT_NE(hot, nullptr);
  EXPECT_EQ(hot->context(), Qt::ApplicationShortcut);
  emit hot->activated();
  EXPECT_TRUE(d->isVisible());
  emit hot->activated();
  EXPECT_FALSE(d->isVisible());
}

TEST_F(MainWindowSmoke, SetGSMemsWritesOnlyTheFilledSlots) {
  DebugScreen* d = win->debug_screen();
  for (int n = 1; n <= 14; ++n) d->edit(n)->clear();
  d->edit(4)->setText("0");
  d->edit(1)->setText("1");
  for (int n = 1; n <= kSlotCount; ++n) block->write_slot(n, "old");
  const auto before = bytes();
  d->Button1->click();
  EXPECT_EQ(changed(before), (std::vector<int>{1, 4}));
  EXPECT_EQ(block->read_slot(1), "1");
  EXPECT_EQ(block->read_slot(4), "0");
  // The dispatcher answers the request the panel posted.
  st->Ap_Thread();
  EXPECT_EQ(block->read_slot(1), "0");
  d->Button_load_G_S_mem->click();
  EXPECT_EQ(d->edit(3)->text(), "0");
}

TEST_F(MainWindowSmoke, SaveBmpEntryWritesItsFourSlotsOnly) {
  for (int n = 1; n <= kSlotCount; ++n) block->write_slot(n, "old");
  const auto before = bytes();
  QAction* a = find_action(win->popup_menu(), "2_4 Save BMP");
  ASSERT_NE(a, nullptr);
  a->setEnabled(true);  // whether 2_4 is built or not, the entry posts these
  a->trigger();
  EXPECT_EQ(changed(before), (std::vector<int>{1, 4, 7, 8}));
  EXPECT_EQ(block->read_slot(7), "tmp");
  EXPECT_EQ(block->read_slot(8), "fileName");
  EXPECT_EQ(win->debug_screen()->edit(8)->text(), "fileName");  // panel refreshed
}

TEST_F(MainWindowSmoke, PostingEntryStoresEmptyTexts) {
  for (int n = 1; n <= kSlotCount; ++n) block->write_slot(n, "old");
  QAction* a = find_action(win->popup_menu(), "52: create Folder tmp");
  ASSERT_NE(a, nullptr);
  a->trigger();
  EXPECT_EQ(block->read_slot(5), "tmp");
  for (int n = 6; n <= 11; ++n) EXPECT_EQ(block->read_slot(n), "") << n;
  EXPECT_EQ(block->read_slot(12), "old");
}

TEST_F(MainWindowSmoke, PostAndWaitRunsTheCommandThroughTheTimer) {
  st->set_timer_interval(1);
  st->Timer1().start();
  block->write_slot(3, "x");
  QAction* a = find_action(win->popup_menu(), "ColorCalc (CropArea)");
  ASSERT_NE(a, nullptr);
  a->trigger();  // returns once the dispatcher lowered the trigger
  EXPECT_EQ(block->read_slot(1), "0");
  EXPECT_EQ(block->read_slot(4), "9");
  EXPECT_NE(block->read_slot(3), "x");  // the dispatcher answered
  const auto& lines = st->lists.ListBox1.lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[lines.size() - 6], "colro L:" + block->read_slot(6) + " ");
  EXPECT_EQ(lines.back(), "colro B:" + block->read_slot(11) + " ");
  EXPECT_EQ(win->list_box()->count(), int(lines.size()));
}

TEST_F(MainWindowSmoke, ReadSectionListCountsSections) {
  std::ofstream(home / "Test_Function_List.INF") << "[A]\n[Step1]\nx=1\n[Step2]\n";
  QAction* a = find_action(win->popup_menu(), "ReadSectionList");
  ASSERT_NE(a, nullptr);
  a->trigger();
  const auto& lines = st->lists.ListBox1.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "3");
  EXPECT_NE(lines.back().find("Test_Function_List.INF holds 3 sections"), std::string::npos)
      << lines.back();
}

// After a command: the step of a list is cleared and the Debug Screen shows
// the slots as the command left them.
TEST_F(MainWindowSmoke, StepLabelAndDebugScreenFollowEachCommand) {
  std::ofstream(home / "Test_Function_List.INF") << "[Step1]\nQRX_G_S_Mem4=0\n[Step2]\nQRX_G_S_Mem4=0\n";
  std::string step_seen;
  st->set_on_write_back([&](int n) {
    if (n == 2) step_seen = win->step_label()->text().toStdString();
  });
  block->write_slot(4, "61");
  block->write_slot(5, "T");
  block->write_slot(1, "1");
  st->Ap_Thread();
  EXPECT_EQ(step_seen, "Setp:2") << "shown while the list runs";
  EXPECT_EQ(win->step_label()->text(), "") << "cleared once the command ended";
  EXPECT_EQ(win->debug_screen()->edit(4)->text(), "0") << "61 cleared slots 1..12";
  EXPECT_EQ(win->debug_screen()->edit(1)->text(), "0");
}

// ListBox1 shows numbers at 7 significant digits and wraps long lines; the
// line's tooltip and the station's list keep the full text.
TEST_F(MainWindowSmoke, ListBoxShowsShortNumbersAndWraps) {
  st->lists.ListBox1.add("SNR_R:43.1917184488691 ");
  QListWidgetItem* it = win->list_box()->item(win->list_box()->count() - 1);
  EXPECT_EQ(it->text(), "SNR_R:43.19172 ");
  EXPECT_EQ(it->toolTip(), "SNR_R:43.1917184488691 ");
  EXPECT_EQ(st->lists.ListBox1.last(), "SNR_R:43.1917184488691 ");
  EXPECT_TRUE(win->list_box()->wordWrap());
  EXPECT_EQ(win->list_box()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// File > Open picture... loads a picture as a drop does and lists it first
// under Open recent; File > Save picture as... writes the working image.
TEST_F(MainWindowSmoke, OpenRecentAndSavePicture) {
  Bitmap pic(64, 48);
  pic.fill({10, 200, 30});
  const fs::path a = home / "a.bmp", b = home / "b.png";
  SaveImageByExtension(a.string(), pic);
  SaveImageByExtension(b.string(), pic);
  save_recent_pictures({});
  win->refresh_recent_menu();
  EXPECT_FALSE(win->recent_menu()->isEnabled());

  ASSERT_TRUE(win->open_picture_file(QString::fromStdString(a.string())));
  EXPECT_EQ(st->images.Image1.picture.width(), 64);
  EXPECT_EQ(st->images.Label_Filename, a.string());
  ASSERT_TRUE(win->open_picture_file(QString::fromStdString(b.string())));
  ASSERT_TRUE(win->open_picture_file(QString::fromStdString(a.string())));
  ASSERT_EQ(win->recent_menu()->actions().size(), 2);
  EXPECT_EQ(win->recent_menu()->actions()[0]->toolTip().toStdString(), a.string()) << "newest first";
  EXPECT_EQ(win->recent_menu()->actions()[1]->toolTip().toStdString(), b.string());
  // A file that no longer loads leaves the list.
  fs::remove(b);
  win->recent_menu()->actions()[1]->trigger();
  ASSERT_EQ(win->recent_menu()->actions().size(), 1);

  const fs::path out = home / "saved.jpg";
  ASSERT_TRUE(win->save_picture_file(QString::fromStdString(out.string())));
  const Bitmap back = load_picture_file(out.string());
  EXPECT_EQ(back.width(), 64);
  EXPECT_NEAR(back.pixel(10, 10).g, 200, 8);
  EXPECT_FALSE(win->save_picture_file(QString::fromStdString((home / "no/such/dir/x.bmp").string())));
  EXPECT_NE(st->lists.ListBox1.last().find("Save picture as: "), std::string::npos);

  // The menu bar reaches the files, the view and the station's menu.
  QStringList titles;
  for (QAction* m : win->menuBar()->actions()) titles << m->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Commands", "&Help"}));
  EXPECT_EQ(win->findChild<QAction*>("OpenPicture")->shortcut(), QKeySequence(QKeySequence::Open));
}

TEST_F(MainWindowSmoke, MtfMenuMeasuresTheCropAndShowsItNormalised) {
  // Bright side left and no tilt: the crop is mirrored, then the SFR stops
  // at the slope check (before any script runs).
  Bitmap crop(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 20; ++x) crop.set_pixel(x, y, {200, 200, 200});
  st->images.Image_crop.picture = crop;
  QAction* a = find_action(win->popup_menu(), "MTF");
  ASSERT_NE(a, nullptr);
  a->trigger();
  EXPECT_EQ(st->images.Image_crop.picture.pixel(39, 5), (Bgr{200, 200, 200}));
  EXPECT_EQ(st->images.Image_crop.picture.pixel(0, 5), (Bgr{0, 0, 0}));
  EXPECT_EQ(st->lists.Memo_test.last(), "SFR: edge slope 99999 rows per column outside 2 ... 180");
  // "Python Exe" is there but hidden.
  QAction* py = find_action(win->popup_menu(), "Python Exe");
  ASSERT_NE(py, nullptr);
  EXPECT_FALSE(py->isVisible());
}

std::vector<QAction*> all_actions(QMenu* menu) {
  std::vector<QAction*> out;
  for (QAction* a : menu->actions()) {
    if (a->menu()) {
      auto sub = all_actions(a->menu());
      out.insert(out.end(), sub.begin(), sub.end());
    } else if (!a->isSeparator()) {
      out.push_back(a);
    }
  }
  return out;
}

// Entries whose operation this build lacks are disabled and say so; those
// that run a command follow the command table, so they light up as soon as
// its row is built.
TEST_F(MainWindowSmoke, MenuEntriesFollowTheCommandTable) {
  int disabled = 0, following = 0;
  for (QAction* a : all_actions(win->popup_menu())) {
    SCOPED_TRACE(a->text().toStdString());
    if (!a->isVisible()) continue;  // hidden entries (Qt counts them as disabled)
    const QVariant code = a->property("command");
    if (code.isValid()) {
      ++following;
      EXPECT_EQ(a->isEnabled(), command_built(code.toString().toStdString()));
      // A built entry's tooltip is its code's reference (as qrx help prints it).
      if (a->isEnabled()) {
        EXPECT_TRUE(a->toolTip().startsWith("<pre>" + code.toString() + "  ")) << a->toolTip().toStdString();
      }
    }
    if (!a->isEnabled()) {
      ++disabled;
      EXPECT_TRUE(a->toolTip().endsWith(": not available in this build")) << a->toolTip().toStdString();
    }
  }
  EXPECT_GT(following, 10);
  // Every command is built; an entry whose command is not is disabled.
  EXPECT_EQ(disabled, 0);
  QAction* load = find_action(win->popup_menu(), "1: load Picture");
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(load->isEnabled());
  EXPECT_EQ(load->property("command").toString(), "1");
  QAction* focus = find_action(win->popup_menu(), "focus_detect");
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus->isEnabled());
  EXPECT_TRUE(win->popup_menu()->toolTipsVisible());
}

// The Debug Screen's slot 4 tells what the code typed into it does; the
// reference's "<name>" stays text in the rich-text tooltip.
TEST_F(MainWindowSmoke, SlotFourTooltipIsTheCodesReference) {
  QLineEdit* code = win->debug_screen()->edit(4);
  code->setText("1");
  const QString tip = code->toolTip();
  EXPECT_TRUE(tip.startsWith("<pre>1  AP_Load_Image\n")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("&lt;name&gt;.bmp")) << tip.toStdString();
  QTextDocument shown;
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText().toStdString() + "\n", command_help_text("1", 72));
  code->setText("no such code");
  EXPECT_TRUE(code->toolTip().isEmpty());
}

// A command shows the busy cursor while it runs, and only then.
TEST_F(MainWindowSmoke, BusyCursorWhileACommandRuns) {
  std::vector<int> shapes;
  st->set_on_write_back([&](int) {
    const QCursor* c = QGuiApplication::overrideCursor();
    shapes.push_back(c ? int(c->shape()) : -1);
  });
  block->write_slot(4, "50");
  block->write_slot(5, "abc");  // a failing command ends the busy state too
  block->write_slot(1, "1");
  st->Ap_Thread();
  EXPECT_EQ(shapes, (std::vector<int>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The read-outs keep one width each, wide enough for any value, so nothing
// is clipped and nothing moves while the mouse runs over the picture; a long
// file name is elided in the middle and given whole as the tooltip.
TEST_F(MainWindowSmoke, StatusBarReadoutsHoldStillAndTheNameElides) {
  Bitmap pic(3000, 2000);
  pic.fill({255, 255, 255});
  st->images.Image1.picture = pic;
  st->images.Image1.show_one_to_one();
  PrepareOverlay(st->images.Image1, st->images.Image2);
  win->images_changed();
  QApplication::processEvents();
  const ReadoutLabels& ro = win->image_view()->labels();
  const std::pair<QLabel*, Readout> labels[] = {
      {ro.Label_color, Readout::Color},         {ro.LabelLab, Readout::Lab},
      {ro.Label_crop_xy, Readout::Position},    {ro.Label_crop_image_xy, Readout::PictureSize},
      {ro.Label1, Readout::SelectionSize},      {ro.Label2, Readout::SelectionOrigin}};
  auto places = [&] {
    std::vector<QRect> r;
    for (const auto& [l, kind] : labels) r.push_back(QRect(l->mapTo(win.get(), QPoint()), l->size()));
    return r;
  };
  const auto before = places();
  for (const auto& [l, kind] : labels)
    for (const std::string& t : readout_extremes(kind))
      EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(QString::fromStdString(t)))
          << t;
  QWidget* overlay = win->image_view()->overlayWidget();
  for (QPoint at : {QPoint(1, 1), QPoint(300, 200), QPoint(5, 150)}) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), overlay->mapToGlobal(QPointF(at)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &e);
    QApplication::processEvents();
    EXPECT_EQ(places(), before);
  }
  EXPECT_EQ(ro.Label_color->text().toStdString(), "R:255.0, G:255.0, B:255.0, Y255");

  const QString path = "/very/long/folder/of/a/production/line/Test_Result/Unit_0815/" +
                       QString(120, QChar('x')) + "/final_picture_of_the_unit.bmp";
  st->images.Label_Filename = path.toStdString();
  win->images_changed();
  FileNameLabel* name = win->file_name_label();
  EXPECT_EQ(name->text(), path);
  EXPECT_EQ(name->toolTip(), path);
  EXPECT_LT(name->shownText().size(), path.size());
  EXPECT_TRUE(name->shownText().endsWith("unit.bmp")) << name->shownText().toStdString();
  EXPECT_LE(name->fontMetrics().horizontalAdvance(name->shownText()), name->contentsRect().width());
}


TEST_F(MainWindowSmoke, SfrCropAreaAndTheChartWindow) {
  st->images.Image_crop.picture =
      testcharts::slanted_edge({.width = 60, .height = 120, .angle_deg = 6, .sigma = 1});
  QAction* measure = find_action(win->popup_menu(), "SFR Crop Area");
  ASSERT_NE(measure, nullptr);
  measure->trigger();
  EXPECT_EQ(st->lists.Memo_test.last().rfind("test time : ", 0), 0u);
  EXPECT_EQ(st->lists.ListBox1.last().rfind("10~90% rise= ", 0), 0u);
  EXPECT_EQ(st->plots.sfr_chart.Chart1.points(kSfrRisePoints).size(), 2u);

  ASSERT_NE(win->chart_window(), nullptr);
  EXPECT_FALSE(win->chart_window()->isVisible());
  QAction* show = find_action(win->popup_menu(), "Show SFR Chart");
  ASSERT_NE(show, nullptr);
  show->trigger();
  EXPECT_TRUE(win->chart_window()->isVisible());
  EXPECT_FALSE(win->chart_window()->isModal());
  ASSERT_EQ(st->view().sfr_chart_view(), win->chart_window()) << "the window draws command 14_1's picture";
  EXPECT_EQ(st->view().sfr_chart_view()->chart_picture().width(), win->chart_window()->width());
}

// "MTF map" after the chart is located: the plot in its own window, a line
// that sums it up, the plot and the table in the test folder. Before, it
// says what to do first.
TEST_F(MainWindowSmoke, MtfMapEntryShowsThePlotOfTheLocatedChart) {
  QAction* a = find_action(win->popup_menu(), "MTF map");
  ASSERT_NE(a, nullptr);
  a->trigger();
  EXPECT_EQ(st->lists.ListBox1.last(), "MTF map: locate the chart first (4_1, then 6_1)");
  EXPECT_EQ(win->mtf_map_window(), nullptr);

  testcharts::IsoChartScene scene;
  scene.width = 1280, scene.height = 720, scene.blur = 1, scene.noise = 1;
  st->images.Image1.picture = testcharts::iso_chart(scene);
  st->images.Image1.changed();
  locate_chart_for_mtf_map(st->images, st->measure, &st->lists.Memo_test);
  fs::create_directories(home / "Test_Result" / "Map");
  st->set_test_folder("Map");
  a->trigger();
  ASSERT_NE(win->mtf_map_window(), nullptr);
  EXPECT_TRUE(win->mtf_map_window()->isVisible());
  EXPECT_EQ(win->mtf_map_window()->pixmap().size(), QSize(900, 560));
  const auto& lines = st->lists.ListBox1.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].rfind("MTF map: 60 of 60 edges measured, MTF50 0.", 0), 0u) << lines[lines.size() - 2];
  for (const char* f : {"MTF_map.png", "MTF_map.csv", "MTF_map.json"})
    EXPECT_TRUE(fs::is_regular_file(home / "Test_Result" / "Map" / f)) << f;
  EXPECT_EQ(load_picture_file((home / "Test_Result" / "Map" / "MTF_map.png").string()).width(), 900);
}

TEST_F(MainWindowSmoke, ImageMenuWorksOnTheWorkingImage) {
  st->images.Image1.picture = Bitmap(400, 400);
  st->images.Image1.changed();
  QAction* a = find_action(win->popup_menu(), "DrawRetangle");
  ASSERT_NE(a, nullptr);
  a->trigger();  // red outline (100,100)-(300,300)
  EXPECT_EQ(st->images.Image1.picture.pixel(100, 200), (Bgr{0, 0, 255}));
  EXPECT_EQ(st->images.Image1.picture.pixel(200, 200), (Bgr{0, 0, 0}));
  a = find_action(win->popup_menu(), "SaveImage");
  ASSERT_NE(a, nullptr);
  a->trigger();
  EXPECT_EQ(st->images.Image_original.picture, st->images.Image1.picture);
}

TEST_F(MainWindowSmoke, FitImageAndOneToOneButtons) {
  st->images.Image1.picture = Bitmap(4000, 1000);
  st->images.Image1.changed();
  auto* fit = win->findChild<QPushButton*>("Fit_Image");
  ASSERT_NE(fit, nullptr);
  fit->click();
  // Stretched into the view at 98 %: relatively wider, so the width decides.
  const ImageHolder& im1 = st->images.Image1;
  EXPECT_GT(im1.control_width, 0);
  EXPECT_LT(im1.control_width, 4000);
  EXPECT_EQ(im1.control_height, im1.control_width / 4);
  EXPECT_EQ(st->images.Image2.control_width, im1.control_width);

  // Before a chart is located One To One says what to do, in one line with
  // one prefix.
  auto* one = win->findChild<QPushButton*>("One_To_One");
  ASSERT_NE(one, nullptr);
  one->click();
  EXPECT_EQ(st->lists.ListBox1.last(),
            "One To One: no chart area to search yet: locate the colour chart first (command 7 "
            "or the menu Image > Color24)");

  // One To One on a picture in Image3 lists the area it searched.
  st->images.Image3.picture = Bitmap(300, 300);
  st->images.Image3.picture.fill({128, 128, 128});
  const size_t before = st->lists.ListBox1.size();
  one->click();
  EXPECT_GT(st->lists.ListBox1.size(), before);
}

TEST_F(MainWindowSmoke, WindowCommandsAndMessages) {
  st->set_cache(6, "30");
  st->set_cache(7, "40");
  st->set_cache(8, "700");
  st->set_cache(9, "500");
  block->write_slot(4, "51");
  block->write_slot(1, "1");
  st->Ap_Thread();
  EXPECT_EQ(block->read_slot(3), "0");
  EXPECT_EQ(win->size(), QSize(700, 500));
  EXPECT_NE(win->handle(), 0u);
}

TEST_F(MainWindowSmoke, GroupingPresets) {
  // Two red LEDs of 6 x 6 on a dark board 600 wide: join distance 600 div 30.
  Bitmap board(600, 80);
  for (int y = 20; y < 26; ++y)
    for (int x = 20; x < 26; ++x) board.set_pixel(x, y, {0, 0, 200}), board.set_pixel(x + 300, y + 30, {0, 0, 200});
  st->images.Image1.picture = board;
  st->images.Image1.changed();
  // "Test LED Color": preset cache entries, command 20 at once; its results
  // go to Test_Result/Examples, made for it.
  QAction* led = find_action(win->popup_menu(), "Test LED Color");
  ASSERT_NE(led, nullptr);
  led->trigger();
  std::ifstream in(home / "Test_Result" / "Examples" / "board.inf");
  const std::string inf(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(inf.rfind("[LED_R]\r\nValid_Number_1=35\r\n", 0), 0u) << inf;
  EXPECT_NE(inf.find("Group_Number=2\r\n"), std::string::npos);

  // "Grouping(20_1)": the Debug Screen's fields into slots 1..14, slots
  // 15..20 by statements; the dispatcher runs 20_1 on its next tick.
  QAction* grouping = find_action(win->popup_menu(), "Grouping(20_1)");
  ASSERT_NE(grouping, nullptr);
  grouping->trigger();
  EXPECT_EQ(block->read_slot(4), "20_1");
  EXPECT_EQ(block->read_slot(13), home.string() + "/aaa.inf");
  EXPECT_EQ(block->read_slot(20), "-30");
  st->images.Image1.picture.fill({90, 90, 90});  // inside the box 60..255
  st->Ap_Thread();
  EXPECT_EQ(block->read_slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_TRUE(fs::exists(home / "aaa_ori.jpg"));  // option bits 1 and 2
  EXPECT_TRUE(fs::exists(home / "aaa_1.jpg"));
  for (const char* caption : {"Test_Circle", "Test_Retangle"})
    EXPECT_NE(find_action(win->popup_menu(), caption), nullptr);
}

}  // namespace
}  // namespace vorn
