// Splitting a household on both engines: the preview with its default
// take-along and plans, the split with its relation recalculation in both
// households, the number rules, the fixed history texts, and refusals that
// leave no partial write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/household_ops/family_fixture.h"

namespace tamsu::testing {
namespace {

// Builds households with known relations and links, calls the preview and split routes, and
// compares the answers with the rows and histories then found in the database. The helpers turn
// plans into short texts and read the tables directly, while family() supplies the
// three-generation household that most of the tests start from. A preview writes nothing here, so
// one test can ask for several in a row, but a split moves people and needs fresh data or members
// who stayed behind. Expected lists rely on ids rising in the order of creation.
class SplitTest : public FamilyFixture {
 protected:
  std::string path(std::int64_t hid, const std::string& tail) {
    return "/api/households/" + id_text(hid) + tail;
  }

  Reply split(std::int64_t hid, const json& body) { return svc().post(path(hid, "/split"), body, admin_); }

  // Flattens each row to name:relation:source, with ":linked" added when that flag is set, for
  // example "小张:夫:reverse:linked". Whole plans can then be compared as lists, order included.
  static std::vector<std::string> plan(const json& rows) {
    std::vector<std::string> out;
    for (const auto& it : rows)
      out.push_back(it["name"].get<std::string>() + ":" + it["suggested_relation"].get<std::string>() + ":" +
                    it["source"].get<std::string>() + (it["linked"].get<bool>() ? ":linked" : ""));
    return out;
  }

  // Reads the stored row and not the answer of the split, so a test sees where the resident really
  // ended up.
  std::int64_t household_of(std::int64_t rid) {
    return sql_rows("SELECT household_id FROM residents WHERE id=%s", {rid})[0]["household_id"]
        .get<std::int64_t>();
  }
  std::int64_t household_count() {
    return sql_rows("SELECT COUNT(*) AS n FROM households")[0]["n"].get<std::int64_t>();
  }

