// Registry workbooks: the watermarked export of the lists (masked as the lists
// mask), the import templates and the plain import of houses, households and
// residents, on both database engines.
#include "api/registry/spreadsheets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/shared/xlsx_response.h"
#include "api/util/clock.h"
#include "api/util/text.h"
#include "api/util/xlsx_reader.h"
#include "api/util/xlsx_writer.h"
#include "tests/helpers/days.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::Reply;
using tamsu::testing::TempDir;
using tamsu::testing::TestService;

// Column order is part of the check: the tests below read cells by index into this row, with 0 the
// id, 3 the name, 6 the identity number, 7 the phone and 8 the gender. A column added in the
// middle shifts those indexes too.
const std::vector<std::string> kResidentHeaders = {
    "编号",     "村民小组", "户号",     "姓名",     "与户主关系", "年龄",     "身份证号",
    "手机号",   "性别",     "出生日期", "民族",     "学历",       "身份信息", "务工信息",
    "户籍户ID", "在世状态", "去世日期", "去世原因", "房屋地址",   "专项身份", "备注"};

// Binary mode keeps the bytes of a workbook unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turning the whole row into a vector lets one comparison check the values, their order and the
// number of cells.
std::vector<std::string> texts(const xlsx::Sheet& sheet, std::size_t row) {
  std::vector<std::string> out;
  for (const auto& c : sheet.row(row)) out.push_back(c.text());
  return out;
}

// A workbook of text rows (the first sheet), as an operator fills one in.
std::string workbook(const std::vector<std::vector<std::string>>& rows) {
  xlsx::Writer w;
  auto& s = w.add_sheet("Sheet1");
  // Row index 0 becomes sheet row 1, so rows[1] is the row that import messages call 第2行.
  for (std::uint32_t r = 0; r < rows.size(); ++r) s.row(r, rows[r]);
  return w.finish();
}

// A ZIP package of the given parts.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& parts) {
  // The archive is built in memory through a growing libzip buffer source, then read back from
  // that same source, so no temporary file is needed.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's reference to the source. This extra reference keeps the
  // buffer alive so the finished bytes can still be read.
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The final 0 tells libzip not to free the data, which it does not copy either. The strings in
  // parts must therefore outlive zip_close, where the entries are really written.
  for (const auto& [name, data] : parts)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), ZIP_FL_ENC_UTF_8);
  zip_close(z);
  zip_source_open(buffer);
  // Seeking to the end and asking for the position gives the archive's size, so the output string
  // can be allocated in one go before the read.
  zip_source_seek(buffer, 0, SEEK_END);
  const auto size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  // Drops the reference taken by zip_source_keep, which frees the buffer; out already holds its
  // own copy.
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// Shared fixture for the parameterised tests: it adds a multipart upload and two database
// shortcuts to the service, SQL helpers and administrator token of its base.
class SpreadsheetsTest : public tamsu::testing::ServiceTest {
 protected:
  // Builds the multipart body by hand with a single part named file and posts it to the import
  // route for the kind. An empty token means the administrator, so only permission checks need to
  // pass one.
  Reply upload(const std::string& kind, const std::string& bytes, const std::string& token = "") {
    // The same text must appear in the header and, with two leading dashes, in the body. It must
    // not occur in the uploaded bytes, or the part would end early.
    const std::string boundary = "----tamsu-test-boundary-7d3f";
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"导入.xlsx\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" +
                       bytes + "\r\n--" + boundary + "--\r\n";
    return svc().raw("POST", "/api/import/" + kind, body,
                     {{"Authorization", "Bearer " + (token.empty() ? admin_ : token)},
                      {"Content-Type", "multipart/form-data; boundary=" + boundary}});
  }

  std::int64_t count(const std::string& table) {
    // The table name is pasted into the statement, not bound, so pass only literals. The alias n
    // gives the column a fixed name to read on either engine.
    return sql_rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
  }

  // Gender and life status are fixed. 在世 matters because the default list filter, which the export
  // follows, leaves out the dead.
  void add_resident(const std::string& name, const std::string& id_card, const std::string& phone) {
    sql_exec(
        "INSERT INTO residents (name, id_card, phone, gender, life_status) VALUES (%s, %s, %s, '男', '在世')",
        {name, id_card, phone});
  }
};

