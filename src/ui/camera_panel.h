#pragma once
// The camera window "Webcam Property": the camera lists (devices and the
// selected camera's formats, read-only), a small preview of the capture
// camera (pnlVideo), and one label, slider and check box per image property
// and camera control. The controls show the station's PropertyPanel and
// hand the operator's changes back to it; no camera logic lives here.
#include <QWidget>
#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QListWidget;
class QSlider;
class QTimer;

namespace vorn {

class Station;
enum class PropertyGroup;

class CameraPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CameraPanel(Station& st, QWidget* parent = nullptr);

  // The controls of property `index` of a group (for tests).
  QSlider* slider(PropertyGroup g, int index) const;
  QCheckBox* box(PropertyGroup g, int index) const;
  QLabel* label(PropertyGroup g, int index) const;
  QLabel* value_label(PropertyGroup g, int index) const;
  QListWidget* devices() const { return ListBox_cams; }
  QListWidget* formats() const { return ListBox_camsinfo; }
  QLabel* preview() const { return pnlVideo; }

  // Controls and lists := the station's state (also called by a timer).
  void sync();

 private:
  struct Row {
    QLabel* label = nullptr;
    QSlider* slider = nullptr;
    QLabel* value = nullptr;  // the slider's value
    QCheckBox* box = nullptr;
  };
  Row& row(PropertyGroup g, int index);
  const Row& row(PropertyGroup g, int index) const;
  void update_preview();

  Station& st_;
  QListWidget* ListBox_cams = nullptr;
  QListWidget* ListBox_camsinfo = nullptr;
  QLabel* pnlVideo = nullptr;
  std::array<Row, 10> image_rows_{};
  std::array<Row, 7> control_rows_{};
  uint64_t panel_seen_ = ~uint64_t(0), lists_seen_ = ~uint64_t(0);
  bool syncing_ = false;
  QTimer* poll_ = nullptr;
};

}  // namespace vorn
