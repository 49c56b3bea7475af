/*
 * Builds the Party page and keeps its three lists, the branches, the roster and the awards, in
 * step with the server. The chosen branch (branch_id_) and state (status_) decide which roster is
 * asked for, so most paths end in load_roster: a branch answer goes through show_branches, a click
 * through branch_row_chosen, a view switch through set_view. Each list is held twice, as the JSON
 * of the last answer and as table rows, and the buttons find the selected row's record in the JSON
 * by id. Member and branch changes come back through members_changed, award changes through
 * load_awards and load_summary.
 */
#include "client/pages/archives/party_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/compare_import.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/archives/party_dialogs.h"
#include "client/pages/archives/pick_and_fill.h"
#include "client/pages/archives/special_archives.h"
#include "client/pages/office/figure_widgets.h"

namespace tamsu::client {

namespace {

// The order is that of View's first three values: set_view indexes this list by the view and
// apply_jump casts an index back to a View. So "预备党员", at 1, is View::probation. View::awards, at
// 3, has no entry and must not be used as an index here.
const QStringList kRosterStates = {"正式党员", "预备党员", "入党积极分子"};

// A count that shows its 0.
Column count_column(const QString& field, const QString& heading) {
  // A missing or null field also reads as 0, since the variant converts to 0.
  return column(field, heading, 44, [field](const QJsonObject& b) {
    return QString::number(b.value(field).toVariant().toLongLong());
  });
}

ListDef table_def(const QString& kind, QList<Column> cols) {
  ListDef d;
  d.kind = kind;
  d.columns = std::move(cols);
  return d;
}

// The definition is built once, on first use, and serves the model, the table and the rows made by
// list_rows, so the three agree on the columns.
const ListDef& branches_def() {
  static const ListDef d = [] {
    // Within the 248-px column beside its scroll bar: the name takes what
    // the three counts leave.
    Column name = column("name", "支部", 96);
    name.stretch = true;
    return table_def("party_branches",
                     {name, count_column("full_count", "正式"), count_column("probation_count", "预备"),
                      count_column("activist_count", "积极")});
  }();
  return d;
}

// State and branch have no column, as every row shares them and the title above the table names
// both. The last column takes the spare width.
const ListDef& roster_def() {
  static const ListDef d = [] {
    QList<Column> cols = {column("id", "编号", 60),
                          column("name", "姓名", 110),
                          column("id_card", "身份证", 110),
                          column("phone", "手机", 100),
                          column("join_date", "入党日期", 96),
                          column("duty", "职务", 100),
                          column("introducer", "介绍人", 120)};
    cols.last().stretch = true;
    return table_def("party_roster", cols);
  }();
  return d;
}

const ListDef& awards_def() {
  static const ListDef d = [] {
    QList<Column> cols = {column("id", "编号", 60),           column("award_year", "年度", 60),
                          column("name", "姓名", 90),         column("party_branch", "支部", 110),
                          column("award_title", "称号", 110), column("award_level", "层级", 60),
                          column("award_date", "表彰日", 96), column("remark", "备注", 140)};
    cols.last().stretch = true;
    return table_def("party_awards", cols);
  }();
  return d;
}

// The model is set before a caller reaches for selectionModel(), because Qt gives the view a new
// selection model in setModel and a connection made earlier would hang on the old one.
ListTable* table_of(const ListDef& def, ListModel* model, const QString& name, QWidget* parent) {
  auto* t = new ListTable(def.columns, false, parent);
  t->setObjectName(name);
  t->setModel(model);
  t->fit_columns();
  return t;
}

// Gives 0 for a row outside the model, and for an id that is not a number; callers treat 0 as no
// row.
qint64 row_id(const ListModel* model, int row) {
  if (row < 0 || row >= model->rowCount()) return 0;
  return model->row_at(row).id.toLongLong();
}

// The first selected row counts; with nothing selected the answer is 0, which record_of then turns
// into an empty record.
qint64 selected_id(const ListTable* table, const ListModel* model) {
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  return rows.isEmpty() ? 0 : row_id(model, rows.first().row());
}

// An empty object means not found, and the button handlers test for that with isEmpty() before
// they open a dialog or send anything.
QJsonObject record_of(const QJsonArray& items, qint64 id) {
  for (const auto& v : items)
    if (id_of(v.toObject()) == id) return v.toObject();
  return {};
}

QLineEdit* search_entry(const QString& name, const QString& placeholder, int width, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setPlaceholderText(placeholder);
  e->setFixedWidth(width);
  e->setStyleSheet(entry_style());
  return e;
}

// The checked rule uses %3 for both the fill and the border, and one argument replaces both
// places.
QString switch_style() {
  return QStringLiteral(
             "QPushButton{background:#FFFFFF;color:%1;border:1px solid %2;padding:5px 14px;}"
             "QPushButton:checked{background:%3;color:#FFFFFF;border-color:%3;font-weight:bold;}")
      .arg(C("ink2"), C("line"), C("accent"));
}

// The Party member definition the add button's picker opens with: the add
// label of the state, and the fields but state and branch, which it imposes.
SpecialArchive roster_pick(const QString& status) {
  // The two fields are left out of the form because add_member passes their values itself,
  // together with the branch id; asking for them again could contradict the view the button was
  // pressed in.
  SpecialArchive a = party_members_archive();
  a.list.add_label = "加入" + status;
  Labels fields;
  for (const auto& f : a.fields)
    if (f.first != "party_status" && f.first != "party_branch") fields << f;
  a.fields = fields;
  return a;
}

}  // namespace

// Only the widgets are built here; the first data comes with on_shown. The models are created in
// the initializer list because the build_ methods hand them to the tables. Users who cannot write
// get no changing buttons, so add_ stays null for them and set_view has to test it.
PartyPage::PartyPage(Workspace& ws, QWidget* parent)
    : Page(parent),
      ws_(ws),
      branches_model_(new ListModel(branches_def(), this)),
      roster_model_(new ListModel(roster_def(), this)),
      awards_model_(new ListModel(awards_def(), this)) {
  setObjectName("party_page");
  const bool writer = ws_.user().can_write();
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(8);

  auto* top = new QHBoxLayout;
  summary_ = new QLabel(this);
  summary_->setObjectName("party_summary");
  summary_->setFont(font_ui(12));
  summary_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  top->addWidget(summary_, 1);
  if (writer) {
    auto* imp = tool_button("对比导入", "compare_import", light_button_style(), this);
    connect(imp, &QPushButton::clicked, this, [this] {
      // The import may finish after the page is gone; the QPointer is null by then and the reload
      // is skipped. The dialog callbacks further down guard themselves in the same way.
      QPointer<PartyPage> self(this);
      compare_import_kind(this, ws_.user(), "party_members", [self] {
        if (self) self->members_changed();
      });
    });
    top->addWidget(imp);
    add_ = tool_button("加入正式党员", "add_member", dark_button_style(), this);
    add_->setMinimumWidth(120);
    connect(add_, &QPushButton::clicked, this, &PartyPage::add_member);
    top->addWidget(add_);
  }
  root->addLayout(top);

  auto* switch_row = new QHBoxLayout;
  switch_row->setSpacing(0);
  auto* group = new QButtonGroup(this);
  // The order must stay that of View: the position becomes the button's id in the group, which is
  // cast to a View on a click, and set_view finds the button in switches_ by the same number.
  const QList<QPair<QString, QString>> views = {{"正式党员", "view_full"},
                                                {"预备党员", "view_probation"},
                                                {"入党积极分子", "view_activist"},
                                                {"优秀评选", "view_awards"}};
  for (int i = 0; i < views.size(); ++i) {
    auto* b = new QPushButton(views[i].first, this);
    b->setObjectName(views[i].second);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(switch_style());
    group->addButton(b, i);
    switches_ << b;
    switch_row->addWidget(b);
  }
  // Matches the initial view_, View::full, without loading anything.
  switches_.first()->setChecked(true);
  // idClicked comes from clicks, not from setChecked, so set_view can check a button without
  // calling itself again. The group is exclusive by default, so checking one button releases the
  // other three.
  connect(group, &QButtonGroup::idClicked, this, [this](int id) { set_view(static_cast<View>(id)); });
  switch_row->addStretch(1);
  root->addLayout(switch_row);

  auto* panes = new QHBoxLayout;
  panes->setSpacing(12);
  panes->addWidget(build_branch_column());
  panels_ = new QStackedWidget(this);
  // The order fixes the indexes set_view uses: 0 is the roster panel, shared by the three states,
  // and 1 the awards panel.
  panels_->addWidget(build_roster_panel());
  panels_->addWidget(build_awards_panel());
  panes->addWidget(panels_, 1);
  root->addLayout(panes, 1);
}

// The search runs on Enter or on the button, not while typing. Adding, editing and deleting are
// offered to writers only.
QWidget* PartyPage::build_branch_column() {
  auto* col = new QWidget(this);
  col->setObjectName("branch_column");
  col->setFixedWidth(248);
  auto* layout = new QVBoxLayout(col);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* heading = new QLabel("党支部", col);
  heading->setFont(font_ui(13, true));
  layout->addWidget(heading);
  auto* search = new QHBoxLayout;
  branch_search_ = search_entry("branch_search", "搜索支部", 180, col);
  search->addWidget(branch_search_, 1);
  auto* find = tool_button("查", "branch_query", light_button_style(), col);
  connect(find, &QPushButton::clicked, this, &PartyPage::load_branches);
  connect(branch_search_, &QLineEdit::returnPressed, this, &PartyPage::load_branches);
  search->addWidget(find);
  layout->addLayout(search);
  branches_table_ = table_of(branches_def(), branches_model_, "branches", col);
  branches_table_->horizontalHeader()->setMinimumSectionSize(40);
  // Selection changes from the mouse, the keyboard and select_branch all arrive here; those
  // show_branches causes while it refills the table are ignored by branch_row_chosen.
  connect(branches_table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &PartyPage::branch_row_chosen);
  layout->addWidget(branches_table_, 1);
  if (ws_.user().can_write()) {
    auto* buttons = new QHBoxLayout;
    auto* add = tool_button("新增", "branch_add", dark_button_style(), col);
    auto* edit = tool_button("编辑", "branch_edit", light_button_style(), col);
    auto* del = tool_button("删除", "branch_delete", destructive_button_style(), col);
    connect(add, &QPushButton::clicked, this, [this] { edit_branch(true); });
    connect(edit, &QPushButton::clicked, this, [this] { edit_branch(false); });
    connect(del, &QPushButton::clicked, this, &PartyPage::delete_branch);
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(del);
    layout->addLayout(buttons);
  }
  return col;
}

// One panel serves the three states; set_view changes status_ and the rows are loaded anew.
QWidget* PartyPage::build_roster_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("roster_panel");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  roster_title_ = new QLabel("请选择左侧党支部", panel);
  roster_title_->setObjectName("roster_title");
  roster_title_->setFont(font_ui(13, true));
  layout->addWidget(roster_title_);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  roster_search_ = search_entry("roster_search", "姓名/身份证", 160, panel);
  bar->addWidget(roster_search_);
  auto* query = tool_button("查询", "roster_query", primary_button_style(), panel);
  connect(query, &QPushButton::clicked, this, &PartyPage::load_roster);
  connect(roster_search_, &QLineEdit::returnPressed, this, &PartyPage::load_roster);
  bar->addWidget(query);
  bar->addStretch(1);
  if (ws_.user().can_write()) {
    // A null method marks the award button: add_award takes an argument, so its pointer does not
    // fit the tuple's type and a lambda passes true, for the selected member, instead.
    const QList<std::tuple<QString, QString, QString, void (PartyPage::*)()>> buttons = {
        {"编辑", "member_edit", light_button_style(), &PartyPage::edit_member},
        {"删除", "member_delete", destructive_button_style(), &PartyPage::delete_member},
        {"登记优秀", "member_award", light_button_style(), nullptr},
        {"转为…", "member_convert", light_button_style(), &PartyPage::convert_member}};
    for (const auto& [text, name, style, run] : buttons) {
      auto* b = tool_button(text, name, style, panel);
      if (run)
        connect(b, &QPushButton::clicked, this, run);
      else
        connect(b, &QPushButton::clicked, this, [this] { add_award(true); });
      bar->addWidget(b);
    }
  }
  layout->addLayout(bar);
  roster_table_ = table_of(roster_def(), roster_model_, "roster", panel);
  layout->addWidget(roster_table_, 1);
  return panel;
}

