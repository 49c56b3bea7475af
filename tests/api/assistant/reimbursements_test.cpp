// The reimbursement register: the five stages, combined invoices with their
// details, the editing and deleting rules, cost items, every clerk's claims
// kept to that clerk, and a combining raced by moves, on both engines.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/util/clock.h"
#include "tests/api/assistant/finance_fixture.h"

namespace tamsu::assistant {
namespace {

// Takes expense claims through creation, listing, editing, stage moves and combining, and checks
// the replies against the stored rows. A claim goes from pending to invoiced, counted, claimed and
// paid; a move forward sets the date of the stage reached, and a move back clears the date of the
// stage left. A combined invoice is a row of the same table marked by is_bundle, and its details
// point to it through parent_id and move along with it. The lists leave those details out, so the
// tests read them by SQL. Requests are made as the fixture's own clerk unless another is passed.
constexpr const char* kClaims = "/api/portal/reimburse/records";
constexpr const char* kItems = "/api/portal/reimburse/categories";
constexpr const char* kBundle = "/api/portal/reimburse/bundle";

// Helpers over the finance fixture for building claims and looking at them, either as the routes
// list them or as they are stored.
class ReimbursementsTest : public FinanceTest {
 protected:
  // Creates a pending claim through the route and gives its id. A cost item that does not exist
  // yet is created along with it, so tests need not prepare one.
  std::int64_t claim(double amount, const std::string& date, const std::string& item = "办公费",
                     const Clerk* who = nullptr) {
    return add(kClaims, {{"occur_date", date}, {"category", item}, {"amount", amount}, {"summary", "事由"}},
               who ? *who : clerk_);
  }
  // Without a verb this is the address for changing and deleting a claim; with advance or retreat
  // it is the one for moving it.
  std::string path(std::int64_t id, const std::string& verb = "") {
    return std::string(kClaims) + "/" + std::to_string(id) + (verb.empty() ? "" : "/" + verb);
  }
  // Gives the body without checking the status, so a failed request shows up as an unexpected
  // total or an absent field in the caller.
  json listed(const std::string& status, const Clerk* who = nullptr) {
    const std::string query = "?status=" + status;
    return get(kClaims + query, who ? *who : clerk_).body;
  }
  // Keeps the order of the list, so a caller that compares against several ids must sort first or
  // expect the list's own order.
  std::vector<std::int64_t> ids_in(const std::string& status, const Clerk* who = nullptr) {
    std::vector<std::int64_t> out;
    // The body is held in a variable because looping directly over a field of the returned
    // temporary would leave the loop with a dangling reference.
    const json list = listed(status, who);
    for (const auto& c : list["items"]) out.push_back(c["id"].get<std::int64_t>());
    return out;
  }
  // Reads the claim whatever its stage or owner, including details that the lists hide. A null
  // result means the row is gone, which is how the tests check a deletion.
  db::Row row(std::int64_t id) {
    auto rows = sql_rows("SELECT * FROM reimburse_records WHERE id=%s", {id});
    return rows.empty() ? db::Row(nullptr) : rows.front();
  }
  // Cuts a stored date or time down to its first ten characters, the year, month and day, so that
  // it can be compared with today's text. Null becomes empty text.
  static std::string day(const json& v) { return v.is_null() ? "" : v.get<std::string>().substr(0, 10); }
};

TEST_P(ReimbursementsTest, AClaimMovesThroughTheFiveStagesOneAtATime) {
  const std::string today = clock::today_text();
  const auto id = claim(88.8, "2025-03-05");
  json pending = listed("pending");
  ASSERT_EQ(pending["total"], 1);
  EXPECT_EQ(pending["status"], "pending");
  // The working date is the day of registration and not the day the expense arose, which was in
  // March 2025.
  EXPECT_EQ(pending["items"][0]["op_date"], today);
  EXPECT_EQ(pending["items"][0]["registered_at"], today);
  EXPECT_EQ(pending["items"][0]["amount"], 88.8);
  EXPECT_EQ(pending["items"][0]["is_bundle"], 0);
  EXPECT_EQ(listed("nonsense")["status"], "pending");  // an unknown stage lists the first

  // The stages in order with their labels, starting from the one reached by the first move.
  const std::vector<std::pair<std::string, std::string>> forward = {
      {"invoiced", "已开票"}, {"counted", "已统计"}, {"claimed", "已报账"}, {"paid", "已支付"}};
  for (const auto& [key, label] : forward) {
    auto r = post(path(id, "advance"), json::object());
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body, json({{"ok", true}, {"status", key}, {"label", label}}));
    // After a move the claim must be found under its new stage, and nothing else may be there.
    EXPECT_EQ(ids_in(key), std::vector<std::int64_t>{id});
  }
  EXPECT_EQ(day(row(id)["paid_at"]), today);
  expect_refused(post(path(id, "advance"), json::object()), 400, "已是最后一步");

