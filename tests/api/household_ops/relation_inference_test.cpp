// The relation vocabulary as tables of cases: every text of the alias table,
// the substring rules in their order, the group keys, the inference matrix
// and the inverse table with its gender cases.
#include "api/household_ops/relation_inference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsu::household_ops {
namespace {

// Each row lists texts that must collapse to the canonical value on its left. In-laws fold into
// the parents, so 公公 and 岳父 both give 父, and 伯父, 家属 and 非亲属 share 其他.
TEST(HeadRelation, EveryAliasMapsToItsCanonicalValue) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"户主", {"户主", "本人"}},
      {"配偶", {"配偶", "妻", "妻子", "夫", "丈夫"}},
      {"子", {"子", "儿子", "长子", "次子", "三子", "养子", "继子"}},
      {"女", {"女", "女儿", "长女", "次女", "三女", "养女", "继女"}},
      {"父", {"父", "父亲", "继父", "公公", "岳父"}},
      {"母", {"母", "母亲", "继母", "婆婆", "岳母"}},
      {"兄弟", {"兄弟", "兄", "弟"}},
      {"姐妹", {"姐妹", "姐", "妹"}},
      {"其他", {"伯父", "叔父", "姑母", "舅父", "姨母", "家属", "非亲属", "其他"}},
  };
  // EXPECT, unlike ASSERT, lets the loop go on after a mismatch, so one run names each failing
  // text.
  for (const auto& [canonical, texts] : table)
    for (const auto& t : texts) EXPECT_EQ(normalize_head_relation(t), canonical) << t;
  // Grandchildren, children-in-law and nephews or nieces are canonical values themselves and come
  // back unchanged. Folding them into 子 or 女 would break the inference matrix, where 户主 asking
  // about 孙女 gets 孙女 and not 女.
  for (const char* self :
       {"孙子", "孙女", "外孙", "外孙女", "孙媳", "孙女婿", "儿媳", "女婿", "侄", "侄女", "外甥", "外甥女"})
    EXPECT_EQ(normalize_head_relation(self), self);
}

// The text is trimmed, then looked up whole in the table, and the substring rules see it if the
// lookup fails. That is why 侄女 stays 侄女 in the table test while 侄女儿 falls through to rule 7 and
// becomes 女. Many texts match several rules, so reordering the rules changes results.
TEST(HeadRelation, TextsOutsideTheTableFollowTheFirstMatchingRule) {
  // An empty result means nothing matched. It differs from 其他, which is a value of the table: 非亲属
  // gives 其他, but 同事 gives the empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {" 户主 ", "户主"},                      // trimmed, then the table
      {"\xE3\x80\x80妻\xE3\x80\x80", "配偶"},  // ideographic spaces trimmed too
      {"原户主", "户主"},                      // rule 1
      {"户主之妻", "户主"},                    // rule 1 before rule 2
      {"前妻", "配偶"},                        // rule 2
      {"姐夫", "配偶"},                        // rule 2 before rule 8
      {"孙媳妇", "孙媳"},                      // 孙 stops rule 2; rule 4
      {"外孙女儿", "外孙女"},                  // rule 3
      {"外孙子", "外孙"},                      // rule 3
      {"曾孙女婿", "孙女婿"},                  // rule 4: 婿 before 女
      {"曾孙女", "孙女"},                      // rule 4
      {"曾孙", "孙子"},                        // rule 4
      {"大儿媳", "儿媳"},                      // rule 5
      {"二女婿", "女婿"},                      // rule 5 before rule 7
      {"祖父", "父"},                          // rule 6
      {"外祖母", "母"},                        // rule 6
      {"侄子", "子"},                          // rule 7
      {"侄女儿", "女"},                        // rule 7
      {"堂兄", "兄弟"},                        // rule 8
      {"表妹", "姐妹"},                        // rule 8
      {"同事", ""},                            // rule 9
      {"ABC", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(normalize_head_relation(text), want) << text;
}

// group_key trims its input but does not resolve aliases: " 母 " lands in 父母, while 母亲, an alias in
// the table above, falls to 其他. Empty text also gets 其他, so it still has a group.
TEST(HeadRelation, GroupKeysOfLinkRelations) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"配偶", "配偶"},     {"夫", "配偶"},     {"妻", "配偶"},     {"子", "子女"},
      {"女", "子女"},       {"父", "父母"},     {"母", "父母"},     {"兄弟", "兄弟姐妹"},
      {"姐妹", "兄弟姐妹"}, {"孙子", "孙子女"}, {"孙女", "孙子女"}, {"外孙", "孙子女"},
      {"外孙女", "孙子女"}, {"孙", "孙子女"},   {"孙媳", "孙子女"}, {"孙女婿", "孙子女"},
      {" 母 ", "父母"},     {"其他", "其他"},   {"儿媳", "其他"},   {"母亲", "其他"},
      {"", "其他"},
  };
  for (const auto& [rel, want] : cases) EXPECT_EQ(group_key(rel), want) << rel;
}

