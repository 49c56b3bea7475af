/*
 * Shows the registry's figures as cards and bars, most of which lead to a matching list. The
 * DashboardPage constructor builds only the toolbar and an empty scrolling column; load(), run
 * when the page is shown or refreshed, fetches one answer, and show_answer() clears that column
 * and builds the blocks again from top to bottom. The helpers above the class make the cards, rows
 * and chart panels, while each click handler carries a Jump, or what is needed to make one, and
 * runs it on the shared Workspace.
 */
#include "client/pages/office/dashboard_page.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/pages/office/figure_jumps.h"
#include "client/pages/office/figure_widgets.h"
#include "client/widgets/flow_layout.h"

namespace tamsu::client {

namespace {

// The detour through QVariant also reads numbers sent as text. A missing or null field counts as
// 0, so an incomplete answer shows zeros instead of failing.
double number(const QJsonValue& v) { return v.toVariant().toDouble(); }

QLabel* label(const QString& text, int size, bool bold, const QString& color) {
  return text_label(text, font_ui(size, bold), color);
}

// A dashboard card: a stat panel with a muted title and the value; with a
// jump it has an accent border and leads there.
ClickableFrame* dash_card(Workspace& ws, const QString& name, const QString& title, double value,
                          bool compact, std::optional<Jump> jump) {
  auto* card = new ClickableFrame;
  card->setObjectName(name);
  card->setProperty("role", "card");
  // Labels are QFrames too; matching on the role property keeps the border and background on the
  // card itself.
  card->setStyleSheet(
      QStringLiteral("QFrame[role=\"card\"]{background:%1;border:1px solid %2;border-radius:%3px;}")
          .arg(C("stat"), jump ? C("accent") : C("line"))
          .arg(compact ? 10 : 14));
  card->setMinimumWidth(compact ? 110 : 150);
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(14, compact ? 8 : 12, 14, compact ? 8 : 12);
  col->setSpacing(2);
  col->addWidget(label(title, compact ? 10 : 11, false, C("muted")));
  auto* v = label(figure_text(value), compact ? 18 : 22, true, jump ? C("accent") : C("ink"));
  v->setObjectName("value");
  col->addWidget(v);
  // Without a jump the card gets neither the accent colour nor a click handler.
  if (jump) {
    card->set_clickable(true);
    Workspace* w = &ws;
    // The Jump is copied out of the optional because `jump` is gone when this function returns.
    // The card is the connection's context, so the handler goes away together with the card when
    // the blocks are rebuilt.
    QObject::connect(card, &ClickableFrame::clicked, card, [w, j = *jump] { j.go(*w); });
  }
  return card;
}

QWidget* section(const QString& title, QWidget* content) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  col->addWidget(label(title, 13, true, C("ink")));
  col->addWidget(content);
  return box;
}

QWidget* card_row(const QList<QWidget*>& cards) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(10);
  for (QWidget* c : cards) l->addWidget(c);
  // Takes up the spare width, so the cards stay together on the left instead of spreading out.
  l->addStretch(1);
  return row;
}

// A chart panel: its title, then the bars or the "nothing" line.
QWidget* chart_panel(const QString& title, const QString& empty, const QList<BarItem>& items,
                     const BarStyle& style) {
  // white_card() sets `col` to the new card's column, so it can be used only after that call.
  QVBoxLayout* col = nullptr;
  QFrame* p = white_card("ChartPanel", 12, col);
  col->setSpacing(6);
  // The `empty` line takes the place of the title as well as the bars, which is why callers repeat
  // the title inside it, as in "专项占比：暂无".
  if (items.isEmpty()) {
    col->addWidget(label(empty, 11, false, C("muted")));
  } else {
    col->addWidget(label(title, 12, true, C("ink2")));
    col->addWidget(bar_rows(items, style));
  }
  // Keeps the content at the top when the panel is given more height than it needs.
  col->addStretch(1);
  return p;
}

}  // namespace

// Loads nothing itself; the first call to the service comes from on_shown().
DashboardPage::DashboardPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("dashboard");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 8);
  root->setSpacing(10);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(12);
  auto* refresh = tool_button("刷新看板", "refresh", primary_button_style(), this);
  connect(refresh, &QPushButton::clicked, this, &DashboardPage::load);
  as_of_ = label("", 11, false, C("muted"));
  as_of_->setObjectName("as_of");
  bar->addWidget(refresh);
  bar->addWidget(as_of_, 1);
  root->addLayout(bar);

  // transparent_scroll() sets blocks_ through its reference argument, so the margins and spacing
  // can only be set after this line.
  root->addWidget(transparent_scroll(blocks_, this), 1);
  blocks_->setContentsMargins(0, 0, 8, 8);
  blocks_->setSpacing(16);
}

