/*
 * Turns the raw texts of a resident row into values that can be compared and counted. Identity
 * numbers pass through whitespace removal first, then either have their letters upper-cased or
 * give up the birth date inside them. A stored birth date is tried before that one, and the
 * resulting date leads to an age and then to a report group. The functions keep no state, so they
 * can be called in any order.
 */
#include "api/household_ops/person_rules.h"

#include <algorithm>

namespace tamsu::household_ops {

namespace {

// The whitespace characters of Unicode beyond ASCII (those a text search
// treats as blanks), as UTF-8: U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F and the ideographic space U+3000.
constexpr std::string_view kWideSpaces[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
                                            "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
                                            "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                            "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                            "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// ASCII whitespace, with the separators Unicode also counts (0x1C-0x1F).
bool ascii_whitespace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

// The length of the wide space starting at `rest`, or 0.
std::size_t wide_space_at(std::string_view rest) {
  // `rest` must not be empty. Each listed space starts with a byte of 0xC2 or above, so
  // continuation bytes (0x80-0xBF) leave here without a search.
  if (static_cast<unsigned char>(rest.front()) < 0xC2) return 0;
  for (std::string_view w : kWideSpaces)
    if (rest.starts_with(w)) return w.size();
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects digits only and few of them: there is no check for other characters or for overflow. The
// callers here pass two or four.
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
    const auto c = static_cast<unsigned char>(s[i]);
    if (ascii_whitespace(c)) {
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? wide_space_at(s.substr(i)) : 0) {
      i += n;
    } else {
      // Other multi-byte characters are copied byte by byte and come out whole, because their
      // continuation bytes never match a space.
      out.push_back(s[i++]);
    }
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
  // The length is tested first, so that begin() + 17 stays inside the text. The 18th character may
  // be anything, such as the letter X.
  if (n.size() != 18 || !std::all_of(n.begin(), n.begin() + 17, is_digit)) return std::nullopt;
  const std::string_view v = n;
  // Characters 6 to 13 hold the date: "19900307" there gives year 1990, month 3, day 7.
  const CivilDate d{number(v.substr(6, 4)), number(v.substr(10, 2)), number(v.substr(12, 2))};
  if (!is_real_date(d.year, d.month, d.day)) return std::nullopt;
  return d;
}

std::optional<CivilDate> birth_of(std::string_view birth_date, std::string_view id_card) {
  // "1990-03-07 00:00:00" is cut to "1990-03-07". A shorter text, or one that does not parse,
  // falls through to the identity number.
  if (birth_date.size() >= 10) {
    if (auto d = CivilDate::parse(birth_date.substr(0, 10))) return d;
  }
  return birth_from_id_card(id_card);
}

// A birth after `day` would give a negative count, which becomes 0.
int age_on(const CivilDate& birth, const CivilDate& day) { return std::max(0, whole_years(birth, day)); }

// Both ends of a group belong to it: 35 is "18-35" and 36 is "36-59". The population report looks
// its columns up by these exact texts.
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
