#include "client/pages/household/card_texts.h"

#include <QHash>
#include <cmath>

#include "client/core/field_warnings.h"
#include "client/core/json_values.h"
#include "client/core/labels.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

QString join_present(const QStringList& parts, const QString& sep) {
  QStringList kept;
  for (const QString& p : parts)
    if (!p.trimmed().isEmpty()) kept << p.trimmed();
  return kept.join(sep);
}

// The text before "单元"/"栋" is often typed with its unit already ("3栋"):
// the suffix is added only when missing.
QString with_suffix(const QString& text, const QString& suffix) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.endsWith(suffix)) return t;
  return t + suffix;
}

// The first open benefit of `type` in the history, or {}.
QJsonObject open_benefit(const QJsonArray& benefits, const QString& type) {
  for (const auto& v : benefits) {
    const QJsonObject b = v.toObject();
    if (b.value("benefit_type").toString() == type && text_of(b, "end_date").isEmpty()) return b;
  }
  return {};
}

QString amount_suffix(const QJsonObject& record, const QString& default_unit) {
  QJsonValue amount = record.value("amount");
  if (amount.isNull() || amount.isUndefined() || text_of(record, "amount").trimmed().isEmpty())
    amount = record.value("monthly_amount");
  if (!has_amount(amount)) return {};
  const QString unit = text_of(record, "unit").trimmed();
  return kGap + decimal_text(amount) + (unit.isEmpty() ? default_unit : unit);
}

QString allowance_line(const QString& title, const QJsonObject& record, const QStringList& name_keys) {
  QString name;
  for (const QString& key : name_keys) {
    name = text_of(record, key).trimmed();
    if (!name.isEmpty()) break;
  }
  if (name.isEmpty()) name = "是";
  return title + "：" + name + amount_suffix(record, "元/月");
}

// The nursing or living allowance of a severely disabled person; "" when
// neither a benefit nor a stored amount says there is one.
QString disability_allowance(const QString& title, const QJsonObject& benefit, const QJsonObject& record,
                             const char* record_key) {
  QJsonValue amount;
  if (!benefit.isEmpty())
    amount = benefit.value("amount");
  else
    amount = record.value(record_key);
  if (benefit.isEmpty() && !has_amount(amount)) return {};
  return title + " " + decimal_text(amount) + " 元/月";
}

}  // namespace

QString text_of(const QJsonObject& o, const QString& key) { return value_text(o.value(key)); }

QString text_or(const QJsonObject& o, const QString& key, const QString& dash) {
  const QString t = text_of(o, key);
  return t.trimmed().isEmpty() ? dash : t;
}

QString decimal_text(const QJsonValue& v) {
  double d = 0;
  if (v.isDouble()) {
    d = v.toDouble();
  } else if (v.isString()) {
    bool ok = false;
    d = v.toString().trimmed().toDouble(&ok);
    if (!ok) d = 0;
  }
  if (!std::isfinite(d) || d == 0) return "0";
  return QString::number(d, 'g', 15);
}

bool has_amount(const QJsonValue& v) {
  if (v.isDouble()) return v.toDouble() != 0;
  if (v.isString()) {
    const QString t = v.toString().trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    return !ok || d != 0;
  }
  return false;
}

QString age_text(const QString& birth_date, const QString& id_card, const CivilDate& today) {
  const auto from_id = [&]() -> QString {
    const auto parsed = parse_id_card(utf8(id_card), today);
    return parsed ? QString::number(parsed->age) + "岁" : QString();
  };
  const QString birth = birth_date.trimmed();
  if (birth.isEmpty()) return from_id();
  const auto date = CivilDate::parse(utf8(birth.left(10)));
  if (!date) return from_id();
  const int age = whole_years(*date, today);
  return age < 0 ? QString() : QString::number(age) + "岁";
}

QString age_text(const QString& birth_date, const QString& id_card) {
  return age_text(birth_date, id_card, local_today());
}

