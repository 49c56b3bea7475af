// The benefit history on both database engines: one resident's history, the
// list, manual records with their defaults, closing, deleting and the
// backfill from the archives.
#include <gtest/gtest.h>

#include "api/util/clock.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// Households and residents are written straight into the tables, while record goes through the
// service, so that its checks and defaults apply to every benefit the tests create.
class Benefits : public ServiceTest {
 protected:
  std::int64_t household(const std::string& no) {
    return sql_insert("INSERT INTO households (household_no, head_name) VALUES (%s, '户主')", {no});
  }
  // Without a household id the column is stored as null.
  std::int64_t resident(const std::string& name, const std::string& id_card, std::optional<std::int64_t> hid,
                        const std::string& life = "在世") {
    return sql_insert(
        "INSERT INTO residents (name, id_card, household_id, life_status) VALUES (%s, %s, %s, %s)",
        {name, id_card, hid ? json(*hid) : json(nullptr), life});
  }
  std::int64_t record(const json& fields) {
    json body = fields;
    return create_id("/api/benefits", body);
  }
};

TEST_P(Benefits, AResidentsHistoryGathersTheirRecordsAndTheirHouseholdsAllowances) {
  const auto hid = household("001");
  const auto me = resident("王一", "430102199001010011", hid);
  const auto spouse = resident("李二", "430102199001010022", hid);
  const auto other = resident("赵三", "430102199001010033", std::nullopt);
  const auto by_id = record({{"resident_id", me}, {"benefit_type", "veteran"}, {"start_date", "2020-01-01"}});
  // Carries the name and number but no resident_id, and still belongs in this person's history. It
  // names no type either, which is why its label below is 其他待遇.
  const auto by_card = record({{"name", "王一"},
                               {"id_card", "430102199001010011"},
                               {"start_date", "2021-01-01"},
                               {"end_date", "2021-12-31"}});
  // Recorded for the spouse, yet part of my history: dibao reaches the whole household, unlike the
  // party record that follows.
  const auto household_dibao =
      record({{"resident_id", spouse}, {"benefit_type", "dibao"}, {"start_date", "2019-05-01"}});
  record({{"resident_id", spouse}, {"benefit_type", "party"}});  // the spouse's own, not mine
  // This person has no household, so their dibao must not turn up in mine. Three of the five
  // records remain.
  record({{"resident_id", other}, {"benefit_type", "dibao"}});

  Reply r = svc().get("/api/residents/" + std::to_string(me) + "/benefits", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["person"], json({{"id", me}, {"name", "王一"}}));
  EXPECT_EQ(r.body["total"], 3);
  std::vector<std::int64_t> ids;
  for (const auto& item : r.body["items"]) ids.push_back(item["id"].get<std::int64_t>());
  // Open ones first, newest start first; the ended one last.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{by_id, household_dibao, by_card}));
  // The open record from 2020 leads, before the one from 2019. The record from 2021 has the newest
  // start but comes last because it has ended.
  const json& first = r.body["items"][0];
  EXPECT_EQ(first["status_text"], "享受中");
  EXPECT_EQ(first["benefit_label"], "退役军人优待");
  EXPECT_EQ(first["source"], "manual");
  EXPECT_EQ(first["household_id"], hid);
  EXPECT_EQ(r.body["items"][2]["status_text"], "已结束");
  EXPECT_EQ(r.body["items"][2]["end_date"], "2021-12-31");
  EXPECT_EQ(r.body["items"][2]["benefit_label"], "其他待遇");

  // With online=false even the administrator gets the masked number: the first four and last four
  // characters stay, with ten stars between. A viewer gets the same without asking.
  Reply masked = svc().get("/api/residents/" + std::to_string(me) + "/benefits?online=false", admin_);
  EXPECT_EQ(masked.body["items"][0]["id_card"], "4301**********0011");
  Reply viewer = svc().get("/api/residents/" + std::to_string(me) + "/benefits", svc().token_for("viewer"));
  EXPECT_EQ(viewer.body["items"][0]["id_card"], "4301**********0011");

  // A resident in the recycle bin still has a history; an unknown one has none.
  sql_exec("UPDATE residents SET deleted_at='2024-01-01 00:00:00' WHERE id=%s", {me});
  EXPECT_EQ(svc().get("/api/residents/" + std::to_string(me) + "/benefits", admin_).status, 200);
  Reply missing = svc().get("/api/residents/999999/benefits", admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "居民不存在");
}

