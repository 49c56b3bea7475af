/*
 * Fills a dark full-screen window with figures fetched from one service address, and keeps them
 * current with a timer. The AnalyticsScreen constructor lays out the header, cells and panels once
 * and keeps pointers to the labels, charts and list columns; load() then fetches an answer and
 * show_answer() writes it into those same widgets, so building must come before loading. Closing
 * the window stops the timer and drops a pending answer. ScreenPage is the ordinary page in the
 * main window that creates this window, and it holds only a weak pointer to it because the window
 * deletes itself on close.
 */
#include "client/pages/office/analytics_screen.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/pages/office/figure_jumps.h"
#include "client/pages/office/figure_widgets.h"
#include "client/widgets/screen_fit.h"

namespace tamsu::client {

namespace {

constexpr int kRefreshMs = 60000;
// The screen's own dark colours.
constexpr const char* kBackground = "#0B1F1C";
constexpr const char* kPanel = "#12352F";
constexpr const char* kPanelLine = "#1E4A42";
constexpr const char* kTrack = "#1A3D36";
constexpr const char* kBright = "#E8FFF6";
constexpr const char* kLabel = "#A7D4C8";

// One key figure: `key` is looked up in the answer's "totals" object, while `title` is both the
// caption and the end of the cell's object name. `jump` is a function, so the Jump is made when
// the cells are built and not during static initialisation.
struct Cell {
  const char* key;
  const char* title;
  Jump (*jump)();
};
// The order here is the order on screen, left to right. The calls are wrapped in captureless
// lambdas, which convert to the plain function pointer in Cell; this fixes the page name for
// page_jump and picks the argument-free call of living_jump and disputes_jump, which can also take
// a filter.
const Cell kCells[] = {
    {"living", "在世居民", [] { return living_jump(); }},
    {"households", "户籍户", [] { return households_jump(); }},
    {"houses", "房屋", [] { return page_jump("houses"); }},
    {"visits_month", "本月走访", [] { return page_jump("visits"); }},
    {"disputes_open", "未办结诉求", [] { return disputes_jump(); }},
    {"deceased", "已故档案", [] { return deceased_jump(); }},
};

double number(const QJsonValue& v) { return v.toVariant().toDouble(); }

// Returns the frame and hands its column back through `body`, already holding the title. Callers
// that reuse one variable must finish filling a panel before they ask for the next.
QFrame* panel(const QString& title, QVBoxLayout*& body) {
  auto* p = new QFrame;
  p->setProperty("role", "panel");
  // The selector names the role property because QLabel is itself a QFrame: a bare QFrame rule
  // would draw this border and background around the labels inside as well.
  p->setStyleSheet(
      QStringLiteral("QFrame[role=\"panel\"]{background:%1;border:1px solid %2;border-radius:12px;}")
          .arg(kPanel, kPanelLine));
  body = new QVBoxLayout(p);
  body->setContentsMargins(16, 12, 16, 12);
  body->setSpacing(8);
  body->addWidget(text_label(title, font_ui(14, true), kBright));
  return p;
}

// A panel's list of bars, scrolling when a township's many grids make it
// longer than the screen is high.
QScrollArea* scrolling_list(QVBoxLayout*& column) {
  // The scroll area's inner column comes back through the reference, which is how specials_ and
  // grids_ get their value in build_panels().
  QScrollArea* scroll = transparent_scroll(column, nullptr);
  // A thin bar in the screen's own colours.
  scroll->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical{background:%1;width:8px;border:none;margin:0;}"
                     "QScrollBar::handle:vertical{background:%2;border-radius:4px;min-height:24px;}"
                     "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                     "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
          .arg(kTrack, "#2FA88A"));
  // Serves until the first answer; show_answer() calls clear_layout() on the column and adds a new
  // stretch below the bars.
  column->addStretch(1);
  return scroll;
}

// Both lists share these sizes, so their label, bar and value columns match across the two panels;
// only the bar colour differs.
BarStyle screen_bars(const QString& bar_color) {
  BarStyle s;
  s.label_width = 90;
  s.span = 240;
  s.value_width = 50;
  s.bar_height = 14;
  s.shortest = 6;
  s.label_color = kLabel;
  s.bar_color = bar_color;
  s.track_color = kTrack;
  s.value_color = kBright;
  s.link_color = kBright;
  s.font_size = 11;
  return s;
}

QChartView* chart_view() {
  auto* chart = new QChart;
  chart->setBackgroundBrush(QColor(kPanel));
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->legend()->hide();
  // Each refresh replaces the series, so an animation would play again every time new figures
  // arrive.
  chart->setAnimationOptions(QChart::NoAnimation);
  auto* view = new QChartView(chart);
  view->setRenderHint(QPainter::Antialiasing);
  view->setStyleSheet("background:transparent;border:none;");
  view->setMinimumHeight(200);
  return view;
}

// Empties a chart before it is filled again; without this each refresh would add another series
// and another pair of axes to the old ones.
void clear_chart(QChart* chart) {
  chart->removeAllSeries();
  // removeAllSeries() deletes the series it removes, but removeAxis() passes ownership back to the
  // caller, so the axis has to be deleted here. axes() returns a list of its own, which makes
  // removing during the loop harmless.
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
}

// Bars over categories, themed for the dark screen.
void set_bars(QChartView* view, const QStringList& categories, const QList<double>& values,
              const QColor& color) {
  QChart* chart = view->chart();
  clear_chart(chart);
  auto* set = new QBarSet("人数");
  for (double v : values) *set << v;
  set->setColor(color);
  set->setBorderColor(color);
  set->setLabelColor(QColor(kBright));
  auto* series = new QBarSeries;
  series->append(set);
  series->setLabelsVisible(true);
  series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
  chart->addSeries(series);
  auto* x = new QBarCategoryAxis;
  x->append(categories);
  auto* y = new QValueAxis;
  // max_element on an empty list returns end(), which must not be dereferenced, so an empty answer
  // uses 1 instead.
  const double top = values.isEmpty() ? 1 : *std::max_element(values.begin(), values.end());
  // Leaves about 15% of headroom for the labels drawn above the bars: a highest value of 50 gives
  // 57.5, rounded up to 58, and applyNiceNumbers() then adjusts the range to round ticks. The
  // lower bound of 1 keeps the axis from collapsing to 0..0 when all values are zero.
  y->setRange(0, std::max(1.0, std::ceil(top * 1.15)));
  y->applyNiceNumbers();
  y->setLabelFormat("%d");
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(x), static_cast<QAbstractAxis*>(y)}) {
    axis->setLabelsBrush(QColor(kLabel));
    axis->setLabelsFont(font_ui(10));
    axis->setLinePenColor(QColor(kPanelLine));
    axis->setGridLineColor(QColor(kPanelLine));
  }
  // attachAxis() works only with an axis and a series that already belong to the same chart, so
  // both axes are added first.
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
}

