/*
 * Reads areas from text and JSON, writes them back as text and orders village groups. Text is
 * first cleaned of separators, then tested for the shape of a decimal, and only then converted and
 * checked against the upper bound. Text that is no number counts as 0, while special numbers,
 * hexadecimal forms and values too large are refused with the caller's label. The functions keep
 * no state between calls.
 */
#include "api/assistant/farm_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "api/core/http.h"
#include "api/util/json_values.h"

namespace tamsu::assistant::farm {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text without the thousands separators and blanks clerks write, with
// full-width digits as ASCII ones (an input method writes them).
std::string cleaned(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Full-width forms are three bytes, EF BC and a third that tells them apart: "３" is EF BC 93,
    // and 93 less 90 gives the digit 3. A sequence cut short at the end is copied as it is.
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC) {
      const unsigned char third = static_cast<unsigned char>(s[i + 2]);
      if (third == 0x8C) {  // "，"
        i += 2;
        continue;
      }
      if (third >= 0x90 && third <= 0x99) {  // "０" … "９"
        out += static_cast<char>('0' + (third - 0x90));
        i += 2;
        continue;
      }
    }
    if (c == ',' || c == ' ') continue;
    out += static_cast<char>(c);
  }
  // Spaces are already gone, so this strips tabs and line breaks at the ends. One left in the
  // middle makes the text unreadable as a decimal.
  std::size_t b = 0, e = out.size();
  while (b < e && is_blank(out[b])) ++b;
  while (e > b && is_blank(out[e - 1])) --e;
  return out.substr(b, e - b);
}

// A plain decimal: sign, digits with one optional point (a digit on either
// side), optional exponent. What it leaves unread makes it no decimal.
struct Decimal {
  bool negative = false;
  std::string_view digits;  // mantissa without its sign
  // Digits before the point from the first non-zero one on: 3 for "00120.5", 0 for "0.05". With
  // the exponent it tells a huge number from a tiny one.
  int significant_before_point = 0;
  bool all_zero = true;
  long long exponent = 0;
};

std::optional<Decimal> plain_decimal(std::string_view s) {
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  const std::size_t start = i;
  int before = 0, after = 0;
  bool leading = true;
  while (i < s.size() && is_digit(s[i])) {
    if (s[i] != '0') leading = false, d.all_zero = false;
    if (!leading) ++d.significant_before_point;
    ++before, ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (s[i] != '0') d.all_zero = false;
      ++after, ++i;
    }
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, "." and "-" do
  // not.
  if (before + after == 0) return std::nullopt;
  d.digits = s.substr(start, i - start);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    long long e = 0;
    while (i < s.size() && is_digit(s[i])) {
      // Stops growing once it reaches 10^9, so a long run of exponent digits cannot overflow; such
      // an exponent is far outside a double's range anyway.
      if (e < 1000000000) e = e * 10 + (s[i] - '0');
      ++i;
    }
    d.exponent = neg ? -e : e;
  }
  // Any leftover, as in "12亩", makes the whole text no decimal.
  if (i != s.size()) return std::nullopt;
  return d;
}

// NaN, Infinity and their spellings, which a decimal reader takes for numbers.
bool special_number(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  std::string w;
  for (char c : s) w += lower(c);
  for (const char* word : {"infinity", "inf", "snan", "nan"}) {
    const std::string_view name(word);
    if (w.compare(0, name.size(), name) != 0) continue;
    bool rest_digits = true;
    // The word may be followed by digits only: "nan12" counts as special, "information" does not.
    for (std::size_t k = name.size(); k < w.size(); ++k) rest_digits = rest_digits && is_digit(w[k]);
    if (rest_digits) return true;
  }
  return false;
}

bool hex_number(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

[[noreturn]] void refuse_invalid(const std::string& label) {
  throw http::ApiError(400, label + "不是有效的数字");
}

double bounded(double v, const std::string& label) {
  // This test must come first, because a NaN compares false with the bound and would slip through.
  // Negative values pass; refusing them is left to the caller.
  if (!std::isfinite(v)) refuse_invalid(label);
  if (v > kMaxArea) throw http::ApiError(400, label + "超出范围（最大 9999999999）");
  return v;
}

}  // namespace

double area_from_text(std::string_view text, const std::string& label) {
  const std::string s = cleaned(text);
  if (s.empty()) return 0;
  if (auto d = plain_decimal(s)) {
    // Settles zero before conversion, so "0e999999999" is 0 whatever its exponent and "-0" loses
    // its sign.
    if (d->all_zero) return 0;
    // std::from_chars accepts a leading minus but no plus.
    const std::string_view body = s[0] == '+' ? std::string_view(s).substr(1) : std::string_view(s);
    double v = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // Beyond a double: far too large, or so small it is nothing.
      if (d->significant_before_point + d->exponent > 0) refuse_invalid(label);
      return 0;
    }
    if (ec != std::errc() || end != body.data() + body.size()) return 0;
    return bounded(v, label);
  }
  // Reached only by text that is no plain decimal. These forms are refused rather than quietly
  // read as 0 like other words.
  if (special_number(s) || hex_number(s)) refuse_invalid(label);
  return 0;
}

double area_from_json(const nlohmann::json& v, const std::string& label) {
  if (v.is_number()) return bounded(v.get<double>(), label);
  if (v.is_string()) return area_from_text(v.get_ref<const std::string&>(), label);
  return 0;
}

double stored_area(const nlohmann::json& v) { return number_or_zero(v); }

double six_decimals(double v) {
  // For example 2.0000004 becomes 2000000.4, rounds to 2000000 and returns as 2.
  const double r = std::round(v * 1e6) / 1e6;
  return r == 0 ? 0.0 : r;  // no -0
}

std::string fmt_num(double v) {
  if (!std::isfinite(v)) return "0";
  if (std::fabs(v) < 1e-12) return "0";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 8);
  // The buffer is ample for areas up to kMaxArea; a value with too many digits to fit yields "0".
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A value such as -0.000000001 passes the smallness test but prints as -0.00000000, which is
  // trimmed to "-0".
  if (s == "-0") return "0";
  return s;
}

std::uint64_t group_number(std::string_view g) {
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : g) {
    if (!is_digit(c)) break;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Sticks at the largest value instead of wrapping around, so a very long number still sorts
    // last.
    n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
  }
  return n;
}

// Puts "2组" before "10组", which plain text order would reverse. Equal numbers, as in "1组" and
// "01组", fall back to byte order.
bool group_before(std::string_view a, std::string_view b) {
  const std::uint64_t na = group_number(a), nb = group_number(b);
  if (na != nb) return na < nb;
  return a < b;
}

// Yields the number only; ordering equal numbers by name takes a further ORDER BY term.
std::string group_order_sql(const std::string& column) {
  return "CASE WHEN SUBSTR(" + column + ", 1, 1) BETWEEN '0' AND '9' THEN CAST(" + column +
         " AS UNSIGNED) ELSE 0 END";
}

}  // namespace tamsu::assistant::farm