// infer_relation_by_head answers what the other person is to the asker, judging from how both
// relate to the head. Aliases are accepted on either side: 本人 asks as 户主 does, and 长女 is
// understood as 女.
TEST(RelationInference, TheMatrixOfRelationsToTheHead) {
  // me and other hold each person's relation to the head; want is what other is to me, with the
  // empty string when nothing can be inferred.
  struct Case {
    std::string me, other, other_gender, want;
  };
  // Gender settles what the relation leaves open, and it outweighs the text: 妻子 recorded as 男
  // gives 夫. With unknown gender a spouse stays 配偶, but a parent or child falls back to the male
  // word, as in 子 asking about 配偶 giving 父. For the head, 儿媳 gives 其他 while 伯父 gives nothing,
  // although 伯父 itself normalizes to 其他.
  const std::vector<Case> cases = {
      // The head asking.
      {"户主", "配偶", "女", "妻"},
      {"户主", "妻子", "男", "夫"},
      {"户主", "配偶", "未知", "配偶"},
      {"户主", "配偶", "", "配偶"},
      {"户主", "儿子", "男", "子"},
      {"户主", "长女", "女", "女"},
      {"户主", "公公", "男", "父"},  // the father-in-law counts as the father
      {"户主", "婆婆", "女", "母"},
      {"户主", "弟", "男", "兄弟"},
      {"户主", "妹", "女", "姐妹"},
      {"户主", "孙子", "男", "孙子"},
      {"户主", "孙女", "女", "孙女"},
      {"户主", "外孙", "男", "外孙"},
      {"户主", "外孙女", "女", "外孙女"},
      {"户主", "儿媳", "女", "其他"},
      {"户主", "女婿", "男", "其他"},
      {"户主", "孙媳", "女", "其他"},
      {"户主", "孙女婿", "男", "其他"},
      {"户主", "侄", "男", "其他"},
      {"户主", "侄女", "女", "其他"},
      {"户主", "外甥", "男", "其他"},
      {"户主", "外甥女", "女", "其他"},
      {"户主", "伯父", "男", ""},
      {"户主", "家属", "女", ""},
      {"户主", "户主", "男", ""},
      {"本人", "妻", "女", "妻"},
      // The spouse asking.
      {"配偶", "户主", "男", "夫"},
      {"妻", "户主", "女", "妻"},
      {"配偶", "户主", "未知", "配偶"},
      {"配偶", "子", "男", "子"},
      {"配偶", "女", "女", "女"},
      {"配偶", "父", "男", "父"},
      {"配偶", "母", "女", "母"},
      {"配偶", "兄弟", "男", ""},
      {"配偶", "孙子", "男", ""},
      // A child asking.
      {"子", "户主", "男", "父"},
      {"女", "户主", "女", "母"},
      {"子", "配偶", "女", "母"},  // a step-mother too
      {"子", "配偶", "未知", "父"},
      {"女", "子", "男", "兄弟"},
      {"子", "女", "女", "姐妹"},
      {"子", "子", "", "兄弟"},
      {"子", "父", "男", ""},  // a child and the head's parent: nothing
      {"子", "孙子", "男", ""},
      // A parent asking.
      {"父", "户主", "男", "子"},
      {"母", "户主", "女", "女"},
      {"父", "户主", "", "子"},
      {"父", "母", "女", "配偶"},
      {"母", "父", "男", "配偶"},
      {"父", "父", "男", ""},  // two fathers: nothing
      {"母", "母", "女", ""},
      {"父", "子", "男", ""},
      // A sibling asking.
      {"兄弟", "户主", "女", "姐妹"},
      {"姐妹", "户主", "男", "兄弟"},
      {"兄", "妹", "女", "姐妹"},
      {"姐", "弟", "男", "兄弟"},
      {"兄弟", "配偶", "女", ""},
      // Everyone else.
      {"孙子", "孙女", "女", ""},
      {"儿媳", "户主", "男", ""},
      {"伯父", "户主", "男", ""},
      {"", "户主", "男", ""},
      {"户主", "", "男", ""},
      {"同事", "户主", "男", ""},
  };
  // Ids run on across the cases, 1 and 2 for the first, 3 and 4 for the second, because two people
  // with equal ids are taken as the same person and would give an empty result.
  int id = 1;
  for (const auto& c : cases) {
    const RelationPerson me{id++, c.me, "男"};
    const RelationPerson other{id++, c.other, c.other_gender};
    EXPECT_EQ(infer_relation_by_head(me, other), c.want) << c.me << " / " << c.other << " " << c.other_gender;
  }
  // One person is nothing to themselves; a missing id counts as 0.
  EXPECT_EQ(infer_relation_by_head({7, "户主", "男"}, {7, "配偶", "女"}), "");
  // With distinct ids this pair gives 妻, as in the first row of the matrix, so the equal ids alone
  // explain the empty result.
  EXPECT_EQ(infer_relation_by_head({0, "户主", "男"}, {0, "配偶", "女"}), "");
}

