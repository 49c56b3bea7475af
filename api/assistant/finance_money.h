// Money and months as the finance area reckons them, shared by the cash book
// and the reimbursement register.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/core/fields.h"

namespace tamsu::assistant {

// The largest amount a decimal(12,2) column holds.
inline constexpr double kMaxAmount = 9999999999.99;

// An amount rounded to 2 decimals as the books round it: to the nearest
// 2-decimal value of the binary number itself, an exact tie to the even
// digit. So 0.125 gives 0.12, and 2.675 gives 2.67 (its binary value lies a
// little below 2.675). Not finite counts as 0; never -0.
double money(double v);

// The money of a sum of cents read from the database (an integral REAL or
// DECIMAL, or null for no rows).
double money_of_cents(const nlohmann::json& cents);

// An amount's cents with its sign for the cash book (income adds, anything
// else subtracts), as an SQL expression over `amount` and `type`. Summing
// cents is exact on both engines, and the sum of 2-decimal amounts in cents
// is the very figure rounding to 2 decimals after every step gives.
inline constexpr const char* kSignedCents =
    "CASE WHEN type='income' THEN ROUND(amount*100) ELSE -ROUND(amount*100) END";

// A body's amount: a number or numeric text, rounded with money(); 0 when
// absent, null, "" or blanks. Beyond what the column holds is a 422.
double amount_field(http::Fields& f, const std::string& name);

// The month filter: "YYYY-MM" (month 01 to 12) selects the dates from its
// first day to its last, both included (the same days as up to the first
// of the next month, without a date past 9999-12-31), as "YYYY-MM-DD"
// texts; any other text selects nothing, and the filter is not applied.
std::optional<std::pair<std::string, std::string>> month_range(std::string_view text);

}  // namespace tamsu::assistant
