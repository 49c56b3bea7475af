// The committee and team rosters on both engines: the table as the schema
// steps make it (its columns, the server's indexes, an older table brought
// up to date), and the routes: teams and their default roles, members
// copied from residents or entered by name, the duplicate rule and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "api/db/migrations.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// Compared as a whole vector, so the order counts as well as the names: a column added to the
// table must be entered here at its own position.
const std::vector<std::string> kColumns = {"id",         "resident_id", "name",       "id_card", "phone",
                                           "gender",     "role_title",  "duty_desc",  "grid_id", "team_type",
                                           "term_start", "term_end",    "is_current", "address", "remark",
                                           "sort_order", "created_at",  "updated_at"};

// The tests look at the table directly instead of through the roster routes. Column names come
// from the database layer and work on either engine, while the index list relies on a MySQL
// statement, so its callers check the backend first.
class TeamRosterTable : public ServiceTest {
 protected:
  std::vector<std::string> columns() {
    return db::read(svc().db(), [](db::Connection& c) { return db::column_names(c, "committee_members"); });
  }
  // SHOW INDEX gives one row for each column of an index. Collecting them in a set drops index
  // names and repeats, so this tells which columns are indexed but not by which index or in what
  // order.
  std::set<std::string> indexed_columns() {
    std::set<std::string> out;
    for (const auto& row : sql_rows("SHOW INDEX FROM committee_members"))
      if (row["Key_name"] != "PRIMARY") out.insert(row["Column_name"].get<std::string>());
    return out;
  }
};

TEST_P(TeamRosterTable, IsMadeWithItsColumnsAndDefaults) {
  EXPECT_EQ(columns(), kColumns);
  // Naming a single column leaves the rest to the schema, so the values read back are the table's
  // own defaults and not ones filled in by a route.
  sql_exec("INSERT INTO committee_members (name) VALUES ('某')");
  const auto row = sql_rows(
      "SELECT resident_id, id_card, gender, role_title, duty_desc, grid_id, team_type, term_start, "
      "is_current, "
      "sort_order, created_at FROM committee_members")[0];
  EXPECT_TRUE(row["resident_id"].is_null());
  EXPECT_EQ(row["id_card"], "");
  EXPECT_EQ(row["gender"], "未知");
  EXPECT_EQ(row["role_title"], "村委委员");
  EXPECT_EQ(row["duty_desc"], "");
  EXPECT_TRUE(row["grid_id"].is_null());
  EXPECT_EQ(row["team_type"], "committee");
  EXPECT_TRUE(row["term_start"].is_null());
  EXPECT_EQ(row["is_current"], 1);
  EXPECT_EQ(row["sort_order"], 0);
  EXPECT_FALSE(row["created_at"].is_null());
  if (GetParam() == Backend::mysql)
    EXPECT_EQ(indexed_columns(),
              (std::set<std::string>{"resident_id", "role_title", "team_type", "grid_id"}));
}

