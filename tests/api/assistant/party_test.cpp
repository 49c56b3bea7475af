// The Party archive's routes on both engines: branches with their refusals
// and the rename that reaches the members, the rosters by membership state
// over every stored spelling of a state, the summary, and the excellent-member
// awards filled from a member.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "api/util/clock.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// Drives the branch, roster, summary and award routes through the test service and compares the
// replies with the rows and log entries they leave. Branches come from their own route, but
// members are inserted straight into party_members, so a test can store a null, padded or old
// spelling of a state. A member row carries its branch twice, as an id and as a name, so a test
// creates the branch first and passes both. Expected years are read from the start of the clock's
// date text, which keeps the defaulted award years from being tied to a fixed year.
std::int64_t this_year() { return std::stoll(clock::today_text().substr(0, 4)); }

// Shared helpers for the tests below. Requests go out as the administrator unless a test hands
// over another token, which is how the masked view for viewers is reached.
class PartyRoutes : public ServiceTest {
 protected:
  // Creates the branch through the route, so its checks apply and a taken or blank name would be
  // refused here. The sort order defaults to 0, which puts such a branch ahead of those given 1 or
  // 2.
  std::int64_t branch(const std::string& name, int sort_order = 0) {
    return create_id("/api/party-branches", {{"name", name}, {"sort_order", sort_order}});
  }
  // A member as the archive or an import may have stored it.
  std::int64_t member(const std::string& name, const json& status, std::int64_t branch_id,
                      const std::string& branch_name, const json& extra = json::object()) {
    // The status is taken as JSON rather than text so that null can be stored as well as a string.
    json row = {{"name", name},
                {"party_status", status},
                {"party_branch_id", branch_id},
                {"party_branch", branch_name}};
    // Keys in extra replace those set above and new ones are added, so a caller can attach an id
    // card or a resident without a longer parameter list.
    row.update(extra);
    return insert("party_members", row);
  }
  // Gives the names as a set, so neither the order nor a repeated row shows up here. A test that
  // cares about either has to look at the total or at the items themselves.
  std::set<std::string> names(const Reply& r) {
    std::set<std::string> out;
    for (const auto& item : r.body["items"]) out.insert(item["name"].get<std::string>());
    return out;
  }
  // The query is appended as it stands, so Chinese text or spaces in it must already be encoded by
  // the caller.
  Reply roster(const std::string& query, const std::string& token = "") {
    return svc().get("/api/party/members?" + query, token.empty() ? admin_ : token);
  }
};

TEST_P(PartyRoutes, TheStatusFilterMatchesEverySpellingOfItsState) {
  const auto b = branch("第一支部");
  // Twelve rows, one for each spelling: six that read as full members, two as probationers and
  // four as activists. The first column is only a label by which the row is recognised in the
  // replies.
  const std::vector<std::pair<std::string, json>> stored = {
      {"空", ""},
      {"无", nullptr},
      {"正式甲", "正式"},
      {"正式乙", "正式"},
      {"正式丙", "正式党员"},
      {"委员", "委员"},
      {"预备甲", "预备"},
      {"预备乙", " 预备党员 "},
      {"积极甲", "积极分子"},
      {"积极乙", "入党积极分子"},
      {"积极丙", "极积分子"},
      {"积极丁", "发展对象"},
  };
  for (const auto& [name, status] : stored) member(name, status, b, "第一支部");

  // An empty and a null state both count as full membership, as does a committee member's title. A
  // change that treats blanks as unknown would drop two people from this set.
  const std::set<std::string> full = {"空", "无", "正式甲", "正式乙", "正式丙", "委员"};
  const std::set<std::string> probation = {"预备甲", "预备乙"};
  const std::set<std::string> activists = {"积极甲", "积极乙", "积极丙", "积极丁"};
  std::set<std::string> everyone = full;
  everyone.insert(probation.begin(), probation.end());
  everyone.insert(activists.begin(), activists.end());
  // The filter is folded to a state in the same way as the stored value, so a short form, a padded
  // form or an old misspelling finds the whole group and not just the rows spelled alike. An empty
  // filter and 全部 both mean no filter.
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"", everyone},          {"全部", everyone},      {"正式党员", full},
      {"正式", full},          {"党员", full},          {" 预备 ", probation},
      {"预备党员", probation}, {"积极分子", activists}, {"入党积极分子", activists},
      {"发展对象", activists}, {"极积分子", activists},
  };
  for (const auto& [filter, expected] : cases) {
    // The page size is the largest the route takes, which keeps the result on one page whatever
    // the filter.
    auto r = roster("page_size=500&status=" + query_encode(filter));
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(names(r), expected) << "status=" << filter;
    // Checked beside the names because a set would hide a member returned twice. For the probation
    // filter the total must be exactly 2.
    EXPECT_EQ(r.body["total"], expected.size()) << "status=" << filter;
  }

  // Every state is answered in its normal form.
  const Reply all = roster("page_size=500");
  for (const auto& item : all.body["items"]) {
    const std::string name = item["name"];
    // Membership in the two sets built above decides the expected text, and whatever is in neither
    // must be an activist.
    const std::string state = full.count(name)        ? "正式党员"
                              : probation.count(name) ? "预备党员"
                                                      : "入党积极分子";
    EXPECT_EQ(item["party_status"], state) << name;
  }

  // The summary and the branch list count by the same rule.
  auto s = svc().get("/api/party/summary", admin_).body;
  // The three states divide the roster with nobody left over: 6 + 2 + 4 = 12. A spelling that no
  // state claimed would break the sum.
  EXPECT_EQ(s["members_total"], 12);
  EXPECT_EQ(s["full_members"], 6);
  EXPECT_EQ(s["probationers"], 2);
  EXPECT_EQ(s["activists"], 4);
  EXPECT_EQ(s["statuses"], (json{"正式党员", "预备党员", "入党积极分子"}));
  // There is one branch in this test, so the first item is the one holding all twelve members.
  auto listed = svc().get("/api/party-branches", admin_).body["items"][0];
  EXPECT_EQ(listed["member_count"], 12);
  EXPECT_EQ(listed["full_count"], 6);
  EXPECT_EQ(listed["probation_count"], 2);
  EXPECT_EQ(listed["activist_count"], 4);
}

