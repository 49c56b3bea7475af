/*
 * Builds the reimbursement page and keeps its table, five stage cells and stage switch in step
 * with the service. Both the cells and the switch go through show_stage, which sets the stage and
 * calls load; load then fetches claims, figures and cost items in that order. The write actions
 * work from the table selection, and after a change they come back to load, so what is shown comes
 * from the service rather than from local edits. Dialogs and requests can outlive the page, so
 * their callbacks hold a QPointer and test it first.
 */
#include "client/pages/finance/reimburse_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_def.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/finance/claim_dialogs.h"
#include "client/pages/finance/finance_access.h"
#include "client/pages/finance/finance_widgets.h"

namespace tamsu::client {

namespace {

// The claims of one stage a page shows at once.
constexpr int kShownClaims = 500;

// The key does several jobs: it is the status sent with the query, the field looked up in the
// summary, and the tail of the object names "stage_…" and "switch_…". Changing one breaks all of
// these together.
struct StageDef {
  const char* key;
  const char* label;
};
// The order is the flow a claim goes through and also the left-to-right order of the cells and
// switch buttons. The keys "pending" and "invoiced" are also written out in bundle_selected, and
// "pending" is the page's initial stage.
constexpr StageDef kStages[] = {
    {"pending", "待报账"}, {"invoiced", "已开票"}, {"counted", "已统计"},
    {"claimed", "已报账"}, {"paid", "已支付"},
};

// Built once on first use and then shared: the model, the table's columns and the rows made in
// show_claims must all come from this one definition, or cells would land under the wrong heading.
const ListDef& claim_list() {
  static const ListDef def = [] {
    ListDef d;
    d.kind = "reimburse";
    d.columns = {column("id", "编号", 100),
                 column("occur_date", "发生日期", 100),
                 column("category", "费用项", 100),
                 column("summary", "事由", 180),
                 column("amount", "金额", 100,
                        [](const QJsonObject& c) { return money_text(c.value("amount").toDouble()); }),
                 column("op_date", "操作日", 100),
                 column("is_bundle", "标记", 100, [](const QJsonObject& c) {
                   // Going through QVariant lets the flag arrive as a number, a boolean or a
                   // numeric string: 1, true and "1" all show the mark, while 0 or a missing field
                   // leaves the cell empty.
                   return c.value("is_bundle").toVariant().toInt() != 0 ? "汇总" : "";
                 })};
    // Index 3 is the summary column, counted from 0. Adding or moving a column before it means
    // changing this index too.
    d.columns[3].stretch = true;
    d.multi_select = true;
    return d;
  }();
  return def;
}

QString cell_text_of(const char* label, const QString& figures) { return QString(label) + "\n" + figures; }

}  // namespace

// Only builds the widgets; nothing is fetched here. The first data arrives when on_shown calls
// load, so until then the cells read "0 笔" and the table is empty.
ReimbursePage::ReimbursePage(Workspace& ws, QWidget* parent)
    : Page(parent), ws_(ws), model_(new ListModel(claim_list(), this)) {
  setObjectName("reimburse");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);