TEST_P(SpreadsheetsTest, ExportIsWatermarkedAndMaskedAsTheListIs) {
  add_resident("张三", "430105199001011234", "13812345678");
  // Gives the administrator a display name that differs from the login, so the 操作人 and 账号 rows of
  // the info sheet cannot be mixed up unnoticed.
  db::write(svc().db(), [](db::Connection& c) {
    c.exec("UPDATE users SET display_name='王会计' WHERE username='admin'");
  });

  struct Case {
    std::string token;
    std::string id_card;
    std::string phone;
  };
  // One stored resident seen through two tokens. The viewer's identity number keeps the first four
  // and last four characters, and the phone keeps three and four: 13812345678 becomes 138****5678.
  const std::vector<Case> cases = {
      {admin_, "430105199001011234", "13812345678"},
      {svc().token_for("viewer"), "4301**********1234", "138****5678"},
  };
  for (const auto& c : cases) {
    Reply r = svc().get("/api/export/residents", c.token);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.headers["content-disposition"], "attachment; filename=\"residents.xlsx\"");
    xlsx::Reader book(r.raw);
    ASSERT_EQ(book.sheets().size(), 2u);
    EXPECT_EQ(book.sheets()[0].name, "residents");
    EXPECT_EQ(book.sheets()[1].name, "导出信息");
    const xlsx::Sheet sheet = book.read_sheet(0);
    // Five rows for one record: title at 0, headers at 1, the record at 2, a blank row at 3 and
    // the watermark at 4.
    ASSERT_EQ(sheet.row_count(), 5u);
    EXPECT_EQ(texts(sheet, 1), kResidentHeaders);
    EXPECT_EQ(sheet.at(2, 3).text(), "张三");
    EXPECT_EQ(sheet.at(2, 6).text(), c.id_card);
    EXPECT_EQ(sheet.at(2, 7).text(), c.phone);
    EXPECT_TRUE(sheet.row(3).empty());
    const std::string title = sheet.at(0, 0).text();
    const std::string mark = sheet.at(4, 0).text();
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix depends on the operator and is left open.
    EXPECT_EQ(title.rfind("塔穗系统导出 · 操作人：", 0), 0u) << title;
    EXPECT_NE(title.find(" · 模块：residents"), std::string::npos) << title;
    EXPECT_EQ(mark.rfind("【水印】导出人 ", 0), 0u) << mark;
    EXPECT_NE(mark.find(" / 仅限塔穗内部使用 请勿外传"), std::string::npos) << mark;
    const xlsx::Sheet info = book.read_sheet(1);
    EXPECT_EQ(texts(info, 0), (std::vector<std::string>{"系统", "塔穗系统"}));
    EXPECT_EQ(texts(info, 1), (std::vector<std::string>{"模块", "residents"}));
    // Rows 2 and 3 of this sheet name the operator and so differ between the two tokens; they are
    // checked after the loop for the administrator alone.
    EXPECT_EQ(info.at(5, 0).text(), "记录数");
    EXPECT_EQ(info.at(5, 1).text(), "1");
    EXPECT_EQ(texts(info, 6), (std::vector<std::string>{"说明", "本文件含操作人水印，仅供内部办公"}));
  }
  Reply admin = svc().get("/api/export/residents", admin_);
  const xlsx::Sheet info = xlsx::Reader(admin.raw).read_sheet(1);
  EXPECT_EQ(texts(info, 2), (std::vector<std::string>{"操作人", "王会计"}));
  EXPECT_EQ(texts(info, 3), (std::vector<std::string>{"账号", "admin"}));
  const auto logs = sql_rows("SELECT detail FROM op_logs WHERE action='export' AND target_type='residents'");
  ASSERT_FALSE(logs.empty());
  // A default export logs the search text and the number of matches. No search was given, so
  // nothing follows q=.
  EXPECT_EQ(logs.back()["detail"], "q= rows=1");
}

