/*
 * Builds the card that shows one person, and a grid that lays out many such cards. Cards and their
 * parts carry "pc" and "look" properties, which the rules of card_style_sheet turn into colours.
 * Chips copy their value when clicked and report it in a short toast. The grid makes its cards in
 * small batches from one timer, caches their measured heights and sets its own height from the
 * rows; a second timer plans the columns again after the width has changed. Buttons on a card open
 * the dialogs for a person and pass the host's refresh on to those that change data.
 */
#include "client/pages/household/person_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/session.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/archives/party_dialogs.h"
#include "client/pages/household/household_dialogs.h"
#include "client/pages/registry/resident_form.h"
#include "client/widgets/flow_layout.h"
#include "client/widgets/not_in_version_page.h"
#include "platform/platform.h"

namespace tamsu::client {

namespace {

constexpr int kBatch = 5;  // cards made per event-loop turn
// Pixels between neighbouring cards, across and down.
constexpr int kGridGap = 4;

// `role` becomes the "pc" property that the style sheet selects on. It is set at creation because
// Qt does not restyle a polished widget when a property changes later.
QLabel* label(const QString& text, QWidget* parent, int point_size, bool bold, const char* role) {
  auto* l = new QLabel(text, parent);
  l->setFont(font_ui(point_size, bold));
  l->setProperty("pc", role);
  return l;
}

FlowLayout* chip_row(QVBoxLayout* column) {
  auto* row = new FlowLayout(nullptr, 6);
  column->addLayout(row);
  return row;
}

// The medical-insurance check runs everywhere but on Windows 7; its result
// window comes with a later version.
bool insurance_check_available() { return !platform::is_win7_client(); }

}  // namespace

// Twelve colours fill the sheet in two steps. The first arg() call replaces %1 to %9, which leaves
// %10, %11 and %12 as the lowest numbers for the second call to fill in order. A further colour
// would be %13, added at the end of the second call; inserting one earlier shifts the ones after
// it.
QString card_style_sheet() {
  return QStringLiteral(
             "QLabel{background:transparent;border:none;}"
             "QFrame[pc=\"card\"]{border-radius:12px;}"
             "QFrame[look=\"deceased\"]{background:%1;border:1px solid #C5CECA;}"
             "QFrame[look=\"own_head\"]{background:%2;border:2px solid %3;}"
             "QFrame[look=\"own\"]{background:%4;border:2px solid %3;}"
             "QFrame[look=\"head\"]{background:%2;border:1px solid %5;}"
             "QFrame[look=\"member\"]{background:%6;border:1px solid %7;}"
             "QFrame[pc=\"chip\"]{background:#FFFFFF;border:1px solid %7;border-radius:8px;}"
             "QLabel[pc=\"chip_label\"],QLabel[pc=\"muted\"]{color:%8;}"
             "QLabel[pc=\"chip_value\"]{color:%3;}"
             "QLabel[pc=\"ink\"],QLabel[pc=\"title\"]{color:%9;}"
             "QLabel[pc=\"heading\"]{color:%9;}"
             "QLabel[pc=\"heading_deceased\"],QLabel[pc=\"danger\"]{color:%10;}"
             "QLabel[pc=\"accent\"]{color:%3;}"
             "QLabel[pc=\"badge\"]{color:#7A5A00;background:#FFF8E0;border-radius:6px;}"
             "QFrame[pc=\"box\"],QFrame[pc=\"stat\"]{background:%11;border:1px solid %7;border-radius:12px;}"
             "QFrame[pc=\"title_panel\"]{background:#FFFFFF;border:1px solid %7;border-radius:8px;}"
             "QFrame[pc=\"line_panel\"]{background:#FFFFFF;border:none;border-radius:4px;}"
             "QFrame[pc=\"relative\"]{background:#F7FBFA;border:1px solid %7;border-radius:10px;}"
             "QFrame[pc=\"conflict\"]{background:#FDF1EF;border:1px solid #E8B4AD;border-radius:8px;}"
             "QPushButton[pc=\"mini\"]{background:#FFFFFF;color:%12;border:1px solid %7;border-radius:6px;"
             "padding:0 10px;}"
             "QPushButton[pc=\"mini\"]:hover{background:%4;}"
             "QPushButton[pc=\"mini_accent\"]{background:%3;color:#FFFFFF;border:none;border-radius:6px;"
             "padding:0 10px;}"
             "QPushButton[pc=\"mini_danger\"]{background:#8B3A3A;color:#FFFFFF;border:none;border-radius:6px;"
             "padding:0 10px;}"
             "QPushButton:disabled{background:%7;color:%8;}")
      .arg(C("card_deceased"), C("card_head"), C("accent"), C("accent_soft"), C("card_head_line"),
           C("card_member"), C("line"), C("muted"), C("ink"))
      .arg(C("danger"), C("stat"), C("ink2"));
}

QString card_look(const QJsonObject& person, bool focus, bool deceased) {
  // Death outranks everything else: a focused head who has died looks "deceased", not "own_head".
  // Either the caller's flag or the person's own record is enough.
  if (deceased || is_deceased(person)) return "deceased";
  if (focus) return is_head(person) ? "own_head" : "own";
  return is_head(person) ? "head" : "member";
}

// ---- chips, copying and the toast -----------------------------------------

Chip::Chip(QWidget* parent, const QString& label_text, const QString& value, QWidget* win)
    : QFrame(parent), label_(label_text), value_(value), win_(win) {
  setProperty("pc", "chip");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 4, 8, 5);
  col->setSpacing(0);
  col->addWidget(label(label_text, this, 11, false, "chip_label"));
  // A blank value is shown as "-" in the muted label style, while value_ keeps the original text
  // for copying.
  const bool blank = value.trimmed().isEmpty();
  auto* v = label(blank ? "-" : value, this, 12, !blank, blank ? "chip_label" : "chip_value");
  // make_person_card finds the value label by this name to let long work information wrap.
  v->setObjectName("chip_value");
  col->addWidget(v);
  // Decided once from the value, so the hand cursor and the click handler agree on whether there
  // is something to copy.
  clickable_ = copyable_text(value);
  if (clickable_) setCursor(Qt::PointingHandCursor);
}

