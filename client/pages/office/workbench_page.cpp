/*
 * Builds the start page: a slogan, the village introduction, the rosters, cards of figures that
 * lead to the matching lists, and short to-do and notice panels. The constructor lays out the
 * fixed parts with placeholders. load() then sends three requests and, once all have answered,
 * show_answer() fills the rosters and rebuilds the cards and panel lines. The functions that turn
 * JSON into texts and figure groups touch no widgets and can be called without the page.
 */
#include "client/pages/office/workbench_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/slogans.h"
#include "client/core/ui_port.h"
#include "client/pages/office/figure_widgets.h"
#include "client/pages/office/notice_dialogs.h"
#include "client/pages/office/todos.h"

namespace tamsu::client {

namespace {

// Limits on the lines drawn in the two panels; longer lists are cut here, and the panel's link
// opens the full page.
constexpr int kTodoLines = 10;
constexpr int kNoticeLines = 8;
constexpr QChar kIdeographicSpace(0x3000);

// A missing key or a value that is not a string gives an empty string, so callers test only for
// emptiness.
QString trimmed(const QJsonObject& o, const char* key) { return o.value(key).toString().trimmed(); }

// Reads numbers and numeric strings alike; a missing key gives 0.
qint64 number(const QJsonObject& o, const QString& key) { return o.value(key).toVariant().toLongLong(); }

QLabel* label(const QString& text, int size, bool bold, const QString& color, QWidget* parent) {
  return text_label(text, font_ui(size, bold), color, parent);
}

QPushButton* link_button(const QString& text, const QString& name, QWidget* parent) {
  return tool_button(text, name,
                     QStringLiteral("QPushButton{background:transparent;border:none;color:%1;}"
                                    "QPushButton:hover{text-decoration:underline;}")
                         .arg(C("accent")),
                     parent);
}

// A line of the to-do or notice panel: a clickable text.
ClickableFrame* panel_line(const QString& text, const QString& color, QWidget* parent) {
  auto* row = new ClickableFrame(parent);
  // QLabel is itself a QFrame, so a plain QFrame rule would also style the text inside the row.
  // The property limits the rule to the row, and it is set before the style sheet so that the
  // selector matches when the style is applied.
  row->setProperty("role", "line");
  row->setStyleSheet(
      "QFrame[role=\"line\"]{background:transparent;border-radius:6px;}"
      "QFrame[role=\"line\"]:hover{background:#F5E6E6;}");
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(6, 3, 6, 3);
  auto* t = label(text, 11, false, color, row);
  t->setObjectName("text");
  t->setWordWrap(true);
  l->addWidget(t, 1);
  row->set_clickable(true);
  return row;
}

}  // namespace

// Takes the first text that is not blank: the introduction itself, then a hint naming the village
// by village_name or else display_title, then a hint without a name.
QString intro_text(const QJsonObject& org) {
  const QString intro = trimmed(org, "village_intro");
  if (!intro.isEmpty()) return intro;
  QString name = trimmed(org, "village_name");
  if (name.isEmpty()) name = trimmed(org, "display_title");
  if (!name.isEmpty()) return "暂无「" + name + "」的村情介绍。管理员可在「系统管理 → 村名设置」中填写。";
  return "暂无村情介绍。管理员可在「系统管理 → 村名设置」中填写本村概况、特色产业、人口规模等。";
}

// One line per member; those without a name are skipped. With name A, no role and duty B, the grid
// roster gives "A（网格员） · B" and the others "A · B".
QString roster_text(const QJsonArray& members, bool grid) {
  QStringList lines;
  for (const auto& v : members) {
    const QJsonObject m = v.toObject();
    const QString name = trimmed(m, "name");
    if (name.isEmpty()) continue;
    QString role = trimmed(m, "role_title");
    if (role.isEmpty() && grid) role = "网格员";
    QString line = name;
    if (!role.isEmpty()) line += "（" + role + "）";
    const QString duty = trimmed(m, "duty_desc");
    if (!duty.isEmpty()) line += " · " + duty;
    lines << line;
  }
  return lines.isEmpty() ? QStringLiteral("暂无") : lines.join('\n');
}

// A group without a leader is still listed, with a note that the leader is not filled in. A leader
// without a group stands alone, and an entry with neither adds no line.
QString group_leaders_text(const QJsonArray& leaders) {
  QStringList lines;
  for (const auto& v : leaders) {
    const QJsonObject g = v.toObject();
    const QString group = trimmed(g, "group"), leader = trimmed(g, "leader");
    if (!group.isEmpty() && !leader.isEmpty())
      lines << group + "：" + leader;
    else if (!leader.isEmpty())
      lines << leader;
    else if (!group.isEmpty())
      lines << group + "：（未填组长）";
  }
  return lines.isEmpty() ? QStringLiteral("暂无（请在「户籍基础 → 村民小组」填写组长）") : lines.join('\n');
}

// The order of the groups here is the order of the cards on the page, and titles and labels also
// form the row names that figure() looks up.
QList<WorkbenchGroup> workbench_groups(const QJsonObject& stats, const QJsonObject& workbench_stats) {
  // Figures come from `stats`; four keys fall back to `workbench_stats` when `stats` lacks them.
  // With empty `stats` and a workbench disputes_open of 3, that figure is 3 while residents is 0.
  // A key present in `stats` wins even when its value is 0.
  const auto n = [&](const QString& key) {
    if (!stats.contains(key) && workbench_stats.contains(key) &&
        QStringList{"vacant_households", "separated_households", "visits_month", "disputes_open"}.contains(
            key))
      return number(workbench_stats, key);
    return number(stats, key);
  };
  QList<WorkbenchGroup> groups;
  groups << WorkbenchGroup{"户籍人口",
                           {{"在世居民", n("residents"), living_jump()},
                            {"男", n("male"), living_jump("男")},
                            {"女", n("female"), living_jump("女")}}};
  // The bounds given to age_jump() repeat those in the label and the key, so all three must change
  // together. The last band has no upper bound.
  groups << WorkbenchGroup{"年龄结构",
                           {{"0-17岁", n("age_0_17"), age_jump(0, 17)},
                            {"18-35岁", n("age_18_35"), age_jump(18, 35)},
                            {"36-59岁", n("age_36_59"), age_jump(36, 59)},
                            {"60岁及以上", n("age_60_plus"), age_jump(60)}}};
  WorkbenchGroup elderly{"高龄人员", {}};
  // Each threshold makes its own label, key and jump: 80 gives "80岁及以上", elderly_80 and
  // age_jump(80).
  for (int age : {60, 70, 80, 90, 100})
    elderly.figures << WorkbenchFigure{QStringLiteral("%1岁及以上").arg(age),
                                       n(QStringLiteral("elderly_%1").arg(age)), age_jump(age)};
  groups << elderly;
  groups << WorkbenchGroup{"死亡人口",
                           {{"已去世", n("deceased"), deceased_jump()},
                            {"今年去世", n("deceased_year"), deaths_this_year_jump()},
                            {"本月去世", n("deceased_month"), deaths_this_month_jump()}}};
  groups << WorkbenchGroup{"户籍户态",
                           {{"户籍户", n("households"), households_jump()},
                            {"房屋", n("houses"), page_jump("houses")},
                            {"空挂户", n("vacant_households"), marked_households_jump("空挂户")},
                            {"人户分离", n("separated_households"), marked_households_jump("人户分离")}}};
  // One figure per party branch when the answer lists any; otherwise the card shows members by
  // status, so it is not left empty.
  WorkbenchGroup party{"党建", {}};
  for (const auto& v : stats.value("party_branches").toArray()) {
    const QJsonObject b = v.toObject();
    QString name = trimmed(b, "name");
    if (name.isEmpty()) name = "支部";
    party.figures << WorkbenchFigure{name, number(b, "member_count"), party_branch_jump(number(b, "id"))};
  }
  if (party.figures.isEmpty())
    party.figures = {{"正式党员", n("party_full"), party_status_jump("正式党员")},
                     {"预备党员", n("party_probation"), party_status_jump("预备党员")},
                     {"入党积极分子", n("party_activist"), party_status_jump("入党积极分子")}};
  groups << party;
  groups << WorkbenchGroup{"民政救助",
                           {{"低保户", n("dibao_households"), page_jump("dibao_households")},
                            {"特困户", n("tekun_households"), page_jump("tekun_households")}}};
  // Presence decides, not the value: a veterans_retired of 0 is shown as 0, and `veterans` is used
  // only when that key is absent.
  groups << WorkbenchGroup{
      "优抚残疾",
      {{"退役军人", stats.contains("veterans_retired") ? n("veterans_retired") : n("veterans"),
        veterans_jump("退役军人")},
       {"现役军人", n("veterans_active"), veterans_jump("现役军人")},
       {"残疾人", n("disabled_persons"), page_jump("disabled_persons")}}};
  // All three figures open the same visits page; the jump carries no period.
  groups << WorkbenchGroup{"走访记录",
                           {{"本月走访", n("visits_month"), page_jump("visits")},
                            {"今年走访", n("visits_year"), page_jump("visits")},
                            {"累计走访", n("visits_total"), page_jump("visits")}}};
  groups << WorkbenchGroup{"矛盾调解",
                           {{"未办结", n("disputes_open"), disputes_jump()},
                            {"已办结", n("disputes_done"), disputes_jump("已办结")},
                            {"全部调解", n("disputes_total"), disputes_jump("全部状态")}}};
  return groups;
}

// Sends no request itself. org_ starts from the signed-in user's data, so the introduction can
// show real text before the first load; it must be set before build_intro() reads it.
WorkbenchPage::WorkbenchPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws), org_(ws.user().org) {
  setObjectName("workbench");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // transparent_scroll() sets this pointer to the layout inside the scroll area, which is why it
  // is used straight after without being created here.
  QVBoxLayout* col = nullptr;
  outer->addWidget(transparent_scroll(col, this));
  col->setContentsMargins(0, 0, 8, 12);
  col->setSpacing(12);
  QWidget* content = col->parentWidget();

  col->addWidget(build_slogan_bar(content));
  col->addWidget(build_intro(content));
  col->addWidget(build_roster(content));

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(label("数据概况", 15, true, C("ink"), content));
  as_of_ = label(" · 点数字进入列表", 11, false, C("muted"), content);
  as_of_->setObjectName("as_of");
  head->addWidget(as_of_);
  head->addStretch(1);
  auto* refresh = tool_button("刷新", "refresh", light_button_style(), content);
  connect(refresh, &QPushButton::clicked, this, &WorkbenchPage::load);
  head->addWidget(refresh);
  col->addLayout(head);

  auto* cards = new QWidget(content);
  cards->setObjectName("figure_cards");
  cards_ = new QGridLayout(cards);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(5);
  // Five columns of equal stretch, matching the division by 5 in fill_cards(); change both
  // together.
  for (int c = 0; c < 5; ++c) {
    cards_->setColumnMinimumWidth(c, 140);
    cards_->setColumnStretch(c, 1);
  }
  col->addWidget(cards);
  col->addWidget(build_lists(content));
  col->addStretch(1);
}

