// The XLSX reports: the special-group report (sheets, order, masking, names)
// and the population-structure report (periods, reference days, grouping by
// building and by grid, gender and age groups), on both database engines.
#include "api/household_ops/population_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/util/xlsx_reader.h"
#include "common/id_card.h"
#include "tests/api/household_ops/household_ops_test.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;
using Texts = std::vector<std::string>;

// Checks the two XLSX downloads by reading the workbooks back and comparing their cells as text. A
// test inserts its rows, report() sends the request, expects status 200 and parses the body, and
// texts() flattens one sheet row so that it can be held against a literal list. File names and
// open periods depend on the current day, so those expectations are computed from local_today(),
// while past periods have fixed reference days. The tests also read the operation log by position
// and count, so adding a report request to one of them shifts the expected entries.
Texts texts(const xlsx::Sheet& sheet, std::size_t row) {
  Texts out;
  for (const auto& c : sheet.row(row)) out.push_back(c.text());
  return out;
}

// Takes the digits out of the date's text by position, 2024-03-05 giving 20240305, so the expected
// file name does not come from compact_date itself.
std::string compact(const CivilDate& d) {
  std::string t = d.text();
  return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
}

class ReportsTest : public HouseholdOpsTest {
 protected:
  // The workbook of a report that must succeed, and its file name.
  xlsx::Reader report(const std::string& path, std::string* file_name = nullptr,
                      const std::string& token = "") {
    // An empty token stands for the administrator, whose reports are not masked.
    auto r = svc().get(path, token.empty() ? admin_ : token);
    // The body of a good answer is a whole workbook, so only its first 300 characters go into the
    // failure message.
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw.substr(0, 300);
    // The caller receives the complete content-disposition header, not the bare file name;
    // expectations therefore include the attachment part and the quotes.
    if (file_name) *file_name = r.headers["content-disposition"];
    return xlsx::Reader(r.raw);
  }
  Texts sheet_names(const xlsx::Reader& book) {
    Texts out;
    for (const auto& s : book.sheets()) out.push_back(s.name);
    return out;
  }
};