TEST_P(SpreadsheetsTest, ExportWritesAtMost500RowsButCountsAll) {
  std::vector<db::Params> rows;
  // 800 is above the default limit of 500, so the written and the matching counts must differ.
  for (int i = 0; i < 800; ++i) rows.push_back({"居民" + std::to_string(i)});
  db::write(svc().db(), [&](db::Connection& c) {
    c.cursor()->executemany("INSERT INTO residents (name, gender, life_status) VALUES (%s, '女', '在世')",
                            rows);
  });
  Reply r = svc().get("/api/export/residents", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  xlsx::Reader book(r.raw);
  const xlsx::Sheet sheet = book.read_sheet(0);
  // Title and headers, 500 records, then the blank row and the watermark: 504 rows.
  EXPECT_EQ(sheet.row_count(), 2u + 500u + 2u);
  // Records start at index 2, so the 500th sits at 501 and the blank separator at 502.
  EXPECT_FALSE(sheet.at(501, 3).empty());
  EXPECT_TRUE(sheet.row(502).empty());
  // The info sheet reports the 800 matches, not the 500 rows written. The two response headers
  // carry both figures, so a caller can tell that the export was cut.
  EXPECT_EQ(book.read_sheet(1).at(5, 1).text(), "800");
  EXPECT_EQ(r.headers["x-export-rows"], "500");
  EXPECT_EQ(r.headers["x-export-total"], "800");
}

TEST_P(SpreadsheetsTest, ExportOfAllMatchesWritesEveryOneInListOrderFilteredAndMasked) {
  // 1,205 residents: women and men in turn, and five dead women the default
  // life-status filter leaves out.
  std::vector<db::Params> rows;
  // Even numbers are women and odd ones men. Numbers 0 to 1199 are living, 600 of each gender, and
  // 1200 to 1204 are dead, which gives the expected counts of 600 and 1200.
  for (int i = 0; i < 1205; ++i) {
    char id_card[24];
    // Fourteen fixed digits plus a four-digit counter make 18 characters, which fit the buffer
    // with the terminator and give each resident a different number.
    std::snprintf(id_card, sizeof id_card, "43010519900101%04d", i);
    rows.push_back({"居民" + std::to_string(i), id_card, "1381234" + std::to_string(1000 + i),
                    i % 2 ? "男" : "女", i >= 1200 ? "去世" : "在世"});
  }
  db::write(svc().db(), [&](db::Connection& c) {
    c.cursor()->executemany(
        "INSERT INTO residents (name, id_card, phone, gender, life_status) VALUES (%s, %s, %s, %s, %s)",
        rows);
    // Also more than the default limit of 500, so a houses export that ignored scope=all would
    // come out short.
    for (int i = 0; i < 1100; ++i)
      c.exec("INSERT INTO houses (building, address) VALUES (%s, '村东')", {"楼" + std::to_string(i)});
  });
  const std::string viewer = svc().token_for("viewer");

  // One export request with the count it must report. An empty list means there is no list to
  // compare with, and only the uniqueness of the ids is checked.
  struct Case {
    std::string query;
    std::string token;
    std::string list;  // the same list, in one page
    std::size_t rows;
    bool masked;
  };
  // A page size of 2000 is above every expected count, so the list arrives in one page and can be
  // compared with the export index by index.
  const std::vector<Case> cases = {
      {"/api/export/residents?scope=all&gender=女", admin_, "/api/residents?gender=女&page_size=2000", 600,
       false},
      {"/api/export/residents?scope=all", viewer, "/api/residents?page_size=2000", 1200, true},
      {"/api/export/houses?scope=all", admin_, "", 1100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Reply r = svc().get(c.query, c.token);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.headers["x-export-rows"], std::to_string(c.rows));
    EXPECT_EQ(r.headers["x-export-total"], std::to_string(c.rows));
    xlsx::Reader book(r.raw);
    const xlsx::Sheet sheet = book.read_sheet(0);
    // For 600 records they fill indexes 2 to 601, the blank row is 602 and the watermark 603,
    // which makes 604 rows.
    ASSERT_EQ(sheet.row_count(), 2u + c.rows + 2u);
    EXPECT_TRUE(sheet.row(2 + c.rows).empty());
    EXPECT_EQ(sheet.at(3 + c.rows, 0).text().rfind("【水印】导出人 ", 0), 0u);
    EXPECT_EQ(book.read_sheet(1).at(5, 1).text(), std::to_string(c.rows));

    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.rows; ++i) ids.push_back(sheet.at(2 + i, 0).text());
    if (c.list.empty()) {
      // A set drops repeats, so its size equals the row count only if no id was written twice, for
      // instance where one batch of rows meets the next.
      EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), c.rows) << "no row twice";
      continue;
    }
    // Each one once, in the list's order, with what the list shows.
    const json items = svc().get(c.list, c.token).body["items"];
    ASSERT_EQ(items.size(), c.rows);
    for (std::size_t i = 0; i < c.rows; ++i) {
      // The list gives the id as JSON while the sheet gives text, hence the conversion. This is an
      // ASSERT because after one row out of step the remaining comparisons would only add noise.
      ASSERT_EQ(ids[i], text::as_text(items[i]["id"])) << i;
      EXPECT_EQ(sheet.at(2 + i, 6).text(), items[i]["id_card"]) << i;
      EXPECT_EQ(sheet.at(2 + i, 7).text(), items[i]["phone"]) << i;
      // With the gender filter each row must be 女, whatever the list answers; without it the
      // list's own value is the reference.
      EXPECT_EQ(sheet.at(2 + i, 8).text(),
                c.query.find("gender") != std::string::npos ? "女" : items[i]["gender"]);
      // Ties masking to the token: an asterisk must be present for the viewer and absent for the
      // administrator. Comparing with the list alone would pass if both masked wrongly in the same
      // way.
      EXPECT_EQ(sheet.at(2 + i, 6).text().find('*') != std::string::npos, c.masked) << i;
    }
  }
  const auto logs = sql_rows("SELECT detail FROM op_logs WHERE action='export' ORDER BY id");
  // One entry for each case above, in order of id, so the first belongs to the women-only export.
  // With scope=all the detail also carries the number written.
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0]["detail"], "q= rows=600 written=600");

  // An unknown scope is refused instead of falling back to the first 500 rows, so a mistyped value
  // cannot pass a partial file off as a full one.
  Reply bad = svc().get("/api/export/residents?scope=every", admin_);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["detail"], "导出范围只能是 all（全部匹配）或留空（前 500 条）");
}

