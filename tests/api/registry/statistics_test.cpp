// GET /api/stats over a small registry whose every figure is known: ages on
// both sides of a birthday, ages from identity numbers, the deceased by date,
// the recycle bin, and the archives; on both database engines.
#include "api/registry/statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "api/registry/archives.h"
#include "api/util/clock.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::mysql_available;
using tamsu::testing::TestService;
namespace chr = std::chrono;

// Cuts the date by fixed offsets, so the clock text must start with YYYY-MM-DD: "2024-03-05" gives
// 2024, 3 and 5. std::stoi reads base 10 here, so months such as "08" parse correctly.
chr::year_month_day local_today() {
  const std::string t = clock::today_text();
  return chr::year_month_day{chr::year{std::stoi(t.substr(0, 4))},
                             chr::month{static_cast<unsigned>(std::stoi(t.substr(5, 2)))},
                             chr::day{static_cast<unsigned>(std::stoi(t.substr(8, 2)))}};
}

// The format must take exactly year, month and day, in that order. The buffer holds 15 characters
// plus the terminator, enough for the 10 of "2024-03-05"; snprintf would cut a longer result short
// without an error.
std::string digits(const chr::year_month_day& d, const char* format) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}
std::string iso(const chr::year_month_day& d) { return digits(d, "%04d-%02d-%02d"); }

// `d` moved back `years` years. A 29 February that the target year lacks
// becomes 28 February when the birthday must already have come (`passed`),
// 1 March when it must still be ahead.
chr::year_month_day years_before(const chr::year_month_day& d, int years, bool passed) {
  // Calendar subtraction changes the year alone and does not normalise, so with a valid `d` the
  // result can be invalid only for 29 February. With 2028-02-29 as tomorrow, 18 years back is
  // 2010-02-29, which becomes 2010-03-01 and is still ahead on 28 February.
  const chr::year y = d.year() - chr::years{years};
  chr::year_month_day r{y, d.month(), d.day()};
  if (r.ok()) return r;
  return passed ? chr::year_month_day{y, chr::February, chr::day{28}}
                : chr::year_month_day{y, chr::March, chr::day{1}};
}

// Identity numbers carrying a birth date: 18 characters and the older 15.
std::string id18(const chr::year_month_day& birth) {
  // Six leading digits, eight for the birth date and four more make the 18 characters.
  return "430124" + digits(birth, "%04d%02d%02d") + "0011";
}
std::string id15(const chr::year_month_day& birth) {
  // Dropping the first two digits of the date leaves a two-digit year: 1953-03-05 becomes 530305,
  // and 6 + 6 + 3 gives 15 characters. The century is lost, so this suits births in the 1900s
  // only.
  return "430124" + digits(birth, "%04d%02d%02d").substr(2) + "001";
}

class StatisticsRoute : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The server is probed only for the MariaDB parameter. Skipping in SetUp also keeps the test
    // body from running, so no TestService is built without a server.
    if (GetParam() == Backend::mysql && !mysql_available()) GTEST_SKIP() << "no MariaDB test server";
  }
};

// Returns the new row's id so that later rows can refer to it; callers that need no reference
// ignore it.
std::int64_t insert(db::Connection& c, const std::string& sql, const db::Params& args) {
  return c.exec(sql, args).lastrowid;
}