TEST_P(Benefits, TheListFiltersPagesAndMasks) {
  const auto a = record({{"name", "王一"},
                         {"id_card", "430102199001010011"},
                         {"benefit_type", "dibao"},
                         {"category", "A类"},
                         {"amount", 520.456}});
  // Ended in 2023, so this is the one record the status filter for 已结束 finds.
  const auto b = record({{"name", "李二"}, {"benefit_type", "tekun"}, {"end_date", "2023-01-01"}});
  const auto c = record({{"name", "赵三"}, {"benefit_label", "临时救助"}});
  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // Newest record first; unlike a resident's history, the ended b keeps its place in the middle.
  // The search word is looked for in the category, the label and part of the number. The type 全部
  // and the unknown status x filter nothing. Two to a page, the second page holds only the oldest,
  // a.
  const std::vector<Case> cases = {
      {"", {c, b, a}},
      {"q=" + query_encode("A类"), {a}},
      {"q=" + query_encode("临时"), {c}},
      {"q=0011", {a}},
      {"benefit_type=dibao", {a}},
      {"benefit_type=" + query_encode("全部"), {c, b, a}},
      {"status=" + query_encode("享受中"), {c, a}},
      {"status=" + query_encode("已结束"), {b}},
      {"status=x", {c, b, a}},
      {"page=2&page_size=2", {a}},
  };
  for (const auto& cs : cases) {
    Reply r = svc().get("/api/benefits?" + cs.query, admin_);
    ASSERT_EQ(r.status, 200) << cs.query << ": " << r.raw;
    std::vector<std::int64_t> ids;
    for (const auto& item : r.body["items"]) ids.push_back(item["id"].get<std::int64_t>());
    EXPECT_EQ(ids, cs.ids) << cs.query;
  }
  Reply all = svc().get("/api/benefits", admin_);
  EXPECT_EQ(all.body["total"], 3);
  // Each type comes with its label and its usual unit, the pair that new records take their
  // defaults from.
  EXPECT_EQ(all.body["types"]["dibao"], json::array({"低保", "元/月"}));
  EXPECT_EQ(all.body["types"]["farm_subsidy"], json::array({"种田补贴", "元/年"}));
  EXPECT_EQ(all.body["types"].size(), 10u);
  // Index 2 is a, the oldest. Its 520.456 comes back rounded to two decimals.
  EXPECT_EQ(all.body["items"][2]["amount"], 520.46);
  EXPECT_EQ(all.body["items"][2]["unit"], "元/月");
  EXPECT_EQ(all.body["items"][2]["id_card"], "430102199001010011");
  Reply viewer = svc().get("/api/benefits", svc().token_for("viewer"));
  EXPECT_EQ(viewer.body["items"][2]["id_card"], "4301**********0011");
  // One above 200 is refused, not quietly cut down.
  EXPECT_EQ(svc().get("/api/benefits?page_size=201", admin_).status, 422);
}

TEST_P(Benefits, ManualRecordsTakeTheirDefaultsFromTheResidentAndTheType) {
  const auto hid = household("001");
  const auto rid = resident("王一", "430102199001010011", hid);
  // Every kind of loose input at once: blanks around the type and the remark, a year sent as text,
  // an empty amount and a blank start date. The name, the number and the household are left out so
  // that they must come from the resident.
  const auto id = record({{"resident_id", rid},
                          {"benefit_type", " farm_subsidy "},
                          {"year", "2024"},
                          {"amount", ""},
                          {"start_date", " "},
                          {"remark", " 备注 "}});
  const auto row = sql_rows("SELECT * FROM resident_benefits WHERE id=%s", {id})[0];
  EXPECT_EQ(row["name"], "王一");
  EXPECT_EQ(row["id_card"], "430102199001010011");
  EXPECT_EQ(row["household_id"], hid);
  EXPECT_EQ(row["benefit_type"], "farm_subsidy");
  EXPECT_EQ(row["benefit_label"], "种田补贴");
  EXPECT_EQ(row["unit"], "元/年");
  // An empty amount is stored as null and not as 0, so an unknown sum stays apart from a sum of
  // nothing.
  EXPECT_TRUE(row["amount"].is_null());
  EXPECT_EQ(row["year"], 2024);
  // The blank start date became today's.
  EXPECT_EQ(row["start_date"], clock::today_text());
  EXPECT_EQ(row["source"], "manual");
  EXPECT_EQ(row["remark"], "备注");
  EXPECT_EQ(last_log(), json({{"action", "create"},
                              {"target_type", "resident_benefits"},
                              {"target_id", id},
                              {"detail", "王一:种田补贴"}}));

  // An unknown type is accepted and labelled 其他待遇, and the unit that was sent wins over any
  // default.
  const auto plain = record({{"name", " 张三 "}, {"benefit_type", "nonsense"}, {"unit", "次"}});
  const auto stored =
      sql_rows("SELECT name, benefit_label, unit FROM resident_benefits WHERE id=%s", {plain})[0];
  EXPECT_EQ(stored, json({{"name", "张三"}, {"benefit_label", "其他待遇"}, {"unit", "次"}}));

  struct Case {
    json body;
    int status;
    std::string detail;
  };
  // These bodies are well formed but name nobody the service can use, so the answer is 400 with a
  // message. A name of blanks counts as no name.
  const std::vector<Case> refused = {
      {{{"resident_id", 999999}}, 400, "居民不存在"},
      {{{"benefit_type", "dibao"}}, 400, "请填写姓名或选择居民"},
      {{{"name", "  "}, {"id_card", ""}}, 400, "请填写姓名或选择居民"},
  };
  for (const auto& c : refused) {
    Reply r = svc().post("/api/benefits", c.body, admin_);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
  }
  // Values that do not fit their field give 422 instead: an amount in words, a thirteenth month, a
  // name of 65 characters, and a year and an amount that are too large.
  for (const json& bad :
       {json{{"name", "x"}, {"amount", "多"}}, json{{"name", "x"}, {"start_date", "2024-13-01"}},
        json{{"name", std::string(65, 'x')}}, json{{"name", "x"}, {"year", 1e12}},
        json{{"name", "x"}, {"amount", 1e15}}})
    EXPECT_EQ(svc().post("/api/benefits", bad, admin_).status, 422) << bad.dump();
  // The same kind of body with a valid name, so the refusal comes from the viewer's role alone.
  EXPECT_EQ(svc().post("/api/benefits", {{"name", "x"}}, svc().token_for("viewer")).status, 403);
}

