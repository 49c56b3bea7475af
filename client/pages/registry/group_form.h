// The village-group record: its form (new or edit) and its deletion.
#pragma once

#include <QJsonObject>

namespace tamsu::client {

class Workspace;

// New group when `edit_item` is empty.
void open_group_form(Workspace& ws, const QJsonObject& edit_item = {});
// Asks, then deletes `group` (refused while households belong to it).
void delete_group(Workspace& ws, const QJsonObject& group);

}  // namespace tamsu::client
