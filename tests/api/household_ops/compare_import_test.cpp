// The comparison import on both database engines: the kinds and their
// templates, reading the clerk's workbook (sheets, headers, aliases, the
// template's own rows), the comparison's counts, the replacement with its
// cascades, row errors and benefit records, and that what the comparison
// announces is what the replacement does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "api/util/clock.h"
#include "api/util/text.h"
#include "api/util/xlsx_reader.h"
#include "api/util/xlsx_writer.h"
#include "tests/helpers/days.h"
#include "tests/helpers/import_files.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// The order is part of the contract: the listing is compared with it index by index, and a new
// kind needs its place here, a branch in person() and a label.
const std::vector<std::string> kKinds = {
    "houses",           "households",       "residents",        "veterans",       "party_members",
    "disabled_persons", "dibao_households", "tekun_households", "farm_subsidies", "head_onecards"};

// Eighteen characters for n from 0 to 999: n = 1 gives 43010219900101001X, n = 2 gives
// 430102199001010025. The last character merely alternates and is not computed, yet the import
// accepts these numbers, so the tests here do not depend on a correct check character.
std::string id_card(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "43010219900101%03d%c", n, n % 2 ? 'X' : '5');
  return buf;
}

// Person `n` of a kind's file, in the form the service stores it (so that a
// comparison after the replacement finds nothing changed); `variant` 1 is the
// same person with one compared field changed.
FileRow person(const std::string& kind, int n, int variant = 0) {
  // The number is appended to fixed prefixes. A resident's birth date is "1990-01-0" plus n, so
  // keep n between 1 and 9 there; 10 would give 1990-01-010.
  const std::string ns = std::to_string(n);
  const bool v = variant != 0;
  // The field a variant changes must not be one the comparison identifies the row by. Here the
  // address changes while building, unit and room stay, so the row is reported as changed and not
  // as one removed and one added.
  if (kind == "houses")
    return {{"building", "楼" + ns}, {"unit", "1"}, {"room_no", "10" + ns}, {"address", v ? "村西" : "村东"}};
  if (kind == "households")
    return {{"group_name", "一组"},           {"household_no", "H00" + ns}, {"head_name", "户主" + ns},
            {"land_area", v ? "3.5" : "2.5"}, {"is_vacant", "0"},           {"is_separated", "0"}};
  // Everybody gets a household number of their own and is its head, so persons of one file do not
  // share a household unless a test arranges it.
  if (kind == "residents")
    return {{"group_name", "一组"},
            {"household_no", "R00" + ns},
            {"name", "居民" + ns},
            {"relation", "户主"},
            {"id_card", id_card(n)},
            {"gender", "男"},
            {"birth_date", "1990-01-0" + ns},
            {"ethnicity", "汉族"},
            {"work_info", v ? "外出务工" : ""},
            {"life_status", "在世"}};
  if (kind == "veterans")
    return {{"name", "军人" + ns},
            {"id_card", id_card(n)},
            {"gender", "男"},
            {"service_status", "退役军人"},
            {"enlist_date", "2000-01-01"},
            {"discharge_date", v ? "2006-01-01" : "2005-01-01"},
            {"military_type", "陆军"}};
  if (kind == "party_members")
    return {{"name", "党员" + ns},        {"id_card", id_card(n)},      {"gender", "女"},
            {"party_branch", "第一支部"}, {"party_status", "正式党员"}, {"join_date", "2010-07-01"},
            {"duty", v ? "支委" : ""}};
  // The variant also moves the level from 三级 to 二级, the severe case that opens further benefit
  // records. Tests about those records rely on this choice.
  if (kind == "disabled_persons")
    return {{"name", "残疾人" + ns},      {"id_card", id_card(n)},
            {"disability_type", "肢体"},  {"disability_level", v ? "二级" : "三级"},
            {"certificate_no", "C" + ns}, {"nursing_amount", "0"},
            {"living_amount", "0"}};
  if (kind == "dibao_households")
    return {{"head_name", "低保户" + ns},
            {"id_card", id_card(n)},
            {"member_count", "2"},
            {"category", "A类"},
            {"monthly_amount", v ? "600" : "500"},
            {"start_date", "2024-01-01"}};
  if (kind == "tekun_households")
    return {{"head_name", "特困户" + ns},
            {"id_card", id_card(n)},
            {"support_type", "分散"},
            {"monthly_amount", v ? "800" : "700"},
            {"start_date", "2024-02-01"}};
  // The year decides which stored rows a replacement touches, so it is fixed here and a test that
  // needs a second year overwrites it.
  if (kind == "farm_subsidies")
    return {{"year", "2024"},        {"village", "塔穗村"},
            {"group_name", "一组"},  {"household_name", "农户" + ns},
            {"id_card", id_card(n)}, {"land_area", "3"},
            {"plant_area", "3"},     {"early_rice", "1"},
            {"middle_rice", "1"},    {"late_rice", v ? "2" : "1"},
            {"ratoon_rice", "0"},    {"subsidy_amount", "300"}};
  if (kind == "head_onecards")
    return {{"head_name", "户主" + ns}, {"id_card", id_card(n)}, {"group_name", "一组"},
            {"card_no", "6222" + ns},   {"bank_name", "农商行"}, {"status", v ? "挂失" : "正常"}};
  // FAIL() returns without a value and cannot be used in a function that returns one, so the
  // failure is recorded and an empty row handed back.
  ADD_FAILURE() << "no rows for " << kind;
  return {};
}

