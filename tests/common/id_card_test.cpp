// Identity numbers: normalising, reading birth date and gender from 18- and
// 15-character numbers, the check character, and the age rules.
#include "common/id_card.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tamsu {
namespace {

// A fixed "today" so that ages and the "not after today" rule do not drift.
constexpr CivilDate kToday{2024, 3, 1};

// A valid 18-character number for a birth date and sequence (the 17th
// character decides the gender), with its correct check character.
std::string valid18(const std::string& birth8, const std::string& seq3 = "123") {
  const std::string first17 = "430521" + birth8 + seq3;
  return first17 + *id_card_check_char(first17);
}

TEST(IdCardNormalize, TrimsUppercasesAndDropsEveryBlank) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"  43052119900101123x ", "43052119900101123X"},
      {"4305 2119 9001 0112 3X", "43052119900101123X"},
      {"\t430521199001011234\n", "430521199001011234"},
      {"\xE3\x80\x80"
       "4305211990\xE3\x80\x80"
       "01011234",
       "430521199001011234"},  // ideographic spaces
      {"\xC2\xA0"
       "430521199001011234",
       "430521199001011234"},  // no-break space
      {"abc", "ABC"},
      {"张三", "张三"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_id_card(in), out) << in;
}

TEST(IdCardParse, ReadsBirthDateGenderAndAgeOrNothing) {
  struct Case {
    std::string number;
    std::optional<std::string> birth;  // nothing: the number does not parse
    std::string gender;
    int age;
  };
  const std::vector<Case> cases = {
      {valid18("19900101", "123"), "1990-01-01", "男", 34},
      {valid18("19900101", "124"), "1990-01-01", "女", 34},
      // Lower-case x is upper-cased first.
      {"43052119900101002x", "1990-01-01", "女", 34},
      // The 15-digit form: "19" + two-digit year; the 15th digit gives the gender.
      {"430521800101001", "1980-01-01", "男", 44},
      {"430521800101002", "1980-01-01", "女", 44},
      // Only the 17th character decides the gender, whatever the check character.
      {"430521199001010010", "1990-01-01", "男", 34},
      {"43052119900101001X", "1990-01-01", "男", 34},
      {"430521199001010020", "1990-01-01", "女", 34},
      // A wrong check character still parses.
      {"430521199001010011", "1990-01-01", "男", 34},
      // Born today: age 0; the day before tomorrow is still today.
      {valid18("20240301"), "2024-03-01", "男", 0},
      {valid18("19000101"), "1900-01-01", "男", 124},
      // Leap day.
      {valid18("20000229"), "2000-02-29", "男", 24},
      // Not a real date, before 1900 or after today.
      {valid18("19990230"), std::nullopt, "", 0},
      {valid18("20230229"), std::nullopt, "", 0},
      {valid18("19991301"), std::nullopt, "", 0},
      {valid18("19990100"), std::nullopt, "", 0},
      {valid18("18991231"), std::nullopt, "", 0},
      {valid18("20240302"), std::nullopt, "", 0},
      {"430521990230001", std::nullopt, "", 0},
      // Wrong shapes.
      {"43052119900101A234", std::nullopt, "", 0},
      {"4305211990010112X4", std::nullopt, "", 0},
      {"43052119900101123", std::nullopt, "", 0},
      {"4305211990010112345", std::nullopt, "", 0},
      {"43052180010100X", std::nullopt, "", 0},
      {"", std::nullopt, "", 0},
      {"张三", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto p = parse_id_card(c.number, kToday);
    ASSERT_EQ(p.has_value(), c.birth.has_value());
    if (!p) continue;
    EXPECT_EQ(p->birth_date.text(), *c.birth);
    EXPECT_EQ(p->gender, c.gender);
    EXPECT_EQ(p->age, c.age);
  }
}

TEST(IdCardParse, BlanksAroundAndInsideDoNotMatter) {
  auto p = parse_id_card(" 430521 19900101 123" + std::string(1, *id_card_check_char("43052119900101123")),
                         kToday);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->birth_date, (CivilDate{1990, 1, 1}));
}

TEST(IdCardParse, HelpersAgreeWithTheParseAgainstTheLocalDate) {
  const std::string n = valid18("19800615", "111");
  EXPECT_EQ(gender_from_id_card(n), "男");
  EXPECT_EQ(birth_date_from_id_card(n), (CivilDate{1980, 6, 15}));
  EXPECT_EQ(age_from_id_card(n), whole_years({1980, 6, 15}, local_today()));
  EXPECT_EQ(gender_from_id_card("nonsense"), "");
  EXPECT_FALSE(birth_date_from_id_card("nonsense"));
  EXPECT_FALSE(age_from_id_card("nonsense"));
}