TEST_P(StatisticsRoute, CountsEveryFigureOfAKnownRegistry) {
  TestService svc(GetParam());

  // The birth, death and visit dates that depend on the calendar derive from this one reading, so
  // the fixture agrees with itself on whatever day it runs.
  const auto today = local_today();
  const auto tomorrow = chr::year_month_day{chr::sys_days{today} + chr::days{1}};
  // 1 January lies in the current month only during January, so the monthly death and visit
  // figures are 2 then and 1 in the other months.
  const bool january = today.month() == chr::January;
  const int year = static_cast<int>(today.year());
  const std::string year_start = std::to_string(year) + "-01-01";
  const std::string last_year_end = std::to_string(year - 1) + "-12-31";
  const json null;
  // Filled inside the write callback and kept out here because the expected branch list needs the
  // ids after the callback has returned.
  std::int64_t first_branch = 0, second_branch = 0, empty_branch = 0;

  db::write(svc.db(), [&](db::Connection& c) {
    const auto g1 = insert(c, "INSERT INTO village_groups (name, sort_order) VALUES (%s, %s)", {"一组", 1});
    const auto g2 = insert(c, "INSERT INTO village_groups (name, sort_order) VALUES (%s, %s)", {"二组", 2});
    const auto house1 = insert(c, "INSERT INTO houses (building, room_no) VALUES (%s, %s)", {"1栋", "101"});
    const auto house2 = insert(c, "INSERT INTO houses (building, room_no) VALUES (%s, %s)", {"1栋", "102"});
    // No household refers to this house, yet it counts: the expected number of houses is 3.
    insert(c, "INSERT INTO houses (building, room_no) VALUES (%s, %s)", {"2栋", "201"});

    const std::string hh =
        "INSERT INTO households (house_id, household_no, head_name, group_id, is_vacant, is_separated, "
        "deleted_at) VALUES (%s, %s, %s, %s, %s, %s, %s)";
    // Four live households follow, then a binned one that must not count. Vacant are 002 and 004,
    // separated are 003 and 004; the null vacancy flag of 003 does not count as vacant.
    const auto h1 = insert(c, hh, {house1, "001", "张一", g1, 0, 0, null});
    const auto h2 = insert(c, hh, {house2, "002", "张二", g1, 1, 0, null});
    insert(c, hh, {null, "003", "张三", g2, null, 1, null});
    insert(c, hh, {null, "004", "张四", null, 1, 1, null});
    const auto binned = insert(c, hh, {null, "005", "张五", g2, 1, 1, "2024-01-02 03:04:05"});

    const std::string rs =
        "INSERT INTO residents (household_id, name, id_card, gender, birth_date, life_status, death_date, "
        "deleted_at) "
        "VALUES (%s, %s, %s, %s, %s, %s, %s, %s)";
    // Living: a birthday today counts, one tomorrow does not yet.
    insert(c, rs, {h1, "六十今天", "", "男", iso(years_before(today, 60, true)), "在世", null, null});
    insert(c, rs, {h1, "六十明天", "", "女", iso(years_before(tomorrow, 60, false)), null, null, null});
    // An empty life status counts as living, just like a null one, and a resident without a
    // household is still included.
    insert(c, rs, {null, "十八今天", "", "男", iso(years_before(today, 18, true)), "", null, null});
    insert(c, rs, {h2, "十八明天", "", "女", iso(years_before(tomorrow, 18, false)), null, null, null});
    // Ages from the identity number when there is no birth date.
    insert(c, rs, {h2, "百岁", id18(years_before(today, 100, true)), null, null, null, null, null});
    // This one is 72 by a two-digit year, so it lands in elderly_70 only if the century is read as
    // 19.
    insert(c, rs, {h2, "旧证", id15(years_before(today, 72, true)), "", null, null, null, null});
    // The birth date wins over the number.
    insert(c, rs,
           {h1, "以生日为准", id18(years_before(today, 10, true)), "男", iso(years_before(today, 36, true)),
            null, null, null});
    // Sixteen characters match neither length, so the age is unknown although the digits contain a
    // plausible date.
    insert(c, rs, {h1, "十六位", "4301241990010100", "女", null, null, null, null});
    // The length is right but the number encodes 30 February 1999, so this is the second resident
    // of unknown age.
    insert(c, rs, {h1, "无效日期", "430124199902300011", "女", null, null, null, null});
    // A birth date of tomorrow still falls in age_0_17, not in age_unknown: it and the resident
    // who turns 18 tomorrow make up the 2 in that band.
    insert(c, rs, {h1, "未出生", "", "男", iso(tomorrow), null, null, null});
    // Turning 36 tomorrow means 35 today, the top of the 18 to 35 band. The gender text is neither
    // male nor female, so it joins the null and the empty one in gender_unknown.
    insert(c, rs, {h1, "三十五", "", "未知", iso(years_before(tomorrow, 36, false)), null, null, null});
    insert(c, rs, {h1, "八十四", "", "男", iso(years_before(today, 84, true)), null, null, null});
    // Deceased: this month, 1 January, last year, no date.
    insert(c, rs, {null, "今天去世", "", "男", "1950-01-01", "去世", iso(today), null});
    insert(c, rs, {null, "元旦去世", "", "女", null, "去世", year_start, null});
    insert(c, rs, {null, "去年去世", "", "男", null, "去世", last_year_end, null});
    // Without a death date the row adds to the total of 4 deceased but to neither the year nor the
    // month figure.
    insert(c, rs, {null, "不详去世", "", "男", null, "去世", null, null});
    // Counted nowhere: the recycle bin, and a status that is neither.
    const auto binned_resident =
        insert(c, rs, {h1, "回收站", "", "男", "1990-01-01", null, null, "2024-01-02 03:04:05"});
    insert(c, rs, {null, "回收站去世", "", "男", null, "去世", iso(today), "2024-01-02 03:04:05"});
    // Moved out is neither living nor deceased, so the row adds to no resident, gender, age or
    // death figure.
    insert(c, rs, {h1, "迁出", "", "男", "1990-01-01", "迁出", null, null});

    // Of the four visits, today and 1 January count for the year. Last year's and the undated one
    // appear only in the total.
    for (const json& date : {json(iso(today)), json(year_start), json(last_year_end), null})
      insert(c, "INSERT INTO visit_records (household_id, visit_date) VALUES (%s, %s)", {h1, date});
    // The first two statuses are open and the next three done. The sixth and the null belong to
    // neither, which is why 2 + 3 falls short of the total of 7.
    for (const json& status :
         {json("待处理"), json("处理中"), json("已办结"), json("已调解"), json("办结"), json("暂缓"), null}) {
      insert(c, "INSERT INTO disputes (title, status) VALUES (%s, %s)", {"纠纷", status});
    }

    const std::string br = "INSERT INTO party_branches (name, sort_order) VALUES (%s, %s)";
    // Listed by sort order, then id: 第二支部, 第三支部, 第一支部.
    first_branch = insert(c, br, {"第一支部", 2});
    second_branch = insert(c, br, {"第二支部", 1});
    empty_branch = insert(c, br, {"第三支部", 1});
    const json a = first_branch, b = second_branch;
    const std::string pm =
        "INSERT INTO party_members (name, party_branch_id, party_status) VALUES (%s, %s, %s)";
    // The statuses give 2 full, 2 probationary and 4 activist members, with several spellings
    // sharing a group. The last status adds only to the 9 members. The two rows without a branch
    // count in the overall figures but in no branch.
    const std::vector<std::pair<json, const char*>> members = {
        {a, "正式党员"},     {a, "正式"},        {b, "预备"},     {null, "预备党员"}, {a, "积极分子"},
        {b, "入党积极分子"}, {null, "极积分子"}, {a, "发展对象"}, {b, "退党"}};
    for (const auto& [branch, status] : members) insert(c, pm, {"党员", branch, status});

    const std::string vt = "INSERT INTO veterans (resident_id, name, service_status) VALUES (%s, %s, %s)";
    // The veteran still counts although the linked resident is in the recycle bin, giving 2 active
    // with the next row. The empty status further down counts as retired.
    insert(c, vt, {binned_resident, "回收站老兵", "现役"});
    insert(c, vt, {null, "现役军人", "现役军人"});
    insert(c, vt, {null, "退役", "退役军人"});
    insert(c, vt, {null, "空", ""});

    insert(c, "INSERT INTO dibao_households (household_id, head_name) VALUES (%s, %s)", {h1, "张一"});
    // This row belongs to a binned household and is counted all the same, so the expected figure
    // is 2.
    insert(c, "INSERT INTO dibao_households (household_id, head_name) VALUES (%s, %s)", {binned, "张五"});
    insert(c, "INSERT INTO tekun_households (household_id, head_name) VALUES (%s, %s)", {h2, "张二"});
    for (int i = 0; i < 3; ++i) insert(c, "INSERT INTO disabled_persons (name) VALUES (%s)", {"残"});
  });

  // Any signed-in account may read the figures.
  const auto r = svc.get("/api/stats", svc.token_for("viewer"));
  ASSERT_EQ(r.status, 200) << r.raw;

  // The order matters as well as the values, because the key check below reuses this list. Genders
  // (5 + 4 + 3) and age bands (2 + 2 + 2 + 4 + 2) each add up to the 12 residents, while the
  // elderly figures are cumulative: the centenarian is in all five.
  const std::vector<std::pair<const char*, std::int64_t>> expected = {
      {"houses", 3},
      {"households", 4},
      {"residents", 12},
      {"male", 5},
      {"female", 4},
      {"gender_unknown", 3},
      {"age_0_17", 2},
      {"age_18_35", 2},
      {"age_36_59", 2},
      {"age_60_plus", 4},
      {"age_unknown", 2},
      {"elderly_60", 4},
      {"elderly_70", 3},
      {"elderly_80", 2},
      {"elderly_90", 1},
      {"elderly_100", 1},
      {"deceased", 4},
      {"deceased_year", 2},
      {"deceased_month", january ? 2 : 1},
      {"vacant_households", 2},
      {"separated_households", 2},
      {"visits_month", january ? 2 : 1},
      {"visits_year", 2},
      {"visits_total", 4},
      {"disputes_open", 2},
      {"disputes_done", 3},
      {"disputes_total", 7},
      {"party_full", 2},
      {"party_probation", 2},
      {"party_activist", 4},
      {"veterans_retired", 2},
      {"veterans_active", 2},
      {"veterans", 4},
      {"party_members", 9},
      {"dibao_households", 2},
      {"tekun_households", 1},
      {"disabled_persons", 3},
  };
  for (const auto& [field, value] : expected) {
    // This must stop the test before the lookups below, since indexing a const JSON object with an
    // absent key is undefined.
    ASSERT_TRUE(r.body.contains(field)) << field;
    // JSON equality treats 2 and 2.0 as equal, so the integer type needs its own check.
    EXPECT_TRUE(r.body[field].is_number_integer()) << field << ": " << r.body[field];
    EXPECT_EQ(r.body[field], value) << field;
  }

  // The three status counts need not add up to member_count: the first branch listed has 3 members
  // but only 0 + 1 + 1, as one has left the party. A branch without members is listed with zeros.
  const json branches = json::array({
      {{"id", second_branch},
       {"name", "第二支部"},
       {"member_count", 3},
       {"full_count", 0},
       {"probation_count", 1},
       {"activist_count", 1}},
      {{"id", empty_branch},
       {"name", "第三支部"},
       {"member_count", 0},
       {"full_count", 0},
       {"probation_count", 0},
       {"activist_count", 0}},
      {{"id", first_branch},
       {"name", "第一支部"},
       {"member_count", 4},
       {"full_count", 2},
       {"probation_count", 0},
       {"activist_count", 2}},
  });
  EXPECT_EQ(r.body["party_branches"], branches);

  // Exactly these fields, in this order, with the branch list in its place.
  const auto in_order = nlohmann::ordered_json::parse(r.raw);
  std::vector<std::string> keys;
  // The keys come from the raw text parsed as ordered_json, because the default json type sorts
  // its keys and would hide the order sent.
  for (const auto& item : in_order.items()) keys.push_back(item.key());
  std::vector<std::string> wanted;
  for (const auto& [field, value] : expected) {
    wanted.emplace_back(field);
    // Converting to std::string compares the text; two char pointers would compare addresses.
    if (std::string(field) == "party_activist") wanted.emplace_back("party_branches");
  }
  EXPECT_EQ(keys, wanted);
  std::vector<std::string> branch_keys;
  for (const auto& item : in_order["party_branches"][0].items()) branch_keys.push_back(item.key());
  EXPECT_EQ(branch_keys, (std::vector<std::string>{"id", "name", "member_count", "full_count",
                                                   "probation_count", "activist_count"}));

  EXPECT_EQ(svc.get("/api/stats").status, 401);
}