  auto back = post(path(id, "retreat"), json::object());
  EXPECT_EQ(back.body, json({{"ok", true}, {"status", "claimed"}, {"label", "已报账"}}));
  EXPECT_TRUE(row(id)["paid_at"].is_null());  // the date of the stage left goes
  // Going back one stage clears the date of that stage alone; the date of the stage returned to is
  // kept.
  EXPECT_EQ(day(row(id)["claimed_at"]), today);
  // Three more steps, from claimed through counted and invoiced to pending.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(post(path(id, "retreat"), json::object()).status, 200);
  EXPECT_EQ(ids_in("pending"), std::vector<std::int64_t>{id});
  EXPECT_TRUE(row(id)["invoiced_at"].is_null());
  expect_refused(post(path(id, "retreat"), json::object()), 400, "已在待报账，不能再退");

  const json s = get("/api/portal/reimburse/summary").body;
  EXPECT_EQ(s["statuses"], json::array({"pending", "invoiced", "counted", "claimed", "paid"}));
  EXPECT_EQ(s["labels"]["counted"], "已统计");
  EXPECT_EQ(s["summary"]["pending"], json({{"count", 1}, {"amount", 88.8}, {"label", "待报账"}}));
  // A stage without claims is still reported, with a count and an amount of zero, so a reader of
  // the summary can rely on all five being present.
  EXPECT_EQ(s["summary"]["paid"], json({{"count", 0}, {"amount", 0.0}, {"label", "已支付"}}));
  // The last entry after all those moves is still the one for the creation, with the cost item as
  // its detail.
  const db::Row log = op_logs("reimburse_records").back();
  EXPECT_EQ(log["action"], "create");
  EXPECT_EQ(log["target_id"], id);
  EXPECT_EQ(log["detail"], "办公费");
}

TEST_P(ReimbursementsTest, ACombinedInvoiceCarriesItsDetailsAndComesApartOnRetreat) {
  // The first claim has the later date, so the order of creation and the order of dates differ and
  // the sorting of the details can be told apart.
  const auto a = claim(10.10, "2025-01-09");
  const auto b = claim(20.20, "2025-01-05");
  // Dated between the other two but not chosen, so it must stay pending and out of the invoice.
  const auto untouched = claim(5, "2025-01-07");
  // One id is sent twice and must be counted once: the total is 10.10 + 20.20 = 30.30 for two
  // claims, and not 40.40 for three.
  auto r = post(kBundle, {{"ids", {a, b, a}}, {"bundle_category", " 差旅费 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const auto bundle = r.body["id"].get<std::int64_t>();
  EXPECT_EQ(ids_in("pending"), std::vector<std::int64_t>{untouched});
  json invoiced = listed("invoiced");
  ASSERT_EQ(invoiced["total"], 1);  // the details are not listed themselves
  // A reference into the body held above, which therefore has to outlive the checks below.
  const json& inv = invoiced["items"][0];
  EXPECT_EQ(inv["id"], bundle);
  // Compared exactly and without a tolerance, so the total has to come back as clean cents.
  EXPECT_EQ(inv["amount"], 30.3);
  EXPECT_EQ(inv["summary"], "组合开票 2 笔（2025-01-05～2025-01-09）");
  // The invoice takes the latest date among its details, while its summary shows the whole range.
  EXPECT_EQ(inv["occur_date"], "2025-01-09");
  EXPECT_EQ(inv["category"], "差旅费");
  EXPECT_EQ(inv["is_bundle"], 1);
  EXPECT_EQ(inv["note"], "");
  ASSERT_EQ(inv["details"].size(), 2u);
  EXPECT_EQ(inv["details"][0]["id"], b);  // by their dates
  EXPECT_EQ(inv["details"][1]["id"], a);
  EXPECT_EQ(inv["details"][0]["status"], "invoiced");
  EXPECT_EQ(inv["details"][0]["parent_id"], bundle);
  // The new cost item was added.
  bool listed_item = false;
  const json items = get(kItems).body;
  for (const auto& it : items["items"]) listed_item = listed_item || it["name"] == "差旅费";
  EXPECT_TRUE(listed_item);

  // A combined invoice begins at invoiced, so three moves bring it to paid.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(post(path(bundle, "advance"), json::object()).status, 200);
  const std::string today = clock::today_text();
  // The move is written to the details as well as to the invoice, with the same stage and the same
  // date.
  for (auto id : {bundle, a, b}) {
    EXPECT_EQ(row(id)["status"], "paid") << id;
    EXPECT_EQ(day(row(id)["paid_at"]), today) << id;
  }
  expect_refused(post(path(bundle, "advance"), json::object()), 400, "已是最后一步");
  // Back to invoiced, the earliest stage at which the invoice still exists. The details lose the
  // dates of the stages left, just as it does.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(post(path(bundle, "retreat"), json::object()).status, 200);
  EXPECT_EQ(row(a)["status"], "invoiced");
  EXPECT_TRUE(row(b)["counted_at"].is_null());
  // A detail is moved with its invoice only, never on its own.
  expect_refused(post(path(a, "advance"), json::object()), 404, "记录不存在");

  // One more step back dissolves the invoice: its row is deleted, and the details return to
  // pending with no parent and no invoicing date.
  auto apart = post(path(bundle, "retreat"), json::object());
  EXPECT_EQ(apart.body, json({{"ok", true}, {"status", "pending"}, {"label", "待报账"}}));
  EXPECT_TRUE(row(bundle).is_null());
  auto pending = ids_in("pending");
  // The list has its own order, so the ids are sorted to compare them in order of creation.
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (std::vector<std::int64_t>{a, b, untouched}));
  EXPECT_TRUE(row(a)["parent_id"].is_null());
  EXPECT_TRUE(row(a)["invoiced_at"].is_null());

  // One date for all: no range.
  const auto c = claim(1, "2025-02-01");
  const auto d = claim(2, "2025-02-01");
  r = post(kBundle, {{"ids", {c, d}}, {"bundle_category", "差旅费"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(row(r.body["id"].get<std::int64_t>())["summary"], "组合开票 2 笔（2025-02-01）");
}

TEST_P(ReimbursementsTest, CombiningIsAllOrNothing) {
  const auto a = claim(1, "2025-01-01");
  const auto b = claim(2, "2025-01-02");
  // Already invoiced on its own, so it no longer qualifies for combining.
  const auto moved = claim(3, "2025-01-03");
  ASSERT_EQ(post(path(moved, "advance"), json::object()).status, 200);
  const Clerk other = add_clerk("clerk_b", "staff");
  // Pending, but owned by another clerk.
  const auto foreign = claim(4, "2025-01-04", "办公费", &other);
  ASSERT_EQ(post(kItems, {{"name", "工程款"}, {"require_project", true}}).status, 200);
  // The same answer serves for a claim that has moved on, one of another clerk and one that does
  // not exist, so the reply does not tell which it was.
  const std::string changed = "部分记录不是待报账或已变更，请刷新后重试";
  // An empty detail means that the status alone is checked.
  struct Case {
    json body;
    int status;
    std::string detail;
  };
  // Repeated, zero and negative ids are dropped before counting, so a, a, -1 and 0 leave a single
  // claim and fall short of two. Ids of the wrong type are a 422 instead.
  const std::vector<Case> cases = {
      {{{"ids", {a}}, {"bundle_category", "x"}}, 400, "请至少勾选两条待报账再组合"},
      {{{"ids", {a, a, -1, 0}}, {"bundle_category", "x"}}, 400, "请至少勾选两条待报账再组合"},
      {{{"bundle_category", "x"}}, 400, "请至少勾选两条待报账再组合"},
      {{{"ids", {a, b}}, {"bundle_category", "  "}}, 400, "请选择或填写费用项"},
      {{{"ids", {a, b}}, {"bundle_category", "工程款"}},
       400,
       "汇总费用项需关联项目。项目资料库尚未完善，暂不能组合开票。"},
      {{{"ids", {a, b, moved}}, {"bundle_category", "新费用"}}, 400, changed},
      {{{"ids", {a, b, foreign}}, {"bundle_category", "新费用"}}, 400, changed},
      {{{"ids", {a, b, 99999}}, {"bundle_category", "新费用"}}, 400, changed},
      {{{"ids", "1,2"}, {"bundle_category", "x"}}, 422, ""},
      {{{"ids", {a, "x"}}, {"bundle_category", "x"}}, 422, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = post(kBundle, c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  // One more than the limit. Most of these ids do not exist, yet the answer is about the number,
  // so the count is checked before the claims are looked up.
  std::vector<std::int64_t> many;
  for (int i = 1; i <= 1001; ++i) many.push_back(i);
  expect_refused(post(kBundle, {{"ids", many}, {"bundle_category", "x"}}), 400, "一次最多组合 1000 条");
  // Nothing of the refused ones stayed: no invoice, no new cost item.
  EXPECT_EQ(sql_rows("SELECT id FROM reimburse_records WHERE is_bundle=1").size(), 0u);
  // The three requests with this new cost item failed over one of their claims, and the item must
  // not outlive the failure.
  EXPECT_EQ(sql_rows("SELECT id FROM reimburse_categories WHERE name=%s", {"新费用"}).size(), 0u);
  EXPECT_EQ(row(a)["status"], "pending");
}

TEST_P(ReimbursementsTest, PastTheFirstStageOnlyTheReasonAndNoteChange) {
  // The body of a refused claim and the text it is answered with; the status is 400 throughout.
  struct Case {
    json body;
    std::string detail;
  };
  const std::vector<Case> refused = {
      {{{"category", "办公费"}, {"amount", 5}}, "请填写有效发生日期"},
      {{{"occur_date", "2025-03-01"}, {"category", "办公费"}, {"amount", 0}}, "金额必须大于 0"},
      {{{"occur_date", "2025-03-01"}, {"category", " "}, {"amount", 5}}, "请选择或填写费用项"},
  };
  for (const auto& c : refused) expect_refused(post(kClaims, c.body), 400, c.detail);
  // A date left out is a 400 with a sentence, but one that is not in the calendar is a 422.
  EXPECT_EQ(post(kClaims, {{"occur_date", "2025-02-30"}, {"category", "x"}, {"amount", 5}}).status, 422);
  ASSERT_EQ(post(kItems, {{"name", "工程款"}, {"require_project", true}}).status, 200);
  expect_refused(post(kClaims, {{"occur_date", "2025-03-01"}, {"category", "工程款"}, {"amount", 5}}), 400,
                 "该费用项需关联项目。项目资料库尚未完善，暂不能报账。");

  // The amount is sent as text with three decimals and must be stored rounded to cents, 12.345 as
  // 12.35.
  const auto id = add(kClaims, {{"occur_date", "2025-03-01"},
                                {"category", "办公费"},
                                {"amount", "12.345"},
                                {"summary", "打印纸"},
                                {"note", "备注一"}});
  EXPECT_EQ(row(id)["amount"], 12.35);
  // Pending: everything but an empty text may change; a new cost item is added.
  ASSERT_EQ(
      put(path(id), {{"occur_date", "2025-03-02"}, {"category", "材料费"}, {"amount", 0}, {"summary", ""}})
          .status,
      200);
  db::Row r = row(id);
  EXPECT_EQ(day(r["occur_date"]), "2025-03-02");
  EXPECT_EQ(r["category"], "材料费");
  EXPECT_EQ(r["amount"], 12.35);  // 0 keeps the stored amount
  // Empty text sent for the reason does not erase it, and a note left out of the body stays as it
  // was.
  EXPECT_EQ(r["summary"], "打印纸");
  EXPECT_EQ(r["note"], "备注一");
  expect_refused(put(path(id), {{"category", "工程款"}}), 400,
                 "该费用项需关联项目。项目资料库尚未完善，暂不能报账。");

  for (int i = 0; i < 2; ++i) ASSERT_EQ(post(path(id, "advance"), json::object()).status, 200);  // 已统计
  // This cost item was refused while the claim was pending. Now the request succeeds, because the
  // date, item and amount are ignored at this stage and so are not checked either.
  ASSERT_EQ(put(path(id), {{"occur_date", "2020-01-01"},
                           {"category", "工程款"},
                           {"amount", 999},
                           {"summary", "新事由"},
                           {"note", "新备注"}})
                .status,
            200);
  r = row(id);
  // The three locked fields keep the values from the earlier change, although the request sent new
  // ones and was answered with 200.
  EXPECT_EQ(day(r["occur_date"]), "2025-03-02");
  EXPECT_EQ(r["category"], "材料费");
  EXPECT_EQ(r["amount"], 12.35);
  EXPECT_EQ(r["summary"], "新事由");
  EXPECT_EQ(r["note"], "新备注");
  expect_refused(del(path(id)), 400, "仅待报账可删除");
  expect_refused(put(path(99999), {{"summary", "x"}}), 404, "记录不存在");
  expect_refused(del(path(99999)), 404, "记录不存在");

  // A combined invoice left pending (by another program) is changed and
  // deleted only through its details.
  const auto stray = insert("reimburse_records", {{"created_by", clerk_.id},
                                                  {"status", "pending"},
                                                  {"occur_date", "2025-03-01"},
                                                  {"amount", 3},
                                                  {"is_bundle", 1}});
  expect_refused(put(path(stray), {{"amount", 5}}), 400, "汇总发票请在组合前的明细中修改，或退回后处理");
  expect_refused(del(path(stray)), 400, "汇总发票不能直接删除，请先退回拆开");
  // An ordinary pending claim, to show that deleting works where neither the stage nor a combined
  // invoice stands in the way.
  const auto gone = claim(1, "2025-03-03");
  EXPECT_EQ(del(path(gone)).status, 200);
  EXPECT_TRUE(row(gone).is_null());
}

TEST_P(ReimbursementsTest, CostItemsAreNamedOnceAndFollowedByTheirClaims) {
  const Clerk other = add_clerk("clerk_b", "staff");
  const auto item = add(kItems, {{"name", " 办公费 "}});
  expect_refused(post(kItems, {{"name", "办公费"}}), 400, "该费用项已存在");
  expect_refused(post(kItems, {{"name", "  "}}), 400, "请填写费用项名称");
  // A name of 100 characters is accepted and cut to 64 and not refused.
  const auto long_item = add(kItems, {{"name", std::string(100, 'x')}});
  const json all = get(kItems).body;
  ASSERT_EQ(all["items"].size(), 2u);
  // The item is picked by its id, so the test does not depend on the order of the list.
  const json& office = all["items"][0]["id"] == item ? all["items"][0] : all["items"][1];
  EXPECT_EQ(office["name"], "办公费");  // trimmed
  EXPECT_EQ(office["require_project"], 0);
  EXPECT_EQ(sql_rows("SELECT name FROM reimburse_categories WHERE id=%s", {long_item})[0]["name"],
            std::string(64, 'x'));

  const auto mine = claim(5, "2025-03-01", "办公费");
  const auto theirs = claim(6, "2025-03-01", "办公费", &other);
  claim(7, "2025-03-01", "新项目");  // an unknown name becomes an item
  // Two items were added by hand and the claim with an unknown name brought the third; the claims
  // for 办公费 used the existing one.
  EXPECT_EQ(get(kItems).body["items"].size(), 3u);

  const std::string item_path = std::string(kItems) + "/" + std::to_string(item);
  expect_refused(put(item_path, {{"name", "新项目"}}), 400, "该费用项名称已存在");
  expect_refused(put(item_path, {{"name", ""}}), 400, "请填写费用项名称");
  expect_refused(put(std::string(kItems) + "/99999", {{"name", "y"}}), 404, "费用项不存在");
  // Claims store the name of their item and not its id, so the rename has to be carried over to
  // them or they would be cut off from it.
  ASSERT_EQ(put(item_path, {{"name", "办公用品"}, {"require_project", false}}).status, 200);
  EXPECT_EQ(row(mine)["category"], "办公用品");
  EXPECT_EQ(row(theirs)["category"], "办公用品");  // every clerk's claims

  // Two claims use the item by now, so it cannot be deleted. The long one below has no claims and
  // can.
  expect_refused(del(item_path), 400, "该费用项已有报账记录，不能删除");
  expect_refused(del(std::string(kItems) + "/99999"), 404, "费用项不存在");
  EXPECT_EQ(del(std::string(kItems) + "/" + std::to_string(long_item)).status, 200);
}

TEST_P(ReimbursementsTest, AClerkSeesAndMovesOnlyHisOwnClaims) {
  const Clerk other = add_clerk("clerk_b", "staff");
  const auto a = claim(10, "2025-03-01");
  const auto b = claim(20, "2025-03-02");
  const auto theirs = claim(30, "2025-03-03", "办公费", &other);
  // The other clerk's list holds that clerk's claim and neither of the two made by the first.
  EXPECT_EQ(ids_in("pending", &other), std::vector<std::int64_t>{theirs});
  EXPECT_EQ(get("/api/portal/reimburse/summary", other).body["summary"]["pending"]["count"], 1);
  // 10 + 20 for the first clerk; the other's 30 would make it 60 if it were counted in.
  EXPECT_EQ(get("/api/portal/reimburse/summary").body["summary"]["pending"]["amount"], 30.0);
  // Changing, deleting and both moves are tried on a claim that exists but belongs to someone
  // else. The answer is the same 404 as for an unknown id, so it does not reveal the claim.
  for (const auto& [method, verb] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", ""}, {"DELETE", ""}, {"POST", "advance"}, {"POST", "retreat"}}) {
    SCOPED_TRACE(method + " " + verb);
    expect_refused(call(method, path(a, verb), {{"summary", "x"}}, other), 404, "记录不存在");
  }
  expect_refused(post(kBundle, {{"ids", {a, b}}, {"bundle_category", "x"}}, other), 400,
                 "部分记录不是待报账或已变更，请刷新后重试");
  // The refused calls left the stage alone and did not put their x into the reason.
  EXPECT_EQ(row(a)["status"], "pending");
  EXPECT_EQ(row(a)["summary"], "事由");
}

TEST_P(ReimbursementsTest, ListsFilterByMonthStageDateAndText) {
  const auto march = add(
      kClaims, {{"occur_date", "2025-03-31"}, {"category", "办公费"}, {"amount", 1}, {"summary", "打印纸"}});
  add(kClaims, {{"occur_date", "2025-04-01"}, {"category", "差旅费"}, {"amount", 2}, {"note", "长沙"}});
  // Both claims are registered today, so a filter on the working month must use the current month,
  // whatever month the expenses arose in.
  const std::string month = clock::today_text().substr(0, 7);
  struct Case {
    std::string query;
    std::size_t count;
  };
  // A month without its leading zero is not accepted as a filter and is ignored, so both claims
  // are listed. The three text searches find one claim apiece, and a page size of 1 cuts the page.
  const std::vector<Case> cases = {
      {"occur_month=2025-03", 1},  {"occur_month=2025-3", 2},   {"op_month=" + month, 2},
      {"op_month=2000-01", 0},     {"q=%E9%95%BF%E6%B2%99", 1}, {"q=%E5%B7%AE%E6%97%85", 1},
      {"q=%E6%89%93%E5%8D%B0", 1}, {"page_size=1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string query = "?status=pending&" + c.query;
    EXPECT_EQ(get(kClaims + query).body["items"].size(), c.count);
  }
  // The total is not cut by the page size, and without a stage the pending claims are listed.
  EXPECT_EQ(get(std::string(kClaims) + "?page_size=1").body["total"], 2);
  EXPECT_EQ(get(std::string(kClaims) + "?occur_month=2025-03").body["items"][0]["id"], march);
}

// Two clerks' worth of work at once on the same claims: combining two
// overlapping sets while single claims are moved. Whatever wins, no claim
// is in two invoices and every invoice holds exactly what it says.
TEST_P(ReimbursementsTest, CombiningRacedByMovesLeavesEveryClaimInOneInvoiceAtMost) {
  std::vector<std::int64_t> ids;
  // Twelve claims with amounts from 1 to 12 on the first twelve days of March. Days below ten need
  // the zero to form a valid date.
  for (int i = 0; i < 12; ++i)
    ids.push_back(claim(1 + i, "2025-03-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1)));
  // The first eight and the last eight of the twelve, so the four in the middle, at positions 4 to
  // 7, are wanted by both.
  const std::vector<std::int64_t> first(ids.begin(), ids.begin() + 8), second(ids.begin() + 4, ids.end());
  // Counts the successful combinings from two threads, hence atomic. The checks wait until the
  // threads have ended.
  std::atomic<int> bundled{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    bundled += post(kBundle, {{"ids", first}, {"bundle_category", "甲"}}).status == 200;
  });
  threads.emplace_back([&] {
    bundled += post(kBundle, {{"ids", second}, {"bundle_category", "乙"}}).status == 200;
  });
  // One claim from the first set alone, one that both share and one from the second set alone. A
  // move that comes first takes its claim out of pending and makes the combining fail, so it is
  // possible that neither succeeds.
  for (std::int64_t id : {ids[2], ids[6], ids[10]})
    threads.emplace_back([&, id] { post(path(id, "advance"), json::object()); });
  // The rows are read after every thread is done, which also keeps the captured references valid
  // while they run.
  for (auto& t : threads) t.join();

  EXPECT_LE(bundled.load(), 1) << "the two sets overlap: one of them at most";
  const auto bundles = sql_rows("SELECT id, amount, summary FROM reimburse_records WHERE is_bundle=1");
  // As many invoices as successful replies: a combining that lost must not leave an invoice
  // behind, and one reported as done must be there.
  EXPECT_EQ(bundles.size(), static_cast<std::size_t>(bundled.load()));
  for (const auto& b : bundles) {
    const auto details =
        sql_rows("SELECT amount, status FROM reimburse_records WHERE parent_id=%s", {b["id"]});
    double sum = 0;
    for (const auto& d : details) {
      sum += d["amount"].get<double>();
      EXPECT_EQ(d["status"], "invoiced");
    }
    // The summary has to begin with the number of details found in the table, so a claim lost or
    // added during the race would show as a wrong count.
    EXPECT_EQ(b["summary"].get<std::string>().rfind("组合开票 " + std::to_string(details.size()) + " 笔", 0),
              0u);
    // The sum is built here from doubles, so a tiny rounding error is allowed for.
    EXPECT_NEAR(b["amount"].get<double>(), sum, 1e-9);
  }
  for (const auto& r :
       sql_rows("SELECT status, parent_id, is_bundle FROM reimburse_records WHERE is_bundle=0"))
    if (!r["parent_id"].is_null()) {
      // A claim moved on its own has no parent and is passed over; one held by an invoice must be
      // at the invoice's stage and not one further.
      EXPECT_EQ(r["status"], "invoiced");
    }
}

// Runs the tests above, the race included, on both engines, whose locking may differ.
TAMSU_ON_BOTH_ENGINES(ReimbursementsTest);

}  // namespace
}  // namespace tamsu::assistant