  // Old head A and his wife B, their son C with his wife D and son E, their
  // daughter F, and A's late father G (deceased, still registered here).
  struct Family {
    std::int64_t group, hid, a, b, c, d, e, f, g;
  };
  // People are created from a to g, so their ids rise in that order, which the expected lists and
  // the choice of the lowest id depend on. Some relations are stored in other words than the links
  // use: 老李 is entered as 配偶 but linked as 妻, so a recalculation has something to change. 张女 is
  // already 女 and stays the same.
  Family family() {
    Family x{};
    x.group = create_id("/api/groups", {{"name", "3组"}});
    x.hid =
        create_id("/api/households", {{"household_no", "H1"}, {"head_name", "老张"}, {"group_id", x.group}});
    x.a = person(x.hid, "老张", "男", "户主");
    x.b = person(x.hid, "老李", "女", "配偶");
    x.c = person(x.hid, "小张", "男", "子");
    x.d = person(x.hid, "小王", "女", "儿媳");
    x.e = person(x.hid, "张孙", "男", "孙子");
    x.f = person(x.hid, "张女", "女", "女");
    x.g = person(x.hid, "张祖", "男", "父");
    decease(x.g);
    // A link reads from the first person to the second: here 小王 is the 妻 of 小张. The order of these
    // calls fixes the order of the rows that the split test checks by position. The link between
    // 张女 and her father exists only from her side, so her relation to him has to be derived in
    // reverse.
    link(x.c, x.d, "妻", x.hid);
    link(x.c, x.e, "子", x.hid);
    link(x.a, x.c, "子", x.hid);
    link(x.c, x.a, "父", x.hid);
    link(x.a, x.b, "妻", x.hid);
    link(x.f, x.a, "父", x.hid);
    link(x.g, x.a, "子", x.hid);
    return x;
  }
};

TEST_P(SplitTest, ThePreviewTakesTheNewHeadsSpouseAndChildrenAndPlansBothHouseholds) {
  const Family x = family();
  auto r = svc().get(path(x.hid, "/split-preview?new_head_id=" + id_text(x.c)), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["household"],
            (json{{"id", x.hid}, {"household_no", "H1"}, {"head_name", "老张"}, {"group_id", x.group}}));
  EXPECT_EQ(r.body["new_head_id"], x.c);
  std::vector<std::string> candidates;
  for (const auto& m : r.body["candidates"])
    candidates.push_back(m["name"].get<std::string>() + ":" + m["reason"].get<std::string>() +
                         (m["default_take"].get<bool>() ? ":take" : ""));
  // The late 张祖 is registered in this household but is no candidate. A member who is neither the
  // new head, a spouse nor a child of the new head gets an empty reason and no ":take".
  EXPECT_EQ(candidates, (std::vector<std::string>{"老张:", "老李:", "小张:新户主:take", "小王:配偶:take",
                                                  "张孙:子女:take", "张女:"}));
  EXPECT_EQ(r.body["default_take_ids"], (json{x.c, x.d, x.e}));
  // "direct" marks a link that starts at the head, as from 小张 to 小王. "reverse" marks one read from
  // the member's side: 张女 names 老张 as 父, which makes her his 女.
  EXPECT_EQ(
      plan(r.body["new_household_plan"]),
      (std::vector<std::string>{"小张:户主:self:linked", "小王:妻:direct:linked", "张孙:子:direct:linked"}));
  EXPECT_EQ(
      plan(r.body["remain_plan"]),
      (std::vector<std::string>{"老张:户主:self:linked", "老李:妻:direct:linked", "张女:女:reverse:linked"}));
  EXPECT_EQ(r.body["old_head_leaving"], false);
  EXPECT_EQ(r.body["suggested_household_no"], "H1-小张");

  // The old head leaving with his family: no plan for those who stay.
  auto old = svc().get(path(x.hid, "/split-preview?new_head_id=" + id_text(x.a)), admin_);
  // Taking goes one generation down: 小张 and 张女 are children of 老张, but the daughter-in-law 小王 and
  // the grandson 张孙 are not taken. 张女 counts as a child although her link runs from her to him.
  EXPECT_EQ(old.body["default_take_ids"], (json{x.a, x.b, x.c, x.f}));
  EXPECT_EQ(old.body["old_head_leaving"], true);
  EXPECT_TRUE(old.body["remain_plan"].empty());

  // Members the links say nothing of are shown as "家属"; a household
  // without number suggests none; a new head without name "分户".
  sql_exec("UPDATE households SET household_no='' WHERE id=%s", {x.hid});
  // No link joins 小王 to 张孙, so he is not taken along even though he is her husband's son. The plan
  // follows ids and does not put the head first, so entry 0 is 小张, whose 夫 comes from reading the
  // 妻 link backwards.
  auto bare = svc().get(path(x.hid, "/split-preview?new_head_id=" + id_text(x.d)), admin_);
  EXPECT_EQ(bare.body["default_take_ids"], (json{x.c, x.d}));
  EXPECT_EQ(plan(bare.body["new_household_plan"])[0], "小张:夫:reverse:linked");
  EXPECT_EQ(bare.body["suggested_household_no"], "");
  // The number has to come back before the next preview, since an empty one would give an empty
  // suggestion and hide the "分户" fallback.
  sql_exec("UPDATE households SET household_no='H1' WHERE id=%s", {x.hid});
  sql_exec("UPDATE residents SET name='' WHERE id=%s", {x.f});
  auto nameless = svc().get(path(x.hid, "/split-preview?new_head_id=" + id_text(x.f)), admin_);
  EXPECT_EQ(nameless.body["suggested_household_no"], "H1-分户");
  EXPECT_EQ(plan(nameless.body["remain_plan"])[1], "老李:妻:direct:linked");
}

TEST_P(SplitTest, ASplitMovesTheMembersAndRecomputesBothHouseholds) {
  const Family x = family();
  // The list is out of order, names 张孙 twice and leaves out the new head. The split still takes
  // three people: the head is added, the repeat dropped and the ids sorted, as "taken" shows
  // below.
  auto r = split(x.hid, {{"new_head_resident_id", x.c}, {"take_resident_ids", {x.e, x.d, x.e}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const auto nh = r.body["new_household_id"].get<std::int64_t>();
  EXPECT_EQ(r.body["ok"], true);
  EXPECT_EQ(r.body["old_household_id"], x.hid);
  EXPECT_EQ(r.body["household_no"], "H1-小张");
  EXPECT_EQ(r.body["head_name"], "小张");
  EXPECT_EQ(r.body["taken"], (json{x.c, x.d, x.e}));
  // Lists just the members whose relation changed. 老张 stays 户主 and 张女 stays 女, so 老李, going from
  // 配偶 to 妻, is the one entry.
  EXPECT_EQ(r.body["remain_updated"],
            (json{{{"id", x.b}, {"name", "老李"}, {"old", "配偶"}, {"new", "妻"}}}));

  auto nrow = sql_rows(
      "SELECT house_id, household_no, head_name, remark, group_id FROM households WHERE id=%s", {nh});
  EXPECT_TRUE(nrow[0]["house_id"].is_null());
  EXPECT_EQ(nrow[0]["head_name"], "小张");
  EXPECT_EQ(nrow[0]["remark"], "由户#" + id_text(x.hid) + "分户");
  EXPECT_EQ(nrow[0]["group_id"], x.group);
  for (const auto rid : {x.c, x.d, x.e}) EXPECT_EQ(household_of(rid), nh);
  for (const auto rid : {x.a, x.b, x.f, x.g}) EXPECT_EQ(household_of(rid), x.hid);
  EXPECT_EQ(relation_of(x.c), "户主");
  EXPECT_EQ(relation_of(x.d), "妻");
  EXPECT_EQ(relation_of(x.e), "子");
  EXPECT_EQ(relation_of(x.g), "父");  // the deceased stay as they were
  EXPECT_EQ(head_name_of(x.hid), "老张");
  // History texts read action|field|old|new|detail. The detail tells the two recalculations apart,
  // 新户 for those who moved and 原户 for those who stayed.
  EXPECT_EQ(history("resident", x.d).back(), "relation_change|relation|儿媳|妻|分户·新户关系重算");
  EXPECT_EQ(history("resident", x.b).back(), "relation_change|relation|配偶|妻|分户·原户关系重算");

  // Links whose both ends moved go with them.
  auto links = sql_rows("SELECT resident_id, related_id, household_id FROM resident_links ORDER BY id");
  // The flags follow the order in which family() made the links. The first two, 小张 to 小王 and 小张 to
  // 张孙, have both ends in the new household. The next two join 小张 and 老张, who are now apart, and
  // stay with the source household, as do the last three, whose ends did not move.
  std::vector<bool> moved;
  for (const auto& l : links) moved.push_back(l["household_id"].get<std::int64_t>() == nh);
  EXPECT_EQ(moved, (std::vector<bool>{true, true, false, false, false, false, false}));

  // The count includes the new head: 小张, 小王 and 张孙 make 3.
  const std::string detail = "分户：小张 等3人 → 新户#" + id_text(nh);
  // The source household already has history from its setup, so only the last four entries are
  // compared: three departures in id order, then the split itself. The new household began with
  // this split, so its whole history can be compared.
  const auto source = history("household", x.hid);
  EXPECT_EQ(
      std::vector<std::string>(source.end() - 4, source.end()),
      (std::vector<std::string>{"move_out|member|小张||分户迁出", "move_out|member|小王||分户迁出",
                                "move_out|member|张孙||分户迁出",
                                "split|household|" + id_text(x.hid) + "|" + id_text(nh) + "|" + detail}));
  EXPECT_EQ(
      history("household", nh),
      (std::vector<std::string>{"move_in|member||小张|分户迁入", "move_in|member||小王|分户迁入",
                                "move_in|member||张孙|分户迁入", "create|household||H1-小张|" + detail}));
  EXPECT_EQ(
      last_log(),
      (json{{"action", "split"}, {"target_type", "household"}, {"target_id", x.hid}, {"detail", detail}}));
}

TEST_P(SplitTest, WhenTheOldHeadLeavesTheLowestRemainingIdHeadsTheSourceHousehold) {
  // Each round builds its own household and differs in recalc_from_links alone. In both, 丙 becomes
  // head as the lowest remaining id; the flag decides how 甲 is related to 乙 and whether the change
  // to 丙 is recorded.
  for (const bool recalc : {true, false}) {
    SCOPED_TRACE(recalc);
    const auto hid = household(recalc ? "A1" : "A2", "甲");
    const auto a = person(hid, "甲", "男", "户主");
    const auto b = person(hid, "乙", "女", "户主");  // a second head, leaving too
    const auto c = person(hid, "丙", "男", "子");
    const auto d = person(hid, "丁", "女", "女");
    link(a, b, "妻");
    // The number and the detail are sent with spaces around them and are expected back trimmed.
    auto r = split(hid, {{"new_head_resident_id", b},
                         {"take_resident_ids", {a}},
                         {"household_no", " 新1 "},
                         {"recalc_from_links", recalc},
                         {"detail", " 分出 "}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["household_no"], "新1");
    EXPECT_EQ(relation_of(b), "户主");
    // With recalculation, the link naming 乙 as 妻 is read backwards and gives 夫. Without it, the
    // old head cannot stay 户主 beside the new one and becomes 家属.
    EXPECT_EQ(relation_of(a), recalc ? "夫" : "家属");
    EXPECT_EQ(relation_of(c), "户主");
    EXPECT_EQ(relation_of(d), "女");
    EXPECT_EQ(head_name_of(hid), "丙");
    const auto c_history = history("resident", c);
    // Without recalculation 丙 still becomes 户主, but the last entry in his history is the one from
    // his creation, and remain_updated is empty.
    EXPECT_EQ(c_history.back(),
              recalc ? "relation_change|relation|子|户主|分户·原户关系重算" : "create||||丙");
    EXPECT_EQ(r.body["remain_updated"].size(), recalc ? 1u : 0u);
    EXPECT_EQ(history("household", hid).back(), "split|household|" + id_text(hid) + "|" +
                                                    id_text(r.body["new_household_id"].get<std::int64_t>()) +
                                                    "|分出");
    sql_exec("UPDATE households SET household_no='' WHERE household_no='新1'");  // free for the next round
  }
}

TEST_P(SplitTest, NumbersFollowTheSourceOrTheFallbackAndMustBeFree) {
  const auto hid = household("", "甲");
  const auto a = person(hid, "甲", "男", "户主");
  const auto b = person(hid, "乙", "男", "子");
  const auto c = person(hid, "丙", "男", "子");
  auto r = split(hid, {{"new_head_resident_id", b}, {"take_resident_ids", {b}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The source has no number to build on, so the fallback joins its id and the new head's:
  // household 5 and resident 9 would give FH5-9.
  EXPECT_EQ(r.body["household_no"], "FH" + id_text(hid) + "-" + id_text(b));

  // A number held by a live household is refused; one in the recycle bin is free.
  const auto taken = household("T-1");
  auto dup = split(hid, {{"new_head_resident_id", c}, {"take_resident_ids", {c}}, {"household_no", "T-1"}});
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.body["detail"], "户号已存在：T-1");
  sql_exec("UPDATE households SET deleted_at='2024-05-01 10:00:00' WHERE id=%s", {taken});
  const auto d = person(hid, "丁", "男", "子");
  // The same request was refused above. It succeeds now because the holder of T-1 went to the
  // recycle bin, and it also sends a group id, which must reach the new row.
  EXPECT_EQ(
      split(
          hid,
          {{"new_head_resident_id", c}, {"take_resident_ids", {c}}, {"household_no", "T-1"}, {"group_id", 7}})
          .status,
      200);
  // Two households now carry T-1, so the filter on deleted_at is needed to read the new one and
  // not the one in the recycle bin.
  EXPECT_EQ(
      sql_rows(
          "SELECT group_id FROM households WHERE household_no='T-1' AND deleted_at IS NULL")[0]["group_id"],
      7);
  (void)a;
  (void)d;
}

TEST_P(SplitTest, RefusalsLeaveBothHouseholdsAsTheyWere) {
  const Family x = family();
  const auto pair_hid = household("P1");
  const auto p1 = person(pair_hid, "一", "男", "户主");
  const auto p2 = person(pair_hid, "二", "女", "配偶");
  const auto outsider = person(pair_hid, "三", "男", "子");
  // 三 stays registered in the household but no longer counts as a member who could be left behind.
  // Taking 一 and 二 is therefore refused as taking everyone.
  recycle(outsider);
  household("H1-小张");  // the number the split would take

  // In the case with two bad ids, 张祖 was created before 一 and has the lower id. The error names
  // him although the list puts 一 first, because the lowest failing id is reported. The case for
  // the number in use sends no number, so the split builds H1-小张 itself and meets the household
  // made above.
  struct Case {
    std::string what;
    std::int64_t hid;
    json body;
    int status;
    std::string detail;
  } cases[] = {
      {"every living member",
       pair_hid,
       {{"new_head_resident_id", p2}, {"take_resident_ids", {p1}}},
       400,
       "不能把本户全部人带走，请至少留一人在原户"},
      {"a member in the recycle bin",
       pair_hid,
       {{"new_head_resident_id", p2}, {"take_resident_ids", {outsider}}},
       400,
       "成员 #" + id_text(outsider) + " 不在本户或不在世"},
      {"the first failing id",
       x.hid,
       {{"new_head_resident_id", x.c}, {"take_resident_ids", {p1, x.g}}},
       400,
       "成员 #" + id_text(std::min(p1, x.g)) + " 不在本户或不在世"},
      {"a new head from elsewhere",
       x.hid,
       {{"new_head_resident_id", p1}, {"take_resident_ids", {x.c}}},
       400,
       "成员 #" + id_text(p1) + " 不在本户或不在世"},
      {"the number in use",
       x.hid,
       {{"new_head_resident_id", x.c}, {"take_resident_ids", {x.d}}},
       400,
       "户号已存在：H1-小张"},
      {"unknown household",
       999999,
       {{"new_head_resident_id", x.c}, {"take_resident_ids", {x.d}}},
       404,
       "户籍户不存在"},
      {"no take list", x.hid, {{"new_head_resident_id", x.c}}, 422, ""},
      {"an empty take list",
       x.hid,
       {{"new_head_resident_id", x.c}, {"take_resident_ids", json::array()}},
       422,
       ""},
      {"a take list of texts", x.hid, {{"new_head_resident_id", x.c}, {"take_resident_ids", {"x"}}}, 422, ""},
      {"a take list of nulls",
       x.hid,
       {{"new_head_resident_id", x.c}, {"take_resident_ids", {nullptr}}},
       422,
       ""},
      {"a take list that is no list",
       x.hid,
       {{"new_head_resident_id", x.c}, {"take_resident_ids", 5}},
       422,
       ""},
      {"no new head", x.hid, {{"take_resident_ids", {x.d}}}, 422, ""},
      {"too long a number",
       x.hid,
       {{"new_head_resident_id", x.c}, {"take_resident_ids", {x.d}}, {"household_no", std::string(65, 'x')}},
       422,
       ""},
  };
  // Counted after the setup, which creates households of its own, so that a difference at the end
  // can come only from the refused splits.
  const auto changes = change_count();
  const auto households = household_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = split(c.hid, c.body);
    EXPECT_EQ(r.status, c.status) << r.raw;
    // An empty detail means that the text is not compared; the 422 cases check the status alone.
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  EXPECT_EQ(change_count(), changes);
  EXPECT_EQ(household_count(), households);
  EXPECT_EQ(household_of(x.c), x.hid);

  // The preview's refusals.
  auto stranger = svc().get(path(x.hid, "/split-preview?new_head_id=" + id_text(p1)), admin_);
  // A new head must be a living member of this very household: 一 belongs to another one and 张祖 is
  // deceased, so both previews answer 400.
  EXPECT_EQ(stranger.status, 400);
  EXPECT_EQ(stranger.body["detail"], "新户主必须是本户在世成员");
  EXPECT_EQ(svc().get(path(x.hid, "/split-preview?new_head_id=" + id_text(x.g)), admin_).status, 400);
  EXPECT_EQ(svc().get(path(999999, "/split-preview?new_head_id=1"), admin_).status, 404);
  EXPECT_EQ(svc().get(path(x.hid, "/split-preview"), admin_).status, 422);
  // This comes last because x.hid is in the recycle bin from here on, where the preview treats it
  // like an id that does not exist.
  sql_exec("UPDATE households SET deleted_at='2024-05-01 10:00:00' WHERE id=%s", {x.hid});
  EXPECT_EQ(svc().get(path(x.hid, "/split-preview?new_head_id=" + id_text(x.c)), admin_).body["detail"],
            "户籍户不存在");
}

TAMSU_ON_BOTH_ENGINES(SplitTest);

}  // namespace
}  // namespace tamsu::testing