// Wraps the two upload routes, which take the same workbook: compare() reports what would happen,
// replace() does it. Most tests seed the tables with replaced(), then upload a second file and
// look at the answer or at the tables.
class CompareImport : public ServiceTest {
 protected:
  // Fills the kind's own template with the rows, so the field keys used in a FileRow have to be
  // keys the template carries. Tests about odd headers or sheets build their file with workbook()
  // instead.
  std::string file(const std::string& kind, const std::vector<FileRow>& rows) {
    return filled_template(svc(), admin_, kind, rows);
  }
  // An empty token stands for the administrator; pass another one to test an account with fewer
  // rights.
  Reply compare(const std::string& kind, const std::string& bytes, const std::string& token = "") {
    return upload(svc(), "/api/import/compare/" + kind, bytes, token.empty() ? admin_ : token);
  }
  Reply replace(const std::string& kind, const std::string& bytes, const std::string& token = "") {
    return upload(svc(), "/api/import/replace/" + kind, bytes, token.empty() ? admin_ : token);
  }
  // A row that fails does not change the status, which stays 200, so callers that need all rows
  // written must look at "created" or "errors" in the returned body. The status check is non-fatal
  // and the test goes on after it.
  json replaced(const std::string& kind, const std::vector<FileRow>& rows) {
    Reply r = replace(kind, file(kind, rows));
    EXPECT_EQ(r.status, 200) << kind << ": " << r.raw;
    return r.body;
  }
  // `sql` is what follows FROM, a table name with an optional WHERE part; values for its %s places
  // go into `args`.
  std::int64_t count(const std::string& sql, const db::Params& args = {}) {
    return sql_rows("SELECT COUNT(*) AS n FROM " + sql, args)[0]["n"].get<std::int64_t>();
  }
  // Puts the four counts into one text such as "+1 ~1 -1 =1" for added, changed, removed and
  // unchanged, so that a failing check shows all of them at once.
  static std::string counts(const json& c) {
    return "+" + c["added"].dump() + " ~" + c["changed"].dump() + " -" + c["removed"].dump() + " =" +
           c["unchanged"].dump();
  }
};

// Asked with a viewer's token: listing the kinds needs no right to write.
TEST_P(CompareImport, KindsAreListedInOrderWithTheYearScopedOneMarked) {
  Reply r = svc().get("/api/import/kinds", svc().token_for("viewer"));
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["items"].size(), kKinds.size());
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    const json& item = r.body["items"][i];
    EXPECT_EQ(item["kind"], kKinds[i]);
    EXPECT_EQ(item["replace"], true);
    // Farm subsidies alone are replaced year by year; the flag tells a client that the other kinds
    // are replaced as a whole.
    EXPECT_EQ(item["scope_year"], kKinds[i] == "farm_subsidies") << kKinds[i];
  }
  EXPECT_EQ(r.body["items"][4]["label"], "党员信息");
  EXPECT_EQ(r.body["items"][9]["label"], "一卡通");
}

TEST_P(CompareImport, TemplatesCarryHeadersFieldKeysExampleAndInstructions) {
  for (const auto& kind : kKinds) {
    Reply r = svc().get("/api/import/compare-template/" + kind, svc().token_for("viewer"));
    ASSERT_EQ(r.status, 200) << kind << ": " << r.raw;
    EXPECT_EQ(r.headers["content-disposition"],
              "attachment; filename=\"compare_template_" + kind + ".xlsx\"");
    xlsx::Reader book(r.raw);
    ASSERT_EQ(book.sheets().size(), 2u);
    EXPECT_EQ(book.sheets()[0].name, "对比导入");
    EXPECT_EQ(book.sheets()[1].name, "填写说明");
    EXPECT_EQ(book.active_sheet(), 0u);
    const xlsx::Sheet sheet = book.read_sheet(0);
    // These two templates have a third row with an example below the headers and the field keys;
    // the others end after the keys.
    const bool example = kind == "households" || kind == "residents";
    EXPECT_EQ(sheet.row_count(), example ? 3u : 2u) << kind;
    // Headers and field keys are paired by column, so a row of another length would leave a column
    // without its partner.
    EXPECT_EQ(sheet.row(0).size(), sheet.row(1).size()) << kind;
    const xlsx::Sheet notes = book.read_sheet(1);
    EXPECT_EQ(notes.at(0, 0).text(), "对比导入填写说明");
    EXPECT_TRUE(notes.at(1, 0).empty());
    EXPECT_EQ(notes.at(9, 0).text(), "8. 确认导入后会清空系统中该类原数据再写入，请先备份。");
  }
  const xlsx::Sheet residents =
      xlsx::Reader(svc().get("/api/import/compare-template/residents", admin_).raw).read_sheet(0);
  EXPECT_EQ(residents.at(0, 0).text(), "村民小组");
  EXPECT_EQ(residents.at(1, 0).text(), "group_name");
  EXPECT_EQ(residents.at(0, 15).text(), "户籍户ID");
  EXPECT_EQ(residents.at(2, 2).text(), "张三（示例，导入前请删）");
  // The example carries a plausible number, so it has to be recognised as an example by its
  // wording when the file comes back.
  EXPECT_EQ(residents.at(2, 4).text(), "430102199001011234");
  const xlsx::Sheet farm =
      xlsx::Reader(svc().get("/api/import/compare-template/farm_subsidies", admin_).raw).read_sheet(0);
  EXPECT_EQ(farm.at(0, 4).text(), "身份证");
  EXPECT_EQ(farm.at(1, 15).text(), "remark");

  // Neither name is an import kind, so each is refused with 400 before a workbook is made.
  for (const std::string path :
       {"/api/import/compare-template/users", "/api/import/compare-template/groups"}) {
    Reply bad = svc().get(path, admin_);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body["detail"], "不支持的导入类型");
  }
}

// For every kind: what the comparison announces is what the replacement
// then does, and a comparison of the same file afterwards finds it all in
// place. Every file starts from the downloaded template.
TEST_P(CompareImport, CompareAnnouncesWhatReplaceDoesForEveryKind) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind);
    // Three rows are stored first, because the next file needs one to keep, one to change and one
    // to drop.
    const json first = replaced(kind, {person(kind, 1), person(kind, 2), person(kind, 3)});
    ASSERT_EQ(first["created"], 3) << first.dump();
    ASSERT_TRUE(first["errors"].empty()) << first.dump();

    // Person 1 is unchanged, person 2 has one field changed, person 3 is left out and person 4 is
    // new, which gives +1 ~1 -1 =1.
    const std::string next = file(kind, {person(kind, 1), person(kind, 2, 1), person(kind, 4)});
    Reply c = compare(kind, next);
    ASSERT_EQ(c.status, 200) << c.raw;
    EXPECT_EQ(c.body["file_rows"], 3);
    EXPECT_EQ(c.body["db_rows"], 3);
    EXPECT_EQ(counts(c.body), "+1 ~1 -1 =1");
    EXPECT_EQ(c.body["duplicate_keys"], 0);
    ASSERT_EQ(c.body["samples"]["changed"].size(), 1u);
    // A variant changes a single field. A second entry here would mean that a value is stored in
    // another form than person() writes it.
    EXPECT_EQ(c.body["samples"]["changed"][0]["diff"].size(), 1u) << c.body["samples"]["changed"].dump();
    EXPECT_EQ(c.body["samples"]["added"].size(), 1u);
    EXPECT_EQ(c.body["samples"]["removed"].size(), 1u);

    Reply r = replace(kind, next);
    ASSERT_EQ(r.status, 200) << r.raw;
    // The replacement deletes all three stored rows and writes the three of the file, so "deleted"
    // equals db_rows and not the one row the comparison calls removed.
    EXPECT_EQ(r.body["deleted"], c.body["db_rows"]);
    EXPECT_EQ(r.body["created"], c.body["file_rows"]);
    EXPECT_TRUE(r.body["errors"].empty()) << r.raw;

    // The same bytes are compared again: any value altered on its way into the table would now
    // count as a change.
    Reply again = compare(kind, next);
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(counts(again.body), "+0 ~0 -0 =3") << again.body["samples"].dump();
  }
}