QString gender_text(const QJsonObject& person) {
  const QString g = text_of(person, "gender").trimmed();
  if (g == "男" || g == "女") return g;
  const QString from_id = QString::fromStdString(gender_from_id_card(utf8(text_of(person, "id_card"))));
  if (!from_id.isEmpty()) return from_id;
  return g.isEmpty() ? "-" : g;
}

QString birth_text(const QJsonObject& person) {
  const QString b = text_of(person, "birth_date").trimmed();
  if (!b.isEmpty()) return b.left(10);
  if (const auto d = birth_date_from_id_card(utf8(text_of(person, "id_card"))))
    return QString::fromStdString(d->text());
  return "-";
}

QStringList person_warnings(const QJsonObject& person) {
  QStringList out;
  const QString id_card = person.contains("id_card_warning") ? text_of(person, "id_card_warning").trimmed()
                                                             : id_card_warning_of(text_of(person, "id_card"));
  if (!id_card.isEmpty()) out << id_card;
  const QString phone = phone_warning_of(text_of(person, "phone"));
  if (!phone.isEmpty()) out << phone;
  return out;
}

bool is_deceased(const QJsonObject& person) { return text_of(person, "life_status").trimmed() == "去世"; }
bool is_head(const QJsonObject& person) { return text_of(person, "relation").trimmed() == "户主"; }

bool is_party_member_status(const QString& status) {
  static const QStringList kStatuses = {"正式党员", "预备党员", "正式", "预备"};
  return kStatuses.contains(status.trimmed());
}

QString relation_label(const QJsonObject& relative, const QString& group) {
  static const QHash<QString, QString> kLabels = {
      {"父", "父亲"},   {"父亲", "父亲"}, {"母", "母亲"},       {"母亲", "母亲"},
      {"夫", "丈夫"},   {"妻", "妻子"},   {"配偶", "配偶"},     {"子", "儿子"},
      {"女", "女儿"},   {"兄弟", "兄弟"}, {"姐妹", "姐妹"},     {"孙子", "孙子"},
      {"孙女", "孙女"}, {"外孙", "外孙"}, {"外孙女", "外孙女"}, {"孙", "孙子女"},
  };
  const QString rel = text_of(relative, "link_relation").trimmed();
  if (!rel.isEmpty()) return kLabels.value(rel, rel);
  struct ByGender {
    const char* female;
    const char* male;
    const char* either;
  };
  static const QHash<QString, ByGender> kByGroup = {
      {"父母", {"母亲", "父亲", "父母"}},     {"配偶", {"妻子", "丈夫", "配偶"}},
      {"子女", {"女儿", "儿子", "子女"}},     {"兄弟姐妹", {"姐妹", "兄弟", "兄弟姐妹"}},
      {"孙子女", {"孙女", "孙子", "孙子女"}},
  };
  const auto it = kByGroup.constFind(group);
  if (it == kByGroup.constEnd()) return group.isEmpty() ? "亲属" : group;
  const QString gender = text_of(relative, "gender").trimmed();
  if (gender == "女") return it->female;
  if (gender == "男") return it->male;
  return it->either;
}

const QStringList& family_group_order() {
  static const QStringList kOrder = {"父母", "配偶", "子女", "孙子女", "兄弟姐妹", "其他"};
  return kOrder;
}

QList<QJsonObject> ordered_relatives(const QJsonArray& relatives, const QString& group) {
  QList<QJsonObject> out;
  for (const auto& v : relatives) out << v.toObject();
  if (group == "父母") {
    const auto rank = [&group](const QJsonObject& r) {
      const QString label = relation_label(r, group);
      return label == "父亲" ? 0 : label == "母亲" ? 1 : 2;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&rank](const QJsonObject& a, const QJsonObject& b) { return rank(a) < rank(b); });
  }
  return out;
}

QString relative_heading(const QJsonObject& relative, const QString& group) {
  QString line = relation_label(relative, group) + kGap + text_or(relative, "name", "-");
  if (relative.value("inferred").toBool()) {
    const QString via = text_of(relative, "via").trimmed();
    line += via.isEmpty() || via == "与户主关系" ? kGap + "推断" : kGap + "经" + via + "推断";
  }
  if (is_deceased(relative)) line += kGap + "已故";
  return line;
}