// The name search and the year go out together, so Enter in either entry runs the same query.
QWidget* PartyPage::build_awards_panel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("awards_panel");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  award_search_ = search_entry("award_search", "姓名/称号", 160, panel);
  award_year_ = search_entry("award_year", "年度", 70, panel);
  bar->addWidget(award_search_);
  bar->addWidget(award_year_);
  auto* query = tool_button("查询", "award_query", primary_button_style(), panel);
  connect(query, &QPushButton::clicked, this, &PartyPage::load_awards);
  connect(award_search_, &QLineEdit::returnPressed, this, &PartyPage::load_awards);
  connect(award_year_, &QLineEdit::returnPressed, this, &PartyPage::load_awards);
  bar->addWidget(query);
  bar->addStretch(1);
  if (ws_.user().can_write()) {
    auto* add = tool_button("新增评选", "award_add", dark_button_style(), panel);
    auto* del = tool_button("删除", "award_delete", destructive_button_style(), panel);
    connect(add, &QPushButton::clicked, this, [this] { add_award(false); });
    connect(del, &QPushButton::clicked, this, &PartyPage::delete_award);
    bar->addWidget(add);
    bar->addWidget(del);
  }
  layout->addLayout(bar);
  awards_table_ = table_of(awards_def(), awards_model_, "awards", panel);
  layout->addWidget(awards_table_, 1);
  return panel;
}

