// Reading stored values that may come as text, integers or reals (SQLite and
// MariaDB hand the same column over differently), and optional values as
// JSON nulls.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tamsu {

// An integer column's value (MariaDB hands unsigned columns over as
// unsigned; integral text counts); nothing for null and anything else.
std::optional<std::int64_t> int_of(const nlohmann::json& v);
// A row's integer column; nothing when the row has no such column.
std::optional<std::int64_t> int_of(const nlohmann::json& row, const char* column);
// A value as text: null as "", strings as they are, numbers in their JSON
// form (integral reals without ".0").
std::string text_of(const nlohmann::json& v);
// A row's column as text; "" when the row has no such column.
std::string text_of(const nlohmann::json& row, const char* column);
// A stored amount (REAL, DECIMAL or text) as a number; null, "" and
// unreadable text count as 0.
double number_or_zero(const nlohmann::json& v);
// The shortest decimal text that reads back as `v` ("28.5", "113").
std::string shortest_decimal(double v);
// Whether a stored 0/1 flag is set (null, "" and "0" are not).
bool flag_of(const nlohmann::json& v);

// An optional value as JSON: null when absent.
template <class T>
nlohmann::json nullable(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace tamsu
