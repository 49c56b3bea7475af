/*
 * Works out what two residents are to each other from free-text relations to the head of their
 * household. A text is trimmed, looked up in a fixed alias table and, failing that, classified by
 * the characters it contains; infer_relation_by_head then combines two such canonical values case
 * by case. group_key and inverse_relation take link relations instead, which are trimmed but not
 * run through the aliases. An empty string means that nothing can be said. Apart from the alias
 * table, built once and then only read, no state is kept.
 */
#include "api/household_ops/relation_inference.h"

#include <initializer_list>
#include <map>

namespace tamsu::household_ops {

namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> values) {
  for (auto v : values)
    if (s == v) return true;
  return false;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool is_male(std::string_view gender) { return gender == "男"; }
bool is_female(std::string_view gender) { return gender == "女"; }

// The exact texts of the registry's relation-to-head field and their
// canonical values; texts that are their own canonical value map to
// themselves.
const std::map<std::string, std::string, std::less<>>& head_aliases() {
  // Built on the first call, which C++ makes safe between threads. std::less<> allows lookups by
  // string view; emplace keeps the first entry if a text is listed twice.
  static const std::map<std::string, std::string, std::less<>> table = [] {
    std::map<std::string, std::string, std::less<>> m;
    auto add = [&](const char* canonical, std::initializer_list<const char*> texts) {
      for (const char* t : texts) m.emplace(t, canonical);
    };
    add("户主", {"户主", "本人"});
    add("配偶", {"配偶", "妻", "妻子", "夫", "丈夫"});
    add("子", {"子", "儿子", "长子", "次子", "三子", "养子", "继子"});
    add("女", {"女", "女儿", "长女", "次女", "三女", "养女", "继女"});
    add("父", {"父", "父亲", "继父", "公公", "岳父"});
    add("母", {"母", "母亲", "继母", "婆婆", "岳母"});
    add("兄弟", {"兄弟", "兄", "弟"});
    add("姐妹", {"姐妹", "姐", "妹"});
    for (const char* self :
         {"孙子", "孙女", "外孙", "外孙女", "孙媳", "孙女婿", "儿媳", "女婿", "侄", "侄女", "外甥", "外甥女"})
      m.emplace(self, self);
    add("其他", {"伯父", "叔父", "姑母", "舅父", "姨母", "家属", "非亲属", "其他"});
    return m;
  }();
  return table;
}

// A text outside the table, by the characters it contains; the first rule
// that matches decides.
std::string classify_by_substring(std::string_view t) {
  // The order matters, because later rules test single characters that also occur inside longer
  // terms.
  if (contains(t, "户主")) return "户主";
  if ((contains(t, "妻") || contains(t, "夫") || contains(t, "配偶")) && !contains(t, "孙")) return "配偶";
  // Must precede the 孙 rule, since any text with 外孙 also contains 孙.
  if (contains(t, "外孙")) return contains(t, "女") ? "外孙女" : "外孙";
  if (contains(t, "孙")) {
    if (contains(t, "媳")) return "孙媳";
    // Tested before 女: 大孙女婿 contains both and has to become 孙女婿, not 孙女.
    if (contains(t, "婿")) return "孙女婿";
    if (contains(t, "女")) return "孙女";
    return "孙子";
  }
  if (contains(t, "儿媳")) return "儿媳";
  // Comes before the bare 女 rule, which would otherwise turn 二女婿 into a daughter.
  if (contains(t, "女婿")) return "女婿";
  if (contains(t, "父")) return "父";
  if (contains(t, "母")) return "母";
  if (contains(t, "女")) return "女";
  if (contains(t, "子")) return "子";
  if (contains(t, "兄") || contains(t, "弟")) return "兄弟";
  if (contains(t, "姐") || contains(t, "妹")) return "姐妹";
  return "";
}

std::string spouse_label(std::string_view gender) {
  if (is_female(gender)) return "妻";
  if (is_male(gender)) return "夫";
  return "配偶";
}
// An unknown gender gets the male label here, as it does in child_label and sibling_label.
std::string parent_label(std::string_view gender) { return is_female(gender) ? "母" : "父"; }
std::string child_label(std::string_view gender) { return is_female(gender) ? "女" : "子"; }

}  // namespace

bool is_child_relation(std::string_view rel) { return one_of(rel, {"子", "女"}); }
bool is_parent_relation(std::string_view rel) { return one_of(rel, {"父", "母"}); }
bool is_spouse_relation(std::string_view rel) { return one_of(rel, {"夫", "妻", "配偶"}); }

