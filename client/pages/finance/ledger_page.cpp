/*
 * Lists cash-book entries filtered by month, type and text, with the balance and the month's
 * figures above them. A load fetches the entries first and the summary second, both under one
 * ticket, so that answers to an older query are dropped. The JSON of the last answer stays in
 * items_ beside the model, and editing and deleting find the selected entry through it. After a
 * change the page loads again instead of patching its rows.
 */
#include "client/pages/finance/ledger_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/clock.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_def.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/finance/finance_access.h"
#include "client/pages/finance/finance_widgets.h"
#include "client/pages/finance/ledger_form.h"

namespace tamsu::client {

namespace {

// The newest entries a page shows at once; a whole book of many years is
// looked at by month, and exported whole.
constexpr int kShownEntries = 500;
constexpr const char* kNegative = "#8B3A3A";

// Only a JSON number is formatted. A missing or null value leaves the cell empty, which keeps it
// apart from a real "0.00".
QString money_cell(const QJsonObject& item, const QString& key) {
  const QJsonValue v = item.value(key);
  return v.isDouble() ? money_text(v.toDouble()) : QString();
}

// One definition, built on first use, serves the model, the table and list_rows, so their columns
// agree.
const ListDef& ledger_list() {
  static const ListDef def = [] {
    ListDef d;
    d.kind = "ledger";
    d.columns = {
        column("id", "编号", 100),
        column("record_date", "日期", 100),
        column("type", "类型", 100,
               [](const QJsonObject& e) { return e.value("type").toString() == "income" ? "收入" : "支出"; }),
        column("note", "摘要", 220),
        column("amount", "金额", 100, [](const QJsonObject& e) { return money_cell(e, "amount"); }),
        column("running_balance", "流水结余", 100,
               [](const QJsonObject& e) { return money_cell(e, "running_balance"); })};
    // Index 3 is the note column; keep it in step with the order above.
    d.columns[3].stretch = true;
    return d;
  }();
  return def;
}

QLineEdit* bar_entry(const QString& name, const QString& placeholder, int width, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setPlaceholderText(placeholder);
  e->setFixedWidth(width);
  e->setStyleSheet(entry_style());
  return e;
}

}  // namespace

// Only builds the widgets; no request is made before load() is called.
LedgerPage::LedgerPage(Workspace& ws, QWidget* parent)
    : Page(parent), ws_(ws), model_(new ListModel(ledger_list(), this)) {
  setObjectName("ledger");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);

  auto* figures = new QHBoxLayout;
  balance_ = new QLabel("资金结余 —", this);
  balance_->setObjectName("balance");
  balance_->setFont(font_ui(16, true));
  balance_->setStyleSheet(QStringLiteral("color:%1;").arg(C("accent")));
  month_line_ = new QLabel(this);
  month_line_->setObjectName("month_figures");
  month_line_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  figures->addWidget(balance_);
  figures->addSpacing(16);
  figures->addWidget(month_line_);
  figures->addStretch(1);
  root->addLayout(figures);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  month_ = bar_entry("month", "月份 YYYY-MM", 120, this);
  // The page starts with the current month. Emptying the field sends an empty month.
  month_->setText(today().toString("yyyy-MM"));
  type_ = new QComboBox(this);
  type_->setObjectName("type");
  // query() turns the position into the service's value, so this order must match its table.
  type_->addItems({"全部", "收入", "支出"});
  search_ = bar_entry("search", "摘要搜索", 180, this);
  auto* query = finance_button("查询", "query", primary_button_style(), this);
  // Enter in either field or the button starts a query; choosing another type does not by itself.
  for (QLineEdit* e : {month_, search_}) connect(e, &QLineEdit::returnPressed, this, &LedgerPage::load);
  connect(query, &QPushButton::clicked, this, &LedgerPage::load);
  bar->addWidget(month_);
  bar->addWidget(type_);
  bar->addWidget(search_);
  bar->addWidget(query);
  bar->addStretch(1);
  // Without write rights these four buttons are not made. A double click still opens an entry,
  // which the form then shows read-only.
  if (ws_.user().can_write()) {
    // The callback is handed to a form that may still be open when the page is gone, so it holds a
    // QPointer and does nothing then.
    QPointer<LedgerPage> self(this);
    auto reload = [self] {
      if (self) self->load();
    };
    auto* income = finance_button("记收入", "add_income", dark_button_style(), this);
    auto* expense = finance_button("记支出", "add_expense", destructive_button_style(), this);
    auto* edit = finance_button("编辑", "edit", light_button_style(), this);
    auto* del = finance_button("删除", "delete", light_button_style(), this);
    connect(income, &QPushButton::clicked, this,
            [this, reload] { open_ledger_form(ws_, {}, "income", reload); });
    connect(expense, &QPushButton::clicked, this,
            [this, reload] { open_ledger_form(ws_, {}, "expense", reload); });
    connect(edit, &QPushButton::clicked, this, &LedgerPage::edit_selected);
    connect(del, &QPushButton::clicked, this, &LedgerPage::delete_selected);
    for (QPushButton* b : {income, expense, edit, del}) bar->addWidget(b);
  }
  root->addLayout(bar);

  table_ = new ListTable(ledger_list().columns, false, this);
  table_->setObjectName("ledger_table");
  table_->setModel(model_);
  table_->fit_columns();
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { edit_selected(); });
  root->addWidget(table_, 1);
  capped_ = new QLabel(this);
  capped_->setObjectName("capped");
  capped_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  // Stays hidden until an answer turns out to hold fewer entries than were found.
  capped_->hide();
  root->addWidget(capped_);
}