// Template → filled file → comparison → replacement → the kind's export
// holds the file's rows (the two kinds without an export are read from
// their tables).
TEST_P(CompareImport, EveryKindRoundTripsFromTemplateToExport) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind);
    // One plain row and one variant, so that fields the plain row leaves blank, such as a
    // resident's work_info, are filled at least once.
    const std::vector<FileRow> rows = {person(kind, 1), person(kind, 2, 1)};
    const std::string bytes = file(kind, rows);
    Reply c = compare(kind, bytes);
    ASSERT_EQ(c.status, 200) << c.raw;
    EXPECT_EQ(c.body["added"], 2);
    Reply r = replace(kind, bytes);
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["created"], 2) << r.raw;

    // The file's headers and its non-blank values, row by row.
    const xlsx::Sheet sent = xlsx::Reader(bytes).read_sheet(0);
    std::vector<std::map<std::string, std::string>> expected;
    // Templates have two or three rows of their own, so the data is found by counting back from
    // the end of the sheet.
    for (std::size_t row = sent.row_count() - rows.size(); row < sent.row_count(); ++row) {
      std::map<std::string, std::string> values;
      // Blank cells are left out, because storing may put a default in their place and the export
      // would then rightly show another value.
      for (std::size_t col = 0; col < sent.row(0).size(); ++col)
        if (!sent.at(row, col).empty()) values[sent.at(0, col).text()] = sent.at(row, col).text();
      expected.push_back(values);
    }

    std::vector<std::map<std::string, std::string>> stored;
    // The template serves as the dictionary here: its second row names the table's columns and its
    // first row the headers the file uses, so the stored values get the same keys as the expected
    // ones.
    if (kind == "farm_subsidies" || kind == "head_onecards") {
      Reply t = svc().get("/api/import/compare-template/" + kind, admin_);
      const xlsx::Sheet tpl = xlsx::Reader(t.raw).read_sheet(0);
      for (const auto& row : sql_rows("SELECT * FROM " + kind + " ORDER BY id")) {
        std::map<std::string, std::string> values;
        for (std::size_t col = 0; col < tpl.row(0).size(); ++col) {
          const json& v = row[tpl.at(1, col).text()];
          // A number goes through a number cell so that it is written the way the reader writes
          // numbers, not the way JSON does.
          values[tpl.at(0, col).text()] =
              v.is_number() ? xlsx::Cell{xlsx::CellType::Number, v.dump()}.text() : text::as_text(v);
        }
        stored.push_back(values);
      }
    } else {
      Reply e = svc().get("/api/export/" + kind, admin_);
      ASSERT_EQ(e.status, 200) << e.raw;
      const xlsx::Sheet sheet = xlsx::Reader(e.raw).read_sheet(0);
      // An export has one row above its headers, so these are in row 1 and the data starts in row
      // 2. The first empty row ends the data.
      for (std::size_t row = 2; row < sheet.row_count() && !sheet.row(row).empty(); ++row) {
        std::map<std::string, std::string> values;
        for (std::size_t col = 0; col < sheet.row(1).size(); ++col)
          values[sheet.at(1, col).text()] = sheet.at(row, col).text();
        stored.push_back(values);
      }
    }
    ASSERT_EQ(stored.size(), expected.size());
    for (const auto& want : expected) {
      // Rows are matched by content, as the order of an export is not what this test is about.
      // Headers the export does not have are passed over; one differing value rules the row out.
      const auto match = std::find_if(stored.begin(), stored.end(), [&](const auto& got) {
        std::size_t seen = 0;
        for (const auto& [header, value] : want) {
          if (!got.count(header)) continue;
          if (got.at(header) != value) return false;
          ++seen;
        }
        // Without a minimum, a stored row that shares no header at all would match. Four is the
        // number of values in a houses file, so for that kind each of them must be found.
        return seen >= 4;
      });
      EXPECT_NE(match, stored.end()) << "no stored row holds " << json(want).dump();
    }
  }
}

// A workbook saved by LibreOffice (its own shared strings, styles, date
// cells and number formats) compares and replaces exactly as ours does.
TEST_P(CompareImport, AWorkbookSavedByLibreOfficeReadsAsOursDoes) {
  const std::string ours = xlsx_fixture("compare_residents.xlsx");
  const std::string theirs = xlsx_fixture("compare_residents_libreoffice.xlsx");
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(theirs.empty());
  // One stored resident gives both comparisons something to compare with besides an empty table.
  replaced("residents", {person("residents", 1)});
  Reply a = compare("residents", ours);
  Reply b = compare("residents", theirs);
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(b.status, 200) << b.raw;
  // The whole answers must be equal, counts and samples alike, not just the number of rows read.
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.body["file_rows"], 3);
  Reply ra = replace("residents", ours);
  // Read before the second replacement, which deletes these rows. Row ids are left out since the
  // rows are written anew, but household_id is kept: the second import has to arrive at the same
  // households as the first.
  const auto stored_ours = sql_rows(
      "SELECT name, id_card, birth_date, household_id, life_status, remark FROM residents ORDER BY id");
  Reply rb = replace("residents", theirs);
  const auto stored_theirs = sql_rows(
      "SELECT name, id_card, birth_date, household_id, life_status, remark FROM residents ORDER BY id");
  EXPECT_EQ(ra.body["created"], 3) << ra.raw;
  EXPECT_EQ(rb.body["created"], 3) << rb.raw;
  EXPECT_EQ(stored_ours, stored_theirs);
  // The birth date must be stored as ISO text, however the workbook holds it.
  EXPECT_EQ(stored_ours[1]["birth_date"], "1985-06-15");
}