TEST(IdCardCheck, CheckCharacterFollowsGb11643) {
  // Published examples and hand-computed ones: sum of digit x weight, mod 11,
  // indexes "10X98765432".
  EXPECT_EQ(id_card_check_char("11010519491231002"), 'X');
  EXPECT_EQ(id_card_check_char("44052418800101001"), '4');
  EXPECT_EQ(id_card_check_char("00000000000000000"), '1');
  EXPECT_EQ(id_card_check_char("1101051949123100"), std::nullopt);
  EXPECT_EQ(id_card_check_char("1101051949123100A"), std::nullopt);

  const std::vector<std::pair<std::string, bool>> mismatch = {
      {"11010519491231002X", false}, {"11010519491231002x", false},  // normalised first
      {"110105194912310021", true},  {"440524188001010014", false},
      {"440524188001010015", true},  {"430521800101001", false},  // 15 digits carry no check character
      {"4405241880010100", false},                                // not a number at all: not judged
      {"44052418800101001Y", false}, {"", false},
  };
  for (const auto& [number, wrong] : mismatch) {
    EXPECT_EQ(id_card_check_mismatch(number), wrong) << number;
    // (Some of these numbers were born before 1900 and are warned of that too.)
    EXPECT_EQ(id_card_warning(number).find("身份证校验位不符") != std::string::npos, wrong) << number;
  }
}

TEST(IdCardCheck, WarningsNameAWrongBirthDateAndAWrongCheckCharacter) {
  const CivilDate today{2024, 6, 1};
  // A number with the right check character for its digits.
  const auto with_check = [](std::string first17) { return first17 + *id_card_check_char(first17); };
  struct Case {
    std::string number;
    std::string warning;
  };
  const Case cases[] = {
      {with_check("44052419800101001"), ""},
      {with_check("44052419990230001"), "身份证出生日期无效"},  // 30 February
      {with_check("44052418991231001"), "身份证出生日期无效"},  // before 1900
      {with_check("44052420240602001"), "身份证出生日期无效"},  // after today
      {with_check("44052420240601001"), ""},                    // born today
      {"440524199902300011", "身份证出生日期无效；身份证校验位不符"},
      {"110105194912310021", "身份证校验位不符"},
      {"440524991301001", "身份证出生日期无效"},  // 15 digits: month 13
      {"440524800101001", ""},
      {"4405241980", ""},  // not a number's shape: not judged
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(id_card_warning(c.number, today), c.warning) << c.number;
    EXPECT_EQ(id_card_date_invalid(c.number, today), c.warning.starts_with("身份证出生日期无效")) << c.number;
  }
}

TEST(Age, WholeYearsTurnOnTheBirthdayIncludingLeapDays) {
  struct Case {
    CivilDate birth, today;
    int years;
  };
  const std::vector<Case> cases = {
      {{1990, 3, 1}, {2024, 2, 29}, 33},  // the day before the birthday
      {{1990, 3, 1}, {2024, 3, 1}, 34},   // on the birthday
      {{1990, 3, 1}, {2024, 3, 2}, 34},
      {{2000, 2, 29}, {2023, 2, 28}, 22},  // leap-day birthday in a common year: not yet on the 28th
      {{2000, 2, 29}, {2023, 3, 1}, 23},
      {{2000, 2, 29}, {2024, 2, 29}, 24},
      {{2000, 2, 29}, {2024, 2, 28}, 23},
      {{2024, 3, 2}, {2024, 3, 1}, -1},  // after today
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.birth.text() + " on " + c.today.text());
    EXPECT_EQ(whole_years(c.birth, c.today), c.years);
  }
}

TEST(Age, ResidentAgeFromBirthDateElseFromTheNumber) {
  struct Case {
    std::string birth_date, id_card;
    std::optional<int> age;
  };
  const std::vector<Case> cases = {
      {"1990-03-01", "", 34},
      {"1990-03-02", "", 33},
      {"1990-03-01 00:00:00", "", 34},          // first 10 characters
      {"2030-01-01", "", 0},                    // a future birth date counts as 0
      {"1990-02-30", valid18("19800101"), 44},  // unreadable date: the number decides
      {"", valid18("19800101"), 44},
      {"", "  " + valid18("19800301") + " ", 44},  // trimmed
      {"", valid18("19800302"), 43},
      // The number's characters 7-14 only need to be a date giving 0..120.
      {"", "43052119800101", 44},
      {"", "430521190001011234", std::nullopt},  // 124 years
      {"", "430521190401011234", 120},
      {"", "430521203001011234", std::nullopt},  // not born yet
      {"", "430521198002301234", std::nullopt},
      {"", "430521800101001", std::nullopt},  // 15 digits: no date in 7-14
      {"", "张三李四王五赵六钱七孙八", std::nullopt},
      {"", "张三19800101123", std::nullopt},  // characters, not bytes: 7-14 is "01010112"
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.birth_date + " / " + c.id_card);
    EXPECT_EQ(resident_age(c.birth_date, c.id_card, kToday), c.age);
  }
}

TEST(CivilDateParse, AcceptsOnlyRealDates) {
  EXPECT_EQ(CivilDate::parse("2024-02-29"), (CivilDate{2024, 2, 29}));
  for (const char* bad :
       {"2023-02-29", "2024-13-01", "2024-00-10", "2024-1-01", "24-01-01", "2024/01/01", "", "abcd-ef-gh"})
    EXPECT_FALSE(CivilDate::parse(bad)) << bad;
}

}  // namespace
}  // namespace tamsu
