// Text helpers: lengths and cuts count characters (code points), as the
// database's text columns do, never bytes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::text {

// The characters of UTF-8 text, each as its own byte sequence. Invalid bytes
// count as one character each.
std::vector<std::string> split_chars(std::string_view s);
std::size_t char_count(std::string_view s);
// The first `n` characters.
std::string cut(std::string_view s, std::size_t n);
// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_utf8(std::string_view s);
// Without leading and trailing ASCII blanks.
std::string trim(std::string_view s);
// ASCII letters lower-cased.
std::string to_lower(std::string_view s);
// Non-empty and only the digits 0-9.
bool all_digits(std::string_view s);
// Standard Base64 (with padding) and lower-case hexadecimal of bytes.
std::string base64(std::string_view bytes);
std::string hex(std::string_view bytes);
// The code points of UTF-8 text; an invalid byte counts as U+FFFD.
std::u32string code_points(std::string_view s);
// One code point as UTF-8.
std::string utf8(char32_t cp);
// A JSON value as text: null as "", strings as they are, numbers and
// booleans in their JSON form (integral reals without ".0").
std::string as_text(const nlohmann::json& v);
// A LIKE pattern that finds `s` anywhere, literally: use it as
// `col LIKE %s ESCAPE '!'` (the one escape character both engines read alike).
inline constexpr const char* kLikeEscape = " ESCAPE '!'";
std::string like_contains(std::string_view s);

// A stored timestamp as "YYYY-MM-DD HH:MM:SS": MariaDB hands datetimes over
// that way, while a value written into the embedded file by another tool may
// carry a "T" or fractions of a second. Null (or any non-text) stays as it is.
nlohmann::json timestamp_text(const nlohmann::json& v);
// A stored date as "YYYY-MM-DD"; null stays null.
nlohmann::json date_text(const nlohmann::json& v);

}  // namespace tamsu::text
