#include "ui/image_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

#include "acquire/image_files.h"
#include "imaging/pixel_transforms.h"
#include "measure/colorimetry.h"

namespace vorn {

namespace {

int clamp_size(int v) { return std::clamp(v, 0, kMaxControlSize); }

void set_text(const QPointer<QLabel>& label, const std::string& text) {
  if (label) label->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

std::optional<MouseButton> button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return std::nullopt;
  }
}

MouseButtons buttons_of(Qt::MouseButtons b) {
  return {bool(b & Qt::LeftButton), bool(b & Qt::RightButton), bool(b & Qt::MiddleButton)};
}

// Wheel forward shrinks, backward enlarges; 0 for a sideways or empty turn.
double wheel_factor(const QWheelEvent* e) {
  const int d = e->angleDelta().y();
  return d > 0 ? 0.8 : d < 0 ? 1.2 : 0.0;
}

QImage const_view(const Bitmap& b) {
  return QImage(b.data(), b.width(), b.height(), qsizetype(b.stride()), QImage::Format_BGR888);
}

ViewSize picture_size(const ImageHolder& h) { return {h.picture.width(), h.picture.height()}; }
ViewSize control_size(const ImageHolder& h) { return {h.control_width, h.control_height}; }
ViewSize viewport_size(const PictureScrollArea& s) {
  return {s.viewport()->width(), s.viewport()->height()};
}
std::optional<ViewPoint> view_point(std::optional<QPoint> p) {
  if (!p) return std::nullopt;
  return ViewPoint{p->x(), p->y()};
}

// The holder's picture stretched to control size `c`.
void stretch_to(ImageHolder& h, ViewSize c) {
  h.auto_size = false;
  h.stretch = true;
  h.control_width = c.width;
  h.control_height = c.height;
  h.changed();
}

}  // namespace

// ------------------------------------------------------------ PictureScrollArea