void Chip::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Copies on release and only inside the chip, so pressing and then dragging off cancels the
  // copy.
  if (!clickable_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
    return;
  // Without a window of its own, or once that window is gone, the chip reports to the one it sits
  // in.
  copy_to_clipboard(value_, label_, win_ ? win_.data() : window());
}

Chip* copyable_field(QWidget* parent, const QString& label_text, const QString& value, QWidget* win) {
  return new Chip(parent, label_text, value, win);
}

void copy_to_clipboard(const QString& text, const QString& field_name, QWidget* host) {
  // Surrounding spaces are dropped from what is copied and from what the toast shows.
  const QString t = text.trimmed();
  if (!copyable_text(t)) return;
  if (!ui().set_clipboard(t)) {
    ui().error(host, "复制失败", "剪贴板不可用");
    return;
  }
  // Without a host the text is still copied; only the toast is left out.
  if (host) show_toast(host->window(), copied_toast(field_name, t));
}

void show_toast(QWidget* win, const QString& text) {
  if (!win) return;
  // Each window keeps one toast, found by name among its direct children and reused, so quick
  // copies replace the text instead of stacking labels.
  auto* toast = win->findChild<QLabel*>("copy_toast", Qt::FindDirectChildrenOnly);
  if (!toast) {
    toast = new QLabel(win);
    toast->setFont(font_ui(12));
    toast->setObjectName("copy_toast");
    toast->setStyleSheet(
        QStringLiteral("background:%1;color:#FFFFFF;border-radius:8px;padding:8px 16px;").arg(C("ink")));
    // A child of the toast, so both are destroyed together; the name lets later calls find it.
    auto* timer = new QTimer(toast);
    timer->setObjectName("toast_timer");
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, toast, &QWidget::hide);
  }
  toast->setText(text);
  // Must follow setText and come before the size is read, or the toast would be centred by the
  // size of the previous text.
  toast->adjustSize();
  // Anchored by its bottom centre at 96 % of the window's height.
  const QSize s = toast->size();
  // In a window of 1000 by 800, a toast of 200 by 40 goes to x = 400 and y = 768 - 40 = 728.
  toast->move((win->width() - s.width()) / 2, static_cast<int>(win->height() * 0.96) - s.height());
  toast->show();
  toast->raise();
  // Starting a running timer begins its time anew, so a second copy keeps the toast up for 1400 ms
  // from that copy.
  toast->findChild<QTimer*>("toast_timer")->start(1400);
}