// inverse_relation turns a link around: relation says what the related person is to self, and the
// result says what self is to them. If a woman's link reads 父, she is that person's 女.
TEST(RelationInference, TheInverseTableWithItsGenderCases) {
  // self and related are the genders of the two people, not their names or relations.
  struct Case {
    std::string relation, self, related, want;
  };
  // The result follows the gender of self. When that is unknown, 子 and 女 turn into 父, 父 into 子 and
  // 母 into 女, so the fallback is not male throughout. For spouses the related gender counts too:
  // equal genders, or an unknown self, give the neutral 配偶, while an unknown related person still
  // leaves 夫 or 妻.
  const std::vector<Case> cases = {
      {"配偶", "男", "女", "夫"},     {"夫", "男", "女", "夫"},       {"妻", "女", "男", "妻"},
      {"配偶", "男", "男", "配偶"},   {"妻", "男", "男", "配偶"},     {"配偶", "女", "女", "配偶"},
      {"夫", "女", "女", "配偶"},     {"配偶", "男", "未知", "夫"},   {"配偶", "女", "", "妻"},
      {"配偶", "未知", "女", "配偶"}, {"妻", "", "男", "配偶"},       {"子", "男", "男", "父"},
      {"女", "女", "男", "母"},       {"子", "未知", "男", "父"},     {"女", "", "女", "父"},
      {"父", "男", "男", "子"},       {"父", "女", "男", "女"},       {"父", "未知", "男", "子"},
      {"母", "男", "女", "子"},       {"母", "女", "女", "女"},       {"母", "未知", "女", "女"},
      {"母", "", "女", "女"},         {"兄弟", "男", "男", "兄弟"},   {"姐妹", "女", "女", "姐妹"},
      {"兄弟", "女", "男", "姐妹"},   {"姐妹", "未知", "女", "兄弟"}, {" 母 ", "男", "女", "子"},  // trimmed
      {"孙子", "男", "男", "其他"},   {"其他", "女", "男", "其他"},   {"母亲", "男", "女", "其他"},
      {"", "男", "女", "其他"},
  };
  // As in group_key, the relation is trimmed but aliases are not resolved, so 母亲 gives 其他.
  for (const auto& c : cases)
    EXPECT_EQ(inverse_relation(c.relation, c.self, c.related), c.want)
        << c.relation << " self " << c.self << " related " << c.related;
}

}  // namespace
}  // namespace tamsu::household_ops
