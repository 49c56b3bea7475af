/*
 * Converts loosely typed JSON values to the type a caller needs, by testing the stored type and
 * parsing text where it has to. The row overloads look up the column and pass it to the
 * single-value ones, so a missing column and an unusable value give the same result. No conversion
 * throws for a wrong type.
 */
#include "api/util/json_values.h"

#include <charconv>
#include <cmath>

#include "api/util/text.h"

namespace tamsu {

using json = nlohmann::json;

std::optional<std::int64_t> int_of(const json& v) {
  // Tested first because is_number_integer is also true for unsigned values.
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound lies just under 2^63, about 9.22e18, so the cast stays in range; it drops the
    // fraction, 3.9 giving 3.
    if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (v.is_string()) {
    const std::string t = text::trim(v.get<std::string>());
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole trimmed text must be used up: " 12 " gives 12, while "12.0" and "+12" give
    // nothing.
    if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) return n;
  }
  return std::nullopt;
}

std::optional<std::int64_t> int_of(const json& row, const char* column) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find(column);
  return it == row.end() ? std::nullopt : int_of(*it);
}

std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : text::as_text(v); }

std::string text_of(const json& row, const char* column) {
  if (!row.is_object()) return "";
  auto it = row.find(column);
  return it == row.end() ? std::string() : text_of(*it);
}

double number_or_zero(const json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? d : 0.0;
  }
  if (v.is_string()) {
    const std::string t = text::trim(v.get<std::string>());
    double d = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    // from_chars also reads "inf" and "nan", so the result must still be checked for being finite.
    if (ec == std::errc() && p == t.data() + t.size() && std::isfinite(d)) return d;
  }
  return 0.0;
}

std::string shortest_decimal(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return text::as_text(json(v));
  return std::string(buf, p);
}

bool flag_of(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  // Goes through whole numbers, so 0.5 counts as unset, and so does text such as "true".
  return int_of(v).value_or(0) != 0;
}

}  // namespace tamsu
