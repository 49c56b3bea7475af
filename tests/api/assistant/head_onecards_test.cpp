// One-card accounts on both engines: the record body and its one account
// number, the duplicate checks (also under concurrent creates), the filters
// and the summary, masking for viewers, the export read back, the bulk
// records for living residents, and an older table brought up to date.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/db/migrations.h"
#include "api/util/xlsx_reader.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// Drives the one-card routes through the service and checks the outcome in the answers, in the
// head_onecards table and in the operation log. create() and create_id send bodies through the API
// and its rules, while stored() writes rows directly, for shapes the API would refuse or rewrite.
// item() and names() then show how such rows are read back. Several tests count all rows of the
// table or compare whole lists, so each needs to start with no records in it. Calls are made as
// the administrator unless a viewer's token is passed.
constexpr const char* kId1 = "430124198001011234";
constexpr const char* kId2 = "430124198502025678";

class HeadCardsTest : public ServiceTest {
 protected:
  // A record the way an older version or the import left it, straight in
  // the table.
  std::int64_t stored(const json& row) { return insert("head_onecards", row); }

  // An empty token stands for the administrator. The answer is returned unchecked, so callers can
  // test refusals too; create_id is used where success is taken for granted.
  Reply create(const json& body, const std::string& token = "") {
    return svc().post("/api/head-cards", body, token.empty() ? admin_ : token);
  }
  json item(std::int64_t id, const std::string& query = "") {
    auto r = svc().get("/api/head-cards/" + std::to_string(id) + query, admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["item"];
  }
  // Keeps the order of the answer, so comparing with a list checks the sorting as well as the
  // filter. Only the requested page is read.
  std::vector<std::string> names(const std::string& query, const std::string& token = "") {
    auto r = svc().get("/api/head-cards" + query, token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << query << ": " << r.raw;
    std::vector<std::string> out;
    for (const auto& i : r.body["items"]) out.push_back(i["head_name"]);
    return out;
  }
};

TEST_P(HeadCardsTest, ARecordKeepsOneAccountNumberInBothColumns) {
  // The body is untidy on purpose: padded text, an empty card_no next to a filled bank_account,
  // the old state word 未发卡 and explicit nulls.
  const std::int64_t id = create_id("/api/head-cards", {{"head_name", " 张三 "},
                                                        {"bank_account", " 6217 0000 "},
                                                        {"card_no", ""},
                                                        {"status", "未发卡"},
                                                        {"household_id", 7},
                                                        {"resident_id", nullptr},
                                                        {"group_name", nullptr}});
  // Read from the table and not through item(), because item() also fills an empty account column
  // from the other one, as the older records below show, and would hide a column that was not
  // written.
  const auto row = sql_rows(
      "SELECT card_no, bank_account, status, issue_date, head_name, bank_name, group_name "
      "FROM head_onecards WHERE id=%s",
      {id})[0];
  EXPECT_EQ(row["card_no"], "6217 0000");
  EXPECT_EQ(row["bank_account"], "6217 0000");
  EXPECT_EQ(row["status"], "未登记");
  EXPECT_TRUE(row["issue_date"].is_null());
  EXPECT_EQ(row["head_name"], "张三");
  EXPECT_EQ(row["bank_name"], "");
  EXPECT_EQ(row["group_name"], "");

  const json got = item(id);
  EXPECT_EQ(got["card_no"], "6217 0000");
  EXPECT_EQ(got["bank_account"], "6217 0000");
  EXPECT_EQ(got["person_name"], "张三");
  EXPECT_EQ(got["household_id"], 7);
  EXPECT_TRUE(got["resident_id"].is_null());
  EXPECT_FALSE(got.contains("issue_date"));
  // 19 characters is the length of "2024-01-01 00:00:00", so both engines must give the time
  // without fractions or a zone.
  EXPECT_EQ(got["created_at"].get<std::string>().size(), 19u);
  EXPECT_EQ(
      last_log(),
      (json{{"action", "create"}, {"target_type", "head_onecard"}, {"target_id", id}, {"detail", "张三"}}));

  // card_no wins over bank_account; an update overwrites every column.
  auto put = svc().put(
      "/api/head-cards/" + std::to_string(id),
      {{"head_name", "张三"}, {"card_no", "111"}, {"bank_account", "222"}, {"status", " 挂失 "}}, admin_);
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(put.body, (json{{"ok", true}}));
  const json changed = item(id);
  EXPECT_EQ(changed["card_no"], "111");
  EXPECT_EQ(changed["bank_account"], "111");
  EXPECT_EQ(changed["status"], "挂失");
  // The update did not mention household_id, so the 7 from the create is gone. A client that
  // changes one field has to send the whole record.
  EXPECT_TRUE(changed["household_id"].is_null());
  EXPECT_EQ(last_log()["action"], "update");

  // Records of older versions: the account in one column only, an empty or
  // old state, no group.
  const std::int64_t old = stored({{"head_name", "李四"},
                                   {"bank_account", "333"},
                                   {"card_no", ""},
                                   {"status", ""},
                                   {"group_name", nullptr}});
  const std::int64_t older = stored({{"head_name", "王五"}, {"card_no", "444"}, {"status", "未发卡"}});
  // The answer fills whichever account column is empty from the other: 333 comes from
  // bank_account, 444 below from card_no. An empty state reads as 正常 and a null group as empty
  // text.
  EXPECT_EQ(item(old)["card_no"], "333");
  EXPECT_EQ(item(old)["status"], "正常");
  EXPECT_EQ(item(old)["group_name"], "");
  EXPECT_EQ(item(older)["bank_account"], "444");
  EXPECT_EQ(item(older)["status"], "未登记");
}

TEST_P(HeadCardsTest, BadBodiesAreRefusedInTheirOwnWords) {
  struct Case {
    json body;
    int status;
    std::string detail;  // checked when not empty
  };
  // 400 is for values that break a rule of the records and carries a fixed text; 422 is for values
  // of the wrong type or size, where only the status is checked. A state of 40 letters still gets
  // the state message and not a length error. An id has to be a number and may not be negative.
  const std::vector<Case> cases = {
      {{{"head_name", "  "}}, 400, "请填写姓名"},
      {{{"card_no", "1"}}, 400, "请填写姓名"},
      {{{"head_name", "甲"}, {"status", "冻结"}}, 400, "状态须为：正常/未登记/挂失/注销"},
      {{{"head_name", "甲"}, {"status", std::string(40, 'x')}}, 400, "状态须为：正常/未登记/挂失/注销"},
      {{{"head_name", std::string(65, 'x')}}, 422, ""},
      {{{"head_name", "甲"}, {"card_no", std::string(65, '1')}}, 422, ""},
      {{{"head_name", "甲"}, {"household_id", "abc"}}, 422, ""},
      {{{"head_name", "甲"}, {"resident_id", -3}}, 422, ""},
      {{{"head_name", "甲"}, {"remark", json::array()}}, 422, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = create(c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  // None of the refused bodies may have left a row behind.
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM head_onecards")[0]["n"], 0);

  EXPECT_EQ(svc().get("/api/head-cards/999", admin_).body["detail"], "一卡通记录不存在");
  auto del = svc().del("/api/head-cards/999", admin_);
  EXPECT_EQ(del.status, 404);
  EXPECT_EQ(del.body["detail"], "一卡通记录不存在");
  const std::string viewer = svc().token_for("viewer");
  // The body is a valid one, so the 403 can only come from the viewer's role.
  auto refused = create({{"head_name", "甲"}}, viewer);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["detail"], "只读账号无写权限");
  EXPECT_EQ(svc().post("/api/head-cards/sync-from-residents", json::object(), viewer).status, 403);
}

TEST_P(HeadCardsTest, DuplicateNumbersAreRefusedExactlyOnCreateAndUpdate) {
  // The account has lower-case letters so that a case below can differ from it in case alone.
  const std::int64_t a =
      create_id("/api/head-cards", {{"head_name", "甲"}, {"id_card", kId1}, {"card_no", "6222abc"}});
  // An older record with its account in bank_account only.
  stored({{"head_name", "乙"}, {"card_no", ""}, {"bank_account", "6228"}});
  struct Case {
    json body;
    std::string detail;  // empty: accepted
  };
  // The cases build on each other, since each accepted body stays in the table for the next. A new
  // number is looked for in both account columns: 6228 is stored only in bank_account and is found
  // whichever field the body uses. Spaces are trimmed before comparing. MySQL's default utf8mb4
  // collations ignore case, so a plain comparison there would take 6222ABC for 6222abc.
  const std::vector<Case> cases = {
      {{{"head_name", "丙"}, {"id_card", std::string(" ") + kId1}}, "该身份证已有一卡通档案"},
      {{{"head_name", "丙"}, {"card_no", "6222abc"}}, "该银行账号已存在"},
      {{{"head_name", "丙"}, {"bank_account", "6228"}}, "该银行账号已存在"},
      {{{"head_name", "丙"}, {"card_no", "6228"}}, "该银行账号已存在"},
      // Compared byte for byte on both engines.
      {{{"head_name", "丙"}, {"card_no", "6222ABC"}}, ""},
      // Empty numbers are never duplicates.
      {{{"head_name", "丁"}}, ""},
      {{{"head_name", "戊"}, {"id_card", ""}, {"card_no", ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = create(c.body);
    if (c.detail.empty()) {
      EXPECT_EQ(r.status, 200) << r.raw;
    } else {
      EXPECT_EQ(r.status, 400) << r.raw;
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }

  // A record keeps its own numbers; another's are refused; an unknown record
  // is a 404 before any duplicate test.
  const std::string pa = "/api/head-cards/" + std::to_string(a);
  EXPECT_EQ(svc().put(pa, {{"head_name", "甲"}, {"id_card", kId1}, {"card_no", "6222abc"}}, admin_).status,
            200);
  // The number belongs to 乙, whose card_no is empty, so the update has to search both columns just
  // as the create does.
  auto taken = svc().put(pa, {{"head_name", "甲"}, {"card_no", "6228"}}, admin_);
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(taken.body["detail"], "该银行账号已存在");
  auto unknown = svc().put("/api/head-cards/999", {{"head_name", "甲"}, {"card_no", "6228"}}, admin_);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body["detail"], "一卡通记录不存在");

  ASSERT_EQ(svc().del(pa, admin_).status, 200);
  EXPECT_EQ(last_log(),
            (json{{"action", "delete"}, {"target_type", "head_onecard"}, {"target_id", a}, {"detail", ""}}));
  // Once its record is deleted, an identity number is free to be used again.
  EXPECT_EQ(create({{"head_name", "己"}, {"id_card", kId1}}).status, 200);
}

TEST_P(HeadCardsTest, ConcurrentCreatesOfOneNumberMakeOneRecord) {
  const int n = 20;
  // One body for each number that must be unique, the account and the identity card, as either
  // check could lose the race on its own.
  for (const json& body : {json{{"head_name", "甲"}, {"card_no", "6217000011112222"}},
                           json{{"head_name", "乙"}, {"id_card", kId2}}}) {
    SCOPED_TRACE(body.dump());
    // Sized before the threads start: each writes only its own element, so no lock is needed, and
    // the results are read after all have been joined.
    std::vector<int> statuses(n);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        // Each thread reports in and then waits until all twenty have. Without this the first
        // requests could be over before the last thread exists, and nothing would run at the same
        // time.
        ++ready;
        while (ready < n) std::this_thread::yield();
        statuses[i] = create(body).status;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    // The nineteen others must get the ordinary duplicate refusal. A server error from a lock or a
    // database constraint would fail here even if only one row was made.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), n - 1);
    EXPECT_EQ(
        sql_rows("SELECT COUNT(*) AS n FROM head_onecards WHERE head_name=%s", {body["head_name"]})[0]["n"],
        1);
  }
}

TEST_P(HeadCardsTest, FiltersSummaryAndPages) {
  // Rows go in from oldest to newest, and the list is expected newest first. They are stored
  // directly because the API would trim " 一组", replace 未发卡 and refuse 冻结. Households 12 and 120
  // are there to tell an exact match from a partial one.
  stored({{"head_name", "赵一"},
          {"group_name", "一组"},
          {"status", "正常"},
          {"card_no", "6001"},
          {"bank_account", "6001"},
          {"household_id", 12},
          {"phone", "13900001111"}});
  stored({{"head_name", "钱二"}, {"group_name", " 一组"}, {"status", "未发卡"}, {"id_card", kId1}});
  stored({{"head_name", "孙三"}, {"group_name", "二组"}, {"status", "未登记"}, {"bank_account", "7002"}});
  stored({{"head_name", "李四"}, {"group_name", ""}, {"status", ""}, {"household_id", 120}});
  stored({{"head_name", "周五"}, {"group_name", nullptr}, {"status", "挂失"}});
  stored({{"head_name", "吴六"}, {"group_name", "二组"}, {"status", "冻结"}});

  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // card_no matches a part of either account column, whereas group_name and household_id match
  // exactly. "12 " with a space is no id and the filter is ignored, giving all six; a number too
  // big for any id matches nothing. 全部 means no state filter. Page 2 of size 4 skips four of the
  // six and leaves the two oldest.
  const std::vector<Case> cases = {
      {"", {"吴六", "周五", "李四", "孙三", "钱二", "赵一"}},
      {"?q=" + query_encode(" 赵 "), {"赵一"}},
      {"?q=1111", {"赵一"}},  // mobile number
      {"?q=7002", {"孙三"}},  // the older account column
      {"?q=" + query_encode("二组"), {"吴六", "孙三"}},
      {"?q=" + query_encode("%"), {}},  // literal, no wildcard
      {"?group_name=" + query_encode("一组"), {"赵一"}},
      {"?status=" + query_encode("未登记"), {"孙三", "钱二"}},
      {"?status=" + query_encode("未发卡"), {"孙三", "钱二"}},
      // As the summary counts it: an empty state is 正常.
      {"?status=" + query_encode("正常"), {"李四", "赵一"}},
      {"?status=" + query_encode("全部"), {"吴六", "周五", "李四", "孙三", "钱二", "赵一"}},
      {"?status=" + query_encode("冻结"), {"吴六"}},
      {"?card_no=600", {"赵一"}},
      {"?card_no=700", {"孙三"}},
      {"?household_id=12", {"赵一"}},
      {"?household_id=" + query_encode("12 "), {"吴六", "周五", "李四", "孙三", "钱二", "赵一"}},
      {"?household_id=99999999999999999999", {}},
      {"?page=2&page_size=4", {"钱二", "赵一"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(names(c.query), c.names);
  }
  // Unlike an unreadable household_id, a bad page, page size or online value is an error and not
  // ignored.
  for (const std::string bad : {"?page=0", "?page_size=501", "?page_size=0", "?online=maybe"})
    EXPECT_EQ(svc().get("/api/head-cards" + bad, admin_).status, 422) << bad;

  // Groups are offered as stored, so " 一组" and "一组" are separate choices, while empty and null
  // ones are left out. The states are the fixed four: 注销 is offered with no row using it, and the
  // stored 冻结 is not.
  const json choices = {{"groups", {" 一组", "一组", "二组"}},
                        {"statuses", {"正常", "未登记", "挂失", "注销"}}};
  auto list = svc().get("/api/head-cards?page_size=1", admin_);
  // The total counts every match, although the page holds one item.
  EXPECT_EQ(list.body["total"], 6);
  EXPECT_EQ(list.body["filters"], choices);
  EXPECT_EQ(list.body["online"], true);
  EXPECT_EQ(svc().get("/api/head-cards/filters", admin_).body, choices);

  auto summary = svc().get("/api/head-cards/summary", admin_);
  ASSERT_EQ(summary.status, 200) << summary.raw;
  EXPECT_EQ(summary.body["total"], 6);
  // A state outside the four comes first; 未发卡 counts as 未登记.
  EXPECT_EQ(summary.body["by_status"], (json{{{"status", "冻结"}, {"count", 1}},
                                             {{"status", "正常"}, {"count", 2}},
                                             {{"status", "未登记"}, {"count", 2}},
                                             {{"status", "挂失"}, {"count", 1}}}));
  // Here group names are trimmed, so 赵一 and 钱二 fall together under 一组, though the group_name
  // filter above finds only 赵一. The empty group of 李四 and the null one of 周五 are both 未分组.
  EXPECT_EQ(summary.body["by_group"], (json{{{"group_name", "一组"}, {"count", 2}},
                                            {{"group_name", "二组"}, {"count", 2}},
                                            {{"group_name", "未分组"}, {"count", 2}}}));
}

TEST_P(HeadCardsTest, ViewersSeeMaskedNumbersWhateverTheyAsk) {
  const std::int64_t id =
      create_id("/api/head-cards", {{"head_name", "甲"}, {"id_card", kId1}, {"phone", "13900002222"}});
  const std::string viewer = svc().token_for("viewer");
  // The first and last four digits stay and the ten between are starred, so the length is kept.
  const std::string masked_id = "4301**********1234";
  struct Case {
    std::string token, query;
    bool plain;
  };
  // The online parameter can only take away: an administrator may ask for masked numbers with
  // false, but true does not unmask them for a viewer. The answer's own online field tells which
  // form was given, and the single record follows the same rule as the list.
  const std::vector<Case> cases = {
      {admin_, "", true},  {admin_, "?online=true", true},  {admin_, "?online=false", false},
      {viewer, "", false}, {viewer, "?online=true", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + (c.token == viewer ? " viewer" : " admin"));
    auto list = svc().get("/api/head-cards" + c.query, c.token);
    ASSERT_EQ(list.status, 200) << list.raw;
    EXPECT_EQ(list.body["online"], c.plain);
    const json& i = list.body["items"][0];
    EXPECT_EQ(i["id_card"], c.plain ? kId1 : masked_id);
    EXPECT_EQ(i["phone"], c.plain ? "13900002222" : "139****2222");
    auto one = svc().get("/api/head-cards/" + std::to_string(id) + c.query, c.token);
    EXPECT_EQ(one.body["item"]["id_card"], c.plain ? kId1 : masked_id);
  }
  // The search runs on the plain numbers, also for a viewer.
  EXPECT_EQ(names(std::string("?q=") + kId1, viewer), std::vector<std::string>{"甲"});
  auto book = svc().get("/api/head-cards/export", viewer);
  ASSERT_EQ(book.status, 200);
  // Row 0 is the title and row 1 the headers, so row 2 is the first record; column 3 holds the
  // identity number. The file must not be a way round the masking.
  EXPECT_EQ(xlsx::Reader(book.raw).read_sheet(0).at(2, 3).text(), masked_id);
}

TEST_P(HeadCardsTest, TheExportReadsBackWithItsTitleHeadersAndRows) {
  stored({{"head_name", "赵一"},
          {"group_name", "一组"},
          {"status", "未发卡"},
          {"card_no", ""},
          {"bank_account", "6001"},
          {"household_id", 12},
          {"resident_id", 34},
          {"id_card", kId1},
          {"phone", "13900001111"},
          {"bank_name", "农商行"},
          {"remark", "备"}});
  stored({{"head_name", "钱二"}, {"group_name", nullptr}, {"status", "正常"}});
  stored({{"head_name", "孙三"}, {"group_name", "二组"}, {"status", "挂失"}});

  // The filter asks for 未登记 while the row was stored as 未发卡, so the export has to find it under
  // the new word and also write that word.
  auto r = svc().get("/api/head-cards/export?status=" + query_encode("未登记") + "&online=true", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The test client hands the header on percent-decoded.
  EXPECT_EQ(r.headers["content-disposition"], "attachment; filename*=UTF-8''一卡通.xlsx");
  xlsx::Reader book(r.raw);
  ASSERT_EQ(book.sheets().size(), 1u);
  EXPECT_EQ(book.sheets()[0].name, "一卡通");
  const xlsx::Sheet s = book.read_sheet(0);
  const std::string title = s.at(0, 0).text();
  EXPECT_EQ(title.rfind("塔穗系统导出 · 一卡通（银行账号） · 操作人：系统管理员 · ", 0), 0u) << title;
  // After the fixed part 19 bytes must follow, the length of a date and time. The prefix is
  // measured and not counted by hand because size() counts bytes and a Chinese character takes
  // three in UTF-8.
  EXPECT_EQ(title.size(),
            std::string("塔穗系统导出 · 一卡通（银行账号） · 操作人：系统管理员 · ").size() + 19);
  std::vector<std::string> headers, row;
  for (const auto& c : s.row(1)) headers.push_back(c.text());
  EXPECT_EQ(headers,
            (std::vector<std::string>{"编号", "村民小组", "姓名", "身份证", "手机", "银行账号（一卡通）",
                                      "开户行", "状态", "户籍户ID", "居民ID", "备注"}));
  // Title, headers and one record. It has to stop the test on failure, since row 2 is read next.
  ASSERT_EQ(s.row_count(), 3u);
  for (std::size_t c = 0; c < 11; ++c) row.push_back(s.at(2, c).text());
  EXPECT_EQ(row, (std::vector<std::string>{"1", "一组", "赵一", kId1, "13900001111", "6001", "农商行",
                                           "未登记", "12", "34", "备"}));
  // text() gives "1" for a number and for a string alike, so the cell's type needs its own check.
  EXPECT_EQ(s.at(2, 0).type, xlsx::CellType::Number);
  EXPECT_EQ(last_log(), (json{{"action", "export"},
                              {"target_type", "head_onecard"},
                              {"target_id", nullptr},
                              {"detail", "rows=1"}}));

  // Everything, newest first; nulls are empty cells.
  const xlsx::Sheet all = xlsx::Reader(svc().get("/api/head-cards/export", admin_).raw).read_sheet(0);
  // Two heading rows and three records.
  ASSERT_EQ(all.row_count(), 5u);
  EXPECT_EQ(all.at(2, 2).text(), "孙三");
  EXPECT_EQ(all.at(3, 2).text(), "钱二");
  EXPECT_TRUE(all.at(3, 1).empty());
  EXPECT_TRUE(all.at(3, 8).empty());
  EXPECT_EQ(last_log()["detail"], "rows=3");
}

TEST_P(HeadCardsTest, SyncMakesOneRecordPerLivingResidentOnce) {
  // The group name has to travel from here through the household to the new record, as a resident
  // holds only a household_id.
  const std::int64_t group = insert("village_groups", {{"name", "三组"}, {"code", "3"}});
  const std::int64_t home =
      insert("households", {{"household_no", "H1"}, {"head_name", "甲"}, {"group_id", group}});
  const std::int64_t gone = insert(
      "households", {{"household_no", "H2"}, {"head_name", "乙"}, {"deleted_at", "2024-01-01 00:00:00"}});
  const auto resident = [&](json row) { return insert("residents", row); };
  const std::int64_t head =
      resident({{"name", " 甲 "}, {"household_id", home}, {"id_card", kId1}, {"phone", "13900001111"}});
  const std::int64_t no_number = resident({{"name", "无证"}, {"household_id", gone}, {"id_card", ""}});
  // The twin has the same identity number as 甲, so the sync must also notice duplicates among the
  // records it is making in the same run.
  const std::int64_t twin = resident({{"name", "同号"}, {"id_card", kId1}});
  resident({{"name", "已故"}, {"life_status", "去世"}, {"id_card", "430124199001010011"}});
  resident({{"name", "回收"}, {"deleted_at", "2024-01-01 00:00:00"}});
  resident({{"name", "  "}});
  // An empty life_status, and a null one on the next resident, still count as living; only then do
  // these two show up among the skipped.
  const std::int64_t entered = resident({{"name", "已登记"}, {"id_card", kId2}, {"life_status", ""}});
  const std::int64_t linked = resident({{"name", "已关联"}, {"life_status", nullptr}});
  // Entered by hand before: one by identity number, one linked to its resident.
  create_id("/api/head-cards", {{"head_name", "已登记"}, {"id_card", kId2}, {"card_no", "6222"}});
  create_id("/api/head-cards", {{"head_name", "已关联"}, {"resident_id", linked}});

  auto first = svc().post("/api/head-cards/sync-from-residents", json::object(), admin_);
  ASSERT_EQ(first.status, 200) << first.raw;
  // Created are 甲 and 无证. Skipped are 同号, whose number 甲 has just taken, 已登记 by its identity
  // number and 已关联 by its resident_id. The dead, the deleted and the nameless resident are in
  // neither count, so the two numbers add up to five and not eight.
  EXPECT_EQ(first.body, (json{{"created", 2}, {"skipped", 3}}));
  EXPECT_EQ(last_log(), (json{{"action", "create"},
                              {"target_type", "head_onecard"},
                              {"target_id", nullptr},
                              {"detail", "sync created=2 skipped=3"}}));
  // The remark sets the synced records apart from the two entered by hand. Ordering by resident_id
  // puts 甲 first, as that resident was inserted before 无证.
  const auto rows = sql_rows(
      "SELECT household_id, resident_id, group_name, head_name, id_card, phone, card_no, bank_account, bank_name, "
      "issue_date, status, remark FROM head_onecards WHERE remark LIKE '由居民%' ORDER BY resident_id");
  ASSERT_EQ(rows.size(), 2u);
  // The whole row is compared, so a column the sync starts to fill differently fails here. The
  // account stays empty until someone enters it, which is why the state is 未登记.
  EXPECT_EQ(rows[0], (json{{"household_id", home},
                           {"resident_id", head},
                           {"group_name", "三组"},
                           {"head_name", "甲"},
                           {"id_card", kId1},
                           {"phone", "13900001111"},
                           {"card_no", ""},
                           {"bank_account", ""},
                           {"bank_name", "农村信用社"},
                           {"issue_date", nullptr},
                           {"status", "未登记"},
                           {"remark", "由居民#" + std::to_string(head) + "同步"}}));
  // A household in the recycle bin is no household.
  EXPECT_EQ(rows[1]["resident_id"], no_number);
  EXPECT_TRUE(rows[1]["household_id"].is_null());
  EXPECT_EQ(rows[1]["group_name"], "");
  EXPECT_EQ(rows[1]["id_card"], "");
  (void)twin;
  (void)entered;

  // Again, under the older path: nothing new.
  auto again = svc().post("/api/head-cards/sync-from-households", json::object(), admin_);
  ASSERT_EQ(again.status, 200) << again.raw;
  // The two created before now count as skipped, giving five. 无证 has no identity number, so only
  // the stored resident_id can keep it from being made again.
  EXPECT_EQ(again.body, (json{{"created", 0}, {"skipped", 5}}));
  // Two entered by hand and two from the first sync.
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM head_onecards")[0]["n"], 4);
}

TEST_P(HeadCardsTest, AnOlderTableGetsItsResidentColumnAndIndexes) {
  // The table is built again in its older form, without resident_id and without any index besides
  // the primary key, to see what a start of the service adds.
  sql_exec("DROP TABLE head_onecards");
  sql_exec(
      GetParam() == Backend::sqlite
          ? "CREATE TABLE head_onecards (id INTEGER PRIMARY KEY AUTOINCREMENT, household_id INTEGER, "
            "group_name TEXT DEFAULT '', head_name TEXT NOT NULL DEFAULT '', id_card TEXT DEFAULT '', "
            "phone TEXT DEFAULT '', card_no TEXT DEFAULT '', bank_name TEXT DEFAULT '', "
            "bank_account TEXT DEFAULT '', issue_date TEXT, status TEXT DEFAULT '正常', remark TEXT DEFAULT '', "
            "created_at TEXT, updated_at TEXT)"
          : "CREATE TABLE head_onecards (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
            "household_id INT UNSIGNED, group_name VARCHAR(64) DEFAULT '', "
            "head_name VARCHAR(64) NOT NULL DEFAULT '', id_card VARCHAR(32) DEFAULT '', "
            "phone VARCHAR(32) DEFAULT '', card_no VARCHAR(64) DEFAULT '', bank_name VARCHAR(100) DEFAULT '', "
            "bank_account VARCHAR(64) DEFAULT '', issue_date DATE, status VARCHAR(16) DEFAULT '正常', "
            "remark VARCHAR(500) DEFAULT '', created_at DATETIME, updated_at DATETIME) "
            "DEFAULT CHARSET=utf8mb4");
  // A record from before the upgrade, with its account in card_no only. It must come through with
  // its data.
  sql_exec(
      "INSERT INTO head_onecards (head_name, card_no, issue_date) VALUES ('老户主', '6001', '2019-05-01')");
  // The marks say which migrations have run. If they stayed, the restart would take the table for
  // up to date and leave it as it is.
  sql_exec("DELETE FROM schema_migrations WHERE id LIKE 'head_onecards.%'");
  svc().restart();

  const auto cols =
      db::read(svc().db(), [](db::Connection& c) { return db::column_names(c, "head_onecards"); });
  EXPECT_NE(std::find(cols.begin(), cols.end(), "resident_id"), cols.end());
  // A set, because the engines list indexes in different forms and orders and only the indexed
  // columns matter here.
  std::set<std::string> indexed;
  if (GetParam() == Backend::sqlite) {
    // SQLite makes no separate index for an INTEGER PRIMARY KEY, so nothing has to be left out.
    // MySQL does list PRIMARY, which is skipped in the other branch.
    for (const auto& row : sql_rows("SELECT ii.name AS col FROM pragma_index_list('head_onecards') il, "
                                    "pragma_index_info(il.name) ii"))
      indexed.insert(row["col"].get<std::string>());
  } else {
    for (const auto& row : sql_rows("SHOW INDEX FROM head_onecards"))
      if (row["Key_name"] != "PRIMARY") indexed.insert(row["Column_name"].get<std::string>());
  }
  // The set must match exactly: an index too many fails as well as one missing.
  EXPECT_EQ(indexed,
            (std::set<std::string>{"resident_id", "card_no", "bank_account", "status", "group_name"}));

  const std::int64_t id = create_id("/api/head-cards", {{"head_name", "新"}, {"resident_id", 5}});
  EXPECT_EQ(item(id)["resident_id"], 5);
  // The old record is still listed after the migration, behind the newer one.
  EXPECT_EQ(names(""), (std::vector<std::string>{"新", "老户主"}));
  // The new body gives 6001 as bank_account while the old record has it in card_no, so the
  // duplicate check covers records from before the upgrade.
  EXPECT_EQ(create({{"head_name", "重"}, {"bank_account", "6001"}}).body["detail"], "该银行账号已存在");
}

// Value-parameterized tests do not run until they are instantiated, so the TEST_P cases above
// depend on this line.
TAMSU_ON_BOTH_ENGINES(HeadCardsTest);

}  // namespace
}  // namespace tamsu::testing
