// Visit records: recording with its defaults, the list's filters and order,
// changing and deleting, on both database engines.
#include "api/registry/visits.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::query_encode;

// The fixture seeds one household and one resident living in it, so that a visit can be recorded
// against either. The cases depend on that link: a visit for the resident alone has to end up
// under the household as well.
class VisitsTest : public tamsu::testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip raised in the base set-up only returns from the base function, so it has to be asked
    // for again here. Without this line the inserts below would run for a case that was already
    // given up.
    if (IsSkipped()) return;
    // The household goes in first because the resident's row needs its id.
    hh_ = sql_insert("INSERT INTO households (household_no, head_name) VALUES (%s, %s)", {"H-01", "赵一"});
    rid_ = sql_insert("INSERT INTO residents (name, household_id) VALUES (%s, %s)", {"钱二", hh_});
  }

  // Returns the ids in the order of the answer, so comparing them with a vector checks the sorting
  // as well as the filter. A failed status is reported with its query and does not stop the case,
  // since only a void function can use the ASSERT forms.
  std::vector<std::int64_t> listed(const std::string& query) {
    auto r = svc().get("/api/visits?" + query, admin_);
    EXPECT_EQ(r.status, 200) << query << " " << r.raw;
    std::vector<std::int64_t> ids;
    for (const auto& it : r.body["items"]) ids.push_back(it["id"].get<std::int64_t>());
    return ids;
  }

  std::int64_t hh_ = 0;
  std::int64_t rid_ = 0;
};

TEST_P(VisitsTest, RecordingFillsTheHouseholdAndTheStaffName) {
  // Only a resident: the visit belongs to the resident's household too.
  const auto id = create_id("/api/visits", {{"resident_id", rid_}, {"visit_date", "2024-05-01"}});
  auto row =
      sql_rows(
          "SELECT household_id, resident_id, visit_type, staff_name, reason, next_follow_date, user_id "
          "FROM visit_records WHERE id=%s",
          {id})
          .at(0);
  EXPECT_EQ(row["household_id"], hh_);
  EXPECT_EQ(row["visit_type"], "走访");
  EXPECT_EQ(row["user_id"], 1);
  EXPECT_FALSE(row["staff_name"].get<std::string>().empty());  // the administrator's name
  EXPECT_TRUE(row["next_follow_date"].is_null());
  // With no reason given, the log's detail falls back to the visit type, which is itself a default
  // here. The second record below has a reason, and its detail is that reason.
  EXPECT_EQ(last_log(),
            (json{{"action", "create"}, {"target_type", "visit"}, {"target_id", id}, {"detail", "走访"}}));

  // Only a household is given this time, so no resident is invented for it. A staff name that was
  // sent wins over the administrator's name, and a date without leading zeros is accepted.
  const auto named = create_id("/api/visits", {{"household_id", hh_},
                                               {"visit_date", "2024-5-2"},
                                               {"visit_type", "慰问"},
                                               {"reason", "春节慰问"},
                                               {"staff_name", "网格员甲"},
                                               {"next_follow_date", "2024-06-01"}});
  row = sql_rows("SELECT resident_id, staff_name, visit_date FROM visit_records WHERE id=%s", {named}).at(0);
  EXPECT_TRUE(row["resident_id"].is_null());
  EXPECT_EQ(row["staff_name"], "网格员甲");
  EXPECT_EQ(last_log()["detail"], "春节慰问");

  // A resident without a household.
  const auto alone = sql_insert("INSERT INTO residents (name) VALUES (%s)", {"孙三"});
  const auto v = create_id("/api/visits", {{"resident_id", alone}, {"visit_date", "2024-05-03"}});
  EXPECT_TRUE(
      sql_rows("SELECT household_id FROM visit_records WHERE id=%s", {v}).at(0)["household_id"].is_null());
}

TEST_P(VisitsTest, BadBodiesAreRefusedAndStoreNothing) {
  struct Case {
    json body;
    int status;
  };
  // A body naming neither a household nor a resident gets 400, and an id of 0 counts as not named.
  // The rest get 422 for a field that is absent, malformed or out of range: no month 13, no empty
  // text for an id or a follow-up date, no staff name of 65 characters, no id of eleven digits.
  const std::vector<Case> cases = {
      {{{"visit_date", "2024-05-01"}}, 400},
      {{{"household_id", 0}, {"resident_id", 0}, {"visit_date", "2024-05-01"}}, 400},
      {{{"household_id", hh_}}, 422},
      {{{"household_id", hh_}, {"visit_date", ""}}, 422},
      {{{"household_id", hh_}, {"visit_date", "2024-13-01"}}, 422},
      {{{"household_id", ""}, {"visit_date", "2024-05-01"}}, 422},
      {{{"household_id", hh_}, {"visit_date", "2024-05-01"}, {"next_follow_date", ""}}, 422},
      {{{"household_id", hh_}, {"visit_date", "2024-05-01"}, {"staff_name", std::string(65, 'x')}}, 422},
      {{{"household_id", 99999999999LL}, {"visit_date", "2024-05-01"}}, 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump().substr(0, 100));
    auto r = svc().post("/api/visits", c.body, admin_);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (c.status == 400) EXPECT_EQ(r.body["detail"], "请选择户籍户或居民");
  }
  // One query after the loop covers all the cases, since a single stored row would make it fail.
  EXPECT_TRUE(sql_rows("SELECT id FROM visit_records").empty());
}

