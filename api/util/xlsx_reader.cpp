/*
 * Reads the cells of an .xlsx workbook held in memory, a ZIP package whose XML parts are streamed
 * through expat piece by piece. Building a Reader opens the package, finds the workbook part
 * through the relationship files, lists the sheets and loads styles and shared strings. Each later
 * read_sheet call streams one sheet part, turns raw values into typed cells with those tables and
 * returns a Sheet sorted by row and column, which its lookups search by bisection. Limits on sizes
 * and counts are checked along the way, and failures surface as ReadError.
 */
#include "api/util/xlsx_reader.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <utility>

#include "api/util/zip_directory.h"

namespace tamsu::xlsx {

// Relies on cells_ being sorted by row, as Reader::Impl::read leaves it: bisection finds the
// start, and the cells of one row lie next to each other. The result is ascending and without
// repeats.
std::vector<std::size_t> Sheet::rows_with_values(std::size_t from) const {
  std::vector<std::size_t> out;
  auto it = std::lower_bound(cells_.begin(), cells_.end(), from,
                             [](const Entry& e, std::size_t r) { return e.row < r; });
  for (; it != cells_.end(); ++it) {
    // Once a row is listed, its remaining cells are skipped without building their text. Comparing
    // with the last listed row is enough because rows come in order.
    if (!out.empty() && out.back() == it->row) continue;
    const std::string t = it->cell.text();
    if (t.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(it->row);
  }
  return out;
}

namespace {

// ---- small text helpers -----------------------------------------------------

bool ends_with(std::string_view s, std::string_view suffix) {
  // The length test comes first: without it the subtraction would wrap around for a suffix longer
  // than s.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim_ws(std::string_view s) {
  const char* ws = " \t\r\n";
  std::size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The end pointer must reach the end of the text, so "12a", "-1", blank text and a value beyond 64
// bits all give nothing.
std::optional<std::uint64_t> parse_uint(std::string_view s) {
  s = trim_ws(s);
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_double(std::string_view s) {
  s = trim_ws(s);
  // from_chars accepts a leading minus but not a plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan"; the finiteness test turns them away, so such a cell
  // stays text.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Each continuation byte carries six bits. U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 |
// 0x29 give C3 A9. Keeping surrogates out is left to the caller.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spreadsheet text stores characters XML cannot carry (control characters,
// and "_" itself when it would look like an escape) as "_xHHHH_".
std::string decode_escapes(std::string s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // An escape is exactly seven characters, so the length test covers the fixed offsets up to i +
    // 6. Decoded output is not scanned again: in "_x005F_x000D_" the first escape yields "_" and
    // the scan goes on at "x000D_", so the result is the literal text "_x000D_".
    if (s[i] == '_' && i + 7 <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      std::uint32_t cp = 0;
      bool ok = true;
      for (std::size_t k = 2; k < 6; ++k) {
        int h = hex_value(s[i + k]);
        if (h < 0) {
          ok = false;
          break;
        }
        cp = cp * 16 + static_cast<std::uint32_t>(h);
      }
      // Half of a surrogate pair has no UTF-8 form of its own, so such an escape is copied as
      // written, like one with a non-hex digit.
      if (ok && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        append_utf8(out, cp);
        i += 7;
        continue;
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

// ---- dates ------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, which puts the leap day last and lets one formula give the day
  // of the year: for 5 March m - 3 is 0, so doy is (0 + 2) / 5 + 5 - 1 = 4. January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment for
  // negative years makes the division round down, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 1 March of year 0 to 1 January 1970.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes days_from_civil by dividing out eras, then years, then months counted from March.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before the division by 365, so the last day of a leap year
  // does not spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March: 0 is March, 9 is December, 10 and 11 are January and February, which
  // take the next calendar year below.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Fields have fixed widths, so for the four-digit years the callers pass, sorting the texts also
// sorts the times.
std::string format_datetime(std::int64_t y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(y), m, d, hh, mm,
                ss);
  return buf;
}

// An ISO 8601 value of a cell typed "d": "2024-03-05", "2024-03-05T08:30:00", with optional fraction and
// zone.
std::optional<std::string> iso_to_datetime(std::string_view s) {
  // Fields are read at fixed positions and whatever follows the seconds is ignored:
  // "2024-03-05T08:30:00.5Z" gives "2024-03-05 08:30:00", with no shift between zones. A time
  // without seconds gives nothing, and make_cell then keeps the cell as text.
  s = trim_ws(s);
  unsigned y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
  // Checks its own bounds and requires the whole field to be digits, so a short or signed field
  // fails.
  auto num = [&](std::size_t pos, std::size_t len, unsigned& out) {
    if (pos + len > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + len, out);
    return ec == std::errc() && p == s.data() + pos + len;
  };
  // The size test has to stand before s[4] and s[7] are read.
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d))
    return std::nullopt;
  if (s.size() > 10) {
    if ((s[10] != 'T' && s[10] != ' ') || !num(11, 2, hh) || s.size() < 19 || s[13] != ':' ||
        !num(14, 2, mi) || s[16] != ':' || !num(17, 2, ss))
      return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || hh > 23 || mi > 59 || ss > 59) return std::nullopt;
  return format_datetime(y, mo, d, hh, mi, ss);
}

// ---- numbers ----------------------------------------------------------------

// A number written in the file, as digits when it is whole; nothing when it
// is not a plain decimal number or is not whole.
std::optional<std::string> whole_number_digits(std::string_view s) {
  // Works on characters instead of a double, so long numbers keep digits a double would round.
  // Digits are gathered without the point, and point tells where it falls: "1.5E3" gives digits
  // "15", int_len 1 and point 1 + 3 = 4, padded to "1500". "1.50" has point 1 and a 5 behind it,
  // so nothing is returned.
  s = trim_ws(s);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::string digits;
  std::size_t int_len = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits.push_back(s[i++]), ++int_len;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits.push_back(s[i++]);
  }
  if (digits.empty()) return std::nullopt;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) exp_negative = s[i++] == '-';
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Doubles end near 1e308; anything much larger is not a number worth expanding.
      if (i - start > 4) return std::nullopt;
      exponent = exponent * 10 + (s[i++] - '0');
    }
    if (i == start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  // Leftover characters mean this was no plain number. The cap on the exponent also bounds the
  // zeros appended below.
  if (i != s.size() || exponent > 308) return std::nullopt;
  long long point = static_cast<long long>(int_len) + exponent;  // digits before the decimal point
  // Every digit behind the point must be zero. When point is negative all digits lie behind it:
  // "5e-3" has point -2, so the scan starts at 0 and finds the 5.
  for (long long k = std::max(point, 0LL); k < static_cast<long long>(digits.size()); ++k)
    if (digits[static_cast<std::size_t>(k)] != '0') return std::nullopt;
  std::string whole;
  if (point > 0) {
    whole = digits.substr(0, std::min<std::size_t>(digits.size(), static_cast<std::size_t>(point)));
    if (static_cast<long long>(whole.size()) < point)
      whole.append(static_cast<std::size_t>(point) - whole.size(), '0');
  }
  // Strips leading zeros, "007" to "7". When only zeros are left, or whole is empty as for ".0",
  // the answer is "0", and the sign test below keeps "-0" from appearing.
  std::size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  if (negative && whole != "0") whole.insert(whole.begin(), '-');
  return whole;
}

// ---- the ZIP package --------------------------------------------------------

struct ZipCloser {
  // zip_discard closes the archive without writing anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Resolves a relationship target against the folder of the part that holds it.
std::string resolve_target(std::string_view base_dir, std::string_view target) {
  // A target starting with "/" counts from the package root, any other from base_dir, which must
  // be empty or end in "/" as folder_of returns it. With base "xl/", "worksheets/sheet1.xml"
  // becomes "xl/worksheets/sheet1.xml" and "../docProps/a.xml" becomes "docProps/a.xml".
  std::string joined;
  if (!target.empty() && target.front() == '/')
    joined = std::string(target.substr(1));
  else
    joined = std::string(base_dir) + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string seg = joined.substr(start, slash - start);
    if (seg == "..") {
      // A ".." with nothing left to remove is dropped, so the result stays within the package
      // root.
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back('/');
    out += p;
  }
  return out;
}

std::string folder_of(std::string_view part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// Relationships sit in a _rels folder beside their part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string rels_of(std::string_view part) {
  std::size_t slash = part.rfind('/');
  std::string dir = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
  std::string file = std::string(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return dir + "_rels/" + file + ".rels";
}

// ---- XML --------------------------------------------------------------------

// Streams one part through expat. Element and attribute names reach the
// handlers without their namespace, so prefixed and strict-namespace files
// read like ordinary ones. Handlers may throw: the exception is carried
// across expat's C frames and rethrown once the parser has stopped.
class SaxParser {
 public:
  // The blank is the separator expat puts between namespace URI and local name. local() cuts at
  // the last blank, so the two must agree.
  SaxParser() : parser_(XML_ParserCreateNS(nullptr, ' ')) {
    if (!parser_) throw ReadError("xml parser unavailable");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &SaxParser::start_cb, &SaxParser::end_cb);
    XML_SetCharacterDataHandler(parser_, &SaxParser::text_cb);
    // A document type could declare entities, internal or external: no part
    // of a workbook needs one, so any DTD ends the parse.
    XML_SetStartDoctypeDeclHandler(parser_, &SaxParser::doctype_cb);
    XML_SetEntityDeclHandler(parser_, &SaxParser::entity_cb);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  virtual ~SaxParser() { XML_ParserFree(parser_); }
  SaxParser(const SaxParser&) = delete;
  SaxParser& operator=(const SaxParser&) = delete;

  // Takes consecutive pieces of one document. Only the call with final set lets expat report a
  // document that ended too early.
  void feed(const char* data, std::size_t n, bool final) {
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw ReadError("xml chunk too large");
    if (XML_Parse(parser_, data, static_cast<int>(n), final ? 1 : 0) != XML_STATUS_OK) {
      // An exception kept by guarded goes first: after XML_StopParser expat itself would only
      // report an aborted parse.
      if (error_) std::rethrow_exception(error_);
      throw ReadError(std::string("malformed xml: ") + XML_ErrorString(XML_GetErrorCode(parser_)));
    }
  }

 protected:
  using Attrs = const XML_Char**;
  virtual void on_start(std::string_view name, Attrs attrs) = 0;
  virtual void on_end(std::string_view name) = 0;
  virtual void on_text(std::string_view) {}

  static std::string_view local(const char* name) {
    std::string_view n(name);
    std::size_t sep = n.rfind(' ');
    return sep == std::string_view::npos ? n : n.substr(sep + 1);
  }
  // Expat passes a null-terminated array of alternating names and values. The returned view points
  // into expat's memory and holds only during the callback, so handlers copy what they keep.
  static std::optional<std::string_view> attr(Attrs attrs, std::string_view name) {
    for (std::size_t i = 0; attrs[i]; i += 2)
      if (local(attrs[i]) == name) return std::string_view(attrs[i + 1]);
    return std::nullopt;
  }

 private:
  template <typename F>
  static void guarded(void* self, F&& f) {
    auto* p = static_cast<SaxParser*>(self);
    // Expat may still deliver a few callbacks after being stopped. Ignoring them preserves the
    // first exception and keeps handlers from running on a half-updated state.
    if (p->error_) return;
    try {
      f(*p);
    } catch (...) {
      p->error_ = std::current_exception();
      // XML_FALSE makes the stop final, so XML_Parse returns an error and control comes back to
      // feed, which rethrows.
      XML_StopParser(p->parser_, XML_FALSE);
    }
  }
  static void start_cb(void* self, const XML_Char* name, const XML_Char** attrs) {
    guarded(self, [&](SaxParser& p) { p.on_start(local(name), attrs); });
  }
  static void end_cb(void* self, const XML_Char* name) {
    guarded(self, [&](SaxParser& p) { p.on_end(local(name)); });
  }
  static void text_cb(void* self, const XML_Char* s, int len) {
    guarded(self, [&](SaxParser& p) { p.on_text(std::string_view(s, static_cast<std::size_t>(len))); });
  }
  static void doctype_cb(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    guarded(self, [](SaxParser&) -> void { throw ReadError("document type declarations are refused"); });
  }
  static void entity_cb(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
    guarded(self, [](SaxParser&) -> void { throw ReadError("entity declarations are refused"); });
  }

  XML_Parser parser_;
  std::exception_ptr error_;
};

struct Relationship {
  std::string id, type, target;
  bool external = false;
};

// Gathers relationships in file order, with empty strings for absent attributes. Targets marked
// external lie outside the package, and open() passes over them.
class RelsParser : public SaxParser {
 public:
  std::vector<Relationship> rels;

 protected:
  void on_start(std::string_view name, Attrs a) override {
    if (name != "Relationship") return;
    Relationship r;
    r.id = std::string(attr(a, "Id").value_or(""));
    r.type = std::string(attr(a, "Type").value_or(""));
    r.target = std::string(attr(a, "Target").value_or(""));
    r.external = attr(a, "TargetMode").value_or("") == "External";
    rels.push_back(std::move(r));
  }
  void on_end(std::string_view) override {}
};

struct SheetEntry {
  std::string name, rel_id;
  bool hidden = false;
};

// sheets keeps the order of the file, and that position is the index used by active and by
// read_sheet.
class WorkbookParser : public SaxParser {
 public:
  std::vector<SheetEntry> sheets;
  std::size_t active = 0;
  bool date1904 = false;

 protected:
  void on_start(std::string_view name, Attrs a) override {
    if (name == "sheet") {
      SheetEntry s;
      s.name = std::string(attr(a, "name").value_or(""));
      // The attribute is written r:id in the file and names a relationship, not a part; open()
      // looks it up.
      s.rel_id = std::string(attr(a, "id").value_or(""));
      auto state = attr(a, "state").value_or("visible");
      s.hidden = state == "hidden" || state == "veryHidden";
      sheets.push_back(std::move(s));
    } else if (name == "workbookView" && !seen_view_) {
      // Only the first view decides the active tab; views of further windows are passed over.
      seen_view_ = true;
      // The cap comes before the narrowing to size_t. An index past the last sheet is replaced by
      // 0 in open().
      if (auto tab = attr(a, "activeTab"))
        if (auto v = parse_uint(*tab))
          active = static_cast<std::size_t>(std::min<std::uint64_t>(*v, 1u << 20));
    } else if (name == "workbookPr") {
      auto v = attr(a, "date1904").value_or("");
      date1904 = v == "1" || v == "true";
    }
  }
  void on_end(std::string_view) override {}

 private:
  bool seen_view_ = false;
};

// A cell's style number is a position in cellXfs, so xf_formats gets one entry per xf there, 0
// when its numFmtId is missing or unreadable; leaving one out would shift all later styles. The xf
// elements of other lists are skipped because cells do not index them.
class StylesParser : public SaxParser {
 public:
  std::map<std::uint64_t, std::string> formats;  // custom number formats by id
  std::vector<std::uint64_t> xf_formats;         // number format id of each cell style

 protected:
  void on_start(std::string_view name, Attrs a) override {
    if (name == "cellXfs") {
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      xf_formats.push_back(parse_uint(attr(a, "numFmtId").value_or("0")).value_or(0));
    } else if (name == "numFmt") {
      if (auto id = parse_uint(attr(a, "numFmtId").value_or("")))
        formats[*id] = std::string(attr(a, "formatCode").value_or(""));
    }
  }
  void on_end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
  }

 private:
  bool in_cell_xfs_ = false;
};

// Keeps track of text that the reader holds in memory.
class TextBudget {
 public:
  explicit TextBudget(std::uint64_t limit) : left_(limit) {}
  // Compares before subtracting, so left_ cannot wrap below zero, and a refused charge leaves it
  // unchanged.
  void charge(std::uint64_t bytes) {
    if (bytes > left_) throw ReadError("workbook text exceeds the limit");
    left_ -= bytes;
  }
  std::uint64_t left() const { return left_; }

 private:
  std::uint64_t left_;
};

// Rich strings arrive as runs (<r><t>…</t></r>), and LibreOffice splits
// mixed Chinese and Latin text into runs even without any formatting: the
// text of a string is all its runs joined. Phonetic guides (<rPh>) are not
// part of the text.
class StringItemCollector {
 public:
  void start(std::string_view name) {
    // Run elements need no handling of their own: text of successive t elements is appended to the
    // same buffer.
    if (name == "rPh")
      ++phonetic_depth_;
    else if (name == "t" && phonetic_depth_ == 0)
      capturing_ = true;
  }
  void end(std::string_view name) {
    if (name == "rPh" && phonetic_depth_ > 0)
      --phonetic_depth_;
    else if (name == "t")
      capturing_ = false;
  }
  void text(std::string_view s, TextBudget& budget) {
    if (!capturing_) return;
    // Charged before the append, so text past the limit is refused before it takes memory here.
    budget.charge(s.size());
    text_.append(s);
  }
  // Hands over the finished text and resets the state for the next item. Escapes are decoded only
  // now because expat may split one over two text calls. clear() follows the move because a
  // moved-from string has unspecified content.
  std::string take() {
    std::string out = decode_escapes(std::move(text_));
    text_.clear();
    capturing_ = false;
    phonetic_depth_ = 0;
    return out;
  }

 private:
  std::string text_;
  bool capturing_ = false;
  int phonetic_depth_ = 0;
};

// Cells refer to shared strings by position, so each si adds one entry, even an empty one;
// skipping it would shift every index after it.
class SharedStringsParser : public SaxParser {
 public:
  explicit SharedStringsParser(TextBudget& budget) : budget_(budget) {}
  std::vector<std::string> strings;

 protected:
  void on_start(std::string_view name, Attrs) override {
    if (name == "si") {
      in_item_ = true;
      // Charges the string object itself, so a long list of empty items uses up the budget too.
      budget_.charge(sizeof(std::string));
    } else if (in_item_) {
      item_.start(name);
    }
  }
  void on_end(std::string_view name) override {
    if (name == "si" && in_item_) {
      strings.push_back(item_.take());
      in_item_ = false;
    } else if (in_item_) {
      item_.end(name);
    }
  }
  void on_text(std::string_view s) override {
    if (in_item_) item_.text(s, budget_);
  }

 private:
  TextBudget& budget_;
  StringItemCollector item_;
  bool in_item_ = false;
};

// Column letters of a cell reference ("AB12" → "AB") and its row digits.
bool split_ref(std::string_view ref, std::string_view& letters, std::string_view& digits) {
  // Row digits may be absent ("AB"), letters may not, and any other character, as in "$A$1", makes
  // the result false. Lowercase letters pass, since column_index converts them.
  std::size_t i = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) ++i;
  letters = ref.substr(0, i);
  digits = ref.substr(i);
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return !letters.empty();
}

}  // namespace

// ---- public helpers ---------------------------------------------------------

std::optional<std::uint32_t> column_index(std::string_view letters) {
  // Letters act as digits from 1 to 26 in base 26, and the final minus 1 makes the result count
  // from zero: "A" is 0 and "AB" is 1 * 26 + 2 - 1 = 27. Three letters end at "ZZZ", 18277.
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : letters) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    n = n * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  return n - 1;
}

std::optional<std::string> serial_to_datetime(double serial, bool date1904) {
  // In the 1900 system 2958466 is 1 January 10000, so the bound admits all of the last day of
  // 9999. The year test at the end removes what still lands beyond it, as late 1904 serials do.
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) return std::nullopt;
  // Rounds to whole seconds before splitting off the day, so a time a hair below midnight carries
  // into the next day. 45356.5 gives 45356 days and 43200 seconds, "2024-03-05 12:00:00".
  const auto total = static_cast<std::int64_t>(std::llround(serial * 86400.0));
  std::int64_t days = total / 86400;
  const auto second_of_day = static_cast<unsigned>(total % 86400);
  const unsigned hh = second_of_day / 3600, mm = second_of_day / 60 % 60, ss = second_of_day % 60;
  // Serial 59 is 31 December 1899 plus 59 days, 28 February 1900; serial 61 is 30 December 1899
  // plus 61 days, 1 March. Moving the start back a day makes up for serial 60, which is answered
  // directly.
  std::int64_t epoch;
  if (date1904) {
    epoch = days_from_civil(1904, 1, 1);
  } else if (days == 60) {
    // Excel keeps Lotus 1-2-3's 29 February 1900, a day that never was.
    return format_datetime(1900, 2, 29, hh, mm, ss);
  } else {
    // Serials before that fictitious day count from 31 December 1899.
    epoch = days < 60 ? days_from_civil(1899, 12, 31) : days_from_civil(1899, 12, 30);
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(epoch + days, y, m, d);
  if (y > 9999) return std::nullopt;
  return format_datetime(y, m, d, hh, mm, ss);
}

// A format code decides when there is one; the id counts only when the code is empty.
bool is_date_format(int format_id, std::string_view code) {
  if (code.empty()) {
    // Built-in formats: 14–22 and 45–47 everywhere; 27–36 and 50–58 are the
    // East Asian date and time formats (e.g. 31 is yyyy"年"m"月"d"日" in a
    // Chinese Excel), which such files reference by id alone.
    return (format_id >= 14 && format_id <= 22) || (format_id >= 45 && format_id <= 47) ||
           (format_id >= 27 && format_id <= 36) || (format_id >= 50 && format_id <= 58);
  }
  // Looks for a date letter that is not quoted, bracketed or escaped. [Red]0.00 gives false
  // because the colour name is skipped as a whole, while yyyy-mm gives true at its first letter.
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      std::size_t close = code.find('"', i + 1);
      // Without the closing mark the rest cannot be told apart from literal text, so the format
      // counts as no date.
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '[') {
      std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped character, a space as wide as one, or a fill character
    } else if (std::string_view("yYmMdDhHsS").find(c) != std::string_view::npos) {
      // Outside quotes and brackets these letters only mean date or time
      // parts ("General" has none of them).
      return true;
    }
  }
  return false;
}