// ---- views and loads ----------------------------------------------------------

void PartyPage::on_shown() {
  // The roster needs no call of its own here, since show_branches loads it once the branches have
  // arrived. The awards do not depend on a branch and are loaded directly.
  load_summary();
  load_branches();
  if (view_ == View::awards) load_awards();
}

void PartyPage::apply_jump(const JumpFilters& filters) {
  // A missing or non-numeric id reads as 0 and leaves the chosen branch alone.
  const qint64 branch = filters.value("party_branch_id").toLongLong();
  if (branch > 0) {
    branch_id_ = branch;
    // The name is not known until the branches answer; show_branches then fills it in. If the list
    // lacks the jump's branch, its first branch is chosen instead.
    branch_name_.clear();
  }
  const int state = kRosterStates.indexOf(filters.value("party_status"));
  // A known state picks its view, as "入党积极分子" at index 2 gives View::activist. An unknown or
  // absent one gives -1: the awards view then changes to the full members, so that a roster is
  // shown, and a roster view stays as it is.
  set_view(state >= 0 ? static_cast<View>(state) : view_ == View::awards ? View::full : view_);
  // The branches again, so that the jump's branch is chosen once listed.
  if (branch > 0) load_branches();
}

// Also called for the view already shown, which simply reloads it. The awards branch leaves
// status_ untouched, so status() still gives the last roster's state there.
void PartyPage::set_view(View view) {
  view_ = view;
  switches_[static_cast<int>(view)]->setChecked(true);
  if (view == View::awards) {
    if (add_) add_->setText("加入名单");
    panels_->setCurrentIndex(1);
    load_awards();
  } else {
    status_ = kRosterStates[static_cast<int>(view)];
    if (add_) add_->setText("加入" + status_);
    panels_->setCurrentIndex(0);
    load_roster();
  }
  load_summary();
}