TEST_P(Benefits, UpdateReplacesEveryFieldCloseEndsTodayOnceDeleteRemoves) {
  const auto id = record({{"name", "王一"},
                          {"id_card", "1"},
                          {"benefit_type", "dibao"},
                          {"amount", 300},
                          {"start_date", "2020-01-01"},
                          {"category", "A类"}});
  // The body is the whole new state of the record: the number, category and amount it leaves out
  // are cleared, not kept. The label and unit follow the new type. A null start date stays null
  // here, whereas a blank one on creation became today's.
  Reply u = svc().put("/api/benefits/" + std::to_string(id),
                      {{"name", " 王二 "}, {"benefit_type", "tekun"}, {"start_date", nullptr}, {"year", ""}},
                      admin_);
  ASSERT_EQ(u.status, 200) << u.raw;
  const auto row = sql_rows("SELECT * FROM resident_benefits WHERE id=%s", {id})[0];
  EXPECT_EQ(row["name"], "王二");
  EXPECT_EQ(row["id_card"], "");
  EXPECT_EQ(row["benefit_label"], "特困救助");
  EXPECT_EQ(row["unit"], "元/月");
  EXPECT_EQ(row["category"], "");
  EXPECT_TRUE(row["amount"].is_null());
  EXPECT_TRUE(row["start_date"].is_null());
  EXPECT_EQ(last_log()["detail"], "王二");

  Reply close = svc().post("/api/benefits/" + std::to_string(id) + "/close", json::object(), admin_);
  ASSERT_EQ(close.status, 200) << close.raw;
  EXPECT_EQ(sql_rows("SELECT end_date FROM resident_benefits WHERE id=%s", {id})[0]["end_date"],
            clock::today_text());
  EXPECT_EQ(last_log(), json({{"action", "update"},
                              {"target_type", "resident_benefits"},
                              {"target_id", id},
                              {"detail", "close"}}));
  // The end date is moved to a past day first, so that a second close which wrote today's date
  // again would be seen. The repeated call answers ok, changes nothing and adds no log entry.
  sql_exec("UPDATE resident_benefits SET end_date='2022-02-02' WHERE id=%s", {id});
  const auto logs = op_logs().size();
  Reply again = svc().post("/api/benefits/" + std::to_string(id) + "/close", json::object(), admin_);
  EXPECT_EQ(again.body, json({{"ok", true}}));
  EXPECT_EQ(sql_rows("SELECT end_date FROM resident_benefits WHERE id=%s", {id})[0]["end_date"],
            "2022-02-02");
  EXPECT_EQ(op_logs().size(), logs);

  // The row is really removed, not marked as deleted; the log entry keeps the name it had.
  Reply del = svc().del("/api/benefits/" + std::to_string(id), admin_);
  ASSERT_EQ(del.status, 200) << del.raw;
  EXPECT_TRUE(sql_rows("SELECT id FROM resident_benefits WHERE id=%s", {id}).empty());
  EXPECT_EQ(last_log(), json({{"action", "delete"},
                              {"target_type", "resident_benefits"},
                              {"target_id", id},
                              {"detail", "王二"}}));

  // The body holds a valid name, so that the PUT gets past the checks of its fields and fails on
  // the unknown id.
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"PUT", "/api/benefits/999999"},
                                                        {"POST", "/api/benefits/999999/close"},
                                                        {"DELETE", "/api/benefits/999999"}}) {
    Reply r = svc().raw(method, path, "{\"name\": \"x\"}",
                        {{"Authorization", "Bearer " + admin_}, {"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 404) << method << " " << path;
    EXPECT_EQ(r.body["detail"], "记录不存在");
  }
}

TEST_P(Benefits, BackfillOpensWhatTheArchivesCallForOnce) {
  // A household of three, one of them deceased. Its dibao must open a record for each living
  // member, the head and the wife, and none for the father.
  const auto hid = household("001");
  const auto head = resident("户主甲", "430102199001010011", hid);
  const auto wife = resident("妻乙", "430102199001010022", hid);
  resident("父丙", "430102199001010033", hid, "去世");
  const auto vet = resident("军人丁", "430102199001010044", std::nullopt);
  sql_exec(
      "INSERT INTO dibao_households (household_id, head_name, id_card, category, monthly_amount, start_date) "
      "VALUES (%s, '户主甲', '430102199001010011', 'A类', 500, '2023-03-01')",
      {hid});
  sql_exec(
      "INSERT INTO veterans (resident_id, name, id_card, military_type, discharge_date) "
      "VALUES (%s, '军人丁', '430102199001010044', '陆军', '2001-08-01')",
      {vet});
  // One archive row that opens three records: disabled, disabled_nursing with the 90 given here,
  // and disabled_living.
  sql_exec(
      "INSERT INTO disabled_persons (resident_id, name, id_card, disability_type, disability_level, "
      "nursing_amount) "
      "VALUES (%s, '妻乙', '430102199001010022', '视力', '一级', 90)",
      {wife});
  sql_exec("INSERT INTO party_members (name, id_card, party_status) VALUES ('', '', '正式党员')");  // nobody
  sql_exec(
      "INSERT INTO farm_subsidies (year, household_name, id_card, subsidy_amount) "
      "VALUES (2024, '户主甲', '430102199001010011', 120.5)");

  Reply r = svc().post("/api/benefits/backfill", json::object(), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The count is 4 although seven records are written, in line with the four archive rows that
  // name someone: one each for dibao, the veteran, the disability and the farm subsidy.
  EXPECT_EQ(r.body["created"], 4);
  // Ordering by id gives the order in which the records were written, and the indexes used below
  // depend on it.
  const auto rows = sql_rows(
      "SELECT resident_id, benefit_type, category, amount, start_date, year, source, source_ref "
      "FROM resident_benefits ORDER BY id");
  std::vector<std::string> types;
  for (const auto& row : rows) types.push_back(row["benefit_type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"dibao", "dibao", "veteran", "disabled", "disabled_nursing",
                                             "disabled_living", "farm_subsidy"}));
  EXPECT_EQ(rows[0]["resident_id"], head);
  EXPECT_EQ(rows[1]["resident_id"], wife);
  EXPECT_EQ(rows[0]["amount"], 500.0);
  EXPECT_EQ(rows[0]["start_date"], "2023-03-01");
  EXPECT_EQ(rows[2]["start_date"], "2001-08-01");
  EXPECT_EQ(rows[2]["category"], "陆军");
  // The category joins the kind and the level of the disability with a blank.
  EXPECT_EQ(rows[3]["category"], "视力 一级");
  EXPECT_EQ(rows[4]["amount"], 90.0);
  EXPECT_EQ(rows[6]["year"], 2024);
  EXPECT_EQ(rows[6]["amount"], 120.5);
  // A farm subsidy has a year but no date, so its start is set to the first of January of that
  // year.
  EXPECT_EQ(rows[6]["start_date"], "2024-01-01");
  EXPECT_EQ(rows[6]["source"], "import");
  // rfind with position 0 tests for a prefix: the reference starts with the name of the archive
  // table.
  EXPECT_EQ(rows[2]["source_ref"].get<std::string>().rfind("veterans:", 0), 0u);
  EXPECT_EQ(last_log()["detail"], "backfill=4");

  // Running it again must find everything already opened: nothing is created and the table still
  // holds seven rows.
  Reply again = svc().post("/api/benefits/backfill", json::object(), admin_);
  EXPECT_EQ(again.body["created"], 0);
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM resident_benefits")[0]["n"], 7);
}

TAMSU_ON_BOTH_ENGINES(Benefits);

}  // namespace
}  // namespace tamsu::testing
