// The dashboard's figures over a small village whose every figure is known,
// on both database engines: ages from the birth date or the identity number,
// deaths with and without a date, the month's movements, special groups,
// gender, disputes and the grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "api/util/clock.h"
#include "tests/api/household_ops/office_fixture.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;

// Fills an office database with hand-made records and compares the JSON from /api/dashboard with
// figures worked out beside them. The fixture helpers add residents, households, visits and
// disputes, while direct SQL sets what those helpers are not used for, such as old creation times
// and change history. One test checks the whole reply, one checks that the death counts match the
// resident list for the same dates, and one checks an empty database. Setup has to come before the
// dashboard request, because each test reads a single reply and compares everything with it.
class DashboardTest : public OfficeTest {
 protected:
  // An empty token means the administrator's. A status other than 200 is recorded with the raw
  // reply, but the test goes on and returns the body.
  json dashboard(const std::string& token = "") {
    auto r = svc().get("/api/dashboard", token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  // Takes a YYYY-MM-DD date and drops the dashes by position, so 1990-02-28 becomes 19900228, the
  // form placed inside an identity number.
  static std::string digits(const std::string& ymd) {
    return ymd.substr(0, 4) + ymd.substr(5, 2) + ymd.substr(8, 2);
  }

  // Writes a history row directly so that its time can be chosen, which lets a test place an event
  // in an earlier year. The field name is life_status whatever the action, so rows differ only by
  // entity, id, action and time.
  void change(const std::string& entity, std::int64_t id, const std::string& action, const std::string& at) {
    sql_insert(
        "INSERT INTO change_logs (entity_type, entity_id, action, field_name, created_at) VALUES (%s, %s, "
        "%s, "
        "'life_status', %s)",
        {entity, id, action, at});
  }
};

TEST_P(DashboardTest, EveryFigureOfAKnownVillage) {
  const std::string now = clock::now_text();
  const std::string long_ago = last_year() + " 09:00:00";

  // Living residents: how old each one is, and from what.
  struct Person {
    std::string what;
    // Kept as json rather than strings so that a row can hold null as well as an empty string;
    // both must be read as missing.
    json birth_date, id_card, gender;
    std::string band;  // "0-17", "18-35", "36-59", "60+" or "未知"
    int age;           // -1 when unknown
  };
  // The rows sit in pairs on either side of each band's edge: a birthday today has reached the new
  // age, one tomorrow has not. The identity numbers are six digits, then the birth date, then up
  // to four more characters. An age of 120 is still accepted and 121 becomes unknown, as do
  // impossible or unreadable dates.
  const std::vector<Person> people = {
      {"60 today", years_ago(60), "", "男", "60+", 60},
      {"18 tomorrow", years_ago(18, 1), "", "男", "0-17", 17},
      {"18 today", years_ago(18), "", "男", "18-35", 18},
      {"36 tomorrow", years_ago(36, 1), "", "男", "18-35", 35},
      {"36 today", years_ago(36), "", "男", "36-59", 36},
      {"60 tomorrow", years_ago(60, 1), "", "男", "36-59", 59},
      {"born in ten days", days_ago(-10), "", "女", "0-17", 0},
      {"birth date before the number", years_ago(30), "430102" + digits(years_ago(80)) + "1234", "女",
       "18-35", 30},
      {"105 by birth date", years_ago(105), "", "女", "60+", 105},
      {"number of 18", nullptr, "430102" + digits(years_ago(75)) + "123X", "女", "60+", 75},
      {"number of 14, trimmed", nullptr, " 430102" + digits(years_ago(85)) + " ", "", "60+", 85},
      {"120 by number", nullptr, "430102" + digits(years_ago(120)) + "1234", nullptr, "60+", 120},
      {"121 by number", nullptr, "430102" + digits(years_ago(121, 0)) + "1234", "未知", "未知", -1},
      {"old 15-digit number", nullptr, "430102500101123", "男", "未知", -1},
      {"30 February", nullptr, "430102199002301234", "男", "未知", -1},
      {"letters in the date", nullptr, "43010219X001011234", "男", "未知", -1},
      {"nothing to go by", nullptr, "", "男", "未知", -1},
  };
  std::map<std::string, int> bands, genders;
  std::map<int, int> elderly;
  for (const auto& p : people) {
    add_resident(
        {{"name", p.what}, {"birth_date", p.birth_date}, {"id_card", p.id_card}, {"gender", p.gender}});
    // Expected counts are built from the table itself, so a new row updates them, apart from the
    // literal checks on elderly further down.
    ++bands[p.band];
    // Null and the empty string are both expected under 未知, together with residents who have that
    // very text.
    const std::string g =
        p.gender.is_string() && !p.gender.get<std::string>().empty() ? p.gender.get<std::string>() : "未知";
    ++genders[g];
    // The thresholds overlap: someone aged 75 counts at 60 and at 70, someone aged 105 at all
    // five. An unknown age of -1 reaches none.
    for (int thr : {60, 70, 80, 90, 100})
      if (p.age >= thr) ++elderly[thr];
  }
  // Entered long ago: living, but not new this month; an empty status is living.
  const std::int64_t old = add_resident({{"name", "老住户"}, {"gender", "女"}, {"life_status", ""}});
  sql_exec("UPDATE residents SET created_at=%s WHERE id=%s", {long_ago, old});
  // This resident has neither a birth date nor an identity number, so the age is unknown.
  ++bands["未知"];
  ++genders["女"];
  // In the recycle bin: new this month, and counted nowhere else.
  add_resident({{"name", "回收站"}, {"gender", "男"}, {"birth_date", years_ago(70)}, {"deleted_at", now}});
  // The extra one is the resident entered long ago; the one in the recycle bin is left out. With
  // 17 table rows this gives 18.
  const int living = static_cast<int>(people.size()) + 1;

  // Deaths: dated, undated with their registration in the change history, in
  // the recycle bin.
  auto dead = [&](const std::string& name, const json& death_date, const json& deleted_at = nullptr) {
    return add_resident(
        {{"name", name}, {"life_status", "去世"}, {"death_date", death_date}, {"deleted_at", deleted_at}});
  };
  dead("今天", today());
  dead("月初", month_start());
  // In January last month belongs to the previous year, so that death must not be added to the
  // year's figure. Dates in year-month-day form sort correctly as text.
  const bool last_month_this_year = last_month() >= today().substr(0, 5) + "01-01";
  dead("上月", last_month());
  dead("去年", last_year());
  // A death dated tomorrow belongs to the total but not to the month or the year, which end today.
  dead("明天", days_ago(-1));
  const std::int64_t undated = dead("未记日期", nullptr);
  change("resident", undated, "decease", now);
  change("resident", undated, "decease", now);  // registered twice, counted once
  const std::int64_t undated_old = dead("去年登记", nullptr);
  change("resident", undated_old, "decease", long_ago);
  dead("无记录", nullptr);
  dead("回收站", today(), now);
  // Counts every dead resident added above except the one in the recycle bin, including those with
  // no usable date.
  const int deceased = 8;

  // The month's movements.
  const std::int64_t house = add_house("A栋", "101");
  const std::int64_t h1 = add_household(house, "A001", "张三");
  // Given 0 instead of a house id, this household counts in the totals but not in the grid for A栋.
  add_household(0, "B001", "李四");
  const std::int64_t h_old = add_household(0, "C001", "王五");
  sql_exec("UPDATE households SET created_at=%s WHERE id=%s", {long_ago, h_old});
  const std::int64_t h_binned = add_household(0, "D001", "赵六");
  bin_household(h_binned);
  change("resident", 1, "move_in", now);
  change("resident", 2, "move_in", now);
  change("resident", 3, "move_in", long_ago);
  // A household's move_in must not raise the month's figure, which counts resident rows: two from
  // now, without the one from last year.
  change("household", 1, "move_in", now);
  change("resident", 1, "move_out", now);
  add_visit(h1, today());
  add_visit(h1, month_start());
  add_visit(h1, last_month());

  // Special groups, disputes, grids.
  for (const char* table : {"veterans", "veterans", "party_members", "dibao_households", "disabled_persons",
                            "disabled_persons", "disabled_persons"})
    sql_exec(std::string("INSERT INTO ") + table + " (remark) VALUES ('x')");
  add_dispute({{"title", "一"}, {"household_id", h1}});
  add_dispute({{"title", "二"}});
  add_dispute({{"title", "三"}, {"status", "处理中"}});
  add_dispute({{"title", "四"}, {"status", "已办结"}});
  // Inserted directly to store an empty status, which the dashboard is expected to report under
  // 未知.
  sql_insert("INSERT INTO disputes (title, status) VALUES ('五', '')", {});
  const std::int64_t grid = create_id("/api/grids", {{"name", "一网格"}, {"buildings", "A栋"}});
  const std::int64_t empty_grid = create_id("/api/grids", {{"name", "空网格"}});

  const json d = dashboard();
  EXPECT_EQ(d["as_of"], today());
  EXPECT_EQ(d["month_start"], month_start());
  EXPECT_EQ(d["year_start"], today().substr(0, 5) + "01-01");
  EXPECT_EQ(
      d["totals"],
      (json{{"houses", 1}, {"households", 3}, {"residents", living}, {"deceased", deceased}, {"grids", 2}}));
  const int month_deaths = 3;  // today, the first of the month, undated this month
  EXPECT_EQ(d["death"], (json{{"month", month_deaths},
                              {"year", month_deaths + (last_month_this_year ? 1 : 0)},
                              {"total", deceased}}));
  // New residents equals the living count only by coincidence: the 17 table rows plus the binned
  // one, without the one entered long ago. New households likewise include the binned D001 and
  // leave out the old C001, while the total of 3 does the reverse.
  EXPECT_EQ(d["month"], (json{{"new_residents", living},
                              {"new_households", 3},
                              {"move_in", 2},
                              {"move_out", 1},
                              {"decease", month_deaths},
                              {"visits", 2}}));

  json expected_bands = json::array();
  // The bands are compared in this order, and a band nobody falls in would still be expected with
  // a count of 0.
  for (const char* band : {"0-17", "18-35", "36-59", "60+", "未知"})
    expected_bands.push_back({{"label", band}, {"count", bands[band]}});
  EXPECT_EQ(d["age_groups"], expected_bands);
  json expected_elderly = json::array();
  for (int thr : {60, 70, 80, 90, 100})
    expected_elderly.push_back(
        {{"label", std::to_string(thr) + "岁及以上"}, {"threshold", thr}, {"count", elderly[thr]}});
  EXPECT_EQ(d["elderly_stats"], expected_elderly);
  EXPECT_EQ(elderly[60], 5);  // the case table itself: 60 today, 105, 75, 85 and 120
  EXPECT_EQ(elderly[100], 2);

  // A percentage of the living, rounded to one decimal: 2 of 18 gives 111.1, rounded to 111, then
  // 11.1.
  auto ratio = [&](int n) { return std::round(n * 1000.0 / living) / 10.0; };
  EXPECT_EQ(d["specials"], (json{{{"label", "军人"}, {"count", 2}, {"ratio", ratio(2)}},
                                 {{"label", "党员"}, {"count", 1}, {"ratio", ratio(1)}},
                                 {{"label", "低保户"}, {"count", 1}, {"ratio", ratio(1)}},
                                 {{"label", "特困户"}, {"count", 0}, {"ratio", 0.0}},
                                 {{"label", "残疾人"}, {"count", 3}, {"ratio", ratio(3)}}}));
  std::map<std::string, int> shown;
  // Adding up by label would hide a label returned twice, so the number of rows is checked as
  // well.
  for (const auto& g : d["gender"]) shown[g["label"].get<std::string>()] += g["count"].get<int>();
  EXPECT_EQ(shown, genders);
  EXPECT_EQ(d["gender"].size(), genders.size());  // "" and null count as "未知" with it
  EXPECT_EQ(d["disputes"], (json{{"待处理", 2}, {"处理中", 1}, {"已办结", 1}, {"未知", 1}}));
  // Two visits to the same household make one visited household, hence a rate of 100 percent. Last
  // month's visit is left out, and only the dispute tied to h1 belongs to the grid.
  EXPECT_EQ(d["grid_heat"], (json{{{"id", grid},
                                   {"name", "一网格"},
                                   {"households", 1},
                                   {"visited_households", 1},
                                   {"visit_rate", 100.0},
                                   {"visits_month", 2},
                                   {"disputes_open", 1},
                                   {"disputes_total", 1}},
                                  {{"id", empty_grid},
                                   {"name", "空网格"},
                                   {"households", 0},
                                   {"visited_households", 0},
                                   {"visit_rate", 0.0},
                                   {"visits_month", 0},
                                   {"disputes_open", 0},
                                   {"disputes_total", 0}}}));
  EXPECT_EQ(dashboard(svc().token_for("viewer"))["totals"], d["totals"]);
}

// Adds deaths with and without dates, then asks the resident list for the same period, so that a
// figure and the list behind it cannot drift apart unnoticed.
TEST_P(DashboardTest, TheDeathFiguresAndTheListsTheyOpenAgree) {
  const std::string now = clock::now_text();
  const std::string long_ago = last_year() + " 09:00:00";
  auto dead = [&](const std::string& name, const json& death_date) {
    return add_resident({{"name", name}, {"life_status", "去世"}, {"death_date", death_date}});
  };
  dead("今天", today());
  dead("月初", month_start());
  dead("去年", last_year());
  const std::int64_t undated = dead("未记日期", nullptr);
  change("resident", undated, "decease", now);
  // Registered this month once and again long ago: the latest registration counts.
  const std::int64_t twice = dead("两次登记", nullptr);
  change("resident", twice, "decease", long_ago);
  change("resident", twice, "decease", now);
  const std::int64_t undated_old = dead("去年登记", nullptr);
  change("resident", undated_old, "decease", long_ago);
  dead("无记录", nullptr);
  // Registered dead this month, then revived: living, counted nowhere.
  const std::int64_t revived = add_resident({{"name", "已撤销"}});
  change("resident", revived, "decease", now);

  const json d = dashboard();
  // Returns the names of the dead from the given day to today, sorted because the order of the
  // list is not under test. The total is compared with the names on one page, so the setup must
  // stay within 100 matches.
  const auto listed = [&](const std::string& from) {
    auto r = svc().get("/api/residents?life_status=" + testing::query_encode("去世") + "&death_from=" + from +
                           "&death_to=" + today() + "&page_size=100",
                       admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    std::vector<std::string> names;
    for (const auto& it : r.body["items"]) names.push_back(it["name"].get<std::string>());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(r.body["total"], names.size());
    return names;
  };
  std::vector<std::string> month = {"今天", "月初", "未记日期", "两次登记"};
  std::sort(month.begin(), month.end());
  EXPECT_EQ(listed(month_start()), month);
  EXPECT_EQ(d["death"]["month"], month.size());
  const auto year = listed(today().substr(0, 5) + "01-01");
  EXPECT_EQ(d["death"]["year"], year.size());
  // Guards the setup: the other deaths fall last year or have no date to go by, so the year holds
  // the same four people as the month.
  EXPECT_EQ(year.size(), month.size());  // nothing else happened this year
}

TEST_P(DashboardTest, AnEmptyVillage) {
  const json d = dashboard();
  EXPECT_EQ(d["totals"],
            (json{{"houses", 0}, {"households", 0}, {"residents", 0}, {"deceased", 0}, {"grids", 0}}));
  // With no living residents the ratio must come out as 0.0 rather than the result of a division
  // by zero.
  EXPECT_EQ(d["specials"][0], (json{{"label", "军人"}, {"count", 0}, {"ratio", 0.0}}));
  // Age bands are listed even when empty, whereas gender, disputes and grids hold only what
  // exists, and must be an empty array or object rather than null.
  EXPECT_EQ(d["age_groups"].size(), 5u);
  EXPECT_EQ(d["gender"], json::array());
  EXPECT_EQ(d["disputes"], json::object());
  EXPECT_EQ(d["grid_heat"], json::array());
}

// Parameterised tests run only once their suite is instantiated, so without this line none of the
// cases above would execute.
TAMSU_ON_BOTH_ENGINES(DashboardTest);

}  // namespace
}  // namespace tamsu::household_ops