// ---- cells ------------------------------------------------------------------

std::optional<double> Cell::number() const {
  if (type != CellType::Number) return std::nullopt;
  return parse_double(value);
}

// make_cell stores booleans only as "TRUE" or "FALSE", so one comparison settles it.
std::optional<bool> Cell::boolean() const {
  if (type != CellType::Boolean) return std::nullopt;
  return value == "TRUE";
}

// Whole numbers are spelled out, so "1.2E5" reads "120000". Others keep the file's own digits
// instead of being printed from a double, which could change them.
std::string Cell::text() const {
  if (type == CellType::Number) {
    if (auto whole = whole_number_digits(value)) return *whole;
    return std::string(trim_ws(value));
  }
  return value;
}

// ---- sheets -----------------------------------------------------------------

namespace {
// at() returns a reference, so the cell for a vacant position has to outlive the call.
const Cell& empty_cell() {
  static const Cell cell;
  return cell;
}
}  // namespace

// The last cell has the highest row because cells_ is sorted. The result is one past that row and
// so includes blank rows before it.
std::size_t Sheet::row_count() const {
  return cells_.empty() ? 0 : static_cast<std::size_t>(cells_.back().row) + 1;
}

// Bisects on the pair of row and column, the order in which Reader::Impl::read sorts the cells.
// The reference points into this Sheet or at the shared empty cell.
const Cell& Sheet::at(std::size_t row, std::size_t column) const {
  auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(row, column),
                             [](const Entry& e, const std::pair<std::size_t, std::size_t>& key) {
                               return std::make_pair<std::size_t, std::size_t>(e.row, e.column) < key;
                             });
  if (it != cells_.end() && it->row == row && it->column == column) return it->cell;
  return empty_cell();
}

