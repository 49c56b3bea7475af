// The five special archives: their routes, the resident form that keeps the
// per-resident archives in step, Party branches, status vocabularies and the
// benefit records they open and end; on both database engines.
#include "api/registry/archives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "api/util/clock.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::query_encode;
using tamsu::testing::Reply;
using tamsu::testing::TestService;
using ::testing::ElementsAreArray;

// ---- vocabularies -----------------------------------------------------------

TEST(ArchiveVocabulary, PartyStatusesNormalise) {
  // Surrounding spaces are trimmed and the rest is matched as a whole. So " 正式党员 " is recognised,
  // while "预备 党员" with its inner space is not and falls back to 正式党员. Empty text and the unrelated
  // word "委员" take the same fallback. The transposed spelling "极积分子" still counts as 入党积极分子.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "正式党员"},
      {"正式", "正式党员"},
      {" 正式党员 ", "正式党员"},
      {"预备", "预备党员"},
      {"预备党员", "预备党员"},
      {"积极分子", "入党积极分子"},
      {"入党积极分子", "入党积极分子"},
      {"极积分子", "入党积极分子"},
      {"发展对象", "入党积极分子"},
      {"委员", "正式党员"},
      {"预备 党员", "正式党员"},
  };
  // All pairs share this one line, so the input is streamed to tell which of them failed.
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_party_status(in), out) << in;
}

// Two stored values exist here, and only wording that says 现役 leads to the first one.
TEST(ArchiveVocabulary, VeteranStatusesNormalise) {
  // 退役军人 is the fallback, so empty text and the bare word "军人" both end there. An unclear entry
  // therefore does not turn someone into a serving soldier.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"现役", "现役军人"}, {" 现役军人 ", "现役军人"}, {"", "退役军人"},
      {"退役", "退役军人"}, {"军人", "退役军人"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_veteran_status(in), out) << in;
}

TEST(ArchiveVocabulary, GradeOneAndTwoDisabilityInItsManyWritings) {
  // With a unit such as 级 the grade may stand inside longer text: "视力二级伤残" counts, and so does
  // "12级", which contains "2级". Without a unit the digit must stand alone, so "2" and "残疾1" count
  // but "12", "21" and "22" do not. "III" must not be read as "II", nor "一般" as "一". Spaces inside
  // are ignored, including the ideographic space U+3000, written here as its three UTF-8 bytes.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"一级", true},    {"二级", true},  {"1级", true},     {"2级", true},
      {"一等", true},    {"二等", true},  {"壹级", true},    {"贰级", true},
      {"Ⅰ级", true},     {"Ⅱ级", true},   {"一", true},      {"二", true},
      {"1", true},       {"2", true},     {"Ⅰ", true},       {"Ⅱ", true},
      {"I", true},       {"II", true},    {" 二 级 ", true}, {"二\xE3\x80\x80级", true},
      {"肢体2级", true}, {"12级", true},  {"残疾1", true},   {"视力二级伤残", true},
      {"三级", false},   {"四级", false}, {"3", false},      {"12", false},
      {"21", false},     {"", false},     {"  ", false},     {"III", false},
      {"一般", false},   {"22", false},
  };
  for (const auto& [level, severe] : cases) EXPECT_EQ(is_grade_12_disability(level), severe) << level;
}

// ---- routes -------------------------------------------------------------------

class ArchivesTest : public tamsu::testing::ServiceTest {
 protected:
  // Inserted straight into the table, because these tests need a household only as an anchor. It
  // leaves no resident behind, and the head name may be empty, which one test relies on.
  std::int64_t household(const std::string& no, const std::string& head) {
    return sql_insert("INSERT INTO households (household_no, head_name) VALUES (%s, %s)", {no, head});
  }
  // Residents go through the API rather than SQL, so the service's own handling of the form runs,
  // including the archive rows and subsidies that depend on the ticked boxes.
  std::int64_t resident(json body) { return create_id("/api/residents", body); }
  Reply save_resident(std::int64_t id, const json& body) {
    return svc().put("/api/residents/" + std::to_string(id), body, admin_);
  }
  // Returns the whole reply without checking it, for tests that expect a refusal; created() is the
  // variant for rows that must succeed.
  Reply create(const std::string& kind, const json& body) { return svc().post("/api/" + kind, body, admin_); }
  // Uses EXPECT rather than ASSERT because a fatal googletest assertion can only stand in a
  // function returning void. After a refusal the test goes on, and a reply object without an id
  // yields 0.
  std::int64_t created(const std::string& kind, const json& body) {
    auto r = create(kind, body);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("id", std::int64_t{0});
  }