TEST_P(TeamRosterTable, AnOlderTableGetsTheColumnsItLacks) {
  // A roster from before teams, duties and grids were kept, with a member.
  sql_exec("DROP TABLE committee_members");
  // Both variants lack team_type, duty_desc and grid_id, the columns checked after the restart.
  // The types differ because each engine needs its own DDL.
  sql_exec(
      GetParam() == Backend::sqlite
          ? "CREATE TABLE committee_members (id INTEGER PRIMARY KEY AUTOINCREMENT, resident_id INTEGER, "
            "name TEXT NOT NULL DEFAULT '', role_title TEXT NOT NULL DEFAULT '村委委员', "
            "is_current INTEGER NOT NULL DEFAULT 1, sort_order INTEGER NOT NULL DEFAULT 0)"
          : "CREATE TABLE committee_members (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
            "resident_id INT UNSIGNED, name VARCHAR(50) NOT NULL DEFAULT '', "
            "role_title VARCHAR(50) NOT NULL DEFAULT '村委委员', is_current TINYINT(1) NOT NULL DEFAULT 1, "
            "sort_order INT NOT NULL DEFAULT 0)");
  // The row goes in before the upgrade, so the added columns must also give a value to members
  // already stored.
  sql_exec("INSERT INTO committee_members (name, role_title) VALUES ('老书记', '村党组织书记')");
  // The steps for this table are recorded as done from the first start. Without removing those
  // records the restart would have no reason to run them again, and the old table would stay as it
  // is.
  sql_exec("DELETE FROM schema_migrations WHERE id LIKE 'committee_members.%'");
  svc().restart();

  // Only presence is checked here, not the full order of kColumns, since this table began with
  // fewer columns.
  const auto cols = columns();
  for (const char* c : {"team_type", "duty_desc", "grid_id"})
    EXPECT_NE(std::find(cols.begin(), cols.end(), c), cols.end()) << c;
  const auto row = sql_rows("SELECT name, team_type, duty_desc, grid_id FROM committee_members")[0];
  EXPECT_EQ(row["name"], "老书记");
  EXPECT_EQ(row["team_type"], "committee");
  EXPECT_EQ(row["duty_desc"], "");
  EXPECT_TRUE(row["grid_id"].is_null());
  if (GetParam() == Backend::mysql)
    EXPECT_EQ(indexed_columns(),
              (std::set<std::string>{"resident_id", "role_title", "team_type", "grid_id"}));

  // The workbench reads the upgraded roster.
  auto w = svc().get("/api/workbench", admin_);
  ASSERT_EQ(w.status, 200) << w.raw;
  // The outermost braces make an array with one element, the object for this member. The team_type
  // default puts the old row in the committee list.
  EXPECT_EQ(w.body["roster"]["committee"],
            (json{{{"name", "老书记"}, {"role_title", "村党组织书记"}, {"duty_desc", ""}}}));
}

TAMSU_ON_BOTH_ENGINES(TeamRosterTable);