TEST_P(CompareImport, ComparisonWritesNothingAndWarnsWhatGoes) {
  replaced("houses", {person("houses", 1)});
  // Whole rows with their ids are kept, so that even deleting and rewriting the same data would be
  // noticed.
  const auto before = sql_rows("SELECT * FROM houses ORDER BY id");
  Reply c = compare("houses", file("houses", {person("houses", 2)}));
  ASSERT_EQ(c.status, 200) << c.raw;
  EXPECT_EQ(sql_rows("SELECT * FROM houses ORDER BY id"), before);
  EXPECT_EQ(c.body["label"], "房屋");
  // The list of years is there for each kind but empty for those that are not replaced by year.
  EXPECT_EQ(c.body["years"], json::array());
  EXPECT_EQ(c.body["warning"],
            "确认后将删除系统内「房屋」全部原数据，再写入文件中的新数据；并同步居民待遇履历。");

  // The second row is a copy of a person moved to 2023. The file thus names 2024 before 2023,
  // while the answer and the warning give the years in ascending order.
  Reply farm = compare("farm_subsidies", file("farm_subsidies", {person("farm_subsidies", 1), [] {
                                                                   FileRow r = person("farm_subsidies", 2);
                                                                   r["year"] = "2023";
                                                                   return r;
                                                                 }()}));
  ASSERT_EQ(farm.status, 200) << farm.raw;
  EXPECT_EQ(farm.body["years"], json::array({2023, 2024}));
  EXPECT_EQ(
      farm.body["warning"],
      "确认后将删除系统内「种田补贴」（年度 2023,2024）原数据，再写入文件中的新数据；并同步居民待遇履历。");
}

TEST_P(CompareImport, TemplateRowsAreSkippedAndAFileOfOnlyThoseIsRefused) {
  for (const std::string kind : {"households", "residents"}) {
    // No rows are filled in, so the file holds what the template itself brings: headers, field
    // keys and the example.
    Reply c = compare(kind, file(kind, {}));
    ASSERT_EQ(c.status, 200) << c.raw;
    EXPECT_EQ(c.body["file_rows"], 0) << kind;
    EXPECT_EQ(counts(c.body), "+0 ~0 -0 =0");
    // The comparison answers such a file with zeros, but the replacement refuses it; carrying it
    // out would empty the table and put nothing back.
    Reply r = replace(kind, file(kind, {}));
    EXPECT_EQ(r.status, 400) << kind;
    EXPECT_EQ(r.body["detail"], "文件无有效数据行");
  }
  // An example row the clerk copied further down is skipped too.
  FileRow copied = person("residents", 1);
  // The remark alone marks this row as an example. Its name and number are ordinary, and just
  // person 2 is counted.
  copied["remark"] = "示例";
  Reply c = compare("residents", file("residents", {person("residents", 2), copied}));
  EXPECT_EQ(c.body["file_rows"], 1);
}

TEST_P(CompareImport, UnreadableFilesAndHeadersAreRefusedInTheClerksWords) {
  // A file with the kind it is sent to and the message it must bring; `what` merely names the case
  // when a check fails.
  struct Case {
    std::string what;
    std::string kind;
    std::string bytes;
    std::string detail;
  };
  // The first text begins with the ZIP signature that an .xlsx file starts with but has no archive
  // behind it, so recognising the signature is not enough. The others are real workbooks that fail
  // later, at their rows, their headers or the missing year.
  const std::vector<Case> cases = {
      {"not a workbook", "houses", "PK\x03\x04 not really", "无法读取 Excel 文件"},
      {"one row", "houses", workbook({{"对比导入", {{"楼栋", "地址"}}}}),
       "表格无数据（请填写「对比导入」工作表）"},
      {"no known header", "houses", workbook({{"对比导入", {{"甲", "乙"}, {"1", "2"}}}}),
       "表头无法识别，请先下载最新对比导入模板（须含村民小组/户号等列）"},
      {"farm without year", "farm_subsidies", workbook({{"对比导入", {{"户名", "身份证"}, {"张三", "1"}}}}),
       "种田补贴导入必须填写年度"},
  };
  for (const auto& c : cases) {
    // Both routes must refuse a file with the same words, so that a clerk does not get past the
    // comparison and then fail at the replacement.
    for (const std::string route : {"compare", "replace"}) {
      Reply r = upload(svc(), "/api/import/" + route + "/" + c.kind, c.bytes, admin_);
      EXPECT_EQ(r.status, 400) << c.what << " " << route << ": " << r.raw;
      EXPECT_EQ(r.body["detail"], c.detail) << c.what << " " << route;
    }
  }
  Reply unknown = upload(svc(), "/api/import/compare/users", workbook({{"Sheet1", {{"a"}, {"b"}}}}), admin_);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body["detail"], "不支持的导入类型");
  // The comparison writes nothing, yet it is refused to a viewer, unlike the list of kinds and the
  // templates.
  Reply viewer = compare("houses", file("houses", {person("houses", 1)}), svc().token_for("viewer"));
  EXPECT_EQ(viewer.status, 403);
  EXPECT_EQ(viewer.body["detail"], "只读账号无写权限");
}

TEST_P(CompareImport, DataRowsBeyondTheImportCapAreRefused) {
  std::vector<std::vector<std::string>> rows = {{"楼栋", "地址"}};
  // The header is not counted: 20001 data rows are one more than the cap of 20000.
  for (int i = 0; i < 20001; ++i) rows.push_back({"楼" + std::to_string(i), "村"});
  Reply r = compare("houses", workbook({{"对比导入", rows}}));
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body["detail"].get<std::string>().find("20000"), std::string::npos) << r.raw;
}

