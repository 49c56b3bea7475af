// The cash book: the running balance over the whole book in order of entry,
// the rounding of the books, filters, the summary, checks, the CSV export,
// and the chained change history that shows edits made behind the service's
// back, on both database engines.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "api/assistant/finance_money.h"
#include "tests/api/assistant/finance_fixture.h"

namespace tamsu::assistant {
namespace {

using testing::query_encode;

// Base path of the entry routes: tests add a query string to list entries, and a slash with an id
// to change or delete one.
constexpr const char* kRecords = "/api/portal/ledger/records";

// EXPECT_EQ compares doubles exactly here, so money() must return the very double that the
// two-decimal literal parses to. Only values that binary holds exactly, such as 0.125, can be true
// ties. 2.675 is held slightly low and goes down to 2.67 without the tie rule being asked.
TEST(FinanceMoney, RoundsTheBinaryValueToTwoDecimalsWithTiesToEven) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {0.125, 0.12},  // an exact tie: to the even digit
      {0.375, 0.38},  // an exact tie the other way
      {0.625, 0.62},  //
      {1234567.125, 1234567.12},
      {-0.125, -0.12},
      {2.675, 2.67},          // just below 2.675 in binary
      {1.005, 1.0},           // just below 1.005
      {0.285, 0.28},          //
      {12.345, 12.35},        // just above 12.345
      {1.455, 1.46},          //
      {99.995, 100.0},        //
      {0.001, 0.0},           //
      {-0.001, 0.0},          // never -0
      {10.10 + 20.20, 30.3},  // 30.299999999999997
      {69.5 + 0.1, 69.6},
      {1e300, 1e300},  // no digits to round
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(money(c.in), c.out);
  }
  // -0.0 == 0.0 is true, so the table row for -0.001 cannot tell the two zeros apart; only the
  // sign bit can.
  EXPECT_FALSE(std::signbit(money(-0.001)));
  // NaN would spread through every later sum, so it becomes 0.
  EXPECT_EQ(money(std::nan("")), 0.0);
}

TEST(FinanceMoney, MonthFilterNamesRealMonthsOnly) {
  using Range = std::optional<std::pair<std::string, std::string>>;
  // Both ends of the range are inclusive days. February shows the leap rule: 2024 has 29 days,
  // while 2100 divides by 100 but not by 400 and has 28.
  EXPECT_EQ(month_range("2025-03"), Range({"2025-03-01", "2025-03-31"}));
  EXPECT_EQ(month_range("2024-02"), Range({"2024-02-01", "2024-02-29"}));
  EXPECT_EQ(month_range("2100-02"), Range({"2100-02-01", "2100-02-28"}));
  EXPECT_EQ(month_range("9999-12"), Range({"9999-12-01", "9999-12-31"}));
  for (const char* ignored :
       {"2025-3", "2025-13", "2025-00", "202503", "2025-03-01", " 2025-03", "abcd-ef", ""})
    EXPECT_EQ(month_range(ignored), std::nullopt) << ignored;
}

// The helpers go through the service's routes, so tests see what a client sees. balances() and
// ids() keep the order of the reply, newest first, so expected vectors read backwards from the
// last entry.
class CashBookTest : public FinanceTest {
 protected:
  std::int64_t book(const std::string& type, double amount, const std::string& date,
                    const std::string& note) {
    return add(kRecords, {{"type", type}, {"amount", amount}, {"record_date", date}, {"note", note}});
  }
  json listed(const std::string& query = "") { return get(std::string(kRecords) + query).body; }
  std::vector<double> balances(const std::string& query = "") {
    std::vector<double> out;
    // The reply is kept in a variable because, before C++23, looping directly over
    // listed(query)["items"] would walk a temporary that is already destroyed.
    const json list = listed(query);
    for (const auto& e : list["items"]) out.push_back(e["running_balance"].get<double>());
    return out;
  }
  std::vector<std::int64_t> ids(const std::string& query) {
    std::vector<std::int64_t> out;
    const json list = listed(query);
    for (const auto& e : list["items"]) out.push_back(e["id"].get<std::int64_t>());
    return out;
  }
};