TEST_P(PartyRoutes, BranchesAreNamedOnceAndARenameReachesTheirMembers) {
  // Blanks are trimmed before the check, so a name of two spaces is refused like an empty one.
  auto r = svc().post("/api/party-branches", {{"name", "  "}}, admin_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "请填写党支部名称");
  // The name is sent with blanks around it and must be stored without them; otherwise the
  // duplicate posted below would not be noticed. Its sort order of 2 places it last although it is
  // created first.
  const auto one = create_id("/api/party-branches", {{"name", " 第一支部 "},
                                                     {"code", "D01"},
                                                     {"secretary_name", "李书记"},
                                                     {"phone", "13800001111"},
                                                     {"sort_order", 2}});
  const auto two = branch("第二支部", 1);
  r = svc().post("/api/party-branches", {{"name", "第一支部"}}, admin_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "党支部名称已存在");
  // Names compare exactly: another case is another branch on both engines.
  const auto latin = branch("Branch A");
  EXPECT_EQ(svc().post("/api/party-branches", {{"name", "branch a"}}, admin_).status, 200);

  // Listed by sort order, then id; the search reads name, code, secretary, phone.
  auto list = svc().get("/api/party-branches", admin_).body;
  // Four branches exist by now. The two Latin ones have order 0 and come first by id, then the
  // second branch with 1, then the first with 2, which gives the positions checked here.
  EXPECT_EQ(list["total"], 4);
  EXPECT_EQ(list["items"][0]["id"], latin);
  EXPECT_EQ(list["items"][2]["id"], two);
  EXPECT_EQ(list["items"][3]["name"], "第一支部");
  // One probe for each searched column: the code, the secretary, digits from the middle of the
  // phone number and the beginning of the name. Partial text is enough to match.
  for (const char* q : {"D01", "李书记", "0000111", "第一"}) {
    auto found = svc().get("/api/party-branches?q=" + query_encode(q), admin_).body;
    ASSERT_EQ(found["total"], 1) << q;
    EXPECT_EQ(found["items"][0]["id"], one) << q;
  }

  const auto a = member("甲", "正式党员", one, "第一支部");
  const auto b = member("乙", "预备", one, "第一支部");
  // Belongs to the other branch and serves as the control: the rename below must leave its branch
  // name alone.
  const auto c = member("丙", "正式", two, "第二支部");
  const auto path = "/api/party-branches/" + std::to_string(one);
  // A rename to a name held by another branch is refused, and the members keep their old branch
  // name because nothing was written.
  r = svc().put(path, {{"name", "第二支部"}}, admin_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "党支部名称已存在");
  r = svc().put(path, {{"name", ""}}, admin_);
  EXPECT_EQ(r.body["detail"], "请填写党支部名称");
  r = svc().put("/api/party-branches/9999", {{"name", "x"}}, admin_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["detail"], "党支部不存在");
  // Its own name is no clash.
  ASSERT_EQ(svc().put(path, {{"name", "第一支部"}, {"code", "D01"}}, admin_).status, 200);
  ASSERT_EQ(svc().put(path, {{"name", "红旗支部"}, {"code", "D01"}}, admin_).status, 200);
  // Members hold a copy of the branch name, so renaming the branch has to update that copy too.
  // The rows of 甲 and 乙 change, while 丙 keeps 第二支部.
  auto rows = sql_rows("SELECT id, party_branch FROM party_members ORDER BY id");
  EXPECT_EQ(rows, (std::vector<db::Row>{{{"id", a}, {"party_branch", "红旗支部"}},
                                        {{"id", b}, {"party_branch", "红旗支部"}},
                                        {{"id", c}, {"party_branch", "第二支部"}}}));

  // Entries are read oldest first: the front is the creation of the first branch and the back is
  // the last successful rename, with the new name as its detail.
  auto logs = op_logs("party_branches");
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs.front(), (json{{"action", "create"},
                                {"target_type", "party_branches"},
                                {"target_id", one},
                                {"detail", "第一支部"}}));
  EXPECT_EQ(logs.back(), (json{{"action", "update"},
                               {"target_type", "party_branches"},
                               {"target_id", one},
                               {"detail", "红旗支部"}}));
}