TEST_P(CompareImport, SheetsHeadersAndAliasesAreFoundWhereClerksPutThem) {
  // The instructions sheet first, the data on a sheet of another name.
  Reply named =
      compare("households", workbook({{"填写说明", {{"说明"}, {"随便"}}},
                                      {"数据", {{"组别", "户籍号", "户主姓名"}, {"一组", "001", "张三"}}}}));
  ASSERT_EQ(named.status, 200) << named.raw;
  // The instructions sheet has rows too, so a count of 1 shows that they were not taken for data.
  EXPECT_EQ(named.body["file_rows"], 1);
  // The number keeps its leading zeros. The headers 组别, 户籍号 and 户主姓名 are aliases that must end up
  // under the field keys.
  EXPECT_EQ(named.body["samples"]["added"][0]["row"]["household_no"], "001");
  EXPECT_EQ(named.body["samples"]["added"][0]["row"]["group_name"], "一组");
  EXPECT_EQ(named.body["samples"]["added"][0]["row"]["head_name"], "张三");

  // "Sheet1" is taken first, but its header names nothing: the next sheet
  // whose header does is read.
  Reply fallback =
      compare("houses", workbook({{"Sheet1", {{"甲"}, {"乙"}}},
                                  {"房屋", {{"楼栋", "门牌", "地址"}, {"A", "1", "x"}, {"B", "2", "y"}}}}));
  ASSERT_EQ(fallback.status, 200) << fallback.raw;
  EXPECT_EQ(fallback.body["file_rows"], 2);

  // An alias never takes a column the kind's own header names: "村民小组" of
  // the households template is group_name itself, and "户主" stays head_name
  // beside the alias "户主姓名" (the later column wins).
  Reply both = compare("households",
                       workbook({{"对比导入", {{"户号", "户主", "户主姓名"}, {"002", "李四", "王五"}}}}));
  ASSERT_EQ(both.status, 200) << both.raw;
  EXPECT_EQ(both.body["samples"]["added"][0]["row"]["head_name"], "王五");
}

TEST_P(CompareImport, StoredFlagsAgainstRawTextsCountAsChanges) {
  // The flag is stored as 0, while the file below writes the same meaning as 否.
  replaced("households", {person("households", 1)});
  FileRow row = person("households", 1);
  row["is_vacant"] = "否";
  Reply c = compare("households", file("households", {row}));
  ASSERT_EQ(c.status, 200) << c.raw;
  EXPECT_EQ(counts(c.body), "+0 ~1 -0 =0");
  const json diff = c.body["samples"]["changed"][0]["diff"];
  // The comparison sets the stored value against the text as typed and does not translate it
  // first, so 否 differs from 0. The file still matches its household, and the flag is the one
  // field listed.
  EXPECT_EQ(diff, json({{"is_vacant", {{"old", "0"}, {"new", "否"}}}}));
}

// None of the rows has a number, so the name has to identify them. Two people called 张小 live in
// households 001 and 002 and must not be taken for one.
TEST_P(CompareImport, ResidentsWithoutNumbersAreToldApartByNameWithinTheirHousehold) {
  FileRow a = {{"household_no", "001"},
               {"name", "张 大"},
               {"relation", "户主"},
               {"gender", "男"},
               {"life_status", "在世"}};
  FileRow b = {{"household_no", "001"},
               {"name", "张小"},
               {"relation", "子"},
               {"gender", "男"},
               {"life_status", "在世"}};
  FileRow c = {{"household_no", "002"},
               {"name", "张小"},
               {"relation", "户主"},
               {"gender", "男"},
               {"life_status", "在世"}};
  replaced("residents", {a, b, c});
  FileRow a2 = a;
  a2["name"] = "张大";  // the same person, typed without the blank
  FileRow b2 = b;
  b2["relation"] = "长子";
  Reply r = compare("residents", file("residents", {a2, b2, c}));
  ASSERT_EQ(r.status, 200) << r.raw;
  // The first row is matched without regard to the blank, but its name is still written
  // differently, so it counts as changed. The second changed its relation, and 张小 of household 002
  // is untouched.
  EXPECT_EQ(counts(r.body), "+0 ~2 -0 =1") << r.body["samples"].dump();
  EXPECT_EQ(r.body["duplicate_keys"], 0);
}

TEST_P(CompareImport, DuplicateKeysAreCountedAndTheLaterRowWins) {
  // The same house as the first row with another address, so both have one key.
  FileRow later = person("houses", 1);
  later["address"] = "后来的地址";
  Reply c = compare("houses", file("houses", {person("houses", 1), later, person("houses", 2)}));
  ASSERT_EQ(c.status, 200) << c.raw;
  // file_rows counts the rows as they stand, 3, while "added" counts distinct houses, 2; the
  // difference is the one duplicate key.
  EXPECT_EQ(c.body["file_rows"], 3);
  EXPECT_EQ(c.body["duplicate_keys"], 1);
  EXPECT_EQ(c.body["added"], 2);
  EXPECT_EQ(c.body["samples"]["added"][0]["row"]["address"], "后来的地址");
}

TEST_P(CompareImport, AResidentsFileCreatesMissingHouseholdsAndGroupsOnce) {
  // Neither the group nor household 900 exists yet, and both rows ask for them. The first row must
  // create them and the second must find them again.
  FileRow first = {{"group_name", "新三组"}, {"household_no", "900"}, {"name", "赵甲"}, {"relation", "户主"}};
  FileRow second = {{"group_name", "新三组"}, {"household_no", "900"}, {"name", "赵乙"}, {"relation", "妻"}};
  const json r = replaced("residents", {first, second});
  EXPECT_EQ(r["created"], 2);
  const auto households = sql_rows("SELECT id, head_name, group_id FROM households WHERE household_no='900'");
  ASSERT_EQ(households.size(), 1u);
  // The household takes its head's name from the resident rows, as the file has no separate
  // household data.
  EXPECT_EQ(households[0]["head_name"], "赵甲");
  EXPECT_EQ(count("village_groups WHERE name='新三组'"), 1);
  EXPECT_EQ(count("residents WHERE household_id=%s", {households[0]["id"]}), 2);
  const auto stored = sql_rows("SELECT gender, life_status FROM residents WHERE name='赵乙'");
  // The file gives neither a gender nor a life status, so these are the defaults.
  EXPECT_EQ(stored[0]["gender"], "未知");
  EXPECT_EQ(stored[0]["life_status"], "在世");
}