std::string trim_relation(std::string_view s) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  static constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  // Gives the byte length of one leading blank, or 0 to end the loop below. Multi-byte spaces are
  // removed whole, so no UTF-8 character is split: an ideographic space before 妻 takes off three
  // bytes.
  auto blank_at_front = [&](std::string_view v) -> std::size_t {
    if (v.empty()) return 0;
    if (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r' ||
        v.front() == '\f' || v.front() == '\v')
      return 1;
    if (v.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
    if (v.starts_with(kNoBreakSpace)) return kNoBreakSpace.size();
    return 0;
  };
  auto blank_at_back = [&](std::string_view v) -> std::size_t {
    if (v.empty()) return 0;
    if (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r' || v.back() == '\f' ||
        v.back() == '\v')
      return 1;
    if (v.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
    if (v.ends_with(kNoBreakSpace)) return kNoBreakSpace.size();
    return 0;
  };
  while (std::size_t n = blank_at_front(s)) s.remove_prefix(n);
  while (std::size_t n = blank_at_back(s)) s.remove_suffix(n);
  return std::string(s);
}

std::string normalize_head_relation(std::string_view relation) {
  const std::string t = trim_relation(relation);
  if (t.empty()) return "";
  const auto& aliases = head_aliases();
  // The exact table goes first because substrings would mislead: 侄女 contains 女 and 姨母 contains 母,
  // yet they map to 侄女 and 其他.
  if (auto it = aliases.find(t); it != aliases.end()) return it->second;
  return classify_by_substring(t);
}

// Matches exact link labels only: 子 gives 子女, while an alias such as 儿子 falls to 其他.
std::string group_key(std::string_view link_relation) {
  const std::string r = trim_relation(link_relation);
  if (is_spouse_relation(r)) return "配偶";
  if (is_child_relation(r)) return "子女";
  if (is_parent_relation(r)) return "父母";
  if (one_of(r, {"兄弟", "姐妹"})) return "兄弟姐妹";
  if (one_of(r, {"孙子", "孙女", "外孙", "外孙女", "孙", "孙媳", "孙女婿"})) return "孙子女";
  return "其他";
}

std::string sibling_label(std::string_view gender) { return is_female(gender) ? "姐妹" : "兄弟"; }

// The answer is directional and takes its gender from `other`; that of `me` is not read. For a 长子
// looking at a 次女 recorded as 女, the relations become 子 and 女, and the result is 姐妹.
std::string infer_relation_by_head(const RelationPerson& me, const RelationPerson& other) {
  if (me.id == other.id) return "";
  const std::string m = normalize_head_relation(me.relation);
  const std::string o = normalize_head_relation(other.relation);
  if (m.empty() || o.empty()) return "";
  const std::string_view g = other.gender;

  if (m == "户主") {
    if (o == "配偶") return spouse_label(g);
    if (one_of(o, {"子", "女", "父", "母", "兄弟", "姐妹", "孙子", "孙女", "外孙", "外孙女"})) return o;
    // Known relatives for whom there is no direct label, so they yield 其他 rather than the empty
    // "no statement".
    if (one_of(o, {"儿媳", "女婿", "孙媳", "孙女婿", "侄", "侄女", "外甥", "外甥女"})) return "其他";
    return "";
  }
  if (m == "配偶") {
    if (o == "户主") return is_male(g) ? "夫" : is_female(g) ? "妻" : "配偶";
    // The head's children and parents are taken as the spouse's too. The alias table has already
    // folded 公公 and 岳父 into 父, so the side is no longer known.
    if (one_of(o, {"子", "女", "父", "母"})) return o;
    return "";
  }
  if (is_child_relation(m)) {
    if (one_of(o, {"户主", "配偶"})) return parent_label(g);
    if (is_child_relation(o)) return sibling_label(g);
    return "";
  }
  if (is_parent_relation(m)) {
    if (o == "户主") return child_label(g);
    // Only a 父 and a 母 are paired as spouses; two entries of the same kind may come from different
    // sides of the family.
    if (is_parent_relation(o) && o != m) return "配偶";
    return "";
  }
  if (one_of(m, {"兄弟", "姐妹"})) {
    if (one_of(o, {"户主", "兄弟", "姐妹"})) return sibling_label(g);
    return "";
  }
  return "";
}

std::string inverse_relation(std::string_view relation, std::string_view self_gender,
                             std::string_view related_gender) {
  const std::string r = trim_relation(relation);
  const bool male = is_male(self_gender);
  const bool female = is_female(self_gender);
  if (is_spouse_relation(r)) {
    // When both are recorded with the same gender, the neutral 配偶 replaces 夫 or 妻.
    if (male) return is_male(related_gender) ? "配偶" : "夫";
    if (female) return is_female(related_gender) ? "配偶" : "妻";
    return "配偶";
  }
  if (is_child_relation(r)) return female ? "母" : "父";
  if (r == "父") return female ? "女" : "子";
  if (r == "母") return male ? "子" : "女";
  if (one_of(r, {"兄弟", "姐妹"})) return female ? "姐妹" : "兄弟";
  return "其他";
}

}  // namespace tamsu::household_ops
