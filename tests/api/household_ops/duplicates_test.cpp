// The duplicate finder on a small registry whose groups are known: each rule
// with the cases that keep or drop a group, the answer order, the cap, and
// masked numbers for viewers, on both database engines.
#include "api/household_ops/duplicates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/household_ops/household_ops_test.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;
using Ids = std::vector<std::int64_t>;

// Feeds residents and households into the tables and compares the groups that
// /api/quality/duplicates answers with the ids noted while inserting. A case first inserts the
// rows that should form a group next to near misses that should not, then makes one request and
// checks type, key, order and members together. Since the finder reads the whole registry, each
// added row must be weighed against all four rules and not just the one it was written for.
class DuplicatesTest : public HouseholdOpsTest {
 protected:
  // Writes the row as given, so blanks, a lower-case x or a null status reach the finder
  // unchanged. Keys in `extra` are added to the name and number and would replace them if
  // repeated.
  std::int64_t person(const std::string& name, const std::string& id_card,
                      const json& extra = json::object()) {
    json row = {{"name", name}, {"id_card", id_card}};
    row.update(extra);
    return insert("residents", row);
  }
  // Each call makes a new house as well, so two households with the same address have different
  // house ids and can be matched by the address text alone.
  std::int64_t household_at(const std::string& address, const std::string& no = "") {
    return insert("households",
                  {{"house_id", insert("houses", {{"address", address}})}, {"household_no", no}});
  }
  // Keeps the order of the answer, so comparing the result checks the order of the members too.
  static Ids ids_of(const json& group) {
    Ids out;
    for (const auto& i : group["items"]) out.push_back(i["id"].get<std::int64_t>());
    return out;
  }
};