void PartyPage::load_summary() {
  api().get("/api/party/summary", {}, this, summary_answers_.newest([this](const ApiResult& r) {
    // A failed summary leaves the line as it was.
    if (!r.ok) return;
    const QJsonObject s = r.object();
    // A count missing from the answer shows as 0.
    const auto n = [&s](const char* key) { return QString::number(s.value(key).toVariant().toLongLong()); };
    summary_->setText("支部 " + n("branches") + " · 名册 " + n("members_total") + "人（正式 " +
                      n("full_members") + " / 预备 " + n("probationers") + " / 积极分子 " + n("activists") +
                      "） · 本年优秀评选 " + n("awards_this_year"));
    emit summary_loaded();
  }));
}

// Sends the trimmed search text, so the list may hold only part of the branches. On an error the
// listed branches and the choice stay as they were, and no roster load follows.
void PartyPage::load_branches() {
  api().get("/api/party-branches", {{"q", branch_search_->text().trimmed()}}, this,
            branch_answers_.newest([this](const ApiResult& r) {
              if (!r.ok) return ui().error(this, "错误", r.error);
              show_branches(r.items());
            }));
}

// Refills the table and settles the chosen branch before one roster load at the end. With branch 7
// chosen and an answer listing 3 and 5, keep becomes 3, row 0 is selected and branch 3's name is
// taken from the answer.
void PartyPage::show_branches(const QJsonArray& items) {
  branches_ = items;
  // Clearing the model and selecting a row both change the selection; the flag keeps
  // branch_row_chosen from acting on these changes and loading a roster midway.
  filling_branches_ = true;
  branches_model_->clear();
  branches_model_->append(list_rows(branches_def(), items));
  // The chosen branch stays chosen while it is listed; else the first.
  qint64 keep = 0;
  if (branch_id_ > 0 && !record_of(items, branch_id_).isEmpty()) keep = branch_id_;
  if (keep == 0 && !items.isEmpty()) keep = id_of(items.first().toObject());
  // Reset first, so that an empty list leaves no branch chosen and load_roster empties the roster
  // instead of asking for a branch that is no longer listed.
  branch_id_ = 0;
  branch_name_.clear();
  for (int row = 0; keep > 0 && row < branches_model_->rowCount(); ++row)
    if (row_id(branches_model_, row) == keep) {
      branches_table_->selectRow(row);
      branch_id_ = keep;
      branch_name_ = record_of(items, keep).value("name").toString();
    }
  filling_branches_ = false;
  emit branches_loaded();
  // Loaded even when the same branch stays chosen, because members_changed relies on this step to
  // refresh the roster.
  if (view_ != View::awards) load_roster();
}

