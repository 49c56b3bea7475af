#include "client/lists/columns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <cmath>

namespace tamsu::client {

namespace {

int column_width(const QString& c) {
  static const QMap<QString, int> widths = [] {
    QMap<QString, int> w;
    const auto set = [&w](int px, const QStringList& cols) {
      for (const auto& c : cols) w.insert(c, px);
    };
    set(60, {"id"});
    set(50, {"age", "gender"});
    set(70, {"life_status", "member_count"});
    set(80, {"relation", "head_name"});
    set(90, {"household_no", "household_count", "leader_name", "land_area", "monthly_amount",
             "service_status", "disability_level"});
    set(100, {"group_name", "name", "military_type", "rank_title", "disability_type", "category",
              "support_type", "flag_tags"});
    set(110, {"phone", "enlist_date", "discharge_date"});
    set(120, {"merit_info"});
    set(140, {"actual_address"});
    set(150, {"id_card", "special_tags", "house_address", "address"});
    return w;
  }();
  return widths.value(c, 100);
}

bool stretches(const QString& c) {
  static const QStringList cols = {"name",       "address", "house_address", "actual_address",
                                   "merit_info", "remark",  "special_tags"};
  return cols.contains(c);
}

}  // namespace

QList<Column> columns(const QStringList& fields, const Labels& labels) {
  QList<Column> out;
  for (const auto& field : fields) {
    Column c;
    c.field = field;
    c.print_heading = col_label(field);
    c.heading = c.print_heading;
    for (const auto& [name, label] : labels)
      if (name == field) c.heading = label;
    c.width = column_width(field);
    c.stretch = stretches(field);
    out.append(c);
  }
  return out;
}

Column column(const QString& field, const QString& heading, int width,
              std::function<QString(const QJsonObject& item)> text) {
  Column c;
  c.field = field;
  c.heading = heading;
  c.print_heading = heading;
  c.width = width;
  c.text = std::move(text);
  return c;
}

QString value_cell_text(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return {};
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QString();
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (d == 0) return {};
      // JSON does not tell 3 from 3.0; whole numbers read best without a point.
      if (std::floor(d) == d && std::abs(d) < 1e15) return QString::number(static_cast<qint64>(d));
      return QString::number(d, 'g', 15);
    }
    case QJsonValue::String:
      return v.toString();
    case QJsonValue::Array:
      return v.toArray().isEmpty()
                 ? QString()
                 : QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return v.toObject().isEmpty()
                 ? QString()
                 : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
  }
  return {};
}

QString cell_text(const Column& column, const QJsonObject& item) {
  return column.text ? column.text(item) : value_cell_text(item.value(column.field));
}

}  // namespace tamsu::client
