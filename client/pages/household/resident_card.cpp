/*
 * Fills one window per resident in stages that depend on each other's order. Loading fetches the
 * resident first, then the dossier, the family, the benefits and the bank card record side by
 * side; the last answer builds the cards, the box of chunks, the lower grids and the actions. The
 * box is flowed later from a timer, once the widths are known, and the flow is repeated when a
 * resize changes its shape. A load ticket keeps answers of an earlier load out, and flags plus a
 * count of unfinished grids decide when the card reports itself settled.
 */
#include "client/pages/household/resident_card.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/card_sections.h"
#include "client/pages/household/household_dossier.h"
#include "client/pages/registry/resident_form.h"
#include "client/widgets/not_in_version_page.h"
#include "platform/platform.h"

namespace tamsu::client {

namespace {

constexpr int kChunkGap = 4;  // between chunks of one column

// Aligned to the top, so that a panel given more height than its labels need keeps them together
// instead of spreading them out. The layout is a QVBoxLayout for every panel, which the casts in
// build_chunks() depend on.
QFrame* panel(QWidget* parent, const char* role, int margin_h = 10, int margin_v = 6) {
  auto* f = new QFrame(parent);
  f->setProperty("pc", role);
  auto* col = new QVBoxLayout(f);
  col->setContentsMargins(margin_h, margin_v, margin_h, margin_v);
  col->setSpacing(4);
  col->setAlignment(Qt::AlignTop);
  return f;
}

// The panel must already have its layout, as panel() gives it. Word wrap makes the label's height
// depend on its width, which is why flow() measures each chunk at the column's width.
QLabel* panel_label(QFrame* p, const QString& text, int point_size = 11, bool bold = false,
                    const char* role = "ink") {
  auto* l = new QLabel(text, p);
  l->setFont(font_ui(point_size, bold));
  l->setProperty("pc", role);
  l->setWordWrap(true);
  p->layout()->addWidget(l);
  return l;
}

// One side of the top row: its 14 pt title, then what the caller adds.
QVBoxLayout* titled_column(QWidget* side, const QString& title) {
  auto* col = new QVBoxLayout(side);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* heading = new QLabel(title, side);
  heading->setFont(font_ui(14, true));
  heading->setProperty("pc", "accent");
  col->addWidget(heading);
  return col;
}

// The card window open for each resident.
QHash<qint64, QPointer<ResidentCard>>& open_cards() {
  // The pointers are weak: a card destroyed with its window reads as null here and never dangles.
  // Looking up an unknown resident gives null as well.
  static QHash<qint64, QPointer<ResidentCard>> open;
  return open;
}

}  // namespace

// The window becomes the card's parent and so owns it: the card lives as long as its window and
// must not be deleted separately.
ResidentCard::ResidentCard(Workspace& ws, qint64 resident_id) : ws_(ws), rid_(resident_id) {
  window_ = card_window(ws, "人员卡片", "card_status");
  setParent(window_.shell.win);
  setObjectName("resident_card");
  // This replaces the entry of an older card for the same resident, if one is left; that card's
  // destructor then finds another pointer and leaves the entry alone.
  open_cards().insert(rid_, this);

  flow_timer_.setSingleShot(true);
  // pending_force_ is read when the timer fires, so the latest schedule_flow() decides, not the
  // one that first started the timer.
  connect(&flow_timer_, &QTimer::timeout, this, [this] { flow(pending_force_); });
  // Installed before show(), so that the first resize already picks the own card's width; nothing
  // is flowed then because filled_ is still false.
  window_.shell.win->installEventFilter(this);
  build_actions();
  window_.shell.win->show();
  load();
}

ResidentCard::~ResidentCard() {
  // Only the card that is still registered takes its entry out; otherwise closing an old card
  // would unregister a newer one for the same resident.
  if (open_cards().value(rid_) == this) open_cards().remove(rid_);
}

// An open card is reused only when it belongs to the same workspace and its window is visible. A
// hidden window counts as closed, and a new card then takes over the entry in open_cards().
ResidentCard* show_resident_card(Workspace& ws, qint64 resident_id) {
  ResidentCard* open = open_cards().value(resident_id);
  if (open && &open->workspace() == &ws && open->window()->isVisible()) {
    open->refresh();
    open->window()->raise();
    open->window()->activateWindow();
    return open;
  }
  return new ResidentCard(ws, resident_id);
}

// Puts the card back to its state before the first load, but keeps the window and own_w_. The
// widget pointers are cleared before the new load starts, so a flow() in between finds no own card
// and returns.
void ResidentCard::refresh() {
  restart_loading(window_);
  flow_timer_.stop();
  resident_ = specials_ = dossier_ = family_ = one_card_ = {};
  benefits_ = {};
  hid_ = 0;
  waiting_ = 0;
  left_ = right_ = nullptr;
  own_card_ = box_ = nullptr;
  columns_.clear();
  chunks_.clear();
  last_flow_.reset();
  shape_known_ = false;
  // Must be reset before build_actions(), which offers the resident's actions only while filled_
  // is true. Clearing flowed_ and settled_ lets the refreshed card announce itself settled once
  // more.
  filled_ = flowed_ = settled_ = false;
  grids_pending_ = 0;
  build_actions();
  load();
}

// ---- fetching -----------------------------------------------------------------

ApiCallback ResidentCard::of_this_load(std::function<void(const ApiResult&)> then) {
  // The ticket is copied when the callback is made, so a second request in the same chain still
  // carries its load's ticket. A stale answer is dropped whole and therefore cannot count down
  // waiting_ for the newer load.
  return [this, ticket = load_, then = std::move(then)](const ApiResult& r) {
    if (loads_.current(ticket)) then(r);
  };
}

void ResidentCard::load() {
  // The ticket has to be taken before the request is wrapped, or the answer would be checked
  // against the previous load.
  load_ = loads_.next();
  api().get("/api/residents/" + QString::number(rid_), {{"online", "true"}}, this,
            of_this_load([this](const ApiResult& r) { on_resident(r); }));
}

// Everything else hangs on this answer: the household id comes from it, and so do the number and
// name for the bank card search. On failure nothing further is fetched and the card stays
// unfilled.
void ResidentCard::on_resident(const ApiResult& r) {
  if (!r.ok) {
    return show_load_failure(window_, r.error);
  }
  resident_ = r.object().value("item").toObject();
  specials_ = r.object().value("specials").toObject();
  hid_ = id_of(resident_, "household_id");
  // A resident who belongs to no household now is shown with the last one they belonged to. If
  // that is missing too, hid_ is not positive and no dossier is asked for.
  if (hid_ <= 0) hid_ = id_of(resident_, "last_household_id");

  // The four fetches run side by side; the card is filled once all have
  // answered. A failed one leaves its default.
  waiting_ = hid_ > 0 ? 4 : 3;
  const QString me = "/api/residents/" + QString::number(rid_);
  if (hid_ > 0)
    api().get("/api/households/" + QString::number(hid_) + "/dossier", {{"online", "true"}}, this,
              of_this_load([this](const ApiResult& a) {
                if (a.ok) dossier_ = a.object();
                answered();
              }));
  api().get(me + "/family", {{"online", "true"}}, this, of_this_load([this](const ApiResult& a) {
              if (a.ok) family_ = a.object();
              answered();
            }));
  api().get(me + "/benefits", {}, this, of_this_load([this](const ApiResult& a) {
              if (a.ok) benefits_ = a.items();
              answered();
            }));
  find_one_card();
}

// Searches by identity number first and by name only when that finds nothing or there is no
// number. However many requests it takes, it counts as one fetch: each path ends in a single
// answered(). Only the first page of 20 hits is looked through.
void ResidentCard::find_one_card() {
  const QString number = text_of(resident_, "id_card").trimmed();
  const QString name = text_of(resident_, "name").trimmed();
  const auto by_name = [this, name] {
    if (name.isEmpty()) return answered();
    api().get("/api/head-cards", {{"q", name}, {"page_size", "20"}, {"online", "true"}}, this,
              of_this_load([this](const ApiResult& a) {
                // Namesakes are common, so a hit by name counts only when its resident id is this
                // resident's; the number search also accepts an equal identity number.
                for (const auto& v : a.items())
                  if (id_of(v.toObject(), "resident_id") == rid_) {
                    one_card_ = v.toObject();
                    break;
                  }
                answered();
              }));
  };
  if (number.isEmpty()) return by_name();
  api().get("/api/head-cards", {{"q", number}, {"page_size", "20"}, {"online", "true"}}, this,
            of_this_load([this, number, by_name](const ApiResult& a) {
              for (const auto& v : a.items()) {
                const QJsonObject o = v.toObject();
                if (text_of(o, "id_card").trimmed() == number || id_of(o, "resident_id") == rid_) {
                  one_card_ = o;
                  return answered();
                }
              }
              by_name();
            }));
}

void ResidentCard::answered() {
  // With four fetches the count goes 3, 2, 1, 0, and only the fourth answer fills the card, in
  // whatever order they arrive.
  if (--waiting_ == 0) fill();
}

// ---- filling ------------------------------------------------------------------

void ResidentCard::fill() {
  emit answers_arrived();
  // The dossier's record of this resident knows the household's side.
  for (const char* list : {"members", "deceased_members"})
    for (const auto& v : dossier_.value(list).toArray()) {
      const QJsonObject record = v.toObject();
      if (id_of(record) != rid_) continue;
      // A field present in both records takes the dossier's value; fields that only the resident's
      // own record has are kept.
      for (auto it = record.begin(); it != record.end(); ++it) resident_.insert(it.key(), it.value());
    }

  const QString name = text_of(resident_, "name").trimmed();
  const QString title = "人员卡片 · " + (name.isEmpty() ? QString("居民") : name);
  start_filling(window_, title);
  filled_ = true;
  build_top_row();
  if (!dossier_.isEmpty()) build_lower_sections();
  build_actions();
  // The first flow waits for the window's widths to settle.
  QTimer::singleShot(60, this, [this] { schedule_flow(true, 40); });
  check_settled();
}

CardHost ResidentCard::host() {
  CardHost h;
  h.ws = &ws_;
  h.win = window_.shell.win;
  // An operation may finish after this card is gone, so the callback holds a weak pointer and its
  // own copies of the workspace pointer and the id. It refreshes the visible card, or else opens
  // the resident's card again.
  h.refresh = [this_card = QPointer<ResidentCard>(this), ws = &ws_, rid = rid_] {
    if (this_card && this_card->window()->isVisible()) return this_card->refresh();
    show_resident_card(*ws, rid);
  };
  h.open_card = [this](qint64 id) { open_card(id); };
  return h;
}

DialogOrigin ResidentCard::origin() { return {ws_, window_.shell.win, host().refresh}; }

void ResidentCard::open_card(qint64 resident_id) {
  // Closing the window may destroy this card with it, so the workspace is taken out first and no
  // member is touched after close().
  Workspace& ws = ws_;
  window_.shell.win->close();
  show_resident_card(ws, resident_id);
}

void ResidentCard::open_dossier() {
  Workspace& ws = ws_;
  // Copied before close() for the same reason as in open_card(): the ids must outlive this card.
  const qint64 hid = hid_, rid = rid_;
  window_.shell.win->close();
  show_household_dossier(ws, hid, rid);
}

void ResidentCard::build_top_row() {
  auto* top = new QWidget(window_.shell.body);
  top->setObjectName("card_top_row");
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(0, 6, 0, 0);
  row->setSpacing(12);

  left_ = new QWidget(top);
  left_->setObjectName("own_column");
  // Uses the width picked by the resizes so far, which is remembered even while there is no card
  // to apply it to.
  left_->setFixedWidth(own_w_);
  QVBoxLayout* lcol = titled_column(left_, "本人卡片");
  PersonCardOptions own;
  own.focus = true;
  own.deceased = is_deceased(resident_);
  own.card_no = text_of(one_card_, "card_no");
  own.width = own_w_;
  own.extras.given = true;
  own.extras.specials = specials_;
  own.extras.benefits = benefits_;
  const QJsonObject household = dossier_.value("household").toObject();
  own.extras.dibao = dossier_.value("dibao");
  own.extras.tekun = dossier_.value("tekun");
  own.land_area = household.value("land_area");
  own_card_ = make_person_card(left_, resident_, host(), own);
  own_card_->setObjectName("own_card");
  lcol->addWidget(own_card_);
  lcol->addStretch(1);
  row->addWidget(left_, 0, Qt::AlignTop);

  right_ = new QWidget(top);
  right_->setObjectName("family_column");
  // The box takes the width left over and flows into it; its columns never
  // widen the window.
  right_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QVBoxLayout* rcol = titled_column(right_, "本户 · 全家人");
  box_ = new QFrame(right_);
  box_->setObjectName("family_box");
  box_->setProperty("pc", "box");
  // A provisional height; the first flow that has a plan replaces it with the plan's.
  box_->setFixedHeight(360);
  auto* brow = new QHBoxLayout(box_);
  brow->setContentsMargins(8, 8, 8, 8);
  brow->setSpacing(4);
  // The columns are made once and hidden; flow() shows as many as its plan asks for. It indexes
  // columns_ by the planned column, so a plan may never use more columns than are made here.
  for (int i = 0; i < 3; ++i) {
    auto* c = new QWidget(box_);
    c->setObjectName(QStringLiteral("box_column_%1").arg(i));
    c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    c->hide();
    brow->addWidget(c, 1);
    columns_ << c;
  }
  brow->addStretch(0);
  rcol->addWidget(box_);
  rcol->addStretch(1);
  row->addWidget(right_, 1);
  window_.shell.layout->addWidget(top);
  build_chunks();
}

// Makes the chunks in reading order, which is the order flow() hands them to the columns. They all
// start as hidden children of the first column, so build_top_row() must have made the columns
// before. The columns have no layout of their own: flow() sets every chunk's position and size by
// hand.
void ResidentCard::build_chunks() {
  QWidget* park = columns_.first();
  const bool writer = ws_.user().can_write();
  // Every panel of the box has to pass through here: one that is not in chunks_ would never be
  // measured, placed or shown.
  const auto add = [this](QFrame* chunk) {
    chunk->hide();
    chunks_ << chunk;
    return chunk;
  };
  const auto line_panel = [&](const QString& text, const char* role = "line_panel") {
    QFrame* p = panel(park, role, 8, 4);
    panel_label(p, text);
    return add(p);
  };

  QFrame* title = panel(park, "title_panel");
  panel_label(title, "本户信息", 12, true);
  add(title)->setObjectName("chunk_household_title");

  if (dossier_.isEmpty()) {
    line_panel("暂未归属户籍户。")->setObjectName("chunk_no_household");
  } else {
    const QJsonObject h = dossier_.value("household").toObject();
    line_panel("户号：" + text_or(h, "household_no", "-"));
    line_panel("户主：" + text_or(h, "head_name", "-"));
    line_panel("村民小组：" + text_or(h, "group_name", "未分组"));
    line_panel("专项：" + text_or(h, "special_tags", "无"));
    line_panel("标记：" + household_marks(h));
    line_panel("实际住址：" + text_or(h, "actual_address", "-"));
    line_panel(box_house_line(h, dossier_.value("house")));
  }

  if (!one_card_.isEmpty()) {
    QFrame* t = panel(park, "line_panel", 8, 4);
    panel_label(t, "一卡通", 12, true);
    add(t);
    QFrame* c = panel(park, "line_panel", 8, 4);
    // The account is shown from card_no, or from bank_account when there is no card_no; a click on
    // the chip copies it.
    c->layout()->addWidget(copyable_field(
        c, "银行账号", text_or(one_card_, "card_no", text_of(one_card_, "bank_account")), window_.shell.win));
    add(c);
    line_panel("开户行：" + text_or(one_card_, "bank_name", "-"));
    line_panel("状态：" + text_or(one_card_, "status", "-"));
  }

  // The family header with its buttons.
  QFrame* head = panel(park, "title_panel");
  head->setObjectName("chunk_family_header");
  panel_label(head, "全家人信息（" + text_or(family_, "total_linked", "0") + "）", 13, true, "accent");
  if (writer) {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto* manual = mini_button("手动关联", head);
    auto* smart = mini_button("智能关联", head, "mini_accent");
    connect(manual, &QPushButton::clicked, this, [this] { family_link_dialog(origin(), rid_, hid_); });
    connect(smart, &QPushButton::clicked, this, [this] { family_smart_link_dialog(origin(), rid_, hid_); });
    buttons->addWidget(manual);
    buttons->addWidget(smart);
    buttons->addStretch(1);
    static_cast<QVBoxLayout*>(head->layout())->addLayout(buttons);
  }
  panel_label(head, "已绑定优先；缺项按与户主关系推断，可点智能关联写入", 10, false, "muted");
  add(head);

  // What the service finds contradictory in the family's records, before
  // the relatives, so that it is not the part a full box cuts off.
  for (const QString& sentence : conflict_sentences(family_.value("conflicts").toArray())) {
    QFrame* p = panel(park, "conflict", 8, 5);
    p->setObjectName("chunk_conflict");
    panel_label(p, "关系矛盾：" + sentence, 11, false, "danger");
    add(p);
  }

  // Counted across all groups, so that the note about missing relatives appears only when every
  // group came out empty.
  int relatives = 0;
  const QJsonObject groups = family_.value("groups").toObject();
  for (const QString& group : family_group_order()) {
    for (const QJsonObject& rel : ordered_relatives(groups.value(group).toArray(), group)) {
      ++relatives;
      QFrame* p = panel(park, "relative", 10, 6);
      p->setObjectName("chunk_relative");
      QLabel* heading = panel_label(p, relative_heading(rel, group), 11, true);
      heading->setObjectName("relative_heading");
      panel_label(p, "身份证 " + text_or(rel, "id_card", "-"), 10, false, "muted");
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(6);
      // Copied for the button's lambda, which runs long after the loop's rel is gone.
      const qint64 other = id_of(rel);
      auto* view = mini_button("看卡片", p);
      view->setObjectName("view_relative");
      connect(view, &QPushButton::clicked, this, [this, other] { open_card(other); });
      buttons->addWidget(view);
      const qint64 link = id_of(rel, "link_id");
      // Only a stored link can be removed: an inferred relative, or one without a link id, gets
      // the view button alone, as does any relative when the user may not write.
      if (writer && link > 0 && !rel.value("inferred").toBool()) {
        auto* unlink = mini_button("取消", p, "mini_danger");
        unlink->setObjectName("unlink_relative");
        connect(unlink, &QPushButton::clicked, this, [this, link] { family_unlink(origin(), link); });
        buttons->addWidget(unlink);
      }
      buttons->addStretch(1);
      static_cast<QVBoxLayout*>(p->layout())->addLayout(buttons);
      add(p);
    }
  }
  if (relatives == 0)
    line_panel("暂无关联亲属。可点「手动关联」或「按户主关系生成」。")->setObjectName("chunk_no_relatives");
}

PersonGrid* ResidentCard::add_grid(const QList<QJsonObject>& people, bool deceased) {
  QList<PersonGrid::Entry> entries;
  for (const QJsonObject& p : people) {
    PersonGrid::Entry e{p, {}};
    e.options.deceased = deceased;
    e.options.land_area = dossier_.value("household").toObject().value("land_area");
    entries << e;
  }
  // Counted before the grid exists, so that its completion can only bring the count back down.
  // With both grids the count goes 2, 1, 0, and the card cannot settle before the second is
  // complete.
  ++grids_pending_;
  return add_person_grid(window_, entries, host(), [this] {
    --grids_pending_;
    check_settled();
  });
}

void ResidentCard::build_lower_sections() {
  QList<QJsonObject> others;
  const QJsonArray members = dossier_.value("members").toArray();
  // The own card already shows this resident, so they are left out here but stay in the total: for
  // a household of five the heading reads 4 of 5.
  for (const auto& v : members)
    if (id_of(v.toObject()) != rid_) others << v.toObject();
  auto* heading = section_heading("本户其他成员卡片（" + QString::number(others.size()) + " / 共 " +
                                  QString::number(members.size()) + " 人）");
  heading->setObjectName("others_heading");
  window_.shell.layout->addWidget(heading);
  if (others.isEmpty()) {
    auto* none = text_line("本户暂无其他在世成员", window_.shell.body, true, 12);
    none->setContentsMargins(10, 4, 0, 4);
    window_.shell.layout->addWidget(none);
  } else {
    add_grid(others, false)->setObjectName("others_grid");
  }

  const QJsonArray deceased = dossier_.value("deceased_members").toArray();
  if (!deceased.isEmpty()) {
    auto* dh = section_heading("已故成员（" + QString::number(deceased.size()) + "）");
    dh->setObjectName("deceased_heading");
    window_.shell.layout->addWidget(dh);
    QList<QJsonObject> people;
    for (const auto& v : deceased) people << v.toObject();
    add_grid(people, true)->setObjectName("deceased_grid");
  }

  window_.shell.layout->addWidget(
      record_columns(window_.shell.body, dossier_, RecordLimits{10, 10, 12, false}, nullptr));
}

// Runs when the window opens, on each refresh and after filling. Before filled_ is set, no action
// that needs the resident's data is offered.
void ResidentCard::build_actions() {
  ActionRow row(window_.shell.footer, "card_actions");
  if (filled_) {
    const bool writer = ws_.user().can_write();
    if (writer && hid_ > 0) {
      connect(row.add("打开一户一档", "open_dossier", dark_button_style()), &QPushButton::clicked, this,
              [this] { open_dossier(); });
      QPushButton* edit = row.add("编辑本人", "edit_self", light_button_style());
      connect(edit, &QPushButton::clicked, this, [this, edit] {
        Workspace* ws = &ws_;
        // The ids are read at the click and copied with a weak window pointer, since the edit may
        // succeed after this card has closed. Success then leads to the household's dossier
        // instead of back to this card.
        const qint64 hid = hid_, rid = rid_;
        QPointer<QDialog> win(window_.shell.win);
        edit_resident_dialog(
            ws_, rid_, 0,
            [ws, hid, rid, win] {
              if (win) win->close();
              show_household_dossier(*ws, hid, rid);
            },
            edit);
      });
    }
    if (writer)
      connect(row.add("登记待遇", "add_benefit", light_button_style()), &QPushButton::clicked, this,
              [this] { add_benefit_dialog(origin(), rid_, resident_); });
    if (!text_of(resident_, "id_card").trimmed().isEmpty() && !platform::is_win7_client())
      connect(row.add("医保结果", "insurance_result", light_button_style()), &QPushButton::clicked, this,
              [this] { ui().info(window_.shell.win, "提示", not_in_version_text("医保结果")); });
  }
  row.finish(window_.shell.win, "close_card");
}

// ---- the box's flow -----------------------------------------------------------

bool ResidentCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.shell.win && event->type() == QEvent::Resize) window_resized();
  // The base class returns false, so the window still handles its own resize after the card has
  // seen it.
  return QObject::eventFilter(watched, event);
}