TEST_P(CompareImport, AResidentsReplacementTakesTheResidentArchivesAndTheRecycleBinWithIt) {
  replaced("residents", {person("residents", 1), person("residents", 2)});
  // Moves one resident to the recycle bin, where the row remains in the table with deleted_at set.
  sql_exec("UPDATE residents SET deleted_at='2024-01-01 00:00:00' WHERE name='居民2'");
  // Stored after the residents: replacing them later would have emptied this table again.
  replaced("veterans", {person("veterans", 1)});
  Reply c = compare("residents", file("residents", {person("residents", 3)}));
  EXPECT_EQ(c.body["db_rows"], 1);  // the recycle bin is no part of the comparison
  Reply r = replace("residents", file("residents", {person("residents", 3)}));
  ASSERT_EQ(r.status, 200) << r.raw;
  // Both stored rows go, the one in the recycle bin included, although the comparison had counted
  // one.
  EXPECT_EQ(r.body["deleted"], 2);
  EXPECT_EQ(count("residents"), 1);
  EXPECT_EQ(count("veterans"), 0);
}

TEST_P(CompareImport, AHouseholdsReplacementLeavesResidentsWithoutHouseholdAndEmptiesTheHouseholdArchives) {
  // This import also creates household R001, the one household that the replacement below reports
  // as deleted.
  replaced("residents", {person("residents", 1)});
  replaced("dibao_households", {person("dibao_households", 1)});
  replaced("tekun_households", {person("tekun_households", 1)});
  // The three household archives are filled before the households are replaced, so that there is
  // something to lose.
  replaced("head_onecards", {person("head_onecards", 1)});
  const json r = replaced("households", {person("households", 7)});
  EXPECT_EQ(r["deleted"], 1);
  // The resident stays but no longer points to a household, as the old one is gone and the file's
  // H007 is another.
  EXPECT_EQ(count("residents WHERE household_id IS NOT NULL"), 0);
  EXPECT_EQ(count("residents"), 1);
  for (const char* t : {"dibao_households", "tekun_households", "head_onecards"}) EXPECT_EQ(count(t), 0) << t;
  const auto h = sql_rows("SELECT household_no, land_area, is_vacant, group_id FROM households");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["household_no"], "H007");
  // The file names its group by text, so the import has to find or create 一组 and store its id.
  EXPECT_FALSE(h[0]["group_id"].is_null());
}

TEST_P(CompareImport, AFarmReplacementTouchesOnlyItsYears) {
  FileRow old_year = person("farm_subsidies", 1);
  // The same person appears in both years, which shows that the year, and not just the number,
  // tells the subsidies apart.
  old_year["year"] = "2023";
  replaced("farm_subsidies", {old_year});
  replaced("farm_subsidies", {person("farm_subsidies", 1), person("farm_subsidies", 2)});
  // One record for 2023 and two for 2024. The second import left the first year's row and its open
  // record alone.
  ASSERT_EQ(count("resident_benefits WHERE benefit_type='farm_subsidy' AND end_date IS NULL"), 3);
  const json r = replaced("farm_subsidies", {person("farm_subsidies", 2)});
  // Both rows of 2024 are deleted, even that of person 2, who is in the file and is written again.
  EXPECT_EQ(r["deleted"], 2);
  EXPECT_EQ(r["years"], json::array({2024}));
  EXPECT_EQ(count("farm_subsidies WHERE year=2023"), 1);
  EXPECT_EQ(count("farm_subsidies WHERE year=2024"), 1);
  // Person 1's 2024 record ends; their 2023 one and person 2's 2024 one stay.
  const auto open = sql_rows(
      "SELECT id_card, year, category, amount, unit, start_date FROM resident_benefits "
      "WHERE benefit_type='farm_subsidy' AND end_date IS NULL ORDER BY year");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["id_card"], id_card(1));
  EXPECT_EQ(open[0]["year"], 2023);
  EXPECT_EQ(open[1]["id_card"], id_card(2));
  EXPECT_EQ(open[1]["category"], "2024年度种田补贴");
  EXPECT_EQ(open[1]["unit"], "元/年");
  // The record starts with the first day of its subsidy year, not on the day of the import.
  EXPECT_EQ(open[1]["start_date"], "2024-01-01");
  EXPECT_EQ(
      sql_rows("SELECT detail FROM op_logs WHERE action='import' ORDER BY id DESC LIMIT 1")[0]["detail"],
      "replace deleted=2 created=1 errors=0 years=[2024]");
}

TEST_P(CompareImport, AnAllowanceRowOpensRecordsForEveryLivingMemberOfItsHousehold) {
  // A household of three: the head, a spouse, and a deceased father.
  replaced("residents",
           {{{"household_no", "001"}, {"name", "户主"}, {"id_card", id_card(1)}, {"relation", "户主"}},
            {{"household_no", "001"}, {"name", "配偶"}, {"id_card", id_card(2)}, {"relation", "妻"}},
            {{"household_no", "001"},
             {"name", "父亲"},
             {"id_card", id_card(3)},
             {"relation", "父"},
             {"life_status", "已故"}}});
  // The row names the head alone. The other members must be found through the household to which
  // the head's number leads.
  FileRow row = {
      {"head_name", "户主"}, {"id_card", id_card(1)}, {"monthly_amount", "0"}, {"category", "A类"}};
  replaced("dibao_households", {row});
  auto open = sql_rows(
      "SELECT id, name, amount, unit, category, source, source_ref FROM resident_benefits "
      "WHERE benefit_type='dibao' AND end_date IS NULL ORDER BY id");
  // The deceased father gets no record, so two of the three members remain.
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["name"], "户主");
  EXPECT_EQ(open[1]["name"], "配偶");
  EXPECT_TRUE(open[0]["amount"].is_null());  // an amount of 0 opens records without one
  EXPECT_EQ(open[0]["unit"], "元/月");
  EXPECT_EQ(open[0]["source"], "import");
  const auto stored = sql_rows("SELECT id, household_id FROM dibao_households");
  // The reference is the table name and the row's id, which leads from a record back to the
  // archive row that opened it.
  EXPECT_EQ(open[0]["source_ref"], "dibao_households:" + stored[0]["id"].dump());
  EXPECT_FALSE(stored[0]["household_id"].is_null());

  // The same row again: the head's record stays; the spouse's is not covered
  // by the file (another number), so it ends today and opens anew.
  replaced("dibao_households", {row});
  const auto all =
      sql_rows("SELECT id, name, end_date FROM resident_benefits WHERE benefit_type='dibao' ORDER BY id");
  // One record was kept, one was ended and one was opened anew. A run that opened records without
  // looking for existing ones would leave four.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["id"], open[0]["id"]);
  EXPECT_TRUE(all[0]["end_date"].is_null());
  EXPECT_FALSE(all[1]["end_date"].is_null());
  EXPECT_EQ(all[2]["name"], "配偶");
  EXPECT_TRUE(all[2]["end_date"].is_null());
}

