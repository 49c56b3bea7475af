/*
 * Shows the card records in a filtered table with a count per status above it, and runs the
 * actions on them. Each load sends the filters to the list route and asks the summary route for
 * its counts; once both have answered, the table, the group choices and the status buttons are
 * rebuilt together. `items_` holds the raw records behind the table rows, and opening, editing and
 * deleting look their record up there. Successful changes end in another load instead of patching
 * the table. Dialog callbacks hold the page through a QPointer, since it may be gone by the time
 * they run.
 */
#include "client/pages/assistant/head_cards_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/compare_import.h"
#include "client/lists/list_def.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/assistant/head_card_forms.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

constexpr const char* kAllGroups = "全部小组";
constexpr const char* kAllStatuses = "全部状态";
// The first entry also stands in for a blank status in the summary buttons, so the order matters.
const QStringList kStatuses = {"正常", "未登记", "挂失", "注销"};

// Follows the same preference as the record form: a non-blank `card_no`, else `bank_account`. The
// table thus shows the account number that the form will open with.
QString account_text(const QJsonObject& item) {
  const QString card = value_text(item.value("card_no")).trimmed();
  return card.isEmpty() ? value_text(item.value("bank_account")) : card;
}

}  // namespace

const ListDef& head_cards_list() {
  // Built on the first call and shared from then on. The model, the table and list_rows all use
  // this one definition, which keeps their columns in step.
  static const ListDef def = [] {
    ListDef d;
    d.kind = "head_card";
    d.route = "/api/head-cards";
    d.title = "一卡通";
    d.columns = {column("id", "编号", 50),           column("group_name", "村民小组", 110),
                 column("head_name", "姓名", 80),    column("id_card", "身份证号", 140),
                 column("phone", "手机号", 110),     column("card_no", "银行账号", 160, account_text),
                 column("bank_name", "开户行", 120), column("status", "状态", 70)};
    // Applies to whichever column stands last, here the status; a column appended later would take
    // over the stretching.
    d.columns.last().stretch = true;
    return d;
  }();
  return def;
}

QString status_button_text(const QJsonObject& by_status) {
  // A blank status is counted under 正常, so an entry with no status and a count of 3 reads "正常 3".
  QString status = value_text(by_status.value("status")).trimmed();
  if (status.isEmpty()) status = kStatuses.first();
  return status + " " + value_text(by_status.value("count"));
}

HeadCardsPage::HeadCardsPage(Workspace& ws, QWidget* parent)
    : Page(parent), ws_(ws), model_(new ListModel(head_cards_list(), this)) {
  setObjectName("head_cards_page");
  const bool writer = ws_.user().can_write();
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setPlaceholderText("姓名/身份证/银行账号");
  search_->setFixedWidth(190);
  search_->setStyleSheet(entry_style());
  connect(search_, &QLineEdit::returnPressed, this, &HeadCardsPage::load);
  bar->addWidget(search_);
  group_ = new QComboBox(this);
  group_->setObjectName("group_name");
  group_->addItem(kAllGroups);
  group_->setMinimumWidth(110);
  group_->setStyleSheet(entry_style());
  bar->addWidget(group_);
  status_ = new QComboBox(this);
  status_->setObjectName("status");
  status_->addItem(kAllStatuses);
  status_->addItems(kStatuses);
  status_->setStyleSheet(entry_style());
  bar->addWidget(status_);
  auto* query = button("查询", "query", primary_button_style());
  connect(query, &QPushButton::clicked, this, &HeadCardsPage::load);
  bar->addWidget(query);
  auto* exp = button("导出", "export", light_button_style());
  connect(exp, &QPushButton::clicked, this, &HeadCardsPage::export_cards);
  bar->addWidget(exp);
  // Import, sync, add, edit and delete buttons are created only for users who may write. For
  // others they do not exist at all, so code that looks one up by object name must expect null.
  if (writer) {
    auto* imp = button("对比导入", "compare_import", light_button_style());
    connect(imp, &QPushButton::clicked, this, [this] {
      QPointer<HeadCardsPage> self(this);
      compare_import_kind(this, ws_.user(), "head_onecards", [self] {
        if (self) self->load();
      });
    });
    bar->addWidget(imp);
  }
  bar->addStretch(1);
  if (writer) {
    const QList<QPair<QPushButton*, void (HeadCardsPage::*)()>> right = {
        {button("从居民同步", "sync", dark_button_style()), &HeadCardsPage::sync_from_residents},
        {button("从居民新增", "add_from_resident", light_button_style()), &HeadCardsPage::add_from_resident},
        {button("编辑", "edit", light_button_style()), &HeadCardsPage::edit_selected},
        {button("删除", "delete", destructive_button_style()), &HeadCardsPage::delete_selected}};
    for (const auto& [b, run] : right) {
      connect(b, &QPushButton::clicked, this, run);
      bar->addWidget(b);
    }
  }
  root->addLayout(bar);

  auto* summary = new QHBoxLayout;
  summary->setSpacing(6);
  total_label_ = new QLabel(this);
  total_label_->setObjectName("total");
  total_label_->setFont(font_ui(12, true));
  total_label_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  summary->addWidget(total_label_);
  summary->addStretch(1);
  status_row_ = new QHBoxLayout;
  status_row_->setSpacing(6);
  summary->addLayout(status_row_);
  root->addLayout(summary);

  table_ = new ListTable(head_cards_list().columns, false, this);
  table_->setObjectName("table");
  table_->setModel(model_);
  table_->fit_columns();
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    const ListRow& row = model_->row_at(index.row());
    // `row.item` is an index into `items_`, so the model and `items_` have to be replaced
    // together. The range check covers rows that have no record behind them. Double-clicking also
    // works for users without write permission, for whom the form opens read-only.
    if (row.item >= 0 && row.item < items_.size()) open_record(items_.at(row.item).toObject());
  });
  root->addWidget(table_, 1);
}

