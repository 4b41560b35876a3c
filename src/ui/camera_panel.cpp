#include "ui/camera_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "acquire/camera/camera_rig.h"
#include "acquire/image_files.h"
#include "station/station.h"
#include "ui/ansi_text.h"

namespace vorn {

namespace {

QLabel* heading(const QString& text) {
  auto* l = new QLabel(text);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

CameraPanel::CameraPanel(Station& st, QWidget* parent) : QWidget(parent), st_(st) {
  setObjectName(QStringLiteral("CameraPanel"));
  setWindowTitle(QStringLiteral("Webcam Property"));
  auto* column = new QVBoxLayout(this);
  auto* lists = new QGridLayout;
  ListBox_cams = new QListWidget;
  ListBox_cams->setObjectName(QStringLiteral("ListBox_cams"));
  ListBox_camsinfo = new QListWidget;
  ListBox_camsinfo->setObjectName(QStringLiteral("ListBox_camsinfo"));
  lists->addWidget(heading(tr("Cameras")), 0, 0);
  lists->addWidget(heading(tr("Formats of the selected camera")), 0, 1);
  int col = 0;
  for (QListWidget* l : {ListBox_cams, ListBox_camsinfo}) {
    l->setSelectionMode(QAbstractItemView::NoSelection);
    l->setMaximumHeight(90);
    lists->addWidget(l, 1, col++);
  }
  column->addLayout(lists);
  column->addWidget(heading(tr("Capture camera (2_5)")), 0, Qt::AlignHCenter);
  pnlVideo = new QLabel;
  pnlVideo->setObjectName(QStringLiteral("pnlVideo"));
  pnlVideo->setFixedSize(160, 120);
  pnlVideo->setAlignment(Qt::AlignCenter);
  pnlVideo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  column->addWidget(pnlVideo, 0, Qt::AlignHCenter);

  auto* grid = new QGridLayout;
  int line = 0;
  for (PropertyGroup g : {PropertyGroup::Image, PropertyGroup::Control}) {
    grid->addWidget(heading(g == PropertyGroup::Image ? tr("Image properties (web camera)")
                                                      : tr("Camera controls (web camera)")),
                    line, 0, 1, 2);
    auto* manual = new QLabel(tr("manual"));
    manual->setToolTip(tr("Checked: the value set here; unchecked: the camera's automatic"));
    grid->addWidget(manual, line, 3);
    ++line;
    for (int i = 0; i < property_count(g); ++i, ++line) {
      Row& r = row(g, i);
      r.label = new QLabel(QString::fromLatin1(property_name(g, i).data(),
                                               qsizetype(property_name(g, i).size())));
      r.slider = new QSlider(Qt::Horizontal);
      r.slider->setMinimumWidth(210);
      r.slider->setTickPosition(QSlider::TicksBothSides);
      r.value = new QLabel;
      r.value->setMinimumWidth(r.value->fontMetrics().horizontalAdvance(QStringLiteral("-888888")));
      r.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      r.box = new QCheckBox;
      r.box->setToolTip(QStringLiteral("manual"));
      grid->addWidget(r.label, line, 0);
      grid->addWidget(r.slider, line, 1);
      grid->addWidget(r.value, line, 2);
      grid->addWidget(r.box, line, 3);
      connect(r.slider, &QSlider::valueChanged, this, [this, g, i](int v) {
        if (syncing_) return;
        CameraRig& cams = st_.cameras();
        cams.properties.slider_changed(cams.webcam(), g, i, v);
        sync();
      });
      connect(r.box, &QCheckBox::clicked, this, [this, g, i](bool checked) {
        CameraRig& cams = st_.cameras();
        cams.properties.box_clicked(cams.webcam(), g, i, checked);
        sync();
      });
    }
  }
  column->addLayout(grid);
  column->addStretch(1);

  poll_ = new QTimer(this);
  connect(poll_, &QTimer::timeout, this, [this] {
    sync();
    if (isVisible()) update_preview();
  });
  poll_->start(200);
  sync();
}

CameraPanel::Row& CameraPanel::row(PropertyGroup g, int index) {
  return g == PropertyGroup::Image ? image_rows_[size_t(index)] : control_rows_[size_t(index)];
}
const CameraPanel::Row& CameraPanel::row(PropertyGroup g, int index) const {
  return g == PropertyGroup::Image ? image_rows_[size_t(index)] : control_rows_[size_t(index)];
}
QSlider* CameraPanel::slider(PropertyGroup g, int index) const { return row(g, index).slider; }
QCheckBox* CameraPanel::box(PropertyGroup g, int index) const { return row(g, index).box; }
QLabel* CameraPanel::label(PropertyGroup g, int index) const { return row(g, index).label; }
QLabel* CameraPanel::value_label(PropertyGroup g, int index) const { return row(g, index).value; }

void CameraPanel::sync() {
  CameraRig& cams = st_.cameras();
  if (cams.revision() != lists_seen_) {
    lists_seen_ = cams.revision();
    auto fill = [](QListWidget* w, const std::vector<std::string>& texts, int selected) {
      w->clear();
      for (const std::string& t : texts) w->addItem(from_ansi(t));
      if (selected >= 0 && selected < w->count()) w->item(selected)->setBackground(Qt::lightGray);
    };
    std::vector<std::string> formats;
    for (const FormatEntry& e : cams.ListBox_camsinfo) formats.push_back(e.text);
    fill(ListBox_cams, cams.device_texts(), cams.cams_index);
    fill(ListBox_camsinfo, formats, cams.camsinfo_index);
  }
  const PropertyPanel& p = cams.properties;
  if (p.revision() == panel_seen_) return;
  panel_seen_ = p.revision();
  syncing_ = true;
  for (PropertyGroup g : {PropertyGroup::Image, PropertyGroup::Control})
    for (int i = 0; i < property_count(g); ++i) {
      const PropertyControl& c = p.at(g, i);
      Row& r = row(g, i);
      r.label->setEnabled(c.label_enabled);
      r.slider->setEnabled(c.slider_enabled);
      r.slider->setRange(c.min, c.max);
      r.slider->setTickInterval(c.frequency);
      r.slider->setValue(c.position);
      // The value beside the slider; a disabled one shows none.
      r.value->setText(c.slider_enabled ? QString::number(c.position) : QString());
      r.slider->setToolTip(c.slider_enabled
                               ? tr("%1 (%2 .. %3)").arg(c.position).arg(c.min).arg(c.max)
                               : tr("not supported by this camera"));
      r.box->setEnabled(c.box_enabled);
      r.box->setChecked(c.box_checked);
    }
  syncing_ = false;
}

void CameraPanel::update_preview() {
  CameraStream* cam = st_.cameras().capture();
  if (!cam) {
    pnlVideo->clear();
    return;
  }
  try {
    Bitmap frame;
    cam->grab(frame, 0);
    pnlVideo->setPixmap(QPixmap::fromImage(bitmap_view(frame).scaled(
        pnlVideo->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
  } catch (const std::exception& e) {
    pnlVideo->setText(QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace vorn
