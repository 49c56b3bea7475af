// The vocabulary of family relations and the rules that turn two residents'
// relations to the head of their household into the relation between them.
// Pure functions: the family links, the head change and the split all reason
// with the same tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamsu::household_ops {

// The relations the client offers for a manual link, in this order.
inline constexpr std::array<const char*, 10> kDirectRelations = {"配偶", "夫", "妻",   "子",   "女",
                                                                 "父",   "母", "兄弟", "姐妹", "其他"};

bool is_child_relation(std::string_view rel);   // 子, 女
bool is_parent_relation(std::string_view rel);  // 父, 母
bool is_spouse_relation(std::string_view rel);  // 夫, 妻, 配偶

// Without leading and trailing blanks, ideographic spaces included (a
// relation typed with a Chinese input method often carries one).
std::string trim_relation(std::string_view s);

// A relation to the head in its canonical form ("户主", "配偶", "子", "孙女",
// "其他", …), or "" when the text cannot be classified.
std::string normalize_head_relation(std::string_view relation);

// The group of a family view a link relation falls in: "配偶", "子女",
// "父母", "兄弟姐妹", "孙子女" or "其他".
std::string group_key(std::string_view link_relation);

// What one resident knows of another for the inference.
struct RelationPerson {
  std::int64_t id = 0;
  std::string relation;  // to the head of the household
  std::string gender;    // "男", "女"; anything else is unknown
};

// What `other` is to `me`, judged from their relations to the head; "" when
// the two relations say nothing about each other.
std::string infer_relation_by_head(const RelationPerson& me, const RelationPerson& other);

// When the related person is `relation` to self, what self is to the related
// person, by the genders of both.
std::string inverse_relation(std::string_view relation, std::string_view self_gender,
                             std::string_view related_gender);

// The gendered labels: a sibling, parent or child of this gender.
std::string sibling_label(std::string_view gender);

}  // namespace tamsu::household_ops
