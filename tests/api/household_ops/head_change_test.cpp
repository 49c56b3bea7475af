// Changing the head of a household on both engines: the relation plan from
// the family links with its sources and fallbacks, the link-based change with
// overrides and without recalculation, the simple swap, and the refusals that
// leave everything as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/household_ops/family_fixture.h"

namespace tamsu::testing {
namespace {

// Sets up households with family links, changes the head through the preview, the recalculating
// route or the simple one, and compares relations, history and log. The preview only reports the
// plan, while the two posting routes write it. Most tests start from three_generations(), whose
// links run in chosen directions so that different sources of a relation show up.
class HeadChangeTest : public FamilyFixture {
 protected:
  // The tail starts with a slash and may carry a query.
  std::string path(std::int64_t hid, const std::string& tail) {
    return "/api/households/" + id_text(hid) + tail;
  }

  // Asks for the plan as administrator and expects success; refusals are tested with direct calls
  // instead. `extra` is appended as it is, so it has to start with "&" and be percent-encoded.
  json preview(std::int64_t hid, std::int64_t new_head, const std::string& extra = "") {
    auto r = svc().get(path(hid, "/change-head-preview?new_head_id=" + id_text(new_head) + extra), admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  // Each plan item as "name:suggested:source[:linked][:confirm]".
  static std::vector<std::string> plan(const json& body) {
    std::vector<std::string> out;
    for (const auto& it : body["items"])
      out.push_back(it["name"].get<std::string>() + ":" + it["suggested_relation"].get<std::string>() + ":" +
                    it["source"].get<std::string>() + (it["linked"].get<bool>() ? ":linked" : "") +
                    (it["needs_confirm"].get<bool>() ? ":confirm" : ""));
    return out;
  }

  // The three generations of the head-change example: A and his wife B, their
  // son C with his wife D and their son E.
  struct Family {
    // The household and its five members in order of creation, which is also the order the tests
    // expect them in.
    std::int64_t hid, a, b, c, d, e;
  };
  // link(x, y, r) says that y is the r of x, so the first one makes B the mother of C. The link
  // between A and C is stored from A's side only, which forces a plan for C to read it backwards.
  // B and A are not linked at all.
  Family three_generations() {
    Family f{};
    f.hid = household("H1", "老张");
    f.a = person(f.hid, "老张", "男", "户主");
    f.b = person(f.hid, "老李", "女", "配偶");
    f.c = person(f.hid, "小张", "男", "子");
    f.d = person(f.hid, "小王", "女", "儿媳");
    f.e = person(f.hid, "张孙", "男", "孙子");
    link(f.c, f.b, "母");
    link(f.c, f.d, "妻");
    link(f.c, f.e, "子");
    link(f.a, f.c, "子");
    return f;
  }
};

TEST_P(HeadChangeTest, ThePlanReadsTheLinksDirectReverseAndThroughSharedParents) {
  // C becomes head. A's link calls C his son, so for C it is read in reverse, and as A is male he
  // becomes 父. The other three are named directly by C's own links.
  const Family f = three_generations();
  const json body = preview(f.hid, f.c);
  EXPECT_EQ(body["household_id"], f.hid);
  EXPECT_EQ(body["new_head_name"], "小张");
  EXPECT_EQ(plan(body), (std::vector<std::string>{"老张:父:reverse:linked", "老李:母:direct:linked",
                                                  "小张:户主:self:linked", "小王:妻:direct:linked",
                                                  "张孙:子:direct:linked"}));
  EXPECT_EQ(body["items"][2]["is_new_head"], true);
  EXPECT_EQ(body["items"][0]["current_relation"], "户主");
  // The new head is marked as linked in the plan but not counted here: five items, four counted.
  EXPECT_EQ(body["linked_count"], 4);
  EXPECT_EQ(body["needs_confirm_count"], 0);

  // Without links the members keep their relation and the old head gets the
  // fallback, all to be confirmed; a brother is found through the shared
  // father even without a link between the brothers.
  const auto hid = household();
  const auto head = person(hid, "甲", "男", "户主");
  const auto father = person(hid, "甲父", "男", "父亲");
  const auto brother = person(hid, "甲弟", "男", " 弟 ");
  const auto sister = person(hid, "甲妹", "女", "妹");
  const auto lodger = person(hid, "租客", "女", "");
  // Both the brother and the sister are tied to the father, one by his link and one by her own.
  // That is enough to make them siblings of each other and of the old head, with the sex choosing
  // between 兄弟 and 姐妹.
  link(head, father, "父");
  link(father, brother, "子");
  link(sister, father, "父");
  const json second = preview(hid, brother);
  EXPECT_EQ(plan(second), (std::vector<std::string>{"甲:兄弟:sibling:linked", "甲父:父:reverse:linked",
                                                    "甲弟:户主:self:linked", "甲妹:姐妹:sibling:linked",
                                                    "租客:家属:keep:confirm"}));
  // The relation was stored as " 弟 " and is shown without its blanks.
  EXPECT_EQ(second["items"][2]["current_relation"], "弟");
  // The lodger has no links, so the old head falls back to the text given in the query. A blank
  // text counts as none and gives 家属.
  EXPECT_EQ(plan(preview(hid, lodger, "&old_head_relation=%20"))[0], "甲:家属:fallback_old_head:confirm");
  EXPECT_EQ(plan(preview(hid, lodger, "&old_head_relation=" + query_encode("原户主")))[0],
            "甲:原户主:fallback_old_head:confirm");
  // With the lodger as head, all four other members lack a link and need confirming.
  EXPECT_EQ(preview(hid, lodger)["needs_confirm_count"], 4);
}

TEST_P(HeadChangeTest, RecalculationAppliesThePlanWithOverridesAndItsHistory) {
  const Family f = three_generations();
  const auto lodger = person(f.hid, "租客", "女", "");
  // Three kinds of override in one request: C's replaces even the 户主 of the new head, the blank
  // one for the grandson is ignored in favour of the plan, and the one for an id outside the
  // household has no effect.
  auto r = svc().post(path(f.hid, "/change-head-recalc"),
                      {{"new_head_resident_id", f.c},
                       {"relation_overrides", {{id_text(f.c), "本人"}, {id_text(f.e), "  "}, {"999", "子"}}}},
                      admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["head_name"], "小张");
  // Only the lodger, who has no link to C, is left to confirm.
  EXPECT_EQ(r.body["needs_confirm_count"], 1);
  EXPECT_EQ(r.body["recalc_from_links"], true);
  EXPECT_EQ(r.body["updated"], (json{{{"id", f.a}, {"name", "老张"}, {"old", "户主"}, {"new", "父"}},
                                     {{"id", f.b}, {"name", "老李"}, {"old", "配偶"}, {"new", "母"}},
                                     {{"id", f.c}, {"name", "小张"}, {"old", "子"}, {"new", "本人"}},
                                     {{"id", f.d}, {"name", "小王"}, {"old", "儿媳"}, {"new", "妻"}},
                                     {{"id", f.e}, {"name", "张孙"}, {"old", "孙子"}, {"new", "子"}},
                                     {{"id", lodger}, {"name", "租客"}, {"old", ""}, {"new", "家属"}}}));
  EXPECT_EQ(relation_of(f.c), "本人");
  // The household takes C's name as its head, although his relation now reads 本人 and not 户主.
  EXPECT_EQ(head_name_of(f.hid), "小张");
  EXPECT_EQ(history("resident", f.a).back(), "relation_change|relation|户主|父|户主变更·按绑定重算");
  EXPECT_EQ(history("household", f.hid).back(), "head_change|head_name|老张|小张|户主变更 老张 → 小张");
  EXPECT_EQ(last_log(), (json{{"action", "head_change"},
                              {"target_type", "household"},
                              {"target_id", f.hid},
                              {"detail", "户主变更 老张 → 小张"}}));

  // Once more with nothing to change: only the household's entry, with the
  // detail given.
  const auto before = change_count();
  // The override has to be sent again. Without it the plan would set C from 本人 back to 户主, and
  // there would be a change after all.
  auto again = svc().post(
      path(f.hid, "/change-head-recalc"),
      {{"new_head_resident_id", f.c}, {"detail", " 交接 "}, {"relation_overrides", {{id_text(f.c), "本人"}}}},
      admin_);
  ASSERT_EQ(again.status, 200);
  EXPECT_TRUE(again.body["updated"].empty());
  EXPECT_EQ(change_count(), before + 1);
  EXPECT_EQ(history("household", f.hid).back(), "head_change|head_name|小张|小张|交接");
}

// With recalc_from_links off, the overrides are left aside: B stays 配偶 and C becomes 户主, not 本人.
// The links are not read either, so A gets the 祖父 sent in the request and not 父.
TEST_P(HeadChangeTest, WithoutRecalculationOnlyTheHeadsChange) {
  const Family f = three_generations();
  auto r = svc().post(path(f.hid, "/change-head-recalc"),
                      {{"new_head_resident_id", f.c},
                       {"recalc_from_links", false},
                       {"old_head_relation", "祖父"},
                       {"relation_overrides", {{id_text(f.c), "本人"}, {id_text(f.b), "奶奶"}}}},
                      admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["needs_confirm_count"], 0);
  EXPECT_EQ(r.body["recalc_from_links"], false);
  EXPECT_EQ(r.body["updated"], (json{{{"id", f.a}, {"name", "老张"}, {"old", "户主"}, {"new", "祖父"}},
                                     {{"id", f.c}, {"name", "小张"}, {"old", "子"}, {"new", "户主"}}}));
  EXPECT_EQ(relation_of(f.b), "配偶");
  EXPECT_EQ(relation_of(f.d), "儿媳");
  // The history carries the same remark as a change with recalculation.
  EXPECT_EQ(history("resident", f.c).back(), "relation_change|relation|子|户主|户主变更·按绑定重算");
}

TEST_P(HeadChangeTest, TheSimpleChangeSwapsTheHeadsOnly) {
  const Family f = three_generations();
  // Two more heads, one living and one deceased, show that each living 户主 gives up the title, not
  // just the first one found.
  const auto second_head = person(f.hid, "二户主", "男", "户主");
  const auto late_head = person(f.hid, "故户主", "男", "户主");
  decease(late_head);
  auto r = svc().post(path(f.hid, "/change-head"),
                      {{"new_head_resident_id", f.c}, {"old_head_relation", " "}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}, {"head_name", "小张"}}));
  EXPECT_EQ(relation_of(f.a), "家属");
  EXPECT_EQ(relation_of(second_head), "家属");
  EXPECT_EQ(relation_of(late_head), "户主");  // the deceased are never re-labelled
  EXPECT_EQ(relation_of(f.c), "户主");
  EXPECT_EQ(relation_of(f.b), "配偶");
  EXPECT_EQ(history("resident", f.a).back(), "relation_change|relation|户主|家属|户主变更，原户主改为家属");
  EXPECT_EQ(history("resident", f.c).back(), "relation_change|relation|子|户主|指定为户主");
  EXPECT_EQ(history("household", f.hid).back(), "head_change|head_name|老张|小张|户主变更 老张 → 小张");
  EXPECT_EQ(last_log()["action"], "head_change");

