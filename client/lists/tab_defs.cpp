/*
 * Describes the list tabs as constant tables and answers lookups in them. The base and special
 * tables are each built once, on first use, and joined into one list that find_tab_def searches by
 * kind. A column heading is resolved in up to three steps: the tab's own extra-field label, then
 * the shared label table, then the raw field name. The tables are function-local statics, so the
 * references and pointers handed out stay valid for the rest of the program.
 */
#include "client/lists/tab_defs.h"

#include <QHash>

namespace tamsu::client {

// A tab's own label wins over the shared one, because the same field can mean different things in
// different tabs. For member_count the dibao_households tab answers 保障人数, while households has no
// extra fields and falls through to 人口数.
QString TabDef::heading(const QString& column) const {
  // A linear search in list order, so the first entry for a field counts. An empty list goes
  // straight to the shared table.
  for (const auto& [field, label] : extra_fields)
    if (field == column) return label;
  return col_label(column);
}

namespace {

using Extras = QList<QPair<QString, QString>>;

// The rosters share these six fields. duty_desc has its label only here: col_label has no entry
// for it, so dropping it from this list would put the raw field name in the heading.
Extras team_extras() {
  return {{"role_title", "职务"},
          {"duty_desc", "分管分工"},
          {"term_start", "任期起(YYYY-MM-DD)"},
          {"term_end", "任期止(YYYY-MM-DD)"},
          {"address", "地址"},
          {"remark", "备注"}};
}

// Fills one roster definition. kind identifies the tab and team_type is a separate word for the
// roster, as in committee_members and committee, so the two must not be swapped. mode is left
// empty because a roster adds its members by picking.
TabDef team(const QString& kind, const QString& title, const QString& team_type, const QString& add_label,
            const QString& hint) {
  TabDef d;
  d.kind = kind;
  d.title = title;
  d.group = "专项档案";
  // Both layouts have ten columns. The grid roster shows grid_name after the duties and has no
  // address column, though address is still one of its extra fields. The others end with address
  // instead.
  d.columns =
      kind == "grid_workers"
          ? QStringList{"id",        "name",      "id_card",    "phone",    "role_title",
                        "duty_desc", "grid_name", "term_start", "term_end", "is_current_label"}
          : QStringList{"id",         "name",     "id_card",          "phone",  "role_title", "duty_desc",
                        "term_start", "term_end", "is_current_label", "address"};
  d.add_label = add_label;
  d.pick = "resident";
  d.hint = hint;
  d.team_type = team_type;
  d.extra_fields = team_extras();
  return d;
}

}  // namespace

// The four tabs whose add button opens a form: each sets mode and leaves pick, team_type and
// extra_fields empty. Their headings therefore come from col_label alone.
const QList<TabDef>& base_tabs() {
  // The lambda is called on the spot and its result initialises the static, which the language
  // guarantees happens once even with concurrent first calls.
  static const QList<TabDef> tabs = [] {
    QList<TabDef> t;
    TabDef d;
    d = {};
    d.kind = "residents";
    d.title = "居民";
    d.group = "户籍基础";
    d.columns = {"id",    "name",   "age",      "group_name",  "household_no", "id_card",
                 "phone", "gender", "relation", "life_status", "special_tags", "house_address"};
    d.add_label = "新增居民";
    d.mode = "resident";
    d.hint = "按生产组排序；一页可加载较多记录。库中有多个生产组时，请用上方「生产组」筛选或点翻页查看全部";
    t << d;
    // The list received a copy, so the same variable can serve for the next tab. Assigning an
    // empty TabDef clears every field first; without that, a field the next tab does not set would
    // keep the previous tab's value.
    d = {};
    d.kind = "households";
    d.title = "户籍户";
    d.group = "户籍基础";
    d.columns = {"id",           "household_no", "head_name",     "member_count",   "land_area", "group_name",
                 "special_tags", "flag_tags",    "house_address", "actual_address", "room_no"};
    d.add_label = "新增户籍户";
    d.mode = "household";
    d.hint = "可归属村民小组；可填户主耕地面积；可标记空挂户/人户分离；实际住址与户籍住址分开填写";
    t << d;
    d = {};
    d.kind = "houses";
    d.title = "房屋";
    d.group = "户籍基础";
    d.columns = {"id", "building", "unit", "room_no", "address", "map_mark"};
    d.add_label = "新增房屋";
    d.mode = "house";
    d.hint = "维护楼栋、单元、门牌；可打开卫星地图标注位置";
    t << d;
    d = {};
    d.kind = "groups";
    d.title = "村民小组";
    d.group = "户籍基础";
    d.columns = {"id", "name", "code", "leader_name", "phone", "household_count", "sort_order", "remark"};
    d.add_label = "新增村民小组";
    d.mode = "group";
    d.hint = "村民小组管理；户籍户可挂到小组；双击查看本组成员户";
    t << d;
    return t;
  }();
  return tabs;
}

// The tabs filled by picking an existing record: four rosters made by team(), then five archives
// written out in full. All nine set pick and leave mode empty.
const QList<TabDef>& special_tabs() {
  static const QList<TabDef> tabs = [] {
    QList<TabDef> t;
    // The rosters differ only in these arguments, plus the column set that team() chooses by kind.
    t << team("committee_members", "村委成员", "committee", "添加村委成员",
              "两委班子：从居民中选择并登记职务、分管分工与任期；在任/卸任可切换");
    t << team("stationed_cadres", "驻村干部", "stationed", "添加驻村干部",
              "登记驻村第一书记、队员、辅警等；可手填非本村人员；可填分管分工");
    t << team("finance_team", "理财小组", "finance", "添加理财小组成员",
              "登记村级理财监督小组成员；可填写分管分工；在任/卸任可切换");
    t << team("grid_workers", "网格员", "grid", "添加网格员",
              "从居民中选择网格员/网格长，填写分管分工并可挂到具体网格");
    TabDef d;
    d = {};
    d.kind = "veterans";
    d.title = "军人";
    d.group = "专项档案";
    d.pick = "resident";
    d.columns = {"id",          "name",           "id_card",       "phone",      "service_status",
                 "enlist_date", "discharge_date", "military_type", "rank_title", "merit_info"};
    d.add_label = "从居民选择";
    // Not every extra field is a column: disability_level, address and remark are not listed
    // above. For those that are, heading() returns this longer label, so enlist_date is headed
    // 入伍时间(YYYY-MM-DD) and not 入伍时间.
    d.extra_fields = {{"service_status", "军人类型"},
                      {"enlist_date", "入伍时间(YYYY-MM-DD)"},
                      {"discharge_date", "退伍时间(YYYY-MM-DD)"},
                      {"military_type", "军种类别"},
                      {"rank_title", "军衔职务"},
                      {"disability_level", "伤残等级"},
                      {"merit_info", "立功信息"},
                      {"address", "地址"},
                      {"remark", "备注"}};
    d.hint = "从已有居民中选择，区分退役军人/现役军人，并补充入伍/退伍时间、立功等信息";
    t << d;
    d = {};
    d.kind = "party_members";
    d.title = "党建";
    d.group = "专项档案";
    d.pick = "resident";
    d.columns = {"id", "name", "id_card", "phone", "party_branch", "party_status", "join_date", "duty"};
    d.add_label = "从居民选择";
    d.extra_fields = {{"party_branch", "党支部"},
                      {"party_status", "状态(正式党员/预备党员/入党积极分子)"},
                      {"join_date", "入党日期(YYYY-MM-DD)"},
                      {"duty", "党内职务"},
                      {"introducer", "介绍人"},
                      {"address", "地址"},
                      {"remark", "备注"}};
    d.hint = "党支部下分正式党员、预备党员、入党积极分子三份名单；点选支部可分别查看三类名册";
    t << d;
    d = {};
    d.kind = "dibao_households";
    d.title = "低保户";
    d.group = "专项档案";
    // Picks a household, not a resident, so the name column is head_name. It has no extra label
    // and is headed 户主 from the shared table.
    d.pick = "household";
    d.columns = {"id",       "head_name",      "id_card",    "phone",  "member_count",
                 "category", "monthly_amount", "start_date", "address"};
    d.add_label = "从户籍户选择";
    d.extra_fields = {{"id_card", "身份证"},
                      {"phone", "手机"},
                      {"member_count", "保障人数"},
                      {"category", "低保类别"},
                      {"monthly_amount", "月保障金"},
                      {"start_date", "开始日期(YYYY-MM-DD)"},
                      {"address", "地址"},
                      {"remark", "备注"}};
    d.hint = "从已有户籍户中选择并补充低保信息";
    t << d;
    d = {};
    d.kind = "tekun_households";
    d.title = "特困户";
    d.group = "专项档案";
    d.pick = "household";
    d.columns = {"id",           "head_name",      "id_card",    "phone",
                 "support_type", "monthly_amount", "start_date", "address"};
    d.add_label = "从户籍户选择";
    // monthly_amount needs its own label here: the shared table calls it 月保障金, the wording of the
    // dibao tab, while this tab shows 月救助金.
    d.extra_fields = {{"id_card", "身份证"},
                      {"phone", "手机"},
                      {"support_type", "供养方式(集中/分散)"},
                      {"monthly_amount", "月救助金"},
                      {"start_date", "开始日期(YYYY-MM-DD)"},
                      {"address", "地址"},
                      {"remark", "备注"}};
    d.hint = "从已有户籍户中选择并补充特困信息";
    t << d;
    d = {};
    d.kind = "disabled_persons";
    d.title = "残疾人信息";
    d.group = "专项档案";
    d.pick = "resident";
    d.columns = {"id",
                 "name",
                 "id_card",
                 "phone",
                 "disability_type",
                 "disability_level",
                 "nursing_amount",
                 "living_amount",
                 "certificate_no",
                 "address"};
    d.add_label = "从居民选择";
    // The order differs from the columns, with certificate_no before the two amounts. That does
    // not affect headings, which are matched by field name and not by position.
    d.extra_fields = {{"disability_type", "残疾类别"},
                      {"disability_level", "残疾等级(一级/二级有护理与生活补贴)"},
                      {"certificate_no", "残疾证号"},
                      {"nursing_amount", "护理补贴(元/月)"},
                      {"living_amount", "生活补贴(元/月)"},
                      {"address", "地址"},
                      {"remark", "备注"}};
    d.hint = "从已有居民中选择并补充残疾信息；一级、二级可填护理补贴与生活补贴";
    t << d;
    return t;
  }();
  return tabs;
}

// The joined list holds its own copies, thirteen definitions in all, so a pointer into it is not a
// pointer into base_tabs() or special_tabs().
const QList<TabDef>& tab_defs() {
  static const QList<TabDef> all = base_tabs() + special_tabs();
  return all;
}

// The match is exact and case-sensitive, so committee finds nothing while committee_members does.
// The result points into the static list: callers must check for null and must not delete it.
const TabDef* find_tab_def(const QString& kind) {
  for (const auto& d : tab_defs())
    if (d.kind == kind) return &d;
  return nullptr;
}

// One label per field for all tabs. A field that needs another wording in one tab gets it through
// that tab's extra_fields; changing it here changes every tab without such an override.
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
  // The second argument is the default, so a field missing from the table still yields a readable
  // heading, not an empty one.
  return labels.value(field, field);
}

