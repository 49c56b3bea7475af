// The number rules of the farm subsidy roll: how an area is read from a
// request, a spreadsheet cell or a stored value, how it is written as text,
// how two areas compare, and the order of village groups.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tamsu::assistant::farm {

// Areas are kept as the server's DECIMAL(16,6) holds them: six decimals,
// below 10^10.
inline constexpr double kMaxArea = 9999999999.999999;
// Two areas differ only when one exceeds the other by more than this (mu).
inline constexpr double kTolerance = 0.001;

// An area written by a clerk as text: ASCII commas, full-width commas "，"
// and blanks are dropped, full-width digits read as digits, and the rest is
// read as a decimal number; empty or unreadable text is 0. A number that is
// not finite (NaN, Infinity, an exponent beyond any double), a hexadecimal
// form or one beyond kMaxArea is refused with 400 "<label>…".
double area_from_text(std::string_view text, const std::string& label);
// The same rule over a JSON value: null is 0, numbers are taken as they
// are (a non-finite or over-large one refused), texts as above, anything
// else is 0.
double area_from_json(const nlohmann::json& v, const std::string& label);
// A stored area (REAL on SQLite, DECIMAL text on the server).
double stored_area(const nlohmann::json& v);

// Rounded to the six decimals the server's column keeps, so that both
// engines store and sum the same values.
double six_decimals(double v);

// Whether `a` exceeds `b` by more than the tolerance.
inline bool exceeds(double a, double b) { return a > b + kTolerance; }

// An area as text: "0" below 1e-12 in magnitude, else with at most eight
// decimals and no trailing zeros or point (2, 1.5, 0.33333333); never "-0".
std::string fmt_num(double v);

// The number a group name starts with (its leading ASCII digits; 0 when it
// starts otherwise). Groups sort by it, then by their name.
std::uint64_t group_number(std::string_view group_name);
bool group_before(std::string_view a, std::string_view b);
// The same order in SQL, for ORDER BY over `column` (a fixed name).
std::string group_order_sql(const std::string& column);

}  // namespace tamsu::assistant::farm
