// The village-group choice of the household dialogs: "未分组" first, then
// every group as "id · name", the group id kept as the item's data.
#pragma once

#include <QVariant>
#include <functional>

#include "client/core/api.h"

class QComboBox;
class QObject;

namespace tamsu::client {

// A choice holding only "未分组".
QComboBox* new_group_choice();
// Loads the groups into `choice` (GET /api/groups/options) and selects
// `current` when it is one of them; `done` gets the answer either way.
void load_group_choices(QComboBox* choice, const QVariant& current,
                        std::function<void(const ApiResult&)> done);
// The chosen group's id, or null for "未分组".
QJsonValue chosen_group_id(const QComboBox* choice);

}  // namespace tamsu::client
