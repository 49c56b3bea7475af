#include "api/household_ops/person_rules.h"

#include <algorithm>
#include <cstdint>

namespace tamsu::household_ops {

namespace {

// The length of the UTF-8 sequence starting with `lead`; 1 for a stray byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

std::uint32_t code_point(std::string_view seq) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(seq[i]); };
  switch (seq.size()) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3:
      return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default:
      return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  }
}

// The whitespace characters of Unicode (those a text search treats as
// blanks), including the separators ASCII keeps in its control range.
bool is_whitespace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::string without_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(s[i]));
    if (i + n > s.size()) n = 1;
    const std::string_view seq = s.substr(i, n);
    if (!is_whitespace(code_point(seq))) out.append(seq);
    i += n;
  }
  return out;
}

std::string normalized_id_card(std::string_view id_card) {
  std::string out = without_whitespace(id_card);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<CivilDate> birth_from_id_card(std::string_view id_card) {
  const std::string n = without_whitespace(id_card);
  if (n.size() != 18 || !std::all_of(n.begin(), n.begin() + 17, is_digit)) return std::nullopt;
  const std::string_view v = n;
  const CivilDate d{number(v.substr(6, 4)), number(v.substr(10, 2)), number(v.substr(12, 2))};
  if (!is_real_date(d.year, d.month, d.day)) return std::nullopt;
  return d;
}

std::optional<CivilDate> birth_of(std::string_view birth_date, std::string_view id_card) {
  if (birth_date.size() >= 10) {
    if (auto d = CivilDate::parse(birth_date.substr(0, 10))) return d;
  }
  return birth_from_id_card(id_card);
}

int age_on(const CivilDate& birth, const CivilDate& day) { return std::max(0, whole_years(birth, day)); }

const char* age_group(int age) {
  if (age < 18) return "0-17";
  if (age <= 35) return "18-35";
  if (age <= 59) return "36-59";
  return "60+";
}

bool living_status(std::string_view life_status) { return life_status.empty() || life_status == "在世"; }

std::string compact_date(const CivilDate& d) {
  std::string t = d.text();
  t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
  return t;
}

}  // namespace tamsu::household_ops