QPushButton* HeadCardsPage::button(const QString& text, const QString& name, const QString& style) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(name);
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

Params HeadCardsPage::filter_params() const {
  // The placeholder entries of both choices mean no filter and are left out of the query. With
  // 全部小组 and 挂失 chosen, `status` is sent but `group_name` is not. export_cards builds on this list
  // as well, so a filter added here also reaches the export.
  Params p = {{"q", search_->text().trimmed()}, {"page_size", "500"}, {"online", "true"}};
  const QString group = group_->currentText().trimmed();
  if (!group.isEmpty() && group != kAllGroups) p.append({"group_name", group});
  const QString status = status_->currentText().trimmed();
  if (!status.isEmpty() && status != kAllStatuses) p.append({"status", status});
  return p;
}

void HeadCardsPage::load() {
  // Both answers land together; a newer load makes this one's answers stale.
  const LatestAnswer::Ticket ticket = loads_.next();
  // The holders are shared because they must outlive this call: each request fills its own, and
  // whichever answer comes second finds both set and shows them. A failed request fills its holder
  // too, so an error does not leave the page waiting.
  auto list = std::make_shared<std::optional<ApiResult>>();
  auto summary = std::make_shared<std::optional<ApiResult>>();
  const auto both = [this, ticket, list, summary] {
    // The ticket is compared when the answers arrive, not when they are sent. If the user queries
    // again in between, the older pair is dropped even when it is complete.
    if (!*list || !*summary || !loads_.current(ticket)) return;
    show_answers(**list, **summary);
  };
  api().get("/api/head-cards", filter_params(), this, [list, both](const ApiResult& r) {
    *list = r;
    both();
  });
  api().get("/api/head-cards/summary", {}, this, [summary, both](const ApiResult& r) {
    *summary = r;
    both();
  });
}

void HeadCardsPage::show_answers(const ApiResult& list, const ApiResult& summary) {
  // Without a list nothing is changed: the old rows stay and `loaded` is not emitted. A failed
  // summary is milder, as the table is still shown, the total comes from the list answer and the
  // status buttons disappear.
  if (!list.ok) return ui().error(this, "错误", list.error);
  items_ = list.items();
  total_ = list.object().value("total").toInt();
  model_->clear();
  model_->append(list_rows(head_cards_list(), items_));
  refill_groups(list.object().value("filters").toObject().value("groups").toArray());
  if (summary.ok)
    show_summary(summary.object().value("by_status").toArray(), id_of(summary.object().value("total")));
  else
    show_summary({}, total_);
  emit loaded();
}

void HeadCardsPage::refill_groups(const QJsonArray& groups) {
  // The choice is remembered by its text because clearing the box loses the index and the new list
  // may be ordered differently. If the group is no longer offered, the box returns to 全部小组.
  // Signals are blocked so that the rebuilding is not mistaken for a user's choice.
  const QString keep = group_->currentText();
  const QSignalBlocker quiet(group_);
  group_->clear();
  group_->addItem(kAllGroups);
  for (const auto& g : groups) group_->addItem(value_text(g));
  const int at = group_->findText(keep);
  group_->setCurrentIndex(at >= 0 ? at : 0);
}

void HeadCardsPage::show_summary(const QJsonArray& by_status, qint64 total) {
  total_label_->setText("共 " + QString::number(total) + " 人");
  // deleteLater leaves the destruction to the event loop, so the list is emptied at once to keep
  // no pointers to buttons about to go.
  for (QPushButton* b : status_buttons_) b->deleteLater();
  status_buttons_.clear();
  for (const auto& v : by_status) {
    const QJsonObject entry = v.toObject();
    QString status = value_text(entry.value("status")).trimmed();
    // The same substitution as in status_button_text, so the label on the button and the status
    // its click selects agree.
    if (status.isEmpty()) status = kStatuses.first();
    auto* b = button(status_button_text(entry), "status_button", light_button_style());
    connect(b, &QPushButton::clicked, this, [this, status] { show_status(status); });
    status_row_->addWidget(b);
    status_buttons_ << b;
  }
}

QString HeadCardsPage::total_text() const { return total_label_->text(); }

