// What the farm roll adds up to, on both engines: the dashboard, the totals
// by village and group and by planter, the detail workbook and the older
// list, summary and export routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/util/xlsx_reader.h"
#include "tests/api/assistant/farm_fixture.h"

namespace tamsu::testing {
namespace {

class FarmReports : public FarmTest {
 protected:
  // Two villages: 东村 with groups 1 and 2, 西村 with groups 1 and 10.
  // 甲 plants on three plots in two group names; group 东村/2 has a plot of
  // no land carrying a row, beside an unsplit plot.
  void SetUp() override {
    FarmTest::SetUp();
    if (!svc_) return;
    a_ = plot("东村", "1", "张家", 3, "430124198001011234");
    planting(a_, "甲", 2, 2);
    planting(a_, "乙", 1, 0, 0, 1);
    plot("东村", "1", "李家", 2);
    const auto c = plot("东村", "2", "王家", 0);
    planting(c, "甲", 2, 0, 0, 0, 2);
    plot("东村", "2", "赵家", 3);
    const auto e = plot("西村", "1", "钱家", 5);
    planting(e, "甲", 1, 0, 1);
    plot("西村", "10", "孙家", 4);
  }

  json get(const std::string& path) {
    auto r = svc().get(path, admin_);
    EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
    return r.body;
  }
  // The workbook's one sheet as cell texts, every cell checked to be text.
  std::vector<std::vector<std::string>> sheet_of(const std::string& path) {
    auto r = svc().get(path, admin_);
    EXPECT_EQ(r.status, 200) << r.raw.substr(0, 200);
    // The download's name, in the UTF-8 form of a header.
    const std::string disposition = r.headers["content-disposition"];
    EXPECT_TRUE(disposition.find("%E7%A7%8D%E7%94%B0%E8%A1%A5%E8%B4%B4%E6%98%8E%E7%BB%86.xlsx") !=
                    std::string::npos ||
                disposition.find("UTF-8''种田补贴明细.xlsx") != std::string::npos)
        << disposition;
    xlsx::Reader book(r.raw);
    EXPECT_EQ(book.sheets().at(0).name, "种田补贴明细");
    const xlsx::Sheet sheet = book.read_sheet(0);
    std::vector<std::vector<std::string>> out;
    for (std::size_t row = 0; row < sheet.row_count(); ++row) {
      std::vector<std::string> cells;
      for (const auto& cell : sheet.row(row)) {
        EXPECT_TRUE(cell.type == xlsx::CellType::Text || cell.empty()) << cell.value;
        cells.push_back(cell.text());
      }
      cells.resize(13);
      out.push_back(std::move(cells));
    }
    return out;
  }

