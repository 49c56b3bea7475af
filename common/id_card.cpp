/*
 * Reads identity numbers by normalising the text, slicing it by its shape and testing the birth
 * date against the calendar and a given day. The getters for gender, birth date and age and the
 * date warning all go through parse_id_card, while the check character is judged apart, so a
 * mismatch does not stop parsing. resident_age takes a looser path that looks at eight characters
 * only. The overloads without a `today` read the local clock on each call, and nothing is kept
 * between calls.
 */
#include "common/id_card.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace tamsu {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  // Empty text is refused, so a missing field cannot pass as the number 0.
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Needs text already checked to be digits, and short enough for an int; the longest slice passed
// in here has four.
int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

bool is_ascii_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// UTF-8 of the blanks a number picks up when pasted from documents and web
// pages: the ideographic space (U+3000) and the no-break space (U+00A0).
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// The birth date and gender digit of a well-formed normalised number.
struct Shape {
  int year, month, day;
  char gender_digit;
};

std::optional<Shape> shape_of(std::string_view n) {
  // Counted from 0, places 6 to 13 hold the date and 16 the gender digit. Only a capital X is
  // accepted, so the text has to be normalised first.
  if (n.size() == 18 && all_digits(n.substr(0, 17)) && (is_digit(n[17]) || n[17] == 'X')) {
    return Shape{number(n.substr(6, 4)), number(n.substr(10, 2)), number(n.substr(12, 2)), n[16]};
  }
  if (n.size() == 15 && all_digits(n)) {
    // The short form has a two-digit year, read as 19xx: 850312 gives 1985-03-12. Its last digit
    // carries the gender.
    return Shape{1900 + number(n.substr(6, 2)), number(n.substr(8, 2)), number(n.substr(10, 2)), n[14]};
  }
  return std::nullopt;
}

// The characters of UTF-8 text, each as its own byte sequence; a stray byte
// counts as one character.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE6 shifted right by 4 is 0xE, so three
    // bytes. The bytes that follow are not checked.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short by the end of the text is taken byte by byte.
    if (i + n > s.size()) n = 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string_view trim_view(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ascii_blank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_ascii_blank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string CivilDate::text() const {
  char buf[16];
  // The remainders bound the width of each field, so the text fits the buffer whatever the fields
  // hold, negative values included.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year % 10000, month % 100, day % 100);
  return buf;
}

std::optional<CivilDate> CivilDate::parse(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!all_digits(s.substr(0, 4)) || !all_digits(s.substr(5, 2)) || !all_digits(s.substr(8, 2)))
    return std::nullopt;
  CivilDate d{number(s.substr(0, 4)), number(s.substr(5, 2)), number(s.substr(8, 2))};
  if (!is_real_date(d.year, d.month, d.day)) return std::nullopt;
  return d;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The answer 0 makes every day of such a month fail in is_real_date, and the test keeps the
  // table index in range.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_real_date(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month);
}

CivilDate local_today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return CivilDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

int whole_years(const CivilDate& birth, const CivilDate& today) {
  int years = today.year - birth.year;
  // Born 2000-05-20, the difference of 24 drops to 23 on 2024-05-19 and stays 24 a day later.
  // Someone born on 29 February turns a year older on 1 March in ordinary years.
  if (today.month < birth.month || (today.month == birth.month && today.day < birth.day)) --years;
  return years;
}