TEST_P(ReportsTest, SpecialReportWritesOneSheetPerArchiveNewestFirst) {
  insert("veterans", {{"name", "老兵甲"},
                      {"id_card", "430124195001011234"},
                      {"phone", "13812345678"},
                      {"service_status", "退役军人"},
                      {"enlist_date", "1968-03-01"}});
  // Added second, so it must come out on row 1, above 老兵甲. Its null enlist date must read back as
  // an empty cell, which is checked at column 6.
  insert("veterans", {{"name", "老兵乙"}, {"id_card", "430124195101011234"}, {"enlist_date", nullptr}});
  insert("party_members", {{"name", "党员甲"}, {"party_branch", "第一党支部"}, {"join_date", "1990-07-01"}});
  // No household 3 is inserted in this test: the row has to be filled from the archive's own
  // columns.
  insert("dibao_households", {{"household_id", 3},
                              {"head_name", "低保甲"},
                              {"member_count", 2},
                              {"monthly_amount", 700.5},
                              {"start_date", "2023-01-01"}});
  insert("disabled_persons", {{"name", "残疾甲"}, {"phone", "13900001111"}, {"nursing_amount", 80}});

  std::string name;
  const xlsx::Reader all = report("/api/reports/special", &name);
  const std::string today = compact(local_today());
  EXPECT_EQ(name, "attachment; filename=\"special_report_" + today + ".xlsx\"");
  // The order of the sheets matters below, where they are read by index: 0 is 军人, 2 is 低保户 and 3
  // is 特困户.
  EXPECT_EQ(sheet_names(all), (Texts{"军人", "党员信息", "低保户", "特困户", "残疾人"}));
  const xlsx::Sheet veterans = all.read_sheet(0);
  EXPECT_EQ(texts(veterans, 0), (Texts{"id", "name", "id_card", "phone", "gender", "service_status",
                                       "enlist_date", "discharge_date", "military_type", "rank_title",
                                       "disability_level", "merit_info", "address", "remark"}));
  // Two veterans and the header make three rows. This is an ASSERT because the checks after it
  // address rows 1 and 2 directly.
  ASSERT_EQ(veterans.row_count(), 3u);
  EXPECT_EQ(veterans.at(1, 1).text(), "老兵乙");
  EXPECT_EQ(veterans.at(1, 6).text(), "");
  EXPECT_EQ(veterans.at(2, 1).text(), "老兵甲");
  EXPECT_EQ(veterans.at(2, 2).text(), "430124195001011234");
  EXPECT_EQ(veterans.at(2, 3).text(), "13812345678");
  EXPECT_EQ(veterans.at(2, 6).text(), "1968-03-01");
  // Columns that were not set come out as empty texts, the whole number 2 without a fraction and
  // 700.5 with its own.
  EXPECT_EQ(texts(all.read_sheet(2), 1), (Texts{"1", "3", "低保甲", "", "", "2", "", "700.5", "2023-01-01"}));
  EXPECT_EQ(all.read_sheet(3).row_count(), 1u);  // the header only

  const xlsx::Reader viewer = report("/api/reports/special?kind=veterans", &name, svc().token_for("viewer"));
  EXPECT_EQ(name, "attachment; filename=\"veterans_" + today + ".xlsx\"");
  EXPECT_EQ(sheet_names(viewer), (Texts{"军人"}));
  // Row 2 is 老兵甲 again. The number keeps four characters at each end around ten stars, so its
  // length of 18 is unchanged; the phone keeps its first three and last four digits.
  EXPECT_EQ(viewer.read_sheet(0).at(2, 2).text(), "4301**********1234");
  EXPECT_EQ(viewer.read_sheet(0).at(2, 3).text(), "138****5678");
  // Only viewers are masked: the report has no offline switch.
  EXPECT_EQ(report("/api/reports/special?kind=veterans&online=false").read_sheet(0).at(2, 2).text(),
            "430124195001011234");

  const auto unknown = svc().get("/api/reports/special?kind=houses", admin_);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body["detail"], "不支持专项：houses");
  const auto logs = op_logs("report_special");
  // The three entries are the full report, the viewer's and the one with online=false; the refused
  // kind leaves none.
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0], (json{{"action", "export"},
                           {"target_type", "report_special"},
                           {"target_id", nullptr},
                           {"detail", "all"}}));
  EXPECT_EQ(logs[1]["detail"], "veterans");
}