  // The benefit rows of a type, oldest first.
  std::vector<db::Row> benefits(const std::string& type) {
    // Tests compare a whole row with a JSON object, so the list of columns here is part of the
    // expectation: adding a column would break the comparison of the nursing row in the severe
    // disability test.
    return sql_rows(
        "SELECT resident_id, household_id, id_card, name, benefit_label, category, amount, unit, start_date, "
        "end_date, source, source_ref FROM resident_benefits WHERE benefit_type=%s ORDER BY id",
        {type});
  }
  // Plants a benefit that did not come from an archive. The anchors are JSON values so that
  // nullptr can be bound as NULL, which lets a test choose whether a record is found by resident,
  // by household or by identity number alone. No end date is given, so the row starts out open.
  std::int64_t benefit(const std::string& type, const json& resident_id, const json& household_id,
                       const std::string& id_card) {
    return sql_insert(
        "INSERT INTO resident_benefits (resident_id, household_id, id_card, name, benefit_type, source) "
        "VALUES (%s, %s, %s, '某', %s, 'import')",
        {resident_id, household_id, id_card, type});
  }
  // A benefit counts as open while its end date is NULL. The id must be that of an existing row,
  // since the first result is taken without a check.
  bool open(std::int64_t benefit_id) {
    return sql_rows("SELECT end_date FROM resident_benefits WHERE id=%s", {benefit_id})[0]["end_date"]
        .is_null();
  }
};

// The body contradicts the resident on name, number and phone, and those three must come from the
// resident. The resident was saved without an address, so the address that was sent is kept.
TEST_P(ArchivesTest, ResidentArchivesCopyTheResidentWhateverTheBodySays) {
  const auto rid = resident({{"name", "周军"}, {"id_card", "11010519491231002X"}, {"phone", "13511112222"}});
  // Both kinds hang on the same resident: the rule of one row per resident applies within a kind,
  // not across kinds.
  for (const std::string kind : {"veterans", "disabled_persons"}) {
    SCOPED_TRACE(kind);
    const auto id = created(kind, {{"resident_id", rid},
                                   {"name", "别人"},
                                   {"id_card", "000"},
                                   {"phone", "1"},
                                   {"gender", "女"},
                                   {"address", "北村"}});
    auto row = sql_rows("SELECT name, id_card, phone, gender, address FROM " + kind + " WHERE id=%s", {id});
    EXPECT_EQ(row[0], (json{{"name", "周军"},
                            {"id_card", "11010519491231002X"},
                            {"phone", "13511112222"},
                            {"gender", "女"},
                            {"address", "北村"}}));
  }
  // Creating the resident writes a log entry of its own, which the target_type condition leaves
  // out. The detail must be the copied name 周军, not the 别人 that was sent, so the entry agrees with
  // the stored row.
  auto logs = sql_rows(
      "SELECT target_type, detail FROM op_logs WHERE action='create' AND target_type<>'resident' ORDER BY "
      "id");
  EXPECT_EQ(logs, (std::vector<db::Row>{{{"target_type", "veterans"}, {"detail", "周军"}},
                                        {{"target_type", "disabled_persons"}, {"detail", "周军"}}}));
}

// An anchor is the resident or household that an archive row belongs to. Three refusals are told
// apart: none given, one that does not exist, and one that already has a row of that kind.
TEST_P(ArchivesTest, CreateRefusesMissingUnknownAndRepeatedAnchors) {
  const auto rid = resident({{"name", "吴兵"}});
  const auto hid = household("H9", "吴户");
  // These two rows are what the repeated cases below collide with.
  created("veterans", {{"resident_id", rid}});
  created("dibao_households", {{"household_id", hid}});
  struct Case {
    std::string kind;
    json body;
    std::string detail;
  };
  // An absent key, an empty or blank string and the number 0 all count as nothing chosen and get
  // the same message. 999999 is a well-formed id without a row, so it gets the message for an
  // unknown one.
  const std::vector<Case> cases = {
      {"veterans", json::object(), "请先选择户籍居民"},
      {"party_members", {{"resident_id", ""}}, "请先选择户籍居民"},
      {"disabled_persons", {{"resident_id", 0}}, "请先选择户籍居民"},
      {"veterans", {{"resident_id", 999999}}, "所选居民不存在"},
      {"veterans", {{"resident_id", rid}}, "该居民已是军人，请勿重复添加"},
      {"dibao_households", json::object(), "请先选择户籍户"},
      {"tekun_households", {{"household_id", "  "}}, "请先选择户籍户"},
      {"tekun_households", {{"household_id", 999999}}, "所选户籍户不存在"},
      {"dibao_households", {{"household_id", hid}}, "该户籍户已是低保户，请勿重复添加"},
  };
  for (const auto& c : cases) {
    // Several cases share a kind, so the trace carries the body as well.
    SCOPED_TRACE(c.kind + " " + c.body.dump());
    auto r = create(c.kind, c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["detail"], c.detail);
  }
  // Once the first is deleted the resident may be added again.
  const auto vid = sql_rows("SELECT id FROM veterans")[0]["id"].get<std::int64_t>();
  ASSERT_EQ(svc().del("/api/veterans/" + std::to_string(vid), admin_).status, 200);
  EXPECT_EQ(create("veterans", {{"resident_id", rid}}).status, 200);
}

