// The data check-up on a small registry whose problems are known: every check
// with the cases that raise or spare an issue, the order, the caps, the score
// and masked numbers for viewers, on both database engines.
#include "api/household_ops/checkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/id_card.h"
#include "tests/api/household_ops/household_ops_test.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;

// A well-formed number with its right check character, one per `n`.
std::string valid_id(int n) {
  // The sequence part stays three digits long, from 100 to 999, so the check character is computed
  // over seventeen digits. It repeats after 900 steps: n = 1 and n = 901 both give
  // 43012419800101101.
  std::string first17 = "43012419800101" + std::to_string(100 + n % 900);
  return first17 + *id_card_check_char(first17);
}

// Stores rows by table and column, so a test can set up states such as a deceased head or a link
// that contradicts the relations. A test overrides just the fields it is about.
class CheckupTest : public HouseholdOpsTest {
 protected:
  // `extra` replaces defaults of the same key and adds the rest. The empty head_name matters: it
  // disagrees with no member head, so `base` raises no head_name_mismatch.
  std::int64_t household(const json& extra = json::object()) {
    json row = {{"household_no", "no"}, {"head_name", ""}};
    row.update(extra);
    return insert("households", row);
  }
  // household_id is JSON so that null can be passed for a resident without a household. The
  // default relation 子 makes no head, and the fresh number keeps the number checks quiet unless
  // `extra` replaces it.
  std::int64_t resident(const std::string& name, const json& household_id,
                        const json& extra = json::object()) {
    json row = {
        {"name", name}, {"household_id", household_id}, {"id_card", valid_id(++serial_)}, {"relation", "子"}};
    row.update(extra);
    return insert("residents", row);
  }
  // Raised before use, so a test's first resident gets valid_id(1). GoogleTest builds a new
  // fixture for each test, so the count starts again from 0.
  int serial_ = 0;
};

// One item of the answer. `go_to` is compared with the key "goto", a C++ keyword that cannot name
// a member; the item's ref_name is kept in `names` instead.
struct Expected {
  std::string type;
  int severity;
  std::string title;
  std::string ref_type;
  std::int64_t ref_id;
  json extra;
  std::string go_to;
};