// Selecting the row is enough: the selection signal leads to branch_row_chosen, which records the
// branch and loads its roster. An id that is not listed changes nothing.
void PartyPage::select_branch(qint64 branch_id) {
  for (int row = 0; row < branches_model_->rowCount(); ++row)
    if (row_id(branches_model_, row) == branch_id) return branches_table_->selectRow(row);
}

void PartyPage::branch_row_chosen() {
  if (filling_branches_) return;
  const qint64 id = selected_id(branches_table_, branches_model_);
  // A cleared selection gives 0 and keeps the current branch; selecting the same branch again does
  // not reload.
  if (id <= 0 || id == branch_id_) return;
  branch_id_ = id;
  branch_name_ = branch_record(id).value("name").toString();
  // On the awards view the branch is only remembered; set_view loads its roster when a state is
  // chosen again.
  if (view_ != View::awards) load_roster();
}

// A negative count means not known yet and shows none. For a branch named 一支部 with 12 full members
// the title becomes "一支部 · 正式党员（12人）".
void PartyPage::set_roster_title(int count) {
  QString title = branch_id_ > 0 ? branch_name_ + " · " + status_ : QStringLiteral("请先在左侧选择党支部");
  if (count >= 0) title += "（" + QString::number(count) + "人）";
  roster_title_->setText(title);
}

