/*
 * Turns the internal names of fields, record kinds and change actions into Chinese display text
 * through constant hash tables. A name that no table knows comes back unchanged, so an unknown
 * value stays visible instead of vanishing. Field names have two layers: the form table is asked
 * first and falls back to the column table. The functions that take a change record read its JSON
 * members and build on these lookups to give the texts for its field, its values and the record it
 * concerns.
 */
#include "client/core/labels.h"

#include <QHash>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

namespace tamsu::client {

// The headings of list columns, and also the base layer of label_of_field(): a text altered here
// changes there too, unless that table has its own entry for the key. Several keys may share one
// text, as id and code both give 编号, so a label cannot be mapped back to its field.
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
  // The second argument is the default, so a field without an entry is shown under its own name.
  return labels.value(field, field);
}

// Entries here override the column heading of the same key where a form needs another word:
// category is 类别 here but 低保类别 as a column, and disability_level is 残疾等级 instead of 伤残/残疾等级. A key
// needs an entry only if the column table lacks it or words it differently.
QString label_of_field(const QString& field) {
  // The fields the service reads from forms and names in its answers that
  // lists do not head, or head by a word of one list.
  static const QHash<QString, QString> labels = {
      // registry records
      {"category", "类别"},
      {"household_id", "户籍户ID"},
      {"house_id", "房屋ID"},
      {"resident_id", "居民ID"},
      {"related_id", "关联居民ID"},
      {"grid_id", "网格ID"},
      {"group_id", "村民小组"},
      {"birth_date", "出生日期"},
      {"land_area", "户主耕地面积"},
      {"is_vacant", "空挂户"},
      {"is_separated", "人户分离"},
      {"is_veteran", "军人"},
      {"is_party_member", "党员"},
      {"is_disabled", "残疾人"},
      {"resident_ids", "居民"},
      {"take_resident_ids", "迁出成员"},
      {"old_head_relation", "原户主与新户主的关系"},
      {"relation_overrides", "成员关系"},
      {"recalc_from_links", "按亲属关联重算"},
      {"create_reverse", "同时建立反向关联"},
      {"ids", "所选记录"},
      {"entity_type", "对象类型"},
      {"entity_id", "对象ID"},
      {"file", "文件"},
      // the change history's own fields
      {"member", "成员"},
      {"flags", "标记"},
      {"household", "户籍户"},
      // archives filled from the resident and household forms
      {"veteran_enlist_date", "入伍时间"},
      {"veteran_discharge_date", "退伍时间"},
      {"veteran_military_type", "军种类别"},
      {"veteran_rank_title", "军衔职务"},
      {"veteran_disability_level", "伤残等级"},
      {"veteran_merit_info", "立功信息"},
      {"veteran_service_status", "军人类型"},
      {"veteran_address", "军人地址"},
      {"veteran_remark", "军人备注"},
      {"party_branch", "党支部"},
      {"party_branch_id", "党支部"},
      {"party_status", "党员状态"},
      {"party_join_date", "入党日期"},
      {"party_apply_date", "申请入党日期"},
      {"party_activist_date", "确定积极分子日期"},
      {"party_probation_date", "预备党员日期"},
      {"party_confirmation_date", "转正日期"},
      {"party_duty", "党内职务"},
      {"party_introducer", "介绍人"},
      {"party_address", "党员地址"},
      {"party_remark", "党员备注"},
      {"disability_type", "残疾类别"},
      {"disability_level", "残疾等级"},
      {"disability_certificate_no", "残疾证号"},
      {"disability_nursing_amount", "护理补贴"},
      {"disability_living_amount", "生活补贴"},
      {"disability_address", "残疾人地址"},
      {"disability_remark", "残疾人备注"},
      {"dibao_id_card", "低保身份证号"},
      {"dibao_phone", "低保手机号"},
      {"dibao_member_count", "保障人数"},
      {"dibao_category", "低保类别"},
      {"dibao_monthly_amount", "月保障金"},
      {"dibao_start_date", "低保开始日期"},
      {"dibao_address", "低保地址"},
      {"tekun_id_card", "特困身份证号"},
      {"tekun_phone", "特困手机号"},
      {"tekun_support_type", "供养方式"},
      {"tekun_monthly_amount", "月救助金"},
      {"tekun_start_date", "特困开始日期"},
      {"tekun_address", "特困地址"},
      // office work
      {"title", "标题"},
      {"content", "内容"},
      {"is_pinned", "置顶"},
      {"occur_date", "发生日期"},
      {"close_date", "办结日期"},
      {"handler_name", "经办人"},
      {"result", "处理结果"},
      {"contact_name", "联系人"},
      {"contact_phone", "联系电话"},
      {"visit_date", "走访日期"},
      {"visit_type", "走访类型"},
      {"reason", "事由"},
      {"staff_name", "经办人"},
      {"next_follow_date", "下次跟进日期"},
      {"buildings", "覆盖楼栋"},
      {"user_id", "用户ID"},
      {"is_leader", "是否负责人"},
      {"leader_user_id", "组长账号"},
      {"benefit_type", "待遇类型"},
      {"benefit_label", "待遇名称"},
      {"amount", "金额"},
      {"end_date", "结束日期"},
      {"detail", "说明"},
      // documents
      {"template_key", "模板"},
      {"fields", "填写内容"},
      {"doc_date", "文书日期"},
      {"doc_no", "文号"},
      {"party_name", "当事人"},
      {"body_text", "正文"},
      {"body", "正文模板"},
      {"field_labels", "字段名"},
      {"prefix", "文号前缀"},
      {"use_seal", "打印盖章"},
      // accounts and settings
      {"username", "账号"},
      {"display_name", "姓名"},
      {"password", "密码"},
      {"old_password", "原密码"},
      {"new_password", "新密码"},
      {"role", "角色"},
      {"is_reimburse_clerk", "报账员"},
      {"portal_pin", "理财密码"},
      {"village_name", "村名"},
      {"village_code", "村代码"},
      {"village_intro", "村情介绍"},
      {"office_lat", "村部纬度"},
      {"office_lng", "村部经度"},
      {"confirm_text", "确认文字"},
      {"backup_first", "先备份"},
      // queries
      {"q", "搜索"},
      {"page", "页码"},
      {"page_size", "每页条数"},
      {"age_min", "最小年龄"},
      {"age_max", "最大年龄"},
      {"death_from", "去世日期起"},
      {"death_to", "去世日期止"},
  };
  // An iterator tells a missing key from a found one, and the column table is consulted only on a
  // miss. For example, "phone" is not in this table and becomes 手机号 through col_label(), while a
  // name in neither table is returned as it is.
  const auto it = labels.constFind(field);
  return it != labels.constEnd() ? *it : col_label(field);
}

