// Family links on both engines: creating, replacing and deleting links with
// their inverse, the family view with its groups, orders and inferences, the
// contradictions it reports, and the suggestions from relations to the head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/household_ops/family_fixture.h"

namespace tamsu::testing {
namespace {

// Drives the family-link routes and checks both the answers and the rows left in resident_links. A
// case makes residents with a gender and a relation to the head, since inverses and inferred
// kinship are worked out from these two, and then adds links through the route or straight into
// the table. Direct rows set up states such as one-way, doubled or contradictory links. Stored
// links are compared in id order, so the order in which a case creates them matters.
class FamilyLinksTest : public FamilyFixture {
 protected:
  // Sends the body unchecked, so the refusal cases can pass malformed ones; the caller looks at
  // the status.
  Reply create(std::int64_t rid, const json& body) {
    return svc().post("/api/residents/" + id_text(rid) + "/family-links", body, admin_);
  }
  // Reads as the administrator unless a token is given. The status is checked with EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  json family(std::int64_t rid, const std::string& query = "", const std::string& token = "") {
    auto r = svc().get("/api/residents/" + id_text(rid) + "/family" + query, token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Gives "name:relation" in the order of the answer, so a comparison covers order and wording at
  // once.
  static std::vector<std::string> names(const json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
      out.push_back(e["name"].get<std::string>() + ":" + e["link_relation"].get<std::string>());
    return out;
  }
};

TEST_P(FamilyLinksTest, ACreatedLinkWritesItsInverseAndReplacesWhatThePairHad) {
  const auto hid = household("H1", "张父");
  const auto a = person(hid, "张父", "男", "户主");
  const auto b = person(hid, "李母", "女", "配偶");
  const auto c = person(hid, "张子", "男", "子");

  // The blanks around the relation are trimmed before it is stored. The inverse of "妻" is "夫".
  auto r = create(a, {{"related_id", b}, {"relation", " 妻 "}, {"remark", "登记"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["ok"], true);
  // The requested link is written first and its inverse second.
  EXPECT_EQ(stored_links(), (std::vector<std::string>{id_text(a) + ">" + id_text(b) + ":妻",
                                                      id_text(b) + ">" + id_text(a) + ":夫"}));
  // One entry stands for both rows and names the requested link, not the inverse.
  EXPECT_EQ(last_log(), (json{{"action", "create"},
                              {"target_type", "resident_link"},
                              {"target_id", r.body["id"]},
                              {"detail", id_text(a) + "->" + id_text(b) + ":妻"}}));
  // Read through reverse_id to show that the inverse row gets the household and the remark as
  // well.
  auto rows = sql_rows("SELECT household_id, remark FROM resident_links WHERE id=%s", {r.body["reverse_id"]});
  EXPECT_EQ(rows[0]["household_id"], hid);
  EXPECT_EQ(rows[0]["remark"], "登记");

  // A manual link replaces an older link of another relation, both ways.
  link(a, c, "兄弟");
  link(c, a, "兄弟");
  // A second row in the same direction: replacing must clear every old link of the pair, not just
  // the first one found.
  link(c, a, "其他");
  ASSERT_EQ(create(a, {{"related_id", c}, {"relation", "子"}}).status, 200);
  auto pair = sql_rows(
      "SELECT resident_id, relation FROM resident_links WHERE (resident_id=%s AND related_id=%s) "
      "OR (resident_id=%s AND related_id=%s) ORDER BY id",
      {a, c, c, a});
  // Three old rows went and two came. The inverse is "父" because the resident the link starts from
  // is a man.
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0]["relation"], "子");
  EXPECT_EQ(pair[1]["relation"], "父");

  // Without the inverse the other direction stays as it was.
  auto one_way = create(b, {{"related_id", c}, {"relation", "子"}, {"create_reverse", false}});
  ASSERT_EQ(one_way.status, 200);
  EXPECT_TRUE(one_way.body["reverse_id"].is_null());
  // The pair had no link from c to b before, and the request must not have added one.
  EXPECT_TRUE(
      sql_rows("SELECT id FROM resident_links WHERE resident_id=%s AND related_id=%s", {c, b}).empty());

  // Two men (or two women) are each other's "配偶"; a resident without a
  // household links in the related resident's household.
  const auto d = person(0, "赵", "男", "");
  // Both are men, so the inverse cannot be turned into "夫" or "妻". The household comes from a, as
  // d has none.
  auto same = create(d, {{"related_id", a}, {"relation", "配偶"}});
  ASSERT_EQ(same.status, 200);
  rows = sql_rows("SELECT relation, household_id FROM resident_links WHERE id=%s", {same.body["reverse_id"]});
  EXPECT_EQ(rows[0]["relation"], "配偶");
  EXPECT_EQ(rows[0]["household_id"], hid);
}

TEST_P(FamilyLinksTest, CreatingRefusesBadLinksAndWritesNothing) {
  const auto hid = household();
  const auto a = person(hid, "甲", "男", "户主");
  const auto b = person(hid, "乙", "女", "配偶");
  const auto gone = person(hid, "丙", "女", "女");
  // The row stays in the table with deleted_at set, yet the route must treat the resident as
  // unknown.
  recycle(gone);
  // An empty `detail` means that the status alone is checked. The escaped bytes in the second case
  // are the UTF-8 form of the full-width space U+3000, which has to count as blank. The 404 cases
  // cover an unknown related resident, a recycled one and an unknown resident in the path; the 422
  // cases are missing fields, wrong types and texts that are too long.
  struct Case {
    std::int64_t rid;
    json body;
    int status;
    std::string detail;
  } cases[] = {
      {a, {{"related_id", b}, {"relation", "  "}}, 400, "请选择关系"},
      {a, {{"related_id", b}, {"relation", "\xE3\x80\x80"}}, 400, "请选择关系"},
      {a, {{"related_id", a}, {"relation", "父"}}, 400, "不能关联自己"},
      {a, {{"related_id", 999999}, {"relation", "父"}}, 404, "居民不存在"},
      {a, {{"related_id", gone}, {"relation", "女"}}, 404, "居民不存在"},
      {999999, {{"related_id", a}, {"relation", "父"}}, 404, "居民不存在"},
      {a, {{"relation", "父"}}, 422, ""},
      {a, {{"related_id", b}}, 422, ""},
      {a, {{"related_id", "x"}, {"relation", "父"}}, 422, ""},
      {a, {{"related_id", b}, {"relation", std::string(33 * 3, 'x')}}, 422, ""},
      {a, {{"related_id", b}, {"relation", "父"}, {"remark", std::string(256, 'x')}}, 422, ""},
      {a, {{"related_id", b}, {"relation", json::array({"父"})}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = create(c.rid, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.raw;
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
    }
  }
  // Checked once after the loop, so it covers all the refused requests: none may leave a link, a
  // lone inverse or a log entry.
  EXPECT_TRUE(stored_links().empty());
  EXPECT_TRUE(op_logs("resident_link").empty());
}

TEST_P(FamilyLinksTest, DeletingALinkTakesItsInverseUnlessAskedNotTo) {
  const auto hid = household();
  const auto a = person(hid, "甲", "男", "户主");
  const auto b = person(hid, "乙", "女", "配偶");
  // This also writes "夫" from b to a, so the delete below finds two rows in the other direction.
  const auto ab = create(a, {{"related_id", b}, {"relation", "妻"}}).body["id"].get<std::int64_t>();
  link(b, a, "配偶");  // a second inverse of another relation goes too

  ASSERT_EQ(svc().del("/api/family-links/" + id_text(ab), admin_).status, 200);
  EXPECT_TRUE(stored_links().empty());
  // The log has the id that was asked for; the inverse rows removed along with it are not named in
  // this entry.
  EXPECT_EQ(
      last_log(),
      (json{{"action", "delete"}, {"target_type", "resident_link"}, {"target_id", ab}, {"detail", ""}}));

  // The pair is empty again at this point, so this makes exactly two fresh rows.
  const auto again = create(a, {{"related_id", b}, {"relation", "妻"}}).body["id"].get<std::int64_t>();
  ASSERT_EQ(svc().del("/api/family-links/" + id_text(again) + "?also_reverse=false", admin_).status, 200);
  // With also_reverse=false the inverse stays behind as a one-way link.
  EXPECT_EQ(stored_links(), (std::vector<std::string>{id_text(b) + ">" + id_text(a) + ":夫"}));

  // Its inverse is still stored, but that does not make the deleted id valid again.
  auto missing = svc().del("/api/family-links/" + id_text(again), admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "关联不存在");
}

// Mixes the three sources of the view: stored links of the person, children of linked children,
// and relations to the head. A relative found by more than one of them must appear once, and a
// stored link or a path through one comes before the relation to the head.
TEST_P(FamilyLinksTest, TheFamilyViewGroupsLinksGrandchildrenAndTheHouseholdsRelations) {
  const auto hid = household("H1", "张父");
  // Gender and birth date are left out so that they come from the number: 19600101 gives the date,
  // and the 17th digit, 3, is odd and gives "男".
  const auto a = create_id("/api/residents", {{"household_id", hid},
                                              {"name", "张父"},
                                              {"relation", "户主"},
                                              {"id_card", "430102196001011234"},
                                              {"phone", "13812345678"}});
  const auto b = person(hid, "李母", "女", "配偶");
  const auto c = person(hid, "张子", "男", "长子");
  const auto d = person(hid, "王媳", "女", "儿媳");
  const auto e = person(hid, "张孙", "男", "孙子");
  const auto f = person(hid, "张女", "女", "女");
  const auto g = person(hid, "张孙女", "女", "孙女");
  const auto u = person(hid, "张叔", "男", "叔父");
  // Belongs to no household, so nothing but a stored link can bring him into the view.
  const auto x = person(0, "刘表", "男", "");
  const auto gone = person(hid, "已删", "男", "孙子");
  link(a, c, "子");
  // Stored after the son's link on purpose: the view has to put the spouse before the children,
  // whatever the order of the ids.
  link(a, b, "妻");
  link(a, f, "女");
  link(a, x, "表亲");  // outside the ordered list: first, in 其他
  link(a, gone, "孙子");
  link(c, e, "子");
  link(f, e, "子");  // a grandchild reached through two children: once
  link(c, a, "父");
  link(f, gone, "子");
  // Recycled after the links were written, so rows pointing to him remain. He must stay hidden
  // both as a direct link and as a grandchild reached through the daughter.
  recycle(gone);

  const json view = family(a);
  EXPECT_EQ(view["person"]["name"], "张父");
  EXPECT_EQ(view["person"]["gender"], "男");
  EXPECT_EQ(view["person"]["birth_date"], "1960-01-01");
  EXPECT_EQ(view["person"]["id_card"], "430102196001011234");
  EXPECT_EQ(view["person"]["life_status"], "在世");

  std::vector<std::string> link_order;
  // `links` holds stored links alone; inferred relatives show up in the groups and not here.
  for (const auto& l : view["links"]) link_order.push_back(l["person"]["name"].get<std::string>());
  EXPECT_EQ(link_order, (std::vector<std::string>{"刘表", "李母", "张子", "张女"}));

  const json& groups = view["groups"];
  // The groups in their order, as the answer's text has them.
  std::vector<std::string> keys;
  // The plain json type sorts object keys, which would hide the order of the groups, so the raw
  // text is parsed again with a type that keeps it.
  const auto ordered =
      nlohmann::ordered_json::parse(svc().get("/api/residents/" + id_text(a) + "/family", admin_).raw);
  for (const auto& [k, v] : ordered["groups"].items()) keys.push_back(k);
  // Groups without members are still present.
  EXPECT_EQ(keys, (std::vector<std::string>{"配偶", "父母", "子女", "孙子女", "兄弟姐妹", "其他"}));
  EXPECT_EQ(names(groups["配偶"]), (std::vector<std::string>{"李母:妻"}));
  EXPECT_EQ(names(groups["子女"]), (std::vector<std::string>{"张子:子", "张女:女"}));
  EXPECT_EQ(names(groups["孙子女"]), (std::vector<std::string>{"张孙:孙子", "张孙女:孙女"}));
  // Two children lead to this grandchild; the first one, the son, is named.
  EXPECT_EQ(groups["孙子女"][0]["via"], "张子");
  // No row links him to the person directly, so there is no id that could be deleted.
  EXPECT_TRUE(groups["孙子女"][0]["link_id"].is_null());
  // No link leads to the granddaughter; she is placed by her recorded relation to the head.
  EXPECT_EQ(groups["孙子女"][1]["via"], "与户主关系");
  EXPECT_EQ(names(groups["其他"]), (std::vector<std::string>{"刘表:表亲", "王媳:其他"}));
  EXPECT_EQ(groups["其他"][0]["inferred"], false);
  EXPECT_EQ(groups["其他"][1]["inferred"], true);
  EXPECT_TRUE(groups["父母"].empty());
  // Spouse 1, children 2, grandchildren 2 and others 2 make 7. Four of them are stored links and
  // three are worked out: the grandson, the granddaughter and the daughter-in-law. The uncle is in
  // no group.
  EXPECT_EQ(view["total_linked"], 7);
  EXPECT_EQ(view["inferred_count"], 3);

  // Candidates: every other member, with what the relations to the head say.
  std::vector<std::string> candidates;
  // The linked mark stands for a direct link, so the grandson reached through his father goes
  // without it.
  for (const auto& m : view["candidates"])
    candidates.push_back(m["name"].get<std::string>() + ":" + m["suggested_relation"].get<std::string>() +
                         (m["already_linked"].get<bool>() ? ":linked" : ""));
  // The person himself, the recycled member and the cousin from outside the household are absent.
  // The uncle is listed with an empty suggestion, because his relation to the head leads to none
  // of the options.
  EXPECT_EQ(candidates, (std::vector<std::string>{"李母:妻:linked", "张子:子:linked", "王媳:其他",
                                                  "张孙:孙子", "张女:女:linked", "张孙女:孙女", "张叔:"}));
  EXPECT_EQ(view["relation_options"],
            (json{"配偶", "夫", "妻", "子", "女", "父", "母", "兄弟", "姐妹", "其他"}));
  EXPECT_TRUE(view["conflicts"].empty());

  // Numbers are masked when the caller asks, and always for viewers.
  EXPECT_EQ(family(a, "?online=false")["person"]["id_card"], "4301**********1234");
  // No query is sent here: the viewer's role is enough to mask the phone.
  const json seen = family(a, "", svc().token_for("viewer"));
  EXPECT_EQ(seen["person"]["phone"], "138****5678");

  // The child's view: parents by the relations to the head, a brother-in-law
  // line of nothing, the sister as sibling.
  const json child = family(c);
  // The father comes from the stored link. The mother has no link with the son and follows from
  // being the head's spouse while he is the head's son.
  EXPECT_EQ(names(child["groups"]["父母"]), (std::vector<std::string>{"张父:父", "李母:母"}));
  EXPECT_EQ(names(child["groups"]["子女"]), (std::vector<std::string>{"张孙:子"}));
  EXPECT_EQ(names(child["groups"]["兄弟姐妹"]), (std::vector<std::string>{"张女:姐妹"}));
  (void)u;
  (void)d;
  (void)g;
}

// His recorded relation is "户主", but without a household there are no members to compare it with,
// so the one stored link is all he has. The neighbour's relation refers to the head of her own
// household and must not be used.
TEST_P(FamilyLinksTest, AResidentWithoutHouseholdHasOnlyTheirLinks) {
  const auto hid = household();
  const auto a = person(0, "孤", "男", "户主");
  const auto b = person(hid, "邻", "女", "配偶");
  link(a, b, "妻");
  const json view = family(a);
  EXPECT_EQ(view["total_linked"], 1);
  EXPECT_EQ(view["inferred_count"], 0);
  EXPECT_TRUE(view["candidates"].empty());
  EXPECT_TRUE(view["conflicts"].empty());

  recycle(a);
  // The number is given its type explicitly because both elements of the braced list must have the
  // same type.
  for (const auto rid : {a, std::int64_t{999999}}) {
    auto r = svc().get("/api/residents/" + id_text(rid) + "/family", admin_);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body["detail"], "居民不存在");
  }
}

// Sets up one contradiction in the household and one in a link, next to links that look odd but
// must pass. The view reports what it finds and changes nothing.
TEST_P(FamilyLinksTest, ContradictionsAreReportedAndLeftAsTheyAre) {
  const auto hid = household();
  const auto a = person(hid, "甲", "男", "户主");
  const auto b = person(hid, "乙", "女", "配偶");
  const auto c = person(hid, "丙", "男", "子");
  // "本人" counts as head just as "户主" does, so the household has two living heads.
  const auto h2 = person(hid, "丁", "男", "本人");  // a second head by the alias table
  const auto late = person(hid, "戊", "男", "户主");
  decease(late);       // a deceased head is no second head
  link(c, b, "配偶");  // the relations to the head make b c's mother
  link(a, b, "妻");    // consistent
  // c is a man, so "女" has the wrong gender, but he is still the head's child and no contradiction
  // is reported.
  link(a, c, "女");    // the gender differs, the kinship agrees
  link(b, a, "其他");  // says nothing definite

  const json view = family(c);
  // The finding about the household comes first, the one about the link second.
  ASSERT_EQ(view["conflicts"].size(), 2u) << view["conflicts"].dump();
  const json& heads = view["conflicts"][0];
  // Two residents are named and `inferred` stays empty, since no relation can be worked out
  // between two heads.
  EXPECT_EQ(heads["resident_id"], a);  // the one recorded as "户主" comes first
  EXPECT_EQ(heads["related_id"], h2);
  EXPECT_EQ(heads["stated"], "户主");
  EXPECT_EQ(heads["inferred"], "");
  EXPECT_FALSE(heads["text"].get<std::string>().empty());
  // The head's spouse is the mother of the head's son, so "母" is expected where the link says
  // "配偶".
  EXPECT_EQ(view["conflicts"][1], (json{{"resident_id", c},
                                        {"related_id", b},
                                        {"stated", "配偶"},
                                        {"inferred", "母"},
                                        {"text", "丙与乙的关联为“配偶”，按与户主关系应为“母”"}}));
  // The other side sees it too; the head only sees the household's finding.
  EXPECT_EQ(family(b)["conflicts"].size(), 2u);
  // The wrong link is between b and c; the head is no party to it and sees just the finding about
  // two heads.
  EXPECT_EQ(family(a)["conflicts"].size(), 1u);
  // Reading the view four times, as done above for c, b and a, must leave each stored link in
  // place.
  EXPECT_EQ(stored_links().size(), 4u);
  EXPECT_EQ(relation_of(h2), "本人");
}

// Of the four other members two are proposed: the spouse and the deceased father. The daughter
// already has a link, even though it says "其他", and the uncle's relation allows no inference.
TEST_P(FamilyLinksTest, SmartSuggestionsProposeAndWriteMissingLinksOnly) {
  const auto hid = household();
  const auto a = person(hid, "甲", "男", "户主");
  const auto b = person(hid, "乙", "女", "配偶");
  const auto c = person(hid, "丙", "女", "长女");
  const auto d = person(hid, "丁", "男", "伯父");  // no inference
  const auto late = person(hid, "戊", "男", "父亲");
  decease(late);       // deceased members are proposed too
  link(a, c, "其他");  // already linked: not proposed, not overwritten
  link(b, a, "配偶");  // the inverse of a proposal that exists stays

  // The same path serves preview and writing; without apply=true nothing is stored.
  const std::string path = "/api/residents/" + id_text(a) + "/family-links/smart-suggest";
  auto preview = svc().post(path, json::object(), admin_);
  ASSERT_EQ(preview.status, 200) << preview.raw;
  EXPECT_EQ(preview.body["applied"], false);
  EXPECT_EQ(preview.body["created"], 0);
  // `count` is the number of proposals and `created` the number carried out, so a preview has 2
  // and 0.
  EXPECT_EQ(preview.body["count"], 2);
  // The relation is "妻" and not the recorded "配偶", because her gender is known.
  EXPECT_EQ(preview.body["suggestions"][0], (json{{"resident_id", a},
                                                  {"related_id", b},
                                                  {"relation", "妻"},
                                                  {"name", "乙"},
                                                  {"gender", "女"},
                                                  {"relation_to_head", "配偶"},
                                                  {"my_relation_to_head", "户主"},
                                                  {"reason", "与户主关系推断"},
                                                  {"already_linked", false}}));
  EXPECT_EQ(preview.body["suggestions"][1]["relation"], "父");
  EXPECT_TRUE(op_logs("resident_link").empty());
  // These are the two links the test stored itself.
  EXPECT_EQ(stored_links().size(), 2u);

  auto applied = svc().post(path + "?apply=true", json::object(), admin_);
  ASSERT_EQ(applied.status, 200);
  // Counts proposals and not rows: three rows are added, since the inverse from b to a was already
  // there.
  EXPECT_EQ(applied.body["created"], 2);
  EXPECT_EQ(applied.body["applied"], true);
  // The first two rows are untouched. Unlike a link made by hand, applying a suggestion leaves the
  // existing "配偶" from b to a and does not replace it with "夫".
  EXPECT_EQ(stored_links(),
            (std::vector<std::string>{
                id_text(a) + ">" + id_text(c) + ":其他", id_text(b) + ">" + id_text(a) + ":配偶",
                id_text(a) + ">" + id_text(b) + ":妻", id_text(a) + ">" + id_text(late) + ":父",
                id_text(late) + ">" + id_text(a) + ":子"}));
  auto remark = sql_rows(
      "SELECT remark, household_id FROM resident_links WHERE resident_id=%s AND related_id=%s", {a, b});
  // The remark tells these rows from links made by hand and from those of the household route.
  EXPECT_EQ(remark[0]["remark"], "智能关联（与户主关系）");
  EXPECT_EQ(remark[0]["household_id"], hid);
  // The whole run is one entry whose target is the resident, not a link, with the number of
  // proposals carried out in its detail.
  EXPECT_EQ(last_log(), (json{{"action", "create"},
                              {"target_type", "resident_link"},
                              {"target_id", a},
                              {"detail", "smart-suggest apply=2"}}));

  // A resident without a household gets none; an unknown one is a 404.
  const auto lone = person(0, "独", "男", "户主");
  // Having no household is no error here: the request succeeds with nothing to propose.
  EXPECT_EQ(
      svc()
          .post("/api/residents/" + id_text(lone) + "/family-links/smart-suggest", json::object(), admin_)
          .body["count"],
      0);
  EXPECT_EQ(svc().post("/api/residents/999999/family-links/smart-suggest", json::object(), admin_).status,
            404);
  (void)d;
}

// Works on the household as a whole and not from one resident, and leaves out deceased members,
// which the suggestions for a single resident include.
TEST_P(FamilyLinksTest, HouseholdSuggestionsPairTheLivingMembers) {
  const auto hid = household();
  const auto a = person(hid, "甲", "男", "户主");
  // "妻子" here and "次子" below are variants of the plain relations and have to be understood as
  // spouse and son.
  const auto b = person(hid, "乙", "女", "妻子");
  const auto c = person(hid, "丙", "男", "次子");
  const auto late = person(hid, "丁", "女", "女");
  decease(late);  // the living only

  const std::string path = "/api/households/" + id_text(hid) + "/family-links/suggest-from-relations";
  auto preview = svc().post(path, json::object(), admin_);
  ASSERT_EQ(preview.status, 200) << preview.raw;
  // Three living members give 3 × 2 = 6 directed suggestions; with the deceased daughter there
  // would be up to 12.
  std::vector<std::string> seen;
  for (const auto& s : preview.body["suggestions"])
    seen.push_back(s["from_name"].get<std::string>() + ">" + s["name"].get<std::string>() + ":" +
                   s["relation"].get<std::string>());
  // Preview: both directions of a pair.
  EXPECT_EQ(seen, (std::vector<std::string>{"甲>乙:妻", "甲>丙:子", "乙>甲:夫", "乙>丙:子", "丙>甲:父",
                                            "丙>乙:母"}));
  EXPECT_EQ(preview.body["suggestions"][0]["reason"], "与户主关系推断");
  EXPECT_TRUE(op_logs("resident_link").empty());

  // "1" is accepted for apply as well as "true".
  auto applied = svc().post(path + "?apply=1", json::object(), admin_);
  ASSERT_EQ(applied.status, 200);
  // The preview's six entries shrink to three, as the inverse is written along with each link: 甲
  // with 乙, 甲 with 丙 and 乙 with 丙.
  EXPECT_EQ(applied.body["count"], 3);  // each pair once, from the member that comes first
  EXPECT_EQ(applied.body["created"], 3);
  // Three pairs with two directions each.
  EXPECT_EQ(stored_links().size(), 6u);
  EXPECT_EQ(sql_rows("SELECT DISTINCT remark FROM resident_links")[0]["remark"], "由与户主关系生成");
  EXPECT_EQ(last_log()["detail"], "suggest-hh apply=3");
  // Applying again is harmless: every pair is linked by now, so nothing is left to propose.
  EXPECT_EQ(svc().post(path + "?apply=true", json::object(), admin_).body["count"], 0);

  // Without a living head, and for an unknown household, the same refusal.
  decease(a);
  // An unknown household is not told apart from one without a living head: both give 400 and the
  // same message, not a 404.
  for (const auto h : {hid, std::int64_t{999999}}) {
    auto r = svc().post("/api/households/" + id_text(h) + "/family-links/suggest-from-relations",
                        json::object(), admin_);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["detail"], "本户未找到关系为户主的成员");
  }
  (void)b;
  (void)c;
}

// Parameterised tests run only once their suite is instantiated, so this line is what makes the
// cases above run.
TAMSU_ON_BOTH_ENGINES(FamilyLinksTest);

}  // namespace
}  // namespace tamsu::testing