  auto* cells = new QHBoxLayout;
  cells->setSpacing(10);
  for (const StageDef& s : kStages) {
    auto* cell = new QPushButton(cell_text_of(s.label, "0 笔"), this);
    cell->setObjectName(QString("stage_") + s.key);
    cell->setCursor(Qt::PointingHandCursor);
    cell->setMinimumHeight(56);
    cell->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:10px;"
                                       "color:%3;font-size:13px;padding:6px;}")
                            .arg(C("panel"), C("line"), C("ink")));
    // The lambda captures its own QString, so each button keeps the key of its own stage after the
    // loop has moved on.
    const QString key = s.key;
    connect(cell, &QPushButton::clicked, this, [this, key] { show_stage(key); });
    cells->addWidget(cell, 1);
    // show_summary later finds the cell by this key and uses the pointer without a test, so each
    // entry of kStages needs its cell entered here.
    cells_.insert(key, cell);
  }
  root->addLayout(cells);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  switch_ = new QButtonGroup(this);
  switch_->setExclusive(true);
  for (const StageDef& s : kStages) {
    // The object name is not just a label: show_stage compares it with "switch_" plus the key to
    // find the button to check.
    auto* b = finance_button(s.label, QString("switch_") + s.key, light_button_style(), this);
    b->setCheckable(true);
    b->setChecked(stage_ == s.key);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:6px;"
                                    "padding:5px 10px;color:%3;}"
                                    "QPushButton:checked{background:%4;color:#FFFFFF;border-color:%4;}")
                         .arg(C("panel"), C("line"), C("ink"), C("accent")));
    const QString key = s.key;
    connect(b, &QPushButton::clicked, this, [this, key] { show_stage(key); });
    switch_->addButton(b);
    bar->addWidget(b);
  }
  bar->addSpacing(8);
  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setPlaceholderText("事由/费用项");
  search_->setFixedWidth(170);
  search_->setStyleSheet(entry_style());
  auto* query = finance_button("查询", "query", primary_button_style(), this);
  connect(search_, &QLineEdit::returnPressed, this, &ReimbursePage::load);
  connect(query, &QPushButton::clicked, this, &ReimbursePage::load);
  bar->addWidget(search_);
  bar->addWidget(query);
  bar->addStretch(1);
  root->addLayout(bar);

  // The right to write is looked at once, while the page is built. For a read-only user the
  // buttons are never created, rather than being shown disabled.
  if (ws_.user().can_write()) {
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    actions->addStretch(1);
    // The guard is shared by the callbacks given to dialogs, which may call back after the page
    // has been destroyed; the QPointer is null by then and the call does nothing.
    QPointer<ReimbursePage> self(this);
    auto reload = [self] {
      if (self) self->load();
    };
    auto* add = finance_button("登待报账", "add", dark_button_style(), this);
    auto* items = finance_button("费用项", "cost_items", light_button_style(), this);
    auto* bundle = finance_button("组合开票", "bundle", light_button_style(), this);
    auto* advance = finance_button("下一步", "advance", light_button_style(), this);
    auto* retreat = finance_button("退回", "retreat", light_button_style(), this);
    auto* edit = finance_button("编辑", "edit", light_button_style(), this);
    auto* del = finance_button("删除", "delete", destructive_button_style(), this);
    // cost_items_ is read through this at the moment of the click, so the form gets the list from
    // the latest load or from the cost item dialog, not the empty one of construction time.
    connect(add, &QPushButton::clicked, this,
            [this, reload] { open_claim_form(ws_, {}, cost_items_, reload); });
    connect(items, &QPushButton::clicked, this, [this, self] {
      open_cost_items(ws_, [self](const QStringList& names) {
        if (self) self->cost_items_ = names;
      });
    });
    connect(bundle, &QPushButton::clicked, this, &ReimbursePage::bundle_selected);
    connect(advance, &QPushButton::clicked, this, [this] { move_selected(true); });
    connect(retreat, &QPushButton::clicked, this, [this] { move_selected(false); });
    connect(edit, &QPushButton::clicked, this, &ReimbursePage::edit_selected);
    connect(del, &QPushButton::clicked, this, &ReimbursePage::delete_selected);
    for (QPushButton* b : {add, items, bundle, advance, retreat, edit, del}) actions->addWidget(b);
    root->addLayout(actions);
  }

  auto* hint = new QLabel("待报账可多选后「组合开票」；流程：开票 → 统计 → 报账 → 支付", this);
  hint->setObjectName("flow_hint");
  hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  root->addWidget(hint);

  table_ = new ListTable(claim_list().columns, true, this);
  table_->setObjectName("claims_table");
  table_->setModel(model_);
  table_->fit_columns();
  // edit_selected works from the selection and takes no index, so the row under the pointer is
  // selected before it is called.
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    table_->selectRow(index.row());
    edit_selected();
  });
  root->addWidget(table_, 1);
}

// The cells call this as well as the switch, so the checked button has to be set here. In an
// exclusive group the old button refuses to be unchecked directly and gives way once the new one
// is checked, so the loop works in any button order. The stage is set before load because load
// puts it in the query.
void ReimbursePage::show_stage(const QString& key) {
  stage_ = key;
  for (QAbstractButton* b : switch_->buttons()) b->setChecked(b->objectName() == "switch_" + key);
  load();
}

// The claims, then the figures, then the cost items, one after another.
void ReimbursePage::load() {
  // Each load takes a new ticket, which makes answers to earlier loads stale. Without it, going
  // from "pending" to "paid" quickly could let a slow pending answer fill the table while the
  // switch already shows paid.
  const LatestAnswer::Ticket ticket = answers_.next();
  QPointer<ReimbursePage> self(this);
  auto fresh = [self, ticket] { return self && self->answers_.current(ticket); };
  const Params params = {{"status", stage_},
                         {"q", search_->text().trimmed()},
                         {"page", "1"},
                         {"page_size", QString::number(kShownClaims)}};
  // Each request starts only when the one before it succeeded, and freshness is tested again after
  // each answer. A failure shows its error and ends the chain: if the summary fails, the new
  // claims are already in the table, but the old figures and cost items stay and loaded() is not
  // emitted.
  finance_get(ws_, "/api/portal/reimburse/records", params, this, [self, fresh](const ApiResult& r) {
    if (!fresh()) return;
    if (!r.ok) return ui().error(self, "错误", r.error);
    self->show_claims(r.items());
    finance_get(self->ws_, "/api/portal/reimburse/summary", {}, self, [self, fresh](const ApiResult& s) {
      if (!fresh()) return;
      if (!s.ok) return ui().error(self, "错误", s.error);
      self->show_summary(s.object().value("summary").toObject());
      finance_get(self->ws_, "/api/portal/reimburse/categories", {}, self, [self, fresh](const ApiResult& c) {
        if (!fresh()) return;
        if (!c.ok) return ui().error(self, "错误", c.error);
        QStringList names;
        for (const auto& v : c.items()) names << v.toObject().value("name").toString();
        self->cost_items_ = names;
        emit self->loaded();
      });
    });
  });
}

