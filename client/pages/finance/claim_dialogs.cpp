/*
 * Builds the claim form, the combining dialog and the cost-item dialog on the shared dialog shell
 * and sends what is entered through the finance_* requests, so that an unlock that has run out is
 * asked for again and the request repeated. The first two close once the service has accepted and
 * then run the caller's callback. The third stays open and reloads its list after an addition or a
 * deletion, handing the fresh names to the caller. Handlers run long after the opening function
 * has returned, so they capture pointers and copies, not its references.
 */
#include "client/pages/finance/claim_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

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
#include "client/widgets/record_form.h"

namespace tamsu::client {

void open_claim_form(Workspace& ws, const QJsonObject& claim, const QStringList& items,
                     std::function<void()> saved) {
  using Kind = FormField::Kind;
  // An id above zero means an existing claim: it decides the title, the lock on the settled fields
  // and, at saving, PUT instead of POST. An id of zero or less is treated as a new claim
  // throughout.
  const qint64 id = id_of(claim);
  // Only a pending claim changes its date, item and amount.
  const bool settled = id > 0 && claim.value("status").toString() != "pending";
  // The claim's category may no longer be among the cost items. It is then put in front, so that
  // the form can still show it and saving does not replace it: items {A, B} with category C give
  // the choices {C, A, B}.
  QStringList choices = items;
  const QString current = claim.value("category").toString();
  if (!current.isEmpty() && !choices.contains(current)) choices.prepend(current);
  DialogShell shell = dialog_shell(ws, id > 0 ? "修改报账" : "登待报账", "500x420");
  auto* form = new RecordForm(
      shell,
      {{.label = "发生日期(YYYY-MM-DD)", .key = "occur_date", .kind = Kind::date, .read_only = settled},
       {.label = "费用项", .key = "category", .kind = Kind::choice, .read_only = settled, .choices = choices},
       {.label = "金额",
        .key = "amount",
        .kind = Kind::number,
        .read_only = settled,
        .decimals = true,
        .when_empty = QJsonValue(0),
        .bad_value = "金额请填写数字：%1"},
       {.label = "事由(选填)", .key = "summary", .max_length = 255},
       {.label = "备注(选填)", .key = "note", .max_length = 255}});
  // The form is filled from a copy, because a new claim gets today's date added in the format the
  // date field asks for; an existing claim keeps its own date.
  QJsonObject values = claim;
  if (id <= 0) values.insert("occur_date", today().toString("yyyy-MM-dd"));
  form->fill(values);
  // This lock covers the whole form and depends on the user's rights, while `settled` locks three
  // fields and depends on the claim's status.
  form->set_read_only(!ws.user().can_write());
  Workspace* w = &ws;
  QDialog* win = shell.win;
  form->add_submit(
      "保存",
      [w, id](const QJsonObject& body, QObject* context, ApiCallback done) {
        if (id > 0)
          finance_put(*w, "/api/portal/reimburse/records/" + QString::number(id), body, context,
                      std::move(done));
        else
          finance_post(*w, "/api/portal/reimburse/records", body, context, std::move(done));
      },
      [win, saved](const ApiResult&) {
        // The window is closed before `saved` runs, so the caller's reload does not happen behind
        // a form that is already finished.
        win->close();
        if (saved) saved();
      });
  win->show();
}

// The ids are copied into the click handler, so a selection that changes in the list behind does
// not alter what is combined: the number shown in the lead is the number of ids sent.
void open_bundle_dialog(Workspace& ws, const QList<qint64>& ids, const QStringList& items,
                        std::function<void()> combined) {
  DialogShell shell = dialog_shell(ws, "组合开票", "420x220");
  auto* lead = new QLabel(QStringLiteral("已选 %1 条，填写汇总费用项").arg(ids.size()), shell.body);
  lead->setObjectName("bundle_lead");
  lead->setContentsMargins(10, 0, 0, 0);
  shell.layout->addWidget(lead);
  QComboBox* item = add_choice(shell.layout, "汇总费用项", "bundle_category", items, 360);
  QDialog* win = shell.win;
  QPushButton* go = primary_button(shell.footer, "确认组合");
  Workspace* w = &ws;
  QObject::connect(go, &QPushButton::clicked, win, [w, win, go, item, ids, combined] {
    QJsonArray list;
    for (qint64 id : ids) list.append(id);
    // Disabled while the request is under way, since a second click would ask for a second invoice
    // from the same claims. It is enabled again on failure, which includes a declined PIN, so that
    // another item can be tried.
    go->setEnabled(false);
    finance_post(*w, "/api/portal/reimburse/bundle",
                 QJsonObject{{"ids", list}, {"bundle_category", item->currentText().trimmed()}}, win,
                 [win, go, combined](const ApiResult& r) {
                   if (!r.ok) {
                     go->setEnabled(true);
                     return ui().error(win, "失败", r.error);
                   }
                   win->close();
                   if (combined) combined();
                 });
  });
  win->show();
}

namespace {

// Built on first use and then shared: the table's columns and the model's rows must come from the
// same definition.
const ListDef& cost_item_list() {
  static const ListDef def = [] {
    ListDef d;
    d.kind = "reimburse_categories";
    // The project flag goes through QVariant, so 1 and true both read as "是", while 0, false and a
    // missing key read as "否".
    d.columns = {column("id", "编号", 80), column("name", "名称", 220),
                 column("require_project", "需关联项目", 100, [](const QJsonObject& c) {
                   return c.value("require_project").toVariant().toInt() != 0 ? "是" : "否";
                 })};
    // Index 1 is the name column; it has to follow if the order of the columns above changes.
    d.columns[1].stretch = true;
    return d;
  }();
  return def;
}

}  // namespace

// One answer is kept in two forms, as rows in the model for the table and as JSON in `items` for
// the ids. load replaces both together, which is what lets a deletion go from the selected row
// back to the right id.
void open_cost_items(Workspace& ws, std::function<void(const QStringList& names)> names) {
  DialogShell shell = dialog_shell(ws, "费用项设置", "520x480");
  QDialog* win = shell.win;
  auto* model = new ListModel(cost_item_list(), win);
  auto* table = new ListTable(cost_item_list().columns, false, shell.body);
  table->setObjectName("cost_items");
  table->setModel(model);
  table->setMinimumHeight(220);
  table->fit_columns();
  shell.layout->addWidget(table);
  auto* row = new QHBoxLayout;
  auto* name = new QLineEdit(shell.body);
  name->setObjectName("new_item");
  name->setPlaceholderText("新费用项名称");
  name->setStyleSheet(entry_style());
  auto* project = new QCheckBox("需关联项目", shell.body);
  project->setObjectName("require_project");
  auto* add = finance_button("添加", "add_item", dark_button_style(), shell.body);
  auto* del = finance_button("删除选中", "delete_item", destructive_button_style(), shell.body);
  row->addWidget(name, 1);
  row->addWidget(project);
  row->addWidget(add);
  row->addWidget(del);
  shell.layout->addSpacing(8);
  shell.layout->addLayout(row);

  Workspace* w = &ws;
  // Shared ownership, because the loading and deleting handlers outlive this function and must see
  // the same array.
  auto items = std::make_shared<QJsonArray>();
  // Loads can overlap, for instance after two quick additions; the callback is wrapped so that an
  // older answer does not overwrite a newer list.
  auto answers = std::make_shared<LatestAnswer>();
  auto load = [w, win, model, items, answers, names] {
    finance_get(*w, "/api/portal/reimburse/categories", {}, win,
                answers->newest([win, model, items, names](const ApiResult& r) {
                  if (!r.ok) return ui().error(win, "错误", r.error);
                  *items = r.items();
                  // The old rows go first, as append adds to what is there.
                  model->clear();
                  model->append(list_rows(cost_item_list(), *items));
                  QStringList list;
                  for (const auto& v : *items) list << v.toObject().value("name").toString();
                  if (names) names(list);
                }));
  };
  QObject::connect(add, &QPushButton::clicked, win, [w, win, name, project, load] {
    const QJsonObject body{{"name", name->text().trimmed()}, {"require_project", project->isChecked()}};
    finance_post(*w, "/api/portal/reimburse/categories", body, win, [win, name, load](const ApiResult& r) {
      if (!r.ok) return ui().error(win, "失败", r.error);
      // The name is cleared only after the service took it, so a refused one can be corrected and
      // sent again. The check box keeps its state for the next item.
      name->clear();
      load();
    });
  });
  QObject::connect(del, &QPushButton::clicked, win, [w, win, table, model, items, load] {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return ui().info(win, "提示", "请先选择费用项");
    // The selected row leads to an index into `items`. An index outside the array gives id 0, and
    // the handler stops there without asking or sending.
    const qsizetype at = model->row_at(rows.first().row()).item;
    const qint64 id = at >= 0 && at < items->size() ? id_of(items->at(at).toObject()) : 0;
    if (id <= 0) return;
    // The question is answered later, when the dialog may already be gone; the QPointer turns null
    // then, and neither the request nor the reload is started.
    QPointer<QDialog> guard(win);
    ui().confirm(win, "确认", "删除该费用项？", [w, guard, id, load](bool yes) {
      if (!yes || !guard) return;
      finance_del(*w, "/api/portal/reimburse/categories/" + QString::number(id), guard,
                  [guard, load](const ApiResult& r) {
                    if (!guard) return;
                    if (!r.ok) return ui().error(guard, "失败", r.error);
                    load();
                  });
    });
  });
  win->show();
  // The dialog is shown first with an empty table and filled when the answer arrives; this first
  // load also tells the caller the names.
  load();
}

}  // namespace tamsu::client