QWidget* WorkbenchPage::build_slogan_bar(QWidget* parent) {
  auto* bar = new QFrame(parent);
  bar->setObjectName("SloganBar");
  // The rule names the object, so the background and border do not spread to the labels inside the
  // bar, which are frames too.
  bar->setStyleSheet(QStringLiteral("QFrame#SloganBar{background:%1;border:1px solid %2;border-radius:14px;}")
                         .arg(C("accent"), C("accent_glow")));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(18, 12, 18, 12);
  row->setSpacing(14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(label("今日寄语", 12, true, "#FFE8B0", bar), 0, Qt::AlignLeft);
  slogan_ = label(random_slogan(), 16, true, "#FFFFFF", bar);
  slogan_->setObjectName("slogan");
  slogan_->setWordWrap(true);
  // Wrapped at 640 px; the bar's spare width stays on its right.
  slogan_->setMaximumWidth(640);
  slogan_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(slogan_, 1);
  line->addStretch(0);
  texts->addLayout(line);
  row->addLayout(texts, 1);
  auto* next = new QPushButton("换一句", bar);
  next->setObjectName("next_slogan");
  next->setFixedSize(72, 28);
  next->setCursor(Qt::PointingHandCursor);
  next->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#1A1212;border:none;border-radius:8px;}"
                                     "QPushButton:hover{background:#B8942A;}")
                          .arg(C("accent_glow")));
  connect(next, &QPushButton::clicked, this, [this] { slogan_->setText(random_slogan(slogan_->text())); });
  row->addWidget(next, 0, Qt::AlignVCenter);
  return bar;
}