TEST_P(SpreadsheetsTest, ExportFollowsTheListFilters) {
  db::write(svc().db(), [](db::Connection& c) {
    c.exec("INSERT INTO houses (building, unit, room_no, address) VALUES ('A栋', '1', '101', '村东')");
    c.exec("INSERT INTO houses (building, unit, room_no, address) VALUES ('B栋', '2', '202', '村西')");
  });
  // The filter value B finds the stored B栋, so the match is on part of the text, not on equality.
  Reply r = svc().get("/api/export/houses?building=B", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const xlsx::Sheet sheet = xlsx::Reader(r.raw).read_sheet(0);
  EXPECT_EQ(texts(sheet, 1),
            (std::vector<std::string>{"编号", "楼栋", "单元", "门牌", "地址", "备注", "纬度", "经度"}));
  // Two rows above and two below leave room for exactly one record, so A栋 was filtered out.
  EXPECT_EQ(sheet.row_count(), 5u);
  EXPECT_EQ(sheet.at(2, 1).text(), "B栋");
}

TEST_P(SpreadsheetsTest, UnsupportedKindsAreRefused) {
  struct Case {
    std::string method, path;
    int status;
    std::string detail;
  };
  // An unknown export kind answers 404, while an unknown template or import kind answers 400.
  const std::vector<Case> cases = {
      {"GET", "/api/export/users", 404, "不支持导出该模块"},
      {"GET", "/api/import/template/veterans", 400, "仅支持房屋/户籍户/居民模板"},
      {"POST", "/api/import/veterans", 400, "仅支持导入房屋/户籍户/居民"},
  };
  for (const auto& c : cases) {
    // For POST the path in the table serves only as a label in failure messages, since upload
    // builds its own address from the kind.
    Reply r = c.method == "GET" ? svc().get(c.path, admin_) : upload("veterans", workbook({{"姓名"}, {"x"}}));
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body.value("detail", ""), c.detail) << c.path;
  }
  // The workbook has a known header and a data row, so the 403 comes from the viewer's rights and
  // not from the content.
  EXPECT_EQ(upload("houses", workbook({{"楼栋"}, {"A"}}), svc().token_for("viewer")).status, 403);
  // Every archive exports.
  for (const char* kind : {"veterans", "party_members", "dibao_households", "tekun_households",
                           "disabled_persons", "households"})
    EXPECT_EQ(svc().get(std::string("/api/export/") + kind, admin_).status, 200) << kind;
}

