#include "api/assistant/finance_money.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant {

double money(double v) {
  if (!std::isfinite(v)) return 0;
  // Fixed notation with two digits is the exact decimal value of the double
  // rounded once (ties to even), which is the rounding the books use; the
  // conversion does not depend on the process's locale.
  char buf[400];  // room for the largest double in fixed notation
  auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (written.ec != std::errc()) return 0;
  double out = 0;
  std::from_chars(buf, written.ptr, out);
  return out == 0 ? 0 : out;
}

double money_of_cents(const nlohmann::json& cents) {
  const double c = number_or_zero(cents);
  return money(static_cast<double>(std::llround(c)) / 100.0);
}

double amount_field(http::Fields& f, const std::string& name) {
  const nlohmann::json& raw = f.raw(name);
  if (raw.is_null() || (raw.is_string() && text::trim(raw.get<std::string>()).empty())) return 0;
  auto v = f.opt_float(name);
  if (!v) return 0;
  const double rounded = money(*v);
  if (std::fabs(rounded) > kMaxAmount) {
    f.fail(name, "金额超出范围", "value_error.number.not_in_range");
    return 0;
  }
  return rounded;
}

std::optional<std::pair<std::string, std::string>> month_range(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(5, 2)));
  // MySQL's DATE starts at year 1000; a month outside 1..12 names no month.
  if (month < 1 || month > 12 || year < 1000) return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  char from[24], to[24];
  std::snprintf(from, sizeof from, "%04d-%02d-01", year, month);
  std::snprintf(to, sizeof to, "%04d-%02d-%02d", year, month, last);
  return std::make_pair(std::string(from), std::string(to));
}

}  // namespace tamsu::assistant