void PartyPage::load_roster() {
  // Taken before the branch test, so that even the path without a request outdates an answer still
  // on its way; otherwise that answer could refill the roster just cleared.
  const LatestAnswer::Ticket ticket = roster_answers_.next();
  if (branch_id_ <= 0) {
    members_ = {};
    roster_model_->clear();
    set_roster_title(0);
    emit roster_loaded();
    return;
  }
  // The branch and state show at once, and the count joins them when the answer is in.
  set_roster_title(-1);
  const Params params = {{"q", roster_search_->text().trimmed()},
                         {"page", "1"},
                         {"page_size", "200"},
                         {"online", "true"},
                         {"status", status_},
                         {"branch_id", QString::number(branch_id_)}};
  api().get("/api/party/members", params, this, [this, ticket](const ApiResult& r) {
    // Branch and state may have changed since the request. An outdated answer is dropped here,
    // before its error could be shown as well.
    if (!roster_answers_.current(ticket)) return;
    if (!r.ok) return ui().error(this, "错误", r.error);
    members_ = r.items();
    roster_model_->clear();
    roster_model_->append(list_rows(roster_def(), members_));
    // The total may exceed the rows of this one page of 200, so it is preferred for the title;
    // when it is missing or 0, the number of rows received stands in.
    int total = r.object().value("total").toInt();
    if (total <= 0) total = static_cast<int>(members_.size());
    set_roster_title(total);
    emit roster_loaded();
  });
}

void PartyPage::load_awards() {
  Params params = {{"q", award_search_->text().trimmed()}, {"page", "1"}, {"page_size", "200"}};
  // A year only when it is all digits.
  const QString year = award_year_->text().trimmed();
  bool digits = !year.isEmpty();
  // isDigit also accepts digits of other scripts, such as full-width ones, so the code point must
  // be below 128 too. "2024" is sent as the year; "2024年" or an empty entry sends no year, and the
  // awards are then asked for by the search text alone.
  for (const QChar c : year) digits = digits && c.isDigit() && c.unicode() < 128;
  if (digits) params.append({"year", year});
  api().get("/api/party-awards", params, this, award_answers_.newest([this](const ApiResult& r) {
    if (!r.ok) return ui().error(this, "错误", r.error);
    awards_ = r.items();
    awards_model_->clear();
    awards_model_->append(list_rows(awards_def(), awards_));
    emit awards_loaded();
  }));
}

// Calling load_roster here as well would ask twice on a roster view, since show_branches already
// ends with it.
void PartyPage::members_changed() {
  load_branches();  // their counts; the roster follows
  load_summary();
}

// ---- the buttons --------------------------------------------------------------

QJsonObject PartyPage::branch_record(qint64 id) const { return record_of(branches_, id); }

// Looks in the last answer's records, not the table row, because the dialogs need the whole stored
// record, including fields that have no column.
QJsonObject PartyPage::selected_member() const {
  return record_of(members_, selected_id(roster_table_, roster_model_));
}

QJsonObject PartyPage::selected_award() const {
  return record_of(awards_, selected_id(awards_table_, awards_model_));
}

void PartyPage::add_member() {
  // The awards view has no state of its own to add to, so the page moves to the full members
  // first; this also sets status_, which the picker uses below.
  if (view_ == View::awards) set_view(View::full);
  if (branch_id_ <= 0) return ui().info(this, "提示", "请先在左侧选择党支部，再添加人员");
  // The record supplies the branch name that is saved beside the id. It is looked up afresh, so an
  // id not among the listed branches stops here.
  const QJsonObject branch = branch_record(branch_id_);
  if (branch.isEmpty()) return ui().info(this, "提示", "请先在左侧选择有效的党支部");
  QPointer<PartyPage> self(this);
  pick_resident_special(ws_, roster_pick(status_),
                        {{"party_status", status_},
                         {"party_branch", branch.value("name").toString()},
                         {"party_branch_id", branch_id_}},
                        [self] {
                          if (self) self->members_changed();
                        });
}

// An empty branch opens the form for a new one. Editing must therefore stop when nothing is
// selected, or the edit button would open the form for adding.
void PartyPage::edit_branch(bool create) {
  QJsonObject branch;
  if (!create) {
    branch = branch_record(selected_id(branches_table_, branches_model_));
    if (branch.isEmpty()) return ui().info(this, "提示", "请先选择支部");
  }
  QPointer<PartyPage> self(this);
  open_branch_form(ws_, branch, [self] {
    if (self) self->members_changed();
  });
}