// Builds a dense copy of a sparse row, as long as its last used column: cells in B and D give four
// cells, with default ones for A and C. Rows can differ in length, and a row without cells gives
// an empty vector.
std::vector<Cell> Sheet::row(std::size_t row) const {
  auto first = std::lower_bound(cells_.begin(), cells_.end(), row,
                                [](const Entry& e, std::size_t r) { return e.row < r; });
  auto last =
      std::upper_bound(first, cells_.end(), row, [](std::size_t r, const Entry& e) { return r < e.row; });
  std::vector<Cell> out;
  if (first == last) return out;
  out.resize(static_cast<std::size_t>(std::prev(last)->column) + 1);
  for (auto it = first; it != last; ++it) out[it->column] = it->cell;
  return out;
}

namespace {

// Positions count from zero here, while the parser's row_ follows the file and counts from one.
struct RawEntry {
  std::uint32_t row;
  std::uint32_t column;
  Cell cell;
};

// Turns one sheet part into entries in file order. Flags steer it: in_data_ within sheetData,
// in_cell_ within a cell, then capture_v_ or in_inline_ for the text being gathered. Text may come
// in several calls, so a cell is built only at its end tag. Limits, budget, strings and styles are
// held by reference and must outlive the parser.
class SheetParser : public SaxParser {
 public:
  SheetParser(const Limits& limits, TextBudget& budget, const std::vector<std::string>& shared,
              const std::vector<bool>& date_styles, bool date1904)
      : limits_(limits), budget_(budget), shared_(shared), date_styles_(date_styles), date1904_(date1904) {}

