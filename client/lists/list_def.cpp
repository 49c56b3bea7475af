#include "client/lists/list_def.h"

#include "client/core/ui_port.h"
#include "client/core/workspace.h"

namespace tamsu::client {

QString ListDef::list_route() const { return route.isEmpty() ? QStringLiteral("/api/") + kind : route; }

int ListDef::column_index(const QString& field) const {
  for (qsizetype i = 0; i < columns.size(); ++i)
    if (columns[i].field == field) return static_cast<int>(i);
  return -1;
}

bool ListDef::separates(const QJsonObject& previous, const QJsonObject& next) const {
  return !separate_by.isEmpty() && previous.value(separate_by) != next.value(separate_by);
}

void add_item(Workspace& ws, const ListDef& def) {
  if (!ws.user().can_write()) return ui().warning(ws.main_widget(), "提示", "只读账号无新增权限");
  if (def.add) def.add(ws);
}

}  // namespace tamsu::client
