/*
 * Turns texts, numbers and dates into the bytes of an XLSX workbook through libxlsxwriter. The
 * Writer constructor makes a temporary folder and opens the library's workbook in it, add_sheet
 * hands out sheet writers, and finish closes the workbook, reads the file back and deletes the
 * folder. Cell calls go through the Impl shared by the sheets: they check that the workbook is
 * still open and that the row keeps the chosen order, then look up a library format for the style.
 * Text is cleaned to valid UTF-8 within the cell limit first. Library errors surface as
 * WriteError.
 */
#include "api/util/xlsx_writer.h"

#include <stdlib.h>
#include <xlsxwriter.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace tamsu::xlsx {

namespace {

// Excel's limits on text in a cell and on sheet names, in UTF-16 units.
constexpr std::size_t kMaxCellUnits = 32767;
constexpr std::size_t kMaxSheetNameUnits = 31;

// Length of the UTF-8 sequence at `s[i]`, or 0 when it is not valid UTF-8.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n;
  std::uint32_t cp;
  if (b < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, and F5 upward would pass U+10FFFF, so
  // neither range counts as a lead byte.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
  // inside `s`.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether "_xHHHH_" starts at `s[i]`: spreadsheet programs read that as an
// escaped character.
bool escape_pattern_at(std::string_view s, std::size_t i) {
  // The length test comes first, so the indexes up to i + 6 are read only when they exist.
  return i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
         is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_';
}

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Valid UTF-8 of at most `max_units` UTF-16 units: invalid bytes and the
// non-characters U+FFFE/U+FFFF (which XML cannot carry) become `replacement`.
// With `escape_underscores`, the underscore of a literal "_xHHHH_" is written
// as "_x005F_" so that the text reads back as typed; the escape counts at
// its full length, as libxlsxwriter measures the text it is given.
std::string clean_text(std::string_view s, std::size_t max_units, std::string_view replacement,
                       bool escape_underscores = false) {
  std::string out;
  out.reserve(s.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence(s, i);
    std::string_view piece = n ? s.substr(i, n) : replacement;
    if (piece == "\xEF\xBF\xBE" || piece == "\xEF\xBF\xBF") piece = replacement;
    if (escape_underscores && escape_pattern_at(s, i)) piece = "_x005F_";
    // An invalid byte is skipped alone, so decoding resumes at the very next byte. An escaped
    // underscore also advances by one, and the rest of the pattern is copied as ordinary
    // characters: "_x0041_" comes out as "_x005F_x0041_".
    i += n ? n : 1;
    // The byte length gives the UTF-16 length: four bytes are a surrogate pair, seven are the
    // escape, and the other pieces, replacements included, take one unit.
    const std::size_t piece_units = piece.size() == 4 ? 2 : (piece.size() == 7 ? 7 : 1);
    // A piece that does not fit whole ends the text, so the cut never splits a character or an
    // escape. With one unit left, a four-byte character is dropped along with what follows it.
    if (units + piece_units > max_units) break;
    units += piece_units;
    out.append(piece);
  }
  return out;
}

std::string lower_ascii(std::string s) {
  // Only A to Z change, so the bytes of multi-byte UTF-8 characters stay intact.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct ParsedDate {
  int year, month, day;
};

// "YYYY-MM-DD" at the start of `s`, when it names a real day.
std::optional<ParsedDate> parse_ymd(std::string_view s) {
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto num = [&](std::size_t pos, std::size_t len, int& out) {
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + len, out);
    // The number must fill its whole field: in "2024-1x-05" parsing stops at the x, and the date
    // is refused.
    return ec == std::errc() && p == s.data() + pos + len;
  };
  ParsedDate d{};
  if (!num(0, 4, d.year) || !num(5, 2, d.month) || !num(8, 2, d.day)) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be in range before it indexes kDays below.
  if (d.year < 1900 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
  // 1900 divides by 100 but not by 400, so 1900-02-29 is refused while 2000-02-29 passes.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.day > kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0)) return std::nullopt;
  return d;
}

void check(lxw_error err) {
  if (err != LXW_NO_ERROR) throw WriteError(std::string("xlsx: ") + lxw_strerror(err));
}

}  // namespace

std::string valid_sheet_name(std::string_view wanted, const std::vector<std::string>& taken) {
  // No limit applies yet; the cut to 31 units follows once forbidden characters are replaced and
  // the reserved name is changed.
  std::string name = clean_text(wanted, std::string::npos, "_");
  for (char& c : name) {
    if (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']' ||
        (static_cast<unsigned char>(c) < 0x20))
      c = '_';
  }
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  // Excel keeps "History" for its change tracking.
  if (lower_ascii(name) == "history") name += "_";
  if (name.empty()) name = "Sheet";
  std::string base = clean_text(name, kMaxSheetNameUnits, "_");
  // The cut may leave at the end an apostrophe that stood inside the full name, so the last
  // character is tested again.
  if (!base.empty() && base.back() == '\'') base.back() = '_';

  auto is_taken = [&](const std::string& candidate) {
    const std::string key = lower_ascii(candidate);
    for (const auto& t : taken)
      if (lower_ascii(t) == key) return true;
    return false;
  };
  std::string candidate = base;
  for (int n = 2; is_taken(candidate); ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // The base is cut again to make room for the suffix: when a 31-character name is taken, " (2)"
    // needs 4 units, so 27 are kept. The suffix is ASCII, so its byte count equals its units.
    candidate = clean_text(base, kMaxSheetNameUnits - suffix.size(), "_") + suffix;
  }
  return candidate;
}

// ---- the workbook -----------------------------------------------------------

struct Writer::Impl {
  std::filesystem::path dir;
  std::string dir_text;  // libxlsxwriter keeps a pointer to it
  lxw_workbook* workbook = nullptr;
  bool in_order = false;
  bool finished = false;
  // Held by pointer, so a reference returned by add_sheet survives growth of the vector.
  std::vector<std::unique_ptr<SheetWriter>> sheets;
  std::vector<std::string> names;
  struct FormatKey {
    Style style;
    bool date;
  };
  // One library format per pair of style and date flag, reused by all sheets. The pointers belong
  // to the workbook and are not freed separately.
  std::vector<std::pair<FormatKey, lxw_format*>> formats;