TEST_P(CompareImport, SevereDisabilityOpensBothSubsidies) {
  FileRow severe = person("disabled_persons", 1, 1);  // 二级
  // A level of 二级 brings the nursing and living records. The living amount stays "0" as person()
  // gives it, to see what becomes of an amount of zero.
  severe["nursing_amount"] = "80";
  FileRow mild = person("disabled_persons", 2);  // 三级
  replaced("disabled_persons", {severe, mild});
  const auto rows = sql_rows(
      "SELECT benefit_type, category, amount, unit, id_card FROM resident_benefits ORDER BY benefit_type, "
      "id_card");
  // Both people get the general record, and person 1 two more for the severe level: 2 + 2 = 4.
  // Sorting by type and then by number fixes the indexes used below.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["benefit_type"], "disabled");
  EXPECT_EQ(rows[0]["category"], "肢体 二级");
  EXPECT_EQ(rows[1]["category"], "肢体 三级");
  EXPECT_EQ(rows[2]["benefit_type"], "disabled_living");
  // Here a zero is stored as the amount, while a dibao row with a zero opens its record without an
  // amount.
  EXPECT_EQ(rows[2]["amount"], 0.0);
  EXPECT_EQ(rows[3]["benefit_type"], "disabled_nursing");
  EXPECT_EQ(rows[3]["amount"], 80.0);
  EXPECT_EQ(rows[3]["category"], "二级");
  EXPECT_EQ(rows[3]["unit"], "元/月");
  EXPECT_EQ(rows[3]["id_card"], id_card(1));
}

TEST_P(CompareImport, PartyStatusesKeepWhatTheImportDoesNotKnow) {
  // Pairs of what the file says and what is stored. Short forms become the full status and a blank
  // becomes 正式党员, while texts the import has no rule for, such as 极积分子 or 委员, are kept as typed.
  const std::vector<std::pair<std::string, std::string>> cases = {{"", "正式党员"},
                                                                  {"正式", "正式党员"},
                                                                  {"预备", "预备党员"},
                                                                  {"积极分子", "入党积极分子"},
                                                                  {"发展对象", "入党积极分子"},
                                                                  {"极积分子", "极积分子"},
                                                                  {"委员", "委员"},
                                                                  {"预备党员", "预备党员"}};
  std::vector<FileRow> rows;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    FileRow r = person("party_members", static_cast<int>(i) + 1);
    r["party_status"] = cases[i].first;
    rows.push_back(r);
  }
  // One row without a branch, to see that no branch is made for an empty name.
  rows[1]["party_branch"] = "";
  replaced("party_members", rows);
  const auto stored =
      sql_rows("SELECT party_status, party_branch, party_branch_id FROM party_members ORDER BY id");
  ASSERT_EQ(stored.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(stored[i]["party_status"], cases[i].second) << i;
  // Seven rows name the same branch, which is created once and shared by them.
  EXPECT_EQ(count("party_branches WHERE name='第一支部'"), 1);
  EXPECT_TRUE(stored[1]["party_branch_id"].is_null());
  EXPECT_EQ(stored[0]["party_branch_id"], stored[2]["party_branch_id"]);
  const auto labels =
      sql_rows("SELECT benefit_label FROM resident_benefits WHERE benefit_type='party' ORDER BY id");
  // The benefit record is labelled with the status as stored, so the blank of the first row shows
  // as 正式党员 and the unknown text of the sixth as itself.
  EXPECT_EQ(labels[0]["benefit_label"], "正式党员");
  EXPECT_EQ(labels[5]["benefit_label"], "极积分子");
}

TEST_P(CompareImport, RowErrorsAreListedWhileTheOtherRowsAreWritten) {
  std::vector<FileRow> rows;
  // Sixty rows are more than the fifty messages an answer lists, and they share household 777 so
  // that a trace of them would be easy to find.
  for (int i = 0; i < 60; ++i) rows.push_back({{"household_no", "777"}, {"relation", "户主"}});  // no name
  rows.push_back({{"household_no", "778"}, {"name", "有名字"}});
  // Sixty-five characters are more than the name may have, so this row fails although its name is
  // filled in.
  rows.push_back({{"name", std::string(65, 'x')}});
  const json r = replaced("residents", rows);
  EXPECT_EQ(r["created"], 1);
  ASSERT_EQ(r["errors"].size(), 50u);
  // 60 nameless rows and the overlong name make 61 failures. The list of messages stops at 50, but
  // the number of failed rows does not.
  EXPECT_EQ(r["failed"], 61);
  // Rows are numbered from the first data row, so the template's own rows do not shift the count.
  EXPECT_EQ(r["errors"][0], "第1行：缺少姓名");
  EXPECT_EQ(r["errors"][49], "第50行：缺少姓名");
  // A failed row leaves nothing of itself: no household was made for them.
  EXPECT_EQ(count("households WHERE household_no='777'"), 0);
  EXPECT_EQ(count("households WHERE household_no='778'"), 1);
  EXPECT_EQ(
      sql_rows("SELECT detail FROM op_logs WHERE action='import' ORDER BY id DESC LIMIT 1")[0]["detail"],
      "replace deleted=0 created=1 errors=61 years=[]");

  // Overlong text and numbers past their columns fail the row alike on both engines.
  const json v = replaced(
      "veterans",
      {{{"name", "甲"}, {"id_card", std::string(33, '1')}}, {{"id_card", id_card(9)}}, {{"name", "乙"}}});
  EXPECT_EQ(v["created"], 0);
  // Three ways to fail: a number of 33 characters, a number that no resident has, and a name
  // without a number that matches nobody.
  EXPECT_EQ(v["errors"],
            json::array({"第1行：「身份证号」不能超过 32 个字符", "第2行：缺少姓名，且无法从身份证匹配居民",
                         "第3行：缺少姓名或身份证，且未匹配到居民"}));
  const json d = replaced("dibao_households",
                          {{{"head_name", "丙"}, {"id_card", id_card(1)}, {"monthly_amount", "1e12"}}});
  EXPECT_EQ(d["errors"], json::array({"第1行：「月保障金」超出范围"}));
  // A unit alone does not say where a house is; the building or the address has to be given.
  const json h = replaced("houses", {{{"unit", "1"}}});
  EXPECT_EQ(h["errors"], json::array({"第1行：楼栋或地址至少填一项"}));
  const json hh = replaced("households", {{{"household_no", "5"}}});
  EXPECT_EQ(hh["errors"], json::array({"第1行：缺少户主姓名"}));
  // A file without a name column still writes its rows (the name is empty).
  Reply cards =
      replace("head_onecards", workbook({{"对比导入", {{"身份证号", "银行账号"}, {id_card(3), "6222"}}}}));
  EXPECT_EQ(cards.body["created"], 1) << cards.raw;
}