// Problem cases are stored beside near misses that must be spared. The whole list is compared, so
// a near miss that raised an issue would show up as an extra item.
TEST_P(CheckupTest, EveryCheckFindsItsIssuesInOrder) {
  const std::int64_t base = household();
  const std::int64_t head = resident("户主甲", base, {{"relation", "户主"}});
  // The head's wife, linked to the head as his mother.
  const std::int64_t wife = resident("甲妻", base, {{"relation", "妻"}, {"gender", "女"}});
  insert("resident_links",
         {{"household_id", base}, {"resident_id", head}, {"related_id", wife}, {"relation", "母"}});
  const std::int64_t no_head = household({{"household_no", "0101"}, {"head_name", "老李"}});
  resident("李子", no_head);
  // A deceased head does not count, so the living wife is left without one. As head_name is empty,
  // the issue is named by the household number 0102.
  const std::int64_t dead_head = household({{"household_no", "0102"}});
  resident("故户主", dead_head, {{"relation", "户主"}, {"life_status", "去世"}});
  resident("李妻", dead_head, {{"relation", "妻"}});
  // With no living member no head is missed, and without the vacant flag there is nothing to
  // inform about.
  const std::int64_t all_dead = household();
  resident("故人", all_dead, {{"life_status", "去世"}});
  const std::int64_t vacant = household({{"is_vacant", 1}});
  household({{"is_vacant", 1}, {"deleted_at", "2024-01-01 08:00:00"}});
  // An address of blanks counts as none; the next separated household has a real one and is
  // spared.
  const std::int64_t separated =
      household({{"is_separated", 1}, {"actual_address", "  "}, {"household_no", "0103"}});
  household({{"is_separated", 1}, {"actual_address", "长沙市"}});

  const std::int64_t no_id = resident("无证", base, {{"id_card", nullptr}});
  const std::int64_t blank_id = resident("空证", base, {{"id_card", "   "}});
  // A deceased resident and a deleted one are both spared the missing number.
  resident("故无证", all_dead, {{"id_card", ""}, {"life_status", "去世"}});
  resident("删无证", base, {{"id_card", ""}, {"deleted_at", "2024-01-01 08:00:00"}});
  const std::int64_t bad_len = resident("位数错", base, {{"id_card", "4301241990010112"}});
  // Blanks around and inside the number are disregarded: without them this is valid_id(900) again,
  // with its right check character.
  resident("带空格", base, {{"id_card", " 430124 " + valid_id(900).substr(6)}});
  // The older fifteen-digit form carries no check character and passes the length check as well.
  resident("十五位", base, {{"id_card", "430124800101123"}});
  // The digits 43012419800101101 have the weighted sum 175, remainder 10 modulo 11, which calls
  // for the check character 2. The 0 put here is therefore wrong while the length is right.
  const std::int64_t bad_check = resident("校验错", base, {{"id_card", valid_id(901).substr(0, 17) + "0"}});
  const std::int64_t orphan = resident("无户", nullptr);
  // A household in the recycle bin is as good as none: it raises nothing itself, but its resident
  // is an orphan.
  const std::int64_t binned = household({{"deleted_at", "2024-01-01 08:00:00"}});
  const std::int64_t orphan2 = resident("户在回收站", binned);

  const std::int64_t mismatch = household({{"head_name", "张三"}});
  resident("李四", mismatch, {{"relation", "户主"}});
  // The trailing blank is no difference, so this household is spared.
  const std::int64_t blanks = household({{"head_name", "王五 "}});
  resident("王五", blanks, {{"relation", "户主"}});
  // Two living heads bring three issues: 甲 and 乙 each disagree with the registered 丙, and together
  // they make a family conflict.
  const std::int64_t twice = household({{"head_name", "丙"}});
  const std::int64_t first_head = resident("甲", twice, {{"relation", "户主"}});
  const std::int64_t second_head = resident("乙", twice, {{"relation", "户主"}});

  const std::int64_t vet = insert("veterans", {{"name", "老兵"}, {"resident_id", nullptr}});
  insert("veterans", {{"name", "有主"}, {"resident_id", 1}});
  // A link of 0 counts as no link, just like null.
  const std::int64_t party = insert("party_members", {{"name", "党员"}, {"resident_id", 0}});
  const std::int64_t dibao = insert("dibao_households", {{"head_name", "低保"}, {"household_id", nullptr}});
  insert("tekun_households", {{"head_name", "特困"}, {"household_id", base}});

  const std::string bid = std::to_string(bad_check);
  // Ordered by severity, then by type name, then with the later record first, as dead_head before
  // no_head. The unlinked archive records follow their tables instead: veterans, party members,
  // dibao households.
  const std::vector<Expected> expected = {
      {"missing_head",
       1,
       "户籍户#" + std::to_string(dead_head) + " 缺少在世户主关系",
       "household",
       dead_head,
       {{"household_no", "0102"}, {"head_name", ""}},
       "households"},
      {"missing_head",
       1,
       "户籍户#" + std::to_string(no_head) + " 缺少在世户主关系",
       "household",
       no_head,
       {{"household_no", "0101"}, {"head_name", "老李"}},
       "households"},
      {"head_name_mismatch", 2, "户#" + std::to_string(twice) + " 登记户主「丙」与成员户主「甲」不一致",
       "household", twice, json::object(), "households"},
      {"head_name_mismatch", 2, "户#" + std::to_string(twice) + " 登记户主「丙」与成员户主「乙」不一致",
       "household", twice, json::object(), "households"},
      {"head_name_mismatch", 2,
       "户#" + std::to_string(mismatch) + " 登记户主「张三」与成员户主「李四」不一致", "household", mismatch,
       json::object(), "households"},
      {"invalid_id_card",
       2,
       "居民#" + std::to_string(bad_len) + " 位数错 身份证位数异常",
       "resident",
       bad_len,
       {{"id_card", "4301241990010112"}},
       "residents"},
      {"missing_id_card",
       2,
       "居民#" + std::to_string(blank_id) + " 空证 未填身份证",
       "resident",
       blank_id,
       {{"household_id", base}},
       "residents"},
      {"missing_id_card",
       2,
       "居民#" + std::to_string(no_id) + " 无证 未填身份证",
       "resident",
       no_id,
       {{"household_id", base}},
       "residents"},
      {"orphan_resident", 2, "居民#" + std::to_string(orphan2) + " 户在回收站 未挂户籍户", "resident",
       orphan2, json::object(), "residents"},
      {"orphan_resident", 2, "居民#" + std::to_string(orphan) + " 无户 未挂户籍户", "resident", orphan,
       json::object(), "residents"},
      {"separated_no_address",
       2,
       "户#" + std::to_string(separated) + " 已标人户分离但未填实际住址",
       "household",
       separated,
       {{"household_no", "0103"}},
       "households"},
      {"family_conflict",
       3,
       "户#" + std::to_string(twice) + " 甲与乙都登记为户主，一户只应有一名在世户主",
       "resident",
       first_head,
       {{"household_id", twice}, {"related_id", second_head}, {"stated", "户主"}, {"inferred", ""}},
       "residents"},
      {"family_conflict",
       3,
       "户#" + std::to_string(base) + " 户主甲与甲妻的关联为“母”，按与户主关系应为“妻”",
       "resident",
       head,
       {{"household_id", base}, {"related_id", wife}, {"stated", "母"}, {"inferred", "妻"}},
       "residents"},
      {"id_card_check_char",
       3,
       "居民#" + bid + " 校验错 身份证校验位不符",
       "resident",
       bad_check,
       {{"id_card", valid_id(901).substr(0, 17) + "0"}},
       "residents"},
      {"special_unlinked", 3, "军人#" + std::to_string(vet) + " 老兵 未关联居民", "veterans", vet,
       json::object(), "veterans"},
      {"special_unlinked", 3, "党员#" + std::to_string(party) + " 党员 未关联居民", "party_members", party,
       json::object(), "party_members"},
      {"special_unlinked", 3, "低保户#" + std::to_string(dibao) + " 低保 未关联户籍户", "dibao_households",
       dibao, json::object(), "dibao_households"},
      {"vacant_ok", 4, "空挂户#" + std::to_string(vacant) + " 无在世成员（状态正常可忽略）", "household",
       vacant, json::object(), "households"},
  };

  // Each issue names its record as a person knows it: a resident or an
  // archive person by name, a household by its head, else its number.
  const std::vector<std::string> names = {"0102",   "老李",   "丙",         "丙",   "张三", "位数错",
                                          "空证",   "无证",   "户在回收站", "无户", "0103", "甲",
                                          "户主甲", "校验错", "老兵",       "党员", "低保", "no"};
  ASSERT_EQ(names.size(), expected.size());

  const json answer = get_ok("/api/quality/checkup");
  ASSERT_EQ(answer["items"].size(), expected.size()) << answer.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    // The whole item is compared, so a missing or an additional key fails as well.
    EXPECT_EQ(answer["items"][i], (json{{"type", e.type},
                                        {"severity", e.severity},
                                        {"title", e.title},
                                        {"ref_type", e.ref_type},
                                        {"ref_id", e.ref_id},
                                        {"ref_name", names[i]},
                                        {"extra", e.extra},
                                        {"goto", e.go_to}}))
        << i;
  }
  EXPECT_EQ(answer["summary"], (json{{"missing_head", 2},
                                     {"missing_id_card", 2},
                                     {"invalid_id_card", 1},
                                     {"orphan_resident", 2},
                                     {"separated_no_address", 1},
                                     {"vacant_ok", 1},
                                     {"special_unlinked", 3},
                                     {"head_name_mismatch", 3},
                                     {"id_card_check_char", 1},
                                     {"family_conflict", 2}}));
  // The vacant household, the check character and the family records
  // inform only.
  EXPECT_EQ(answer["total"], 14);
  EXPECT_EQ(answer["info_total"], 18);
  // The summary adds up to 18; less one vacant household, one check character and two family
  // conflicts, 14 issues count, and 100 - 2 * 14 = 72. The unlinked archives do count, although
  // they share severity 3 with the last two.
  EXPECT_EQ(answer["score"], 72);

  const json viewer = get_ok("/api/quality/checkup", svc().token_for("viewer"));
  // A viewer sees the first and last four characters: eight stars for this sixteen-character
  // number, ten for the eighteen-character one below.
  EXPECT_EQ(viewer["items"][5]["extra"]["id_card"], "4301********0112");
  EXPECT_EQ(viewer["items"][13]["extra"]["id_card"].get<std::string>().substr(4, 10), "**********");
}

