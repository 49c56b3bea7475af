// The analytics screen on a small registry whose figures are known: totals,
// ages and genders of the living, specials, six-month trends, the building
// table, the grid heat table and dispute statuses, on both database engines.
#include "api/household_ops/analytics_screen.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/id_card.h"
#include "tests/api/household_ops/household_ops_test.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;

// The first day of the month `back` months before today's.
CivilDate month_start(const CivilDate& today, int back) {
  // Counts back across the turn of the year: for February 2025 and back = 3, m is -1, becomes 11
  // and y becomes 2024, giving 2024-11-01.
  int y = today.year, m = today.month - back;
  while (m < 1) {
    m += 12;
    --y;
  }
  return CivilDate{y, m, 1};
}

json labelled(const std::string& label, int n) { return json{{"label", label}, {"count", n}}; }

class ScreenTest : public HouseholdOpsTest {};

TEST_P(ScreenTest, FiguresOfASmallRegistry) {
  // This test runs on the real date, so each date that matters to a figure is worked out from
  // today and none is fixed, apart from the times of deletion.
  const CivilDate today = local_today();
  const std::string now_month = today.text().substr(0, 7);
  const auto years_ago = [&](int n) {
    CivilDate d{today.year - n, today.month, today.day};
    // On 29 February most earlier years have no such day, and the 28th is taken: 17 years before
    // 2028-02-29 gives 2011-02-28.
    if (!is_real_date(d.year, d.month, d.day)) d.day = 28;
    return d.text();
  };

  // The blanks around the name are there on purpose: this house must be counted as 一组 and match
  // the grid building of that name.
  const std::int64_t house1 = insert("houses", {{"building", " 一组 "}});
  const std::int64_t house2 = insert("houses", {{"building", "二组"}});
  const std::int64_t house3 = insert("houses", {{"building", ""}});
  const std::int64_t h1 = insert("households", {{"house_id", house1}});
  const std::int64_t h2 = insert("households", {{"house_id", house2}});
  const std::int64_t h3 = insert("households", {{"house_id", house3}});
  // A deleted household in 一组. It is missing from the total of 3 and from the first grid's count
  // of 1.
  insert("households", {{"house_id", house1}, {"deleted_at", "2024-01-01 08:00:00"}});

  const auto resident = [&](const json& row) { return insert("residents", row); };
  resident(
      {{"name", "a"}, {"household_id", h1}, {"gender", "男"}, {"birth_date", years_ago(60)}});  // exactly 60
  // No birth date, so the age has to come from the number. With 1 January as the birthday this
  // person is 20 on any day of the year.
  resident({{"name", "b"},
            {"household_id", h1},
            {"gender", "女"},
            {"id_card", "430124" + std::to_string(today.year - 20) + "01011234"}});
  // A null life_status counts as living, which makes this one of the six.
  resident({{"name", "c"},
            {"household_id", h1},
            {"gender", "女"},
            {"life_status", nullptr},
            {"birth_date", years_ago(40)}});
  resident(
      {{"name", "d"}, {"household_id", h2}, {"gender", ""}, {"id_card", "430124800101123"}});  // unknown age
  // The only resident with an older entry time; it gives the trend its single new resident two
  // months back.
  resident({{"name", "e"},
            {"household_id", h3},
            {"gender", "男"},
            {"birth_date", years_ago(17)},
            {"created_at", month_start(today, 2).text() + " 09:00:00"}});
  // Born next year, yet expected in the 0-17 group and not among the unknown. Without a household
  // this person counts under 未填 in the building table, beside e.
  resident({{"name", "f"}, {"gender", "男"}, {"birth_date", std::to_string(today.year + 1) + "-01-01"}});
  resident({{"name", "g"}, {"household_id", h1}, {"life_status", "去世"}});
  resident({{"name", "h"}, {"household_id", h1}, {"deleted_at", "2024-01-01 08:00:00"}});
  resident({{"name", "i"}, {"household_id", h1}, {"life_status", "迁出"}});  // neither living nor deceased

  insert("visit_records", {{"household_id", h1}, {"visit_date", today.text()}});
  insert("visit_records", {{"household_id", h1}, {"visit_date", month_start(today, 0).text()}});
  insert("visit_records", {{"household_id", h2}, {"visit_date", month_start(today, 1).text()}});
  // Six months back lies just outside the trend, which covers the current month and the five
  // before it, so this visit appears nowhere in the answer.
  insert("visit_records", {{"household_id", h2}, {"visit_date", month_start(today, 6).text()}});
  insert("disputes", {{"title", "t1"}, {"status", "待处理"}, {"household_id", h1}});
  insert("disputes", {{"title", "t2"}, {"status", "处理中"}, {"household_id", h2}});
  insert("disputes", {{"title", "t3"}, {"status", "已办结"}, {"household_id", h1}});
  // A blank status is shown as 未知 and does not count as open; only 待处理 and 处理中 do.
  insert("disputes", {{"title", "t4"}, {"status", ""}});
  insert("change_logs", {{"entity_type", "resident"}, {"entity_id", 7}, {"action", "decease"}});
  insert("change_logs", {{"entity_type", "resident"},
                         {"entity_id", 7},
                         {"action", "decease"},
                         {"created_at", month_start(today, 3).text() + " 10:00:00"}});
  // The action is the same but the entity is a household, so it must not raise the number of
  // deaths.
  insert("change_logs", {{"entity_type", "household"}, {"entity_id", 1}, {"action", "decease"}});
  insert("veterans", {{"name", "v"}});
  insert("party_members", {{"name", "p1"}});
  insert("party_members", {{"name", "p2"}});
  insert("tekun_households", {{"head_name", "t"}});

  const std::int64_t g1 = insert("grids", {{"name", "一片"}});
  const std::int64_t g2 = insert("grids", {{"name", "二片"}});
  const std::int64_t g3 = insert("grids", {{"name", "空片"}, {"buildings", "一组"}});  // its text is not read
  const std::int64_t g4 = insert("grids", {{"name", "四片"}});
  insert("grid_buildings", {{"grid_id", g1}, {"building", "一组"}});
  // 一组 and 二组 each belong to two grids, and their households and disputes count in full in each of
  // them.
  insert("grid_buildings", {{"grid_id", g2}, {"building", "一组"}});
  insert("grid_buildings", {{"grid_id", g2}, {"building", "二组"}});
  insert("grid_buildings", {{"grid_id", g4}, {"building", "二组"}});

  const json s = get_ok("/api/screen");
  EXPECT_EQ(s["as_of"], today.text());
  // The time of day cannot be known beforehand, so only its form is checked.
  EXPECT_TRUE(std::regex_match(s["refreshed_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  // The six living are a to f. The resident who moved out is in neither figure and the deleted one
  // is left out.
  EXPECT_EQ(s["totals"], (json{{"houses", 3},
                               {"households", 3},
                               {"living", 6},
                               {"deceased", 1},
                               {"grids", 4},
                               {"visits_month", 2},
                               {"disputes_open", 2}}));
  EXPECT_EQ(s["age_groups"], (json{labelled("0-17", 2), labelled("18-35", 1), labelled("36-59", 1),
                                   labelled("60+", 1), labelled("未知", 1)}));
  EXPECT_EQ(s["gender"], (json{labelled("男", 3), labelled("女", 2), labelled("未知", 1)}));
  EXPECT_EQ(s["specials"], (json{labelled("军人", 1), labelled("党员", 2), labelled("低保户", 0),
                                 labelled("特困户", 1), labelled("残疾人", 0)}));
  EXPECT_EQ(s["building_top"], (json{labelled("一组", 3), labelled("未填", 2), labelled("二组", 1)}));
  // All four counts are equal, so the order rests on the labels. It follows their code points: 处
  // U+5904, 已 U+5DF2, 待 U+5F85, 未 U+672A.
  EXPECT_EQ(s["disputes"],
            (json{labelled("处理中", 1), labelled("已办结", 1), labelled("待处理", 1), labelled("未知", 1)}));

  ASSERT_EQ(s["trends"].size(), 6u);
  std::vector<json> expected_trends;
  // Oldest month first, so index 5 is the current one. Its 7 new residents are all those without
  // an entry time of their own, less the deleted h; the deceased g and the moved i are still
  // counted as new.
  for (int back = 5; back >= 0; --back)
    expected_trends.push_back({{"month", month_start(today, back).text().substr(0, 7)},
                               {"new_residents", back == 0   ? 7
                                                 : back == 2 ? 1
                                                             : 0},
                               {"visits", back <= 1 ? (back == 0 ? 2 : 1) : 0},
                               {"decease", back == 0 || back == 3 ? 1 : 0}});
  EXPECT_EQ(s["trends"], json(expected_trends));
  EXPECT_EQ(s["trends"][5]["month"], now_month);

  // The rate is the share of a grid's households visited this month. The second grid has h1
  // visited and h2 not, so 50; the fourth has only h2, last visited a month ago, so 0. A grid
  // without households gives 0.0.
  EXPECT_EQ(
      s["grid_heat"],
      (json{{{"id", g1}, {"name", "一片"}, {"households", 1}, {"visit_rate", 100.0}, {"disputes_open", 1}},
            {{"id", g2}, {"name", "二片"}, {"households", 2}, {"visit_rate", 50.0}, {"disputes_open", 2}},
            {{"id", g3}, {"name", "空片"}, {"households", 0}, {"visit_rate", 0.0}, {"disputes_open", 0}},
            {{"id", g4}, {"name", "四片"}, {"households", 1}, {"visit_rate", 0.0}, {"disputes_open", 1}}}));
}

TEST_P(ScreenTest, VisitRateIsRoundedToOneDecimal) {
  const std::int64_t house = insert("houses", {{"building", "三组"}});
  std::vector<std::int64_t> households;
  for (int i = 0; i < 3; ++i) households.push_back(insert("households", {{"house_id", house}}));
  insert("visit_records", {{"household_id", households[0]}, {"visit_date", local_today().text()}});
  // A second visit to the same household must not count again: one household of three gives 33.3,
  // while counting visits would give 66.7.
  insert("visit_records", {{"household_id", households[0]}, {"visit_date", local_today().text()}});
  const std::int64_t g = insert("grids", {{"name", "三片"}});
  insert("grid_buildings", {{"grid_id", g}, {"building", "三组"}});
  const json heat = get_ok("/api/screen", svc().token_for("viewer"))["grid_heat"];
  ASSERT_EQ(heat.size(), 1u);
  EXPECT_EQ(heat[0]["households"], 3);
  EXPECT_DOUBLE_EQ(heat[0]["visit_rate"].get<double>(), 33.3);
}

TAMSU_ON_BOTH_ENGINES(ScreenTest);

}  // namespace
}  // namespace tamsu::household_ops
