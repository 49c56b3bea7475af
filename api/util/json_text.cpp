/*
 * Appends a quoted JSON string to the caller's buffer without building a JSON value for valid
 * text. The input is checked first: well-formed UTF-8 is copied in runs between the characters
 * that need escaping, and anything else takes the slower way through the library's dump. Existing
 * content of the buffer is kept on both ways.
 */
#include "api/util/json_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamsu::json_text {

using json = nlohmann::json;

namespace {

// Whether `s` is UTF-8 as the JSON dump reads it (no overlong forms,
// surrogates or code points past U+10FFFF); anything else is left to the
// dump, which replaces it.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // Only the second byte has a narrower range after some leads: E0 80 would be overlong, ED A0 a
    // surrogate, F0 80 overlong and F4 90 past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead and `need` more bytes must fit; with need = 2, at least 3 must remain.
    if (n - i <= need) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= need; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += need + 1;
  }
  return true;
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  if (!valid_utf8(s)) {
    out += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += '"';
  // `start` is the first byte not yet copied, so plain text is appended in one piece before each
  // escape and once at the end.
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  out.append(s, start, s.size() - start);
  out += '"';
}

}  // namespace tamsu::json_text