QString household_marks(const QJsonObject& household) {
  QStringList marks;
  if (truthy(household.value("is_vacant"))) marks << "空挂户";
  if (truthy(household.value("is_separated"))) marks << "人户分离";
  return marks.isEmpty() ? "无" : marks.join("、");
}

QString box_house_line(const QJsonObject& household, const QJsonValue& house) {
  const QString own_address = text_of(household, "house_address").trimmed();
  if (!house.isObject()) return "房屋：" + (own_address.isEmpty() ? QString("未关联") : own_address);
  const QJsonObject h = house.toObject();
  const QString place = join_present(
      {text_of(h, "building"), with_suffix(text_of(h, "unit"), "单元"), text_of(h, "room_no")}, " ");
  QString address = text_of(h, "address").trimmed();
  if (address.isEmpty()) address = own_address;
  return "房屋：" + place + (address.isEmpty() ? QString() : kGap + address);
}

QStringList dossier_household_lines(const QJsonObject& h, const QJsonArray& members) {
  const QString sep = kGap + kGap;
  QString count = text_of(h, "member_count");
  if (count.isEmpty()) count = QString::number(members.size());
  return {"户号：" + text_or(h, "household_no", "-") + sep + "户主：" + text_or(h, "head_name", "-") + sep +
              "人口数：" + count,
          "户主耕地：" + decimal_text(h.value("land_area")) + " 亩" + sep + "村民小组：" +
              text_or(h, "group_name", "未分组") + sep + "专项：" + text_or(h, "special_tags", "无"),
          "标记：" + household_marks(h) + sep + "实际住址：" + text_or(h, "actual_address", "-"),
          "备注：" + text_or(h, "remark", "-")};
}

QStringList dossier_house_lines(const QJsonObject& household, const QJsonValue& house) {
  const QString own_address = text_of(household, "house_address").trimmed();
  if (!house.isObject()) return {own_address.isEmpty() ? QString("未关联房屋") : own_address};
  const QJsonObject h = house.toObject();
  QString address = text_of(h, "address").trimmed();
  if (address.isEmpty()) address = own_address;
  return {join_present({with_suffix(text_of(h, "building"), "栋"), with_suffix(text_of(h, "unit"), "单元"),
                        text_of(h, "room_no")},
                       " "),
          "地址：" + (address.isEmpty() ? QString("-") : address)};
}

QStringList dibao_lines(const QJsonObject& d) {
  return {"类别：" + text_or(d, "category", "-") + kGap + "人数：" + text_of(d, "member_count") + kGap +
              "月金：" + text_of(d, "monthly_amount"),
          "开始：" + text_or(d, "start_date", "-") + kGap + text_of(d, "remark")};
}

QStringList tekun_lines(const QJsonObject& t) {
  return {"供养：" + text_or(t, "support_type", "-") + kGap + "月金：" + text_of(t, "monthly_amount"),
          "开始：" + text_or(t, "start_date", "-") + kGap + text_of(t, "remark")};
}

