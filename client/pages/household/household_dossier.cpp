/*
 * Keeps at most one registered dossier object per household id and fills its window from two
 * requests sent together, the household's dossier and its one-card records. Control runs from
 * load() through answered() to fill(), which lays out the sections and person grids from dossier_.
 * A refresh starts the same path again in the same window, and the tickets from answers_ make
 * answers to the earlier round count for nothing. The window counts as settled once it is filled
 * and no grid is pending. The callbacks handed to cards and dialogs lead back to refresh(), or to
 * a new dossier if the window has gone.
 */
#include "client/pages/household/household_dossier.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/card_layout.h"
#include "client/pages/household/card_sections.h"
#include "client/pages/household/resident_card.h"
#include "client/pages/registry/household_group_dialog.h"
#include "client/pages/registry/resident_form.h"

namespace tamsu::client {

namespace {

// The dossier window open for each household.
QHash<qint64, QPointer<HouseholdDossier>>& open_dossiers() {
  // The guarded pointers turn null when a dossier is destroyed, so a leftover entry reads as "not
  // open" and never as a dangling pointer.
  static QHash<qint64, QPointer<HouseholdDossier>> open;
  return open;
}

}  // namespace

HouseholdDossier::HouseholdDossier(Workspace& ws, qint64 household_id, qint64 focus_resident_id)
    : ws_(ws), hid_(household_id), focus_(focus_resident_id) {
  // The window has to exist first: the next line makes it the parent of this object, which Qt then
  // deletes together with the window. That is why nobody holds or deletes the result of `new
  // HouseholdDossier`.
  window_ = card_window(ws, "一户一档", "dossier_status");
  setParent(window_.shell.win);
  setObjectName("household_dossier");
  open_dossiers().insert(hid_, this);
  // filled_ is still false here, so this first row carries no operation buttons, only what
  // finish() adds; fill() builds the row again once there is data for them.
  build_actions();
  window_.shell.win->show();
  load();
}

HouseholdDossier::~HouseholdDossier() {
  // A newer dossier of the same household may have taken over the entry, for instance after this
  // window was hidden but not yet deleted. Removing it unconditionally would make that newer one
  // unfindable.
  if (open_dossiers().value(hid_) == this) open_dossiers().remove(hid_);
}

HouseholdDossier* show_household_dossier(Workspace& ws, qint64 household_id, qint64 focus_resident_id) {
  HouseholdDossier* open = open_dossiers().value(household_id);
  // The open dossier is reused only for the same workspace object and while its window is visible.
  // Otherwise a new one is made, and its constructor overwrites the registered entry.
  if (open && &open->workspace() == &ws && open->window()->isVisible()) {
    open->refresh(focus_resident_id);
    open->window()->raise();
    open->window()->activateWindow();
    return open;
  }
  return new HouseholdDossier(ws, household_id, focus_resident_id);
}

void HouseholdDossier::refresh(qint64 focus_resident_id) {
  // Callers that only want fresh data pass 0, and the member already in focus stays first.
  if (focus_resident_id > 0) focus_ = focus_resident_id;
  restart_loading(window_);
  dossier_ = {};
  // The grid pointer, the pending count and both flags describe the previous filling. They are
  // cleared before load() so that members_grid() and settled() don't report the old content while
  // the new answers are on their way.
  members_ = nullptr;
  grids_pending_ = 0;
  filled_ = false;
  settled_ = false;
  build_actions();
  load();
}

void HouseholdDossier::load() {
  // The dossier and the household's one-card records side by side; the
  // window fills once both have answered. Without the records the cards
  // simply show no account. A refresh started meanwhile makes both stale.
  waiting_ = 2;
  one_cards_ = {};
  // One ticket covers both requests, so a later load() makes the pair stale together and an old
  // record list can't be joined to a new dossier.
  const LatestAnswer::Ticket ticket = answers_.next();
  api().get("/api/households/" + QString::number(hid_) + "/dossier", {{"online", "true"}}, this,
            [this, ticket](const ApiResult& r) {
              if (!answers_.current(ticket)) return;
              if (!r.ok) {
                // Keeps fill() from running after a failure. If the records answer later,
                // answered() counts from -1 to -2 and misses 0; if they came first, the count had
                // been 1 and is now -1.
                waiting_ = -1;
                return show_load_failure(window_, r.error);
              }
              dossier_ = r.object();
              answered();
            });
  api().get("/api/head-cards",
            {{"household_id", QString::number(hid_)}, {"page_size", "500"}, {"online", "true"}}, this,
            [this, ticket](const ApiResult& r) {
              if (!answers_.current(ticket)) return;
              // A failed fetch leaves the list empty but still counts as an answer; without that
              // the window would wait for good.
              if (r.ok) one_cards_ = r.items();
              answered();
            });
}

void HouseholdDossier::answered() {
  // Two answers take the count from 2 to 1 to 0, in either order, and the second one fills the
  // window.
  if (--waiting_ == 0) fill();
}

// A match on the resident id wins over a match on the identity number, wherever it stands in the
// list. For member 12, a card with only the same number and account A followed by a card of
// resident 12 with account B gives B; A is returned only if no card with an account carries id 12.
QString HouseholdDossier::account_of(const QJsonObject& member) const {
  const qint64 rid = id_of(member);
  const QString number = text_of(member, "id_card").trimmed();
  QString by_number;
  for (const auto& v : one_cards_) {
    const QJsonObject card = v.toObject();
    QString account = text_of(card, "card_no").trimmed();
    if (account.isEmpty()) account = text_of(card, "bank_account").trimmed();
    // A card with neither card number nor bank account is passed over even when it belongs to the
    // member, so a later card can still supply the account.
    if (account.isEmpty()) continue;
    if (rid > 0 && id_of(card, "resident_id") == rid) return account;
    if (by_number.isEmpty() && !number.isEmpty() && text_of(card, "id_card").trimmed() == number)
      by_number = account;
  }
  return by_number;
}

CardHost HouseholdDossier::host() {
  CardHost h;
  h.ws = &ws_;
  h.win = window_.shell.win;
  // This window, filled afresh (a new one when it was closed meanwhile).
  h.refresh = [self = QPointer<HouseholdDossier>(this), ws = &ws_, hid = hid_, focus = focus_] {
    // The callback may run after the dossier is gone, so it goes through the guarded pointer and
    // its own copies. refresh() without an argument keeps the current focus, while the copied one,
    // taken when host() was called, serves only a new window.
    if (self && self->window()->isVisible()) return self->refresh();
    show_household_dossier(*ws, hid, focus);
  };
  h.open_card = [ws = &ws_, win = QPointer<QDialog>(window_.shell.win)](qint64 rid) {
    // The workspace and resident id don't depend on the dossier, so the resident's card opens even
    // if this window has already been deleted.
    if (win) win->close();
    show_resident_card(*ws, rid);
  };
  return h;
}

DialogOrigin HouseholdDossier::origin(bool refresh) {
  // With `refresh` false the `after` function is empty, and a success leaves the dossier as it is.
  return {ws_, window_.shell.win, refresh ? host().refresh : std::function<void()>()};
}

void HouseholdDossier::add_member() { open_resident_form(ws_, hid_, {}, 0, host().refresh); }

void HouseholdDossier::add_lines(const QString& heading, const QStringList& lines, const QString& name) {
  auto* h = section_heading(heading);
  h->setObjectName(name + "_heading");
  window_.shell.layout->addWidget(h);
  for (const QString& line : lines) {
    QLabel* l = text_line(line, window_.shell.body, false, 12);
    l->setObjectName(name + "_line");
    l->setContentsMargins(10, 2, 10, 2);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    window_.shell.layout->addWidget(l);
  }
}

PersonGrid* HouseholdDossier::add_grid(QList<PersonGrid::Entry> people, const QString& name) {
  // Counted before the grid is made, so a completion reported from within add_person_grid() can't
  // take the count below zero.
  ++grids_pending_;
  PersonGrid* grid = add_person_grid(window_, std::move(people), host(), [this] {
    --grids_pending_;
    check_settled();
  });
  grid->setObjectName(name);
  return grid;
}

void HouseholdDossier::fill() {
  const QJsonObject household = dossier_.value("household").toObject();
  const QJsonArray members = dossier_.value("members").toArray();
  // The title falls back from the head's name to the household number and then to the id, for
  // example "#42", so it always names something.
  QString who = text_of(household, "head_name").trimmed();
  if (who.isEmpty()) who = text_of(household, "household_no").trimmed();
  if (who.isEmpty()) who = "#" + QString::number(hid_);
  const QString title = "一户一档 · " + who;
  start_filling(window_, title);
  // Must be set before build_actions() and check_settled() below, as both hold back while it is
  // false.
  filled_ = true;

  add_lines("户籍户", dossier_household_lines(household, members), "household");
  add_lines("房屋", dossier_house_lines(household, dossier_.value("house")), "house");

  // The focus member first, drawn as the own card; the others keep their order.
  const QJsonValue land_area = household.value("land_area");
  QList<PersonGrid::Entry> people;
  for (const auto& v : members) {
    PersonGrid::Entry e{v.toObject(), {}};
    e.options.card_no = account_of(e.person);
    e.options.land_area = land_area;
    // With focus 7 and members 5, 7, 9 the cards come out as 7, 5, 9. Requiring a focus above 0
    // keeps a member without a usable id from matching "no focus". Only the focus card gets the
    // two allowance records.
    if (focus_ > 0 && id_of(e.person) == focus_) {
      e.options.focus = true;
      e.options.extras.given = true;
      e.options.extras.dibao = dossier_.value("dibao");
      e.options.extras.tekun = dossier_.value("tekun");
      people.prepend(e);
    } else {
      people << e;
    }
  }
  auto* mh = new QWidget(window_.shell.body);
  auto* mrow = new QHBoxLayout(mh);
  mrow->setContentsMargins(0, 0, 0, 0);
  auto* members_heading = section_heading("家庭成员卡片（" + QString::number(members.size()) + "）");
  members_heading->setObjectName("members_heading");
  mrow->addWidget(members_heading);
  mrow->addStretch(1);
  if (ws_.user().can_write()) {
    auto* add = mini_button("＋ 新增成员", mh, "mini_accent", 28);
    add->setObjectName("add_member_inline");
    connect(add, &QPushButton::clicked, this, [this] { add_member(); });
    mrow->addWidget(add, 0, Qt::AlignBottom);
  }
  window_.shell.layout->addWidget(mh);
  // A household without members gets no grid, and members_grid() then returns null.
  if (!people.isEmpty()) members_ = add_grid(people, "members_grid");

  const QJsonArray deceased = dossier_.value("deceased_members").toArray();
  if (!deceased.isEmpty()) {
    auto* dh = section_heading("已故（已移出本户 · " + QString::number(deceased.size()) + "）");
    dh->setObjectName("deceased_heading");
    window_.shell.layout->addWidget(dh);
    QList<PersonGrid::Entry> gone;
    for (const auto& v : deceased) {
      PersonGrid::Entry e{v.toObject(), {}};
      // The deceased get no account looked up and no focus, and their grid isn't kept in members_,
      // though it still counts as pending.
      e.options.deceased = true;
      e.options.land_area = land_area;
      gone << e;
    }
    add_grid(gone, "deceased_grid");
  }

  // A null or absent record isn't an object, so its section, heading included, is left out.
  if (dossier_.value("dibao").isObject())
    add_lines("低保信息", dibao_lines(dossier_.value("dibao").toObject()), "dibao");
  if (dossier_.value("tekun").isObject())
    add_lines("特困信息", tekun_lines(dossier_.value("tekun").toObject()), "tekun");

  window_.shell.layout->addWidget(record_columns(window_.shell.body, dossier_, RecordLimits{15, -1, 20, true},
                                                 [this](qint64 id, const QString& name, bool preview) {
                                                   if (preview)
                                                     preview_attachment(origin(false), id, name);
                                                   else
                                                     download_attachment(origin(false), id, name);
                                                 }));
  build_actions();
  // Needed for a household with no grids at all, where no completion callback would ever settle
  // the window.
  check_settled();
}

void HouseholdDossier::build_actions() {
  ActionRow row(window_.shell.footer, "dossier_actions");
  if (filled_ && ws_.user().can_write()) {
    const QJsonObject household = dossier_.value("household").toObject();
    const QJsonArray members = dossier_.value("members").toArray();
    const QString light = light_button_style();
    // `on` captures by reference but is used up within this function. The click handlers outlive
    // it, so they hold their own copies of `household` and `members`, the state as of this
    // filling.
    const auto on = [&](QPushButton* b, std::function<void()> run) {
      connect(b, &QPushButton::clicked, this, std::move(run));
    };
    on(row.add("登记走访", "add_visit", dark_button_style()),
       [this] { add_visit_dialog(origin(false), hid_, 0); });
    on(row.add("户主变更", "change_head", light),
       [this, members] { change_head_dialog(origin(), hid_, members); });
    on(row.add("分户", "split_household", light),
       [this, members] { split_household_dialog(origin(), hid_, members); });
    on(row.add("空挂/分离", "household_flags", light),
       [this, household] { edit_household_flags_dialog(origin(), hid_, household); });
    on(row.add("户主耕地", "household_land", light),
       [this, household] { edit_household_land_dialog(origin(), hid_, household); });
    on(row.add("设小组", "household_group", light),
       [this, household] { set_household_group_dialog(ws_, household, true); });
    on(row.add("上传附件", "upload_attachment", light),
       [this] { upload_attachment_dialog(origin(), "household", hid_); });
    on(row.add("新增成员", "add_member", light), [this] { add_member(); });
  }
  row.finish(window_.shell.win, "close_dossier");
}

void HouseholdDossier::check_settled() {
  // became_settled is emitted at most once per filling; refresh() clears settled_ and so allows it
  // again.
  if (settled_ || !filled_ || grids_pending_ > 0) return;
  settled_ = true;
  emit became_settled();
}

}  // namespace tamsu::client