TEST_P(SpreadsheetsTest, FilledTemplateImportsFromRowThree) {
  Reply t = svc().get("/api/import/template/residents", admin_);
  ASSERT_EQ(t.status, 200) << t.raw;
  EXPECT_EQ(t.headers["content-disposition"], "attachment; filename=\"template_residents.xlsx\"");
  xlsx::Reader tpl(t.raw);
  EXPECT_EQ(tpl.sheets()[0].name, "导入模板");
  const xlsx::Sheet sheet = tpl.read_sheet(0);
  // Row 0 holds the Chinese headers and row 1 the field names, so an operator's data begins at
  // index 2, which is sheet row 3.
  ASSERT_EQ(sheet.row_count(), 2u);
  const auto headers = texts(sheet, 0);
  const auto fields = texts(sheet, 1);
  EXPECT_EQ(fields, (std::vector<std::string>{"group_name", "household_no", "name", "relation", "id_card",
                                              "phone", "gender", "birth_date", "ethnicity", "education",
                                              "identity_info", "work_info", "household_id", "life_status",
                                              "death_date", "death_cause", "remark"}));

  // The operator fills the downloaded columns; a birth date typed as a date.
  xlsx::Writer w;
  auto& s = w.add_sheet("导入模板");
  s.row(0, headers);
  s.row(1, fields);
  // Finds the column by field name, so the rows below may list their fields in any order and leave
  // some out. A name missing from the template would land one column past the last, so use only
  // template fields. The birth date goes in as a real date cell, not as text.
  auto put = [&](std::uint32_t row, const std::string& field, const std::string& value) {
    const auto col =
        static_cast<std::uint16_t>(std::find(fields.begin(), fields.end(), field) - fields.begin());
    if (field == "birth_date")
      s.date(row, col, value, xlsx::DateMode::Date);
    else
      s.text(row, col, value);
  };
  // Records start at sheet row 3, so the one without a name is row 5 and the repeated identity
  // number is row 6. The other three must be imported.
  const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
      {{"name", "李大"},
       {"household_no", "H-900"},
       {"group_name", "新五组"},
       {"relation", "户主"},
       {"id_card", "430105196001011111"},
       {"birth_date", "1960-01-01"},
       {"gender", "男"},
       {"life_status", "健在"}},
      {{"name", "李二"},
       {"household_no", "H-900"},
       {"group_name", "新五组"},
       {"gender", "女士"},
       {"life_status", "已故"}},
      {{"household_no", "H-901"}},
      {{"name", "李三"}, {"id_card", "430105196001011111"}},
      {{"name", "王五"},
       {"household_no", "H-902"},
       {"group_name", "新五组"},
       {"life_status", "去世"},
       {"death_date", "2020-02-02"}},
  };
  for (std::uint32_t i = 0; i < rows.size(); ++i)
    for (const auto& [f, v] : rows[i]) put(2 + i, f, v);

  Reply r = upload("residents", w.finish());
  ASSERT_EQ(r.status, 200) << r.raw;
  // A bad row is skipped with its sheet row number and does not stop those after it: 王五 in row 7
  // still gets in.
  EXPECT_EQ(r.body, (json{{"created", 3},
                          {"skipped", 2},
                          {"errors", {"第5行缺少姓名", "第6行身份证重复：430105196001011111"}}}));

  // LEFT JOIN keeps a resident whose household or group was not created, so such a failure shows
  // up as a null here and not as a missing row.
  const auto people = sql_rows(
      "SELECT r.name, r.gender, r.life_status, r.birth_date, r.death_date, h.household_no, h.head_name, "
      "g.name AS group_name FROM residents r LEFT JOIN households h ON h.id=r.household_id "
      "LEFT JOIN village_groups g ON g.id=h.group_id ORDER BY r.id");
  ASSERT_EQ(people.size(), 3u);
  struct Expect {
    std::string name, gender, life, household_no;
  };
  // The spellings in the file are mapped to the stored ones: 健在 becomes 在世 and 已故 becomes 去世. 女士
  // is not taken as a gender and becomes 未知, as does an empty cell.
  const std::vector<Expect> expected = {
      {"李大", "男", "在世", "H-900"}, {"李二", "未知", "去世", "H-900"}, {"王五", "未知", "去世", "H-902"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(people[i]["name"], expected[i].name);
    EXPECT_EQ(people[i]["gender"], expected[i].gender);
    EXPECT_EQ(people[i]["life_status"], expected[i].life);
    EXPECT_EQ(people[i]["household_no"], expected[i].household_no);
    EXPECT_EQ(people[i]["group_name"], "新五组");
  }
  EXPECT_EQ(people[0]["head_name"], "李大");
  // 李二 joined the household that the first row created under H-900, so the same head appears for
  // both.
  EXPECT_EQ(people[1]["head_name"], "李大");
  // Only the first ten characters are compared, so a time part after the date would not matter.
  EXPECT_EQ(text::cut(people[0]["birth_date"].get<std::string>(), 10), "1960-01-01");
  EXPECT_TRUE(people[1]["birth_date"].is_null());
  EXPECT_EQ(text::cut(people[2]["death_date"].get<std::string>(), 10), "2020-02-02");
  // H-900 is shared by two residents and H-902 is new. H-901 stood only in the row without a name,
  // so a skipped row must not create its household.
  EXPECT_EQ(count("households"), 2);
  EXPECT_EQ(count("village_groups"), 1);

  // The stored birth date is a plain date: the list's own date filters find it.
  Reply list = svc().get("/api/residents?q=%E6%9D%8E%E5%A4%A7", admin_);
  ASSERT_EQ(list.body["items"].size(), 1u) << list.raw;
  EXPECT_EQ(list.body["items"][0]["birth_date"], "1960-01-01");
  const auto logs = sql_rows("SELECT detail FROM op_logs WHERE action='import' AND target_type='residents'");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["detail"], "created=3 skipped=2");
}

