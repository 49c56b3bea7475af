/*
 * Holds the fixed table that drives the comparison import, one entry per kind of data, and the
 * lookups over it. Entries for plain tables are written out in full, while the special archives go
 * through archive_kind, which derives their columns and headers from the shared field table.
 * Callers find an entry by its kind name and read keys, bounds, headers and compared fields from
 * it. Everything is built once at start-up and constant afterwards, so the pointers and references
 * handed out stay valid while the program runs.
 */
#include "api/household_ops/import_kinds.h"

#include <string>

#include "api/shared/archive_fields.h"

namespace tamsu::household_ops {

namespace {

using T = ColType;

// With no default label, a value added to ArchiveFieldType falls through to Text until it gets a
// case here. Gender and Status already end there, so such a column is bounded by length alone and
// not by a list of permitted words.
ColType column_type(ArchiveFieldType type) {
  switch (type) {
    case ArchiveFieldType::Date:
      return T::Date;
    case ArchiveFieldType::Id:
      return T::Id;
    case ArchiveFieldType::Count:
      return T::Whole;
    case ArchiveFieldType::Amount:
      return T::Amount;
    case ArchiveFieldType::Text:
    case ArchiveFieldType::Gender:
    case ArchiveFieldType::Status:
      break;
  }
  // The import keeps the file's vocabulary (its own rules apply later): a
  // text within the column.
  return T::Text;
}

// A special archive's kind: the columns it writes, their bounds and the
// template come from the archive's field table.
ImportKind archive_kind(const char* table, std::vector<const char*> keys, const char* benefit,
                        const char* label, std::vector<const char*> compare) {
  // This runs while kKinds is being initialised, before main, so archive_table and
  // template_columns must already work at that point.
  const ArchiveTable& archive = archive_table(table);
  // The initialiser is positional and follows the member order of ImportKind. The table name
  // doubles as the kind name; the first two empty braces are `inserted` and `headers`, filled
  // below, and the last is `example`, which stays empty. scope_year keeps its default of false.
  ImportKind k{table, table, std::move(keys), benefit, label, {}, {}, std::move(compare), {}};
  // InsertColumn stores a bare pointer to the name, so the archive's field table must outlive the
  // kinds.
  for (const auto& f : archive.fields) k.inserted.push_back({f.name, column_type(f.type), f.size});
  // These pairs also hold bare pointers, so the texts behind them must outlive the list
  // template_columns returns.
  for (const auto& c : template_columns(archive)) k.headers.push_back(c);
  return k;
}

// Entries are positional too: kind, table, keys, benefit, label, inserted, headers, compare,
// example, scope_year. An example row lines up with `headers` by position, so a header added or
// moved in households or residents needs the same change in its example; its name text contains
// 示例, which the file reader looks for to drop the row if it is left in. A header need not be a
// written column: households reads group_name but writes group_id. The closing `true` of
// farm_subsidies sets scope_year, matching the year in its key.
const std::vector<ImportKind> kKinds = {
    {"houses",
     "houses",
     {"building", "unit", "room_no"},
     nullptr,
     "房屋",
     {{"building", T::Text, 100},
      {"unit", T::Text, 50},
      {"room_no", T::Text, 100},
      {"address", T::Text, 255},
      {"remark", T::Text, 500}},
     {{"building", "楼栋"}, {"unit", "单元"}, {"room_no", "门牌"}, {"address", "地址"}, {"remark", "备注"}},
     {"building", "unit", "room_no", "address", "remark"},
     {}},
    {"households",
     "households",
     {"household_no"},
     nullptr,
     "户籍户",
     {{"household_no", T::Text, 64},
      {"head_name", T::Text, 64},
      {"land_area", T::Area},
      {"house_id", T::Id},
      {"remark", T::Text, 500},
      {"group_id", T::Id},
      {"actual_address", T::Text, 255},
      {"is_vacant", T::Flag},
      {"is_separated", T::Flag}},
     {{"group_name", "村民小组"},
      {"household_no", "户号"},
      {"head_name", "户主"},
      {"land_area", "户主耕地面积"},
      {"actual_address", "实际住址"},
      {"is_vacant", "空挂户"},
      {"is_separated", "人户分离"},
      {"house_id", "房屋ID"},
      {"remark", "备注"}},
     {"household_no", "head_name", "group_name", "land_area", "actual_address", "is_vacant", "is_separated",
      "house_id", "remark"},
     {"一组", "001", "张三（示例，导入前请删）", "2.5", "村部旁", "否", "否", "", ""}},
    {"residents",
     "residents",
     {"id_card"},
     nullptr,
     "居民",
     {{"household_id", T::Id},
      {"name", T::Text, 64},
      {"id_card", T::Text, 32},
      {"phone", T::Text, 32},
      {"gender", T::Text, 8},
      {"relation", T::Text, 64},
      {"ethnicity", T::Text, 64},
      {"education", T::Text, 64},
      {"identity_info", T::Text, 500},
      {"work_info", T::Text, 500},
      {"remark", T::Text, 500},
      {"birth_date", T::Date},
      {"life_status", T::Text, 16},
      {"death_date", T::Date},
      {"death_cause", T::Text, 255}},
     {{"group_name", "村民小组"},
      {"household_no", "户号"},
      {"name", "姓名"},
      {"relation", "与户主关系"},
      {"id_card", "身份证号"},
      {"gender", "性别"},
      {"birth_date", "出生日期"},
      {"phone", "手机号"},
      {"ethnicity", "民族"},
      {"education", "学历"},
      {"identity_info", "身份信息"},
      {"work_info", "务工信息"},
      {"life_status", "在世状态"},
      {"death_date", "去世日期"},
      {"death_cause", "去世原因"},
      {"household_id", "户籍户ID"},
      {"remark", "备注"}},
     {"name", "id_card", "phone", "gender", "birth_date", "relation", "household_no", "group_name",
      "household_id", "ethnicity", "education", "identity_info", "work_info", "life_status", "death_date",
      "death_cause", "remark"},
     {"一组", "001", "张三（示例，导入前请删）", "户主", "430102199001011234", "男", "1990-01-01",
      "13800000000", "汉族", "", "", "", "在世", "", "", "", ""}},
    archive_kind("veterans", {"id_card"}, "veteran", "军人",
                 {"name", "id_card", "phone", "gender", "service_status", "enlist_date", "discharge_date",
                  "military_type", "rank_title", "disability_level", "merit_info", "address"}),
    archive_kind("party_members", {"id_card"}, "party", "党员信息",
                 {"name", "id_card", "party_branch", "party_status", "duty", "join_date"}),
    archive_kind("disabled_persons", {"id_card"}, "disabled", "残疾人",
                 {"name", "id_card", "disability_type", "disability_level", "certificate_no",
                  "nursing_amount", "living_amount"}),
    archive_kind("dibao_households", {"id_card", "household_id"}, "dibao", "低保户",
                 {"head_name", "id_card", "member_count", "category", "monthly_amount", "start_date"}),
    archive_kind("tekun_households", {"id_card", "household_id"}, "tekun", "特困户",
                 {"head_name", "id_card", "support_type", "monthly_amount", "start_date"}),
    {"farm_subsidies",
     "farm_subsidies",
     {"id_card", "year"},
     "farm_subsidy",
     "种田补贴",
     {{"household_id", T::Id},
      {"year", T::Whole},
      {"village", T::Text, 64},
      {"group_name", T::Text, 64},
      {"household_name", T::Text, 64},
      {"id_card", T::Text, 32},
      {"phone", T::Text, 32},
      {"land_area", T::Area},
      {"planter_name", T::Text, 64},
      {"plant_area", T::Area},
      {"early_rice", T::Area},
      {"middle_rice", T::Area},
      {"late_rice", T::Area},
      {"ratoon_rice", T::Area},
      {"subsidy_amount", T::Amount},
      {"remark", T::Text, 500}},
     {{"year", "年度"},
      {"village", "村"},
      {"group_name", "村民小组"},
      {"household_name", "户名"},
      {"id_card", "身份证"},
      {"phone", "手机号"},
      {"land_area", "耕地面积"},
      {"planter_name", "种植人"},
      {"plant_area", "种植面积"},
      {"early_rice", "早稻"},
      {"middle_rice", "中稻"},
      {"late_rice", "晚稻"},
      {"ratoon_rice", "再生稻"},
      {"subsidy_amount", "补贴金额"},
      {"household_id", "户籍户ID"},
      {"remark", "备注"}},
     {"year", "household_name", "id_card", "land_area", "plant_area", "early_rice", "middle_rice",
      "late_rice", "ratoon_rice", "subsidy_amount"},
     {},
     true},
    {"head_onecards",
     "head_onecards",
     {"id_card"},
     "head_card",
     "一卡通",
     {{"household_id", T::Id},
      {"group_name", T::Text, 64},
      {"head_name", T::Text, 64},
      {"id_card", T::Text, 32},
      {"phone", T::Text, 32},
      {"card_no", T::Text, 64},
      {"bank_name", T::Text, 100},
      {"bank_account", T::Text, 64},
      {"status", T::Text, 16},
      {"remark", T::Text, 500}},
     {{"head_name", "姓名"},
      {"id_card", "身份证号"},
      {"phone", "联系电话"},
      {"group_name", "村民小组"},
      {"card_no", "银行账号"},
      {"bank_name", "开户行"},
      {"status", "状态"},
      {"household_id", "户籍户ID"},
      {"remark", "备注"}},
     {"head_name", "id_card", "card_no", "bank_name", "status", "group_name"},
     {}},
};

// The file reader adds these after a kind's own headers and field keys, and without overwriting,
// so an entry equal to a template header changes nothing for that kind. For example, a column
// headed 组别 is read as group_name. The right-hand side must be a field key spelled as in the kinds
// above, or the column's text lands under a key nobody looks up.
const std::vector<std::pair<const char*, const char*>> kAliases = {
    {"组别", "group_name"},           {"生产组", "group_name"},
    {"小组", "group_name"},           {"组", "group_name"},
    {"村民小组", "group_name"},       {"村民小组名称", "group_name"},
    {"户籍号", "household_no"},       {"户主姓名", "head_name"},
    {"出生年月", "birth_date"},       {"在世/去世", "life_status"},
    {"生存状态", "life_status"},      {"空挂", "is_vacant"},
    {"是否空挂", "is_vacant"},        {"是否空挂户", "is_vacant"},
    {"人户分离标记", "is_separated"}, {"是否人户分离", "is_separated"},
};

}  // namespace

// The order of kKinds is visible to callers, so moving an entry moves it in the kind list as well.
const std::vector<ImportKind>& import_kinds() { return kKinds; }

// Matches the whole name exactly, case included: "houses" finds the first entry, "Houses" and an
// empty name find none.
const ImportKind* find_import_kind(std::string_view kind) {
  // Iterating by reference matters here, since the returned address must point into kKinds and not
  // at a loop copy.
  for (const auto& k : kKinds)
    if (kind == k.kind) return &k;
  // Callers have to test for this before using the result.
  return nullptr;
}

const std::vector<std::pair<const char*, const char*>>& header_aliases() { return kAliases; }

// Scans the kind's template columns for the field. With houses, "unit" gives 单元; with households,
// "group_id" has no template column and comes back as "group_id". `field` must not be null.
const char* header_of(const ImportKind& kind, const char* field) {
  // Wrapping one side in a string_view compares the characters; two bare pointers would compare
  // addresses.
  for (const auto& [f, h] : kind.headers)
    if (std::string_view(f) == field) return h;
  // This is the caller's own pointer, so the result lives only as long as the argument did.
  return field;
}

}  // namespace tamsu::household_ops