QWidget* WorkbenchPage::build_intro(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName("IntroCard");
  card->setStyleSheet(
      QStringLiteral("QFrame#IntroCard{background:%1;border:1px solid %2;border-radius:14px;}")
          .arg(C("stat"), C("line")));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(18, 12, 18, 12);
  col->setSpacing(6);
  col->addWidget(label("村情介绍", 13, true, C("accent"), card));
  // The loading text shows only while nothing is known of the organisation; load() replaces it
  // once the workbench request has succeeded.
  intro_ = label(org_.isEmpty() ? QStringLiteral("加载中…") : intro_text(org_), 11, false, C("ink2"), card);
  intro_->setObjectName("intro");
  intro_->setWordWrap(true);
  col->addWidget(intro_);
  return card;
}

QWidget* WorkbenchPage::build_roster(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName("RosterCard");
  card->setStyleSheet("QFrame#RosterCard{background:transparent;}");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The order is fixed by show_answer(), which fills cells 0 to 3 from the four teams and cell 4
  // from the group leaders.
  const QStringList titles = {"村委成员", "驻村干部", "理财小组", "网格员", "组长"};
  for (int i = 0; i < titles.size(); ++i) {
    QVBoxLayout* col = nullptr;
    QFrame* cell = white_card("RosterCell", 10, col, card);
    col->addWidget(label(titles[i], 12, true, C("ink"), cell));
    // A long roster (twenty village groups) scrolls inside its cell.
    QVBoxLayout* lines = nullptr;
    QScrollArea* scroll = transparent_scroll(lines, cell);
    scroll->setFixedHeight(96);
    // Created without a parent; adding it to the layout gives it the scroll area's content as its
    // parent.
    auto* text = label("—", 10, false, C("ink2"), nullptr);
    text->setObjectName(QStringLiteral("roster_%1").arg(i));
    text->setWordWrap(true);
    lines->addWidget(text);
    lines->addStretch(1);
    col->addWidget(scroll, 1);
    // Kept in order, since show_answer() reaches the cells by index.
    roster_cells_ << text;
    row->addWidget(cell, 1);
  }
  return card;
}