TEST_P(SpreadsheetsTest, HouseholdRowsWithATakenNumberAreSkippedOthersImported) {
  // Takes number 001 in advance and adds one house, whose id the rows below expect to be 1.
  db::write(svc().db(), [](db::Connection& c) {
    c.exec("INSERT INTO households (household_no, head_name) VALUES ('001', '老户')");
    c.exec("INSERT INTO houses (building) VALUES ('A栋')");
  });
  // Four ways through the import: a taken number, a valid house id, a house id that is not a
  // number, and one too large to store. The unknown column must be ignored.
  Reply r = upload("households", workbook({{"户号", "户主", "村民小组", "房屋ID", "unknown"},
                                           {"001", "重复", "三组", "", "x"},
                                           {"002", "赵一", "三组", "1", "x"},
                                           {"003", "赵二", "三组", "第1号", ""},
                                           {"004", "赵三", "四组", "123456789012345678901234", ""}}));
  ASSERT_EQ(r.status, 200) << r.raw;
  // A row failing half-way leaves nothing behind: no group 四组.
  EXPECT_EQ(r.body,
            (json{{"created", 2},
                  {"skipped", 2},
                  {"errors", {"第2行户号重复：001", "第5行失败：编号超出范围：123456789012345678901234"}}}));
  const auto rows = sql_rows(
      "SELECT h.household_no, h.house_id, g.name AS group_name FROM households h "
      "LEFT JOIN village_groups g ON g.id=h.group_id WHERE h.household_no<>'001' ORDER BY h.id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["house_id"], 1);
  // 第1号 is not a plain number, so the house stays empty, yet the household is still imported. Only
  // the number that is out of range fails its row.
  EXPECT_TRUE(rows[1]["house_id"].is_null());
  EXPECT_EQ(rows[0]["group_name"], "三组");
  EXPECT_EQ(rows[1]["group_name"], "三组");
  // Two imported rows name 三组, and the second must reuse the group made by the first.
  EXPECT_EQ(count("village_groups"), 1);
}

TEST_P(SpreadsheetsTest, ErrorsListTheFirst30ButCountAll) {
  std::vector<std::vector<std::string>> rows = {{"姓名", "户号"}};
  // Each row has a household number but no name, so each one fails for the same reason.
  for (int i = 0; i < 35; ++i) rows.push_back({"", std::to_string(1000 + i)});
  Reply r = upload("residents", workbook(rows));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["created"], 0);
  EXPECT_EQ(r.body["skipped"], 35);
  ASSERT_EQ(r.body["errors"].size(), 30u);
  // The loop index i lies in sheet row i + 2, so the thirtieth message, for i = 29, names row 31.
  EXPECT_EQ(r.body["errors"][29], "第31行缺少姓名");
  // The household numbers of the skipped rows must not have created households.
  EXPECT_EQ(count("households"), 0);
}

TEST_P(SpreadsheetsTest, ImportedDeathAfterTodayIsSkipped) {
  const std::string today = clock::today_text();
  // Tests both sides of the limit: tomorrow is refused and today accepted. The third row has no
  // date of death and must not be caught by the check.
  Reply r = upload("residents", workbook({{"姓名", "在世状态", "去世日期"},
                                          {"甲", "去世", tamsu::testing::days_after(today, 1)},
                                          {"乙", "去世", today},
                                          {"丙", "在世", ""}}));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["created"], 2);
  EXPECT_EQ(r.body["errors"], json::array({"第2行去世日期不能晚于今天"}));
  EXPECT_EQ(sql_rows("SELECT name FROM residents ORDER BY id"),
            (std::vector<db::Row>{{{"name", "乙"}}, {{"name", "丙"}}}));
}

TEST_P(SpreadsheetsTest, ReimportedExportIsNotRecognised) {
  db::write(svc().db(), [](db::Connection& c) { c.exec("INSERT INTO houses (building) VALUES ('A栋')"); });
  Reply e = svc().get("/api/export/houses", admin_);
  ASSERT_EQ(e.status, 200);
  // The first row of an export is the watermark title, with the headers one row below, so the
  // upload has no usable header row.
  Reply r = upload("houses", e.raw);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("detail", ""), "表头无法识别，请先下载模板");
  EXPECT_EQ(count("houses"), 1);
  // The same columns under a header row import.
  Reply ok = upload("houses", workbook({{"楼栋", "单元", "address"}, {"C栋", "3", "村北"}}));
  EXPECT_EQ(ok.body, (json{{"created", 1}, {"skipped", 0}, {"errors", json::array()}}));
}