TEST_P(DuplicatesTest, RulesFindTheirGroupsInAnswerOrder) {
  // Identity numbers that differ only by a blank or a lower-case x are one.
  const std::int64_t hz = household_at("枫树湾12号", "0101");
  // Every field of the answer's entry is filled here for the full comparison below; the null life
  // status is there to be read as "在世".
  const std::int64_t a1 = person("张 三", "430124199001011234",
                                 {{"birth_date", "1990-01-01"},
                                  {"phone", "138 1234 5678"},
                                  {"household_id", hz},
                                  {"gender", "男"},
                                  {"relation", "户主"},
                                  {"life_status", nullptr}});
  const std::int64_t a2 = person("张三", "430124 199001011234");
  // Were the recycled row counted, the first group would have three members.
  person("张三", "430124199001011234", {{"deleted_at", "2024-01-01 08:00:00"}});
  // The two names differ on purpose: the identity rule looks at the number alone, and its key
  // carries the upper-case X.
  const std::int64_t b1 = person("钱一", "43012419900101123X");
  const std::int64_t b2 = person("钱二", "43012419900101123x");
  // Unlike the address rule, the identity rule also takes the deceased.
  const std::int64_t k1 = person("故人", "430124196001011111", {{"life_status", "去世"}});
  const std::int64_t k2 = person("今人", "430124196001011111");
  // Equal numbers, but ten digits are too few to count as an identity number.
  person("短号甲", "4301241990");
  person("短号乙", "4301241990");
  // Same name and birth date: a group only with different (or missing) numbers.
  const std::int64_t c1 = person("李四", "430124198505051111", {{"birth_date", "1985-05-05"}});
  // No birth date is stored, so it has to come from the number: digits 7 to 14 are 19850505, which
  // gives 1985-05-05 and matches the row before.
  const std::int64_t c2 = person("李四", "430124198505052222");
  // Same name and phone tail: a group unless exactly one number is among them.
  person("王五", "430124197001011111", {{"phone", "13900001234"}});
  // Both phones end in 1234 once the dashes are ignored, but one row has a number and the other
  // has none, so the pair is dropped.
  person("王五", "", {{"phone", "158-0000-1234"}});
  // The numbers give different birth dates, 1971-01-01 and 1972-02-02, so this pair is found by
  // the phone rule and not by name and birth.
  const std::int64_t e1 = person("赵六", "430124197101011111", {{"phone", "13700005678"}});
  const std::int64_t e2 = person("赵六", "430124197202022222", {{"phone", "18800005678"}});
  // Neither has a number, which keeps the pair; the blank inside the second name is ignored.
  const std::int64_t f1 = person("孙七", "", {{"phone", "1300009999"}});
  const std::int64_t f2 = person("孙 七", "", {{"phone", "1500009999"}});
  // Three digits do not make a four-digit tail, so equal phones are not enough here.
  person("周短", "", {{"phone", "123"}});
  person("周短", "", {{"phone", "123"}});
  // Namesakes at one address: only in different households, only the living.
  const std::int64_t same = household_at("枫树湾12号");
  person("吴八", "", {{"household_id", same}});
  person("吴八", "", {{"household_id", same}});
  // The padding is trimmed before addresses are compared, and the group's key shows the trimmed
  // text.
  const std::int64_t g1 = household_at(" 樟树屋三号 ");
  const std::int64_t g2 = household_at("樟树屋三号");
  const std::int64_t z1 = person("郑九", "", {{"household_id", g1}});
  const std::int64_t z2 = person("郑九", "", {{"household_id", g2}});
  // With one of the two deceased, a single living namesake is left and no group forms.
  person("冯十", "", {{"household_id", g1}, {"life_status", "去世"}});
  person("冯十", "", {{"household_id", g2}});
  // An address of two characters is too short to be compared.
  const std::int64_t s1 = household_at("短址");
  const std::int64_t s2 = household_at("短址");
  person("陈十一", "", {{"household_id", s1}});
  person("陈十一", "", {{"household_id", s2}});

  const json answer = get_ok("/api/quality/duplicates");
  struct Expected {
    std::string type;
    int severity;
    std::string title;
    std::string key;
    Ids ids;
  };
  // Groups come by severity, then rule. Within a rule they follow the order of insertion here and
  // not the key: the number with 1960 sorts first as text but stands third.
  const std::vector<Expected> expected = {
      {"exact_id_card", 1, "身份证完全相同（2人）", "430124199001011234", {a1, a2}},
      {"exact_id_card", 1, "身份证完全相同（2人）", "43012419900101123X", {b1, b2}},
      {"exact_id_card", 1, "身份证完全相同（2人）", "430124196001011111", {k1, k2}},
      {"name_birth", 2, "同名同生日疑似同一人（2人）", "李四|1985-05-05", {c1, c2}},
      {"name_phone_tail", 3, "同名且手机尾号相同（2人）", "赵六|5678", {e1, e2}},
      {"name_phone_tail", 3, "同名且手机尾号相同（2人）", "孙七|9999", {f1, f2}},
      {"same_addr_name", 3, "同址不同户同名：郑九", "樟树屋三号|郑九", {z1, z2}},
  };
  // Stops the test on a mismatch, because the loop below indexes the answer by the expected
  // positions.
  ASSERT_EQ(answer["groups"].size(), expected.size()) << answer.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& g = answer["groups"][i];
    EXPECT_EQ(g["type"], expected[i].type) << i;
    EXPECT_EQ(g["severity"], expected[i].severity) << i;
    EXPECT_EQ(g["title"], expected[i].title) << i;
    EXPECT_EQ(g["key"], expected[i].key) << i;
    EXPECT_EQ(ids_of(g), expected[i].ids) << i;
  }
  EXPECT_EQ(answer["total_groups"], 7);
  EXPECT_EQ(answer["summary"],
            (json{{"exact_id_card", 3}, {"name_birth", 1}, {"name_phone_tail", 2}, {"same_addr_name", 1}}));

  // Name and phone are answered as stored, with their blanks, although the rules compare them
  // without.
  EXPECT_EQ(answer["groups"][0]["items"][0], (json{{"id", a1},
                                                   {"name", "张 三"},
                                                   {"id_card", "430124199001011234"},
                                                   {"phone", "138 1234 5678"},
                                                   {"gender", "男"},
                                                   {"birth_date", "1990-01-01"},
                                                   {"relation", "户主"},
                                                   {"household_id", hz},
                                                   {"household_no", "0101"},
                                                   {"house_address", "枫树湾12号"},
                                                   {"life_status", "在世"}}));
  const json& a2_brief = answer["groups"][0]["items"][1];
  EXPECT_EQ(a2_brief["birth_date"], "1990-01-01");  // from the number
  // A resident without a household gets null here, not an empty string.
  EXPECT_TRUE(a2_brief["household_no"].is_null());
  EXPECT_EQ(answer["groups"][2]["items"][0]["life_status"], "去世");

  const json viewer = get_ok("/api/quality/duplicates", svc().token_for("viewer"));
  // The key of an identity group is itself an identity number, so it has to be masked like the
  // field: four digits, ten stars, four digits.
  EXPECT_EQ(viewer["groups"][0]["key"], "4301**********1234");
  EXPECT_EQ(viewer["groups"][0]["items"][0]["id_card"], "4301**********1234");
  EXPECT_EQ(viewer["groups"][0]["items"][0]["phone"], "138****5678");
  // A key made of name and birth date holds no number and stays readable.
  EXPECT_EQ(viewer["groups"][3]["key"], "李四|1985-05-05");
}