QWidget* WorkbenchPage::build_lists(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // Builds one panel and hands back its title label and line layout through the reference
  // parameters. It captures by reference because it runs only inside this function; the click
  // handler outlives it and so copies all_kind.
  const auto panel = [&](const QString& name, QLabel*& title, const QString& text, const QString& all_kind,
                         QVBoxLayout*& lines) {
    QVBoxLayout* col = nullptr;
    QFrame* p = white_card(name, 12, col, box);
    auto* head = new QHBoxLayout;
    title = label(text, 13, true, C("ink"), p);
    head->addWidget(title);
    head->addStretch(1);
    auto* all = link_button("全部", name + "_all", p);
    connect(all, &QPushButton::clicked, this, [this, all_kind] { ws_.show_kind(all_kind); });
    head->addWidget(all);
    col->addLayout(head);
    lines = new QVBoxLayout;
    lines->setSpacing(2);
    col->addLayout(lines);
    col->addStretch(1);
    row->addWidget(p, 1);
  };
  panel("TodoPanel", todo_title_, "待办（0）", "todos", todo_lines_);
  // Only the to-do title is kept as a member, because its count changes with each load; the notice
  // title stays fixed.
  QLabel* notice_title = nullptr;
  panel("NoticePanel", notice_title, "通知", "notices", notice_lines_);
  return box;
}