// With `page` or `page_size` an archive's report comes in pages as a list
// does: the workbook's rows in its order, masked alike, with the sheet's name
// and columns, so that a client can write the same workbook page by page.
TEST_P(ReportsTest, SpecialReportPagesAreTheWorkbooksRows) {
  // Seven rows in pages of three leave a short third page and an empty fourth. Appending the digit
  // i completes an 18-character number and an 11-digit phone, and the alternating enlist dates put
  // both empty and filled cells on the full pages.
  for (int i = 0; i < 7; ++i)
    insert("veterans", {{"name", "老兵" + std::to_string(i)},
                        {"id_card", "43012419500101123" + std::to_string(i)},
                        {"phone", "1381234567" + std::to_string(i)},
                        {"enlist_date", i % 2 ? json("1968-03-01") : json(nullptr)},
                        {"disability_level", i}});
  const std::string viewer = svc().token_for("viewer");
  // The administrator's pass compares plain values, the viewer's masked ones, so a page that masks
  // differently from the workbook shows up here.
  for (const std::string& token : {admin_, viewer}) {
    const xlsx::Sheet sheet = report("/api/reports/special?kind=veterans", nullptr, token).read_sheet(0);
    std::vector<Texts> paged;
    for (int page = 1; page <= 4; ++page) {
      const json answer =
          get_ok("/api/reports/special?kind=veterans&page=" + std::to_string(page) + "&page_size=3", token);
      // The total stays 7 on each page, the empty fourth one included.
      EXPECT_EQ(answer["total"], 7);
      EXPECT_EQ(answer["kind"], "veterans");
      EXPECT_EQ(answer["sheet"], "军人");
      EXPECT_EQ(answer["columns"].size(), texts(sheet, 0).size());
      EXPECT_EQ(answer["items"].size(), page < 3 ? 3u : page == 3 ? 1u : 0u);
      for (const auto& item : answer["items"]) {
        Texts row;
        // The cells are collected in the order of the answer's columns, because a JSON object
        // keeps its keys sorted by name and not in the sheet's order. Each listed column must be
        // present in the item, since operator[] on a const object does not add a missing key.
        for (const auto& col : answer["columns"]) {
          const json& v = item[col.get<std::string>()];
          // Brings a JSON value to the form a cell's text has: null becomes empty, a text is taken
          // without the quotes dump() would add, and a number such as disability_level 3 becomes
          // 3.
          row.push_back(v.is_null() ? "" : v.is_string() ? v.get<std::string>() : v.dump());
        }
        paged.push_back(row);
      }
    }
    // The sheet has the header on top of the data: seven paged rows against eight in the workbook.
    ASSERT_EQ(paged.size() + 1, sheet.row_count());
    for (std::size_t r = 0; r < paged.size(); ++r) {
      Texts in_sheet = texts(sheet, r + 1);
      // Evens out the lengths before comparing: a sheet row with fewer cells than there are
      // columns is filled up with empty texts, the form a null has in the paged row.
      in_sheet.resize(paged[r].size());
      EXPECT_EQ(paged[r], in_sheet) << "row " << r + 1;
    }
  }
  // The size alone asks for pages too; all reports at once is not one list.
  EXPECT_EQ(get_ok("/api/reports/special?kind=party_members&page_size=5")["items"], json::array());
  const auto all = svc().get("/api/reports/special?page=1", admin_);
  EXPECT_EQ(all.status, 400);
  EXPECT_EQ(all.body["detail"], "分页读取专项报表时请指定一个专项");
  EXPECT_EQ(svc().get("/api/reports/special?kind=veterans&page=0", admin_).status, 422);
  // The first page of each report read is its one log entry.
  const auto logs = op_logs("report_special");
  // Each of the two tokens reads one workbook and four pages, of which only the first is logged,
  // making 2 x 2 entries; the party members' page is the fifth. The two refused requests add
  // nothing.
  EXPECT_EQ(logs.size(), 5u) << "two workbooks, two first pages, and the party members' first page";
}

TEST_P(ReportsTest, PopulationPeriodsGiveTheirTitleAndReferenceDay) {
  const CivilDate today = local_today();
  const int y = today.year;
  // Integer division puts months in threes: August gives (8 - 1) / 3 + 1 = 3, and that quarter
  // ends on the last day of month 9.
  const int q = (today.month - 1) / 3 + 1;
  const CivilDate quarter_end{y, q * 3, days_in_month(y, q * 3)};
  const std::string ys = std::to_string(y);
  struct Case {
    std::string query;
    std::string title;
    std::string day;
    std::string kind;
    std::string file;  // the title in the file name
  };
  const std::string last = std::to_string(y - 1);
  const std::string next = std::to_string(y + 1);
  // A past year is reckoned on its 31 December, but the current year and a coming one on today. A
  // quarter is reckoned on its last day even when that day is still ahead, as in the quarter=7
  // case: 7 is no quarter, so the current one is taken. An unknown period such as month falls back
  // to the yearly report.
  const std::vector<Case> cases = {
      {"", ys + "年", today.text(), "人口结构年报", ys + "Y"},
      {"?year=" + last, last + "年", last + "-12-31", "人口结构年报", last + "Y"},
      {"?year=" + next, next + "年", today.text(), "人口结构年报", next + "Y"},
      {"?period=quarter&year=" + last + "&quarter=4", last + "年Q4", last + "-12-31", "人口结构季报",
       last + "YQ4"},
      {"?period=quarter&year=2024&quarter=1", "2024年Q1", "2024-03-31", "人口结构季报", "2024YQ1"},
      {"?period=quarter&year=2023&quarter=1", "2023年Q1", "2023-03-31", "人口结构季报", "2023YQ1"},
      {"?period=quarter&year=2024&quarter=2", "2024年Q2", "2024-06-30", "人口结构季报", "2024YQ2"},
      {"?period=quarter&quarter=7", ys + "年Q" + std::to_string(q), quarter_end.text(), "人口结构季报",
       ys + "YQ" + std::to_string(q)},
      {"?period=month&year=2020", "2020年", "2020-12-31", "人口结构年报", "2020Y"},
  };
  const std::string stamp = compact(today);
  for (const auto& c : cases) {
    std::string name;
    const xlsx::Reader book = report("/api/reports/population" + c.query, &name);
    EXPECT_EQ(sheet_names(book), (Texts{"报表说明", "分组明细", "年龄汇总"})) << c.query;
    const xlsx::Sheet about = book.read_sheet(0);
    EXPECT_EQ(texts(about, 0), (Texts{"系统", "塔穗系统"}));
    EXPECT_EQ(texts(about, 1), (Texts{"报表", c.kind})) << c.query;
    EXPECT_EQ(texts(about, 2), (Texts{"周期", c.title})) << c.query;
    EXPECT_EQ(texts(about, 3), (Texts{"统计日", c.day})) << c.query;
    EXPECT_EQ(texts(about, 4), (Texts{"分组", "按楼栋"})) << c.query;
    EXPECT_EQ(texts(about, 5), (Texts{"说明", "仅统计在世且未删除居民"}));
    EXPECT_EQ(name, "attachment; filename=\"population_" + c.file + "_building_" + stamp + ".xlsx\"")
        << c.query;
  }
  const auto logs = op_logs("report_population");
  // Each case wrote one entry, in the order of the table, so logs[4] belongs to the fifth case,
  // the first quarter of 2024.
  ASSERT_EQ(logs.size(), cases.size());
  EXPECT_EQ(logs[4], (json{{"action", "export"},
                           {"target_type", "report_population"},
                           {"target_id", nullptr},
                           {"detail", "2024年Q1/building"}}));

  // A quarter of 7 was tolerated above, but text in place of a number, or a year of -1 or 10000,
  // is refused with 422.
  for (const char* bad : {"year=abc", "year=-1", "year=10000", "quarter=x"})
    EXPECT_EQ(svc().get(std::string("/api/reports/population?") + bad, admin_).status, 422) << bad;
}

