// The cash-book entry form: "记收入" / "记支出" for a new entry, "修改账目"
// for one from the list (read-only for viewers).
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace tamsu::client {

class Workspace;

// `entry` is {} for a new one of `type` ("income" or "expense"); `saved`
// runs after the service took it.
void open_ledger_form(Workspace& ws, const QJsonObject& entry, const QString& type,
                      std::function<void()> saved);

}  // namespace tamsu::client