  std::vector<RawEntry> entries;

 protected:
  void on_start(std::string_view name, Attrs a) override {
    if (!in_data_) {
      if (name == "sheetData") in_data_ = true;
      return;
    }
    if (in_cell_) {
      // A formula element sets neither flag, so its text is ignored and the cell takes the stored
      // result from v.
      if (name == "v") {
        capture_v_ = true;
      } else if (name == "is") {
        in_inline_ = true;
      } else if (in_inline_) {
        inline_.start(name);
      }
      return;
    }
    if (name == "row") {
      // A row without a number follows the one before it. The limit is checked while the number is
      // still 64 bits wide, before it is narrowed.
      std::uint64_t r = row_ + 1;
      if (auto ra = attr(a, "r")) {
        auto v = parse_uint(*ra);
        if (!v || *v == 0) throw ReadError("bad row number");
        r = *v;
      }
      check_row(r);
      row_ = static_cast<std::uint32_t>(r);
      next_column_ = 0;
    } else if (name == "c") {
      start_cell(a);
    }
  }

  void on_end(std::string_view name) override {
    if (!in_data_) return;
    if (in_cell_) {
      if (name == "c") {
        finish_cell();
      } else if (name == "v") {
        capture_v_ = false;
      } else if (name == "is") {
        in_inline_ = false;
      } else if (in_inline_) {
        inline_.end(name);
      }
      return;
    }
    if (name == "sheetData") in_data_ = false;
  }