// The household's head name beats the one sent, but only if the household has one: 郑户主 replaces
// 别人, while the household with an empty name lets 表上名 through.
TEST_P(ArchivesTest, HouseholdArchivesTakeTheHeadNameAndKeepTheNumbersSent) {
  // One household with a head name and one without, to take both branches of that choice.
  const auto named = household("H1", "郑户主");
  const auto unnamed = household("H2", "");
  const auto a = created("dibao_households", {{"household_id", named},
                                              {"head_name", "别人"},
                                              {"id_card", "4305"},
                                              {"phone", "138"},
                                              {"member_count", ""},
                                              {"monthly_amount", "650.456"},
                                              {"start_date", "2024-1-5"}});
  const auto b = created("tekun_households", {{"household_id", unnamed}, {"head_name", "表上名"}});
  auto row = sql_rows(
      "SELECT head_name, id_card, phone, member_count, monthly_amount, start_date FROM dibao_households "
      "WHERE id=%s",
      {a})[0];
  // What was sent is tidied before it is stored: an empty member count becomes 1, "650.456" is
  // rounded to 650.46 and "2024-1-5" is padded to 2024-01-05.
  EXPECT_EQ(row["head_name"], "郑户主");
  EXPECT_EQ(row["id_card"], "4305");
  EXPECT_EQ(row["member_count"], 1);
  // Read as a double, since the amount went in as text and only its numeric value matters here.
  EXPECT_DOUBLE_EQ(row["monthly_amount"].get<double>(), 650.46);
  EXPECT_EQ(row["start_date"], "2024-01-05");
  EXPECT_EQ(sql_rows("SELECT head_name FROM tekun_households WHERE id=%s", {b})[0]["head_name"], "表上名");
}

