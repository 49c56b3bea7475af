/*
 * Defines the nine special archives as data: columns, filters, actions, routes and the fields
 * asked when a record is added. Two builders do the work: archive() makes the common definition,
 * and team() starts from that and rewrites it for the four rosters, which share one route and
 * differ by team type. Each public function keeps its definition in a local static, built at the
 * first call and shared by reference from then on. The add buttons and row actions hold functions
 * that lead into the pick dialog or the roster dialogs when the user triggers them.
 */
#include "client/pages/archives/special_archives.h"

#include <QMap>

#include "client/core/json_values.h"
#include "client/lists/list_tab.h"
#include "client/pages/archives/pick_and_fill.h"
#include "client/pages/archives/team_roster_dialogs.h"

namespace tamsu::client {

namespace {

// Decides which of the two pick functions an archive's add button opens, and so which records are
// listed and how the body is built.
enum class Pick { resident, household };

// An archive whose records are picked from the residents or households and
// completed with `fields`. `self` gives the archive being defined, which its
// add button opens once the definition exists.
SpecialArchive archive(const SpecialArchive& (*self)(), const QString& kind, const QString& title,
                       const QString& hint, Pick pick, const QString& add_label, const QStringList& shown,
                       const Labels& fields) {
  // Built as a local and returned by value, so nothing stored in it may point back at `a` or `d`.
  // That is also why the add functions below capture `self`.
  SpecialArchive a;
  a.fields = fields;
  ListDef& d = a.list;
  d.kind = kind;
  d.title = title;
  d.hint = hint;
  d.columns = columns(shown, fields);
  d.export_kind = kind;
  // The archives a workbook can replace (对比导入); the Party tab has its own page.
  if (QStringList{"veterans", "disabled_persons", "dibao_households", "tekun_households"}.contains(kind))
    d.compare_import = kind;
  d.add_label = add_label;
  // self() is called inside the lambdas, not here: this code runs while the static behind self()
  // is still being initialised, and entering that function again at this point would be undefined
  // behaviour. By the time a button is clicked the definition is complete.
  if (pick == Pick::resident)
    d.add = [self](Workspace& ws) { pick_resident_special(ws, self()); };
  else
    d.add = [self](Workspace& ws) { pick_household_special(ws, self()); };
  return a;
}

const Labels kTeamFields = {{"role_title", "职务"},
                            {"duty_desc", "分管分工"},
                            {"term_start", "任期起(YYYY-MM-DD)"},
                            {"term_end", "任期止(YYYY-MM-DD)"},
                            {"address", "地址"},
                            {"remark", "备注"}};
// The default roster columns. The grid workers pass a list of their own, with grid_name added and
// address left out. Order matters, as the last column stretches.
const QStringList kTeamColumns = {
    "id",         "name",     "id_card",          "phone",  "role_title", "duty_desc",
    "term_start", "term_end", "is_current_label", "address"};

// The rosters' columns: the wide ones widen with the page, and so does the
// last.
QList<Column> team_columns(const QStringList& shown) {
  // A field without an entry here is headed by its own key, so a new column should get its heading
  // in this map as well.
  static const QMap<QString, QString> kHeadings = {{"id", "编号"},
                                                   {"name", "姓名"},
                                                   {"id_card", "身份证"},
                                                   {"phone", "手机"},
                                                   {"role_title", "职务"},
                                                   {"duty_desc", "分管分工"},
                                                   {"grid_name", "负责网格"},
                                                   {"term_start", "任期起"},
                                                   {"term_end", "任期止"},
                                                   {"is_current_label", "状态"},
                                                   {"address", "地址"}};
  // These start at 120, the others at 88. id_card is wide but not in the stretching list, so it
  // keeps its width unless it comes last.
  static const QStringList kWide = {"name", "role_title", "duty_desc", "grid_name", "id_card", "address"};
  static const QStringList kStretching = {"name", "role_title", "duty_desc", "grid_name", "address"};
  QList<Column> out;
  for (const QString& field : shown) {
    std::function<QString(const QJsonObject&)> text;
    // The status column prefers the label that came with the record and derives one from
    // is_current only when that label is empty. Other fields leave `text` empty.
    if (field == "is_current_label")
      text = [](const QJsonObject& m) {
        const QString label = m.value("is_current_label").toString();
        if (!label.isEmpty()) return label;
        return truthy(m.value("is_current")) ? QStringLiteral("在任") : QStringLiteral("卸任");
      };
    Column c = column(field, kHeadings.value(field, field), kWide.contains(field) ? 120 : 88, text);
    // Stretching the last column matters for the grid workers: theirs ends with is_current_label,
    // which is in neither list, so it starts at 88 and still takes up spare width. last() is only
    // reached inside the loop, so an empty list is harmless.
    c.stretch = kStretching.contains(field) || field == shown.last();
    out << c;
  }
  return out;
}

// A team roster: one route for every team, the team chosen by a fixed
// `team_type`; members in office only while "仅看在任" is ticked. Each page
// is a list tab of its own definition, so the four share no state.
SpecialArchive team(const SpecialArchive& (*self)(), const QString& kind, const QString& title,
                    const QString& team_type, const QString& add_label, const QString& hint,
                    const QString& title_word, const QStringList& shown = kTeamColumns) {
  // The common definition comes first because the lines below overwrite parts of it: the columns,
  // the add function and the export kind.
  SpecialArchive a = archive(self, kind, title, hint, Pick::resident, add_label, shown, kTeamFields);
  a.team_type = team_type;
  ListDef& d = a.list;
  d.columns = team_columns(shown);
  d.route = "/api/committee_members";
  // The teams share the route above, so this parameter is what keeps one roster's members out of
  // another. It has to match the team_type that the dialogs send when they add a member.
  d.fixed_params = {{"team_type", team_type}};
  d.search_placeholder = "姓名/身份证/职务";
  d.filters = {check_filter("current_only", "仅看在任", "current_only", "true", "false", true)};
  // Replaces the add function set by archive(), because roster members are entered through dialogs
  // of their own, chosen by team_type.
  d.add = [self](Workspace& ws) { add_team_member(ws, self()); };
  // Takes the first id without a test, which relies on both actions below asking for
  // Selection::one.
  const auto member = [](ListTab& tab, const QList<qint64>& ids) { return tab.record(ids.first()); };
  // Both actions hand the whole record over, not just its id, because the dialogs send unchanged
  // values back with their update. The team type is captured by value, as these functions outlive
  // this call.
  d.actions = {{.text = "编辑",
                .name = "edit_member",
                .access = Access::writers,
                .selection = Selection::one,
                .select_first = "请先选择" + title_word,
                .run = [team_type, member](
                           ListTab& tab,
                           const QList<qint64>& ids) { edit_team_member(tab, team_type, member(tab, ids)); }},
               {.text = "卸任/复任",
                .name = "toggle_term",
                .access = Access::writers,
                .selection = Selection::one,
                .select_first = "请先选择" + title_word,
                .run = [team_type, member](ListTab& tab, const QList<qint64>& ids) {
                  toggle_team_term(tab, team_type, member(tab, ids));
                }}};
  // Opens the same form as 编辑. No access level is given here, so it is edit_team_member itself
  // that turns away users who cannot write.
  d.open_row = [team_type](ListTab& tab, qint64 id) { edit_team_member(tab, team_type, tab.record(id)); };
  d.hard_delete = title_word;
  // archive() had set this to the kind, so it has to be cleared here for the rosters to go without
  // one.
  d.export_kind.clear();
  d.print = false;
  return a;
}

}  // namespace

// The function passes itself to team() as `self`, which only stores the pointer. The other
// definitions follow the same pattern; passing a neighbour's function instead would make the add
// button open the wrong archive.
const SpecialArchive& committee_members_archive() {
  static const SpecialArchive a =
      team(committee_members_archive, "committee_members", "村委成员", "committee", "添加村委成员",
           "两委班子：从居民中选择并登记职务、分管分工与任期；在任/卸任可切换", "村委成员");
  return a;
}

// The type "stationed" sends the add button to a form where the person is typed in, not to the
// resident picker.
const SpecialArchive& stationed_cadres_archive() {
  static const SpecialArchive a =
      team(stationed_cadres_archive, "stationed_cadres", "驻村干部", "stationed", "添加驻村干部",
           "登记驻村第一书记、队员、辅警等；可手填非本村人员；可填分管分工", "驻村干部");
  return a;
}

// Members are picked from the residents, as for the committee; "finance" selects the roles offered
// and the title word in the dialogs.
const SpecialArchive& finance_team_archive() {
  static const SpecialArchive a =
      team(finance_team_archive, "finance_team", "理财小组", "finance", "添加理财小组成员",
           "登记村级理财监督小组成员；可填写分管分工；在任/卸任可切换", "理财小组成员");
  return a;
}

// The type "grid" makes the add and edit dialogs load the grids first and ask for one, and the
// grid_name column shows the result.
const SpecialArchive& grid_workers_archive() {
  static const SpecialArchive a = team(grid_workers_archive, "grid_workers", "网格员", "grid", "添加网格员",
                                       "从居民中选择网格员/网格长，填写分管分工并可挂到具体网格", "网格员",
                                       {"id", "name", "id_card", "phone", "role_title", "duty_desc",
                                        "grid_name", "term_start", "term_end", "is_current_label"});
  return a;
}

const SpecialArchive& veterans_archive() {
  // The lambda lets the filter be added before the static becomes const. The inner `a` is a
  // separate object that is returned into the outer one.
  static const SpecialArchive a = [] {
    SpecialArchive a = archive(veterans_archive, "veterans", "军人",
                               "从已有居民中选择，区分退役军人/现役军人，并补充入伍/退伍时间、立功等信息",
                               Pick::resident, "从居民选择",
                               {"id", "name", "id_card", "phone", "service_status", "enlist_date",
                                "discharge_date", "military_type", "rank_title", "merit_info"},
                               {{"service_status", "军人类型"},
                                {"enlist_date", "入伍时间(YYYY-MM-DD)"},
                                {"discharge_date", "退伍时间(YYYY-MM-DD)"},
                                {"military_type", "军种类别"},
                                {"rank_title", "军衔职务"},
                                {"disability_level", "伤残等级"},
                                {"merit_info", "立功信息"},
                                {"address", "地址"},
                                {"remark", "备注"}});
    // The first choice covers both types and is absent from the send_only list. The two real
    // values must stay the same texts as the picker's choices for service_status, or filtered
    // lists would miss newly added records.
    a.list.filters = {choice_filter("service_status", {"全部类型", "退役军人", "现役军人"}, "service_status",
                                    send_only({"退役军人", "现役军人"}))};
    return a;
  }();
  return a;
}

// party_status is labelled like a typed field but becomes a fixed choice in the picker, and an
// empty join_date is sent as null because its key ends in "date".
const SpecialArchive& party_members_archive() {
  static const SpecialArchive a = [] {
    SpecialArchive a = archive(
        party_members_archive, "party_members", "党建",
        "党支部下分正式党员、预备党员、入党积极分子三份名单；点选支部可分别查看三类名册", Pick::resident,
        "从居民选择", {"id", "name", "id_card", "phone", "party_branch", "party_status", "join_date", "duty"},
        {{"party_branch", "党支部"},
         {"party_status", "状态(正式党员/预备党员/入党积极分子)"},
         {"join_date", "入党日期(YYYY-MM-DD)"},
         {"duty", "党内职务"},
         {"introducer", "介绍人"},
         {"address", "地址"},
         {"remark", "备注"}});
    // The Party page (party_page.h: branches, the three rosters, the awards)
    // shows the archive; this definition lends it the resident pick.
    return a;
  }();
  return a;
}

// Picked from households, so the key names steer the checks: monthly_amount must read as a decimal
// and member_count as a whole number, while an empty id_card, phone or address keeps the
// household's own value. Renaming a key here changes how it is treated.
const SpecialArchive& dibao_households_archive() {
  static const SpecialArchive a = archive(dibao_households_archive, "dibao_households", "低保户",
                                          "从已有户籍户中选择并补充低保信息", Pick::household, "从户籍户选择",
                                          {"id", "head_name", "id_card", "phone", "member_count", "category",
                                           "monthly_amount", "start_date", "address"},
                                          {{"id_card", "身份证"},
                                           {"phone", "手机"},
                                           {"member_count", "保障人数"},
                                           {"category", "低保类别"},
                                           {"monthly_amount", "月保障金"},
                                           {"start_date", "开始日期(YYYY-MM-DD)"},
                                           {"address", "地址"},
                                           {"remark", "备注"}});
  return a;
}

// Unlike the dibao archive it asks for no member_count, so the picked household's count is sent,
// or 1 when that is not above zero. support_type starts blank in the picker and may stay so.
const SpecialArchive& tekun_households_archive() {
  static const SpecialArchive a = archive(
      tekun_households_archive, "tekun_households", "特困户", "从已有户籍户中选择并补充特困信息",
      Pick::household, "从户籍户选择",
      {"id", "head_name", "id_card", "phone", "support_type", "monthly_amount", "start_date", "address"},
      {{"id_card", "身份证"},
       {"phone", "手机"},
       {"support_type", "供养方式(集中/分散)"},
       {"monthly_amount", "月救助金"},
       {"start_date", "开始日期(YYYY-MM-DD)"},
       {"address", "地址"},
       {"remark", "备注"}});
  return a;
}

// None of these keys belongs to a closed set, so the picker asks each one as a typed entry, the
// disability level included.
const SpecialArchive& disabled_persons_archive() {
  static const SpecialArchive a = archive(
      disabled_persons_archive, "disabled_persons", "残疾人信息",
      "从已有居民中选择并补充残疾信息；一级、二级可填护理补贴与生活补贴", Pick::resident, "从居民选择",
      {"id", "name", "id_card", "phone", "disability_type", "disability_level", "nursing_amount",
       "living_amount", "certificate_no", "address"},
      {{"disability_type", "残疾类别"},
       {"disability_level", "残疾等级(一级/二级有护理与生活补贴)"},
       {"certificate_no", "残疾证号"},
       {"nursing_amount", "护理补贴(元/月)"},
       {"living_amount", "生活补贴(元/月)"},
       {"address", "地址"},
       {"remark", "备注"}});
  return a;
}

}  // namespace tamsu::client