// Keys are matched exactly, and singular and plural forms stand side by side ("resident" but
// "veterans"), so a new kind must be entered precisely as the records spell it.
QString record_kind_label(const QString& kind) {
  static const QHash<QString, QString> labels = {
      {"resident", "居民"},           {"household", "户籍户"},        {"house", "房屋"},
      {"village_group", "村民小组"},  {"veterans", "军人"},           {"party_members", "党员"},
      {"disabled_persons", "残疾人"}, {"dibao_households", "低保户"}, {"tekun_households", "特困户"},
  };
  return labels.value(kind, kind);
}

// An action without an entry is shown by its raw name, so a new kind of change still appears in
// the history before it has a label here.
QString change_action_label(const QString& action) {
  static const QHash<QString, QString> labels = {
      {"create", "新增"},
      {"update", "修改"},
      {"move_in", "迁入"},
      {"move_out", "迁出"},
      {"relation_change", "关系变更"},
      {"decease", "去世"},
      {"revive", "恢复在世"},
      {"head_change", "户主变更"},
      {"split", "分户"},
  };
  return labels.value(action, action);
}

// Prefers the label stored with the change, which keeps the wording recorded there even if the
// tables differ.
QString change_field_label(const QJsonObject& change) {
  const QString name = change.value("field_name").toString();
  const QString label = change.value("field_label").toString();
  // A stored label equal to the field name carries no translation, so it counts as missing:
  // field_name "phone" with field_label "phone" gives 手机号. With neither label nor name the result
  // is empty.
  if (!label.isEmpty() && label != name) return label;
  return name.isEmpty() ? QString() : label_of_field(name);
}

// `key` picks which value member of the change to read; the field name decides whether the value
// is shown as stored or decoded as a pair of flags.
QString change_value_text(const QJsonObject& change, const char* key) {
  const QJsonValue v = change.value(QLatin1String(key));
  // A number takes its text form through QVariant, so 12.5 reads "12.5"; null and an absent key
  // give an empty string.
  const QString stored = v.isString() ? v.toString() : v.toVariant().toString();
  if (change.value("field_name").toString() != "flags") return stored;
  // The anchors demand both flags, in this order and with one space between, each 0 or 1.
  // Surrounding blanks are trimmed for the match only; text of another shape is returned as
  // stored, so nothing recorded is hidden.
  static const QRegularExpression marks("^vacant=([01]) sep=([01])$");
  const QRegularExpressionMatch m = marks.match(stored.trimmed());
  if (!m.hasMatch()) return stored;
  QStringList names;
  if (m.captured(1) == "1") names << "空挂户";
  if (m.captured(2) == "1") names << "人户分离";
  // "vacant=1 sep=0" gives 空挂户, "vacant=1 sep=1" gives 空挂户、人户分离, and "vacant=0 sep=0" gives 无标记.
  // The last keeps a recorded pair of cleared flags apart from an empty value, which has already
  // been returned as empty text above.
  return names.isEmpty() ? QStringLiteral("无标记") : names.join("、");
}

// Joins the translated kind and the entity's name with a space, such as 房屋 3-201 for a "house"
// named "3-201". Without a name the kind stands alone, with no trailing space.
QString change_record_text(const QJsonObject& change) {
  const QString kind = record_kind_label(change.value("entity_type").toString());
  const QString name = change.value("entity_name").toString();
  return name.isEmpty() ? kind : kind + " " + name;
}

}  // namespace tamsu::client