  // It looks at no recycle-bin mark: a household in the bin, a new head in it.
  sql_exec("UPDATE households SET deleted_at='2024-05-01 10:00:00' WHERE id=%s", {f.hid});
  // The grandson goes into the bin before he is named head. No old_head_relation is sent this
  // time, so C falls back to 家属.
  recycle(f.e);
  auto binned = svc().post(path(f.hid, "/change-head"),
                           {{"new_head_resident_id", f.e}, {"detail", "交给孙子"}}, admin_);
  ASSERT_EQ(binned.status, 200) << binned.raw;
  EXPECT_EQ(relation_of(f.e), "户主");
  EXPECT_EQ(relation_of(f.c), "家属");
  EXPECT_EQ(history("household", f.hid).back(), "head_change|head_name|小张|张孙|交给孙子");
}

// Each case is sent to the preview and to the recalculating route, which must refuse it with the
// same status and words. The counts at the end prove that none of these requests left a trace.
TEST_P(HeadChangeTest, RefusalsComeBeforeAnyWrite) {
  const Family f = three_generations();
  const auto late = person(f.hid, "故人", "男", "父");
  decease(late);
  const auto other_hid = household("H2");
  const auto outsider = person(other_hid, "外人", "男", "户主");
  const auto binned_hid = household("H3");
  const auto binned_member = person(binned_hid, "丙", "男", "户主");
  sql_exec("UPDATE households SET deleted_at='2024-05-01 10:00:00' WHERE id=%s", {binned_hid});
  const auto empty_hid = household("H4");
  const auto dead_only = person(empty_hid, "丁", "男", "户主");
  decease(dead_only);

  // The new head is JSON so that it can hold an id, a text or nothing. An empty detail means that
  // only the status is compared.
  struct Case {
    std::string what;
    std::int64_t hid;
    json new_head;
    int status;
    std::string detail;
  } cases[] = {
      {"unknown household", 999999, f.c, 404, "户籍户不存在"},
      {"household in the bin", binned_hid, binned_member, 404, "户籍户不存在"},
      {"no living member", empty_hid, dead_only, 400, "本户无在世成员"},
      {"a deceased new head", f.hid, late, 400, "新户主必须是本户在世成员"},
      {"a new head of another household", f.hid, outsider, 400, "新户主必须是本户在世成员"},
      {"no new head", f.hid, nullptr, 422, ""},
      {"a new head that is no number", f.hid, "x", 422, ""},
  };
  // Taken after the setup, so that only writes made by the refused requests could change it.
  const auto before = change_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For null the parameter is left out altogether; the body below likewise omits the field and
    // does not send a null.
    const std::string query = c.new_head.is_null() ? "" : "?new_head_id=" + FamilyFixture::str(c.new_head);
    auto p = svc().get(path(c.hid, "/change-head-preview" + query), admin_);
    EXPECT_EQ(p.status, c.status) << p.raw;
    json body = json::object();
    if (!c.new_head.is_null()) body["new_head_resident_id"] = c.new_head;
    auto r = svc().post(path(c.hid, "/change-head-recalc"), body, admin_);
    EXPECT_EQ(r.status, c.status) << r.raw;
    if (!c.detail.empty()) {
      EXPECT_EQ(p.body["detail"], c.detail);
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  // The simple route: only the household's existence and the new head.
  EXPECT_EQ(svc().post(path(999999, "/change-head"), {{"new_head_resident_id", f.c}}, admin_).status, 404);
  // One is of this household but deceased, the other alive but of another household, so each fails
  // one half of the rule.
  for (const auto bad : {late, outsider}) {
    auto r = svc().post(path(f.hid, "/change-head"), {{"new_head_resident_id", bad}}, admin_);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["detail"], "新户主必须是本户在世成员");
  }
  // Bodies of the wrong shape.
  for (const json& body : {json{{"new_head_resident_id", f.c}, {"relation_overrides", {1, 2}}},
                           json{{"new_head_resident_id", f.c}, {"relation_overrides", {{"1", 5}}}},
                           json{{"new_head_resident_id", f.c}, {"old_head_relation", std::string(65, 'x')}},
                           json{{"new_head_resident_id", f.c}, {"detail", std::string(501, 'x')}}}) {
    // The overrides come once as a list and once with a number as value; the two texts are 65 and
    // 501 characters long.
    EXPECT_EQ(svc().post(path(f.hid, "/change-head-recalc"), body, admin_).status, 422) << body.dump();
  }
  EXPECT_EQ(change_count(), before);
  EXPECT_EQ(relation_of(f.a), "户主");
  EXPECT_TRUE(op_logs("household").size() == 4u);  // the four creations only
}

// "户主" with a trailing blank is no head: the order and the head tests
// compare exactly on both engines (MariaDB's collation alone would pad).
TEST_P(HeadChangeTest, OnlyTheExactTextMarksAHead) {
  const auto hid = household();
  // Created before the real head, so sorting by creation alone would put him first.
  const auto padded = person(hid, "甲", "男", "户主 ");
  const auto head = person(hid, "乙", "男", "户主");
  const auto son = person(hid, "丙", "男", "子");
  const json body = preview(hid, son);
  // The real head leads the list and gets the fallback for an old head. The padded one is treated
  // as an ordinary member: he keeps his relation, shown trimmed, and must be confirmed.
  EXPECT_EQ(plan(body), (std::vector<std::string>{"乙:家属:fallback_old_head:confirm", "甲:户主:keep:confirm",
                                                  "丙:户主:self:linked"}));
  ASSERT_EQ(svc().post(path(hid, "/change-head"), {{"new_head_resident_id", son}}, admin_).status, 200);
  // The stored blank is still there, so the change did not touch this row.
  EXPECT_EQ(relation_of(padded), "户主 ");
  EXPECT_EQ(relation_of(head), "家属");
}

TAMSU_ON_BOTH_ENGINES(HeadChangeTest);

}  // namespace
}  // namespace tamsu::testing