std::string normalize_id_card(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    // The blanks of several bytes are matched whole before single bytes are looked at; none of
    // their bytes is an ASCII blank, so they would otherwise end up in the result.
    if (rest.starts_with(kIdeographicSpace)) {
      i += kIdeographicSpace.size();
      continue;
    }
    if (rest.starts_with(kNoBreakSpace)) {
      i += kNoBreakSpace.size();
      continue;
    }
    char c = text[i++];
    if (is_ascii_blank(static_cast<unsigned char>(c))) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

std::optional<ParsedIdCard> parse_id_card(std::string_view text, const CivilDate& today) {
  const std::string n = normalize_id_card(text);
  auto shape = shape_of(n);
  if (!shape || !is_real_date(shape->year, shape->month, shape->day)) return std::nullopt;
  CivilDate birth{shape->year, shape->month, shape->day};
  // Dates compare by year, then month, then day, which rests on the order of the fields in
  // CivilDate. A birth date equal to `today` is accepted and gives age 0.
  if (birth.year < 1900 || birth > today) return std::nullopt;
  ParsedIdCard parsed;
  parsed.birth_date = birth;
  parsed.gender = (shape->gender_digit - '0') % 2 == 1 ? "男" : "女";
  parsed.age = std::max(0, whole_years(birth, today));
  return parsed;
}

std::optional<ParsedIdCard> parse_id_card(std::string_view text) {
  return parse_id_card(text, local_today());
}

std::string gender_from_id_card(std::string_view text) {
  auto p = parse_id_card(text);
  return p ? p->gender : std::string();
}

std::optional<CivilDate> birth_date_from_id_card(std::string_view text) {
  auto p = parse_id_card(text);
  if (!p) return std::nullopt;
  return p->birth_date;
}

std::optional<int> age_from_id_card(std::string_view text) {
  auto p = parse_id_card(text);
  if (!p) return std::nullopt;
  return p->age;
}

std::optional<char> id_card_check_char(std::string_view first17) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr char kCheck[] = "10X98765432";
  if (first17.size() != 17 || !all_digits(first17)) return std::nullopt;
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (first17[i] - '0') * kWeights[i];
  // The remainder picks the character from the table: sixteen zeros and a final 1 give the sum 2,
  // and place 2 holds X.
  return kCheck[sum % 11];
}

bool id_card_check_mismatch(std::string_view text) {
  const std::string n = normalize_id_card(text);
  if (n.size() != 18 || !(is_digit(n[17]) || n[17] == 'X')) return false;
  // Stays empty when one of the first 17 characters is not a digit, and then no mismatch is
  // reported.
  auto expected = id_card_check_char(std::string_view(n).substr(0, 17));
  return expected && *expected != n[17];
}

bool id_card_date_invalid(std::string_view text, const CivilDate& today) {
  const std::string n = normalize_id_card(text);
  // Only a number of the right shape reaches the parse, so an empty result there can only come
  // from the date.
  return shape_of(n) && !parse_id_card(n, today);
}

std::string id_card_warning(std::string_view text, const CivilDate& today) {
  std::string out;
  if (id_card_date_invalid(text, today)) out = kIdCardDateWarning;
  if (id_card_check_mismatch(text)) {
    if (!out.empty()) out += "；";
    out += kIdCardCheckWarning;
  }
  return out;
}

std::string id_card_warning(std::string_view text) { return id_card_warning(text, local_today()); }

std::optional<int> resident_age(std::string_view birth_date, std::string_view id_card,
                                const CivilDate& today) {
  // Anything after the tenth byte is ignored, so "1950-03-01 08:00" is read too. An unreadable
  // date falls through to the identity number.
  if (birth_date.size() >= 10) {
    if (auto birth = CivilDate::parse(birth_date.substr(0, 10)))
      return std::max(0, whole_years(*birth, today));
  }
  // Characters, not bytes: a number typed with a Chinese character in it
  // must not shift the birth digits.
  auto chars = characters(trim_view(id_card));
  std::string digits;
  if (chars.size() >= 14) {
    for (std::size_t i = 6; i < 14; ++i) digits.append(chars[i]);
  }
  // Eight characters that take exactly eight bytes are single bytes each, so one Chinese character
  // among them already fails the length test.
  if (digits.size() == 8 && all_digits(digits)) {
    std::string_view d = digits;
    CivilDate birth{number(d.substr(0, 4)), number(d.substr(4, 2)), number(d.substr(6, 2))};
    if (is_real_date(birth.year, birth.month, birth.day)) {
      int age = whole_years(birth, today);
      // A birth day in the future is refused here, whereas the `birth_date` path above raises a
      // negative age to 0 and sets no upper bound.
      if (age >= 0 && age <= 120) return age;
    }
  }
  return std::nullopt;
}

}  // namespace tamsu