// Entered as +100, -30.5, +0.1, the balance runs 100, 69.5, 69.6. Sorted by booking date it would
// run -30.5, -30.4, 69.6, so the dates are shuffled on purpose to tell the two orders apart.
TEST_P(CashBookTest, TheBalanceFollowsTheOrderOfEntryNotTheBookingDates) {
  const auto a = book("income", 100, "2025-03-20", "村集体收入");
  const auto b = book("expense", 30.5, "2025-01-01", "办公用品");
  const auto c = book("income", 0.1, "2025-02-10", "利息");
  const json list = listed();
  EXPECT_EQ(list["total"], 3);
  ASSERT_EQ(list["items"].size(), 3u);
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{c, b, a}));  // newest first
  EXPECT_EQ(balances(), (std::vector<double>{69.6, 69.5, 100.0}));
  // The list is newest first, so the last of the three items is the first one entered.
  const json& first = list["items"][2];
  EXPECT_EQ(first["type"], "income");
  EXPECT_EQ(first["amount"], 100.0);
  EXPECT_EQ(first["record_date"], "2025-03-20");
  EXPECT_EQ(first["note"], "村集体收入");
  // book() sends no category, and the entry then shows an empty string, not null.
  EXPECT_EQ(first["category"], "");
  EXPECT_EQ(first["created_by"], clerk_.id);
  EXPECT_TRUE(std::regex_match(first["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));

  const json s = get("/api/portal/ledger/summary").body;
  const json total = {{"income", 100.1}, {"expense", 30.5}, {"balance", 69.6}, {"count", 3}};
  EXPECT_EQ(s["total"], total);
  EXPECT_EQ(s["month"], total);  // no month: the same figures
  EXPECT_EQ(s["filtered"], total);

  const auto logs = op_logs("ledger_records");
  ASSERT_EQ(logs.size(), 3u);
  // The operation log is read oldest first, the reverse of the entry list, so index 0 belongs to
  // the first entry.
  EXPECT_EQ(logs[0]["action"], "create");
  EXPECT_EQ(logs[0]["target_id"], a);
  EXPECT_EQ(logs[0]["detail"], "村集体收入");
}

TEST_P(CashBookTest, FiltersSelectEntriesWhileBalancesStayThoseOfTheWholeBook) {
  book("income", 1000, "2025-02-28", "二月");
  const auto last_day = book("expense", 200, "2025-03-31", "三月底 水费");
  const auto first_day = book("income", 50, "2025-03-01", "三月初 租金");
  book("expense", 10, "2025-04-01", "四月 水费");
  struct Case {
    std::string query;
    std::vector<double> balances;
  };
  // In order of entry the balance runs 1000, 1000 - 200 = 800, 800 + 50 = 850, 850 - 10 = 840.
  // Filters and pages pick from these four figures. March shows 850 and 800; a sum restarted for
  // March would show -150 and -200.
  const std::vector<Case> cases = {
      {"?month=2025-03", {850, 800}},
      {"?month=2025-3", {840, 850, 800, 1000}},   // not a month: ignored
      {"?month=2025-13", {840, 850, 800, 1000}},  // nor this
      {"?type=expense", {840, 800}},
      {"?type=EXPENSE", {840, 850, 800, 1000}},  // only the exact words filter
      {"?q=" + query_encode(" 水费 "), {840, 800}},
      {"?q=" + query_encode("水费") + "&month=2025-03", {800}},
      {"?month=2025-03&type=income", {850}},
      {"?q=%25", {}},  // a percent sign, literally
      {"?page_size=2", {840, 850}},
      {"?page_size=2&page=2", {800, 1000}},
      {"?page=3&page_size=2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(balances(c.query), c.balances);
  }
  // The entry dated March 1 was made after the one dated March 31, so it is listed first.
  EXPECT_EQ(ids("?month=2025-03"), (std::vector<std::int64_t>{first_day, last_day}));
  EXPECT_EQ(listed("?page_size=2")["total"], 4);  // a page counts every match
  // Bad paging values are refused, unlike a bad month or type, which is ignored.
  for (const char* bad : {"?page_size=501", "?page=0", "?page_size=x"})
    EXPECT_EQ(get(std::string(kRecords) + bad).status, 422) << bad;

  // The summary has three scopes. The total ignores every filter: 1000 + 50 income less 200 + 10
  // expense leaves 840. The month part applies the month alone: 50 - 200 = -150. The filtered part
  // applies month, type and search text together, which leaves the one expense of 200.
  const json s = get("/api/portal/ledger/summary?month=2025-03&type=expense&q=" + query_encode("水")).body;
  EXPECT_EQ(s["total"], json({{"income", 1050.0}, {"expense", 210.0}, {"balance", 840.0}, {"count", 4}}));
  EXPECT_EQ(s["month"], json({{"income", 50.0}, {"expense", 200.0}, {"balance", -150.0}, {"count", 2}}));
  EXPECT_EQ(s["filtered"], json({{"income", 0.0}, {"expense", 200.0}, {"balance", -200.0}, {"count", 1}}));
}

// The database's sums agree with adding entry by entry and rounding after
// every step, over amounts whose binary values are not exact.
TEST_P(CashBookTest, BalancesAgreeWithRoundingAfterEveryStep) {
  // The fixed seed makes a failing run repeatable. The distributions may give other values under
  // another standard library, which is harmless because the expected figures are computed from the
  // same draws.
  std::mt19937 rng(20250301);
  std::uniform_int_distribution<int> cents(1, 5000000);
  // Expenses are the likelier draw, so the balance tends to fall below zero and negative rounding
  // gets exercised too.
  std::bernoulli_distribution income(0.45);
  std::vector<double> expected;
  double balance = 0, in = 0, out = 0;
  db::write(svc().db(), [&](db::Connection& c) {
    for (int i = 0; i < 400; ++i) {
      const double amount = money(cents(rng) / 100.0);
      const bool is_income = income(rng);
      // The rows go straight into the table, without the route and its checks, so the amount has
      // to be rounded beforehand. 1 + i % 9 stays within 1 to 9, which keeps the date valid after
      // the fixed "0" and makes booking dates disagree with the order of entry.
      c.exec("INSERT INTO ledger_records (type, amount, record_date, note) VALUES (%s, %s, %s, %s)",
             {is_income ? "income" : "expense", amount, "2025-05-0" + std::to_string(1 + i % 9),
              "第" + std::to_string(i)});
      // The reference figures are rounded after each step, so binary error cannot build up over
      // 400 entries. The conditional on the left of the next statement picks which of the two sums
      // is assigned.
      balance = money(is_income ? balance + amount : balance - amount);
      (is_income ? in : out) = money((is_income ? in : out) + amount);
      expected.push_back(balance);
    }
  });
  std::reverse(expected.begin(), expected.end());
  // The list without paging parameters must hold all 400 entries, so this also depends on the
  // default page size being at least that large.
  EXPECT_EQ(balances(), expected);
  // Page 3 of 50 skips 100 entries and shows indexes 100 to 149. Its balances must still include
  // the older entries that are not on the page.
  const std::vector<double> page(expected.begin() + 100, expected.begin() + 150);
  EXPECT_EQ(balances("?page=3&page_size=50"), page);
  const json total = get("/api/portal/ledger/summary").body["total"];
  EXPECT_EQ(total["income"], in);
  EXPECT_EQ(total["expense"], out);
  // After the reversal the front element is the balance after the last entry.
  EXPECT_EQ(total["balance"], expected.front());
}

TEST_P(CashBookTest, EntriesAreCheckedInOrderAndStoredAsTheBooksRoundThem) {
  struct Case {
    json body;
    int status;
    std::string detail;  // empty for a field error
  };
  const json good = {{"type", "income"}, {"amount", 12.5}, {"record_date", "2025-03-01"}, {"note", "租金"}};
  // merge_patch removes a key whose patch value is null, so the cases with a null record_date send
  // a body without that field, not one with an explicit null.
  auto with = [&](const json& patch) {
    json b = good;
    b.merge_patch(patch);
    return b;
  };
  // Rules with a message are checked in the order amount, note, date, so a body with several
  // faults names the first. An empty amount or date counts as missing and gives 400, while text
  // that is no number, a day that does not exist, or an amount as large as 1e11 gives 422.
  const std::vector<Case> cases = {
      {with({{"amount", 0}}), 400, "金额必须大于 0"},
      {with({{"amount", -5}, {"note", ""}}), 400, "金额必须大于 0"},  // the amount first
      {with({{"amount", 0.004}}), 400, "金额必须大于 0"},             // rounds to 0
      {with({{"amount", ""}}), 400, "金额必须大于 0"},
      {json::object(), 400, "金额必须大于 0"},
      {with({{"note", "   "}}), 400, "请填写摘要"},
      {with({{"note", "  "}, {"record_date", nullptr}}), 400, "请填写摘要"},
      {with({{"record_date", nullptr}}), 400, "请填写有效日期"},
      {with({{"record_date", ""}}), 400, "请填写有效日期"},
      {with({{"record_date", "2025-02-30"}}), 422, ""},
      {with({{"amount", "abc"}}), 422, ""},
      {with({{"amount", 1e11}}), 422, ""},
      {with({{"type", json::array()}}), 422, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto r = post(kRecords, c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  // No refused body may leave an entry behind.
  EXPECT_EQ(listed()["total"], 0);

  // The amount arrives as text and is an exact tie, 0.125, stored as 0.12. The type is not the
  // exact word, so the entry counts as an expense and the balance is -0.12. The note is ASCII, so
  // its byte length equals its character count after the cut to 255.
  const auto capitals =
      add(kRecords, with({{"type", "INCOME"}, {"amount", "0.125"}, {"note", std::string(300, 'x')}}));
  const json e = listed()["items"][0];
  EXPECT_EQ(e["id"], capitals);
  EXPECT_EQ(e["type"], "expense");  // only "income" written exactly is income
  EXPECT_EQ(e["amount"], 0.12);
  EXPECT_EQ(e["note"].get<std::string>().size(), 255u);
  EXPECT_EQ(e["running_balance"], -0.12);

  const std::string path = std::string(kRecords) + "/" + std::to_string(capitals);
  EXPECT_EQ(put(path, with({{"amount", 2.675}, {"note", " 改 "}})).status, 200);
  const json changed = listed()["items"][0];
  EXPECT_EQ(changed["type"], "income");
  EXPECT_EQ(changed["amount"], 2.67);
  EXPECT_EQ(changed["note"], "改");
  expect_refused(put(std::string(kRecords) + "/999", good), 404, "记录不存在");
  expect_refused(put(path, with({{"note", ""}})), 400, "请填写摘要");  // checked before the lookup
  expect_refused(del(std::string(kRecords) + "/999"), 404, "记录不存在");
  EXPECT_EQ(del(path).status, 200);
  EXPECT_EQ(listed()["total"], 0);
  const auto logs = op_logs("ledger_records");
  // Only the create, the update and the delete that succeeded are logged; the refusals around them
  // add nothing.
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[1]["action"], "update");
  EXPECT_EQ(logs[1]["detail"], "改");
  EXPECT_EQ(logs[2]["action"], "delete");
  EXPECT_EQ(logs[2]["detail"], "");
}

TEST_P(CashBookTest, TheExportIsTheListAsCsvWithItsByteOrderMark) {
  book("income", 100, "2025-03-20", "村集体收入");
  book("expense", 30.5, "2025-03-21", "办公用品, \"打印纸\"");
  book("expense", 5, "2025-04-01", "四月");
  auto r = get("/api/portal/ledger/export.csv?month=2025-03");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.headers["content-type"], "text/csv; charset=utf-8");
  EXPECT_NE(r.headers["content-disposition"].find("attachment; filename="), std::string::npos);
  EXPECT_NE(r.headers["content-disposition"].find("ledger.csv"), std::string::npos);
  // The whole body is compared, so every byte counts. The mark at the front lets spreadsheet
  // programs recognise UTF-8. A field with a comma or quote is quoted, with inner quotes doubled.
  // Numbers are written without padding, 100 and not 100.00, and the April entry, number 3, is
  // left out.
  EXPECT_EQ(r.raw,
            "\xEF\xBB\xBF"
            "编号,类型,日期,摘要,金额,流水结余\r\n"
            "2,支出,2025-03-21,\"办公用品, \"\"打印纸\"\"\",30.5,69.5\r\n"
            "1,收入,2025-03-20,村集体收入,100,100\r\n");
}

// ---- the change history ------------------------------------------------------

class CashBookAuditTest : public CashBookTest {
 protected:
  json audit(const std::string& query = "") { return get("/api/portal/ledger/audit" + query).body; }
};

TEST_P(CashBookAuditTest, EveryChangeIsKeptWithWhoAndWhatBeforeAndAfter) {
  // A second clerk makes the update, so the history must name who made each change and not who
  // created the entry.
  const Clerk other = add_clerk("clerk_b", "staff");
  const auto id = book("income", 100, "2025-03-20", "租金");
  const std::string path = std::string(kRecords) + "/" + std::to_string(id);
  ASSERT_EQ(
      put(path, {{"type", "income"}, {"amount", 120}, {"record_date", "2025-03-21"}, {"note", "租金"}}, other)
          .status,
      200);
  ASSERT_EQ(del(path).status, 200);
  const json a = audit();
  EXPECT_EQ(a["intact"], true) << a.dump();
  // The count is of history rows, not entries: the book is empty by now, yet its three changes are
  // still checked.
  EXPECT_EQ(a["checked"], 3);
  EXPECT_EQ(a["broken_at"], nullptr);
  EXPECT_EQ(a["message"], "账本变更记录完整");
  EXPECT_EQ(a["total"], 3);
  const json& items = a["items"];  // newest first
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2]["action"], "create");
  EXPECT_EQ(items[2]["before"], nullptr);
  EXPECT_EQ(items[2]["after"]["amount"], 100.0);
  EXPECT_EQ(items[2]["username"], "clerk_a");
  EXPECT_EQ(items[1]["action"], "update");
  EXPECT_EQ(items[1]["user_id"], other.id);
  EXPECT_EQ(items[1]["before"]["record_date"], "2025-03-20");
  EXPECT_EQ(items[1]["after"]["record_date"], "2025-03-21");
  EXPECT_EQ(items[1]["after"]["amount"], 120.0);
  EXPECT_EQ(items[0]["action"], "delete");
  EXPECT_EQ(items[0]["before"]["note"], "租金");
  EXPECT_EQ(items[0]["after"], nullptr);
  EXPECT_EQ(items[0]["record_id"], id);
  EXPECT_EQ(items[0]["digest"].get<std::string>().size(), 64u);
  EXPECT_EQ(audit("?record_id=999")["total"], 0);
  // The book's history is the finance area's own: the shared change history
  // that every account may read carries none of it.
  EXPECT_TRUE(sql_rows("SELECT id FROM change_logs WHERE entity_type LIKE 'ledger%'").empty());
}

TEST_P(CashBookAuditTest, EditsBehindTheServicesBackAreReported) {
  // The amounts are 10, 20, 30 and 40, and the entries get ids 1 to 4, which the statements below
  // rely on.
  for (int i = 1; i <= 4; ++i)
    book("income", 10 * i, "2025-03-0" + std::to_string(i), "第" + std::to_string(i) + "笔");
  ASSERT_EQ(audit()["intact"], true);
  const auto history = sql_rows("SELECT id FROM ledger_history ORDER BY id");
  ASSERT_EQ(history.size(), 4u);
  const std::int64_t second = history[1]["id"].get<std::int64_t>();

  // A changed amount in the book itself.
  sql_exec("UPDATE ledger_records SET amount=99 WHERE id=3");
  // The history is untouched, so no break is reported; entry 3 is caught because its 99 differs
  // from the 30 the history recorded.
  json a = audit();
  EXPECT_EQ(a["intact"], false);
  EXPECT_EQ(a["broken_at"], nullptr);
  EXPECT_EQ(a["mismatched_records"], json::array({3}));
  EXPECT_EQ(a["message"], "账目 #3 与变更记录不符");
  sql_exec("UPDATE ledger_records SET amount=30 WHERE id=3");
  // Putting the value back clears the report, so the audit compares the current contents on each
  // call.
  EXPECT_EQ(audit()["intact"], true);

  // A history row made to say something else.
  sql_exec("UPDATE ledger_history SET after_data=REPLACE(after_data, '20.0', '25.0') WHERE id=%s", {second});
  a = audit();
  EXPECT_EQ(a["intact"], false);
  // An altered row is itself where the chain breaks, whereas a removed row can only be noticed at
  // its successor.
  EXPECT_EQ(a["broken_at"], second);
  EXPECT_EQ(a["message"], "变更记录自第 " + std::to_string(second) + " 条起被改动或缺失");

  // A history row taken out: the chain breaks at the row after it, and
  // the entry it told of has no history left.
  sql_exec("DELETE FROM ledger_history WHERE id=%s", {second});
  a = audit();
  EXPECT_EQ(a["broken_at"], history[2]["id"]);
  EXPECT_EQ(a["mismatched_records"], json::array({2}));
  // An entry removed from the book without a history row.
  sql_exec("DELETE FROM ledger_records WHERE id=4");
  // Entry 4 is still told of in the history but gone from the book; entry 2 is the reverse. Both
  // directions count as a mismatch.
  EXPECT_EQ(audit()["mismatched_records"], json::array({2, 4}));
}

// A TEST_P suite runs only where it is instantiated, and the derived fixture is a suite of its
// own, so each needs its line.
TAMSU_ON_BOTH_ENGINES(CashBookTest);
TAMSU_ON_BOTH_ENGINES(CashBookAuditTest);

}  // namespace
}  // namespace tamsu::assistant