// Rows are created in the order 甲, 乙, 丙 and listed in reverse, so items 0, 1 and 2 further down
// are 丙, 乙 and 甲.
TEST_P(ArchivesTest, ListsSearchLiterallyMaskAndPageNewestFirst) {
  const auto h1 = household("H1", "甲");
  const auto h2 = household("H2", "乙");
  const auto h3 = household("H3", "丙");
  // The categories hold % and _, the two wildcards of SQL LIKE. If the search did not escape them,
  // looking for either would return all three rows instead of one.
  created("dibao_households", {{"household_id", h1}, {"category", "A类%"}, {"phone", "13800001111"}});
  created("dibao_households",
          {{"household_id", h2}, {"category", "B_类"}, {"id_card", "430521198001011234"}});
  created("dibao_households", {{"household_id", h3}, {"category", "C类"}, {"monthly_amount", 300}});

  struct Case {
    std::string query;
    std::vector<std::string> heads;
    int total;
  };
  // The term is trimmed and matched anywhere in a field: 0001111 finds the tail of a phone number
  // and 19800101 the middle of an identity number. The total counts matches before paging, so page
  // 2 with size 2 shows one row but still reports 3. With the largest 64-bit page number, page
  // times size no longer fits in 64 bits; the answer must be an empty page, not an error or a
  // wrapped offset.
  const std::vector<Case> cases = {
      {"", {"丙", "乙", "甲"}, 3},
      {"q=" + query_encode("%"), {"甲"}, 1},
      {"q=" + query_encode("_"), {"乙"}, 1},
      {"q=" + query_encode(" 类 "), {"丙", "乙", "甲"}, 3},
      {"q=0001111", {"甲"}, 1},
      {"q=19800101", {"乙"}, 1},
      {"q=" + query_encode("乙"), {"乙"}, 1},
      {"q=" + query_encode("' OR 1=1 --"), {}, 0},
      {"page_size=2", {"丙", "乙"}, 3},
      {"page=2&page_size=2", {"甲"}, 3},
      {"page=9223372036854775807&page_size=500", {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Only dibao_households is queried. The empty case leaves a bare question mark, which must
    // behave like a request without parameters.
    auto r = svc().get("/api/dibao_households?" + c.query, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["total"], c.total);
    std::vector<std::string> heads;
    for (const auto& it : r.body["items"]) heads.push_back(it["head_name"]);
    // Order matters in this comparison, so it checks the sorting along with the filter.
    EXPECT_THAT(heads, ElementsAreArray(c.heads));
  }

  // A viewer gets masked values without asking for them, and the reply says so with online set to
  // false.
  auto r = svc().get("/api/dibao_households", svc().token_for("viewer"));
  EXPECT_EQ(r.body["online"], false);
  // Of 18 characters the first four and last four stay and ten become stars; an 11-digit phone
  // keeps three and four around four stars.
  EXPECT_EQ(r.body["items"][1]["id_card"], "4305**********1234");
  EXPECT_EQ(r.body["items"][2]["phone"], "138****1111");
  EXPECT_EQ(r.body["items"][0]["monthly_amount"], 300.0);
  // The amount must reach the client as a JSON number rather than as text, on either engine.
  EXPECT_TRUE(r.body["items"][0]["monthly_amount"].is_number());
  // An administrator can ask for the masked form with online=false. Without the parameter the same
  // account sees the full number, as the last request shows.
  r = svc().get("/api/dibao_households?online=false", admin_);
  EXPECT_EQ(r.body["items"][1]["id_card"], "4305**********1234");
  r = svc().get("/api/dibao_households", admin_);
  EXPECT_EQ(r.body["items"][1]["id_card"], "430521198001011234");
}

TEST_P(ArchivesTest, VeteranListFiltersByServiceStatus) {
  // The nested call creates the resident first, since the archive row needs its id.
  created("veterans", {{"resident_id", resident({{"name", "现役甲"}})}, {"service_status", "现役"}});
  // "乱写" is no known status, so this row is stored as 退役军人 through the fallback; the filter below
  // finds it under that value.
  created("veterans", {{"resident_id", resident({{"name", "退役乙"}})}, {"service_status", "乱写"}});
  struct Case {
    std::string status;
    std::vector<std::string> names;
  };
  // The filter trims its value but does not normalise it the way saving does: " 退役军人 " filters,
  // while the short form "现役", which would be accepted in a body, leaves the list unfiltered.
  const std::vector<Case> cases = {
      {"现役军人", {"现役甲"}},
      {" 退役军人 ", {"退役乙"}},
      {"现役", {"退役乙", "现役甲"}},  // not one of the two values: no filter
      {"", {"退役乙", "现役甲"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto r = svc().get("/api/veterans?service_status=" + query_encode(c.status), admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::vector<std::string> names;
    for (const auto& it : r.body["items"]) names.push_back(it["name"]);
    EXPECT_THAT(names, ElementsAreArray(c.names));
  }
  EXPECT_EQ(svc().get("/api/veterans?q=" + query_encode("现役"), admin_).body["total"],
            1);  // service_status is searched
}

// The branch may be given by id or by name. The steps build on each other: the branch created by
// the first member is joined by the second and looked up by id for the third.
TEST_P(ArchivesTest, PartyMembersAlwaysBelongToABranch) {
  const auto a = resident({{"name", "党员甲"}});
  const auto b = resident({{"name", "党员乙"}});
  const auto c = resident({{"name", "党员丙"}});

  // A blank name with no id counts as no branch, and an unknown id is refused rather than ignored.
  // Neither attempt leaves a row for 党员甲, who can still be added below.
  auto r = create("party_members", {{"resident_id", a}, {"party_branch", "  "}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "请选择所属党支部");
  r = create("party_members", {{"resident_id", a}, {"party_branch_id", 4242}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "党支部不存在");

  // A new name creates the branch; the same name joins it.
  const auto first = created(
      "party_members", {{"resident_id", a}, {"party_branch", " 第一支部 "}, {"party_status", "极积分子"}});
  const auto second =
      created("party_members", {{"resident_id", b}, {"party_branch", "第一支部"}, {"party_status", "委员"}});
  auto branches = sql_rows("SELECT id, name FROM party_branches");
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0]["name"], "第一支部");
  auto rows =
      sql_rows("SELECT id, party_branch_id, party_branch, party_status FROM party_members ORDER BY id");
  // A member row holds both the branch id and a copy of its name, and the two must agree. The
  // status went through the same normalising as in the vocabulary test.
  EXPECT_EQ(rows[0], (json{{"id", first},
                           {"party_branch_id", branches[0]["id"]},
                           {"party_branch", "第一支部"},
                           {"party_status", "入党积极分子"}}));
  EXPECT_EQ(rows[1]["party_status"], "正式党员");
  EXPECT_EQ(rows[1]["party_branch_id"], branches[0]["id"]);

  // A branch id wins over a name and sets it.
  const auto by_id = created("party_members", {{"resident_id", c},
                                               {"party_branch_id", branches[0]["id"]},
                                               {"party_branch", "写错的名字"},
                                               {"party_status", "预备"}});
  auto row = sql_rows("SELECT party_branch, party_status FROM party_members WHERE id=%s", {by_id})[0];
  EXPECT_EQ(row["party_branch"], "第一支部");
  EXPECT_EQ(row["party_status"], "预备党员");

  // Update prepares the same way.
  r = svc().put("/api/party_members/" + std::to_string(second),
                {{"resident_id", b},
                 {"name", "党员乙"},
                 {"party_branch", "第二支部"},
                 {"party_status", "预备"},
                 {"introducer", "党员甲"},
                 {"apply_date", "2020-02-02"}},
                admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM party_branches")[0]["n"], 2);
  // The branch name is one of the searched fields, so "第二" finds only the member who moved.
  r = svc().get("/api/party_members?q=" + query_encode("第二"), admin_);
  ASSERT_EQ(r.body["total"], 1);
  EXPECT_EQ(r.body["items"][0]["introducer"], "党员甲");
  EXPECT_EQ(r.body["items"][0]["apply_date"], "2020-02-02");
  EXPECT_EQ(r.body["items"][0]["party_status"], "预备党员");
}

// Unlike create, an update stores the name and phone from the body, even where they differ from
// the resident's.
TEST_P(ArchivesTest, UpdateReplacesTheStoredFieldsAsSent) {
  const auto rid = resident({{"name", "钱兵"}, {"phone", "139"}});
  const auto id = created("veterans", {{"resident_id", rid}});
  // The status is still normalised on update, so 现役 is stored as 现役军人. An empty date becomes NULL,
  // and the remark, which is not sent, ends up as an empty string.
  auto r = svc().put("/api/veterans/" + std::to_string(id),
                     {{"resident_id", rid},
                      {"name", "钱兵改"},
                      {"phone", "137"},
                      {"service_status", "现役"},
                      {"enlist_date", "1990-03-01"},
                      {"discharge_date", ""},
                      {"rank_title", "上士"}},
                     admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}}));
  // No WHERE clause is needed, because the test has created a single veteran.
  auto row = sql_rows(
      "SELECT name, phone, service_status, enlist_date, discharge_date, rank_title, remark FROM veterans")[0];
  EXPECT_EQ(row, (json{{"name", "钱兵改"},
                       {"phone", "137"},
                       {"service_status", "现役军人"},
                       {"enlist_date", "1990-03-01"},
                       {"discharge_date", nullptr},
                       {"rank_title", "上士"},
                       {"remark", ""}}));
}

// The message depends on the kind in the path, and update and delete must agree on it.
TEST_P(ArchivesTest, UnknownRowsAnswer404WithTheKindsLabel) {
  const std::vector<std::pair<std::string, std::string>> kinds = {{"veterans", "军人不存在"},
                                                                  {"party_members", "党员不存在"},
                                                                  {"dibao_households", "低保户不存在"},
                                                                  {"tekun_households", "特困户不存在"},
                                                                  {"disabled_persons", "残疾人不存在"}};
  for (const auto& [kind, detail] : kinds) {
    SCOPED_TRACE(kind);
    // All kinds get the same body, but the branch name matters for party_members: an update
    // creates unknown branches, and one that ends in 404 must not leave such a branch behind.
    auto r = svc().put("/api/" + kind + "/987654", {{"party_branch", "某支部"}}, admin_);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body["detail"], detail);
    r = svc().del("/api/" + kind + "/987654", admin_);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body["detail"], detail);
  }
  // Nothing was created on the way (the Party branch of the refused update).
  EXPECT_EQ(sql_rows("SELECT COUNT(*) AS n FROM party_branches")[0]["n"], 0);
}

// Separates malformed input, answered with 422, from well-formed input that breaks a rule,
// answered with 400 or 404 elsewhere in these tests.
TEST_P(ArchivesTest, HostileBodiesAreRefusedWith422) {
  const auto rid = resident({{"name", "某"}});
  const auto vid = created("veterans", {{"resident_id", rid}});
  struct Case {
    std::string method, path, body;
    int status;
  };
  // The update cases need the path of a row that exists, so that a 422 is due to the body.
  const std::string v = "/api/veterans/" + std::to_string(vid);
  // "17" is valid JSON but no object. 1990-02-30 has the right shape but is no calendar day. The
  // 20-digit id exceeds 64 bits, whereas -1 is a readable number that matches no row and gives
  // 404. No household exists in this test, so 422 for household_id 1 shows that the fields are
  // checked before the anchor is looked up. A page size of 501 fails where the list test passes
  // 500. The last case is an ordinary search for punctuation and must succeed.
  const std::vector<Case> cases = {
      {"POST", "/api/veterans", "nonsense", 422},
      {"POST", "/api/veterans", "17", 422},
      {"POST", "/api/veterans", R"({"resident_id":"abc"})", 422},
      {"POST", "/api/veterans", R"({"resident_id":-4})", 422},
      {"POST", "/api/veterans", R"({"resident_id":1e40})", 422},
      {"POST", "/api/veterans", R"({"resident_id":1,"gender":"M"})", 422},
      {"POST", "/api/veterans", R"({"resident_id":1,"enlist_date":"1990-02-30"})", 422},
      {"POST", "/api/veterans", R"({"resident_id":1,"merit_info":")" + std::string(501, 'm') + R"("})", 422},
      {"POST", "/api/dibao_households", R"({"household_id":1,"member_count":"three"})", 422},
      {"POST", "/api/dibao_households", R"({"household_id":1,"member_count":99999999999})", 422},
      {"POST", "/api/dibao_households", R"({"household_id":1,"monthly_amount":1e12})", 422},
      {"POST", "/api/tekun_households", R"({"household_id":1,"monthly_amount":"NaN"})", 422},
      {"POST", "/api/disabled_persons", R"({"resident_id":1,"nursing_amount":[1]})", 422},
      {"POST", "/api/party_members", R"({"resident_id":1,"party_branch_id":"x"})", 422},
      {"PUT", v, R"({"name":{"first":"x"}})", 422},
      {"PUT", "/api/veterans/x", "{}", 422},
      {"PUT", "/api/veterans/99999999999999999999", "{}", 422},
      {"DELETE", "/api/veterans/-1", "", 404},
      {"GET", "/api/veterans?page=0", "", 422},
      {"GET", "/api/veterans?page_size=501", "", 422},
      {"GET", "/api/tekun_households?online=yes-please", "", 422},
      {"GET", "/api/disabled_persons?q=" + query_encode("\\'\"%_;"), "", 200},
  };
  for (const auto& c : cases) {
    // The body is cut to 80 characters because one case carries a text of 501.
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.substr(0, 80));
    // Sent raw, since several bodies are not JSON and could not be passed to the helpers that take
    // a JSON value.
    auto r = svc().raw(c.method, c.path, c.body, {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, c.status) << r.raw.substr(0, 300);
  }
}

// ---- the resident form ------------------------------------------------------------

TEST_P(ArchivesTest, TheResidentFormKeepsThePerResidentArchivesInStep) {
  // The base carries none of the three box fields, so it serves later as the form with everything
  // unticked.
  const json base = {{"name", "孙兵"}, {"id_card", "11010519491231002X"}, {"phone", "13600000000"}};
  json form = base;
  // The prefixed form fields land in the archives' own columns, for example veteran_rank_title in
  // rank_title and party_duty in duty. The empty party status becomes 正式党员 and the empty nursing
  // amount becomes 0.
  form.update({{"is_veteran", true},
               {"veteran_service_status", "现役"},
               {"veteran_enlist_date", "2010-09-01"},
               {"veteran_rank_title", "中士"},
               {"is_party_member", true},
               {"party_branch", "退役军人支部"},
               {"party_status", ""},
               {"party_join_date", "2015-07-01"},
               {"party_duty", "委员"},
               {"is_disabled", true},
               {"disability_type", "肢体"},
               {"disability_level", "四级"},
               {"disability_certificate_no", "C-1"},
               {"disability_nursing_amount", ""},
               {"disability_living_amount", 80}});
  const auto rid = resident(form);

  auto vet = sql_rows(
      "SELECT id, resident_id, name, id_card, phone, gender, service_status, enlist_date, rank_title "
      "FROM veterans");
  ASSERT_EQ(vet.size(), 1u);
  EXPECT_EQ(vet[0]["resident_id"], rid);
  EXPECT_EQ(vet[0]["name"], "孙兵");
  EXPECT_EQ(vet[0]["gender"], "女");  // from the number (even 17th digit)
  EXPECT_EQ(vet[0]["service_status"], "现役军人");
  EXPECT_EQ(vet[0]["enlist_date"], "2010-09-01");
  // Here the branch is given by name inside the resident form, and the member row still gets it
  // like one created through the archive route.
  auto party = sql_rows(
      "SELECT party_branch, party_status, join_date, duty FROM party_members WHERE resident_id=%s", {rid});
  EXPECT_EQ(party, (std::vector<db::Row>{{{"party_branch", "退役军人支部"},
                                          {"party_status", "正式党员"},
                                          {"join_date", "2015-07-01"},
                                          {"duty", "委员"}}}));
  auto dis = sql_rows("SELECT certificate_no, nursing_amount, living_amount FROM disabled_persons");
  EXPECT_EQ(dis[0]["certificate_no"], "C-1");
  EXPECT_DOUBLE_EQ(dis[0]["nursing_amount"].get<double>(), 0);
  EXPECT_DOUBLE_EQ(dis[0]["living_amount"].get<double>(), 80);

  // Saving again updates the same rows.
  form["veteran_rank_title"] = "上士";
  form["name"] = "孙兵兵";
  // The changed name must reach the veteran row too, as that row holds a copy of it.
  ASSERT_EQ(save_resident(rid, form).status, 200);
  vet = sql_rows("SELECT id, name, rank_title FROM veterans");
  ASSERT_EQ(vet.size(), 1u);
  EXPECT_EQ(vet[0]["rank_title"], "上士");
  EXPECT_EQ(vet[0]["name"], "孙兵兵");
  // Kept to tell later whether ticking the box again revives this row or makes another.
  const auto first_vet = vet[0]["id"];

  // Unticking removes the rows; ticking again makes a new one.
  json unticked = base;
  // Leaving the box fields out has the same effect as unticking them: all three rows are deleted.
  ASSERT_EQ(save_resident(rid, unticked).status, 200);
  EXPECT_TRUE(sql_rows("SELECT id FROM veterans").empty());
  EXPECT_TRUE(sql_rows("SELECT id FROM party_members").empty());
  EXPECT_TRUE(sql_rows("SELECT id FROM disabled_persons").empty());
  unticked["is_veteran"] = true;
  ASSERT_EQ(save_resident(rid, unticked).status, 200);
  vet = sql_rows("SELECT id, service_status FROM veterans");
  ASSERT_EQ(vet.size(), 1u);
  // A different id proves a new row, which requires that the id of the deleted row is not handed
  // out again. The earlier 现役军人 is not carried over either: with no status in the form, the
  // default 退役军人 is stored.
  EXPECT_NE(vet[0]["id"], first_vet);
  EXPECT_EQ(vet[0]["service_status"], "退役军人");
}

// Follows the two subsidies, nursing and living, as the level moves from two to one, to three,
// back to two, and as the box is unticked at last.
TEST_P(ArchivesTest, SevereDisabilityKeepsTwoSubsidiesOpen) {
  const auto hid = household("H1", "李户");
  json form = {{"name", "李残"},
               {"household_id", hid},
               {"id_card", "11010519491231002X"},
               {"is_disabled", true},
               {"disability_level", "二级"},
               {"disability_nursing_amount", 90},
               {"disability_living_amount", 0}};
  const auto rid = resident(form);
  const std::string today = clock::today_text();
  // The reference names what opened the benefit. For the resident form that is the resident,
  // whereas the archive route uses the id of the disabled_persons row.
  const std::string ref = "residents:" + std::to_string(rid);

  auto nursing = benefits("disabled_nursing");
  auto living = benefits("disabled_living");
  ASSERT_EQ(nursing.size(), 1u);
  ASSERT_EQ(living.size(), 1u);  // an amount of 0 still opens a row
  // The household, number and name come from the resident, the category is the disability level as
  // written and the amount is the one on the form. A NULL end date marks the row as open.
  EXPECT_EQ(nursing[0], (json{{"resident_id", rid},
                              {"household_id", hid},
                              {"id_card", "11010519491231002X"},
                              {"name", "李残"},
                              {"benefit_label", "护理补贴"},
                              {"category", "二级"},
                              {"amount", 90.0},
                              {"unit", "元/月"},
                              {"start_date", today},
                              {"end_date", nullptr},
                              {"source", "system"},
                              {"source_ref", ref}}));
  EXPECT_EQ(living[0]["benefit_label"], "生活补贴");
  EXPECT_EQ(living[0]["amount"], 0.0);

  // Still severe: the open rows are updated, not duplicated.
  form["disability_level"] = "1级";
  form["disability_nursing_amount"] = 120;
  ASSERT_EQ(save_resident(rid, form).status, 200);
  nursing = benefits("disabled_nursing");
  ASSERT_EQ(nursing.size(), 1u);
  EXPECT_EQ(nursing[0]["amount"], 120.0);
  EXPECT_EQ(nursing[0]["category"], "1级");

  // Level three ends both today; back to two opens new ones.
  form["disability_level"] = "三级";
  ASSERT_EQ(save_resident(rid, form).status, 200);
  for (const auto& row : benefits("disabled_nursing")) EXPECT_EQ(row["end_date"], today);
  for (const auto& row : benefits("disabled_living")) EXPECT_EQ(row["end_date"], today);
  form["disability_level"] = "二级";
  ASSERT_EQ(save_resident(rid, form).status, 200);
  // Returning to level two does not reopen the ended row. Rows come oldest first, so index 0 is
  // the ended one and index 1 the new open one.
  nursing = benefits("disabled_nursing");
  ASSERT_EQ(nursing.size(), 2u);
  EXPECT_TRUE(nursing[1]["end_date"].is_null());

  // Unticking the box ends them too.
  form["is_disabled"] = false;
  ASSERT_EQ(save_resident(rid, form).status, 200);
  for (const auto& row : benefits("disabled_living")) EXPECT_EQ(row["end_date"], today);
}

TEST_P(ArchivesTest, DisabledArchiveRoutesSyncTheSubsidiesToo) {
  const auto hid = household("H1", "王户");
  const auto rid = resident({{"name", "王残"}, {"household_id", hid}, {"id_card", "440524188001010014"}});
  // The body gives no household, so the one on the subsidy must come from the resident. "贰级"
  // counts as grade two and opens it.
  const auto id = created("disabled_persons",
                          {{"resident_id", rid}, {"disability_level", "贰级"}, {"nursing_amount", 50}});
  auto nursing = benefits("disabled_nursing");
  ASSERT_EQ(nursing.size(), 1u);
  EXPECT_EQ(nursing[0]["household_id"], hid);
  EXPECT_EQ(nursing[0]["source_ref"], "disabled_persons:" + std::to_string(id));
  EXPECT_EQ(nursing[0]["name"], "王残");

  // The name is sent again because an update stores what the body says. Level three is no longer
  // severe, so the subsidy that create opened ends today.
  ASSERT_EQ(svc()
                .put("/api/disabled_persons/" + std::to_string(id),
                     {{"resident_id", rid}, {"name", "王残"}, {"disability_level", "三级"}}, admin_)
                .status,
            200);
  EXPECT_EQ(benefits("disabled_nursing")[0]["end_date"], clock::today_text());
}

// Three deletions show the ways a benefit is matched to an archive row: through the members of a
// household, through a resident and through an identity number.
TEST_P(ArchivesTest, DeletingARowEndsTheBenefitsItStoodFor) {
  const std::string today = clock::today_text();
  const auto hid = household("H1", "赵户");
  const auto other_hid = household("H2", "邻户");
  // Two members of one household and one of another, so that each deletion has records it must end
  // and records it must leave.
  const auto head = resident(
      {{"name", "赵户"}, {"household_id", hid}, {"relation", "户主"}, {"id_card", "11010519491231002X"}});
  const auto wife = resident({{"name", "赵妻"}, {"household_id", hid}, {"id_card", "440524188001010014"}});
  const auto neighbour = resident({{"name", "邻人"}, {"household_id", other_hid}});

  // 低保 without a number or resident: every member's records end, not the neighbours'.
  const auto dibao = created("dibao_households", {{"household_id", hid}});
  // Each record can be reached in one way only: by the household id, by the wife's resident id or
  // by her identity number. The neighbour's record has the same type but another household, and
  // the tekun record has the same household but another type, so both must stay open.
  const auto by_household = benefit("dibao", nullptr, hid, "");
  const auto by_member = benefit("dibao", wife, nullptr, "");
  const auto by_number = benefit("dibao", nullptr, nullptr, "440524188001010014");
  const auto neighbours = benefit("dibao", neighbour, other_hid, "");
  const auto other_type = benefit("tekun", head, hid, "");
  ASSERT_EQ(svc().del("/api/dibao_households/" + std::to_string(dibao), admin_).status, 200);
  EXPECT_FALSE(open(by_household));
  EXPECT_FALSE(open(by_member));
  EXPECT_FALSE(open(by_number));
  EXPECT_TRUE(open(neighbours));
  EXPECT_TRUE(open(other_type));
  EXPECT_EQ(sql_rows("SELECT end_date FROM resident_benefits WHERE id=%s", {by_member})[0]["end_date"],
            today);
  EXPECT_TRUE(sql_rows("SELECT id FROM dibao_households").empty());

  // A resident archive ends its resident's records of its types.
  const auto vet = created("veterans", {{"resident_id", head}});
  const auto mine = benefit("veteran", head, nullptr, "");
  const auto someone_elses = benefit("veteran", wife, nullptr, "");
  // Grade one makes the service open the nursing and living subsidies itself. The planted
  // "disabled" record is a further type that the same deletion has to end.
  const auto dis = created("disabled_persons", {{"resident_id", wife}, {"disability_level", "一级"}});
  const auto protection = benefit("disabled", wife, nullptr, "");
  ASSERT_EQ(svc().del("/api/veterans/" + std::to_string(vet), admin_).status, 200);
  EXPECT_FALSE(open(mine));
  EXPECT_TRUE(open(someone_elses));
  ASSERT_EQ(svc().del("/api/disabled_persons/" + std::to_string(dis), admin_).status, 200);
  EXPECT_FALSE(open(protection));
  for (const auto& row : benefits("disabled_nursing")) EXPECT_EQ(row["end_date"], today);

  // Without a resident, by the identity number.
  const auto tekun = created("tekun_households", {{"household_id", other_hid}, {"id_card", "X1"}});
  const auto tekun_benefit = benefit("tekun", nullptr, nullptr, "X1");
  ASSERT_EQ(svc().del("/api/tekun_households/" + std::to_string(tekun), admin_).status, 200);
  EXPECT_FALSE(open(tekun_benefit));
  EXPECT_TRUE(open(other_type));

  auto logs = sql_rows("SELECT target_type, target_id FROM op_logs WHERE action='delete' ORDER BY id");
  // One entry for each of the four archive rows deleted; the benefits that ended along the way add
  // no delete entries of their own.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0], (json{{"target_type", "dibao_households"}, {"target_id", dibao}}));
}

// A database made from an older schema file catches up on first use.
TEST_P(ArchivesTest, MissingArchiveColumnsAreAddedAtTheNextStart) {
  // A database from before these columns, as the service finds it.
  db::write(svc().db(), [](db::Connection& c) {
    // The columns are dropped to imitate the older layout, one statement per column.
    c.exec("ALTER TABLE veterans DROP COLUMN service_status");
    for (const char* col :
         {"apply_date", "activist_date", "probation_date", "confirmation_date", "introducer"})
      c.exec(std::string("ALTER TABLE party_members DROP COLUMN ") + col);
    // The records of the applied migrations must go as well. Otherwise the service would take the
    // columns as already added and the restart would not bring them back.
    c.exec("DELETE FROM schema_migrations WHERE id LIKE 'veterans.%' OR id LIKE 'party_members.%'");
  });
  // The restart is what triggers the catching up; the requests after it already use the restored
  // columns.
  svc().restart();
  // The form fills columns of both tables that had been dropped, so the save succeeds only if they
  // are there again.
  const auto rid = resident({{"name", "老兵"},
                             {"is_veteran", true},
                             {"veteran_service_status", "现役军人"},
                             {"is_party_member", true},
                             {"party_branch", "老支部"},
                             {"party_introducer", "某某"},
                             {"party_apply_date", "2001-01-01"}});
  EXPECT_EQ(sql_rows("SELECT service_status FROM veterans WHERE resident_id=%s", {rid})[0]["service_status"],
            "现役军人");
  EXPECT_EQ(sql_rows("SELECT introducer, apply_date FROM party_members WHERE resident_id=%s", {rid})[0],
            (json{{"introducer", "某某"}, {"apply_date", "2001-01-01"}}));
  // The list filter reads the restored column too, not just the insert.
  EXPECT_EQ(svc().get("/api/veterans?service_status=" + query_encode("现役军人"), admin_).body["total"], 1);
}

// First checks a row that went through the database, then calls the serialiser directly with
// shapes that an engine or another program might deliver.
TEST_P(ArchivesTest, SerialisedRowsCarryTextDatesAndNumericAmounts) {
  const auto rid = resident({{"name", "周残"}});
  // One amount is sent as text and one as a number, and both must come back as numbers.
  created("disabled_persons", {{"resident_id", rid}, {"nursing_amount", "12.5"}, {"living_amount", 3}});
  auto item = svc().get("/api/disabled_persons", admin_).body["items"][0];
  EXPECT_EQ(item["nursing_amount"], 12.5);
  EXPECT_EQ(item["living_amount"], 3.0);
  EXPECT_THAT(item["created_at"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}"));

  // Direct: a DATETIME-looking date, a decimal stored as text.
  const db::Row row = {{"id", 1},
                       {"id_card", nullptr},
                       {"phone", "13512345678"},
                       {"start_date", "2024-05-06 00:00:00"},
                       {"monthly_amount", "650.50"},
                       {"updated_at", "2024-05-06T07:08:09.123"},
                       {"remark", "x"}};
  // The false asks for masking, hence 135****5678. NULL becomes an empty string, the date loses
  // its midnight, "650.50" becomes the number 650.5, and the timestamp gets a space for the T and
  // loses its fraction. The remark passes through unchanged.
  EXPECT_EQ(serialize_archive_row(row, false), (json{{"id", 1},
                                                     {"id_card", ""},
                                                     {"phone", "135****5678"},
                                                     {"start_date", "2024-05-06"},
                                                     {"monthly_amount", 650.5},
                                                     {"updated_at", "2024-05-06 07:08:09"},
                                                     {"remark", "x"}}));
}

// Runs each TEST_P above once per engine. The plain vocabulary tests need no database and run just
// once.
TAMSU_ON_BOTH_ENGINES(ArchivesTest);

}  // namespace
}  // namespace tamsu::registry
