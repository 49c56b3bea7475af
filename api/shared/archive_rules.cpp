#include "api/shared/archive_rules.h"

#include "api/util/text.h"

namespace tamsu {

namespace {

// Without ASCII blanks and ideographic spaces (U+3000).
std::string without_blanks(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i).starts_with("\xE3\x80\x80")) {
      i += 3;
      continue;
    }
    const char c = s[i++];
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    out.push_back(c);
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct PartyAlias {
  const char* text;
  const char* state;
};
constexpr PartyAlias kPartyAliases[] = {
    {"", "正式党员"},
    {"正式", "正式党员"},
    {"正式党员", "正式党员"},
    {"预备", "预备党员"},
    {"预备党员", "预备党员"},
    {"积极分子", "入党积极分子"},
    {"入党积极分子", "入党积极分子"},
    {"极积分子", "入党积极分子"},
    {"发展对象", "入党积极分子"},
};

}  // namespace

std::string normalize_veteran_status(std::string_view status) {
  const std::string s = text::trim(status);
  return s == "现役" || s == "现役军人" ? "现役军人" : "退役军人";
}

bool is_grade_12_disability(std::string_view level) {
  const std::string s = without_blanks(text::trim(level));
  if (s.empty()) return false;
  for (const char* part : {"一级", "二级", "1级", "2级", "一等", "二等", "壹级", "贰级", "Ⅰ级", "Ⅱ级"})
    if (s.find(part) != std::string::npos) return true;
  for (const char* whole : {"一", "二", "1", "2", "Ⅰ", "Ⅱ", "I", "II"})
    if (s == whole) return true;
  // A lone 1 or 2 at the end or before "级" ("2", "残疾2级"), but not the 2 of "12".
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '1' && s[i] != '2') continue;
    if (i > 0 && is_digit(s[i - 1])) continue;
    if (i + 1 == s.size() || std::string_view(s).substr(i + 1).starts_with("级")) return true;
  }
  return false;
}

const std::vector<std::string>& party_statuses() {
  static const std::vector<std::string> states = {"正式党员", "预备党员", "入党积极分子"};
  return states;
}

std::string normalize_party_status(std::string_view status) {
  const std::string s = text::trim(status);
  for (const auto& a : kPartyAliases)
    if (s == a.text) return a.state;
  return "正式党员";
}

std::vector<std::string> party_status_aliases(std::string_view state) {
  std::vector<std::string> out;
  for (const auto& a : kPartyAliases)
    if (state == a.state) out.emplace_back(a.text);
  return out;
}

}  // namespace tamsu