// Draws the parts as a ring whose legend carries names and shares. Unlike set_bars() it adds no
// axes, and it turns on the legend that chart_view() hid.
void set_pie(QChartView* view, const QList<QPair<QString, double>>& parts) {
  QChart* chart = view->chart();
  clear_chart(chart);
  auto* series = new QPieSeries;
  series->setHoleSize(0.5);
  const QStringList colors = {C("accent_glow"), C("side_text"), C("side_muted"), C("card_head_line"),
                              C("accent")};
  double whole = 0;
  for (const auto& [name, n] : parts) whole += n;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const auto& [name, n] = parts[i];
    // The share is worked out here with one decimal: 30 out of 80 gives "37.5%". When the parts
    // sum to zero the division is skipped and each reads "0%".
    const QString share = whole > 0 ? QString::number(n * 100 / whole, 'f', 1) + "%" : QStringLiteral("0%");
    QPieSlice* slice = series->append(name + " " + share, n);
    // Colours repeat after the fifth slice, so a sixth takes the first colour again. The border in
    // the panel's colour shows as a gap between neighbours.
    slice->setColor(QColor(colors[i % colors.size()]));
    slice->setBorderColor(QColor(kPanel));
  }
  chart->addSeries(series);
  // Names and shares under the ring, where long ones are not cut.
  QLegend* legend = chart->legend();
  legend->setAlignment(Qt::AlignBottom);
  legend->setLabelColor(QColor(kBright));
  legend->setFont(font_ui(10));
  legend->show();
}

}  // namespace

// Qt::Window makes this a top-level window although it has a parent, so it still dies with its
// owner. With WA_DeleteOnClose, a pointer to it must not be used after closing; ScreenPage keeps a
// QPointer for that reason.
AnalyticsScreen::AnalyticsScreen(Workspace& ws, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint), ws_(ws) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("AnalyticsScreen");
  setWindowTitle("塔穗系统 · 统计分析大屏");
  setStyleSheet(QStringLiteral("QWidget#AnalyticsScreen{background:%1;}").arg(kBackground));
  // Auto fill paints with the palette's Window colour, so the palette below is given the same
  // colour as the style sheet.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(kBackground));
  setPalette(pal);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(28, 20, 28, 24);
  root->setSpacing(16);
  root->addWidget(build_header());
  root->addWidget(build_cells());
  root->addWidget(build_panels(), 1);

  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &AnalyticsScreen::load);
  refresh_.start();
  // Where the window cannot be maximised; never beyond the screen it opens
  // on.
  fit_to_screen(this, QSize(1280, 800), owner);
  // Fetches at once instead of leaving the window blank for the first interval. load_started is
  // emitted here inside the constructor, so a listener connected afterwards misses it for this
  // first call.
  load();
}

