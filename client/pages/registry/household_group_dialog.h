// "设小组": the village group a household belongs to.
#pragma once

#include <QJsonObject>

namespace tamsu::client {

class Workspace;

// For a household record; `reopen_dossier` opens the dossier again after
// saving.
void set_household_group_dialog(Workspace& ws, const QJsonObject& household, bool reopen_dossier = false);

}  // namespace tamsu::client
