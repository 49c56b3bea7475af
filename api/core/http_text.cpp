/*
 * Turns raw request text into clean strings and typed values. The typed parsers trim a copy first
 * and must consume all of what remains, so trailing junk yields nothing instead of a partial
 * value. Query parsing cuts the text into pairs and passes each name and value through the percent
 * decoder. Nothing here keeps state or reports an error itself; callers decide what an empty
 * result means.
 */
#include "api/core/http_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tamsu::http::detail {

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned because `std::tolower` is undefined for negative values, which bytes
  // past 0x7F may be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim_copy(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::string t = trim_copy(text);
  if (t.empty()) return std::nullopt;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // `from_chars` takes a minus sign but no plus.
  if (*b == '+') ++b;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  // "12abc" stops before the end and a number beyond 64 bits sets `ec`; both give nothing.
  if (ec != std::errc() || ptr != e) return std::nullopt;
  return v;
}

std::optional<double> parse_float(std::string_view text) {
  std::string t = trim_copy(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // `from_chars` also reads "inf" and "nan", hence the finite check.
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> parse_bool(std::string_view text) {
  std::string t = lower(trim_copy(text));
  if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
  if (t == "false" || t == "0" || t == "no" || t == "off") return false;
  return std::nullopt;
}

std::string percent_decode(std::string_view s, bool plus_is_space) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // "%41" becomes 4 * 16 + 1 = 65, the letter A.
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void parse_query(std::string_view text, std::multimap<std::string, std::string>& into) {
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find('&', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view pair = text.substr(i, j - i);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string_view k = pair.substr(0, eq);
      std::string_view v = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      // Decoding comes after splitting, so an encoded %26 or %3D stays inside its value.
      into.emplace(percent_decode(k, true), percent_decode(v, true));
    }
    i = j + 1;
  }
}

}  // namespace tamsu::http::detail
