// Typed values of the registry's request bodies, bounded by what the columns
// hold, and the stored values turned back into the text answers carry.
//
// Bounds matter: MySQL refuses a text longer than its column and a number
// outside its type, and such a refusal would reach the caller as a 500. A
// body is therefore checked against the column sizes first and answered with
// a 422 naming the field, the same on both database engines.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api/core/fields.h"
#include "api/util/text.h"

namespace tamsu::form {

// Text of at most `max_chars` characters; `fallback` when absent or null.
std::string text(http::Fields& f, const std::string& name, std::size_t max_chars,
                 const std::string& fallback = "");
// A date written "YYYY-MM-DD" (one-digit month and day accepted), returned as
// "YYYY-MM-DD"; nothing when absent, null, "" or blanks.
std::optional<std::string> date(http::Fields& f, const std::string& name);
// "YYYY-MM-DD" (or "YYYY-M-D") as "YYYY-MM-DD" when it names a real day of
// the years MySQL's DATE holds (1000-9999); nothing otherwise.
std::optional<std::string> parse_date(std::string_view text);
// A record id (an unsigned 32-bit column); nothing when absent, null, "" or
// blanks, and for 0, which forms send for "none".
std::optional<std::int64_t> id(http::Fields& f, const std::string& name);
// As id() and date(), for bodies where an empty text is a mistake of the
// caller (a 422) rather than "none"; null or absent is still none.
std::optional<std::int64_t> given_id(http::Fields& f, const std::string& name);
std::optional<std::string> given_date(http::Fields& f, const std::string& name);
// A date the body must carry (absent or null is a 422 too); "" on failure.
std::string required_date(http::Fields& f, const std::string& name);
// A reference to another record (`house_id`, `group_id`) where 0 is kept as
// given: nothing when absent, null, "" or blanks; outside the unsigned 32-bit
// range of the id columns is a 422.
std::optional<std::int64_t> ref(http::Fields& f, const std::string& name);
// A whole number within a 32-bit integer column; `fallback` when absent, null,
// "" or blanks.
std::int64_t whole(http::Fields& f, const std::string& name, std::int64_t fallback);
// Money (a decimal(12,2) column) rounded to 2 decimals; 0 when absent, null,
// "" or blanks.
double amount(http::Fields& f, const std::string& name);
// "男", "女" or "未知" (the default); any other value is a 422.
std::string gender(http::Fields& f, const std::string& name);
// A flag; `fallback` when absent or null.
bool flag(http::Fields& f, const std::string& name, bool fallback = false);

using text::date_text;
using text::timestamp_text;
// Every date column (name ending in "_date") and timestamp column
// (`created_at`, `updated_at`, `deleted_at`) of a row, as text.
void format_dates(nlohmann::json& row);
// The named columns of `row` as timestamp text, in place.
void timestamps_as_text(nlohmann::json& row, std::initializer_list<const char*> columns);

}  // namespace tamsu::form
