/*
 * Shows one cash-book entry in a record form and saves it, with PUT when it has an id and POST
 * when it is new. The form works with the words 收入 and 支出 while the service takes "income" and
 * "expense", so the type is translated when the form is filled and back again when it is sent.
 */
#include "client/pages/finance/ledger_form.h"

#include <QDialog>

#include "client/core/clock.h"
#include "client/core/json_values.h"
#include "client/core/workspace.h"
#include "client/pages/finance/finance_access.h"
#include "client/widgets/record_form.h"

namespace tamsu::client {

void open_ledger_form(Workspace& ws, const QJsonObject& entry, const QString& type,
                      std::function<void()> saved) {
  using Kind = FormField::Kind;
  const qint64 id = id_of(entry);
  const QString title = id > 0 ? "修改账目" : (type == "income" ? "记收入" : "记支出");
  DialogShell shell = dialog_shell(ws, title, "460x360");
  auto* form = new RecordForm(
      shell, {{.label = "类型", .key = "type", .kind = Kind::choice, .choices = {"收入", "支出"}},
              {.label = "日期(YYYY-MM-DD)", .key = "record_date", .kind = Kind::date},
              {.label = "金额",
               .key = "amount",
               .kind = Kind::number,
               .decimals = true,
               .when_empty = QJsonValue(0),
               .bad_value = "金额请填写数字：%1"},
              {.label = "摘要", .key = "note", .max_length = 255}});
  // An existing entry shows its own type; the `type` argument counts only for a new one.
  const QString shown_type = id > 0 ? entry.value("type").toString() : type;
  QJsonObject values = entry;
  // Anything other than "income" is shown as 支出.
  values.insert("type", shown_type == "income" ? "收入" : "支出");
  if (id <= 0) values.insert("record_date", today().toString("yyyy-MM-dd"));
  form->fill(values);
  form->set_read_only(!ws.user().can_write());
  Workspace* w = &ws;
  QDialog* win = shell.win;
  form->add_submit(
      "保存",
      [w, id](const QJsonObject& filled, QObject* context, ApiCallback done) {
        // The copy keeps the other fields as filled in and replaces only the shown word with the
        // service's value.
        QJsonObject body = filled;
        body.insert("type", filled.value("type").toString() == "收入" ? "income" : "expense");
        if (id > 0)
          finance_put(*w, "/api/portal/ledger/records/" + QString::number(id), body, context,
                      std::move(done));
        else
          finance_post(*w, "/api/portal/ledger/records", body, context, std::move(done));
      },
      [win, saved](const ApiResult&) {
        // The form is gone before `saved` lets the caller reload its list.
        win->close();
        if (saved) saved();
      });
  win->show();
}

}  // namespace tamsu::client
