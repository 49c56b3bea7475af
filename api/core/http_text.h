// Text helpers the HTTP frame's files share: case, blanks, percent-decoding,
// query strings and the typed values of parameters. Not for features: they
// read requests through http.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamsu::http::detail {

std::string lower(std::string_view s);
std::string trim_copy(std::string_view s);

// %XX sequences decoded (a malformed one is kept as it is); `plus_is_space`
// for query strings and urlencoded forms.
std::string percent_decode(std::string_view s, bool plus_is_space);
// "a=1&b=2" into `into`, names and values decoded.
void parse_query(std::string_view text, std::multimap<std::string, std::string>& into);

// A parameter's text as an integer, a finite number or a yes/no; nothing
// when it is none (surrounding blanks are allowed).
std::optional<std::int64_t> parse_int(std::string_view text);
std::optional<double> parse_float(std::string_view text);
std::optional<bool> parse_bool(std::string_view text);

}  // namespace tamsu::http::detail