TEST_P(VisitsTest, ListFindsVisitsNewestFirst) {
  const auto other =
      sql_insert("INSERT INTO households (household_no, head_name) VALUES (%s, %s)", {"H-02", "李四"});
  const auto a =
      create_id("/api/visits", {{"household_id", hh_}, {"visit_date", "2024-01-10"}, {"reason", "低保复核"}});
  // Recorded through the resident only. It still turns up under household_id below, because
  // recording filled the household in.
  const auto b =
      create_id("/api/visits", {{"resident_id", rid_}, {"visit_date", "2024-03-01"}, {"result", "已解决"}});
  const auto c = create_id("/api/visits",
                           {{"household_id", other}, {"visit_date", "2024-03-01"}, {"staff_name", "周五"}});
  const auto d =
      create_id("/api/visits", {{"household_id", other}, {"visit_date", "2023-12-31"}, {"reason", "100%"}});
  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // By date the order is c and b (both March 1), a, then d from the year before. Pages of two are
  // therefore {c, b} and {a, d}. A household_id of 0 means no filter, search words are trimmed,
  // and "%" is matched as a plain character: as a wildcard it would find all four visits instead
  // of d alone.
  const std::vector<Case> cases = {
      {"", {c, b, a, d}},  // same day: the later record first
      {"household_id=" + std::to_string(hh_), {b, a}},
      {"household_id=0", {c, b, a, d}},
      {"resident_id=" + std::to_string(rid_), {b}},
      {"q=" + query_encode(" 复核 "), {a}},
      {"q=" + query_encode("已解决"), {b}},
      {"q=" + query_encode("周五"), {c}},
      {"q=" + query_encode("李四"), {c, d}},  // the head's name
      {"q=" + query_encode("钱二"), {b}},     // the resident's name
      {"q=" + query_encode("%"), {d}},
      {"page_size=2&page=2", {a, d}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.query);
    EXPECT_EQ(listed(cs.query), cs.ids);
  }
  for (const char* bad : {"page_size=201", "page=0", "household_id=x"})
    EXPECT_EQ(svc().get(std::string("/api/visits?") + bad, admin_).status, 422) << bad;

  // The filter leaves exactly one visit, so the first item is known to be b, and the names joined
  // from the other tables can be checked on it.
  auto r = svc().get("/api/visits?resident_id=" + std::to_string(rid_), admin_);
  EXPECT_EQ(r.body["total"], 1);
  const json& item = r.body["items"][0];
  EXPECT_EQ(item["head_name"], "赵一");
  EXPECT_EQ(item["household_no"], "H-01");
  EXPECT_EQ(item["resident_name"], "钱二");
  EXPECT_TRUE(item["operator_name"].is_string());
  EXPECT_EQ(item["visit_date"], "2024-03-01");
  EXPECT_TRUE(std::regex_match(item["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST_P(VisitsTest, ChangingAndDeletingAVisit) {
  const auto id =
      create_id("/api/visits", {{"household_id", hh_}, {"visit_date", "2024-01-10"}, {"staff_name", "甲"}});
  const std::string path = "/api/visits/" + std::to_string(id);
  // Everything is replaced as sent: an absent staff name is empty.
  auto r = svc().put(path, {{"resident_id", rid_}, {"visit_date", "2024-02-01"}, {"result", "好转"}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  auto row =
      sql_rows(
          "SELECT household_id, resident_id, visit_date, result, staff_name, visit_type FROM visit_records "
          "WHERE id=%s",
          {id})
          .at(0);
  // Changing does not look up the resident's household as recording does. The body left
  // household_id out, so the column becomes null although this resident has a household.
  EXPECT_TRUE(row["household_id"].is_null());
  EXPECT_EQ(row["resident_id"], rid_);
  EXPECT_EQ(row["visit_date"], "2024-02-01");
  EXPECT_EQ(row["staff_name"], "");
  EXPECT_EQ(row["visit_type"], "走访");
  // An update without a reason logs an empty detail, whereas a new record falls back to the visit
  // type.
  EXPECT_EQ(last_log(),
            (json{{"action", "update"}, {"target_type", "visit"}, {"target_id", id}, {"detail", ""}}));

  // The body names neither a household nor a resident, which would be a 400 for a new record. The
  // 404 shows that the record is looked up before that rule is applied.
  for (const auto& [method, status] :
       std::vector<std::pair<std::string, int>>{{"PUT", 404}, {"DELETE", 404}}) {
    auto missing = svc().raw(method, "/api/visits/424242", json{{"visit_date", "2024-01-01"}}.dump(),
                             {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(missing.status, status) << method;
    EXPECT_EQ(missing.body["detail"], "走访记录不存在");
  }
  EXPECT_EQ(svc().del(path, admin_).status, 200);
  EXPECT_TRUE(sql_rows("SELECT id FROM visit_records").empty());
  EXPECT_EQ(last_log()["action"], "delete");
  // The row is really gone, so deleting it again is answered like an id that never existed.
  EXPECT_EQ(svc().del(path, admin_).status, 404);
}

TAMSU_ON_BOTH_ENGINES(VisitsTest);

}  // namespace
}  // namespace tamsu::registry