  std::int64_t a_ = 0;
};

TEST_P(FarmReports, TheDashboardAddsUpTheRoll) {
  const json d = get("/api/farm/dashboard");
  EXPECT_EQ(d["plots"], 6);
  EXPECT_EQ(d["land"], 17.0);
  EXPECT_EQ(d["planters"], 2);
  EXPECT_EQ(d["split"], 6.0);
  EXPECT_EQ(d["unsplit"], 11.0);
  EXPECT_EQ(d["early"], 2.0);
  EXPECT_EQ(d["middle"], 1.0);
  EXPECT_EQ(d["late"], 1.0);
  EXPECT_EQ(d["ratoon"], 2.0);
  EXPECT_EQ(d["by_village"], json::parse(R"([{"village":"东村","households":4,"land_area":8.0},
                                              {"village":"西村","households":2,"land_area":9.0}])"));
  EXPECT_EQ(d["by_group"], json::parse(R"([{"village":"东村","group_name":"1","households":2,"land_area":5.0},
                                            {"village":"东村","group_name":"2","households":2,"land_area":3.0},
                                            {"village":"西村","group_name":"1","households":1,"land_area":5.0},
                                            {"village":"西村","group_name":"10","households":1,"land_area":4.0}])"));
  EXPECT_EQ(
      d["crop_by_village"][0],
      json::parse(
          R"({"village":"东村","early_rice":2.0,"middle_rice":0.0,"late_rice":1.0,"ratoon_rice":2.0})"));
  EXPECT_EQ(d["crop_by_village"][1]["middle_rice"], 1.0);

  const json legacy = get("/api/farm-subsidies/summary");
  EXPECT_EQ(legacy["totals"], json::parse(R"({"rows_n":6,"households":6,"land_area":17.0,"plant_area":6.0,
      "early_rice":2.0,"middle_rice":1.0,"late_rice":1.0,"ratoon_rice":2.0})"));
  EXPECT_EQ(legacy["by_group"], d["by_group"]);
}

TEST_P(FarmReports, AGroupsLeftOverLandIsReckonedOnItsTotals) {
  const json s = get("/api/farm/summary/village-group");
  ASSERT_EQ(s["groups"].size(), 4u);
  // 王家 has no land but a 2 mu row; 赵家 3 mu unsplit: the group has 1 mu left.
  EXPECT_EQ(s["groups"][1], json::parse(R"({"village":"东村","group_name":"2","households":2,"land_area":3.0,
      "split_area":2.0,"left_area":1.0,"early_rice":0.0,"middle_rice":0.0,"late_rice":0.0,"ratoon_rice":2.0})"));
  EXPECT_EQ(s["groups"][0]["left_area"], 2.0);
  EXPECT_EQ(s["groups"][3]["group_name"], "10");
  EXPECT_EQ(s["villages"][0], json::parse(R"({"village":"东村","groups":2,"households":4,"land_area":8.0,
      "split_area":5.0,"left_area":3.0,"early_rice":2.0,"middle_rice":0.0,"late_rice":1.0,"ratoon_rice":2.0})"));
  EXPECT_EQ(s["villages"][1]["left_area"], 8.0);
  EXPECT_EQ(s["total"]["groups"], 4);
  EXPECT_EQ(s["total"]["households"], 6);
  EXPECT_EQ(s["total"]["land_area"], 17.0);
  EXPECT_EQ(s["total"]["left_area"], 11.0);
}

TEST_P(FarmReports, APlanterIsCountedOncePerPlotAndGroup) {
  const json s = get("/api/farm/summary/planters");
  ASSERT_EQ(s["rows"].size(), 2u);
  EXPECT_EQ(s["rows"][0], json::parse(R"({"planter_name":"甲","plots":3,"groups_cnt":2,"villages_cnt":2,
      "group_names":"1、2","area":5.0,"early_rice":2.0,"middle_rice":1.0,"late_rice":0.0,"ratoon_rice":2.0})"));
  EXPECT_EQ(s["rows"][1]["planter_name"], "乙");
  EXPECT_EQ(s["rows"][1]["group_names"], "1");
  EXPECT_EQ(s["total"], json::parse(R"({"planters":2,"plots":4,"area":6.0,"early_rice":2.0,"middle_rice":1.0,
      "late_rice":1.0,"ratoon_rice":2.0})"));
  // Equal areas go by name.
  planting(plot("北村", "一组", "吴家", 4), "丙", 1);
  const json more = get("/api/farm/summary/planters");
  EXPECT_EQ(more["rows"][1]["planter_name"], "丙");
  EXPECT_EQ(more["rows"][2]["planter_name"], "乙");
}

TEST_P(FarmReports, TheWorkbookWritesEveryAreaAsText) {
  planting(plot("北村", "3", "半亩户", 0.5), "周", 0.5, 0.5);
  const auto all = sheet_of("/api/farm/export?scope=all&village=" + query_encode("东村"));
  ASSERT_EQ(all.size(), 9u);  // the header and eight lines
  EXPECT_EQ(all[0], (std::vector<std::string>{"村", "组", "户", "身份证", "耕地", "已分解", "未分解",
                                              "种植人", "种植面积", "早稻", "中稻", "晚稻", "再生稻"}));
  EXPECT_EQ(all[1], (std::vector<std::string>{"东村", "1", "张家", "430124198001011234", "3", "3", "0", "甲",
                                              "2", "2", "0", "0", "0"}));
  EXPECT_EQ(all[2][7], "乙");
  EXPECT_EQ(all[3],
            (std::vector<std::string>{"东村", "1", "李家", "", "2", "0", "2", "", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(all[4][6], "0");  // a plot of no land with a row has nothing left
  EXPECT_EQ(all[6], (std::vector<std::string>{"北村", "3", "半亩户", "", "0.5", "0.5", "0", "周", "0.5",
                                              "0.5", "0", "0", "0"}));
  EXPECT_EQ(all[8][0], "西村");
  EXPECT_EQ(all[8][1], "10");

  // Without the whole scope the filters apply, without a default group.
  const auto east = sheet_of("/api/farm/export?village=" + query_encode("东村") + "&group_name=2");
  ASSERT_EQ(east.size(), 3u);
  EXPECT_EQ(east[1][2], "王家");
  const auto planter = sheet_of("/api/farm/export?q=" + query_encode("甲"));
  ASSERT_EQ(planter.size(), 5u);  // 张家 with both its rows, 王家, 钱家
  EXPECT_EQ(planter[2][7], "乙");
  EXPECT_EQ(sheet_of("/api/farm-subsidies/export?group_name=10").size(), 2u);
  EXPECT_EQ(sheet_of("/api/farm/export").size(), 9u);
}

TEST_P(FarmReports, TheOlderListHasADetailRowPerPlantingRow) {
  json r = get("/api/farm-subsidies?village=" + query_encode("东村"));
  EXPECT_EQ(r["total"], 5);
  ASSERT_EQ(r["items"].size(), 5u);
  EXPECT_EQ(r["items"][0], json::parse(R"({"village":"东村","group_name":"1","household":"张家",
      "id_card":"430124198001011234","land_area":3.0,"split_area":3.0,"left_area":0.0,"planter_name":"甲",
      "plant_area":2.0,"early_rice":2.0,"middle_rice":0.0,"late_rice":0.0,"ratoon_rice":0.0})"));
  EXPECT_EQ(r["filters"], json::parse(R"({"villages":["东村","西村"],"groups":["1","2","10"],"years":[]})"));
  EXPECT_EQ(get("/api/farm-subsidies?q=" + query_encode("钱"))["total"], 1);
}

TAMSU_ON_BOTH_ENGINES(FarmReports);

}  // namespace
}  // namespace tamsu::testing