TEST_P(PartyRoutes, ABranchWithMembersOrActivistsIsNotDeleted) {
  const auto bid = branch("一支部");
  // An activist is kept in the same table as the members and blocks the deletion just as a full
  // member would.
  const auto activist = member("积极分子甲", "积极分子", bid, "一支部");
  const auto path = "/api/party-branches/" + std::to_string(bid);
  auto r = svc().del(path, admin_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "支部下仍有党员/积极分子，请先调整后再删除");

  // Clears the id but leaves the branch name in the row, and the deletion then goes through. The
  // check therefore goes by party_branch_id and not by the copied name.
  sql_exec("UPDATE party_members SET party_branch_id=NULL WHERE id=%s", {activist});
  ASSERT_EQ(svc().del(path, admin_).status, 200);
  EXPECT_EQ(svc().get("/api/party-branches", admin_).body["total"], 0);
  r = svc().del(path, admin_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["detail"], "党支部不存在");
  // Read after the second, refused deletion, so the entry of the successful one must still be the
  // latest. Its detail keeps the name of a branch whose row is gone.
  EXPECT_EQ(last_log(), (json{{"action", "delete"},
                              {"target_type", "party_branches"},
                              {"target_id", bid},
                              {"detail", "一支部"}}));
}

TEST_P(PartyRoutes, TheRosterFiltersByBranchAndTextAndMasksForViewers) {
  const auto one = branch("一支部");
  const auto two = branch("二支部");
  // Carries the id card and phone for the masking checks and an introducer for the text search.
  member("赵一", "正式党员", one, "一支部",
         {{"id_card", "430124198001011234"}, {"phone", "13912345678"}, {"introducer", "老周"}});
  const auto newer = member("赵二", "正式党员", one, "一支部");
  member("钱三", "预备党员", two, "二支部", {{"duty", "组织委员"}});

  auto r = roster("branch_id=" + std::to_string(one));
  EXPECT_EQ(names(r), (std::set<std::string>{"赵一", "赵二"}));
  EXPECT_EQ(r.body["items"][0]["id"], newer);  // the newest first within a branch and state
  // The values used when the request names no page and no size.
  EXPECT_EQ(r.body["page"], 1);
  EXPECT_EQ(r.body["page_size"], 50);
  // A branch id that is not all digits does not filter.
  EXPECT_EQ(roster("branch_id=" + query_encode("一支部")).body["total"], 3);
  // The minus sign is not a digit, so the value is ignored and all three members come back instead
  // of an empty list or an error.
  EXPECT_EQ(roster("branch_id=-1").body["total"], 3);
  // The three searches reach the introducer, the duty and the copied branch name in turn.
  EXPECT_EQ(names(roster("q=" + query_encode("老周"))), (std::set<std::string>{"赵一"}));
  EXPECT_EQ(names(roster("q=" + query_encode("组织"))), (std::set<std::string>{"钱三"}));
  EXPECT_EQ(names(roster("q=" + query_encode("二支部"))), (std::set<std::string>{"钱三"}));
  // Ordered by branch name first.
  r = roster("page_size=2");
  // The total counts the matches before paging, so it stays 3 while the page holds 2.
  EXPECT_EQ(r.body["total"], 3);
  EXPECT_EQ(r.body["items"].size(), 2u);
  // The limit is 500, which other tests use; one more is refused outright and not cut down.
  EXPECT_EQ(roster("page_size=501").status, 422);

  auto plain = roster("q=" + query_encode("赵一")).body["items"][0];
  EXPECT_EQ(plain["id_card"], "430124198001011234");
  auto viewer = roster("q=" + query_encode("赵一"), svc().token_for("viewer")).body["items"][0];
  // The mask keeps the length: 4 digits, 10 stars and 4 digits make the 18 of the card, and 3, 4
  // and 4 make the 11 of the phone.
  EXPECT_EQ(viewer["id_card"], "4301**********1234");
  EXPECT_EQ(viewer["phone"], "139****5678");
}