// Short and long forms such as 夫 and 丈夫 are separate entries, each matched as its own text.
const QStringList& head_relation_options() {
  static const QStringList options = {
      "户主", "配偶",   "夫",   "妻",   "丈夫",   "妻子", "子",     "女",   "长子",   "次子", "三子",
      "长女", "次女",   "三女", "养子", "养女",   "继子", "继女",   "父",   "母",     "父亲", "母亲",
      "继父", "继母",   "岳父", "岳母", "公公",   "婆婆", "兄",     "弟",   "姐",     "妹",   "兄弟",
      "姐妹", "孙子",   "孙女", "外孙", "外孙女", "孙媳", "孙女婿", "儿媳", "女婿",   "侄",   "侄女",
      "外甥", "外甥女", "伯父", "叔父", "姑母",   "舅父", "姨母",   "家属", "非亲属", "其他"};
  return options;
}

// Kept by hand beside the definitions: the four base tabs and four of the archives. The rosters
// and party_members have a TabDef but are not listed, so find_tab_def succeeding does not mean the
// kind belongs here. A new generic tab needs an entry in both places.
const QStringList& generic_list_kinds() {
  static const QStringList kinds = {"residents", "households",       "houses",           "groups",
                                    "veterans",  "dibao_households", "tekun_households", "disabled_persons"};
  return kinds;
}

}  // namespace tamsu::client