PictureScrollArea::PictureScrollArea(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void PictureScrollArea::setContent(QWidget* content) {
  content_ = content;
  content_->setParent(viewport());
  content_->move(0, 0);
  content_->show();
  updateRanges();
}

void PictureScrollArea::updateRanges() {
  if (!content_) return;
  const QSize vp = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, content_->width() - vp.width()));
  verticalScrollBar()->setRange(0, std::max(0, content_->height() - vp.height()));
  horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
  verticalScrollBar()->setPageStep(std::max(1, vp.height()));
  content_->move(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void PictureScrollArea::setScroll(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
  if (content_) content_->move(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

int PictureScrollArea::scrollX() const { return horizontalScrollBar()->value(); }
int PictureScrollArea::scrollY() const { return verticalScrollBar()->value(); }

void PictureScrollArea::scrollContentsBy(int, int) {
  if (content_) content_->move(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void PictureScrollArea::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateRanges();
  if (onResize) onResize();
}

void PictureScrollArea::setPlaceholderText(const QString& text) {
  if (text == placeholder_) return;
  placeholder_ = text;
  viewport()->update();
}

void PictureScrollArea::paintEvent(QPaintEvent*) {
  if (placeholder_.isEmpty()) return;
  QPainter p(viewport());
  p.setPen(palette().color(QPalette::PlaceholderText));
  p.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
             placeholder_);
}

void PictureScrollArea::wheelEvent(QWheelEvent* e) {
  if (onWheel) {
    onWheel(e);
    e->accept();
  } else {
    QAbstractScrollArea::wheelEvent(e);
  }
}

void PictureScrollArea::mousePressEvent(QMouseEvent* e) {
  if (onBackgroundPress) onBackgroundPress(e);
  QAbstractScrollArea::mousePressEvent(e);
}

// ------------------------------------------------------------ PictureWidget

PictureWidget::PictureWidget(ImageHolder& holder, QWidget* parent)
    : QWidget(parent), holder_(&holder) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureWidget::syncFromHolder() {
  resize(clamp_size(holder_->control_width), clamp_size(holder_->control_height));
  const Bitmap& b = holder_->picture;
  if (holder_->transparent && !b.empty()) {
    if (cache_.width() != b.width() || cache_.height() != b.height())
      cache_ = QImage(b.width(), b.height(), QImage::Format_ARGB32);
    updateCache(0, 0, b.width() - 1, b.height() - 1);
  } else {
    cache_ = QImage();
  }
  update();
}

void PictureWidget::updateCache(int x0, int y0, int x1, int y1) {
  const Bitmap& b = holder_->picture;
  if (cache_.isNull() || b.empty()) return;
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, b.width() - 1), y1 = std::min(y1, b.height() - 1);
  const Bgr clear = bgr_of(holder_->transparent_color);
  for (int y = y0; y <= y1; ++y) {
    auto* out = reinterpret_cast<QRgb*>(cache_.scanLine(y));
    for (int x = x0; x <= x1; ++x) {
      const Bgr p = b.pixel(x, y);
      out[x] = p == clear ? qRgba(0, 0, 0, 0) : qRgb(p.r, p.g, p.b);
    }
  }
}

void PictureWidget::pictureChanged(int x0, int y0, int x1, int y1) {
  const Bitmap& b = holder_->picture;
  if (b.empty()) return;
  updateCache(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
  const double sx = double(width()) / b.width(), sy = double(height()) / b.height();
  const QRectF r(std::min(x0, x1) * sx, std::min(y0, y1) * sy, (std::abs(x1 - x0) + 1) * sx,
                 (std::abs(y1 - y0) + 1) * sy);
  update(r.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void PictureWidget::paintEvent(QPaintEvent* e) {
  const Bitmap& b = holder_->picture;
  if (b.empty() || width() <= 0 || height() <= 0) return;
  if (holder_->transparent &&
      (cache_.isNull() || cache_.width() != b.width() || cache_.height() != b.height())) {
    // The picture was replaced without a revision step: rebuild rather than
    // paint the see-through colour opaque.
    cache_ = QImage(b.width(), b.height(), QImage::Format_ARGB32);
    updateCache(0, 0, b.width() - 1, b.height() - 1);
  }
  const QImage image = holder_->transparent ? cache_ : const_view(b);
  QPainter p(this);
  // Only the exposed part is scaled: large zooms stay cheap.
  const QRect r = e->rect();
  const double sx = double(b.width()) / width(), sy = double(b.height()) / height();
  p.drawImage(QRectF(r), image, QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
}

void PictureWidget::mousePressEvent(QMouseEvent* e) {
  if (onPress) onPress(e);
  e->accept();
}
void PictureWidget::mouseMoveEvent(QMouseEvent* e) {
  if (onMove) onMove(e);
  e->accept();
}
void PictureWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (onRelease) onRelease(e);
  e->accept();
}

// ------------------------------------------------------------ CropView

CropView::CropView(ImageHolders& holders, const ReadoutLabels& labels, QWidget* parent)
    : QWidget(parent), holders_(holders), labels_(labels) {
  scroll_ = new PictureScrollArea(this);
  scroll_->setObjectName("ScrollBox2");
  crop_ = new PictureWidget(holders_.Image_crop);
  crop_->setObjectName("Image_crop");
  scroll_->setContent(crop_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);

  crop_->onPress = [this](QMouseEvent* e) { press(e, true); };
  crop_->onMove = [this](QMouseEvent* e) { move(e); };
  crop_->onRelease = [this](QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = false;
  };
  scroll_->onBackgroundPress = [this](QMouseEvent* e) { press(e, false); };
  scroll_->onWheel = [this](QWheelEvent* e) {
    const double f = wheel_factor(e);
    const QPoint at = e->position().toPoint();
    if (f != 0) zoomStep(f, crop_->mapFrom(scroll_->viewport(), at), at);
  };
  refresh();
}

void CropView::refresh() {
  if (holders_.Image_crop.revision == seen_) return;
  seen_ = holders_.Image_crop.revision;
  crop_->syncFromHolder();
  scroll_->updateRanges();
}

void CropView::FitImage() {
  ImageHolder& h = holders_.Image_crop;
  auto r = vorn::FitImage(picture_size(h), viewport_size(*scroll_));
  if (!r) return;
  stretch_to(h, *r);
  refresh();
  scroll_->setScroll(0, 0);
}

void CropView::zoomStep(double f, QPoint p, std::optional<QPoint> pointer) {
  ImageHolder& h = holders_.Image_crop;
  auto r = ZoomStep(picture_size(h), control_size(h), f, {p.x(), p.y()}, viewport_size(*scroll_),
                    view_point(pointer));
  if (!r) return;
  stretch_to(h, r->control);
  refresh();
  if (!r->one_to_one) scroll_->setScroll(r->scroll_x, r->scroll_y);
}

void CropView::press(QMouseEvent* e, bool on_picture) {
  if (e->modifiers() & Qt::ShiftModifier) {
    emit debugPanelToggleRequested();
    return;
  }
  if (!on_picture) return;
  if (e->button() == Qt::MiddleButton) {
    ImageHolder& h = holders_.Image_crop;
    h.control_width = h.picture.width();
    h.control_height = h.picture.height();
    h.changed();
    refresh();
  } else if (e->button() == Qt::LeftButton) {
    dragging_ = true;
    drag_pointer_ = e->globalPosition();
    drag_x_ = scroll_->scrollX();
    drag_y_ = scroll_->scrollY();
  }
}

void CropView::move(QMouseEvent* e) {
  if (dragging_ && (e->buttons() & Qt::LeftButton)) {
    // The picture follows the pointer.
    const QPointF d = e->globalPosition() - drag_pointer_;
    scroll_->setScroll(drag_x_ - int(d.x()), drag_y_ - int(d.y()));
  }
  const ImageHolder& h = holders_.Image_crop;
  const QPoint p = e->position().toPoint();
  auto r = crop_readout(picture_size(h), control_size(h), p.x(), p.y());
  if (!r) return;
  set_text(labels_.Label_crop_image_xy, crop_picture_size_label(h.picture.width(), h.picture.height()));
  set_text(labels_.Label_crop_xy, crop_position_label(r->fx, r->fy));
  if (r->pixel) {
    const Bgr c = h.picture.pixel(r->pixel->x, r->pixel->y);
    set_text(labels_.Label_color, crop_color_label(c.r, c.g, c.b, GreyOfColor(color_of(c))));
  }
}

// ------------------------------------------------------------ ImageView

ImageView::ImageView(ImageHolders& holders, MessageList& list_box, QWidget* parent)
    : QWidget(parent), holders_(holders), list_(list_box) {
  auto make_label = [](const char* name) {
    auto* l = new QLabel;
    l->setObjectName(name);
    return QPointer<QLabel>(l);
  };
  labels_.Label_color = make_label("Label_color");
  labels_.LabelLab = make_label("LabelLab");
  labels_.Label_crop_xy = make_label("Label_crop_xy");
  labels_.Label_crop_image_xy = make_label("Label_crop_image_xy");
  labels_.Label1 = make_label("Label1");
  labels_.Label2 = make_label("Label2");

  scroll_ = new PictureScrollArea(this);
  scroll_->setObjectName("ScrollBox1");
  canvas_ = new QWidget;
  image1_ = new PictureWidget(holders_.Image1, canvas_);
  image1_->setObjectName("Image1");
  overlay_ = new PictureWidget(holders_.Image2, canvas_);
  overlay_->setObjectName("Image2");
  overlay_->raise();
  scroll_->setContent(canvas_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);

  overlay_->onPress = [this](QMouseEvent* e) {
    if (auto b = button_of(e->button())) {
      const QPoint p = e->position().toPoint();
      apply(overlay_mouse_down(state_, *b, p.x(), p.y(), geometry()));
    }
  };
  overlay_->onMove = [this](QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    apply(overlay_mouse_move(state_, buttons_of(e->buttons()), p.x(), p.y(), geometry()));
  };
  overlay_->onRelease = [this](QMouseEvent* e) {
    if (auto b = button_of(e->button())) {
      const QPoint p = e->position().toPoint();
      apply(overlay_mouse_up(state_, *b, buttons_of(e->buttons()), p.x(), p.y(), geometry()));
    }
  };
  scroll_->onWheel = [this](QWheelEvent* e) {
    const double f = wheel_factor(e);
    const QPoint at = e->position().toPoint();
    if (f != 0) zoomStep(f, image1_->mapFrom(scroll_->viewport(), at), at);
  };
  // A fitted picture follows the view's size (window resized, Debug Screen
  // shown or hidden).
  scroll_->onResize = [this] {
    if (fitted_) FitImage();
  };

  crop_view_ = new CropView(holders_, labels_);
  crop_view_->setObjectName("CropView");
  connect(crop_view_, &CropView::debugPanelToggleRequested, this,
          &ImageView::debugPanelToggleRequested);

  poll_ = new QTimer(this);
  connect(poll_, &QTimer::timeout, this, &ImageView::refresh);
  poll_->start(100);
  refresh();
}

ImageView::~ImageView() {
  // Labels and the crop view that were never placed are still ours.
  for (QPointer<QLabel>* l : {&labels_.Label_color, &labels_.LabelLab, &labels_.Label_crop_xy,
                              &labels_.Label_crop_image_xy, &labels_.Label1, &labels_.Label2})
    if (*l && !(*l)->parent()) delete l->data();
  if (crop_view_ && !crop_view_->parent()) delete crop_view_.data();
}

OverlayGeometry ImageView::geometry() const {
  const ImageHolder& h = holders_.Image1;
  return {picture_size(h), control_size(h), {scroll_->scrollX(), scroll_->scrollY()}};
}

void ImageView::syncSizes() {
  canvas_->resize(std::max(image1_->width(), overlay_->width()),
                  std::max(image1_->height(), overlay_->height()));
  scroll_->updateRanges();
}

void ImageView::refresh() {
  const ImageHolder& h1 = holders_.Image1;
  if (h1.picture.width() != last_width_ || h1.picture.height() != last_height_) {
    // A picture of another size is a new picture: old crop state is void.
    if (last_width_ >= 0) state_.picture_loaded();
    last_width_ = h1.picture.width();
    last_height_ = h1.picture.height();
  }
  bool changed = false;
  if (holders_.Image1.revision != seen1_) {
    seen1_ = holders_.Image1.revision;
    image1_->syncFromHolder();
    changed = true;
  }
  if (holders_.Image2.revision != seen2_) {
    seen2_ = holders_.Image2.revision;
    overlay_->syncFromHolder();
    changed = true;
  }
  if (changed) syncSizes();
  if (crop_view_) crop_view_->refresh();
  scroll_->setPlaceholderText(
      h1.picture.empty() ? tr("No picture yet.\nOpen one with File > Open picture... (Ctrl+O), or drop "
                              "a picture file here.")
                         : QString());
  // A newly loaded picture is shown whole.
  if (holders_.picture_loads != seen_loads_) {
    seen_loads_ = holders_.picture_loads;
    FitImage();
  }
}

void ImageView::pictureLoaded() {
  state_.picture_loaded();
  refresh();
}

void ImageView::overlayFollowsImage1() {
  stretch_to(holders_.Image2, control_size(holders_.Image1));
}

void ImageView::FitImage() {
  ImageHolder& h = holders_.Image1;
  auto r = vorn::FitImage(picture_size(h), viewport_size(*scroll_));
  if (!r) return;
  fitted_ = true;
  if (h.control_width != r->width || h.control_height != r->height) {
    stretch_to(h, *r);
    overlayFollowsImage1();
    refresh();
  }
  scroll_->setScroll(0, 0);
}

void ImageView::ZoomTo(int CenterX, int CenterY, double ZoomBy) {
  ImageHolder& h = holders_.Image1;
  auto r = vorn::ZoomTo(CenterX, CenterY, ZoomBy, picture_size(h), control_size(h),
                        viewport_size(*scroll_));
  if (!r) return;
  fitted_ = false;
  // Scroll while the zoomed size is in place, then settle the final size.
  stretch_to(h, r->zoomed);
  overlayFollowsImage1();
  refresh();
  scroll_->setScroll(r->scroll_x, r->scroll_y);
  state_.current = r->current;
  if (h.control_width != r->control.width || h.control_height != r->control.height) {
    h.control_width = r->control.width;
    h.control_height = r->control.height;
    h.changed();
    overlayFollowsImage1();
    refresh();
  }
}

void ImageView::zoomStep(double f, QPoint p, std::optional<QPoint> pointer) {
  ImageHolder& h = holders_.Image1;
  auto r = ZoomStep(picture_size(h), control_size(h), f, {p.x(), p.y()}, viewport_size(*scroll_),
                    view_point(pointer));
  if (!r) return;
  fitted_ = false;
  stretch_to(h, r->control);
  overlayFollowsImage1();
  refresh();
  if (!r->one_to_one) scroll_->setScroll(r->scroll_x, r->scroll_y);
}

void ImageView::apply(const std::vector<ViewAction>& actions) {
  for (const ViewAction& a : actions) {
    switch (a.kind) {
      case ViewAction::Kind::ResetZoom: {
        zoomStep(0, {});
        try {
          PrepareOverlay(holders_.Image1, holders_.Image2);
        } catch (const std::exception& e) {
          list_.add(std::string("Overlay not prepared: ") + e.what());
        }
        refresh();
        break;
      }
      case ViewAction::Kind::SetLabel1: set_text(labels_.Label1, a.text); break;
      case ViewAction::Kind::SetLabel2: set_text(labels_.Label2, a.text); break;
      case ViewAction::Kind::DrawRect: drawRect(a); break;
      case ViewAction::Kind::PanTo:
        scroll_->setScroll(pan_scroll_position(a.a.x, scroll_->horizontalScrollBar()->maximum(), 0),
                           pan_scroll_position(a.a.y, scroll_->verticalScrollBar()->maximum(), 0));
        break;
      case ViewAction::Kind::Message: list_.add(a.text); break;
      case ViewAction::Kind::Crop: {
        try {
          CropToImage(holders_.Image1, holders_.Image_crop, a.a.x, a.a.y, a.b.x, a.b.y);
          NormalizeTo24Bit(holders_.Image_crop);
          holders_.Image_crop.show_one_to_one();
        } catch (const std::exception& e) {
          list_.add(std::string("Crop failed: ") + e.what());
          break;
        }
        refresh();
        emit cropChanged();
        break;
      }
      case ViewAction::Kind::PixelReadout: pixelReadout(a.a.x, a.a.y); break;
    }
  }
}

void ImageView::drawRect(const ViewAction& a) {
  ImageHolder& ov = holders_.Image2;
  const int bw = holders_.Image1.picture.width(), bh = holders_.Image1.picture.height();
  if (ov.picture.empty() || bw <= 0 || bh <= 0) return;
  // Working-image pixels to overlay pixels (the same unless the overlay was
  // made at the displayed size).
  const double sx = double(ov.picture.width()) / bw, sy = double(ov.picture.height()) / bh;
  auto X = [&](int x) { return int(x * sx); };
  auto Y = [&](int y) { return int(y * sy); };
  const CanvasState saved = ov.canvas_state;
  Canvas c = ov.canvas();
  c.pen().style = PenStyle::Clear;
  c.brush() = Brush{ov.transparent_color, BrushStyle::Solid};
  c.fill_rect(X(a.wipe_a.x), Y(a.wipe_a.y), X(a.wipe_b.x), Y(a.wipe_b.y));
  c.pen() = Pen{clRed, 2, PenStyle::Solid, PenMode::Copy};
  c.brush().style = BrushStyle::Clear;
  c.rectangle(X(a.a.x), Y(a.a.y), X(a.b.x), Y(a.b.y));
  ov.canvas_state = saved;
  // Repaint only the touched area; the overlay's revision moves for other
  // observers without forcing a full rebuild here.
  overlay_->pictureChanged(X(a.wipe_a.x) - 2, Y(a.wipe_a.y) - 2, X(a.wipe_b.x) + 2,
                           Y(a.wipe_b.y) + 2);
  ++ov.revision;
  seen2_ = ov.revision;
}

void ImageView::pixelReadout(int X, int Y) {
  const ImageHolder& h = holders_.Image1;
  auto p = pixel_readout_point(picture_size(h), control_size(h), X, Y);
  if (!p) return;
  const Bgr c = h.picture.pixel(p->x, p->y);
  set_text(labels_.Label_color, color_label(c.r, c.g, c.b, GreyOfColor(color_of(c))));
  const Lab lab = RgbToLab(c.r, c.g, c.b);
  set_text(labels_.LabelLab, lab_label(lab.L, lab.a, lab.b));
  set_text(labels_.Label_crop_xy, position_label(p->x, p->y));
  set_text(labels_.Label_crop_image_xy, picture_size_label(h.picture.width(), h.picture.height()));
}

}  // namespace vorn
