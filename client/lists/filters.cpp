#include "client/lists/filters.h"

#include <algorithm>

namespace tamsu::client {

Filter building_filter() {
  Filter f;
  f.type = Filter::Type::text;
  f.name = "building";
  f.param = "building";
  f.placeholder = "楼栋";
  f.width = 100;
  f.send = [](const QString& v) { return std::optional<QString>(v.trimmed()); };
  return f;
}

Filter choice_filter(const QString& name, const QStringList& values, const QString& param, FilterSend send) {
  Filter f;
  f.type = Filter::Type::choice;
  f.name = name;
  f.values = values;
  f.param = param;
  f.send = std::move(send);
  return f;
}

Filter check_filter(const QString& name, const QString& label, const QString& param, const QString& on,
                    std::optional<QString> off, bool checked) {
  Filter f;
  f.type = Filter::Type::check;
  f.name = name;
  f.label = label;
  f.param = param;
  f.checked = checked;
  f.send = [on, off](const QString& v) -> std::optional<QString> {
    if (v == "1") return on;
    return off;
  };
  return f;
}

Filter group_filter() {
  Filter f;
  f.type = Filter::Type::group;
  f.name = "group";
  f.param = "group_id";
  f.values = {"全部小组", "未分组"};
  f.send = [](const QString& v) -> std::optional<QString> {
    if (v.isEmpty() || v == "全部小组") return std::nullopt;
    if (v == "未分组") return QStringLiteral("none");
    const QString id = v.section(QChar(0x00B7), 0, 0).trimmed();
    const bool digits =
        !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar ch) { return ch >= '0' && ch <= '9'; });
    if (!digits) return std::nullopt;
    return id;
  };
  return f;
}

FilterSend send_unless(const QStringList& all) {
  return [all](const QString& v) -> std::optional<QString> {
    if (v.isEmpty() || all.contains(v)) return std::nullopt;
    return v;
  };
}

FilterSend send_code(const QMap<QString, QString>& codes) {
  return [codes](const QString& v) -> std::optional<QString> {
    if (!codes.contains(v)) return std::nullopt;
    return codes.value(v);
  };
}

FilterSend send_or(const QString& fallback) {
  return [fallback](const QString& v) { return std::optional<QString>(v.isEmpty() ? fallback : v); };
}

FilterSend send_only(const QStringList& values) {
  return [values](const QString& v) -> std::optional<QString> {
    if (!values.contains(v)) return std::nullopt;
    return v;
  };
}

QList<QPair<QString, QString>> in_query_order(QList<QPair<QString, QString>> params) {
  static const QStringList order = {"building", "relation", "life_status",    "flag",
                                    "gender",   "special",  "service_status", "group_id"};
  const auto rank = [](const QPair<QString, QString>& p) {
    const qsizetype at = order.indexOf(p.first);
    return at < 0 ? order.size() : at;
  };
  std::stable_sort(params.begin(), params.end(),
                   [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return params;
}

const QStringList& statistics_jump_keys() {
  static const QStringList keys = {"age_min", "age_max", "death_from", "death_to"};
  return keys;
}

}  // namespace tamsu::client