QStringList identity_facts(const QJsonObject& person, const CardExtras& extras) {
  QStringList lines;
  const QJsonObject veteran = extras.specials.value("veteran").toObject();
  if (!veteran.isEmpty()) {
    QString status = text_of(veteran, "service_status").trimmed();
    if (status.isEmpty()) status = "退役军人";
    lines << "军人：" +
                 join_present({status, text_of(veteran, "military_type"), text_of(veteran, "rank_title")},
                              kGap);
  }
  const QJsonObject party = extras.specials.value("party_member").toObject();
  if (!party.isEmpty()) {
    const QString parts = join_present(
        {text_of(party, "party_status"), text_of(party, "party_branch"), text_of(party, "duty")}, kGap);
    lines << (parts.isEmpty() ? QString("党员") : "党员：" + parts);
  }

  const QJsonObject dibao_benefit = open_benefit(extras.benefits, "dibao");
  if (!dibao_benefit.isEmpty())
    lines << allowance_line("低保", dibao_benefit, {"category", "benefit_label"});
  else if (extras.dibao.isObject())
    lines << allowance_line("低保", extras.dibao.toObject(), {"category", "benefit_label"});
  const QJsonObject tekun_benefit = open_benefit(extras.benefits, "tekun");
  if (!tekun_benefit.isEmpty())
    lines << allowance_line("特困", tekun_benefit, {"support_type", "category", "benefit_label"});
  else if (extras.tekun.isObject())
    lines << allowance_line("特困", extras.tekun.toObject(), {"support_type", "category", "benefit_label"});

  const QJsonObject disabled = extras.specials.value("disabled").toObject();
  if (!disabled.isEmpty() || text_of(person, "special_tags").contains("残疾")) {
    const QString kind =
        join_present({text_of(disabled, "disability_type"), text_of(disabled, "disability_level")}, kGap);
    QString line = kind.isEmpty() ? QString("残疾") : "残疾：" + kind;
    const QString certificate = text_of(disabled, "certificate_no").trimmed();
    if (!certificate.isEmpty()) line += kGap + "证号 " + certificate;
    lines << line;
    const QString level = text_of(disabled, "disability_level");
    static const QStringList kSevere = {"一", "二", "1", "2", "Ⅰ", "Ⅱ"};
    const bool severe =
        !disabled.isEmpty() && std::any_of(kSevere.begin(), kSevere.end(),
                                           [&level](const QString& mark) { return level.contains(mark); });
    if (severe) {
      const QString allowances =
          join_present({disability_allowance("护理补贴", open_benefit(extras.benefits, "disabled_nursing"),
                                             disabled, "nursing_amount"),
                        disability_allowance("生活补贴", open_benefit(extras.benefits, "disabled_living"),
                                             disabled, "living_amount")},
                       kGap);
      if (!allowances.isEmpty()) lines << allowances;
    }
  }

  static const QStringList kShownAbove = {"dibao", "tekun", "disabled_nursing", "disabled_living"};
  int others = 0;
  for (const auto& v : extras.benefits) {
    const QJsonObject b = v.toObject();
    if (!text_of(b, "end_date").isEmpty() || kShownAbove.contains(b.value("benefit_type").toString()))
      continue;
    if (++others > 8) break;
    QString line = text_or(b, "benefit_label", text_of(b, "benefit_type"));
    if (!text_of(b, "category").trimmed().isEmpty()) line += " / " + text_of(b, "category").trimmed();
    if (!text_of(b, "amount").trimmed().isEmpty())
      line += " / " + decimal_text(b.value("amount")) + text_of(b, "unit").trimmed();
    lines << line;
  }
  return lines;
}

QString visit_line(const QJsonObject& visit) {
  return QStringList{text_of(visit, "visit_date"), text_of(visit, "visit_type"),
                     text_of(visit, "resident_name"), text_of(visit, "reason")}
             .join(kGap) +
         " → " + text_of(visit, "result");
}

QString attachment_line(const QJsonObject& attachment) {
  return "#" + text_of(attachment, "id") + " [" + text_or(attachment, "category", "其他") + "] " +
         text_of(attachment, "file_name");
}

QString change_line(const QJsonObject& change, bool with_detail) {
  QString line = QStringList{text_of(change, "created_at"), change_action_label(text_of(change, "action")),
                             change_field_label(change)}
                     .join(kGap) +
                 " " + change_value_text(change, "old_value") + "→" + change_value_text(change, "new_value");
  if (with_detail) line += kGap + text_of(change, "detail");
  return line;
}

bool copyable_text(const QString& text) {
  const QString t = text.trimmed();
  return !t.isEmpty() && t != "-" && t != "无";
}

QString copied_toast(const QString& field, const QString& text) {
  const QString t = text.trimmed();
  return "已复制" + field + "：" + t.left(36) + (t.size() > 36 ? "…" : "");
}

QStringList conflict_sentences(const QJsonArray& conflicts) {
  QStringList out;
  for (const auto& v : conflicts) {
    const QString text = text_of(v.toObject(), "text").trimmed();
    if (!text.isEmpty()) out << text;
  }
  return out;
}

}  // namespace tamsu::client