void HeadCardsPage::show_status(const QString& status) {
  // A blank status selects 全部状态, which removes the filter.
  const QString wanted = status.trimmed().isEmpty() ? QString(kAllStatuses) : status.trimmed();
  // A state outside the four (from older data) is offered while it is shown.
  if (status_->findText(wanted) < 0) status_->addItem(wanted);
  status_->setCurrentIndex(status_->findText(wanted));
  // Changing a choice does not reload by itself, because the boxes are not connected to load();
  // the call has to be made here.
  load();
}

void HeadCardsPage::apply_jump(const JumpFilters& filters) {
  // The test is for the key, not its value: a jump with an empty status resets the status filter,
  // while a jump without the key loads with the filters as they stand.
  if (filters.contains("status"))
    show_status(filters.value("status"));
  else
    load();
}

void HeadCardsPage::export_cards() {
  const QString path = ui().save_file_name(this, "导出一卡通", "一卡通.xlsx", "Excel (*.xlsx)");
  if (path.isEmpty()) return;
  Params params;
  // The page size is dropped so that the export is not asked to stop at the 500 rows of the table;
  // the search text, group and status still apply.
  for (const auto& p : filter_params())
    if (p.first != "page_size") params.append(p);
  // The button stays disabled while the request runs, which prevents a second export from being
  // started. It is enabled again before the result is checked, so a failure does not leave it
  // locked.
  QPointer<QPushButton> exp = findChild<QPushButton*>("export");
  if (exp) exp->setEnabled(false);
  api().get_bytes("/api/head-cards/export", params, this, [this, path, exp](const ApiResult& r) {
    if (exp) exp->setEnabled(true);
    if (!r.ok) return ui().error(this, "失败", r.error);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If opening
    // fails or the write falls short, the condition stops before commit() and an existing file at
    // that path is left as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(r.bytes) != r.bytes.size() || !file.commit())
      return ui().error(this, "失败", file.errorString());
    ui().info(this, "完成", "已导出：" + path);
  });
}

void HeadCardsPage::sync_from_residents() {
  QPointer<HeadCardsPage> self(this);
  ui().confirm(this, "确认",
               "按全部在世居民批量补建一卡通档案？\n（已有身份证/居民关联的会跳过，银行账号需自行填写）",
               [self](bool yes) {
                 // The answer arrives through a callback, so the page may have been closed while
                 // the question was open.
                 if (!yes || !self) return;
                 QPointer<QPushButton> sync = self->findChild<QPushButton*>("sync");
                 if (sync) sync->setEnabled(false);
                 api().post(
                     "/api/head-cards/sync-from-residents", QJsonObject{}, self,
                     [self, sync](const ApiResult& r) {
                       if (sync) sync->setEnabled(true);
                       if (!r.ok) return ui().error(self, "失败", r.error);
                       ui().info(self, "完成",
                                 "新建 " + value_text(r.object().value("created")) + " 人，跳过 " +
                                     value_text(r.object().value("skipped")) + " 人");
                       self->load();
                     },
                     120000);
               });
}

void HeadCardsPage::add_from_resident() {
  QPointer<HeadCardsPage> self(this);
  pick_resident_for_head_card(ws_, [self] {
    if (self) self->load();
  });
}

// Reports two different failures. `*selected` is false when no row is chosen; when it is true but
// the returned object is empty, the row's id was not found in `items_`. The callers show a
// separate hint for each, so both must be checked before the record is used.
QJsonObject HeadCardsPage::selected_record(bool* selected) const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  *selected = !rows.isEmpty();
  if (rows.isEmpty()) return {};
  const qint64 id = model_->row_at(rows.first().row()).id.toLongLong();
  for (const auto& v : items_)
    if (id_of(v.toObject()) == id) return v.toObject();
  return {};
}

void HeadCardsPage::open_record(const QJsonObject& record) {
  QPointer<HeadCardsPage> self(this);
  open_head_card_form(ws_, record, {}, [self] {
    if (self) self->load();
  });
}

void HeadCardsPage::edit_selected() {
  bool selected = false;
  const QJsonObject record = selected_record(&selected);
  if (!selected) return ui().info(this, "提示", "请先选择一条记录");
  if (record.isEmpty()) return ui().info(this, "提示", "请先刷新列表");
  open_record(record);
}

void HeadCardsPage::delete_selected() {
  bool selected = false;
  const QJsonObject record = selected_record(&selected);
  if (!selected) return ui().info(this, "提示", "请先选择一条记录");
  if (record.isEmpty()) return ui().info(this, "提示", "请先刷新列表");
  // The id is taken before the question is asked. The deletion therefore hits the record named in
  // the message, even if the list is reloaded or the selection moves before the user answers.
  const qint64 cid = id_of(record);
  QPointer<HeadCardsPage> self(this);
  ui().confirm(this, "确认", "删除一卡通「" + value_text(record.value("head_name")) + "」？",
               [self, cid](bool yes) {
                 if (!yes || !self) return;
                 api().del("/api/head-cards/" + QString::number(cid), self, [self](const ApiResult& r) {
                   if (!r.ok) return ui().error(self, "失败", r.error);
                   self->load();
                 });
               });
}

Page* make_head_cards_page(const PageContext& context) {
  return new HeadCardsPage(context.ws, context.parent);
}

}  // namespace tamsu::client