TEST_P(StatisticsRoute, OptionalTablesMissingGiveZerosNotAFailure) {
  TestService svc(GetParam());
  db::write(svc.db(), [](db::Connection& c) {
    // With neither a birth date nor an identity number, this resident supplies the age_unknown of
    // 1 checked below.
    c.exec("INSERT INTO residents (name, gender) VALUES ('甲', '男')");
    c.exec("INSERT INTO visit_records (visit_date) VALUES (NULL)");
    c.exec("INSERT INTO disputes (title) VALUES ('纠纷')");
    // The tables held a row until now, so the zeros expected below reflect missing tables and not
    // the earlier contents.
    c.exec("DROP TABLE disputes");
    c.exec("DROP TABLE visit_records");
    c.exec("DROP TABLE IF EXISTS party_branches");
  });
  const auto r = svc.get("/api/stats", svc.admin_token());
  ASSERT_EQ(r.status, 200) << r.raw;
  // Figures from the remaining tables must still be right, so a missing table may blank only its
  // own fields.
  EXPECT_EQ(r.body["residents"], 1);
  EXPECT_EQ(r.body["age_unknown"], 1);
  for (const char* field :
       {"visits_month", "visits_year", "visits_total", "disputes_open", "disputes_done", "disputes_total"})
    EXPECT_EQ(r.body[field], 0) << field;
  EXPECT_EQ(r.body["party_branches"], json::array());
}

// TEST_P bodies do not run until their suite is instantiated, so this line is what makes the tests
// above execute.
TAMSU_ON_BOTH_ENGINES(StatisticsRoute);

}  // namespace
}  // namespace tamsu::registry
