// Which of a picked resident's values fills which template field: by the
// field's key (name, id_card, address, …) or, for templates whose keys are
// not known here, by its label (姓名, 当事人身份证号, 住址, …).
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tamsu::client {

// The resident's value for a field of that key or label; nothing when the
// name is not in the map or the resident has no such value.
std::optional<QString> resident_value(const QJsonObject& resident, const QString& name);

// The value for a field: by its key first, then by its label.
std::optional<QString> resident_value_for_field(const QJsonObject& resident, const QString& key,
                                                const QString& label);

}  // namespace tamsu::client