QPushButton* mini_button(const QString& text, QWidget* parent, const char* role, int height) {
  auto* b = new QPushButton(text, parent);
  b->setProperty("pc", role);
  b->setFont(font_ui(11));
  b->setFixedHeight(height);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QLabel* text_line(const QString& text, QWidget* parent, bool muted, int point_size) {
  auto* l = label(text, parent, point_size, false, muted ? "muted" : "ink");
  // Long text grows downwards within the card's fixed width; the card's height therefore depends
  // on its width.
  l->setWordWrap(true);
  return l;
}

// ---- the person card --------------------------------------------------------

QFrame* make_person_card(QWidget* parent, const QJsonObject& m, const CardHost& host,
                         const PersonCardOptions& options) {
  auto* card = new QFrame(parent);
  card->setObjectName("person_card");
  card->setProperty("pc", "card");
  const QString look = card_look(m, options.focus, options.deceased);
  card->setProperty("look", look);
  card->setProperty("resident_id", id_of(m));
  card->setFixedWidth(options.width);
  // Taken from the look, not from the option, so that colours, heading and buttons agree also when
  // only the record says the person has died.
  const bool deceased = look == "deceased";
  const bool head = is_head(m);

  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(6);

  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  QString heading = (options.focus ? QString("【当前】") : QString()) + "人员信息";
  if (deceased) heading += kGap + "已故";
  auto* title = label(heading, card, 12, true, deceased ? "heading_deceased" : "heading");
  title->setObjectName("card_heading");
  top->addWidget(title);
  top->addStretch(1);
  // A head who has died keeps the land chip below but gets no badge.
  if (head && !deceased) {
    auto* badge = label("户主", card, 11, true, "badge");
    badge->setObjectName("head_badge");
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 20);
    top->addWidget(badge);
  }
  col->addLayout(top);

  QWidget* win = host.win;
  // Capturing by reference is fine here because the lambda is used only while this function runs;
  // the button handlers below outlive it and capture copies.
  const auto chip = [&](FlowLayout* row, const QString& name, const QString& value) {
    row->addWidget(copyable_field(card, name, value, win));
  };
  FlowLayout* row = chip_row(col);
  chip(row, "姓名", text_of(m, "name"));
  chip(row, "身份证", text_of(m, "id_card"));
  chip(row, "电话", text_of(m, "phone"));
  // Numbers the service kept despite a fault say so under their chips.
  if (const QStringList warnings = person_warnings(m); !warnings.isEmpty()) {
    QLabel* warning = label(warnings.join(QStringLiteral("；")), card, 11, false, "danger");
    warning->setObjectName("card_warning");
    warning->setWordWrap(true);
    col->addWidget(warning);
  }

  row = chip_row(col);
  chip(row, "户主关系", text_or(m, "relation", "-"));
  chip(row, "性别", gender_text(m));
  // Age is worked out from the birth date and the ID number together; an empty result shows as
  // "-".
  const QString age = age_text(text_of(m, "birth_date"), text_of(m, "id_card"));
  chip(row, "年龄", age.isEmpty() ? "-" : age);
  if (head) chip(row, "户主耕地", decimal_text(options.land_area) + " 亩");

  row = chip_row(col);
  // A card number passed in the options goes before the one in the record, and the chip is left
  // out when both are blank.
  const QString bank =
      options.card_no.trimmed().isEmpty() ? text_of(m, "card_no").trimmed() : options.card_no;
  if (!bank.trimmed().isEmpty()) chip(row, "银行账号", bank);
  chip(row, "编号", text_of(m, "id"));

  row = chip_row(col);
  chip(row, "民族", text_of(m, "ethnicity"));
  chip(row, "学历", text_of(m, "education"));
  chip(row, "身份", text_of(m, "identity_info"));
  if (!text_of(m, "work_info").trimmed().isEmpty()) {
    auto* work = copyable_field(card, "务工信息", text_of(m, "work_info"), win);
    work->findChild<QLabel*>("chip_value")->setWordWrap(true);
    row->addWidget(work);
  }

  // The section appears on the focused card, or wherever the caller supplied the extras. With no
  // facts it says "无" rather than staying empty.
  if (options.focus || options.extras.given) {
    const QStringList facts = identity_facts(m, options.extras);
    auto* section = label("身份与待遇", card, 11, true, "accent");
    section->setObjectName("facts_heading");
    col->addWidget(section);
    if (facts.isEmpty()) col->addWidget(text_line("无", card, true));
    for (const QString& fact : facts) {
      QLabel* l = text_line(fact, card);
      l->setObjectName("fact_line");
      col->addWidget(l);
    }
  }

  col->addWidget(text_line(
      "出生 " + birth_text(m) + kGap + kGap + "状态 " + text_or(m, "life_status", "在世"), card, true));
  // A stored "无" counts as no tags, the same as a blank.
  const QString tags = text_of(m, "special_tags").trimmed();
  if (!tags.isEmpty() && tags != "无") col->addWidget(text_line("专项 " + tags, card, true));
  if (deceased)
    col->addWidget(
        text_line("去世日 " + text_or(m, "death_date", "-") + kGap + "原因 " + text_or(m, "death_cause", "-"),
                  card, true));
  if (!text_of(m, "remark").trimmed().isEmpty())
    col->addWidget(text_line("备注 " + text_of(m, "remark").trimmed(), card, true));

  const qint64 rid = id_of(m);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  // The focused card is the one already being viewed, so it has no button to open itself.
  if (!options.focus && host.open_card) {
    auto* view = mini_button("查看卡片", card, "mini", 28);
    view->setObjectName("view_card");
    // The card is the context of the handlers, so they are disconnected when it is destroyed.
    QObject::connect(view, &QPushButton::clicked, card, [open = host.open_card, rid] { open(rid); });
    buttons->addWidget(view);
  }
  if (!text_of(m, "id_card").trimmed().isEmpty() && insurance_check_available()) {
    auto* insurance = mini_button("医保结果", card, "mini", 28);
    QObject::connect(insurance, &QPushButton::clicked, card,
                     [win] { ui().info(win, "提示", not_in_version_text("医保结果")); });
    buttons->addWidget(insurance);
  }
  buttons->addStretch(1);
  // The buttons that change data need both a workspace and a user who may write; otherwise the
  // card only shows.
  if (host.ws && host.ws->user().can_write()) {
    Workspace* ws = host.ws;
    // For someone who has died the only change offered is revoking the death; editing is kept for
    // the living.
    if (deceased) {
      auto* revive = mini_button("撤销去世", card, "mini", 28);
      revive->setObjectName("revive");
      QObject::connect(revive, &QPushButton::clicked, card, [ws, win, rid, refresh = host.refresh] {
        revive_resident_dialog({*ws, win, refresh}, rid);
      });
      buttons->addWidget(revive);
    } else {
      // A missing "party_member" reads as an empty object. The branch button needs the focused
      // card, a non-empty record and a status that counts as membership.
      const QJsonObject party = options.extras.specials.value("party_member").toObject();
      if (options.focus && !party.isEmpty() && is_party_member_status(text_of(party, "party_status"))) {
        auto* branch = mini_button("党支部", card, "mini", 28);
        branch->setObjectName("bind_branch");
        QObject::connect(branch, &QPushButton::clicked, card,
                         [ws, win, m, specials = options.extras.specials, refresh = host.refresh] {
                           open_branch_binding({*ws, win, refresh}, m, specials);
                         });
        buttons->addWidget(branch);
      }
      auto* edit = mini_button("编辑", card, "mini_accent", 28);
      edit->setObjectName("edit_person");
      QObject::connect(edit, &QPushButton::clicked, card, [ws, rid, edit, refresh = host.refresh] {
        edit_resident_dialog(*ws, rid, 0, refresh, edit);
      });
      buttons->addWidget(edit);
    }
  }
  col->addLayout(buttons);
  // A card given more height than it needs keeps its contents at the top.
  col->addStretch(1);
  return card;
}

