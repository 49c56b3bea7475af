// The computed to-dos as the office pages show them: the labels of their
// types and what opening one does.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tamsu::client {

class Workspace;

// "调解未办结", "走访逾期", "待指定户主", "弱密码"; any other type as itself.
QString todo_type_label(const QString& type);

// The summary line of the to-do page: "共 N 项", then per type its label
// and count, separated by ideographic spaces.
QString todo_summary_text(int total, const QJsonObject& summary);

// A to-do that names a household opens its dossier over the households
// page; one that names another page shows that page; a weak password opens
// the change-password dialog; anything else shows the to-do page.
void open_todo(Workspace& ws, const QJsonObject& item);

}  // namespace tamsu::client