  void on_text(std::string_view s) override {
    if (!in_cell_) return;
    if (capture_v_) {
      budget_.charge(s.size());
      v_.append(s);
    } else if (in_inline_) {
      inline_.text(s, budget_);
    }
  }

 private:
  void check_row(std::uint64_t r) const {
    if (r > limits_.max_rows) throw ReadError("sheet has too many rows");
  }

  void start_cell(Attrs a) {
    if (row_ == 0) row_ = 1;  // a cell outside any row element: count it in the first row
    cell_row_ = row_;
    // A cell without a reference goes right after the previous one.
    std::uint64_t column = next_column_;
    if (auto ref = attr(a, "r")) {
      std::string_view letters, digits;
      if (!split_ref(trim_ws(*ref), letters, digits)) throw ReadError("bad cell reference");
      auto c = column_index(letters);
      if (!c) throw ReadError("bad cell reference");
      column = *c;
      // Row digits override the enclosing row for this cell alone: inside row 5, "B7" goes to row
      // 7, and a following cell without a reference lands in C5.
      if (!digits.empty()) {
        auto r = parse_uint(digits);
        if (!r || *r == 0) throw ReadError("bad cell reference");
        check_row(*r);
        cell_row_ = static_cast<std::uint32_t>(*r);
      }
    }
    if (column >= limits_.max_columns) throw ReadError("sheet has too many columns");
    column_ = static_cast<std::uint32_t>(column);
    next_column_ = column_ + 1;
    type_ = std::string(attr(a, "t").value_or("n"));
    style_ = parse_uint(attr(a, "s").value_or("0")).value_or(0);
    // The buffers are reused from cell to cell. take() is called only for its reset, and its
    // result is dropped.
    v_.clear();
    capture_v_ = false;
    in_inline_ = false;
    inline_.take();
    in_cell_ = true;
  }

