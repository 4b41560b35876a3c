#include "ui/form_color_space.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <algorithm>

#include "acquire/image_files.h"
#include "station/station.h"
#include "ui/ansi_text.h"

namespace vorn {

namespace {

// Client area of the window as designed.
constexpr int kClientWidth = 1540, kClientHeight = 845;
// Largest window a placement may ask for: the desktop, but at least the
// captured size. Beyond it the window system would allocate a backing store
// of whatever size a slot holds.
QSize largest_window() {
  QSize s(kCaptureWidth, kCaptureHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    s = s.expandedTo(screen->availableVirtualGeometry().size());
  return s;
}

QPixmap pixmap_of(Bitmap& b) { return QPixmap::fromImage(bitmap_view(b).copy()); }

QColor qcolor(ColorValue c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

FormColorSpace::FormColorSpace(Station& st, QWidget* parent)
    : QWidget(parent, Qt::Window), st_(st), model_(st.plots.color_space) {
  setObjectName(QStringLiteral("Form_Color_space"));
  setWindowTitle(QStringLiteral("Color Space"));
  setAttribute(Qt::WA_QuitOnClose, false);
  setAutoFillBackground(true);
  setPalette(QPalette(Qt::white));

  Image2 = new QLabel(this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setScaledContents(true);
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAutoFillBackground(true);
  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setScaledContents(true);
  Image1->setGeometry(0, 0, kPlotWidth, kPlotHeight);
  resize(kClientWidth, kClientHeight);
  sync();
}

FormColorSpace::~FormColorSpace() = default;

QLabel* FormColorSpace::plot_label(const QString& name) const {
  for (QLabel* l : labels_)
    if (l->objectName() == name) return l;
  return nullptr;
}

void FormColorSpace::resizeEvent(QResizeEvent* e) {
  Image2->setGeometry(rect());
  Panel1->setGeometry(rect());
  QWidget::resizeEvent(e);
}

void FormColorSpace::sync() {
  if (model_.revision() == synced_) return;
  synced_ = model_.revision();
  // The background is drawn by the first plot; until then both are blank.
  if (Image2->pixmap().isNull() && model_.has_background()) {
    Bitmap background = model_.background();
    Image2->setPixmap(pixmap_of(background));
  }
  if (!model_.Image1.picture.empty()) Image1->setPixmap(pixmap_of(model_.Image1.picture));
  for (QLabel* l : labels_) delete l;
  labels_.clear();
  for (const PlotLabel& p : model_.labels) {
    auto* l = new QLabel(from_ansi(p.text), Panel1);
    l->setObjectName(from_ansi(p.name));
    QFont f = l->font();
    f.setPointSize(p.font_size);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, qcolor(p.color));
    l->setPalette(pal);
    l->adjustSize();
    l->move(p.left, p.top);
    l->show();
    labels_.push_back(l);
  }
}

Bitmap FormColorSpace::show_and_capture() {
  sync();
  Image1->setGeometry(0, 0, kPlotWidth, kPlotHeight);
  resize(kCaptureWidth, kCaptureHeight);
  show();
  QCoreApplication::sendPostedEvents();
  return NormalizeTo24Bit(grab().toImage());
}

void FormColorSpace::place() {
  const WindowPlacement& p = model_.placement;
  // A placement without area (the state before any command 49) leaves the
  // window out of sight, as a window of 0 x 0 pixels would be.
  if (p.width <= 0 || p.height <= 0) {
    hide();
    move(p.left, p.top);
    return;
  }
  const QSize most = largest_window();
  setGeometry(p.left, p.top, std::min(p.width, most.width()), std::min(p.height, most.height()));
}

void FormColorSpace::after_plot() {
  sync();
  place();
  const PlotSize fit = fit_plot(kPlotWidth, kPlotHeight, width(), height());  // Panel1 fills the window
  if (fit.width <= 0 || fit.height <= 0) return;
  Image1->setGeometry(0, 0, fit.width, fit.height);
  resize(fit.width, height());
}

}  // namespace vorn