QString DashboardPage::as_of_line() const { return as_of_->text(); }

// Goes through the matches by name and returns the first that is not hidden, so a hidden card or
// row under the same name is passed over.
ClickableFrame* DashboardPage::clickable(const QString& name) const {
  for (auto* f : findChildren<ClickableFrame*>(name))
    if (!f->isHidden()) return f;
  return nullptr;
}

void DashboardPage::load() {
  api().get("/api/dashboard", {}, this, answers_.newest([this](const ApiResult& r) {
    // On failure the error is reported and the handler ends: the blocks of the last good answer
    // stay, and loaded is not emitted.
    if (!r.ok) return ui().error(this, "错误", r.error);
    show_answer(r.object());
  }));
}

void DashboardPage::show_answer(const QJsonObject& d) {
  clear_layout(blocks_);
  as_of_->setText("统计日 " + d.value("as_of").toString() + QChar(0x3000) + "点数字查看明细");
  const QJsonObject totals = d.value("totals").toObject();
  const QJsonObject death = d.value("death").toObject();
  const QJsonObject month = d.value("month").toObject();
  // The block is part of the object name because titles repeat: "本月去世" appears as card_death_本月去世
  // and as card_month_本月去世. The declared QWidget* return type lets the braced calls below form the
  // list card_row() takes.
  const auto card = [this](const QString& block, const QString& title, double value, bool compact,
                           std::optional<Jump> jump) -> QWidget* {
    return dash_card(ws_, "card_" + block + "_" + title, title, value, compact, std::move(jump));
  };
  // The fallback applies only when the key is absent. If death lacks "month", the month object's
  // "decease" is shown; if death has "month" as 0, that 0 is kept even when the other says 3.
  const auto or_else = [](const QJsonObject& o, const char* key, const QJsonValue& fallback) {
    return number(o.contains(key) ? o.value(key) : fallback);
  };

  // 1. Totals.
  blocks_->addWidget(
      card_row({card("totals", "在世居民", number(totals.value("residents")), false, living_jump()),
                card("totals", "累计已故", number(totals.value("deceased")), false, deceased_jump()),
                card("totals", "户籍户", number(totals.value("households")), false, households_jump()),
                card("totals", "房屋", number(totals.value("houses")), false, page_jump("houses")),
                card("totals", "网格", number(totals.value("grids")), false, page_jump("grids"))}));

  // 2. Deaths: the same lists as the workbench's death figures.
  blocks_->addWidget(
      section("去世统计",
              card_row({card("death", "本月去世", or_else(death, "month", month.value("decease")), true,
                             deaths_this_month_jump()),
                        card("death", "本年去世", number(death.value("year")), true, deaths_this_year_jump()),
                        card("death", "累计已故", or_else(death, "total", totals.value("deceased")), true,
                             deceased_jump())})));

  // 3. The elderly, cumulative.
  const QJsonArray elderly = d.value("elderly_stats").toArray();
  // One pass fills both lists: the cards are used just below, while the bars wait for the third
  // chart in block 5, so the two views show the same counts and lead to the same lists.
  QList<QWidget*> elderly_cards;
  QList<BarItem> elderly_bars;
  for (const auto& v : elderly) {
    const QJsonObject e = v.toObject();
    const QString title = e.value("label").toString();
    const Jump jump = elderly_jump(e);
    elderly_cards << card("elderly", title, number(e.value("count")), true, jump);
    // The jump is captured by value because the loop's own copy ends with each round, long before
    // a click.
    elderly_bars << BarItem{
        .label = title, .value = number(e.value("count")), .open = [this, jump] { jump.go(ws_); }};
  }
  blocks_->addWidget(section("高龄人员统计（在世，满龄累计）", elderly_cards.isEmpty()
                                                                   ? label("暂无数据", 11, false, C("muted"))
                                                                   : card_row(elderly_cards)));

  // 4. This month.
  blocks_->addWidget(section(
      "本月动态",
      card_row({card("month", "新增居民", number(month.value("new_residents")), true, living_jump()),
                card("month", "新增户籍户", number(month.value("new_households")), true, households_jump()),
                card("month", "迁入", number(month.value("move_in")), true, page_jump("change_logs")),
                card("month", "迁出", number(month.value("move_out")), true, page_jump("change_logs")),
                card("month", "本月去世", number(month.value("decease")), true, deaths_this_month_jump()),
                card("month", "走访", number(month.value("visits")), true, page_jump("visits"))})));

  // 5. Three compact charts.
  const BarStyle compact = BarStyle::dashboard(true);
  QList<BarItem> specials;
  for (const auto& v : d.value("specials").toArray()) {
    const QJsonObject s = v.toObject();
    const QString name = s.value("label").toString();
    const Jump jump = special_jump(name);
    BarItem item{.label = name, .value = number(s.value("count")), .open = [this, jump] { jump.go(ws_); }};
    // The ratio is set only when the service sends one; otherwise the item keeps its default, so a
    // missing ratio is not turned into 0 here.
    if (s.contains("ratio")) item.ratio = number(s.value("ratio"));
    specials << item;
  }
  QList<BarItem> ages;
  for (const auto& v : d.value("age_groups").toArray()) {
    const QJsonObject a = v.toObject();
    const QString name = a.value("label").toString();
    const Jump jump = age_group_jump(name);
    ages << BarItem{.label = name, .value = number(a.value("count")), .open = [this, jump] { jump.go(ws_); }};
  }
  auto* charts = new QWidget;
  // Side by side, or the last below the others in a narrow window.
  auto* chart_row = new FlowLayout(charts, 10);
  chart_row->addWidget(chart_panel("专项占比", "专项占比：暂无", specials, compact));
  chart_row->addWidget(chart_panel("年龄结构", "年龄结构：暂无", ages, compact));
  chart_row->addWidget(chart_panel("高龄档位对比", "高龄档位：暂无", elderly_bars, compact));
  blocks_->addWidget(charts);

  // 6. Gender and dispute statuses, full size.
  QList<BarItem> people;
  for (const auto& v : d.value("gender").toArray()) {
    const QJsonObject g = v.toObject();
    const QString name = g.value("label").toString();
    people << BarItem{.label = name, .value = number(g.value("count")), .open = [this, name] {
                        living_jump(name).go(ws_);
                      }};
  }
  const QJsonObject disputes = d.value("disputes").toObject();
  // QJsonObject iterates in key order, so the statuses are listed by key and not in the order the
  // service wrote them.
  for (auto it = disputes.begin(); it != disputes.end(); ++it) {
    const QString status = it.key();
    // The prefix is for display only; the handler captures the bare status, which is what
    // disputes_jump() is given as its filter.
    people << BarItem{.label = "诉求·" + status, .value = number(it.value()), .open = [this, status] {
                        disputes_jump(status).go(ws_);
                      }};
  }
  blocks_->addWidget(
      chart_panel("性别与调解诉求状态", "性别与调解诉求状态：暂无", people, BarStyle::dashboard(false)));

  // 7. Grid coverage.
  BarStyle heat = BarStyle::dashboard(false);
  // Makes room for the longer text of these rows, which joins the rate and the number of open
  // disputes.
  heat.value_width = 110;
  QList<BarItem> grids;
  for (const auto& v : d.value("grid_heat").toArray()) {
    const QJsonObject g = v.toObject();
    QString name = g.value("name").toString().trimmed();
    if (name.isEmpty()) name = "网格" + g.value("id").toVariant().toString();
    const double rate = number(g.value("visit_rate"));
    // The value is rounded down but the text keeps a decimal: a rate of 87.56 with 3 open disputes
    // gives the value 87 and the text "87.6% / 未办结3". Each row opens the general grids page, not
    // the grid that was clicked.
    grids << BarItem{.label = name,
                     .value = std::floor(rate),
                     .value_text = QString::number(rate, 'f', 1) + "% / 未办结" +
                                   g.value("disputes_open").toVariant().toString(),
                     .open = [this] { page_jump("grids").go(ws_); }};
  }
  blocks_->addWidget(chart_panel("网格走访覆盖率 / 未办结调解", "网格走访覆盖率：暂无", grids, heat));
  blocks_->addStretch(1);
  // Emitted last, so a listener can already look up the new cards with clickable().
  emit loaded();
}

Page* make_dashboard(const PageContext& context) { return new DashboardPage(context.ws, context.parent); }

}  // namespace tamsu::client