// The day of death may be today but not later. Both sides of that limit are tested with dates
// taken from the service's own clock, so the test does not age.
TEST_P(CompareImport, ADeathAfterTodayFailsItsRow) {
  const std::string today = clock::today_text();
  FileRow later = person("residents", 1);
  later["life_status"] = "去世";
  later["death_date"] = days_after(today, 1);
  FileRow now = person("residents", 2);
  now["life_status"] = "去世";
  now["death_date"] = today;
  const json r = replaced("residents", {later, now});
  EXPECT_EQ(r["created"], 1);
  EXPECT_EQ(r["errors"], json::array({"第1行：去世日期不能晚于今天"}));
  // Just the resident who died today is stored, with the date unchanged.
  EXPECT_EQ(sql_rows("SELECT name, death_date FROM residents"),
            (std::vector<db::Row>{{{"name", "居民2"}, {"death_date", today}}}));
}

TEST_P(CompareImport, ArchiveRowsTakeTheirResidentFromTheRegistry) {
  replaced("residents", {person("residents", 1)});
  const auto rid = sql_rows("SELECT id FROM residents")[0]["id"];
  // The row has no name. The number leads to the resident, who supplies it, and the short 现役 is
  // stored as 现役军人.
  replaced("veterans", {{{"id_card", id_card(1)}, {"service_status", "现役"}}});
  const auto v = sql_rows("SELECT resident_id, name, service_status FROM veterans");
  EXPECT_EQ(v[0]["resident_id"], rid);
  EXPECT_EQ(v[0]["name"], "居民1");
  EXPECT_EQ(v[0]["service_status"], "现役军人");
  const auto b = sql_rows("SELECT resident_id, benefit_label, start_date FROM resident_benefits");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["resident_id"], rid);
  EXPECT_EQ(b[0]["benefit_label"], "退役军人优待");

  // A card number is given but no bank account, and the status is one that the import translates.
  replaced("head_onecards",
           {{{"head_name", "居民1"}, {"id_card", id_card(1)}, {"card_no", "6222"}, {"status", "未发卡"}}});
  const auto card = sql_rows("SELECT household_id, card_no, bank_account, status FROM head_onecards");
  // The card number also serves as the account when the file has none, and the benefit record
  // below carries it as its category.
  EXPECT_EQ(card[0]["bank_account"], "6222");
  EXPECT_EQ(card[0]["status"], "未登记");
  // The household is not in the file; it is reached through the resident with this number.
  EXPECT_FALSE(card[0]["household_id"].is_null());
  EXPECT_EQ(
      sql_rows("SELECT benefit_label, category FROM resident_benefits WHERE benefit_type='head_card'")[0],
      json({{"benefit_label", "一卡通（银行账号）"}, {"category", "6222"}}));
}

// A failure that is no fault of a row leaves every table as it was.
TEST_P(CompareImport, AReplacementIsAllOrNothing) {
  replaced("residents", {person("residents", 1), person("residents", 2)});
  replaced("veterans", {person("veterans", 1)});
  // The trigger writes to a table that does not exist, which is noticed when the trigger is used
  // and not when it is created. The two engines differ in syntax: one takes the condition in a
  // WHEN clause, the other inside the body.
  if (GetParam() == Backend::sqlite) {
    sql_exec(
        "CREATE TRIGGER break_import AFTER INSERT ON residents WHEN NEW.name='居民5' "
        "BEGIN INSERT INTO no_such_table VALUES (1); END");
  } else {
    sql_exec(
        "CREATE TRIGGER break_import AFTER INSERT ON residents FOR EACH ROW "
        "BEGIN IF NEW.name='居民5' THEN INSERT INTO no_such_table VALUES (1); END IF; END");
  }
  // Taken with all columns, ids included, so that old rows deleted and written again would not
  // pass for untouched ones.
  const auto residents = sql_rows("SELECT * FROM residents ORDER BY id");
  const auto households = sql_rows("SELECT * FROM households ORDER BY id");
  Reply r = replace("residents", file("residents", {person("residents", 4), person("residents", 5)}));
  // An error of the database itself is not listed as a row error with status 200; it ends the
  // whole import.
  EXPECT_EQ(r.status, 500) << r.raw;
  EXPECT_EQ(sql_rows("SELECT * FROM residents ORDER BY id"), residents);
  // No household made for person 4 or 5 may be left behind.
  EXPECT_EQ(sql_rows("SELECT * FROM households ORDER BY id"), households);
  // Replacing residents also empties their archives, so this row shows that the cascade is undone
  // too.
  EXPECT_EQ(count("veterans"), 1);
}

// Instantiates the suite for both engines; AReplacementIsAllOrNothing reads the engine from
// GetParam().
TAMSU_ON_BOTH_ENGINES(CompareImport);

}  // namespace
}  // namespace tamsu::testing