QWidget* AnalyticsScreen::build_header() {
  auto* head = new QWidget;
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(text_label("塔穗系统", font_display(28, true), kBright));
  row->addWidget(text_label("统计分析大屏", font_ui(16), "#7CB8A8"), 0, Qt::AlignBottom);
  row->addStretch(1);
  refreshed_ = text_label("", font_ui(12), "#6A9E92");
  refreshed_->setObjectName("refreshed");
  row->addWidget(refreshed_);
  auto* close = new QPushButton("关闭 (Esc)");
  close->setObjectName("close");
  close->setCursor(Qt::PointingHandCursor);
  close->setFixedHeight(34);
  close->setStyleSheet(QStringLiteral("QPushButton{background:#1A3D36;color:%1;border:none;border-radius:8px;"
                                      "padding:0 16px;}QPushButton:hover{background:#245248;}")
                           .arg(kBright));
  // Goes through QWidget::close, as Escape does, so closeEvent() gets to stop the timer.
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  row->addWidget(close);
  return head;
}

QWidget* AnalyticsScreen::build_cells() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  for (const Cell& c : kCells) {
    auto* cell = new ClickableFrame;
    // cell() finds the frame by this name, so the prefix and the title must stay in step with it.
    cell->setObjectName(QStringLiteral("cell_") + c.title);
    cell->setProperty("role", "cell");
    cell->setStyleSheet(
        QStringLiteral("QFrame[role=\"cell\"]{background:%1;border:1px solid %2;border-radius:12px;}")
            .arg(kPanel, kPanelLine));
    auto* col = new QVBoxLayout(cell);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(4);
    col->addWidget(text_label(c.title, font_ui(12), kLabel));
    QLabel* value = text_label("-", font_display(26, true), kBright);
    value->setObjectName("value");
    col->addWidget(value);
    // Keeps the totals key beside its label, so show_answer() can fill the cells without knowing
    // their titles or order.
    values_.append({c.key, value});
    cell->set_clickable(true);
    Workspace* ws = &ws_;
    const Jump jump = c.jump();
    // Closes first because this window stays on top and would cover the page the jump opens.
    // Deletion on close is deferred to the event loop, so the captured `ws` and `jump` are still
    // alive for the next call.
    connect(cell, &ClickableFrame::clicked, this, [this, ws, jump] {
      close();
      jump.go(*ws);
    });
    row->addWidget(cell, 1);
  }
  return box;
}

