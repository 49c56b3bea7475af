#include "client/pages/office/todos.h"

#include <QTimer>

#include "client/core/json_values.h"
#include "client/core/workspace.h"

namespace tamsu::client {

QString todo_type_label(const QString& type) {
  if (type == "dispute") return "调解未办结";
  if (type == "visit_overdue") return "走访逾期";
  if (type == "need_head") return "待指定户主";
  if (type == "weak_password") return "弱密码";
  return type;
}

QString todo_summary_text(int total, const QJsonObject& summary) {
  // The types in the order the service collects them (a JSON object keeps
  // none), then any others.
  QStringList types{"dispute", "visit_overdue", "need_head", "weak_password"};
  for (const QString& key : summary.keys())
    if (!types.contains(key)) types << key;
  QStringList parts{QStringLiteral("共 %1 项").arg(total)};
  for (const QString& type : types)
    if (summary.contains(type))
      parts << todo_type_label(type) + " " + summary.value(type).toVariant().toString();
  return parts.join(QChar(0x3000));
}

void open_todo(Workspace& ws, const QJsonObject& item) {
  const QString go = item.value("goto").toString().trimmed();
  const qint64 ref = id_of(item, "ref_id");
  if (go == "households" && ref > 0) {
    ws.show_kind("households");
    // The dossier opens over the page once it is on screen.
    Workspace* w = &ws;
    QTimer::singleShot(0, ws.main_widget(), [w, ref] { w->open_household_dossier(ref); });
    return;
  }
  if (!go.isEmpty()) return ws.show_kind(go);
  if (item.value("type").toString() == "weak_password") return ws.open_change_password();
  ws.show_kind("todos");
}

}  // namespace tamsu::client
