// Moves between households, death registrations and their revocation, one
// resident at a time and in batches, with their change history and
// operation log, on both database engines.
#include "api/registry/life_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/util/clock.h"
#include "tests/helpers/days.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::Reply;

using tamsu::testing::days_after;

// Puts households and residents into the tables by SQL, so that the change history starts empty,
// then sends moves, deaths and revivals through the API. Each outcome is checked in up to four
// places: the answer, the resident's row, the change history and the operation log. history()
// renders the change rows as lines of text and entry() builds the expected lines in the same
// format, so the two must change together. Wording and order of the entries are compared exactly.
class LifeEventsTest : public tamsu::testing::ServiceTest {
 protected:
  std::int64_t household(const std::string& no, const std::string& head = "") {
    return sql_insert("INSERT INTO households (household_no, head_name) VALUES (%s, %s)", {no, head});
  }
  // The household and the life status are JSON values so that a test can store null in either; a
  // null life status is a case of its own in the death test.
  std::int64_t resident(const std::string& name, const json& household_id, const std::string& relation = "",
                        const json& life_status = "在世") {
    return sql_insert(
        "INSERT INTO residents (name, household_id, relation, life_status) VALUES (%s, %s, %s, %s)",
        {name, household_id, relation, life_status});
  }

  // Throws when there is no such resident, which ends the test instead of comparing an empty row.
  db::Row stored(std::int64_t rid) {
    return sql_rows(
               "SELECT household_id, last_household_id, relation, life_status, death_date, death_cause, "
               "death_remark "
               "FROM residents WHERE id=%s",
               {rid})
        .at(0);
  }

  // Every history entry, oldest first, as "type#id action field old→new detail".
  std::vector<std::string> history() {
    // An empty value leaves its place blank: a first move into household 5 reads "move_in
    // household_id →5 ...". Reading each column as a string throws on null, so the history must
    // store absent old and new values as empty text.
    std::vector<std::string> out;
    for (const auto& r :
         sql_rows("SELECT entity_type, entity_id, action, field_name, old_value, new_value, detail "
                  "FROM change_logs ORDER BY id"))
      out.push_back(r["entity_type"].get<std::string>() + "#" + std::to_string(r["entity_id"].get<int>()) +
                    " " + r["action"].get<std::string>() + " " + r["field_name"].get<std::string>() + " " +
                    r["old_value"].get<std::string>() + "→" + r["new_value"].get<std::string>() + " " +
                    r["detail"].get<std::string>());
    return out;
  }
  static std::string entry(const char* type, std::int64_t id, const std::string& rest) {
    return std::string(type) + "#" + std::to_string(id) + " " + rest;
  }

  Reply move(const json& body) { return svc().post("/api/residents/move", body, admin_); }
  Reply decease(std::int64_t rid, const json& body) {
    return svc().post("/api/residents/" + std::to_string(rid) + "/decease", body, admin_);
  }
  Reply revive(std::int64_t rid) {
    return svc().post("/api/residents/" + std::to_string(rid) + "/revive", json::object(), admin_);
  }