TEST_P(CheckupTest, ScoreFallsTwoPerIssueAndChecksKeepTheirCaps) {
  json empty = get_ok("/api/quality/checkup");
  EXPECT_EQ(empty["score"], 100);
  EXPECT_EQ(empty["total"], 0);
  EXPECT_EQ(empty["items"], json::array());

  household({{"is_vacant", 1}});
  json quiet = get_ok("/api/quality/checkup");
  EXPECT_EQ(quiet["score"], 100);
  EXPECT_EQ(quiet["total"], 0);
  EXPECT_EQ(quiet["info_total"], 1);

  // Sixty serious issues leave nothing of the score.
  db::write(svc().db(), [](db::Connection& c) {
    // A well-formed number but no household gives each of them exactly one issue. 100 - 2 * 60
    // would be -20, so the score has to stop at 0.
    for (int i = 0; i < 60; ++i)
      c.exec("INSERT INTO residents (name, id_card) VALUES ('无户', %s)", {valid_id(i)});
  });
  json sixty = get_ok("/api/quality/checkup");
  EXPECT_EQ(sixty["total"], 60);
  EXPECT_EQ(sixty["score"], 0);

  // Each check stops at its limit and the answer at 500 issues.
  db::write(svc().db(), [](db::Connection& c) {
    // Residents without a household now number 60 + 250 + 250 = 560, and the two number checks
    // find 250 each, all beyond their limit of 200. The 150 veterans pass the limit of 100.
    for (int i = 0; i < 250; ++i) c.exec("INSERT INTO residents (name, id_card) VALUES ('无证', NULL)");
    for (int i = 0; i < 250; ++i) c.exec("INSERT INTO residents (name, id_card) VALUES ('位数', '12345')");
    for (int i = 0; i < 150; ++i) c.exec("INSERT INTO veterans (name) VALUES ('老兵')");
  });
  json full = get_ok("/api/quality/checkup");
  EXPECT_EQ(full["summary"]["missing_id_card"], 200);
  EXPECT_EQ(full["summary"]["invalid_id_card"], 200);
  EXPECT_EQ(full["summary"]["orphan_resident"], 200);
  EXPECT_EQ(full["summary"]["special_unlinked"], 100);
  // The totals add up the capped counts, 200 + 200 + 200 + 100, and the vacant household makes
  // 701. Cutting the items to 500 does not lower them.
  EXPECT_EQ(full["total"], 700);
  EXPECT_EQ(full["info_total"], 701);
  EXPECT_EQ(full["items"].size(), 500u);
  EXPECT_EQ(full["score"], 0);
}

// TEST_P cases are patterns until their suite is instantiated, so without this line none of them
// would run.
TAMSU_ON_BOTH_ENGINES(CheckupTest);

}  // namespace
}  // namespace tamsu::household_ops