TEST_P(ReportsTest, PopulationGroupsCountLivingResidentsByBuildingOrGrid) {
  const auto house = [&](const std::string& building) { return insert("houses", {{"building", building}}); };
  const auto household = [&](const json& house_id, const json& deleted_at = nullptr) {
    return insert("households", {{"house_id", house_id}, {"deleted_at", deleted_at}});
  };
  // The blanks around 一组 must be trimmed, or these residents would neither form the 一组 row nor
  // match the grid's building of that name.
  const std::int64_t h1 = household(house("  一组 "));
  const std::int64_t h2 = household(house("安置小区1栋"));
  const std::int64_t h3 = household(house(""));
  const std::int64_t h4 = household(house("三组"));
  // Only the household is in the bin, not the resident placed in it below. That resident still
  // counts, but among those without a building.
  const std::int64_t binned = household(house("一组"), "2024-01-01 08:00:00");
  const auto resident = [&](const json& hid, const std::string& gender, const json& birth,
                            const std::string& id, const json& status = "在世",
                            const json& deleted_at = nullptr) {
    insert("residents", {{"name", "r"},
                         {"household_id", hid},
                         {"gender", gender},
                         {"birth_date", birth},
                         {"id_card", id},
                         {"life_status", status},
                         {"deleted_at", deleted_at}});
  };
  // Ages on 2020-12-31.
  resident(h1, "男", "1990-05-01", "");                                 // 30
  resident(h1, "女", nullptr, "43012420080101123X");                    // 12, from the number
  resident(h2, "未知", nullptr, "430124800101123");                     // 15 digits: unknown
  resident(h3, "男", "1970-06-01", "", nullptr);                        // 50, null status is living
  resident(nullptr, "女", "2021-01-01", "");                            // born after the day: 0
  resident(binned, "", nullptr, "430124199902301234");                  // impossible date: unknown
  resident(h4, "女", "1950-01-01", "");                                 // 70
  resident(h1, "男", "1950-01-01", "", "去世");                         // deceased: not counted
  resident(h1, "男", "1950-01-01", "", "在世", "2024-01-01 08:00:00");  // in the recycle bin
  const std::int64_t east = insert("grids", {{"name", "东片"}});
  const std::int64_t west = insert("grids", {{"name", "西片"}});
  insert("grid_buildings", {{"grid_id", east}, {"building", "一组"}});
  // This building belongs to both grids, so its one resident is counted under each of them.
  insert("grid_buildings", {{"grid_id", east}, {"building", "安置小区1栋"}});
  insert("grid_buildings", {{"grid_id", west}, {"building", "安置小区1栋"}});
  insert("grid_buildings", {{"grid_id", 999}, {"building", "三组"}});  // of a deleted grid

  //                           人数 男 女 未知性别 0-17 18-35 36-59 60+ 未知年龄
  const Texts header = {"分组", "人数", "男", "女", "未知性别", "0-17", "18-35", "36-59", "60+", "未知年龄"};
  // In each row the three gender columns add up to the head count, and so do the five age columns:
  // for the sum, 2 + 3 + 2 = 7 and 2 + 1 + 1 + 1 + 2 = 7. Rows follow the code points of their
  // names (一, 三, 安, 未), with the sum last.
  const std::vector<Texts> by_building = {
      {"一组", "2", "1", "1", "0", "1", "1", "0", "0", "0"},
      {"三组", "1", "0", "1", "0", "0", "0", "0", "1", "0"},
      {"安置小区1栋", "1", "0", "0", "1", "0", "0", "0", "0", "1"},
      {"未填楼栋", "3", "1", "1", "1", "1", "0", "1", "0", "1"},
      {"合计", "7", "2", "3", "2", "2", "1", "1", "1", "2"},
  };
  // 东片 has the two of 一组 and the one of 安置小区1栋, and 西片 has that last one again. The sum adds up
  // the rows and not the persons, so it is 8 here against 7 by building. 三组 keeps a row of its own
  // because grid 999 does not exist.
  const std::vector<Texts> by_grid = {
      {"三组（未入网格）", "1", "0", "1", "0", "0", "0", "0", "1", "0"},
      {"东片", "3", "1", "1", "1", "1", "1", "0", "0", "1"},
      {"未分楼栋（未入网格）", "3", "1", "1", "1", "1", "0", "1", "0", "1"},
      {"西片", "1", "0", "0", "1", "0", "0", "0", "0", "1"},
      {"合计", "8", "2", "3", "3", "2", "1", "1", "1", "3"},
  };
  struct Case {
    std::string group_by;
    std::string shown;
    std::string file_part;
    const std::vector<Texts>* rows;
  };
  // The blanks around grid are trimmed before it is matched, and both an empty value and the
  // unknown street mean grouping by building.
  for (const Case& c :
       {Case{"", "按楼栋", "building", &by_building}, Case{"%20grid%20", "按网格", "grid", &by_grid},
        Case{"street", "按楼栋", "building", &by_building}}) {
    std::string name;
    const xlsx::Reader book = report("/api/reports/population?year=2020&group_by=" + c.group_by, &name);
    EXPECT_NE(name.find("population_2020Y_" + c.file_part + "_"), std::string::npos) << name;
    EXPECT_EQ(texts(book.read_sheet(0), 4), (Texts{"分组", c.shown}));
    const xlsx::Sheet detail = book.read_sheet(1);
    EXPECT_EQ(texts(detail, 0), header);
    ASSERT_EQ(detail.row_count(), c.rows->size() + 1) << c.group_by;
    for (std::size_t i = 0; i < c.rows->size(); ++i)
      EXPECT_EQ(texts(detail, i + 1), (*c.rows)[i]) << c.group_by << " row " << i;
    const xlsx::Sheet ages = book.read_sheet(2);
    const Texts& sum = c.rows->back();
    EXPECT_EQ(texts(ages, 0), (Texts{"年龄段", "人数"}));
    const Texts labels = {"0-17", "18-35", "36-59", "60+", "未知年龄"};
    // Columns 5 to 9 of the sum row are the age groups in the order of the labels: 60+ has index 3
    // and is read from sum[8].
    for (std::size_t i = 0; i < labels.size(); ++i)
      EXPECT_EQ(texts(ages, i + 1), (Texts{labels[i], sum[5 + i]})) << c.group_by;
  }
  // Entry 1 is the second case's, the grouping by grid.
  EXPECT_EQ(op_logs("report_population")[1]["detail"], "2020年/grid");
}

TAMSU_ON_BOTH_ENGINES(ReportsTest);

}  // namespace
}  // namespace tamsu::household_ops