  ~Impl() {
    // A writer abandoned before finish() must not write the file: free the
    // workbook without closing it.
    if (workbook) lxw_workbook_free(workbook);
    // Empty once finish() has removed the folder, or when the constructor failed before making it.
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

  lxw_format* format(const Style& style, bool date) {
    // A null format means the library's default look, so plain cells add no format to the
    // workbook.
    if (style == Style{} && !date) return nullptr;
    for (auto& [key, f] : formats)
      if (key.style == style && key.date == date) return f;
    lxw_format* f = workbook_add_format(workbook);
    if (!f) throw WriteError("xlsx: cannot add a format");
    if (style.bold) format_set_bold(f);
    if (style.center) {
      format_set_align(f, LXW_ALIGN_CENTER);
      format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    }
    if (style.wrap) format_set_text_wrap(f);
    if (date) format_set_num_format(f, "yyyy-mm-dd");
    formats.emplace_back(FormatKey{style, date}, f);
    return f;
  }
};

Writer::Writer(Rows rows) : impl_(std::make_unique<Impl>()) {
  impl_->in_order = rows == Rows::InOrder;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tamsu-xlsx-XXXXXX").string();
  // mkdtemp makes the folder 0700: other local users never see the export.
  if (!mkdtemp(pattern.data())) throw WriteError("xlsx: cannot create a working folder");
  // Recorded at once: if a later step of the constructor throws, impl_ is already built and its
  // destructor removes the folder.
  impl_->dir = pattern;
  impl_->dir_text = pattern;
  lxw_workbook_options options{};
  options.constant_memory = impl_->in_order ? LXW_TRUE : LXW_FALSE;
  options.tmpdir = impl_->dir_text.data();
  options.use_zip64 = LXW_FALSE;
  const std::string file = (impl_->dir / "book.xlsx").string();
  impl_->workbook = workbook_new_opt(file.c_str(), &options);
  if (!impl_->workbook) throw WriteError("xlsx: cannot create a workbook");
}

Writer::~Writer() = default;

SheetWriter& Writer::add_sheet(std::string_view wanted) {
  if (impl_->finished) throw WriteError("xlsx: workbook already finished");
  std::string name = valid_sheet_name(wanted, impl_->names);
  lxw_worksheet* ws = workbook_add_worksheet(impl_->workbook, name.c_str());
  if (!ws) throw WriteError("xlsx: cannot add sheet");
  impl_->names.push_back(name);
  impl_->sheets.push_back(std::unique_ptr<SheetWriter>(new SheetWriter(*this, ws, std::move(name))));
  return *impl_->sheets.back();
}

std::string Writer::finish() {
  if (impl_->finished) throw WriteError("xlsx: workbook already finished");
  // Must come before `finished` is set, since add_sheet refuses a finished workbook.
  if (impl_->sheets.empty()) add_sheet("Sheet1");
  // Set before closing, so that even after a failed close the sheet writers and a second finish()
  // throw instead of touching a freed workbook.
  impl_->finished = true;
  lxw_workbook* wb = impl_->workbook;
  impl_->workbook = nullptr;  // workbook_close frees it, whatever it returns
  check(workbook_close(wb));
  const std::filesystem::path file = impl_->dir / "book.xlsx";
  std::ifstream in(file, std::ios::binary);
  if (!in) throw WriteError("xlsx: cannot read the written workbook");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw WriteError("xlsx: cannot read the written workbook");
  in.close();
  std::error_code ec;
  // The bytes are in memory by now. If a step above throws, the folder stays until ~Impl removes
  // it.
  std::filesystem::remove_all(impl_->dir, ec);
  impl_->dir.clear();
  return bytes;
}

// ---- sheets -----------------------------------------------------------------

namespace {
lxw_worksheet* sheet_of(void* p) { return static_cast<lxw_worksheet*>(p); }
}  // namespace

Writer::Impl& SheetWriter::open_impl() const {
  if (owner_.impl_->finished) throw WriteError("xlsx: workbook already finished");
  return *owner_.impl_;
}

void SheetWriter::check_order(std::uint32_t row) {
  if (!owner_.impl_->in_order) return;
  // The library would drop such a cell (or refuse it, by version).
  if (row < last_row_) throw WriteError("xlsx: a row above the current one in a workbook written in order");
  // Kept per sheet. An equal row passes, so text() can repeat the check for a row that number() or
  // date() has just checked.
  last_row_ = row;
}

void SheetWriter::text(std::uint32_t row, std::uint16_t column, std::string_view value, const Style& style) {
  open_impl();
  check_order(row);
  const std::string clean = clean_text(value, kMaxCellUnits, kReplacementChar, true);
  lxw_format* f = owner_.impl_->format(style, false);
  if (clean.empty()) {
    // Empty text still needs a blank cell when it carries a style; without one nothing is written.
    if (f) check(worksheet_write_blank(sheet_of(worksheet_), row, column, f));
    return;
  }
  check(worksheet_write_string(sheet_of(worksheet_), row, column, clean.c_str(), f));
}

void SheetWriter::number(std::uint32_t row, std::uint16_t column, double value, const Style& style) {
  open_impl();
  check_order(row);
  if (!std::isfinite(value)) {
    text(row, column, std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity"), style);
    return;
  }
  check(worksheet_write_number(sheet_of(worksheet_), row, column, value, owner_.impl_->format(style, false)));
}

void SheetWriter::blank(std::uint32_t row, std::uint16_t column, const Style& style) {
  open_impl();
  check_order(row);
  lxw_format* f = owner_.impl_->format(style, false);
  // Without a format a blank cell is nothing at all, but the position must
  // still be inside the sheet.
  if (f)
    check(worksheet_write_blank(sheet_of(worksheet_), row, column, f));
  else if (row >= LXW_ROW_MAX || column >= LXW_COL_MAX)
    check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
}

void SheetWriter::date(std::uint32_t row, std::uint16_t column, std::string_view ymd, DateMode mode,
                       const Style& style) {
  open_impl();
  check_order(row);
  // Only the first ten characters are parsed: in Date mode "2024-02-29 08:30" becomes that day at
  // midnight, while "2024-02-30" yields no date and goes in as text.
  auto d = parse_ymd(ymd);
  if (mode == DateMode::Text || !d) {
    text(row, column, ymd, style);
    return;
  }
  // A broken-down local date: libxlsxwriter's unixtime helper would read it as UTC.
  lxw_datetime dt{d->year, d->month, d->day, 0, 0, 0.0};
  check(worksheet_write_datetime(sheet_of(worksheet_), row, column, &dt, owner_.impl_->format(style, true)));
}

void SheetWriter::row(std::uint32_t row, const std::vector<std::string>& values, const Style& style,
                      std::uint16_t first_column) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Tested in the wider type before the cast: column 65536 would otherwise wrap to 0 and land at
    // the start of the row.
    if (first_column + i >= LXW_COL_MAX) check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    text(row, static_cast<std::uint16_t>(first_column + i), values[i], style);
  }
}

void SheetWriter::merge(std::uint32_t first_row, std::uint16_t first_column, std::uint32_t last_row,
                        std::uint16_t last_column, std::string_view value, const Style& style) {
  open_impl();
  if (last_row < first_row || last_column < first_column) throw WriteError("xlsx: merge range is inverted");
  // With the range known not to be inverted, the second check can only move the row on. In InOrder
  // mode the sheet's next cell must then lie in last_row or below.
  check_order(first_row);
  // Written in order, a merge pads every row of its range at once.
  check_order(last_row);
  if (first_row == last_row && first_column == last_column) {
    text(first_row, first_column, value, style);
    return;
  }
  const std::string clean = clean_text(value, kMaxCellUnits, kReplacementChar, true);
  check(worksheet_merge_range(sheet_of(worksheet_), first_row, first_column, last_row, last_column,
                              clean.c_str(), owner_.impl_->format(style, false)));
}

void SheetWriter::column_width(std::uint16_t first_column, std::uint16_t last_column, double width) {
  open_impl();
  check(worksheet_set_column(sheet_of(worksheet_), first_column, last_column, width, nullptr));
}

}  // namespace tamsu::xlsx