TEST_P(SpreadsheetsTest, UnreadableOrEmptyUploadsImportNothing) {
  const std::string good = workbook({{"楼栋"}, {"A栋"}});
  // A ZIP that opens and has a workbook part, but lists no sheets, so it gets past the ZIP stage
  // and must fail later.
  const std::string no_sheet = zip_of({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>"},
  });
  struct Case {
    std::string what, bytes, detail;
  };
  // The first three cannot be read as a workbook and share one message. The last two are readable
  // and get messages that tell the operator what to change.
  const std::vector<Case> cases = {
      {"not a ZIP", "姓名,身份证号\n张三,1\n", "无法读取 Excel 文件"},
      {"truncated", good.substr(0, good.size() / 2), "无法读取 Excel 文件"},
      {"no sheet", no_sheet, "无法读取 Excel 文件"},
      {"header only", workbook({{"楼栋"}}), "表格无数据"},
      {"unknown header", workbook({{"名称"}, {"A栋"}}), "表头无法识别，请先下载模板"},
  };
  for (const auto& c : cases) {
    Reply r = upload("houses", c.bytes);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.body.value("detail", ""), c.detail) << c.what;
  }
  EXPECT_EQ(count("houses"), 0);
}

TEST_P(SpreadsheetsTest, BlankRowsAreNoRecordsAndTooManyRowsAreRefused) {
  // One stray value a million rows down: the rows between are blank, not a
  // million empty houses.
  {
    xlsx::Writer w;
    auto& s = w.add_sheet("Sheet1");
    s.row(0, {"楼栋", "备注"});
    s.row(1, {"A栋", ""});
    // A cell holding only spaces counts as blank, so this row must not become a house.
    s.text(5, 1, "   ");
    // Index 1048575 is the last row an xlsx sheet can have. The row has only a remark and no
    // building, yet it counts as a record, which brings the total to two.
    s.text(1048575, 1, "末行备注");
    Reply r = upload("houses", w.finish());
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["created"], 2);
    EXPECT_EQ(count("houses"), 2);
  }
  // Past 20,000 data rows the whole file is refused and nothing is written.
  {
    xlsx::Writer w;
    auto& s = w.add_sheet("Sheet1");
    s.row(0, {"楼栋"});
    // Rows 1 to 20001 are one more than the limit, with the header not counted.
    for (std::uint32_t r = 1; r <= 20001; ++r) s.text(r, 0, "B栋");
    Reply r = upload("houses", w.finish());
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.value("detail", ""), "数据行过多（超过 20000 行），请分批导入");
    // Both blocks use the same database, so 2 is the count left by the first; none of the 20,001
    // rows may have been added to it.
    EXPECT_EQ(count("houses"), 2);
  }
}

TEST_P(SpreadsheetsTest, ImportedIdentityNumbersAreStoredNormalised) {
  const std::string typed = "11010119900307123x";
  // The spaces and the lower-case x stand for hand-typed input; the stored value must have
  // neither.
  Reply r = upload("residents", workbook({{"姓名", "身份证号"}, {"甲", " " + typed + " "}}));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(sql_rows("SELECT id_card FROM residents")[0]["id_card"], "11010119900307123X");
  // The same person typed into the form is a duplicate, whichever case.
  auto again = svc().post("/api/residents", {{"name", "乙"}, {"id_card", "11010119900307123X"}}, admin_);
  EXPECT_EQ(again.status, 400);
  // And a second import of the lower-case form is a duplicate too.
  Reply twice = upload("residents", workbook({{"姓名", "身份证号"}, {"丙", typed}}));
  // The duplicate check has to compare the normalised form, since the lower-case text itself is
  // not what the database holds.
  EXPECT_EQ(twice.body["skipped"], 1);
}