void PartyPage::delete_branch() {
  const QJsonObject branch = branch_record(selected_id(branches_table_, branches_model_));
  if (branch.isEmpty()) return ui().info(this, "提示", "请先选择支部");
  QPointer<PartyPage> self(this);
  // The id is fixed before the question is asked, so a selection that changes meanwhile cannot
  // redirect the deletion.
  const qint64 id = id_of(branch);
  ui().confirm(this, "确认", "删除党支部「" + branch.value("name").toString() + "」？", [self, id](bool yes) {
    // The page may have gone while the question was open, so self is tested before it serves as
    // the request's context.
    if (!yes || !self) return;
    api().del("/api/party-branches/" + QString::number(id), self, [self](const ApiResult& r) {
      if (!r.ok) return ui().error(self, "失败", r.error);
      // The deleted branch is no longer among those listed, so show_branches moves the choice to
      // the first remaining one.
      self->members_changed();
    });
  });
}

void PartyPage::edit_member() {
  const QJsonObject member = selected_member();
  if (member.isEmpty()) return ui().info(this, "提示", "请先选择党员");
  QPointer<PartyPage> self(this);
  // The chosen branch's name goes along as the fallback for a member whose own branch is not among
  // the listed ones.
  open_party_member_form(ws_, member, branches_, branch_name_, [self] {
    if (self) self->members_changed();
  });
}

// Deletes the member's Party record by the record's own id; the branch counts, the roster and the
// summary are then read again.
void PartyPage::delete_member() {
  const QJsonObject member = selected_member();
  if (member.isEmpty()) return ui().info(this, "提示", "请先选择党员");
  QPointer<PartyPage> self(this);
  const qint64 id = id_of(member);
  ui().confirm(this, "确认", "删除「" + member.value("name").toString() + "」的党员档案？",
               [self, id](bool yes) {
                 if (!yes || !self) return;
                 api().del("/api/party_members/" + QString::number(id), self, [self](const ApiResult& r) {
                   if (!r.ok) return ui().error(self, "失败", r.error);
                   self->members_changed();
                 });
               });
}

void PartyPage::convert_member() {
  const QJsonObject member = selected_member();
  if (member.isEmpty()) return ui().info(this, "提示", "请先选择人员");
  QPointer<PartyPage> self(this);
  // The new state is not used: the page keeps its view and asks again for the roster of status_,
  // so the change shows through the reloaded list and counts.
  open_convert_dialog(ws_, member, [self](const QString&) {
    if (self) self->members_changed();
  });
}

// With from_member the selected roster member prefills the form; without it the form gets an empty
// object and starts blank.
void PartyPage::add_award(bool from_member) {
  QJsonObject member;
  if (from_member) {
    member = selected_member();
    if (member.isEmpty()) return ui().info(this, "提示", "请先在名册中选择人员");
  }
  QPointer<PartyPage> self(this);
  open_award_form(ws_, member, [self] {
    if (!self) return;
    // Awards affect neither the branch counts nor the roster, so only the award list and the
    // summary, which counts this year's awards, are read again.
    self->load_awards();
    self->load_summary();
  });
}

// Works like the other deletions, but reloads just the awards and the summary.
void PartyPage::delete_award() {
  const QJsonObject award = selected_award();
  if (award.isEmpty()) return ui().info(this, "提示", "请先选择评选记录");
  QPointer<PartyPage> self(this);
  const qint64 id = id_of(award);
  ui().confirm(this, "确认", "删除「" + award.value("name").toString() + "」的优秀评选记录？",
               [self, id](bool yes) {
                 if (!yes || !self) return;
                 api().del("/api/party-awards/" + QString::number(id), self, [self](const ApiResult& r) {
                   if (!r.ok) return ui().error(self, "失败", r.error);
                   self->load_awards();
                   self->load_summary();
                 });
               });
}

// The page is created with the context's parent, which owns it under Qt's parent rule; the
// workspace is held by reference and must outlive the page.
Page* make_party_page(const PageContext& context) { return new PartyPage(context.ws, context.parent); }

}  // namespace tamsu::client