// ---- the grid -------------------------------------------------------------

PersonGrid::PersonGrid(QWidget* parent, QList<Entry> people, CardHost host)
    : QWidget(parent), people_(std::move(people)), host_(std::move(host)) {
  setObjectName("person_grid");
  // The grid takes the width it is given and sets its own height: its cards
  // never widen the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Takes no room until place() has put the first cards.
  setFixedHeight(0);
  // A repeating timer that returns to the event loop between batches, so a large household does
  // not block the window while its cards are made.
  make_timer_.setInterval(1);
  connect(&make_timer_, &QTimer::timeout, this, &PersonGrid::make_batch);
  // Every start begins the 120 ms anew, so a run of resize steps ends in one layout after the last
  // of them.
  layout_timer_.setSingleShot(true);
  layout_timer_.setInterval(120);
  connect(&layout_timer_, &QTimer::timeout, this, [this] { layout_cards(false); });
  // Cards are made from the event loop, not in the constructor, so the creator can still connect
  // to `completed` after this returns.
  make_timer_.start();
}

void PersonGrid::make_batch() {
  // Before the first plan exists cards are made 300 wide; layout_cards gives them the planned
  // width as soon as there is one.
  const int width = shape_ ? shape_->card_width : 300;
  // made_ carries over between turns: twelve people come as 5, 5 and 2 cards.
  for (int i = 0; i < kBatch && made_ < people_.size(); ++i, ++made_) {
    Entry& e = people_[made_];
    e.options.width = width;
    QFrame* card = make_person_card(this, e.person, host_, e.options);
    cards_ << card;
  }
  // Tried again on each turn until a plan is found, as the grid may not have a usable width yet.
  if (!shape_) layout_cards(true);
  place();
  if (complete()) {
    make_timer_.stop();
    // Laid out before the signal goes out, so that a listener reading the grid's height sees it
    // with all cards counted.
    layout_cards(true);
    emit completed();
  }
}

