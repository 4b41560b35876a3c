#include "ui/form_chart.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "acquire/image_files.h"
#include "station/station.h"
#include "ui/ansi_text.h"

namespace vorn {

namespace {

QColor qcolor(ColorValue c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

SceneRect scene_rect(const QRectF& r) { return {r.left(), r.top(), r.right(), r.bottom()}; }

// At most this many point marks get a colour of their own; the others keep
// the series' colour.
constexpr qsizetype kMaxOwnColours = 2000;

}  // namespace

// ---- ChartView ---------------------------------------------------------------------

ChartLayout ChartView::chart_layout() const {
  QChart* c = chart();
  ChartLayout l;
  l.chart = scene_rect(mapFromScene(c->sceneBoundingRect()).boundingRect());
  l.plot = scene_rect(mapFromScene(c->mapToScene(c->plotArea())).boundingRect());
  const QList<QAbstractAxis*> tops = c->axes(Qt::Horizontal);
  l.top_right_axes = std::any_of(tops.begin(), tops.end(), [](QAbstractAxis* a) {
    return a->alignment() == Qt::AlignTop && a->isVisible();
  });
  if (c->legend()->isVisible())
    l.legend = scene_rect(mapFromScene(c->legend()->sceneBoundingRect()).boundingRect());
  for (QGraphicsItem* item : c->childItems()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (text && text->isVisible() && text->toPlainText() == c->title())
      l.title = scene_rect(mapFromScene(text->sceneBoundingRect()).boundingRect());
  }
  return l;
}

void ChartView::mousePressEvent(QMouseEvent* e) {
  const QPointF p = e->position();
  emit hit(classify_chart_click(chart_layout(), p.x(), p.y()));
  QChartView::mousePressEvent(e);
}

void ChartView::wheelEvent(QWheelEvent* e) {
  if (const int d = e->angleDelta().y()) chart()->zoom(wheel_zoom_factor(d));
  e->accept();
}

// ---- FormChart ---------------------------------------------------------------------

FormChart::FormChart(Station& st, QWidget* parent)
    : QWidget(parent, Qt::Window), st_(st), model_(st.plots.sfr_chart) {
  setObjectName(QStringLiteral("Form_chart"));
  setWindowTitle(QStringLiteral("Chart"));
  setAttribute(Qt::WA_QuitOnClose, false);
  QFont font(QStringLiteral("Consolas"));
  font.setStyleHint(QFont::Monospace);
  setFont(font);

  auto* chart = new QChart;
  chart->setTitle(from_ansi(model_.Chart1.title()));
  axis_x_ = new QValueAxis;
  axis_y_ = new QValueAxis;
  axis_x_->setTitleText(QString::fromLatin1(kSfrBottomAxisTitle));
  axis_y_->setTitleText(QString::fromLatin1(kSfrLeftAxisTitle));
  chart->addAxis(axis_x_, Qt::AlignBottom);
  chart->addAxis(axis_y_, Qt::AlignLeft);
  // The top and right pair scales the e-SFR curve; shown while it has points.
  top_x_ = new QValueAxis;
  right_y_ = new QValueAxis;
  top_x_->setTitleText(QString::fromLatin1(kSfrTopAxisTitle));
  right_y_->setTitleText(QString::fromLatin1(kSfrRightAxisTitle));
  chart->addAxis(top_x_, Qt::AlignTop);
  chart->addAxis(right_y_, Qt::AlignRight);
  for (int s = 0; s < model_.Chart1.series_count(); ++s) {
    const SeriesDesign& d = model_.Chart1.design(s);
    QXYSeries* ser = nullptr;
    if (d.kind == SeriesKind::Points) {
      auto* sc = new QScatterSeries;
      sc->setMarkerShape(d.shape == PointShape::Diamond ? QScatterSeries::MarkerShapeRotatedRectangle
                                                        : QScatterSeries::MarkerShapeCircle);
      sc->setMarkerSize(d.point_size);
      ser = sc;
    } else {
      auto* line = new QLineSeries;
      line->setPointsVisible(true);
      line->setMarkerSize(d.point_size);
      ser = line;
    }
    ser->setName(from_ansi(d.title));
    ser->setColor(qcolor(d.color));
    chart->addSeries(ser);
    const bool top_right = d.axes == ChartAxes::TopRight;
    ser->attachAxis(top_right ? top_x_ : axis_x_);
    ser->attachAxis(top_right ? right_y_ : axis_y_);
    connect(ser, &QXYSeries::clicked, this,
            [this](const QPointF& p) { model_.click_series(p.x(), p.y()); });
    series_.push_back(ser);
  }
  Chart1 = new ChartView(chart);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart1->setRenderHint(QPainter::Antialiasing);
  Chart1->setMinimumSize(200, 150);
  connect(Chart1, &ChartView::hit, this, [this](ChartHit h) { on_hit(h); });

  // Panel1: the chart above, the buttons below; Memo1 on the right.
  auto* buttons = new QHBoxLayout;
  const auto rows = sfr_series();
  for (size_t s = 0; s < rows.size(); ++s) {
    if (!rows[s].button) continue;
    auto* b = new QPushButton(QString::fromLatin1(rows[s].button));
    connect(b, &QPushButton::clicked, this, [this, s] {
      model_.toggle_series(int(s));
      sync();
    });
    buttons->addWidget(b);
    buttons_.push_back(b);
  }
  buttons->addStretch(1);
  auto* generate = new QPushButton(QStringLiteral("Generate result data"));
  connect(generate, &QPushButton::clicked, this, [this] { generate_result_data(); });
  buttons->addWidget(generate);
  buttons_.push_back(generate);

  auto* Panel1 = new QWidget;
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* panel = new QVBoxLayout(Panel1);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->addWidget(Chart1, 1);
  panel->addLayout(buttons);

  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFixedWidth(228);
  for (const std::string& l : model_.Memo1.lines()) Memo1->appendPlainText(from_ansi(l));
  model_.Memo1.set_observer([this](MessageList::Change c, const std::string& line) {
    if (c == MessageList::Change::Cleared)
      Memo1->clear();
    else
      Memo1->appendPlainText(from_ansi(line));
  });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(Panel1, 1);
  row->addWidget(Memo1);
  resize(988, 545);

  // The model changes inside commands; the window catches up between them.
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this] {
    if (isVisible()) sync();
  });
  poll->start(100);