TEST_P(SpreadsheetsTest, LibreOfficeWorkbookImportsItsKnownColumns) {
  // The path starts from this source file, which works only if the path given at compile time is
  // still valid where the test runs. Otherwise the fixture is looked for beside the directory
  // named by TAMSU_SQL_DIR.
  fs::path fixture = fs::path(__FILE__).parent_path() / "../../fixtures/xlsx/libreoffice_registry.xlsx";
  if (!fs::exists(fixture) && std::getenv("TAMSU_SQL_DIR"))
    fixture = fs::path(std::getenv("TAMSU_SQL_DIR")) / "../tests/fixtures/xlsx/libreoffice_registry.xlsx";
  ASSERT_TRUE(fs::exists(fixture)) << fixture;
  Reply r = upload("residents", slurp(fixture));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"created", 2}, {"skipped", 0}, {"errors", json::array()}}));
  const auto rows =
      sql_rows("SELECT name, id_card, birth_date, remark, gender, life_status FROM residents ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "张三Zhang San");
  EXPECT_EQ(rows[0]["id_card"], "110101199003071234");
  EXPECT_EQ(text::cut(rows[0]["birth_date"].get<std::string>(), 10), "1990-03-07");
  // Mixed Chinese and Latin text in one cell must come through whole, with its spaces and
  // full-width comma.
  EXPECT_EQ(rows[0]["remark"], "住3B栋Room 5，电话 0731-88886666");
  EXPECT_EQ(rows[1]["id_card"], "430105198512240000");
  EXPECT_EQ(text::cut(rows[1]["birth_date"].get<std::string>(), 10), "1985-12-24");
  EXPECT_EQ(rows[1]["gender"], "未知");
  EXPECT_EQ(rows[1]["life_status"], "在世");
}

// Applies to the TEST_P cases above. The tests below are plain TESTs and are not run once per
// engine.
TAMSU_ON_BOTH_ENGINES(SpreadsheetsTest);

// The header as it travels: an HTTP client library may decode it on arrival.
std::string raw_get(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // If the connection or the send fails, the answer stays empty and the caller's status check
  // reports it.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Connection: close makes the server end the connection after its answer. The read loop relies
    // on that, as it does not look at the content length.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      // recv may return the answer in pieces, so it is collected until 0 for a closed connection
      // or a negative value for an error.
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

TEST(SpreadsheetDownload, NonAsciiNameArrivesIntact) {
  http::Router router;
  router.get("/dl", http::Gate::Public,
             [](http::Request&) { return xlsx::response("PK-bytes", "居民导出.xlsx"); });
  http::Server server(router);
  // Port 0 lets the system pick a free port, and the returned number is the one to connect to.
  // This avoids clashes between tests running in parallel.
  const int port = server.bind("127.0.0.1", 0);
  std::thread serving([&] { server.serve(); });
  const std::string answer = raw_get(port, "/dl");
  // The server is stopped and its thread joined before the checks. Destroying a std::thread that
  // is still joinable would end the whole test program.
  server.stop();
  serving.join();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // The name must travel as percent-encoded UTF-8, three bytes for each Chinese character: 居 is
  // %E5%B1%85. The trailing line break shows that nothing follows the name.
  EXPECT_NE(answer.find("Content-Disposition: attachment; "
                        "filename*=UTF-8''%E5%B1%85%E6%B0%91%E5%AF%BC%E5%87%BA.xlsx\r\n"),
            std::string::npos)
      << answer;
}

bool on_path(const std::string& program) {
  // The name goes into a shell command unquoted, so pass only plain literals. command -v exits
  // with 0 when the shell finds the program.
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SpreadsheetExportInOffice, ChineseTextSurvivesLibreOffice) {
  // Without the office suite the test is reported as skipped, not as passed.
  if (!on_path("libreoffice")) GTEST_SKIP() << "libreoffice not installed";
  TestService svc;
  db::write(svc.db(), [](db::Connection& c) {
    c.exec("INSERT INTO houses (building, address, remark) VALUES ('东升3栋', '塔穗村一组', '老屋 Old')");
  });
  Reply r = svc.get("/api/export/houses", svc.admin_token());
  ASSERT_EQ(r.status, 200) << r.raw;
  TempDir dir;
  const fs::path xlsx = dir.path() / "houses.xlsx";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // LibreOffice opens the file.
  std::ofstream(xlsx, std::ios::binary) << r.raw;
  // HOME points into the temporary directory, so LibreOffice keeps its profile there and not in
  // the user's own. The change of directory puts houses.csv beside the workbook.
  const std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                          "' libreoffice --headless --convert-to "
                          "'csv:Text - txt - csv (StarCalc):44,34,76,1' houses.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string csv = slurp(dir.path() / "houses.csv");
  // The fragments cover the title, a header, the three stored values and the watermark, so text
  // lost in any of those places is noticed.
  for (const char* expected :
       {"塔穗系统导出 · 操作人：", "楼栋", "东升3栋", "塔穗村一组", "老屋 Old", "【水印】导出人"})
    EXPECT_NE(csv.find(expected), std::string::npos) << expected << "\n" << csv;
}

}  // namespace
}  // namespace tamsu::registry