// A change smaller than kOwnCardWidthStep is ignored, so that dragging the window's edge does not
// resize the own card at every pixel. Before filling, only the new width is remembered.
void ResidentCard::window_resized() {
  if (const auto w = own_card_width(window_.shell.win->width())) {
    if (std::abs(*w - own_w_) >= kOwnCardWidthStep) {
      own_w_ = *w;
      if (own_card_) {
        own_card_->setFixedWidth(own_w_);
        left_->setFixedWidth(own_w_);
      }
      // The own card's height depends on its width and the box is planned from that height, so the
      // next flow must run even if the shape looks the same.
      shape_known_ = false;
    }
  }
  // Each resize restarts the timer, so the box flows once, 180 ms after the last of them.
  if (filled_) schedule_flow(false, 180);
}

void ResidentCard::schedule_flow(bool force, int delay_ms) {
  // A newer scheduling replaces the pending one.
  pending_force_ = force;
  flow_timer_.start(delay_ms);
}

// Plans the box from the own card's height and the widths, stops if the shape is unchanged, then
// measures every chunk, deals them to the columns and places them. It may be called at any time:
// without a built card it does nothing.
void ResidentCard::flow(bool force) {
  // flowing_ keeps a flow from starting inside another one, should resizing or showing widgets
  // lead back here.
  if (flowing_ || !own_card_ || !box_) return;
  flowing_ = true;
  // Clears the flag on every way out, the early returns included; a flag left set would block all
  // later flows.
  const struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{flowing_};

  BoxInput in;
  in.requested_height = own_card_->hasHeightForWidth() ? own_card_->heightForWidth(own_w_) : -1;
  if (in.requested_height <= 0) in.requested_height = own_card_->sizeHint().height();
  in.current_height = own_card_->height();
  in.right_width = right_->isVisible() ? right_->width() : -1;
  in.window_width = window_.shell.win->width();
  in.own_width = own_w_;
  std::optional<BoxFlow> plan = plan_box_flow(in);
  // Too narrow a window flows nothing; the card is complete all the same.
  if (!plan) return first_flow_done();
  // The real columns are known only after measuring, so each chunk gets column 0 for now and the
  // shape can be compared before that costlier work.
  plan->column_of.clear();
  for (int i = 0; i < chunks_.size(); ++i) plan->column_of << 0;
  // Returning without first_flow_done() is fine here: last_flow_ is set only by a flow that went
  // on to call it.
  if (!force && shape_known_ && last_flow_ && last_flow_->same_shape(*plan)) return;

  box_->setFixedHeight(plan->height);
  // The labels wrap at the column's width, less the panels' margins: each
  // chunk is given the height it needs there (measured a little narrower,
  // so that a line that only just fits is never cut off).
  QList<int> heights;
  for (QWidget* c : std::as_const(chunks_)) {
    // The style and its fonts must be applied before measuring, or the heights would be those of
    // an unstyled label.
    c->ensurePolished();
    int h = c->hasHeightForWidth() ? c->heightForWidth(plan->column_width - kMeasureSlack) : -1;
    if (h <= 0) h = c->sizeHint().height();
    // The gap is part of the height while the chunks are dealt out and is taken off again when
    // placing: a chunk of 60 counts as 64, is drawn 60 high, and the next one starts 64 further
    // down.
    heights << h + kChunkGap;
  }
  plan->column_of = flow_chunks(heights, plan->columns, plan->column_height);
  for (int i = 0; i < columns_.size(); ++i) {
    columns_[i]->setVisible(i < plan->columns);
    if (i < plan->columns) columns_[i]->setFixedWidth(plan->column_width);
  }
  QList<int> y(columns_.size(), 0);
  for (int i = 0; i < chunks_.size(); ++i) {
    const int c = plan->column_of[i];
    QWidget* chunk = chunks_[i];
    // Moved only when its column changed. Qt hides a widget that gets a new parent, so the show()
    // below is needed for moved chunks as well as for those never shown yet.
    if (chunk->parentWidget() != columns_[c]) chunk->setParent(columns_[c]);
    chunk->setGeometry(0, y[c], plan->column_width, heights[i] - kChunkGap);
    chunk->show();
    y[c] += heights[i];
  }
  last_flow_ = plan;
  shape_known_ = true;
  first_flow_done();
}

// Reached both by a flow that placed the chunks and by one that had no plan; only the first after
// each filling counts.
void ResidentCard::first_flow_done() {
  if (flowed_) return;
  flowed_ = true;
  check_settled();
}

// Called whenever one of the conditions may have become true, so whichever finishes last announces
// the card. settled_ is set before the signal, which is thus sent once per filling even if a slot
// leads back here.
void ResidentCard::check_settled() {
  if (settled_ || !filled_ || !flowed_ || grids_pending_ > 0) return;
  settled_ = true;
  emit became_settled();
}

}  // namespace tamsu::client
