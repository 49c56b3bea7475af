// The farm land list imported from a clerk's file, on both engines: text in
// UTF-8 or GBK with either delimiter, workbooks with formulas, the header's
// names, a household twice in one file, every refusal writing nothing; and
// the clearing of the roll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/util/xlsx_writer.h"
#include "platform/autostart.h"
#include "tests/api/assistant/farm_fixture.h"
#include "tests/helpers/import_files.h"

namespace tamsu::testing {
namespace {

// Each test sends file bytes through import(), then compares the reply with what plots() reads
// back from farm_plots by SQL, so the answer and the stored rows are checked apart from each
// other. import() uploads as the admin, and its file name counts: text under a workbook's name is
// refused. plots() flattens a row into one slash-joined string, which lets a whole roll be
// compared as a list. The expectations rely on the roll being empty when a test begins, and within
// a test rows pile up from one import to the next unless it clears them.
class FarmImport : public FarmTest {
 protected:
  Reply import(const std::string& bytes, const std::string& name = "耕地.csv") {
    return upload(svc(), "/api/farm/import", bytes, admin_, name);
  }
  // The plots as "village/group/household/land/id_card", in id order.
  std::vector<std::string> plots() {
    std::vector<std::string> out;
    // Ordering by id puts an updated row where it first stood and a new one at the back, which the
    // checks on plots().back() depend on.
    for (const auto& r :
         sql_rows("SELECT village, group_name, household, land_area, id_card FROM farm_plots ORDER BY id"))
      out.push_back(r["village"].get<std::string>() + "/" + r["group_name"].get<std::string>() + "/" +
                    r["household"].get<std::string>() + "/" + text_of_area(r["land_area"]) + "/" +
                    r["id_card"].get<std::string>());
    return out;
  }
  static std::string text_of_area(const json& v) {
    // The land may arrive as a JSON string or as a number, so both are read into a double before
    // they are compared as text.
    const double d = v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
    std::string s = std::to_string(d);
    // to_string gives six decimals: 2.5 comes as "2.500000" and is cut to "2.5", while 3 becomes
    // "3." and then loses its point. The point also stops the search, so 0 ends as "0" and 100
    // keeps its zeros.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  }
};

TEST_P(FarmImport, ATextFileAddsAndUpdatesHouseholds) {
  const auto kept = plot("东村", "1", "张三", 1, "430124198001011234");
  planting(kept, "张三", 1);
  // One file mixes what the import has to bear: a byte order mark, an unknown column, blanks
  // inside a header name, a quoted thousands comma, a full-width comma, a row of commas alone,
  // both line endings, and a lower-case x that is stored as X. Land reading "abc" counts as 0 and
  // does not refuse the file.
  const std::string csv =
      "\xEF\xBB\xBF序号,村,组,户, 面 积 ,身份证号码\r\n"
      "1,东村,1,张三,\"1,234.5\",\n"
      "2,东村,1,李四,2， 5,43012419800101123x\n"
      ",,,,,\n"
      "3, 东村 ,2,王五,abc,430124800101123\n"
      "4,东村,1,李四,3,\n";
  auto r = import(csv);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The counts are of rows, not households: 李四 is added by his first row and updated by his
  // second, which with 张三's update and 王五's addition makes 2 and 2.
  EXPECT_EQ(r.body, (json{{"ok", true}, {"added", 2}, {"updated", 2}, {"msg", "新增 2 户，更新 2 户"}}));
  // 张三 keeps his number when the row has none, and his row; 李四, twice in
  // the file, is added once with the later land and the earlier number.
  EXPECT_EQ(plots(),
            (std::vector<std::string>{"东村/1/张三/1234.5/430124198001011234",
                                      "东村/1/李四/3/43012419800101123X", "东村/2/王五/0/430124800101123"}));
  // The planting row hangs on 张三's plot, so it has to outlive the update of that plot.
  EXPECT_EQ(count("farm_plantings"), 1);
  EXPECT_EQ(
      last_log(),
      (json{
          {"action", "import"}, {"target_type", "farm_plots"}, {"target_id", 0}, {"detail", "ok=2,skip=2"}}));
}

TEST_P(FarmImport, AGbkFileImportsLikeItsUtf8Twin) {
  const std::string tsv = "村\t组\t户\t耕地数量\n东村\t一组\t赵六\t2.5\n东村\t一组\t钱七\t1\n";
  const auto gbk = platform::utf8_to_gbk(tsv);
  ASSERT_TRUE(gbk);
  // Equal bytes would mean that nothing was converted and UTF-8 was being compared with itself.
  ASSERT_NE(*gbk, tsv);
  auto r = import(*gbk, "耕地.txt");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["added"], 2);
  const auto from_gbk = plots();
  // Emptied so that the second import must add rows of its own; left in place, the first import's
  // rows would satisfy the comparison by themselves.
  sql_exec("DELETE FROM farm_plots");
  ASSERT_EQ(import(tsv, "耕地.txt").status, 200);
  EXPECT_EQ(plots(), from_gbk);
  // Two results garbled alike would still be equal, so one row is held against its literal text.
  EXPECT_EQ(from_gbk.front(), "东村/一组/赵六/2.5/");
}

TEST_P(FarmImport, AWorkbookGivesItsFormulasStoredValues) {
  // The ending in capitals must still lead to the workbook reader.
  auto r = import(xlsx_fixture("farm_plots.xlsx"), "耕地.XLSX");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["msg"], "新增 3 户，更新 0 户");
  EXPECT_EQ(plots(), (std::vector<std::string>{"东村/3/张三/2.5/430124198001011234", "东村/3/李四/5/",
                                               "东村/一组/王五/4/43012419800101123X"}));