QWidget* AnalyticsScreen::build_panels() {
  auto* box = new QWidget;
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(14);
  // Each panel() call below points this at the new panel's column, so the lines after a call fill
  // that panel and no earlier one.
  QVBoxLayout* body = nullptr;

  QFrame* ages = panel("年龄结构", body);
  auto* charts = new QHBoxLayout;
  age_chart_ = chart_view();
  age_chart_->setObjectName("age_chart");
  gender_chart_ = chart_view();
  gender_chart_->setObjectName("gender_chart");
  charts->addWidget(age_chart_, 3);
  charts->addWidget(gender_chart_, 2);
  body->addLayout(charts, 1);
  grid->addWidget(ages, 0, 0);

  QFrame* specials = panel("专项档案", body);
  body->addWidget(scrolling_list(specials_), 1);
  grid->addWidget(specials, 0, 1);

  QFrame* trends = panel("近六月走访", body);
  trend_chart_ = chart_view();
  trend_chart_->setObjectName("trend_chart");
  body->addWidget(trend_chart_, 1);
  grid->addWidget(trends, 1, 0);

  QFrame* heat = panel("网格走访覆盖率 %", body);
  body->addWidget(scrolling_list(grids_), 1);
  grid->addWidget(heat, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(0, 1);
  grid->setRowStretch(1, 1);
  return box;
}

// Changes the pace of the running timer. Values below 1 are raised to 1, since an interval of 0
// would fire on every pass of the event loop.
void AnalyticsScreen::set_refresh_interval(int ms) { refresh_.setInterval(std::max(1, ms)); }

QString AnalyticsScreen::refresh_text() const { return refreshed_->text(); }

ClickableFrame* AnalyticsScreen::cell(const QString& title) const {
  return findChild<ClickableFrame*>("cell_" + title);
}

// Runs from the constructor and on each timer tick. A failure changes only the header text and
// leaves the previous figures in place; loaded is emitted in both cases, so it does not by itself
// mean success.
void AnalyticsScreen::load() {
  emit load_started();
  api().get("/api/screen", {}, this, answers_.newest([this](const ApiResult& r) {
    if (!r.ok)
      refreshed_->setText("加载失败：" + r.error);
    else
      show_answer(r.object());
    emit loaded();
  }));
}

void AnalyticsScreen::show_answer(const QJsonObject& s) {
  refreshed_->setText("刷新 " + s.value("refreshed_at").toString());
  const QJsonObject totals = s.value("totals").toObject();
  // A key missing from totals shows "-", while one that is present with 0 shows as a real zero.
  for (const auto& [key, value] : values_)
    value->setText(totals.contains(key) ? figure_text(number(totals.value(key))) : QStringLiteral("-"));

  QStringList age_labels;
  QList<double> age_counts;
  // A missing array reads as an empty one, so the chart is cleared instead of keeping old bars.
  for (const auto& v : s.value("age_groups").toArray()) {
    age_labels << v.toObject().value("label").toString();
    age_counts << number(v.toObject().value("count"));
  }
  set_bars(age_chart_, age_labels, age_counts, QColor(C("accent_glow")));
  QList<QPair<QString, double>> genders;
  for (const auto& v : s.value("gender").toArray())
    genders.append({v.toObject().value("label").toString(), number(v.toObject().value("count"))});
  set_pie(gender_chart_, genders);

  QStringList months;
  QList<double> visits;
  for (const auto& v : s.value("trends").toArray()) {
    months << v.toObject().value("month").toString();
    visits << number(v.toObject().value("visits"));
  }
  set_bars(trend_chart_, months, visits, QColor("#4AC4B0"));

  // The bars are rebuilt from scratch on each answer, so rows that are no longer sent disappear.
  clear_layout(specials_);
  QList<BarItem> specials;
  for (const auto& v : s.value("specials").toArray())
    specials << BarItem{.label = v.toObject().value("label").toString(),
                        .value = number(v.toObject().value("count"))};
  specials_->addWidget(bar_rows(specials, screen_bars("#3DB8A0")));
  specials_->addStretch(1);

  clear_layout(grids_);
  QList<BarItem> grids;
  for (const auto& v : s.value("grid_heat").toArray()) {
    const QJsonObject g = v.toObject();
    QString name = g.value("name").toString().trimmed();
    // A blank name falls back to the grid's number: id 7 becomes "网格7". The variant accepts the id
    // as a number or as text.
    if (name.isEmpty()) name = "网格" + g.value("id").toVariant().toString();
    // Rounds down so that a grid just short of full coverage does not count as full: 99.6 becomes
    // 99, not 100.
    grids << BarItem{.label = name, .value = std::floor(number(g.value("visit_rate")))};
  }
  grids_->addWidget(bar_rows(grids, screen_bars("#2FA88A")));
  grids_->addStretch(1);
}

void AnalyticsScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void AnalyticsScreen::closeEvent(QCloseEvent* e) {
  // The object lives on until its deferred deletion runs, so the timer is stopped here to keep it
  // from starting another call in between.
  refresh_.stop();
  // An answer still on its way is dropped.
  answers_.forget();
  QWidget::closeEvent(e);
}

ScreenPage::ScreenPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("screen");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(28, 24, 28, 24);
  col->setSpacing(12);
  auto* title = new QLabel("统计分析大屏", this);
  title->setFont(font_display(22, true));
  title->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  auto* line = new QLabel("全屏展示人口结构、专项、网格热力与近六月趋势，适合会议室投屏。", this);
  line->setFont(font_ui(12));
  line->setWordWrap(true);
  line->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  auto* open = new QPushButton("打开全屏大屏", this);
  open->setObjectName("open_screen");
  open->setFixedSize(180, 44);
  open->setFont(font_ui(13, true));
  open->setStyleSheet(primary_button_style());
  open->setCursor(Qt::PointingHandCursor);
  connect(open, &QPushButton::clicked, this, [this] { open_screen(); });
  col->addWidget(title);
  col->addWidget(line);
  col->addSpacing(8);
  col->addWidget(open);
  col->addStretch(1);
}

void ScreenPage::on_shown() { ws_.set_hint("点「打开全屏大屏」进入投屏模式（Esc 退出）"); }

AnalyticsScreen* ScreenPage::open_screen() {
  // The QPointer becomes null once the closed window is destroyed, so a later click builds a new
  // window, which loads its own figures.
  if (!screen_) {
    screen_ = new AnalyticsScreen(ws_, ws_.main_widget());
    screen_->showMaximized();
  }
  screen_->raise();
  screen_->activateWindow();
  return screen_;
}

Page* make_screen_page(const PageContext& context) { return new ScreenPage(context.ws, context.parent); }

}  // namespace tamsu::client