// items_ and the model change together, since selected() uses the item number of a model row as an
// index into items_. Updating only one of them would make the actions hit the wrong claim.
void ReimbursePage::show_claims(const QJsonArray& items) {
  items_ = items;
  model_->clear();
  model_->append(list_rows(claim_list(), items_));
}

// A stage missing from the summary reads as an empty object and shows a count of 0 instead of
// keeping its old figures. The count may be a JSON number or a numeric string, the amount only a
// number.
void ReimbursePage::show_summary(const QJsonObject& summary) {
  for (const StageDef& s : kStages) {
    const QJsonObject f = summary.value(s.key).toObject();
    cells_.value(s.key)->setText(
        cell_text_of(s.label, QString::number(f.value("count").toVariant().toLongLong()) + " 笔 · ¥" +
                                  money_text(f.value("amount").toDouble())));
  }
}

QList<QJsonObject> ReimbursePage::selected() const {
  QModelIndexList rows = table_->selectionModel()->selectedRows();
  // The selection model promises no order, so rows are sorted by position: picking row 4 and then
  // row 1 gives 1, 4. The actions on a single claim take the first, which is therefore the
  // topmost.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QList<QJsonObject> out;
  for (const QModelIndex& index : rows) {
    // The row number is mapped to its item through the model, and a row whose item lies outside
    // items_ is left out.
    const qsizetype item = model_->row_at(index.row()).item;
    if (item >= 0 && item < items_.size()) out << items_.at(item).toObject();
  }
  return out;
}

void ReimbursePage::edit_selected() {
  const QList<QJsonObject> chosen = selected();
  if (chosen.isEmpty()) return ui().info(this, "提示", "请先选择记录");
  QPointer<ReimbursePage> self(this);
  open_claim_form(ws_, chosen.first(), cost_items_, [self] {
    if (self) self->load();
  });
}

void ReimbursePage::delete_selected() {
  const QList<QJsonObject> chosen = selected();
  if (chosen.isEmpty()) return ui().info(this, "提示", "请先选择记录");
  // The id is taken before the question is asked, so a reload or a changed selection while the box
  // is open cannot switch the deletion to another claim.
  const qint64 id = id_of(chosen.first());
  QPointer<ReimbursePage> self(this);
  ui().confirm(this, "确认", "仅待报账可删除，确认删除？", [self, id](bool yes) {
    if (!yes || !self) return;
    finance_del(self->ws_, "/api/portal/reimburse/records/" + QString::number(id), self,
                [self](const ApiResult& r) {
                  if (!self) return;
                  if (!r.ok) return ui().error(self, "失败", r.error);
                  self->load();
                });
  });
}

// Moves the topmost selected claim one stage. The path is fixed first; going forward posts at
// once, while going back posts only after a yes.
void ReimbursePage::move_selected(bool forward) {
  const QList<QJsonObject> chosen = selected();
  if (chosen.isEmpty()) return ui().info(this, "提示", "请先选择记录");
  const QString path = "/api/portal/reimburse/records/" + QString::number(id_of(chosen.first())) +
                       (forward ? "/advance" : "/retreat");
  QPointer<ReimbursePage> self(this);
  auto move = [self, path, forward] {
    if (!self) return;
    finance_post(self->ws_, path, {}, self, [self, forward](const ApiResult& r) {
      if (!self) return;
      if (!r.ok) return ui().error(self, "失败", r.error);
      // The new stage's name comes from the service's answer, so the message tells where the claim
      // really went and not where this page expected it.
      const QString label = r.object().value("label").toString();
      self->load();
      ui().info(self, "完成", (forward ? "已进入「" : "已退回「") + label + "」");
    });
  };
  if (forward) return move();
  ui().confirm(this, "确认", "确认退回上一步？", [move](bool yes) {
    if (yes) move();
  });
}

void ReimbursePage::bundle_selected() {
  const QList<QJsonObject> chosen = selected();
  // The count is tested before the stage, so one claim chosen under "paid" gets the message about
  // choosing two.
  if (chosen.size() < 2) return ui().info(this, "提示", "请至少勾选两条待报账再组合开票");
  if (stage_ != "pending") return ui().info(this, "提示", "请在「待报账」页签多选后组合");
  QList<qint64> ids;
  for (const QJsonObject& c : chosen) ids << id_of(c);
  QPointer<ReimbursePage> self(this);
  open_bundle_dialog(ws_, ids, cost_items_, [self] {
    if (!self) return;
    // The combined claims have left the pending list, so the page follows them to the invoiced
    // stage; show_stage also does the reload.
    self->show_stage("invoiced");
    ui().info(self, "完成", "已组合开票，进入已开票");
  });
}

Page* make_reimburse_page(const PageContext& context) {
  return new ReimbursePage(context.ws, context.parent);
}

}  // namespace tamsu::client
