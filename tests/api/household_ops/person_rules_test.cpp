// The rules the analyses read residents by: blanks of every kind leave names
// and numbers, birth dates come from the stored date or an 18-character
// number only, ages never fall below 0, and the age groups' bounds.
#include "api/household_ops/person_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tamsu::household_ops {
namespace {

TEST(PersonRules, WhitespaceOfEveryKindLeavesNamesAndNumbers) {
  struct Case {
    std::string in, name, number;
  };
  const std::vector<Case> cases = {
      {"张 三", "张三", "张三"},
      {"\t张\xE3\x80\x80三\xC2\xA0\n", "张三", "张三"},  // tab, ideographic and no-break space
      {"李\xE2\x80\x83四\xE2\x80\xAF", "李四", "李四"},  // em space, narrow no-break space
      {"43012419900101123x", "43012419900101123x", "43012419900101123X"},
      {"430124 19900101 123X", "43012419900101123X", "43012419900101123X"},
      {"\xE3\x80", "\xE3\x80", "\xE3\x80"},                          // a cut sequence is kept as it is
      {"王\xE2\x80\x8B五", "王\xE2\x80\x8B五", "王\xE2\x80\x8B五"},  // a zero-width space is no blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalized_name(c.in), c.name) << c.in;
    EXPECT_EQ(normalized_id_card(c.in), c.number) << c.in;
  }
}

TEST(PersonRules, BirthDatesComeFromTheStoredDateOrAnEighteenCharacterNumber) {
  struct Case {
    std::string birth_date, id_card;
    std::optional<std::string> birth;
  };
  const std::vector<Case> cases = {
      {"1990-05-01", "430124200001011234", "1990-05-01"},
      {"1990-05-01 00:00:00", "", "1990-05-01"},
      {"", "430124200001011234", "2000-01-01"},
      {"", " 430124 20000101123X ", "2000-01-01"},
      {"1999-02-30", "430124200001011234", "2000-01-01"},  // an impossible stored date: the number's
      {"", "430124199902301234", std::nullopt},            // an impossible date in the number
      {"", "430124800101123", std::nullopt},               // 15 digits give none here
      {"", "43012419900101X234", std::nullopt},            // a letter among the first 17
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto b = birth_of(c.birth_date, c.id_card);
    EXPECT_EQ(b ? std::optional(b->text()) : std::nullopt, c.birth) << c.birth_date << " / " << c.id_card;
  }
}

TEST(PersonRules, AgesAndAgeGroups) {
  const CivilDate birth{2000, 3, 1};
  EXPECT_EQ(age_on(birth, {2018, 2, 28}), 17);
  EXPECT_EQ(age_on(birth, {2018, 3, 1}), 18);
  EXPECT_EQ(age_on(birth, {1999, 1, 1}), 0);  // born after the day
  const std::vector<std::pair<int, std::string>> groups = {{0, "0-17"},   {17, "0-17"},  {18, "18-35"},
                                                           {35, "18-35"}, {36, "36-59"}, {59, "36-59"},
                                                           {60, "60+"},   {120, "60+"}};
  for (const auto& [age, group] : groups) EXPECT_EQ(age_group(age), group) << age;
  EXPECT_TRUE(living_status(""));
  EXPECT_TRUE(living_status("在世"));
  EXPECT_FALSE(living_status("去世"));
  EXPECT_EQ(compact_date({2026, 12, 13}), "20261213");
}

}  // namespace
}  // namespace tamsu::household_ops