  void finish_cell() {
    in_cell_ = false;
    Cell cell = make_cell();
    // Cells without a value are not stored, so they do not count towards max_cells.
    if (cell.type == CellType::Empty) return;
    if (entries.size() >= limits_.max_cells) throw ReadError("sheet has too many cells");
    // Charged on top of the raw text counted in on_text: a shared string is copied into each cell
    // that names it, and only this charge sees those copies.
    budget_.charge(sizeof(RawEntry) + cell.value.size());
    entries.push_back(RawEntry{cell_row_ - 1, column_, std::move(cell)});
  }

  // Picks the cell type from the t attribute saved by start_cell. A cell returned at its default
  // means no value, and finish_cell drops it.
  Cell make_cell() {
    Cell c;
    if (type_ == "s") {
      auto index = parse_uint(v_);
      if (!index) return c;  // no value stored
      if (*index >= shared_.size()) throw ReadError("shared string index out of range");
      c.value = shared_[*index];
      c.type = c.value.empty() ? CellType::Empty : CellType::Text;
    } else if (type_ == "inlineStr") {
      c.value = inline_.take();
      c.type = c.value.empty() ? CellType::Empty : CellType::Text;
    } else if (type_ == "b") {
      std::string_view v = trim_ws(v_);
      if (v.empty()) return c;
      c.type = CellType::Boolean;
      c.value = (v == "1" || v == "true" || v == "TRUE") ? "TRUE" : "FALSE";
    } else if (type_ == "d") {
      if (trim_ws(v_).empty()) return c;
      auto dt = iso_to_datetime(v_);
      c.type = dt ? CellType::DateTime : CellType::Text;
      c.value = dt ? *dt : decode_escapes(v_);
    } else if (type_ == "n") {
      std::string_view v = trim_ws(v_);
      if (v.empty()) return c;
      auto number = parse_double(v);
      if (!number) {  // not a number after all: keep what the file says
        c.type = CellType::Text;
        c.value = std::string(v);
        return c;
      }
      // A serial that serial_to_datetime refuses, such as a negative one, falls through and stays
      // a number. A style number past the table counts as no date.
      if (style_ < date_styles_.size() && date_styles_[style_]) {
        if (auto dt = serial_to_datetime(*number, date1904_)) {
          c.type = CellType::DateTime;
          c.value = *dt;
          return c;
        }
      }
      c.type = CellType::Number;
      // Keeps the file's text rather than the parsed double, so no digits are lost; number()
      // parses it again on request.
      c.value = std::string(v);
    } else {
      // "str" (a formula's text result), "e" (an error such as #N/A) and
      // anything unknown: the stored text.
      c.value = decode_escapes(v_);
      c.type = c.value.empty() ? CellType::Empty : CellType::Text;
    }
    return c;
  }