// Residents and grids are inserted straight into their tables, and members then go through the
// routes as the admin. stored() reads the raw row and list() the route's answer, so a test can
// tell what was saved from what is shown, such as a number kept in full but masked in the list.
class TeamRosterRoutes : public ServiceTest {
 protected:
  // Keys in extra are merged over the name, so a test gives just the fields it cares about.
  std::int64_t resident(const std::string& name, const json& extra = json::object()) {
    json row = {{"name", name}};
    row.update(extra);
    return insert("residents", row);
  }
  std::int64_t grid(const std::string& name) { return insert("grids", {{"name", name}}); }
  Reply add(const json& body) { return svc().post("/api/committee_members", body, admin_); }
  // A failed request is reported but does not stop the test, because gtest's ASSERT macros cannot
  // be used in a function that returns a value. The id is then 0 if the answer carries none.
  std::int64_t added(const json& body) {
    auto r = add(body);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("id", std::int64_t{0});
  }
  Reply change(std::int64_t id, const json& body) {
    return svc().put("/api/committee_members/" + std::to_string(id), body, admin_);
  }
  // An empty token stands for the admin, so only the viewer test passes one.
  Reply list(const std::string& query, const std::string& token = "") {
    return svc().get("/api/committee_members?" + query, token.empty() ? admin_ : token);
  }
  db::Row stored(std::int64_t id) { return sql_rows("SELECT * FROM committee_members WHERE id=%s", {id})[0]; }
  // Sorted so that the checks do not depend on the order of the list. The comparison is by UTF-8
  // bytes, which is code point order, and expected names must be written that way: 其他, 村甲, 老村委.
  static std::vector<std::string> names(const Reply& r) {
    std::vector<std::string> out;
    for (const auto& item : r.body["items"]) out.push_back(item["name"]);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_P(TeamRosterRoutes, TheTeamKeyChoosesTheTeamAndItsRoles) {
  added({{"resident_id", resident("村甲")}});
  added({{"resident_id", resident("驻甲")}, {"team_type", "stationed"}});
  // Blanks around the key and capitals in it are ignored, so this member lands in the finance
  // team.
  added({{"resident_id", resident("理甲")}, {"team_type", " Finance "}});
  added({{"resident_id", resident("网甲")}, {"team_type", "grid"}});
  added({{"resident_id", resident("其他")}, {"team_type", "别的队"}});  // an unknown key: the committee
  // Inserted past the route and without a team, so the column default alone makes it a committee
  // member.
  sql_exec("INSERT INTO committee_members (name) VALUES ('老村委')");

  const std::vector<std::string> committee = {"其他", "村甲", "老村委"};
  const std::vector<std::string> every = {"其他", "村甲", "理甲", "网甲", "老村委", "驻甲"};
  struct Case {
    std::string query;
    std::vector<std::string> names;
    std::string first_role;
  };
  // A missing, empty or unknown key means the committee, but a key of blanks alone means every
  // team, like all and *. The lists across all teams offer the committee's roles, as their first
  // role shows.
  const std::vector<Case> cases = {
      {"", committee, "村党组织书记"},
      {"team_type=", committee, "村党组织书记"},
      {"team_type=committee", committee, "村党组织书记"},
      {"team_type=GRID", {"网甲"}, "网格长"},
      {"team_type=" + query_encode(" Stationed "), {"驻甲"}, "第一书记"},
      {"team_type=finance", {"理甲"}, "理财小组组长"},
      {"team_type=all", every, "村党组织书记"},
      {"team_type=ALL", every, "村党组织书记"},
      {"team_type=*", every, "村党组织书记"},
      {"team_type=" + query_encode("  "), every, "村党组织书记"},
      {"team_type=" + query_encode("村委"), committee, "村党组织书记"},
  };
  for (const auto& c : cases) {
    auto r = list(c.query);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(names(r), c.names) << c.query;
    // The total has to agree with the names returned, so the filter must apply to the count as
    // well as to the rows.
    EXPECT_EQ(r.body["total"], c.names.size()) << c.query;
    EXPECT_EQ(r.body["roles"][0], c.first_role) << c.query;
  }
  EXPECT_EQ(list("team_type=finance").body["roles"], (json{"理财小组组长", "理财小组成员", "其他"}));
  EXPECT_EQ(list("team_type=stationed").body["roles"].size(), 6u);
}

TEST_P(TeamRosterRoutes, AResidentMemberIsCopiedFromTheRegistryWithTheTeamsDefaultRole) {
  const auto rid =
      resident("王芳", {{"id_card", "430124198001011234"}, {"phone", "13912345678"}, {"gender", "女"}});
  // The id is sent as text and still finds the resident. The name and phone in the body lose to
  // the registry's, a blank role becomes the team's default, and the duty text is cut from 300 to
  // 255 characters instead of being refused.
  const auto id = added({{"resident_id", std::to_string(rid)},
                         {"name", "别的名字"},
                         {"phone", "000"},
                         {"team_type", "finance"},
                         {"role_title", "  "},
                         {"duty_desc", std::string(300, 'd')},
                         {"grid_id", ""},
                         {"term_start", "2021-1-5"},
                         {"address", " 幸福路 "},
                         {"sort_order", 3}});
  auto row = stored(id);
  EXPECT_EQ(row["name"], "王芳");
  EXPECT_EQ(row["id_card"], "430124198001011234");
  EXPECT_EQ(row["phone"], "13912345678");
  EXPECT_EQ(row["gender"], "女");
  // The default is the second entry of the finance roles, the ordinary member, not the leader who
  // heads the list.
  EXPECT_EQ(row["role_title"], "理财小组成员");
  EXPECT_EQ(row["team_type"], "finance");
  EXPECT_EQ(row["duty_desc"], std::string(255, 'd'));
  EXPECT_EQ(row["address"], "幸福路");
  EXPECT_EQ(row["is_current"], 1);
  EXPECT_EQ(row["sort_order"], 3);
  EXPECT_EQ(last_log(), (json{{"action", "create"},
                              {"target_type", "committee_members"},
                              {"target_id", id},
                              {"detail", "王芳"}}));

  // A role outside the list is kept as given.
  const auto other =
      added({{"resident_id", resident("李四")}, {"team_type", "finance"}, {"role_title", "会计"}});
  EXPECT_EQ(stored(other)["role_title"], "会计");

  // 李四 is in the same team by now, so the search by name is what makes the first item the right
  // one.
  auto item = list("team_type=finance&q=" + query_encode("王芳")).body["items"][0];
  // The date was sent as 2021-1-5 and comes back with month and day padded to two digits.
  EXPECT_EQ(item["term_start"], "2021-01-05");
  EXPECT_TRUE(item["term_end"].is_null());
  EXPECT_EQ(item["is_current"], 1);
  EXPECT_EQ(item["is_current_label"], "在任");
  EXPECT_TRUE(item["grid_name"].is_null());
}

TEST_P(TeamRosterRoutes, OnlyGridWorkersKeepAGridAndItMustExist) {
  const auto g = grid("一网格");
  // A grid given for a committee member is dropped without an error. The grid exists, so the null
  // below comes from the team and not from a failed lookup.
  const auto committee = added({{"resident_id", resident("甲")}, {"grid_id", g}});
  EXPECT_TRUE(stored(committee)["grid_id"].is_null());

  auto r = add({{"resident_id", resident("乙")}, {"team_type", "grid"}, {"grid_id", 4242}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "所选网格不存在");
  const auto worker = added({{"resident_id", resident("丙")}, {"team_type", "grid"}, {"grid_id", g}});
  // The member before this one was refused, so the worker is the only item in the grid team.
  auto item = list("team_type=grid").body["items"][0];
  EXPECT_EQ(item["grid_id"], g);
  EXPECT_EQ(item["grid_name"], "一网格");
  EXPECT_EQ(item["role_title"], "网格员");

  r = change(worker, {{"grid_id", 4242}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "所选网格不存在");
  // An empty string clears the grid, unlike an unknown id, which is refused.
  ASSERT_EQ(change(worker, {{"grid_id", ""}}).status, 200);
  EXPECT_TRUE(stored(worker)["grid_id"].is_null());
}

TEST_P(TeamRosterRoutes, AResidentServesOnceInOfficePerTeam) {
  const auto rid = resident("赵强");
  const auto first = added({{"resident_id", rid}});
  added({{"resident_id", rid}, {"team_type", "grid"}});  // another team at once

  // The same resident, the same team and a first term still running: all three together make a
  // duplicate. The grid entry above passed because its team differs, and the next step frees the
  // place by ending the first term.
  auto r = add({{"resident_id", rid}, {"team_type", "committee"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "该居民已是在任成员，请勿重复添加");
  ASSERT_EQ(change(first, {{"is_current", false}}).status, 200);
  added({{"resident_id", rid}});

  // A former member is listed only when asked, labelled 卸任.
  EXPECT_EQ(list("").body["total"], 1);
  r = list("current_only=false");
  // The two rows are the ended term and the new one, so returning to office adds a row and leaves
  // the old one in place.
  EXPECT_EQ(r.body["total"], 2);
  std::set<std::string> labels;
  for (const auto& item : r.body["items"]) labels.insert(item["is_current_label"]);
  EXPECT_EQ(labels, (std::set<std::string>{"在任", "卸任"}));
}

TEST_P(TeamRosterRoutes, ResidentsAreRequiredOutsideTheStationedCadres) {
  struct Case {
    json body;
    std::string detail;
  };
  // The rows go from no resident, through an unknown one, to the name rules for stationed members.
  // The last row shows that the limit of 50 also holds for a name copied from the registry: that
  // resident has 60 characters and is refused, not cut.
  const std::vector<Case> cases = {
      {{{"name", "外人"}}, "请先选择户籍居民"},
      {{{"name", "外人"}, {"team_type", "grid"}}, "请先选择户籍居民"},
      {{{"resident_id", 4242}}, "所选居民不存在"},
      {{{"team_type", "stationed"}, {"name", "  "}}, "请填写姓名"},
      {{{"team_type", "stationed"}, {"name", std::string(51, 'n')}}, "姓名不能超过 50 个字符"},
      {{{"resident_id", resident(std::string(60, 'r'))}}, "姓名不能超过 50 个字符"},
  };
  for (const auto& c : cases) {
    auto r = add(c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
  }
  auto r = add({{"resident_id", resident("某")}, {"term_start", "去年"}});
  // A date that cannot be read fails as a field error: the status is 422 and detail is a list
  // whose loc ends in the field name, where the refusals above give 400 and a plain text.
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body["detail"][0]["loc"].back(), "term_start");
  // Counted at the end, so one check covers all the refused requests.
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM committee_members")[0]["n"], 0);
}

TEST_P(TeamRosterRoutes, AnOutsideCadreIsEnteredByNameOnceWhileInOffice) {
  // Without a resident the values come from the body. The name is trimmed, the phone is cut from
  // 40 to 30 characters and the id number from 40 to 32, and an empty gender becomes 未知.
  const auto id = added({{"team_type", "stationed"},
                         {"name", " 陈第一 "},
                         {"phone", std::string(40, '1')},
                         {"id_card", std::string(40, 'X')},
                         {"gender", ""},
                         {"role_title", "第一书记"}});
  auto row = stored(id);
  EXPECT_TRUE(row["resident_id"].is_null());
  EXPECT_EQ(row["name"], "陈第一");
  EXPECT_EQ(row["phone"], std::string(30, '1'));
  EXPECT_EQ(row["id_card"], std::string(32, 'X'));
  EXPECT_EQ(row["gender"], "未知");

  // The earlier name was sent with blanks around it and this one without, so the match is made on
  // the trimmed name.
  auto r = add({{"team_type", "stationed"}, {"name", "陈第一"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "该驻村干部已在任，请勿重复添加");
  // A resident of that name, or the name in another team, is someone else.
  added({{"team_type", "stationed"}, {"resident_id", resident("陈第一")}});

  // Changing: name, phone and gender follow the body; the number stays.
  ASSERT_EQ(
      change(id, {{"name", ""}, {"phone", " 13800001111 "}, {"gender", "男"}, {"is_current", true}}).status,
      200);
  row = stored(id);
  // An empty name leaves the stored one in place. The change also sends is_current for a member
  // already in office, and it passes, so the member is not taken for a duplicate of itself.
  EXPECT_EQ(row["name"], "陈第一");
  EXPECT_EQ(row["phone"], "13800001111");
  EXPECT_EQ(row["gender"], "男");
  EXPECT_EQ(row["id_card"], std::string(32, 'X'));
  EXPECT_EQ(row["role_title"], "第一书记");  // an empty role keeps the stored one
  ASSERT_EQ(change(id, {{"name", "陈新"}, {"phone", ""}}).status, 200);
  EXPECT_EQ(stored(id)["name"], "陈新");
  // This body has no gender, so the value from the change before stays.
  EXPECT_EQ(stored(id)["gender"], "男");
  r = change(id, {{"name", std::string(51, 'n')}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "姓名不能超过 50 个字符");
  // The log carries the name as it is after the change, 陈新 and not 陈第一.
  EXPECT_EQ(last_log()["detail"], "陈新");
}

TEST_P(TeamRosterRoutes, ChangingAResidentMemberKeepsTheResidentsDataAndItsState) {
  const auto rid = resident("孙丽", {{"phone", "13912345678"}});
  const auto id = added({{"resident_id", rid}, {"team_type", "committee"}, {"role_title", "村委会主任"}});
  // The body tries to move the member to another team and another resident. That resident really
  // exists, so the old id found below means the field was ignored and not that a lookup failed.
  // The state is sent as the text "0" and is stored as the number 0.
  ASSERT_EQ(change(id, {{"name", "别人"},
                        {"phone", "000"},
                        {"team_type", "grid"},
                        {"resident_id", resident("别人")},
                        {"role_title", ""},
                        {"duty_desc", " 分管妇女工作 "},
                        {"term_end", "2026-12-31"},
                        {"is_current", "0"},
                        {"remark", "换届"}})
                .status,
            200);
  auto row = stored(id);
  EXPECT_EQ(row["name"], "孙丽");
  EXPECT_EQ(row["phone"], "13912345678");
  EXPECT_EQ(row["team_type"], "committee");
  EXPECT_EQ(row["resident_id"], rid);
  // An empty role keeps the stored one here too, instead of falling back to the team's default.
  EXPECT_EQ(row["role_title"], "村委会主任");
  EXPECT_EQ(row["duty_desc"], "分管妇女工作");
  EXPECT_EQ(row["is_current"], 0);
  EXPECT_EQ(row["remark"], "换届");

  // A change that leaves the state out keeps the member out of office.
  ASSERT_EQ(change(id, {{"remark", "补记"}}).status, 200);
  EXPECT_EQ(stored(id)["is_current"], 0);
  // Only a request that names the state brings the member back into office.
  ASSERT_EQ(change(id, {{"is_current", true}}).status, 200);
  EXPECT_EQ(stored(id)["is_current"], 1);

  auto r = change(9999, {{"remark", "x"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["detail"], "记录不存在");
}

TEST_P(TeamRosterRoutes, ViewersGetMaskedNumbersWhateverTheyAsk) {
  added({{"resident_id", resident("周平", {{"id_card", "430124198001011234"}, {"phone", "13912345678"}})}});
  // Plain numbers need both online=true and a user who may see them; the admin gets masked ones
  // with online=false.
  auto plain = list("online=true");
  EXPECT_EQ(plain.body["online"], true);
  EXPECT_EQ(plain.body["items"][0]["id_card"], "430124198001011234");
  EXPECT_EQ(list("online=false").body["items"][0]["phone"], "139****5678");
  auto viewer = list("online=true", svc().token_for("viewer"));
  // The answer reports the mode that was applied, not the one asked for, so a viewer who sends
  // true gets false back.
  EXPECT_EQ(viewer.body["online"], false);
  // The mask keeps the length: 4 digits, 10 stars and 4 digits make the 18 of the id number, and
  // 3, 4 and 4 make the 11 of the phone.
  EXPECT_EQ(viewer.body["items"][0]["id_card"], "4301**********1234");
  EXPECT_EQ(viewer.body["items"][0]["phone"], "139****5678");
}

TEST_P(TeamRosterRoutes, DeletingRemovesTheRow) {
  const auto id = added({{"resident_id", resident("吴刚")}});
  const auto path = "/api/committee_members/" + std::to_string(id);
  ASSERT_EQ(svc().del(path, admin_).status, 200);
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM committee_members")[0]["n"], 0);
  // The log entry still has the member's name although the row is gone, so the name must be read
  // before the row is deleted.
  EXPECT_EQ(last_log(), (json{{"action", "delete"},
                              {"target_type", "committee_members"},
                              {"target_id", id},
                              {"detail", "吴刚"}}));
  // With the row gone, a second delete of the same path finds nothing and answers 404 rather than
  // succeeding again.
  auto r = svc().del(path, admin_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["detail"], "记录不存在");
}

// TEST_P cases run only once their suite is instantiated, so each fixture in this file needs its
// own line like this one.
TAMSU_ON_BOTH_ENGINES(TeamRosterRoutes);

}  // namespace
}  // namespace tamsu::testing