  // Numbers typed as numbers read without ".0"; an .xlsm is a workbook too.
  xlsx::Writer book;
  auto& sheet = book.add_sheet("Sheet1");
  // The columns stand in another order than in the text files, so the row comes out right only if
  // each is found by its header name.
  sheet.row(0, {"户", "村", "组", "耕地"});
  sheet.text(1, 0, "孙八");
  sheet.text(1, 1, "西村");
  sheet.number(1, 2, 12);
  sheet.number(1, 3, 0.75);
  r = import(book.finish(), "land.xlsm");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(plots().back(), "西村/12/孙八/0.75/");

  // A sheet that starts lower down has its header on its first filled row.
  xlsx::Writer lower;
  auto& low = lower.add_sheet("Sheet1");
  // Rows count from 0, so two rows above this header are left unwritten. A text file differs: its
  // blank first line is taken as the header and refused below.
  low.row(2, {"村", "组", "户", "面积"});
  low.row(3, {"北村", "1", "周九", "3"});
  r = import(lower.finish(), "lower.xlsx");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(plots().back(), "北村/1/周九/3/");
}

TEST_P(FarmImport, ARefusedFileWritesNothing) {
  plot("东村", "1", "张三", 1);
  const std::string header = "村,组,户,耕地数量,身份证\n";
  // These rows change 张三's land to 9 and add a household, so a write made before the bad row is
  // met would show in plots().
  const std::string good = "东村,1,张三,9,\n东村,1,新户,2,\n";
  struct Case {
    std::string name, file_name, bytes, detail;
  };
  // The first identity number has 17 digits; the second has 18 characters, but its X is not the
  // last. "NaN" is refused as land although plain words such as "abc" pass as 0. When several
  // columns are missing, as under a blank header, the message names the first. The null bytes need
  // an explicit length, since a literal would end at the first one.
  const std::vector<Case> cases = {
      {"a bad identity number in the last row", "a.csv", header + good + "东村,1,周九,1,43012419800101123\n",
       "户「周九」身份证格式无效"},
      {"an identity number with a letter inside", "a.csv",
       header + good + "东村,1,周九,1,4301241980010112X4\n", "户「周九」身份证格式无效"},
      {"negative land", "a.csv", header + good + "东村,1,吴十,-1,\n", "户「吴十」耕地数量无效"},
      {"land that is no number", "a.csv", header + good + "东村,1,吴十,NaN,\n", "户「吴十」耕地数量无效"},
      {"over-large land", "a.csv", header + good + "东村,1,吴十,1e11,\n", "户「吴十」耕地数量无效"},
      {"a row without its household", "a.csv", header + good + "东村,1,,3,\n", "存在缺少「户」的行"},
      {"a village name past its column", "a.csv", header + good + std::string(65 * 3, 'a') + ",1,长村户,1,\n",
       "户「长村户」村名过长（最多 64 个字）"},
      {"no 组", "a.csv", "村,户,耕地数量\n东村,张三,1\n",
       "表头需包含：村、组、户、耕地数量（当前缺少「组」）；身份证可选"},
      {"no 村", "a.csv", "组,户,面积\n1,张三,1\n",
       "表头需包含：村、组、户、耕地数量（当前缺少「村」）；身份证可选"},
      {"no land", "a.csv", "村,组,户,身份证\n东村,1,张三,\n",
       "表头需包含：村、组、户、耕地数量（当前缺少「耕地数量」）；身份证可选"},
      {"a blank header line", "a.csv", "\n" + header + good,
       "表头需包含：村、组、户、耕地数量（当前缺少「村」）；身份证可选"},
      {"an empty file", "a.csv", "", "文件为空"},
      {"an empty workbook", "a.xlsx",
       [] {
         // The sheet exists but holds no cell, so the file opens as a workbook and is refused as
         // empty, not as unreadable.
         xlsx::Writer empty;
         empty.add_sheet("Sheet1");
         return empty.finish();
       }(),
       "文件为空"},
      {"a damaged workbook", "a.xlsx", "PK\x03\x04 not really", "解析失败：无法读取 Excel 文件"},
      {"text named as a workbook", "a.xlsx", header + good, "解析失败：无法读取 Excel 文件"},
      {"neither UTF-8 nor GBK", "a.csv", header + "\xFF\xFE\xFD,1,x,1,\n", "无法识别文件编码"},
      {"binary bytes", "a.txt", header + std::string("\0\0\0", 3), "解析失败：文件中有空字符，不是文本文件"},
  };
  for (const auto& c : cases) {
    auto r = import(c.bytes, c.file_name);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.raw;
    EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    // The cases share one roll, so it is compared after each of them and a stray write is laid to
    // the case that made it.
    EXPECT_EQ(plots(), std::vector<std::string>{"东村/1/张三/1/"}) << c.name;
  }
  // A form without its file.
  const std::string boundary = "farm-boundary";
  // Built by hand with one plain field and no file part. The missing file gives 422, whereas a
  // file refused for its content gives 400.
  auto r = svc().raw(
      "POST", "/api/farm/import",
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--" + boundary + "--\r\n",
      {{"Authorization", "Bearer " + admin_}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
  EXPECT_EQ(r.status, 422);
}

TEST_P(FarmImport, AFileTakesAtMost20000Rows) {
  std::string csv = "村,组,户,耕地数量\n";
  // Each row names a household of its own; repeated ones would count as updates, and added could
  // not reach 20000.
  for (int i = 0; i < 20001; ++i) csv += "东村,1,户" + std::to_string(i) + ",1\n";
  auto r = import(csv);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "数据行过多（超过 20000 行），请分批导入");
  EXPECT_EQ(count("farm_plots"), 0);
  // Blank lines do not count.
  csv.erase(csv.rfind("东村"));
  // Cutting at the last 东村 leaves exactly 20000 rows, and these 100 line ends would pass the limit
  // again if they were counted.
  csv += std::string(100, '\n');
  r = import(csv);
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 200);
  EXPECT_EQ(r.body["added"], 20000);
}

TEST_P(FarmImport, ClearingAsksForItsWordAndKeepsThePlotsWhenAsked) {
  const auto a = plot("东村", "1", "张三", 2);
  planting(a, "张三", 1);
  planting(a, "李四", 1);
  plot("东村", "1", "王五", 1);
  // A blank inside the word is refused, while blanks around it are accepted further down.
  auto r = post("/api/farm/clear", {{"mode", "plantings"}, {"confirm_text", "清 空"}});
  EXPECT_EQ(r.body["detail"], "请输入「清空」二字确认");
  r = post("/api/farm/clear", {{"mode", "some"}, {"confirm_text", "清空"}});
  EXPECT_EQ(r.body["detail"], "未知清空方式");
  EXPECT_EQ(count("farm_plantings"), 2);

  r = post("/api/farm/clear", {{"mode", "plantings"}, {"confirm_text", " 清空 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true},
                          {"msg", "已清空种植与稻作 2 条，户耕地仍保留 2 户"},
                          {"plots", 2},
                          {"plantings", 2}}));
  EXPECT_EQ(count("farm_plots"), 2);
  EXPECT_EQ(count("farm_plantings"), 0);
  EXPECT_EQ(
      last_log(),
      (json{{"action", "delete"}, {"target_type", "farm_clear"}, {"target_id", 0}, {"detail", "plantings"}}));

  // Without a mode everything goes. The message counts 0 planting rows because the clearing before
  // took both.
  r = post("/api/farm/clear", {{"confirm_text", "清空"}});
  EXPECT_EQ(r.body["msg"], "已清空全部数据：2 户、0 条种植记录");
  EXPECT_EQ(count("farm_plots"), 0);
}

// A write the database refuses halfway (here a trigger of the test's own)
// undoes what the same import or fill wrote before it, on either engine.
TEST_P(FarmImport, AWriteThatFailsHalfwayChangesNothing) {
  // Each engine needs its own trigger syntax. RAISE(ABORT) undoes just the failing statement and
  // keeps earlier ones of the same transaction, so those vanish only if the server rolls them
  // back.
  auto refuse_insert = [&](const std::string& table, const std::string& column, const std::string& value) {
    const std::string name = "refuse_" + table;
    sql_exec(GetParam() == Backend::sqlite
                 ? "CREATE TRIGGER " + name + " BEFORE INSERT ON " + table + " WHEN NEW." + column + "='" +
                       value + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"
                 : "CREATE TRIGGER " + name + " BEFORE INSERT ON " + table + " FOR EACH ROW BEGIN IF NEW." +
                       column + "='" + value +
                       "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF; END");
  };
  plot("东村", "1", "张三", 1);
  refuse_insert("farm_plots", "household", "爆");
  // The update to 7 and the insert of 新户 come before the row that fails, so both kinds of write
  // have to be undone.
  auto r = import("村,组,户,耕地数量\n东村,1,张三,7\n东村,1,新户,2\n东村,1,爆,1\n");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(plots(), std::vector<std::string>{"东村/1/张三/1/"});

  plot("东村", "2", "安户", 1);
  plot("东村", "2", "爆户", 1);
  refuse_insert("farm_plantings", "planter_name", "爆户");
  // No planter is given, so each plot would take its household's name; the trigger strikes at 爆户,
  // and 安户 must be left without a row too.
  r = post("/api/farm/fill-planters", {{"village", "东村"}, {"group_name", "2"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(count("farm_plantings"), 0);
}

TAMSU_ON_BOTH_ENGINES(FarmImport);

}  // namespace
}  // namespace tamsu::testing