  sync();
}

FormChart::~FormChart() { model_.Memo1.set_observer(nullptr); }

Bitmap FormChart::chart_picture() { return NormalizeTo24Bit(picture()); }

QPushButton* FormChart::button(const QString& caption) const {
  for (QPushButton* b : buttons_)
    if (b->text() == caption) return b;
  return nullptr;
}

void FormChart::sync() {
  const ChartModel& m = model_.Chart1;
  if (m.revision() == synced_) return;
  synced_ = m.revision();
  for (int s = 0; s < m.series_count(); ++s) {
    QXYSeries* ser = series_[size_t(s)];
    const std::vector<PlotPoint>& pts = m.points(s);
    QList<QPointF> list;
    list.reserve(qsizetype(pts.size()));
    for (const PlotPoint& p : pts) list.append(QPointF(p.x, p.y));
    ser->clearPointsConfiguration();
    ser->replace(list);
    // A line whose points all share one colour is drawn in it; otherwise the
    // series keeps its own colour (the legend's) and each differing point
    // mark gets its colour.
    const SeriesDesign& d = m.design(s);
    ColorValue colour = d.color;
    if (d.kind == SeriesKind::Line && !pts.empty() &&
        std::all_of(pts.begin(), pts.end(), [&](const PlotPoint& p) { return p.color == pts.front().color; }))
      colour = pts.front().color;
    ser->setColor(qcolor(colour));
    qsizetype own = 0;
    for (size_t i = 0; i < pts.size() && own < kMaxOwnColours; ++i)
      if (pts[i].color != colour) {
        ser->setPointConfiguration(qsizetype(i), QXYSeries::PointConfiguration::Color,
                                   qcolor(pts[i].color));
        ++own;
      }
    if (auto* sc = qobject_cast<QScatterSeries*>(ser)) {
      if (const auto b = m.brush(s)) sc->setBorderColor(qcolor(*b));
    }
    ser->setVisible(m.active(s));
  }
  // Every series keeps its legend entry, switched-off ones greyed, so the
  // legend can switch them on again.
  const QList<QLegendMarker*> markers = Chart1->chart()->legend()->markers();
  for (QLegendMarker* mk : markers) {
    const int s = int(std::find(series_.begin(), series_.end(), mk->series()) - series_.begin());
    mk->setVisible(true);
    if (s < m.series_count()) mk->setLabelBrush(m.active(s) ? QBrush(Qt::black) : QBrush(Qt::gray));
  }
  // Each axis shows its points on round ticks.
  const auto set_axis = [](QValueAxis* axis, double lo, double hi) {
    const AxisTicks t = round_ticks(lo, hi);
    axis->setRange(t.min, t.max);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(t.min);
    axis->setTickInterval(t.step);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(t.decimals));
  };
  const PlotExtent r = axis_ranges(m.extent());
  set_axis(axis_x_, r.x_min, r.x_max);
  set_axis(axis_y_, r.y_min, r.y_max);
  const PlotExtent t = axis_ranges(m.extent(ChartAxes::TopRight));
  set_axis(top_x_, t.x_min, t.x_max);
  set_axis(right_y_, t.y_min, t.y_max);
  const bool top_right = m.shows_points(ChartAxes::TopRight);
  top_x_->setVisible(top_right);
  right_y_->setVisible(top_right);
}

QImage FormChart::picture() {
  sync();
  // A window that was never shown has no laid-out children yet.
  if (!isVisible() && layout()) layout()->activate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  return grab().toImage();
}

void FormChart::generate_result_data() {
  sync();
  const std::string text =
      model_.generate_result_data(axis_x_->min(), axis_x_->max(), top_x_->min(), top_x_->max());
  if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(from_ansi(text));
}

void FormChart::on_hit(ChartHit where) {
  switch (where) {
    case ChartHit::Title: model_.click_title(); break;
    case ChartHit::Legend: model_.click_legend(); break;
    case ChartHit::Axis: model_.click_axis(); break;
    case ChartHit::Plot:
    case ChartHit::Nothing: return;
  }
  sync();
}

void FormChart::showEvent(QShowEvent* e) {
  sync();
  QWidget::showEvent(e);
}

}  // namespace vorn
