/*
 * Turns a field name into text from a resident record. The name, an English key or a Chinese
 * label, goes through one map to a record key, and the value is read under that key. An unknown
 * name and an empty value both give nullopt, so callers can leave the field as it is.
 */
#include "client/pages/docs/docs_fill.h"

#include <QHash>
#include <QJsonValue>

namespace tamsu::client {

namespace {

QString text_of(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isString()) return v.toString().trimmed();
  // Numbers become text, so an age of 45 gives "45"; null, booleans and nested values give an
  // empty text.
  if (v.isDouble()) return v.toVariant().toString();
  return {};
}

// What each name reads of the resident.
QString value_of(const QJsonObject& r, const QString& what) {
  // Cuts off a time part: "2001-05-06T00:00:00" becomes "2001-05-06".
  if (what == "birth_date") return text_of(r, "birth_date").left(10);
  if (what == "address") {
    // The order is the preference: the first address that is not empty wins.
    for (const char* key : {"house_address", "actual_address", "address"}) {
      const QString v = text_of(r, key);
      if (!v.isEmpty()) return v;
    }
    return {};
  }
  return text_of(r, what.toUtf8().constData());
}

const QHash<QString, QString>& field_map() {
  static const QHash<QString, QString> map = {
      // keys
      {"name", "name"},
      {"id_card", "id_card"},
      {"phone", "phone"},
      {"gender", "gender"},
      {"birth_date", "birth_date"},
      {"age", "age"},
      {"relation", "relation"},
      {"ethnicity", "ethnicity"},
      {"education", "education"},
      {"address", "address"},
      {"household_no", "household_no"},
      {"head_name", "head_name"},
      {"group_name", "group_name"},
      {"household_id", "household_id"},
      // labels
      {"姓名", "name"},
      {"当事人", "name"},
      {"当事人姓名", "name"},
      {"身份证号", "id_card"},
      {"当事人身份证号", "id_card"},
      {"身份证", "id_card"},
      {"手机", "phone"},
      {"电话", "phone"},
      {"手机号", "phone"},
      {"性别", "gender"},
      {"出生日期", "birth_date"},
      {"生日", "birth_date"},
      {"年龄", "age"},
      {"与户主关系", "relation"},
      {"关系", "relation"},
      {"民族", "ethnicity"},
      {"学历", "education"},
      {"文化程度", "education"},
      {"住址", "address"},
      {"地址", "address"},
      {"居住地址", "address"},
      {"房屋地址", "address"},
      {"户号", "household_no"},
      {"户主", "head_name"},
      {"组别", "group_name"},
      {"村民小组", "group_name"},
      {"生产组", "group_name"},
  };
  return map;
}

}  // namespace

std::optional<QString> resident_value(const QJsonObject& resident, const QString& name) {
  const auto it = field_map().find(name.trimmed());
  if (it == field_map().end()) return std::nullopt;
  const QString v = value_of(resident, it.value());
  if (v.isEmpty()) return std::nullopt;
  return v;
}

std::optional<QString> resident_value_for_field(const QJsonObject& resident, const QString& key,
                                                const QString& label) {
  // The label is also tried when the key is in the map but its value is empty, not just when the
  // key is unknown.
  if (auto v = resident_value(resident, key)) return v;
  return resident_value(resident, label);
}

}  // namespace tamsu::client
