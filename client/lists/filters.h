// The filters of a list tab's bar: what each one shows and what it puts into
// the query of the list route.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tamsu::client {

// What a filter sends for its text, chosen value or check state ("1" when
// checked, "" when not); nothing leaves its parameter out of the query.
using FilterSend = std::function<std::optional<QString>(const QString& value)>;

struct Filter {
  enum class Type {
    text,    // an entry
    choice,  // a fixed choice
    group,   // the village groups, refreshed from the service
    check,   // a check box
  };
  Type type = Type::choice;
  QString name;  // object name
  QString param;
  FilterSend send;
  QStringList values;    // choice, group: the values at first, the first chosen
  QString placeholder;   // text
  int width = 0;         // text: fixed width in pixels
  QString label;         // check: the box's text
  bool checked = false;  // check: checked at first
  // choice, check: choosing another value reloads the list
  bool reloads = false;
};

// The building entry: "楼栋", sent trimmed even when empty.
Filter building_filter();
// A fixed choice.
Filter choice_filter(const QString& name, const QStringList& values, const QString& param, FilterSend send);
// A check box ("仅看在任"): checked sends `param` = `on`; unchecked sends
// `off`, or leaves `param` out without one.
Filter check_filter(const QString& name, const QString& label, const QString& param, const QString& on,
                    std::optional<QString> off = std::nullopt, bool checked = false);
// The village-group choice: "全部小组", "未分组" ("none"), then "id · name" per
// group (the id).
Filter group_filter();

// The value as it is, unless it is empty or one of `all`.
FilterSend send_unless(const QStringList& all);
// The value's entry in `codes`; nothing for other values.
FilterSend send_code(const QMap<QString, QString>& codes);
// The value as it is, `fallback` when it is empty.
FilterSend send_or(const QString& fallback);
// The value when it is one of `values`.
FilterSend send_only(const QStringList& values);

// `params` ordered as every list query orders them, whatever order the bar
// shows their filters in (parameters of no known place keep theirs, last).
QList<QPair<QString, QString>> in_query_order(QList<QPair<QString, QString>> params);

// The query values of the statistics jumps, which have no widget.
const QStringList& statistics_jump_keys();

}  // namespace tamsu::client