  const Limits& limits_;
  TextBudget& budget_;
  const std::vector<std::string>& shared_;
  const std::vector<bool>& date_styles_;
  bool date1904_;

  bool in_data_ = false;
  bool in_cell_ = false;
  bool capture_v_ = false;
  bool in_inline_ = false;
  std::uint32_t row_ = 0;
  std::uint64_t next_column_ = 0;
  std::uint32_t cell_row_ = 0;
  std::uint32_t column_ = 0;
  std::string type_;
  std::uint64_t style_ = 0;
  std::string v_;
  StringItemCollector inline_;
};

}  // namespace

// ---- the reader -------------------------------------------------------------

struct Reader::Impl {
  // libzip reads straight from this buffer, so it must stay unchanged while zip is open. Members
  // are destroyed in reverse order, so zip has to stay declared after it.
  std::string bytes;
  Limits limits;
  std::unique_ptr<zip_t, ZipCloser> zip;
  // Runs over the whole life of the Reader: each part read adds to it, including a sheet read a
  // second time.
  std::uint64_t unpacked = 0;
  std::vector<SheetInfo> sheets;
  std::size_t active = 0;
  bool date1904 = false;
  std::vector<std::string> shared_strings;
  std::uint64_t shared_bytes = 0;  // what the shared strings cost of the text budget
  std::vector<bool> date_styles;   // per cell style: shows a date

