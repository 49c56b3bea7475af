#include "api/shared/archive_fields.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tamsu {

namespace {

using T = ArchiveFieldType;

std::vector<ArchiveTable> declared_tables() {
  return {
      {"veterans",
       ArchiveAnchor::Resident,
       {{"resident_id", T::Id, 0, "居民ID"},
        {"name", T::Text, 64, "姓名"},
        {"id_card", T::Text, 32, "身份证号"},
        {"phone", T::Text, 32, "手机号"},
        {"gender", T::Gender, 8, "性别"},
        {"service_status", T::Status, 20, "军人类型"},
        {"enlist_date", T::Date, 0, "入伍时间"},
        {"discharge_date", T::Date, 0, "退伍时间"},
        {"military_type", T::Text, 64, "军种类别"},
        {"rank_title", T::Text, 64, "军衔职务"},
        {"disability_level", T::Text, 32, "伤残等级"},
        {"merit_info", T::Text, 500, "立功信息"},
        {"address", T::Text, 255, "地址"},
        {"remark", T::Text, 500, "备注"}}},
      {"party_members",
       ArchiveAnchor::Resident,
       {{"resident_id", T::Id, 0, "居民ID"},
        {"name", T::Text, 64, "姓名"},
        {"id_card", T::Text, 32, "身份证号"},
        {"phone", T::Text, 32, "手机号"},
        {"gender", T::Gender, 8, "性别"},
        {"party_branch_id", T::Id},
        {"party_branch", T::Text, 100, "党支部"},
        {"join_date", T::Date, 0, "入党日期"},
        {"apply_date", T::Date},
        {"activist_date", T::Date},
        {"probation_date", T::Date},
        {"confirmation_date", T::Date},
        {"party_status", T::Status, 20, "党员状态", "party_branch"},
        {"duty", T::Text, 100, "党内职务"},
        {"introducer", T::Text, 100, "介绍人"},
        {"address", T::Text, 255, "地址"},
        {"remark", T::Text, 500, "备注"}}},
      {"dibao_households",
       ArchiveAnchor::Household,
       {{"household_id", T::Id, 0, "户籍户ID", "phone"},
        {"head_name", T::Text, 64, "户主"},
        {"id_card", T::Text, 32, "身份证号"},
        {"phone", T::Text, 32, "手机号"},
        {"member_count", T::Count, 0, "保障人数"},
        {"category", T::Text, 64, "低保类别"},
        {"monthly_amount", T::Amount, 0, "月保障金"},
        {"start_date", T::Date, 0, "开始日期"},
        {"address", T::Text, 255, "地址"},
        {"remark", T::Text, 500, "备注"}}},
      {"tekun_households",
       ArchiveAnchor::Household,
       {{"household_id", T::Id, 0, "户籍户ID", "phone"},
        {"head_name", T::Text, 64, "户主"},
        {"id_card", T::Text, 32, "身份证号"},
        {"phone", T::Text, 32, "手机号"},
        {"support_type", T::Text, 64, "供养方式"},
        {"monthly_amount", T::Amount, 0, "月救助金"},
        {"start_date", T::Date, 0, "开始日期"},
        {"address", T::Text, 255, "地址"},
        {"remark", T::Text, 500, "备注"}}},
      {"disabled_persons",
       ArchiveAnchor::Resident,
       {{"resident_id", T::Id, 0, "居民ID"},
        {"name", T::Text, 64, "姓名"},
        {"id_card", T::Text, 32, "身份证号"},
        {"phone", T::Text, 32, "手机号"},
        {"gender", T::Gender, 8, "性别"},
        {"disability_type", T::Text, 64, "残疾类别"},
        {"disability_level", T::Text, 32, "残疾等级"},
        {"certificate_no", T::Text, 64, "残疾证号"},
        {"nursing_amount", T::Amount, 0, "护理补贴"},
        {"living_amount", T::Amount, 0, "生活补贴"},
        {"address", T::Text, 255, "地址"},
        {"remark", T::Text, 500, "备注"}}},
  };
}

bool is_text(T type) { return type == T::Text || type == T::Gender || type == T::Status; }

// A mistake in the table stops the service at its start, before any sheet
// is written with it.
void check(const ArchiveTable& a) {
  const auto fail = [&](const std::string& why) {
    throw std::logic_error(std::string("archive ") + a.table + ": " + why);
  };
  if (a.fields.empty() || std::string_view(a.fields.front().name) != anchor_field(a) ||
      !a.fields.front().heading)
    fail("the anchor is not the first field, with a heading");
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    const ArchiveField& f = a.fields[i];
    for (std::size_t j = 0; j < i; ++j)
      if (std::string_view(a.fields[j].name) == f.name) fail(std::string("field ") + f.name + " twice");
    if (is_text(f.type) != (f.size > 0)) fail(std::string("field ") + f.name + ": size and type disagree");
    if (!f.sheet_after) continue;
    const ArchiveField* after = find_archive_field(a, f.sheet_after);
    if (!f.heading || !after || !after->heading || after->sheet_after ||
        (a.anchor == ArchiveAnchor::Resident && after == &a.fields.front()))
      fail(std::string("field ") + f.name + " placed after a field without a column of its own");
  }
}

}  // namespace

const std::vector<ArchiveTable>& archive_tables() {
  static const std::vector<ArchiveTable> tables = [] {
    auto t = declared_tables();
    for (const auto& a : t) check(a);
    return t;
  }();
  return tables;
}

const ArchiveTable& archive_table(std::string_view table) {
  for (const auto& a : archive_tables())
    if (table == a.table) return a;
  throw std::logic_error("unknown archive " + std::string(table));
}

const ArchiveField* find_archive_field(const ArchiveTable& archive, std::string_view name) {
  for (const auto& f : archive.fields)
    if (name == f.name) return &f;
  return nullptr;
}

const char* anchor_field(const ArchiveTable& archive) {
  return archive.anchor == ArchiveAnchor::Resident ? "resident_id" : "household_id";
}

std::vector<FieldHeading> template_columns(const ArchiveTable& archive) {
  const bool resident_anchor = archive.anchor == ArchiveAnchor::Resident;
  std::vector<FieldHeading> out;
  for (const auto& f : archive.fields) {
    if (!f.heading || f.sheet_after) continue;
    if (resident_anchor && std::string_view(f.name) == anchor_field(archive)) continue;
    out.emplace_back(f.name, f.heading);
  }
  // Each placed field right after its field, and after those placed there
  // before it.
  const auto placed_after = [&](const char* name) {
    const ArchiveField* f = find_archive_field(archive, name);
    return f && f->sheet_after ? std::string_view(f->sheet_after) : std::string_view();
  };
  for (const auto& f : archive.fields) {
    if (!f.sheet_after) continue;
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const FieldHeading& c) { return std::string_view(c.first) == f.sheet_after; });
    if (it != out.end()) ++it;
    while (it != out.end() && placed_after(it->first) == f.sheet_after) ++it;
    out.insert(it, FieldHeading{f.name, f.heading});
  }
  return out;
}

std::vector<FieldHeading> export_columns(const ArchiveTable& archive) {
  const ArchiveField& anchor = archive.fields.front();
  std::vector<FieldHeading> out = {{"id", "编号"}, {anchor.name, anchor.heading}};
  for (const auto& c : template_columns(archive))
    if (std::string_view(c.first) != anchor.name) out.push_back(c);
  return out;
}

}  // namespace tamsu