QString WorkbenchPage::slogan() const { return slogan_->text(); }
QString WorkbenchPage::intro() const { return intro_->text(); }

// Finds a row by the name fill_cards() gives it, such as "fig_户籍人口_男". Hidden matches are passed
// over. isHidden() is used instead of isVisible() because a child of a page that is not on screen
// is invisible without being hidden.
ClickableFrame* WorkbenchPage::figure(const QString& card, const QString& label) const {
  for (auto* f : findChildren<ClickableFrame*>("fig_" + card + "_" + label))
    if (!f->isHidden()) return f;
  return nullptr;
}

// Sends the three requests side by side and shows nothing until the last has answered. The shared
// Answers object keeps the results alive until then, whichever order they arrive in. Each request
// must call back once, on failure too, or the count never reaches 0.
void WorkbenchPage::load() {
  struct Answers {
    int left = 3;
    ApiResult workbench, stats, org;
  };
  auto answers = std::make_shared<Answers>();
  // Marks this load as the newest. If another starts before this one is complete, this ticket is
  // no longer current and its answers are dropped.
  const LatestAnswer::Ticket ticket = loads_.next();
  const auto arrived = [this, ticket, answers] {
    // The count goes down first on every call: 3 becomes 2, then 1, and only the third answer gets
    // past this line.
    if (--answers->left > 0 || !loads_.current(ticket)) return;
    // Only the workbench answer is required. Without the statistics the page is filled from an
    // empty object, and without the organisation the one already in org_ stays.
    if (!answers->workbench.ok) return ui().error(this, "错误", answers->workbench.error);
    const QJsonObject org = answers->org.ok ? answers->org.object() : QJsonObject();
    if (!org.isEmpty()) org_ = org;
    intro_->setText(intro_text(org_));
    // Caught here so that an exception becomes a message instead of passing through Qt's event
    // loop, which does not support that.
    try {
      show_answer(answers->workbench.object(), answers->stats.ok ? answers->stats.object() : QJsonObject());
    } catch (const std::exception& e) {
      ui().error(this, "工作台错误", QString::fromUtf8(e.what()));
    }
  };
  api().get("/api/workbench", {}, this, [answers, arrived](const ApiResult& r) {
    answers->workbench = r;
    arrived();
  });
  api().get("/api/stats", {}, this, [answers, arrived](const ApiResult& r) {
    answers->stats = r;
    arrived();
  });
  api().get("/api/org", {}, this, [answers, arrived](const ApiResult& r) {
    answers->org = r;
    arrived();
  });
}

void WorkbenchPage::show_answer(const QJsonObject& workbench, const QJsonObject& stats) {
  const QJsonObject roster = workbench.value("roster").toObject();
  // In the order of the first four roster cells. Index 3 is the grid team, which gets the default
  // role in roster_text().
  const char* teams[] = {"committee", "stationed", "finance", "grid"};
  for (int i = 0; i < 4; ++i)
    roster_cells_[i]->setText(roster_text(roster.value(teams[i]).toArray(), i == 3));
  roster_cells_[4]->setText(group_leaders_text(roster.value("group_leaders").toArray()));
  as_of_->setText(workbench.value("as_of").toString() + " · 点数字进入列表");
  fill_cards(workbench_groups(stats, workbench.value("stats").toObject()));
  fill_todos(workbench.value("todos").toObject());
  fill_notices(workbench.value("notices").toArray());
  // Emitted after everything is filled, so a listener sees the new state of the whole page.
  emit loaded();
}

