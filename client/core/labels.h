// What the program calls the service's names and codes, in one place: the
// fields of records (in list headings, field errors and the change history),
// the kinds of record and the change history's actions. A name without a
// label is shown as it is.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tamsu::client {

// The heading of a field in lists and printouts; the field itself when none.
QString col_label(const QString& field);

// A field named to a person outside a list ("name" → "姓名"): in a field
// error of the service, in the change history. The form's word where a list
// heading would mislead ("category" is "类别" outside the dibao list), else
// the list heading, else the field itself.
QString label_of_field(const QString& field);

// A kind of record ("resident" → "居民", "household" → "户籍户", an archive
// table → its archive).
QString record_kind_label(const QString& kind);

// An action of the change history ("move_in" → "迁入").
QString change_action_label(const QString& action);

// The field of a change-history entry: the service's `field_label` where it
// has one of its own, else the program's label of `field_name`.
QString change_field_label(const QJsonObject& change);

// A value of a change-history entry (`key` "old_value" or "new_value") as a
// person reads it: the household marks ("vacant=1 sep=0") by their names,
// any other value as stored.
QString change_value_text(const QJsonObject& change, const char* key);

// The record of a change-history entry as a person knows it: "居民 张三"
// (the kind, and the name the service answers, when it has one).
QString change_record_text(const QJsonObject& change);

}  // namespace tamsu::client