  // A history entry about a household member named `name` fails inside the
  // database, after the resident's own row has been written.
  void refuse_member_entries_for(const std::string& name) {
    // Matches the name on either side, so both joining and leaving a household are refused. The
    // name is pasted into the SQL text and must not contain a single quote.
    const std::string when =
        "NEW.entity_type='household' AND (NEW.new_value='" + name + "' OR NEW.old_value='" + name + "')";
    // The engines have different syntax for raising an error from a trigger. In both, the insert
    // into change_logs fails and the error reaches the service as a database failure in the middle
    // of its work.
    if (GetParam() == Backend::sqlite)
      sql_exec("CREATE TRIGGER refuse_member BEFORE INSERT ON change_logs WHEN " + when +
               " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    else
      sql_exec("CREATE TRIGGER refuse_member BEFORE INSERT ON change_logs FOR EACH ROW BEGIN IF " + when +
               " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF; END");
  }
};

TEST_P(LifeEventsTest, MovesWriteTheirHistoryOnTheResidentAndBothHouseholds) {
  const auto a = household("A1", "赵一");
  const auto b = household("B1", "钱二");
  struct Case {
    std::string what;
    json from;  // the resident's household before
    json body;  // without resident_id
    json household_after;
    std::string relation_after;
    std::string action, detail;
    std::vector<std::string> entries;  // besides the resident's own household entry
  };
  const std::string sa = std::to_string(a), sb = std::to_string(b);
  // An empty relation means keep the old one, so 子 stays and no relation entry is written; 女婿
  // replaces it and adds one. A detail from the caller replaces the generated text in the
  // household entries as well. An entry for a household appears only where there is one to leave
  // or to join.
  const std::vector<Case> cases = {
      {"to another household, relation kept",
       a,
       {{"household_id", b}, {"relation", ""}},
       b,
       "子",
       "move_in",
       "迁入户籍户#" + sb,
       {entry("household", a, "move_in member 孙三→ 迁入户籍户#" + sb),
        entry("household", b, "move_in member →孙三 迁入户籍户#" + sb)}},
      {"with a new relation and the caller's detail",
       a,
       {{"household_id", b}, {"relation", "女婿"}, {"detail", "婚入"}},
       b,
       "女婿",
       "move_in",
       "婚入",
       {"relation_change relation 子→女婿 与户主关系变更", entry("household", a, "move_in member 孙三→ 婚入"),
        entry("household", b, "move_in member →孙三 婚入")}},
      {"out of any household",
       a,
       {{"household_id", nullptr}},
       nullptr,
       "子",
       "move_out",
       "迁出",
       {entry("household", a, "move_out member 孙三→ 迁出")}},
      {"0 is out as well",
       a,
       {{"household_id", 0}},
       nullptr,
       "子",
       "move_out",
       "迁出",
       {entry("household", a, "move_out member 孙三→ 迁出")}},
      {"in, from no household",
       nullptr,
       {{"household_id", b}},
       b,
       "子",
       "move_in",
       "迁入户籍户#" + sb,
       {entry("household", b, "move_in member →孙三 迁入户籍户#" + sb)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts with an empty history and a new resident, while the two households are
    // shared by all of them.
    sql_exec("DELETE FROM change_logs");
    const auto rid = resident("孙三", c.from, "子");
    json body = c.body;
    body["resident_id"] = rid;
    auto r = move(body);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, (json{{"ok", true}}));
    const db::Row row = stored(rid);
    EXPECT_EQ(row["household_id"].is_null() ? json(nullptr) : json(row["household_id"].get<std::int64_t>()),
              c.household_after);
    EXPECT_EQ(row["relation"], c.relation_after);

    const std::string from = c.from.is_null() ? "" : std::to_string(c.from.get<std::int64_t>());
    const std::string to =
        c.household_after.is_null() ? "" : std::to_string(c.household_after.get<std::int64_t>());
    // The resident's household entry comes first, then a change of relation, then the household
    // left and last the one joined. The comparison below depends on this order.
    std::vector<std::string> expected = {
        entry("resident", rid, c.action + " household_id " + from + "→" + to + " " + c.detail)};
    // The resident is created inside the loop, so the table cannot know its id. Entries starting
    // with "relation_change" get the "resident#id" prefix here; the household entries already
    // carry theirs.
    for (const auto& e : c.entries)
      expected.push_back(e.rfind("relation_change", 0) == 0 ? entry("resident", rid, e) : e);
    EXPECT_EQ(history(), expected);
    EXPECT_EQ(
        last_log(),
        (json{{"action", c.action}, {"target_type", "resident"}, {"target_id", rid}, {"detail", c.detail}}));
  }
}

TEST_P(LifeEventsTest, MoveRefusalsWriteNothing) {
  const auto a = household("A1");
  const auto rid = resident("李四", a, "户主");
  // This resident is put into the recycle bin by SQL and plays no part in the refusals; it is
  // moved at the end.
  const auto binned = resident("周五", a);
  sql_exec("UPDATE residents SET deleted_at='2024-01-01 00:00:00' WHERE id=%s", {binned});
  struct Case {
    json body;
    int status;
    json detail;  // null: a list of field errors
  };
  // An unknown resident is the 404 of this endpoint, while an unknown target household is a 400.
  // An empty string is not a way of saying "no household": null and 0 move the resident out, "" is
  // a field error. A relation of 65 characters is too long.
  const std::vector<Case> cases = {
      {{{"resident_id", 424242}, {"household_id", a}}, 404, "居民不存在"},
      {{{"resident_id", rid}, {"household_id", 424242}}, 400, "目标户籍户不存在"},
      {{{"household_id", a}}, 422, nullptr},
      {{{"resident_id", "abc"}}, 422, nullptr},
      {{{"resident_id", rid}, {"household_id", ""}}, 422, nullptr},
      {{{"resident_id", rid}, {"relation", std::string(65, 'x')}}, 422, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = move(c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.detail.is_null())
      EXPECT_TRUE(r.body["detail"].is_array());
    else
      EXPECT_EQ(r.body["detail"], c.detail);
  }
  // Checked once after all the cases, so a single entry written by any of them would show up here.
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(op_logs("resident").empty());
  EXPECT_EQ(stored(rid)["household_id"], a);

  // A move looks neither at the recycle bin nor at the life status.
  EXPECT_EQ(move({{"resident_id", binned}, {"household_id", nullptr}}).status, 200);
  const auto dead = resident("王六", nullptr, "", "去世");
  // The batch move is stricter and refuses the deceased one by one.
  EXPECT_EQ(move({{"resident_id", dead}, {"household_id", a}}).status, 200);
}

TEST_P(LifeEventsTest, DeathOfAHeadLeavesTheHouseholdAndWarns) {
  const auto h = household("A1", "赵一");
  // The head is marked both by the relation 户主 and by the household's head name, and the life
  // status is null on purpose.
  const auto head = resident("赵一", h, "户主", nullptr);
  auto r = decease(head, {{"death_date", "2024-3-5"}, {"death_cause", " 病故 "}, {"death_remark", " 在家 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The generated text joins the date, the cause and the household left. The date is filled up
  // from 2024-3-5 to 2024-03-05 and the blanks around the cause are dropped. The remark is stored
  // on the resident but does not appear in the text.
  const std::string detail = "去世登记 2024-03-05；原因：病故；已从户籍户#" + std::to_string(h) + "移出";
  EXPECT_EQ(r.body,
            (json{{"ok", true},
                  {"warn_head", true},
                  {"last_household_id", h},
                  {"message",
                   "已登记去世，并移出户籍户，进入已故人员库；该人为原户主，请及时更新户籍户户主姓名"}}));
  const db::Row row = stored(head);
  EXPECT_TRUE(row["household_id"].is_null());
  // The id of the household moves from one column to the other; revoking the death later reads it
  // back from here.
  EXPECT_EQ(row["last_household_id"], h);
  EXPECT_EQ(row["life_status"], "去世");
  EXPECT_EQ(row["death_date"], "2024-03-05");
  EXPECT_EQ(row["death_cause"], "病故");
  EXPECT_EQ(row["death_remark"], "在家");
  // A null status was living.
  EXPECT_EQ(history(),
            (std::vector<std::string>{
                entry("resident", head, "decease household_id " + std::to_string(h) + "→ " + detail),
                entry("resident", head, "decease life_status 在世→去世 " + detail),
                entry("household", h, "decease member 赵一→移出已故库 " + detail)}));
  EXPECT_EQ(
      last_log(),
      (json{{"action", "decease"}, {"target_type", "resident"}, {"target_id", head}, {"detail", detail}}));
  // The household keeps its head's name; the dossier lists the deceased.
  EXPECT_EQ(sql_rows("SELECT head_name FROM households WHERE id=%s", {h}).at(0)["head_name"], "赵一");
  auto dossier = svc().get("/api/households/" + std::to_string(h) + "/dossier", admin_);
  // The deceased is no longer a member but still belongs to the dossier, which therefore cannot
  // rely on household_id alone.
  ASSERT_EQ(dossier.body["deceased_members"].size(), 1u);
  EXPECT_EQ(dossier.body["deceased_members"][0]["id"], head);
  EXPECT_TRUE(dossier.body["members"].empty());

  // Twice is refused.
  r = decease(head, {{"death_date", "2024-03-06"}});
  // Without this refusal a second registration would overwrite the first date, and with no current
  // household left to remember.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "该居民已登记去世");
}

TEST_P(LifeEventsTest, DeathWithoutAHouseholdAndItsRefusals) {
  const auto rid = resident("钱七", nullptr);
  // A detail from the caller replaces the whole generated text, date included, after its blanks
  // are trimmed.
  auto r = decease(rid, {{"death_date", "2023-12-31"}, {"detail", "  村医报告  "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["warn_head"], false);
  EXPECT_TRUE(r.body["last_household_id"].is_null());
  EXPECT_EQ(r.body["message"], "已登记去世，并移出户籍户，进入已故人员库");
  // The entry for household_id is written even though both sides are empty, so a single
  // registration leaves two entries on the resident. No household entry follows, since none was
  // left.
  EXPECT_EQ(history(),
            (std::vector<std::string>{entry("resident", rid, "decease household_id → 村医报告"),
                                      entry("resident", rid, "decease life_status 在世→去世 村医报告")}));

  const auto other = resident("孙八", nullptr);
  struct Case {
    std::int64_t rid;
    json body;
    int status;
  };
  // The date is required and must exist in the calendar, so 30 February is refused as a field
  // error just like an empty one. A cause of 256 characters is over the limit.
  const std::vector<Case> cases = {
      {424242, {{"death_date", "2024-01-01"}}, 404},
      {other, json::object(), 422},
      {other, {{"death_date", ""}}, 422},
      {other, {{"death_date", "2024-02-30"}}, 422},
      {other, {{"death_date", "2024-01-01"}, {"death_cause", std::string(256, 'x')}}, 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_EQ(decease(c.rid, c.body).status, c.status);
  }
  EXPECT_EQ(decease(424242, {{"death_date", "2024-01-01"}}).body["detail"], "居民不存在");
  EXPECT_EQ(stored(other)["life_status"], "在世");
}

TEST_P(LifeEventsTest, ADeathAfterTodayIsRefusedAlonePerResidentAndInABatch) {
  const auto hid = household("H1", "赵一");
  const auto head = resident("赵一", hid, "户主");
  const auto wife = resident("李二", hid, "妻子");
  // Today is taken from the service's own clock module, so the test and the check it exercises
  // agree on the day.
  const std::string today = clock::today_text();
  // Tomorrow is the nearest day that must be refused, and the far date shows that there is no
  // upper end to the rule.
  for (const std::string& later : {days_after(today, 1), std::string("2999-12-31")}) {
    SCOPED_TRACE(later);
    Reply r = decease(head, {{"death_date", later}});
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body["detail"], "去世日期不能晚于今天");
    // In a batch the date applies to everyone, so the whole request is refused with 400 and there
    // is no list of errors per resident.
    r = svc().post("/api/residents/batch-decease", {{"resident_ids", {head, wife}}, {"death_date", later}},
                   admin_);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body["detail"], "去世日期不能晚于今天");
  }
  EXPECT_EQ(stored(head)["life_status"], "在世");
  EXPECT_EQ(stored(wife)["life_status"], "在世");
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(sql_rows("SELECT id FROM op_logs WHERE action='decease'").empty());

  // Today itself has happened.
  ASSERT_EQ(decease(head, {{"death_date", today}}).status, 200);
  EXPECT_EQ(stored(head)["death_date"], today);
}

TEST_P(LifeEventsTest, RevokingADeathRestoresTheHouseholdWhileItExists) {
  const auto h = household("A1", "赵一");
  const auto rid = resident("周九", h, "长子");
  ASSERT_EQ(decease(rid, {{"death_date", "2024-01-01"}}).status, 200);
  // Drops the entries of the death, so that the history below holds nothing but the revival.
  sql_exec("DELETE FROM change_logs");
  auto r = revive(rid);
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::string detail = "撤销去世登记；已恢复至户籍户#" + std::to_string(h);
  // The message shown to the caller is the same text that goes into the history as the detail.
  EXPECT_EQ(r.body, (json{{"ok", true}, {"household_id", h}, {"message", detail}}));
  db::Row row = stored(rid);
  EXPECT_EQ(row["household_id"], h);
  // The remembered household is cleared once it has been used. The relation was never removed at
  // death, so 长子 is still there without being restored.
  EXPECT_TRUE(row["last_household_id"].is_null());
  EXPECT_EQ(row["life_status"], "在世");
  EXPECT_TRUE(row["death_date"].is_null());
  EXPECT_EQ(row["death_cause"], "");
  EXPECT_EQ(row["relation"], "长子");
  // Going back into the household is recorded on the household's side; the resident gets an entry
  // for the life status but none for household_id.
  EXPECT_EQ(history(),
            (std::vector<std::string>{entry("resident", rid, "revive life_status 去世→在世 " + detail),
                                      entry("household", h, "revive member →周九 " + detail)}));
  EXPECT_EQ(last_log()["action"], "revive");
  r = revive(rid);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "该居民并非去世状态");
  EXPECT_EQ(revive(424242).status, 404);

  // The household deleted for good: nothing to restore to.
  ASSERT_EQ(decease(rid, {{"death_date", "2024-01-01"}}).status, 200);
  sql_exec("DELETE FROM households WHERE id=%s", {h});
  sql_exec("DELETE FROM change_logs");
  r = revive(rid);
  // A household that no longer exists does not block the revival: the resident is living again,
  // belongs to no household, and the message asks for a new move.
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.body["household_id"].is_null());
  EXPECT_EQ(r.body["message"], "撤销去世登记；原户籍户不存在或未记录，需重新迁入");
  EXPECT_TRUE(stored(rid)["household_id"].is_null());
  // Just the change of life status; there is no household to write a member entry for.
  EXPECT_EQ(history().size(), 1u);

  // A death recorded without the household left: the household still set.
  const auto h2 = household("A2");
  // Stored as deceased with household_id still filled and no last household, so the revival has to
  // fall back on the current one.
  const auto old = resident("吴十", h2, "", "去世");
  EXPECT_EQ(revive(old).body["household_id"], h2);
}

TEST_P(LifeEventsTest, BatchMoveTakesEachResidentOnItsOwn) {
  const auto from = household("A1");
  const auto to = household("B1");
  const auto a = resident("甲", from, "子");
  const auto b = resident("乙", nullptr, "女");
  const auto dead = resident("丙", from, "父", "去世");
  // Five ids, four different residents: the repeated one is handled once and counts neither as a
  // second success nor as a failure. The errors keep the order of the request.
  auto r = svc().post("/api/residents/batch-move",
                      {{"resident_ids", {a, b, a, 424242, dead}}, {"household_id", to}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(
      r.body,
      (json{{"ok", true},
            {"success", 2},
            {"failed", 2},
            {"success_ids", {a, b}},
            {"errors",
             {{{"id", 424242}, {"error", "不存在"}}, {{"id", dead}, {"error", "已故人员不可迁入迁出"}}}}}));
  const std::string detail = "批量迁入户籍户#" + std::to_string(to);
  const std::string sf = std::to_string(from), st = std::to_string(to);
  // Entries are grouped by resident in the order of the request. 乙 came from no household, so the
  // old side is blank and there is no entry for a household left.
  EXPECT_EQ(history(), (std::vector<std::string>{
                           entry("resident", a, "move_in household_id " + sf + "→" + st + " " + detail),
                           entry("household", from, "move_in member 甲→ " + detail),
                           entry("household", to, "move_in member →甲 " + detail),
                           entry("resident", b, "move_in household_id →" + st + " " + detail),
                           entry("household", to, "move_in member →乙 " + detail)}));
  EXPECT_EQ(stored(a)["relation"], "子");
  EXPECT_EQ(stored(dead)["household_id"], from);
  auto logs = op_logs("resident");
  // There is one operation log row per resident moved, not one for the batch, and none for those
  // refused.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0],
            (json{{"action", "move_in"}, {"target_type", "resident"}, {"target_id", a}, {"detail", detail}}));
  EXPECT_EQ(logs[1]["target_id"], b);

  // Out, keeping every relation.
  sql_exec("DELETE FROM change_logs");
  // Leaving household_id out of the body means moving out, the same as null in a single move.
  r = svc().post("/api/residents/batch-move", {{"resident_ids", {a, b}}}, admin_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["success"], 2);
  for (auto id : {a, b}) EXPECT_TRUE(stored(id)["household_id"].is_null());
  EXPECT_EQ(stored(b)["relation"], "女");
  // The blanks around the word make sure that it is matched as the action and not as part of a
  // detail.
  for (const auto& e : history()) EXPECT_NE(e.find(" move_out "), std::string::npos) << e;
  EXPECT_EQ(last_log()["detail"], "批量迁出");
}

TEST_P(LifeEventsTest, BatchRefusalsAndAFailedResidentLeaveNothingOfIt) {
  const auto h = household("A1");
  const auto a = resident("甲", nullptr);
  json many = json::array();
  // One id above the limit. Hardly any of these residents exist, but the size is refused for the
  // request as a whole, before any id is reported as missing.
  for (int i = 1; i <= 201; ++i) many.push_back(i);
  json dup = json::array();
  for (int i = 0; i < 300; ++i) dup.push_back(a);  // 300 times one resident is one resident
  struct Case {
    std::string path;
    json body;
    int status;
    std::string detail;
  };
  // Faults in the request itself refuse all of it: an unknown target household gives 400, and one
  // id that is not a number gives 422 for the whole list. This differs from a well-formed id
  // without a resident, which is reported on its own while the others go ahead.
  const std::vector<Case> cases = {
      {"batch-move", {{"resident_ids", many}}, 400, "单次最多 200 人"},
      {"batch-decease", {{"resident_ids", many}, {"death_date", "2024-01-01"}}, 400, "单次最多 200 人"},
      {"batch-move", {{"resident_ids", {a}}, {"household_id", 424242}}, 400, "目标户籍户不存在"},
      {"batch-move", {{"resident_ids", json::array()}}, 422, ""},
      {"batch-move", {{"resident_ids", {a, "x"}}}, 422, ""},
      {"batch-move", {{"resident_ids", a}}, 422, ""},
      {"batch-decease", {{"resident_ids", {a}}}, 422, ""},
      {"batch-decease", {{"death_date", "2024-01-01"}}, 422, ""},
  };
  for (const auto& c : cases) {
    // The body with 201 ids would flood the trace, so it is cut after 80 characters.
    SCOPED_TRACE(c.path + " " + c.body.dump().substr(0, 80));
    auto r = svc().post("/api/residents/" + c.path, c.body, admin_);
    EXPECT_EQ(r.status, c.status) << r.raw;
    // An empty detail means that only the status matters, as field errors come as a list.
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  EXPECT_TRUE(history().empty());
  auto r = svc().post("/api/residents/batch-move", {{"resident_ids", dup}, {"household_id", h}}, admin_);
  EXPECT_EQ(r.body["success_ids"], json::array({a}));

  // The second resident fails after its own row was written: that write is
  // undone, the others stand.
  const auto b = resident("坏人", nullptr);
  const auto c = resident("丁", nullptr);
  // From here on, the insert of the member entry for 坏人 fails. The trigger stays for the rest of
  // the test, so it is also in force during the batch death below.
  refuse_member_entries_for("坏人");
  // The earlier successful batch wrote its own entries; without clearing them the counts below
  // would include them.
  sql_exec("DELETE FROM change_logs");
  sql_exec("DELETE FROM op_logs");
  r = svc().post("/api/residents/batch-move", {{"resident_ids", {b, c}}, {"household_id", h}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["success_ids"], json::array({c}));
  // The caller gets a general message for a failure inside the database, and the answer is still
  // 200 because the other resident succeeded.
  EXPECT_EQ(r.body["errors"], (json{{{"id", b}, {"error", "处理失败"}}}));
  // Shows the undoing: the resident's row had already been given the new household when the later
  // insert failed. Each resident therefore needs a rollback of its own within the batch.
  EXPECT_TRUE(stored(b)["household_id"].is_null());
  EXPECT_EQ(stored(c)["household_id"], h);
  EXPECT_EQ(history().size(), 2u);  // 丁's two entries
  // The operation log row exists for the resident who was moved and not for the one undone.
  EXPECT_EQ(op_logs("resident").size(), 1u);

  r = svc().post("/api/residents/batch-decease", {{"resident_ids", {b}}, {"death_date", "2024-01-01"}},
                 admin_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["failed"], 0);  // no household: no member entry to refuse
}

TEST_P(LifeEventsTest, BatchDeathWarnsOfHeadsAndWritesItsHistory) {
  const auto h = household("A1", "赵一");
  const auto head = resident("赵一", h, "户主");
  const auto wife = resident("钱二", h, "妻");
  const auto dead = resident("孙三", nullptr, "", "去世");
  auto r = svc().post(
      "/api/residents/batch-decease",
      {{"resident_ids", {head, wife, dead, 424242}}, {"death_date", "2024-05-01"}, {"death_cause", " 车祸 "}},
      admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["success_ids"], json::array({head, wife}));
  // Someone already deceased and an unknown id are reported separately and do not stop the two
  // before them.
  EXPECT_EQ(r.body["errors"],
            (json{{{"id", dead}, {"error", "已登记去世"}}, {{"id", 424242}, {"error", "不存在"}}}));
  // A batch names the heads in a list, where a single registration has just the flag warn_head.
  // The wife left the same household but is not listed.
  EXPECT_EQ(r.body["warn_heads"], (json{{{"id", head}, {"name", "赵一"}, {"household_id", h}}}));
  const std::string detail = "批量去世登记 2024-05-01；原因：车祸；已从户籍户#" + std::to_string(h) + "移出";
  // Unlike a single registration, a batch writes no household_id entry on the resident. Each
  // person gets two entries, the life status and then the household member, and both are finished
  // before the next person starts.
  EXPECT_EQ(history(),
            (std::vector<std::string>{entry("resident", head, "decease life_status 在世→去世 " + detail),
                                      entry("household", h, "decease member 赵一→移出已故库 " + detail),
                                      entry("resident", wife, "decease life_status 在世→去世 " + detail),
                                      entry("household", h, "decease member 钱二→移出已故库 " + detail)}));
  for (auto id : {head, wife}) {
    // The household is remembered here as in a single registration, which is what a later revival
    // needs.
    EXPECT_EQ(stored(id)["last_household_id"], h);
    EXPECT_EQ(stored(id)["death_cause"], "车祸");
  }
  EXPECT_EQ(op_logs("resident").size(), 2u);
  EXPECT_EQ(last_log()["detail"], detail);
}

TAMSU_ON_BOTH_ENGINES(LifeEventsTest);

}  // namespace
}  // namespace tamsu::registry