int PersonGrid::card_height(QFrame* card, int width) {
  const auto it = heights_.constFind(card);
  // One entry is kept per card and it holds for one width only; place() asks twice per card, and
  // the second time is answered from here.
  if (it != heights_.constEnd() && it->first == width) return it->second;
  // Style sheet padding and fonts count only once the card is polished, so measuring earlier would
  // give a wrong height that then stays cached.
  card->ensurePolished();
  int h = card->hasHeightForWidth() ? card->heightForWidth(width - kMeasureSlack) : -1;
  // Covers a layout with no height for width, which gives -1, and one that answers with nothing
  // usable.
  if (h <= 0) h = card->sizeHint().height();
  heights_.insert(card, {width, h});
  return h;
}

void PersonGrid::layout_cards(bool force) {
  // -1 tells plan_grid that a width is not known, because the grid is hidden or has no window.
  // Without a plan the current layout stays.
  const auto now = plan_grid(isVisible() ? width() : -1, host_.win ? host_.win->width() : -1);
  if (!now) return;
  if (!force && !grid_needs_layout(shape_, *now)) return;
  shape_ = now;
  // Needed before place(): setGeometry is bounded by a widget's fixed width, so cards would
  // otherwise keep the old one.
  for (QFrame* card : std::as_const(cards_)) card->setFixedWidth(now->card_width);
  place();
}

void PersonGrid::place() {
  if (!shape_) return;
  const int cols = shape_->columns;
  const int w = shape_->card_width;
  int y = 0;
  for (qsizetype row_start = 0; row_start < cards_.size(); row_start += cols) {
    int row_height = 0;
    // The last row may be short: seven cards in three columns end with a row of one.
    const qsizetype row_end = std::min(cards_.size(), row_start + cols);
    for (qsizetype i = row_start; i < row_end; ++i)
      row_height = std::max(row_height, card_height(cards_[i], w));
    for (qsizetype i = row_start; i < row_end; ++i) {
      // With cards 300 wide the third column starts at 2 * 304 = 608. If the tallest card in the
      // first row is 260 high, the second row starts at y = 264.
      const int c = static_cast<int>(i - row_start);
      cards_[i]->setGeometry(c * (w + kGridGap), y, w, card_height(cards_[i], w));
      // Children added to a parent that is already visible stay hidden until they are shown.
      cards_[i]->show();
    }
    y += row_height + kGridGap;
  }
  // Takes off the gap counted after the last row: rows of 260 and 180 add up to y = 448 and a
  // height of 444. With no cards y is 0, and the lower bound keeps the height from going negative.
  setFixedHeight(std::max(0, y - kGridGap));
}

void PersonGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only a new width matters. place() changes the grid's height itself, so reacting to that would
  // start another layout after each one.
  if (event->oldSize().width() != event->size().width()) layout_timer_.start();
}

}  // namespace tamsu::client
