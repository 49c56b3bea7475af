// The special archives' fields as every reader of the one field table shows
// them: the export headings, the comparison-import templates, the order in
// which a refused body names its fields, and the resident form's archive
// fields. Written out in full here, so that a change to the table that
// moves a heading or a field shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/util/xlsx_reader.h"
#include "tests/helpers/test_service.h"

namespace tamsu::testing {
namespace {

using Texts = std::vector<std::string>;

// One archive's expected layout. `kind` is the path segment put into the export,
// comparison-template and record routes, so it must match them exactly. The four lists are written
// out separately because none can be derived from another: for dibao_households, household_id is
// first in `stored`, second in the export (after 编号) and fourth in the template, and for
// party_members `stored` also has party_branch_id and apply_date, which neither sheet shows.
struct ArchiveSheets {
  std::string kind;
  Texts export_headings;   // row 2 of the export
  Texts template_headers;  // row 1 of the comparison template
  Texts template_fields;   // row 2 of the comparison template
  Texts stored;            // the body's fields, in the order a refusal names them
};

// Each entry is filled by position, and the four lists share one type, so two lists swapped by
// mistake still compile; keep them in the struct's member order. Within an entry,
// `template_headers` and `template_fields` pair up by index (身份证号 stands over id_card), so a
// column added to one belongs at the same place in the other. The table is built on the first call
// and lives until the program ends, which lets the tests loop over it by reference.
const std::vector<ArchiveSheets>& archive_sheets() {
  static const std::vector<ArchiveSheets> sheets = {
      {"veterans",
       {"编号", "居民ID", "姓名", "身份证号", "手机号", "性别", "军人类型", "入伍时间", "退伍时间",
        "军种类别", "军衔职务", "伤残等级", "立功信息", "地址", "备注"},
       {"姓名", "身份证号", "手机号", "性别", "军人类型", "入伍时间", "退伍时间", "军种类别", "军衔职务",
        "伤残等级", "立功信息", "地址", "备注"},
       {"name", "id_card", "phone", "gender", "service_status", "enlist_date", "discharge_date",
        "military_type", "rank_title", "disability_level", "merit_info", "address", "remark"},
       {"resident_id", "name", "id_card", "phone", "gender", "service_status", "enlist_date",
        "discharge_date", "military_type", "rank_title", "disability_level", "merit_info", "address",
        "remark"}},
      {"party_members",
       {"编号", "居民ID", "姓名", "身份证号", "手机号", "性别", "党支部", "党员状态", "入党日期", "党内职务",
        "介绍人", "地址", "备注"},
       {"姓名", "身份证号", "手机号", "性别", "党支部", "党员状态", "入党日期", "党内职务", "介绍人", "地址",
        "备注"},
       {"name", "id_card", "phone", "gender", "party_branch", "party_status", "join_date", "duty",
        "introducer", "address", "remark"},
       {"resident_id", "name", "id_card", "phone", "gender", "party_branch_id", "party_branch", "join_date",
        "apply_date", "activist_date", "probation_date", "confirmation_date", "party_status", "duty",
        "introducer", "address", "remark"}},
      {"dibao_households",
       {"编号", "户籍户ID", "户主", "身份证号", "手机号", "保障人数", "低保类别", "月保障金", "开始日期",
        "地址", "备注"},
       {"户主", "身份证号", "手机号", "户籍户ID", "保障人数", "低保类别", "月保障金", "开始日期", "地址",
        "备注"},
       {"head_name", "id_card", "phone", "household_id", "member_count", "category", "monthly_amount",
        "start_date", "address", "remark"},
       {"household_id", "head_name", "id_card", "phone", "member_count", "category", "monthly_amount",
        "start_date", "address", "remark"}},
      {"tekun_households",
       {"编号", "户籍户ID", "户主", "身份证号", "手机号", "供养方式", "月救助金", "开始日期", "地址", "备注"},
       {"户主", "身份证号", "手机号", "户籍户ID", "供养方式", "月救助金", "开始日期", "地址", "备注"},
       {"head_name", "id_card", "phone", "household_id", "support_type", "monthly_amount", "start_date",
        "address", "remark"},
       {"household_id", "head_name", "id_card", "phone", "support_type", "monthly_amount", "start_date",
        "address", "remark"}},
      {"disabled_persons",
       {"编号", "居民ID", "姓名", "身份证号", "手机号", "性别", "残疾类别", "残疾等级", "残疾证号",
        "护理补贴", "生活补贴", "地址", "备注"},
       {"姓名", "身份证号", "手机号", "性别", "残疾类别", "残疾等级", "残疾证号", "护理补贴", "生活补贴",
        "地址", "备注"},
       {"name", "id_card", "phone", "gender", "disability_type", "disability_level", "certificate_no",
        "nursing_amount", "living_amount", "address", "remark"},
       {"resident_id", "name", "id_card", "phone", "gender", "disability_type", "disability_level",
        "certificate_no", "nursing_amount", "living_amount", "address", "remark"}},
  };
  return sheets;
}

// `row` counts from zero, while the struct's comments count from one: the export's row 2 is read
// here as index 1. Every cell is kept, empty ones included, so a stray extra column makes the
// comparison fail as well.
Texts row_texts(const xlsx::Sheet& sheet, std::size_t row) {
  Texts out;
  for (const auto& cell : sheet.row(row)) out.push_back(cell.text());
  return out;
}

// The fields a 422 answer names, in its order.
Texts refused_fields(const Reply& r) {
  // The field's name is the second element of each entry's `loc`. An answer without `detail` gives
  // an empty list, so the caller's comparison fails and shows what was expected. Repeats are kept:
  // a field refused twice appears twice.
  Texts out;
  for (const auto& e : r.body.value("detail", json::array())) out.push_back(e["loc"][1].get<std::string>());
  return out;
}

// GoogleTest builds a new fixture for each test, so every test starts its own service and nothing
// one test posts reaches another.
class ArchiveFields : public ::testing::Test {
 protected:
  TestService svc_{Backend::sqlite};
  // Must stay below `svc_`: members are initialised in the order they are declared, and the token
  // is asked of the running service.
  std::string admin_ = svc_.admin_token();
};

TEST_F(ArchiveFields, ExportsHeadTheirColumnsAsBefore) {
  for (const auto& a : archive_sheets()) {
    SCOPED_TRACE(a.kind);
    Reply r = svc_.get("/api/export/" + a.kind, admin_);
    // The assertion ends the whole test, not just this turn of the loop, so an error body is never
    // handed to the workbook reader. The message is cut to 300 bytes to stay readable.
    ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
    EXPECT_EQ(row_texts(xlsx::Reader(r.raw).read_sheet(0), 1), a.export_headings);
  }
}

TEST_F(ArchiveFields, ComparisonTemplatesCarryTheirHeadersAndFieldKeysAsBefore) {
  for (const auto& a : archive_sheets()) {
    SCOPED_TRACE(a.kind);
    Reply r = svc_.get("/api/import/compare-template/" + a.kind, admin_);
    ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
    const xlsx::Sheet sheet = xlsx::Reader(r.raw).read_sheet(0);
    EXPECT_EQ(row_texts(sheet, 0), a.template_headers);
    EXPECT_EQ(row_texts(sheet, 1), a.template_fields);
    // The template holds the two heading rows and nothing else; a sample row added beneath them
    // would fail here.
    EXPECT_EQ(sheet.row_count(), 2u);
  }
}

// A body whose every field has the wrong type is refused field by field, in
// the archive's stored order, on create and on update alike.
TEST_F(ArchiveFields, ARefusedBodyNamesItsFieldsInTheStoredOrder) {
  for (const auto& a : archive_sheets()) {
    SCOPED_TRACE(a.kind);
    json body = json::object();
    // An empty object is neither text, number nor date, so this one value is wrong for each field
    // whatever its type.
    for (const auto& f : a.stored) body[f] = json::object();
    Reply created = svc_.post("/api/" + a.kind, body, admin_);
    ASSERT_EQ(created.status, 422) << created.raw.substr(0, 300);
    // Whole lists are compared, so a field that is missing, added, repeated or moved fails the
    // test.
    EXPECT_EQ(refused_fields(created), a.stored);
    // This test stores no record, since the create above was refused. The update must still answer
    // 422 for its fields, not report a missing record.
    Reply updated = svc_.put("/api/" + a.kind + "/1", body, admin_);
    ASSERT_EQ(updated.status, 422) << updated.raw.substr(0, 300);
    EXPECT_EQ(refused_fields(updated), a.stored);
  }
}

// The resident form reads the three per-resident archives' own fields
// (those it does not copy from the resident) under their form names, in
// the archives' stored order (the Party status first), each bounded as its
// column.
TEST_F(ArchiveFields, TheResidentFormReadsTheArchiveFieldsUnderTheirFormNames) {
  // Form names mostly add a prefix to the archive's own: join_date becomes party_join_date and the
  // veterans' disability_level becomes veteran_disability_level. Names that already tell the
  // archive, such as party_branch or the disabled persons' disability_level, stay as they are. The
  // order matters, as the list is compared whole below.
  const Texts specials = {"veteran_service_status",
                          "veteran_enlist_date",
                          "veteran_discharge_date",
                          "veteran_military_type",
                          "veteran_rank_title",
                          "veteran_disability_level",
                          "veteran_merit_info",
                          "veteran_address",
                          "veteran_remark",
                          "party_status",
                          "party_branch_id",
                          "party_branch",
                          "party_join_date",
                          "party_apply_date",
                          "party_activist_date",
                          "party_probation_date",
                          "party_confirmation_date",
                          "party_duty",
                          "party_introducer",
                          "party_address",
                          "party_remark",
                          "disability_type",
                          "disability_level",
                          "disability_certificate_no",
                          "disability_nursing_amount",
                          "disability_living_amount",
                          "disability_address",
                          "disability_remark"};
  json body = {{"name", "某"}};
  for (const auto& f : specials) body[f] = json::object();
  Reply r = svc_.post("/api/residents", body, admin_);
  ASSERT_EQ(r.status, 422) << r.raw.substr(0, 300);
  // Only the archive fields are kept, in the order the answer gave them, so a refusal of some
  // other form field does not disturb the comparison, while a missing or moved archive field still
  // does.
  Texts named;
  for (const auto& f : refused_fields(r))
    if (std::find(specials.begin(), specials.end(), f) != specials.end()) named.push_back(f);
  EXPECT_EQ(named, specials);

  // Each text is bounded by its column: one character more is refused.
  const std::vector<std::pair<std::string, std::size_t>> bounds = {{"veteran_military_type", 64},
                                                                   {"veteran_rank_title", 64},
                                                                   {"veteran_disability_level", 32},
                                                                   {"veteran_merit_info", 500},
                                                                   {"veteran_address", 255},
                                                                   {"veteran_remark", 500},
                                                                   {"party_branch", 100},
                                                                   {"party_duty", 100},
                                                                   {"party_introducer", 100},
                                                                   {"party_address", 255},
                                                                   {"party_remark", 500},
                                                                   {"disability_type", 64},
                                                                   {"disability_level", 32},
                                                                   {"disability_certificate_no", 64},
                                                                   {"disability_address", 255},
                                                                   {"disability_remark", 500}};
  // Only text fields with a length bound are listed; the dates, the amounts and party_branch_id
  // are left to the type check above.
  for (const auto& [field, max] : bounds) {
    SCOPED_TRACE(field);
    // The value is one character past the bound: for veteran_rank_title, bounded at 64, it is 65
    // letters. Plain ASCII makes characters and bytes the same number here.
    Reply at_bound =
        svc_.post("/api/residents", {{"name", "某"}, {field, std::string(max + 1, 'x')}}, admin_);
    EXPECT_EQ(at_bound.status, 422) << at_bound.raw.substr(0, 300);
    // The overlong field must be the only one refused, so the rest of the body, here just the
    // name, has to be acceptable.
    EXPECT_EQ(refused_fields(at_bound), Texts{field});
  }
}

}  // namespace
}  // namespace tamsu::testing
