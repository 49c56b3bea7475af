// The two dispute dialogs: registering a dispute or petition, and updating
// its handling. Both reload the dispute list once the service took them.
#pragma once

#include <QJsonObject>

namespace tamsu::client {

class Workspace;

// "登记调解/诉求": dated today and handled by the signed-in user unless changed.
void open_dispute_form(Workspace& ws);
// "更新调解/诉求" over `record` as the list loaded it. Closing it as "已办结"
// without a close date closes it today.
void open_dispute_update(Workspace& ws, const QJsonObject& record);

}  // namespace tamsu::client