// Two rows share number, name and birth date; the third shares name and birth date but has no
// number. While it exists, the second group says more than the first; once it is deleted, that
// group would repeat the identity group and is dropped.
TEST_P(DuplicatesTest, SameNumberAndBirthIsOneIdentityGroupOnly) {
  const std::int64_t a = person("刘一", "430124198001011234", {{"birth_date", "1980-01-01"}});
  const std::int64_t b = person("刘一", "430124198001011234", {{"birth_date", "1980-01-01"}});
  const std::int64_t c = person("刘一", "", {{"birth_date", "1980-01-01"}});
  json answer = get_ok("/api/quality/duplicates");
  ASSERT_EQ(answer["groups"].size(), 2u) << answer.dump(1);
  EXPECT_EQ(ids_of(answer["groups"][0]), (Ids{a, b}));
  // With one member lacking the number, the name and birth group stands.
  EXPECT_EQ(answer["groups"][1]["type"], "name_birth");
  EXPECT_EQ(ids_of(answer["groups"][1]), (Ids{a, b, c}));
  sql_exec("DELETE FROM residents WHERE id=%s", {c});
  answer = get_ok("/api/quality/duplicates");
  // The rule stays in the summary with 0; a missing key would read as null and fail.
  EXPECT_EQ(answer["summary"]["name_birth"], 0);
}

// Inserts 201 pairs, one more than the answer carries. The eight digits added from 10000000
// upwards complete an 18-digit number whose day is 00, so no birth date can be read from it and
// the shared name adds no group of its own.
TEST_P(DuplicatesTest, AnswerCarriesTheFirstTwoHundredGroups) {
  db::write(svc().db(), [](db::Connection& c) {
    for (int i = 0; i < 201; ++i)
      for (int copy = 0; copy < 2; ++copy)
        c.exec("INSERT INTO residents (name, id_card) VALUES ('同名', %s)",
               {"4301241990" + std::to_string(10000000 + i)});
  });
  const json answer = get_ok("/api/quality/duplicates");
  EXPECT_EQ(answer["total_groups"], 201);
  EXPECT_EQ(answer["summary"]["exact_id_card"], 201);
  // The cap cuts the list alone; the total and the summary above still count all 201.
  EXPECT_EQ(answer["groups"].size(), 200u);
  EXPECT_EQ(answer["groups"][0]["key"], "430124199010000000");
}

TAMSU_ON_BOTH_ENGINES(DuplicatesTest);

}  // namespace
}  // namespace tamsu::household_ops