  // Streams a part through a parser; false when the package has no such part.
  bool parse_part(const std::string& name, SaxParser& parser) {
    // Names match without regard to case. A missing part is reported, not thrown, so open() can do
    // without relationships, styles or shared strings yet refuse a package with no workbook.
    zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
      throw ReadError("damaged package entry");
    // The declared size is checked first so that an honest oversized part
    // costs nothing; the count below catches one that lies about its size.
    const std::uint64_t left =
        unpacked >= limits.max_unpacked_bytes ? 0 : limits.max_unpacked_bytes - unpacked;
    if ((st.valid & ZIP_STAT_SIZE) && (st.size > limits.max_part_bytes || st.size > left))
      throw ReadError("package part exceeds the size limit");
    std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) throw ReadError("cannot open package part");
    const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    std::array<char, 64 * 1024> buf;
    std::uint64_t part_bytes = 0;
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
      if (n < 0) throw ReadError("damaged package part");
      if (n == 0) break;
      // Both totals are checked before the chunk reaches the parser, so at most one buffer is
      // unpacked past a limit.
      part_bytes += static_cast<std::uint64_t>(n);
      unpacked += static_cast<std::uint64_t>(n);
      if (part_bytes > limits.max_part_bytes || unpacked > limits.max_unpacked_bytes)
        throw ReadError("package part exceeds the size limit");
      if (zipdir::inflates_beyond_ratio(part_bytes, compressed, limits.max_ratio))
        throw ReadError("package part inflates beyond a sound ratio");
      parser.feed(buf.data(), static_cast<std::size_t>(n), false);
    }
    // The empty closing call lets expat report a part that stops in mid-document.
    parser.feed(nullptr, 0, true);
    return true;
  }

  std::vector<Relationship> relationships_of(const std::string& part) {
    RelsParser p;
    parse_part(rels_of(part), p);
    return std::move(p.rels);
  }

  // The order matters: the stated entry count is checked before libzip sees the bytes, the
  // workbook part must be located before its relationships can be resolved, and number formats
  // must be known before date_styles can be filled.
  void open() {
    // The count the archive states, before libzip makes room for it.
    const auto stated = zipdir::stated_entries(bytes.size(), [&](std::uint64_t at, char* out, std::size_t n) {
      std::memcpy(out, bytes.data() + at, n);
    });
    if (stated && *stated > limits.max_entries) throw ReadError("package has too many entries");
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which bytes goes on owning.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) {
      zip_error_fini(&error);
      throw ReadError("cannot read the package");
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!z) {
      // The archive takes over the source only when opening succeeds; on failure it still has to
      // be freed here.
      zip_source_free(src);
      throw ReadError("not a ZIP package");
    }
    zip.reset(z);
    // Checks what libzip really found, since the stated count may be unavailable or differ.
    zip_int64_t entries = zip_get_num_entries(z, 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > limits.max_entries)
      throw ReadError("package has too many entries");

    // The usual location serves when the root relationships are missing or name no workbook.
    std::string workbook_part = "xl/workbook.xml";
    {
      RelsParser root;
      parse_part("_rels/.rels", root);
      // Only the end of the type is compared, because ordinary and strict files use different URI
      // prefixes.
      for (const auto& r : root.rels)
        if (!r.external && ends_with(r.type, "/officeDocument")) {
          workbook_part = resolve_target("", r.target);
          break;
        }
    }
    WorkbookParser wb;
    if (!parse_part(workbook_part, wb)) throw ReadError("package has no workbook");
    date1904 = wb.date1904;

    const std::string base = folder_of(workbook_part);
    std::map<std::string, Relationship> rels;
    std::string shared_part = base + "sharedStrings.xml", styles_part = base + "styles.xml";
    for (auto& r : relationships_of(workbook_part)) {
      if (r.external) continue;
      if (ends_with(r.type, "/sharedStrings")) shared_part = resolve_target(base, r.target);
      if (ends_with(r.type, "/styles")) styles_part = resolve_target(base, r.target);
      // The move comes last because the lines above still read r. A repeated id keeps its last
      // relationship.
      rels[r.id] = std::move(r);
    }
    // Each sheet gets an entry, even one with no worksheet behind it such as a chart sheet, so
    // that positions agree with activeTab. Such an entry is refused only when it is read.
    for (const auto& s : wb.sheets) {
      SheetInfo info;
      info.name = s.name;
      info.hidden = s.hidden;
      auto it = rels.find(s.rel_id);
      if (it != rels.end()) {
        info.part = resolve_target(base, it->second.target);
        info.worksheet = ends_with(it->second.type, "/worksheet");
      } else {
        info.worksheet = false;
      }
      sheets.push_back(std::move(info));
    }
    if (sheets.empty()) throw ReadError("workbook has no sheet");
    active = wb.active < sheets.size() ? wb.active : 0;

    StylesParser styles;
    parse_part(styles_part, styles);
    date_styles.reserve(styles.xf_formats.size());
    // An id without a custom code passes an empty one, so is_date_format falls back on the
    // built-in ranges. The cap lets any id fit an int and lies outside those ranges.
    for (std::uint64_t id : styles.xf_formats) {
      auto f = styles.formats.find(id);
      date_styles.push_back(is_date_format(static_cast<int>(std::min<std::uint64_t>(id, 100000)),
                                           f == styles.formats.end() ? "" : f->second));
    }

    TextBudget budget(limits.max_text_bytes);
    SharedStringsParser shared(budget);
    parse_part(shared_part, shared);
    shared_strings = std::move(shared.strings);
    // Each sheet later gets what the shared strings left over: with a limit of 100 and 30 spent
    // here, every read starts from 70. The subtraction there cannot wrap, since charge never
    // spends more than the limit.
    shared_bytes = limits.max_text_bytes - budget.left();
  }

  Sheet read(std::size_t index) {
    if (index >= sheets.size()) throw ReadError("no such sheet");
    const SheetInfo& info = sheets[index];
    if (!info.worksheet || info.part.empty()) throw ReadError("sheet holds no cells");
    TextBudget budget(limits.max_text_bytes - shared_bytes);
    SheetParser parser(limits, budget, shared_strings, date_styles, date1904);
    if (!parse_part(info.part, parser)) throw ReadError("sheet part is missing");

    auto& raw = parser.entries;
    auto less = [](const RawEntry& a, const RawEntry& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    // The check spares files already in order a sort. The sort must be stable: cells written twice
    // have to stay in file order for the loop below to keep the last one.
    if (!std::is_sorted(raw.begin(), raw.end(), less)) std::stable_sort(raw.begin(), raw.end(), less);
    Sheet sheet;
    sheet.name_ = info.name;
    sheet.cells_.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A position written twice keeps its last value.
      if (i + 1 < raw.size() && raw[i + 1].row == raw[i].row && raw[i + 1].column == raw[i].column) continue;
      // Taken over all cells, since any row may be the one that reaches furthest.
      sheet.column_count_ =
          std::max<std::size_t>(sheet.column_count_, static_cast<std::size_t>(raw[i].column) + 1);
      sheet.cells_.push_back(Sheet::Entry{raw[i].row, raw[i].column, std::move(raw[i].cell)});
    }
    return sheet;
  }
};

// Opens the package at once, so a constructed Reader has its sheet list, styles and shared strings
// ready. bytes must be in place before open(), because libzip reads from it.
Reader::Reader(std::string bytes, Limits limits) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = std::move(bytes);
  impl_->limits = limits;
  // The bad_alloc handler must stand before the one for std::exception, its base class, or it
  // would never run. A ReadError passes through unchanged.
  try {
    impl_->open();
  } catch (const ReadError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw ReadError("workbook too large");
  } catch (const std::exception& e) {
    throw ReadError(e.what());
  }
}

// Defaulted here because destroying Impl needs its full definition. A moved-from Reader has no
// Impl, so it may only be destroyed or assigned to.
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

const std::vector<SheetInfo>& Reader::sheets() const { return impl_->sheets; }
std::size_t Reader::active_sheet() const { return impl_->active; }
bool Reader::date1904() const { return impl_->date1904; }

// Although const, a call uses the shared libzip handle and advances the unpacked count, so callers
// must not run two at once on one Reader.
Sheet Reader::read_sheet(std::size_t index) const {
  try {
    return impl_->read(index);
  } catch (const ReadError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw ReadError("workbook too large");
  } catch (const std::exception& e) {
    throw ReadError(e.what());
  }
}

// Names are compared exactly, case included, and the first match wins.
Sheet Reader::read_sheet(std::string_view name) const {
  for (std::size_t i = 0; i < impl_->sheets.size(); ++i)
    if (impl_->sheets[i].name == name) return read_sheet(i);
  throw ReadError("no such sheet");
}

}  // namespace tamsu::xlsx