TEST_P(PartyRoutes, AnAwardFromAMemberTakesTheMembersDetails) {
  const auto bid = branch("一支部");
  // A real resident row, so that the link copied from the member to the award has something to
  // point at.
  const auto rid = insert("residents", {{"name", "孙红"}, {"id_card", "430124198001011234"}});
  const auto mid =
      member("孙红", "正式党员", bid, "一支部", {{"resident_id", rid}, {"id_card", "430124198001011234"}});

  // Neither a name nor a title is sent, and the year is empty text, so the first two come from the
  // member and the default title, and the year from the clock.
  auto r = svc().post("/api/party-awards", {{"party_member_id", mid}, {"award_year", ""}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::int64_t aid = r.body["id"];
  auto row = sql_rows(
      "SELECT party_member_id, resident_id, name, id_card, party_branch, award_year, award_title, award_date "
      "FROM party_excellent_awards WHERE id=%s",
      {aid})[0];
  // Compared whole, so a field filled wrongly cannot slip by. A date that was not given is stored
  // as null and not as empty text.
  EXPECT_EQ(row, (json{{"party_member_id", mid},
                       {"resident_id", rid},
                       {"name", "孙红"},
                       {"id_card", "430124198001011234"},
                       {"party_branch", "一支部"},
                       {"award_year", this_year()},
                       {"award_title", "优秀党员"},
                       {"award_date", nullptr}}));
  // The detail joins the year, the title and the name, for instance 2024优秀党员:孙红.
  EXPECT_EQ(last_log()["detail"], std::to_string(this_year()) + "优秀党员:孙红");

  // What the body gives wins over the member's.
  r = svc().post("/api/party-awards",
                 {{"party_member_id", std::to_string(mid)},
                  {"name", " 孙红（代） "},
                  {"party_branch", "镇机关支部"},
                  {"award_year", 2019},
                  {"award_title", "  "},
                  {"award_level", " 镇 "},
                  {"award_date", "2019-07-01"}},
                 admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  row = sql_rows(
      "SELECT name, party_branch, award_year, award_title, award_level, award_date "
      "FROM party_excellent_awards WHERE id=%s",
      {r.body["id"]})[0];
  EXPECT_EQ(row["name"], "孙红（代）");
  EXPECT_EQ(row["party_branch"], "镇机关支部");
  EXPECT_EQ(row["award_year"], 2019);
  EXPECT_EQ(row["award_title"], "优秀党员");
  EXPECT_EQ(row["award_level"], "镇");
}

TEST_P(PartyRoutes, AwardsAreRefusedClearly) {
  // One refused request with the status and the text or field it must answer with.
  struct Case {
    json body;
    int status;
    std::string detail;  // the refusal's text, or the field a 422 names
  };
  // A name that is too long gets a 400 with a sentence, while an overlong level, a year that is no
  // whole number and a date not in the calendar get a 422 that names the field.
  const std::vector<Case> cases = {
      {{{"party_member_id", 4242}}, 400, "党员档案不存在"},
      {json::object(), 400, "请填写姓名或选择党员"},
      {{{"name", "  "}, {"award_year", 2020}}, 400, "请填写姓名或选择党员"},
      {{{"name", std::string(51, 'a')}}, 400, "姓名不能超过 50 个字符"},
      {{{"name", "某"}, {"award_year", "去年"}}, 422, "award_year"},
      {{{"name", "某"}, {"award_year", "2020.5"}}, 422, "award_year"},
      {{{"name", "某"}, {"award_date", "2020-02-30"}}, 422, "award_date"},
      {{{"name", "某"}, {"award_level", std::string(51, 'x')}}, 422, "award_level"},
  };
  for (const auto& c : cases) {
    auto r = svc().post("/api/party-awards", c.body, admin_);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << r.raw;
    // A 422 answers with a list of errors instead of a sentence, and the last part of an error's
    // loc is the field's name.
    if (c.status == 422)
      EXPECT_EQ(r.body["detail"][0]["loc"].back(), c.detail) << r.raw;
    else
      EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
  }
  // None of the refused requests may have left a row behind.
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM party_excellent_awards")[0]["n"], 0);
  // A Chinese name of 50 characters fits.
  std::string fifty;
  // Fifty of these take 150 bytes in UTF-8, so the limit has to count characters; counting bytes
  // would refuse the name after the sixteenth.
  for (int i = 0; i < 50; ++i) fifty += "张";
  EXPECT_EQ(svc().post("/api/party-awards", {{"name", fifty}, {"award_year", "2021"}}, admin_).status, 200);
}

TEST_P(PartyRoutes, ChangingAnAwardOverwritesItFromTheBody) {
  const auto bid = branch("一支部");
  const auto mid = member("周明", "正式党员", bid, "一支部");
  // Created from the member, so the award starts out with the branch name 一支部, which the change
  // below is expected to clear.
  const auto aid = create_id("/api/party-awards", {{"party_member_id", mid}, {"award_year", 2020}});
  const auto path = "/api/party-awards/" + std::to_string(aid);

  auto r = svc().put("/api/party-awards/9999", {{"name", " "}}, admin_);
  EXPECT_EQ(r.status, 400);  // the name is checked first
  EXPECT_EQ(r.body["detail"], "请填写姓名");
  r = svc().put("/api/party-awards/9999", {{"name", "某"}}, admin_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["detail"], "记录不存在");

  // The body leaves out the branch, and the award ends with an empty one although the member has a
  // branch: a change does not fill gaps from the member as creation does. A year of 0 becomes this
  // year, and the title returns to its default.
  r = svc().put(path, {{"party_member_id", mid}, {"name", "周明"}, {"award_year", 0}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  auto row = sql_rows("SELECT party_branch, award_year, award_title FROM party_excellent_awards")[0];
  EXPECT_EQ(row, (json{{"party_branch", ""}, {"award_year", this_year()}, {"award_title", "优秀党员"}}));
  EXPECT_EQ(last_log(), (json{{"action", "update"},
                              {"target_type", "party_excellent_awards"},
                              {"target_id", aid},
                              {"detail", "周明"}}));

  ASSERT_EQ(svc().del(path, admin_).status, 200);
  // The detail of a change or a deletion is the name alone, without the year and title that
  // creation writes.
  EXPECT_EQ(last_log()["detail"], "周明");
  r = svc().del(path, admin_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["detail"], "记录不存在");
}

TEST_P(PartyRoutes, TheAwardListFiltersByYearAndTextAndCountsThisYear) {
  // Created with the years alternating, so the order by year differs from the order of creation.
  for (const auto& [name, year] : std::vector<std::pair<std::string, std::int64_t>>{
           {"甲", 2019}, {"乙", this_year()}, {"丙", 2019}, {"丁", this_year()}})
    create_id("/api/party-awards", {{"name", name}, {"award_year", year}, {"id_card", "430124198001011234"}});

  auto r = svc().get("/api/party-awards", admin_).body;
  EXPECT_EQ(r["total"], 4);
  std::vector<std::string> order;
  for (const auto& item : r["items"]) order.push_back(item["name"]);
  // The latest year first, and within a year the newest entry first: 丁 was added after 乙, and 丙
  // after 甲.
  EXPECT_EQ(order, (std::vector<std::string>{"丁", "乙", "丙", "甲"}));
  EXPECT_EQ(svc().get("/api/party-awards?year=2019", admin_).body["total"], 2);
  // Text after the digits makes the year unusable as a filter, so all four awards are listed.
  EXPECT_EQ(svc().get("/api/party-awards?year=" + query_encode("2019年"), admin_).body["total"], 4);
  EXPECT_EQ(svc().get("/api/party-awards?q=" + query_encode("丙"), admin_).body["total"], 1);
  // No title was sent with these awards, so the search finds the default title that was stored for
  // them.
  EXPECT_EQ(svc().get("/api/party-awards?q=" + query_encode("优秀"), admin_).body["total"], 4);
  EXPECT_EQ(svc().get("/api/party-awards", svc().token_for("viewer")).body["items"][0]["id_card"],
            "4301**********1234");

  auto s = svc().get("/api/party/summary", admin_).body;
  EXPECT_EQ(s["awards_this_year"], 2);
  EXPECT_EQ(s["awards_total"], 4);
  // Awards given by name alone neither need a branch nor create one.
  EXPECT_EQ(s["branches"], 0);
}

// Parameterised tests need an instantiation to run; this one supplies the two engines.
TAMSU_ON_BOTH_ENGINES(PartyRoutes);

}  // namespace
}  // namespace tamsu::testing
