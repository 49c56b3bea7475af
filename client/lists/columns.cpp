#include "client/lists/columns.h"

#include <QHash>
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

QString col_label(const QString& field) {
  static const QHash<QString, QString> labels = {
      {"id", "编号"},
      {"name", "姓名"},
      {"id_card", "身份证号"},
      {"phone", "手机号"},
      {"gender", "性别"},
      {"age", "年龄"},
      {"relation", "与户主关系"},
      {"ethnicity", "民族"},
      {"education", "学历"},
      {"identity_info", "身份信息"},
      {"work_info", "务工信息"},
      {"house_address", "房屋地址"},
      {"household_no", "户号"},
      {"head_name", "户主"},
      {"room_no", "门牌"},
      {"building", "楼栋"},
      {"unit", "单元"},
      {"address", "地址"},
      {"map_mark", "地图"},
      {"special_tags", "专项身份"},
      {"flag_tags", "空挂/人户分离"},
      {"actual_address", "实际住址"},
      {"group_name", "生产组"},
      {"group_code", "小组编号"},
      {"card_no", "银行账号"},
      {"bank_name", "开户行"},
      {"bank_account", "银行账号"},
      {"issue_date", "发卡日期"},
      {"land_area", "户主耕地"},
      {"status", "状态"},
      {"leader_name", "组长"},
      {"code", "编号"},
      {"household_count", "户籍户数"},
      {"sort_order", "排序"},
      {"planter_name", "种植人"},
      {"plant_area", "种植面积"},
      {"early_rice", "早稻"},
      {"middle_rice", "中稻"},
      {"late_rice", "晚稻"},
      {"ratoon_rice", "再生稻"},
      {"year", "年度"},
      {"village", "村"},
      {"life_status", "在世状态"},
      {"death_date", "去世日期"},
      {"death_cause", "去世原因"},
      {"enlist_date", "入伍时间"},
      {"discharge_date", "退伍时间"},
      {"military_type", "军种类别"},
      {"rank_title", "军衔职务"},
      {"service_status", "军人类型"},
      {"disability_level", "伤残/残疾等级"},
      {"nursing_amount", "护理补贴"},
      {"living_amount", "生活补贴"},
      {"merit_info", "立功信息"},
      {"party_branch", "党支部"},
      {"party_branch_id", "党支部ID"},
      {"join_date", "入党日期"},
      {"apply_date", "申请入党日期"},
      {"confirmation_date", "转正日期"},
      {"party_status", "党员状态"},
      {"duty", "党内职务"},
      {"introducer", "介绍人"},
      {"secretary_name", "书记"},
      {"member_count", "人口数"},
      {"award_year", "评选年度"},
      {"award_title", "荣誉称号"},
      {"award_level", "表彰层级"},
      {"award_date", "表彰日期"},
      {"role_title", "职务"},
      {"term_start", "任期起"},
      {"term_end", "任期止"},
      {"is_current_label", "在任状态"},
      {"category", "低保类别"},
      {"monthly_amount", "月保障金"},
      {"start_date", "开始日期"},
      {"support_type", "供养方式"},
      {"disability_type", "残疾类别"},
      {"certificate_no", "残疾证号"},
      {"remark", "备注"},
  };
  return labels.value(field, field);
}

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