void WorkbenchPage::fill_cards(const QList<WorkbenchGroup>& groups) {
  // The old cards go first, as the new ones take the same grid positions.
  clear_layout(cards_);
  QWidget* holder = cards_->parentWidget();
  for (int i = 0; i < groups.size(); ++i) {
    const WorkbenchGroup& g = groups[i];
    QVBoxLayout* col = nullptr;
    QFrame* card = white_card("FigureCard", 12, col, holder);
    col->setSpacing(2);
    col->addWidget(label(g.title, 13, true, C("accent"), card));
    for (const WorkbenchFigure& f : g.figures) {
      auto* row = new ClickableFrame(card);
      // figure() builds the same name from the card title and the label; keep the two in step.
      row->setObjectName("fig_" + g.title + "_" + f.label);
      row->setProperty("role", "figure");
      row->setStyleSheet(QStringLiteral("QFrame[role=\"figure\"]{background:transparent;border-radius:6px;}"
                                        "QFrame[role=\"figure\"]:hover{background:%1;}")
                             .arg(C("accent_soft")));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(4, 2, 4, 2);
      auto* name = label(f.label, 11, false, C("ink2"), row);
      auto* value = label(QString::number(f.value), 15, true, C("accent"), row);
      value->setObjectName("value");
      line->addWidget(name);
      line->addStretch(1);
      line->addWidget(value);
      row->set_clickable(true);
      // Copied for the click handler, because the list of groups may be gone by the time the row
      // is clicked.
      const Jump jump = f.jump;
      connect(row, &ClickableFrame::clicked, this, [this, jump] { jump.go(ws_); });
      col->addWidget(row);
    }
    col->addStretch(1);
    // Fills row by row: card 7 goes to row 1, column 2. The ten groups make two full rows.
    cards_->addWidget(card, i / 5, i % 5);
  }
}

void WorkbenchPage::fill_todos(const QJsonObject& todos) {
  clear_layout(todo_lines_);
  // The title shows the service's total, not the lines drawn: with a total of 14 it reads 14 above
  // at most ten lines.
  todo_title_->setText(QStringLiteral("待办（%1）").arg(todos.value("total").toVariant().toLongLong()));
  const QJsonArray items = todos.value("items").toArray();
  if (items.isEmpty()) {
    todo_lines_->addWidget(label("暂无待办", 11, false, C("muted"), nullptr));
    return;
  }
  for (qsizetype i = 0; i < items.size() && i < kTodoLines; ++i) {
    const QJsonObject item = items.at(i).toObject();
    // Only priority 1 gets the warning colour.
    const bool urgent = item.value("priority").toInt() == 1;
    auto* line = panel_line("· " + item.value("title").toString(), urgent ? "#8B3A3A" : C("ink"), nullptr);
    line->setObjectName(QStringLiteral("todo_%1").arg(i));
    // The handler keeps its own copy of the item, so a click needs no lookup by line number.
    connect(line, &ClickableFrame::clicked, this, [this, item] { open_todo(ws_, item); });
    todo_lines_->addWidget(line);
  }
}

void WorkbenchPage::fill_notices(const QJsonArray& notices) {
  clear_layout(notice_lines_);
  if (notices.isEmpty()) {
    notice_lines_->addWidget(label("暂无通知", 11, false, C("muted"), nullptr));
    return;
  }
  for (qsizetype i = 0; i < notices.size() && i < kNoticeLines; ++i) {
    const QJsonObject n = notices.at(i).toObject();
    // Pinned notices get a star. Only the first ten characters of the time are kept, which is the
    // day when it is written as YYYY-MM-DD followed by the hour.
    const QString text = QString(n.value("is_pinned").toVariant().toInt() ? "★ " : "") +
                         n.value("title").toString() + kIdeographicSpace +
                         n.value("created_at").toString().left(10);
    auto* line = panel_line(text, C("ink"), nullptr);
    line->setObjectName(QStringLiteral("notice_%1").arg(i));
    // The dialog is filled from the object that came with the workbench answer, so opening a
    // notice sends no request from here.
    connect(line, &ClickableFrame::clicked, this, [this, n] { show_notice(ws_, n, "520x420"); });
    notice_lines_->addWidget(line);
  }
}

Page* make_workbench(const PageContext& context) { return new WorkbenchPage(context.ws, context.parent); }

}  // namespace tamsu::client
