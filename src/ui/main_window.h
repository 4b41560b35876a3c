#pragma once
// The main window "VORN LUMSEE Process": the main view with the working image
// and its overlay, the crop view, the message list ListBox1, the debug memo
// Memo_test (the three lower panels captioned), the Debug Screen (Shift+F1,
// desktop-wide on X11), the status bar with the step, file-name, read-out
// and version labels, and the pop-up menu PopupMenu1 (entries whose
// operation this build lacks are disabled). It presents the station and
// posts commands into the shared block; it holds no measurement logic.
// While a command runs the window shows a busy cursor.
#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "station/station.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;

namespace vorn {

class CameraPanel;
class DebugScreen;
class FileNameLabel;
class FormChart;
class FormColorSpace;
class GlobalHotKey;
class ImageView;
class JournalView;

class MainWindow : public QMainWindow, public StationView {
  Q_OBJECT
 public:
  // `on_close` runs when the window is asked to close (Timer1 off, pending
  // events processed) before the close is allowed.
  MainWindow(Station& st, std::function<void()> on_close, QWidget* parent = nullptr);
  ~MainWindow() override;

  // StationView
  void set_topmost(bool on) override;
  void set_geometry(const ScreenRect& r) override;
  ScreenRect geometry() const override;
  void set_show_state(WindowShow s) override;
  ScreenRect work_area() const override;
  ScreenRect desktop() const override;
  int monitor_count() const override;
  uint32_t handle() const override;
  void set_step_label(const std::string& text) override;
  void fit_view() override;
  void images_changed() override;
  void command_busy(bool running) override;
  SfrChartView* sfr_chart_view() override;
  ColorSpaceView* color_space_view() override;

  DebugScreen* debug_screen() const { return ScrollBox3; }
  QMenu* popup_menu() const { return PopupMenu1; }
  QListWidget* list_box() const { return ListBox1; }
  QPlainTextEdit* memo() const { return Memo_test; }
  QLabel* step_label() const { return Label14; }
  ImageView* image_view() const { return view_; }
  QLabel* version_label() const { return Label18; }
  FileNameLabel* file_name_label() const { return Label_Filename; }
  // True when Shift+F1 works without the keyboard focus (X11 grab).
  bool hot_key_global() const;
  FormChart* chart_window() const { return Form_chart.get(); }
  // The camera window "Webcam Property" (menu "WebCam stay").
  CameraPanel* camera_panel() const { return camera_panel_.get(); }
  FormColorSpace* color_space_window() const { return Form_Color_space.get(); }
  // The window "Journal" (menu entry "Journal"); null when the station keeps
  // no journal.
  JournalView* journal_view() const { return journal_view_.get(); }
  // The window of the menu "MTF map" (null until the entry is first used).
  QLabel* mtf_map_window() const { return mtf_map_window_.get(); }
  // Shift+F1: show the Debug Screen if hidden, hide it if shown.
  void toggle_debug_screen();

  // Menu entries that post a command: run the statements, refresh the Debug
  // Screen. Each pair is (slot, value); "[\"\"]" stores the empty text.
  void post_statements(const std::vector<std::pair<int, std::string>>& statements);
  // Post-and-wait: "QRX_G_S_MEM4=<code>", "QRX_G_S_MEM1=1", then process
  // events until slot 1 reads "0" (no time limit, as an operator expects of a
  // measurement; the wait also ends when the window closes). False when the
  // wait ended because the window closed or the statement was refused.
  bool post_and_wait(const std::string& code);
  // "SNR Calc  (CropArea)", "ColorCalc (CropArea)", "ReadSectionList",
  // "ChangeParent".
  void snr_calc_crop_area();
  void color_calc_crop_area();
  void read_section_list();
  void change_parent();

  // File > Open picture...: a file dialog starting in the home folder, then
  // open_picture_file(). Loads as a dropped file does (any folder: the
  // operator chooses it) and puts it first in File > Open recent.
  void open_picture();
  bool open_picture_file(const QString& path);
  // File > Save picture as...: the working image into a file chosen in a
  // dialog (the format by the extension), then save_picture_file().
  void save_picture_as();
  bool save_picture_file(const QString& path);
  QMenu* recent_menu() const { return recent_menu_; }
  // File > Open recent := the stored list.
  void refresh_recent_menu();

 protected:
  void closeEvent(QCloseEvent* e) override;
  // Pictures dropped onto the window load into the working image.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  void build_menu();
  void build_menu_bar();
  void show_about_box();
  void not_available(const QString& caption);
  void list_slots(const std::vector<std::pair<const char*, int>>& lines);

  Station& st_;
  std::function<void()> on_close_;
  bool closing_ = false;

  ImageView* view_ = nullptr;      // Image1 with its overlay Image2 (ScrollBox1)
  QWidget* crop_view_ = nullptr;   // Image_crop (ScrollBox2)
  QSplitter* view_split_ = nullptr;
  QSplitter* bottom_split_ = nullptr;
  QListWidget* ListBox1 = nullptr;
  QPlainTextEdit* Memo_test = nullptr;
  DebugScreen* ScrollBox3 = nullptr;
  QLabel* Label14 = nullptr;  // step label
  QLabel* Label18 = nullptr;  // version label
  FileNameLabel* Label_Filename = nullptr;
  QComboBox* cbPyVersions = nullptr;
  QWidget* crop_panel_ = nullptr;  // the crop view with its caption
  QMenu* PopupMenu1 = nullptr;
  QMenu* recent_menu_ = nullptr;
  std::unique_ptr<GlobalHotKey> hot_key_;
  QElapsedTimer step_painted_;
  bool crop_in_view_ = false;
  // The SFR chart window "Chart": its own top-level window, shown by the
  // menu "Show SFR Chart"; it also draws command 14_1's picture.
  std::unique_ptr<FormChart> Form_chart;
  std::unique_ptr<CameraPanel> camera_panel_;
  std::unique_ptr<JournalView> journal_view_;
  // The colour-space window: shown by command 55 while it captures a plot.
  std::unique_ptr<FormColorSpace> Form_Color_space;
  // The menu "MTF map"'s plot, in a window of its own.
  std::unique_ptr<QLabel> mtf_map_window_;
};

}  // namespace vorn
