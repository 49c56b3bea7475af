/*
 * Handles UTF-8 text at two levels of strictness. Splitting, counting and cutting share one
 * scanning rule that checks only the shape of a sequence and falls back to single bytes, so they
 * accept any input and agree on what a character is. The strict check also decodes each value and
 * refuses what the standard forbids. The rest turns JSON values, stored times and raw bytes into
 * text; none of it keeps state.
 */
#include "api/util/text.h"

#include <cmath>
#include <cstdint>

namespace tamsu::text {

namespace {
// Length promised by a lead byte. Stray continuation bytes and invalid leads give 1, never 0, so
// the scanning loops always move forward.
std::size_t seq_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  if ((c >> 3) == 0x1E) return 4;
  return 1;
}
}  // namespace

std::vector<std::string> split_chars(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = seq_len(static_cast<unsigned char>(s[i]));
    // A sequence cut off by the end of the text, or broken by a wrong byte below, shrinks to its
    // first byte; the following bytes are then looked at afresh.
    if (i + n > s.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 1;
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  // The characters split_chars would give, without making them.
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    std::size_t n = seq_len(static_cast<unsigned char>(s[i]));
    if (i + n > s.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 1;
    i += n;
  }
  return count;
}

// Must step exactly as char_count does, so that a text of at most `n` characters comes back whole.
// Complete sequences are appended, so the result may hold more than `n` bytes.
std::string cut(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size() && count < n; ++count) {
    std::size_t len = seq_len(static_cast<unsigned char>(s[i]));
    if (i + len > s.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c >> 5) == 0x6) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest value that needs a sequence of each length, indexed by `n`. C0 AF decodes to 0x2F,
    // below the 0x80 for two bytes, and is refused as overlong.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string trim(std::string_view s) {
  auto is_space = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Bytes of multi-byte characters lie outside A to Z, so they pass unchanged, whatever the locale.
std::string to_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string as_text(const nlohmann::json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow: 3.0 gives "3",
    // while 2.5 goes on to the dump.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
      return std::to_string(static_cast<long long>(d));
  }
  // Capitalised, unlike the JSON words true and false that the dump would give.
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  return v.dump();
}

std::string like_contains(std::string_view s) {
  std::string out = "%";
  for (char c : s) {
    // The escape character itself is escaped too: 50%_! becomes %50!%!_!!%.
    if (c == '%' || c == '_' || c == '!') out.push_back('!');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

nlohmann::json timestamp_text(const nlohmann::json& v) {
  if (!v.is_string()) return v;
  std::string s = v.get<std::string>();
  // The date takes bytes 0 to 9, so byte 10 is the separator before the time.
  if (s.size() > 10 && s[10] == 'T') s[10] = ' ';
  // Ten bytes of date, one separator and eight of time make 19; shorter text is kept whole.
  return s.substr(0, 19);
}

nlohmann::json date_text(const nlohmann::json& v) {
  if (!v.is_string()) return v;
  return v.get<std::string>().substr(0, 10);
}

std::string base64(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to full groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto b = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four 6-bit indexes: "Man" gives "TWFu".
    const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  // One or two bytes left over are filled with zero bits and padded: "M" gives "TQ==" and "Ma"
  // gives "TWE=".
  if (i + 1 == bytes.size()) {
    const unsigned v = b(i) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (b(i) << 16) | (b(i + 1) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (const std::string& ch : split_chars(s)) {
    const auto lead = static_cast<unsigned char>(ch[0]);
    char32_t cp = 0;
    if (ch.size() == 1) {
      // A single byte of 0x80 or more is what split_chars leaves of a broken sequence.
      cp = lead < 0x80 ? lead : 0xFFFD;
    } else {
      // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
      // C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      cp = lead & (0xFF >> (ch.size() + 1));
      for (std::size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
    }
    out.push_back(cp);
  }
  return out;
}

// The value's size alone chooses the length, with no range check: a surrogate comes out as three
// bytes that is_utf8 refuses, so pass valid code points.
std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace tamsu::text