Params LedgerPage::query() const {
  // Same order as the combo box: index 1, "收入", gives "income". With nothing chosen the index is
  // -1, which is raised to 0 and so filters nothing.
  static const char* kTypes[] = {"", "income", "expense"};
  // The three filters must stay in front, because load() cuts the summary's parameters off the
  // head of this list.
  return {{"month", month_->text().trimmed()},
          {"type", kTypes[std::max(0, type_->currentIndex())]},
          {"q", search_->text().trimmed()},
          {"page", "1"},
          {"page_size", QString::number(kShownEntries)}};
}

// The ticket taken here marks the newest load. Both answers are checked against it, so a slow
// reply to an earlier query cannot overwrite a later one, not even between the two steps.
void LedgerPage::load() {
  const LatestAnswer::Ticket ticket = answers_.next();
  // Taken once for both requests, so the summary belongs to the entries shown even when the
  // filters are edited in the meantime.
  const Params params = query();
  QPointer<LedgerPage> self(this);
  finance_get(ws_, "/api/portal/ledger/records", params, this, [self, ticket, params](const ApiResult& r) {
    if (!self || !self->answers_.current(ticket)) return;
    if (!r.ok) return ui().error(self, "错误", r.error);
    self->show_entries(r.object());
    // Keeps month, type and q and drops the paging, which concerns only the list.
    Params summary_params = params.mid(0, 3);
    // Asked for only after the entries are shown, since show_summary prints listed_, which
    // show_entries sets. If this request fails, the new list stays, the old figures remain above
    // it and loaded is not emitted.
    finance_get(self->ws_, "/api/portal/ledger/summary", summary_params, self,
                [self, ticket](const ApiResult& s) {
                  if (!self || !self->answers_.current(ticket)) return;
                  if (!s.ok) return ui().error(self, "错误", s.error);
                  self->show_summary(s.object());
                  emit self->loaded();
                });
  });
}

void LedgerPage::show_entries(const QJsonObject& answer) {
  // items_ and the model's rows are replaced together; selected() relies on a row's item index
  // pointing into this array.
  items_ = answer.value("items").toArray();
  listed_ = answer.value("total").toVariant().toLongLong();
  model_->clear();
  model_->append(list_rows(ledger_list(), items_));
  // The total counts the matches, the array only what was sent: 812 matches with 500 sent show the
  // line, 500 with 500 hide it.
  capped_->setVisible(listed_ > items_.size());
  capped_->setText(
      QStringLiteral("共 %1 笔，仅列出最新 %2 笔；可按月份筛选").arg(listed_).arg(items_.size()));
}

void LedgerPage::show_summary(const QJsonObject& summary) {
  // Missing objects or numbers read as 0, so an incomplete summary shows "¥0.00".
  const double balance = summary.value("total").toObject().value("balance").toDouble();
  balance_->setText("资金结余 ¥" + money_text(balance));
  // Set on each summary, so the colour returns to the accent once the balance is no longer
  // negative.
  balance_->setStyleSheet(QStringLiteral("color:%1;").arg(balance < 0 ? kNegative : C("accent")));
  const QJsonObject month = summary.value("month").toObject();
  month_line_->setText("本月收入 ¥" + money_text(month.value("income").toDouble()) + " · 支出 ¥" +
                       money_text(month.value("expense").toDouble()) + " · " + QString::number(listed_) +
                       " 笔");
}

// An empty object stands for "nothing selected" and also for a row whose index lies outside
// items_; both callers test for it.
QJsonObject LedgerPage::selected() const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return {};
  const qsizetype item = model_->row_at(rows.first().row()).item;
  return item >= 0 && item < items_.size() ? items_.at(item).toObject() : QJsonObject{};
}

// Serves the edit button and the double click alike; the form decides whether the entry can be
// changed.
void LedgerPage::edit_selected() {
  const QJsonObject entry = selected();
  if (entry.isEmpty()) return ui().info(this, "提示", "请先选择一笔账");
  QPointer<LedgerPage> self(this);
  open_ledger_form(ws_, entry, entry.value("type").toString(), [self] {
    if (self) self->load();
  });
}

void LedgerPage::delete_selected() {
  const QJsonObject entry = selected();
  if (entry.isEmpty()) return ui().info(this, "提示", "请先选择一笔账");
  const qint64 id = id_of(entry);
  const QString note = entry.value("note").toString();
  QPointer<LedgerPage> self(this);
  // The question names the entry by its note, or by its id when the note is empty.
  ui().confirm(this, "确认", "删除「" + (note.isEmpty() ? QString::number(id) : note) + "」？",
               [self, id](bool yes) {
                 // The page may have been closed while the question was open; nothing is deleted
                 // then.
                 if (!yes || !self) return;
                 finance_del(self->ws_, "/api/portal/ledger/records/" + QString::number(id), self,
                             [self](const ApiResult& r) {
                               if (!self) return;
                               if (!r.ok) return ui().error(self, "失败", r.error);
                               // A full load, because the balance and the running balances come
                               // from the service and are not worked out here.
                               self->load();
                             });
               });
}

Page* make_ledger_page(const PageContext& context) { return new LedgerPage(context.ws, context.parent); }

}  // namespace tamsu::client
