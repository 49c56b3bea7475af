/*
 * Turns a statement written in the MySQL dialect into one for SQLite. adapt_sql() looks in a cache
 * shared by all threads and, on a miss, calls adapt_sql_uncached(). That tries the column listing
 * first, which is a whole statement, and otherwise passes the text through the upsert, FIELD,
 * INSERT IGNORE, function and marker rewrites in turn, each working on the result of the one
 * before. The rewrites recognise fixed shapes with the sql_text scanners and the Scanner cursor,
 * and text that does not fit a shape stays as written.
 */
#include "api/db/dialect.h"

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Hand-written scanners rather than std::regex: libstdc++'s regex recurses per
// input character, and statements with long marker lists run to several KB.

namespace tamsu::db {

namespace {

// ASCII only and independent of the locale, so the bytes of a UTF-8 character pass unchanged.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// `word` (upper case) at `pos` in any letter case.
bool text_at(std::string_view s, size_t pos, std::string_view word) {
  // pos is checked first, so the subtraction cannot wrap around below zero.
  if (pos > s.size() || s.size() - pos < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (ascii_upper(s[pos + k]) != word[k]) return false;
  }
  return true;
}

}  // namespace

namespace sql_text {

// Bytes from 0x80 up count as word characters, so a keyword glued to a non-ASCII letter is part of
// a longer name. The cast keeps that test right where char is signed.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Both neighbours must be outside a word: AS is found in "x AS y" but not in "CAST" or "ASC".
// `word` must be upper case, as text_at() folds only the statement's side.
bool keyword_at(std::string_view s, std::size_t pos, std::string_view word) {
  if ((pos > 0 && pos <= s.size() && is_word_char(s[pos - 1])) || !text_at(s, pos, word)) return false;
  const std::size_t end = pos + word.size();
  return end == s.size() || !is_word_char(s[end]);
}

// Returns the position just past the closing quote, or npos when there is none; s[open] must be
// the opening quote. A doubled quote stays inside the text, so 'it''s' opened at 0 ends at 7. A
// backslash hides the next character except within back-quotes, where it is an ordinary character.
std::size_t quoted_end(std::string_view s, std::size_t open) {
  const char q = s[open];
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\' && q != '`') {
      ++i;
    } else if (s[i] == q) {
      if (i + 1 < s.size() && s[i + 1] == q) {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return std::string_view::npos;
}

// Returns `at` itself when no comment starts there and npos for a block comment that never closes.
// A line comment ends at its newline, which is not consumed, or at the end of the text.
std::size_t comment_end(std::string_view s, std::size_t at) {
  const auto line_end = [&](std::size_t from) {
    const std::size_t eol = s.find('\n', from);
    return eol == std::string_view::npos ? s.size() : eol;
  };
  if (s[at] == '#') return line_end(at);
  // MySQL's "--" begins a comment only when a blank or the end follows.
  if (s.substr(at, 2) == "--" &&
      (at + 2 == s.size() || s[at + 2] == ' ' || (s[at + 2] >= '\t' && s[at + 2] <= '\r')))
    return line_end(at);
  if (s.substr(at, 2) == "/*") {
    const std::size_t close = s.find("*/", at + 2);
    return close == std::string_view::npos ? close : close + 2;
  }
  return at;
}

// Finds the first quote or block comment that opens at or after `from` and never closes; npos
// means that all are closed. `from` must lie outside quoted text and comments, or a closing quote
// would be read as an opening one.
std::size_t unclosed_from(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size();) {
    const char c = s[i];
    std::size_t end = i;
    if (c == '\'' || c == '"' || c == '`')
      end = quoted_end(s, i);
    else if (c == '#' || c == '-' || c == '/')
      end = comment_end(s, i);
    if (end == std::string_view::npos) return i;
    // A lone "-" or "/" begins no comment and leaves end equal to i, so the step of one keeps the
    // loop moving.
    i = end == i ? i + 1 : end;
  }
  return std::string_view::npos;
}

// `open` must be the position of the parenthesis itself: it brings depth to 1, and the first
// return to 0 is its partner. Quoted parentheses do not count, so "(a, ')')" opened at 0 closes at
// 7.
std::size_t closing_paren(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      const std::size_t end = quoted_end(s, i);
      if (end == std::string_view::npos) return end;
      i = end - 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Yields at least one piece, an empty one for empty text, so callers may use the first without a
// check. Blanks are kept and nested commas do not split: "a, f(b, c)" gives "a" and " f(b, c)".
// The pieces are views into the caller's text.
std::vector<std::string_view> split_top_level(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      const std::size_t end = quoted_end(s, i);
      // With an unclosed quote no later comma can be trusted as a separator, so everything after
      // the last split becomes the final piece.
      if (end == std::string_view::npos) break;
      i = end - 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // Held at zero so that a stray closing parenthesis does not hide the commas after it.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

}  // namespace sql_text

namespace {

using sql_text::closing_paren;
using sql_text::is_word_char;
using sql_text::keyword_at;
using sql_text::quoted_end;
using sql_text::split_top_level;

constexpr std::string_view kSpaces = " \t\n\r\f\v";

bool is_space(char c) { return kSpaces.find(c) != std::string_view::npos; }

// The plain identifiers the rewrites take as names (a table spliced into a
// pragma's argument among them).
bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool word_start(std::string_view s, size_t pos) { return pos == 0 || !is_word_char(s[pos - 1]); }

size_t find_keyword(std::string_view s, std::string_view word, size_t from = 0) {
  for (size_t i = from; i + word.size() <= s.size(); ++i) {
    if (keyword_at(s, i, word)) return i;
  }
  return std::string_view::npos;
}

// A function name directly followed by "(", not the tail of a longer name.
size_t find_call(std::string_view s, std::string_view name, size_t from = 0) {
  // The bound is strict because the parenthesis must still fit after the name. A blank between the
  // two means no match.
  for (size_t i = from; i + name.size() < s.size(); ++i) {
    if (s[i + name.size()] == '(' && word_start(s, i) && text_at(s, i, name)) return i;
  }
  return std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(kSpaces);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpaces);
  return s.substr(b, e - b + 1);
}

std::string_view trim_right(std::string_view s) {
  size_t e = s.find_last_not_of(kSpaces);
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// A cursor over statement text for the fixed shapes the rewrites recognise.
struct Scanner {
  // Only a view: the text must outlive the scanner and must not be changed while it is in use.
  std::string_view s;
  size_t p = 0;

  bool spaces() {
    size_t start = p;
    while (p < s.size() && is_space(s[p])) ++p;
    return p > start;
  }
  // Moves p only on a match, so a caller can try something else from the same place; ch() does the
  // same.
  bool keyword(std::string_view w) {
    if (!keyword_at(s, p, w)) return false;
    p += w.size();
    return true;
  }
  bool ch(char c) {
    if (p >= s.size() || s[p] != c) return false;
    ++p;
    return true;
  }
  bool at_end() const { return p == s.size(); }
  // An identifier, optionally in back-quotes (then returned with them).
  std::optional<std::string_view> name() {
    // A back-quoted name that is empty or unclosed leaves p past the opening quote, so after a
    // failure the scanner is not fit to continue from.
    size_t start = p;
    if (ch('`')) {
      size_t close = s.find('`', p);
      if (close == std::string_view::npos || close == p) return std::nullopt;
      p = close + 1;
      return s.substr(start, p - start);
    }
    while (p < s.size() && is_ident_char(s[p])) ++p;
    if (p == start) return std::nullopt;
    return s.substr(start, p - start);
  }
};

// The ")" closing a list that holds no parentheses outside quoted text;
// npos when the list nests or never closes.
size_t end_of_flat_list(std::string_view s, size_t start) {
  for (size_t i = start; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      size_t end = quoted_end(s, i);
      if (end == std::string_view::npos) return end;
      i = end - 1;
    } else if (c == '(') {
      return std::string_view::npos;
    } else if (c == ')') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Quotes are doubled and backslashes copied as they are, since SQLite gives a backslash no meaning
// in a literal: it's becomes 'it''s'.
std::string sqlite_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// ---- 1. column listing --------------------------------------------------

// Only a plain identifier becomes a table name: it is spliced into the pragma's
// quoted argument, so nothing else may get through.
std::optional<std::string> rewrite_show_columns(std::string_view sql) {
  Scanner sc{trim(sql)};
  if (!(sc.keyword("SHOW") && sc.spaces() && sc.keyword("COLUMNS") && sc.spaces() && sc.keyword("FROM") &&
        sc.spaces())) {
    return std::nullopt;
  }
  bool quoted = sc.ch('`');
  size_t start = sc.p;
  while (sc.p < sc.s.size() && is_ident_char(sc.s[sc.p])) ++sc.p;
  std::string_view table = sc.s.substr(start, sc.p - start);
  if (table.empty() || (quoted && !sc.ch('`'))) return std::nullopt;
  std::string out = "SELECT name AS Field FROM pragma_table_info('" + std::string(table) + "')";
  if (sc.at_end()) return out;

  if (!(sc.spaces() && sc.keyword("LIKE"))) return std::nullopt;
  sc.spaces();
  if (!sc.ch('\'')) return std::nullopt;
  size_t close = sc.s.find('\'', sc.p);
  // The next quote must be the last character, so the pattern holds no quote of its own and can be
  // spliced into the new literal unchanged.
  if (close == std::string_view::npos || close + 1 != sc.s.size()) return std::nullopt;
  return out + " WHERE name='" + std::string(sc.s.substr(sc.p, close - sc.p)) + "'";
}

// ---- 2. upsert ----------------------------------------------------------

std::string insert_column(std::string_view raw) {
  // Back-quotes are taken off first so that the keyword check sees the bare name: `title` becomes
  // title, while `order` becomes "order" in double quotes.
  std::string name;
  for (char c : trim(raw)) {
    if (c != '`') name += c;
  }
  // A back-quoted column that is an SQLite keyword still needs quoting.
  if (!name.empty() && sqlite3_keyword_check(name.data(), static_cast<int>(name.size()))) {
    return '"' + name + '"';
  }
  return name;
}

// `VALUES(<col>)` at `pos` → the column, and `pos` moved past it.
std::optional<std::string_view> values_reference(std::string_view s, size_t& pos) {
  Scanner sc{s, pos};
  if (!sc.keyword("VALUES")) return std::nullopt;
  sc.spaces();
  if (!sc.ch('(')) return std::nullopt;
  sc.spaces();
  auto col = sc.name();
  if (!col) return std::nullopt;
  sc.spaces();
  if (!sc.ch(')')) return std::nullopt;
  // Written only on success, so a caller's position stays good when the shape does not match.
  pos = sc.p;
  return col;
}

// `col = VALUES(col2)` becomes `col=excluded.col2`; a VALUES(col) anywhere
// else in an expression becomes `excluded.col` too.
std::string rewrite_assignments(std::string_view a) {
  std::string out;
  size_t i = 0;
  // Each pass consumes at least one character and copies what it does not recognise. "n =
  // VALUES(n), m = m + VALUES(m)" comes out as "n=excluded.n, m = m + excluded.m".
  while (i < a.size()) {
    char c = a[i];
    if (c == '\'' || c == '"') {
      size_t end = quoted_end(a, i);
      if (end == std::string_view::npos) end = a.size();
      out.append(a.substr(i, end - i));
      i = end;
      continue;
    }
    if ((c == '`' || is_ident_char(c)) && word_start(a, i)) {
      size_t p = i;
      // Tried before a plain name, because VALUES would itself pass as an identifier and be copied
      // unchanged.
      if (auto ref = values_reference(a, p)) {
        out += "excluded.";
        out.append(*ref);
        i = p;
        continue;
      }
      Scanner sc{a, i};
      auto col = sc.name();
      if (!col) {
        out += c;
        ++i;
        continue;
      }
      size_t after_name = sc.p;
      sc.spaces();
      if (sc.ch('=')) {
        sc.spaces();
        p = sc.p;
        if (auto ref = values_reference(a, p)) {
          out.append(*col);
          out += "=excluded.";
          out.append(*ref);
          i = p;
          continue;
        }
      }
      // Only the name is consumed here. The blanks and any "=" after it are scanned again, so a
      // VALUES() later in the same expression is still reached.
      out.append(a.substr(i, after_name - i));
      i = after_name;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Tries each INSERT in turn until one has the full shape: a column list, one row of values and ON
// DUPLICATE KEY UPDATE. Text before it is kept, and everything after UPDATE is taken as its
// assignments. With no match the caller keeps the statement as it was.
std::optional<std::string> rewrite_upsert(std::string_view s) {
  for (size_t i = find_keyword(s, "INSERT"); i != std::string_view::npos;
       i = find_keyword(s, "INSERT", i + 1)) {
    Scanner sc{s, i + 6};
    if (!(sc.spaces() && sc.keyword("INTO") && sc.spaces())) continue;
    size_t table_start = sc.p;
    while (sc.p < s.size() && !is_space(s[sc.p]) && s[sc.p] != '(') ++sc.p;
    std::string_view table = s.substr(table_start, sc.p - table_start);
    sc.spaces();
    if (table.empty() || !sc.ch('(')) continue;
    size_t cols_end = s.find(')', sc.p);
    if (cols_end == std::string_view::npos) continue;
    std::string_view cols = s.substr(sc.p, cols_end - sc.p);
    sc.p = cols_end + 1;
    sc.spaces();
    if (!sc.keyword("VALUES")) continue;
    sc.spaces();
    if (sc.at_end() || s[sc.p] != '(') continue;
    // The values may contain calls and quoted text, so their end needs the nesting scan; the
    // column list above simply ends at its first closing parenthesis.
    size_t values_end = closing_paren(s, sc.p);
    if (values_end == std::string_view::npos) continue;
    std::string_view values = s.substr(sc.p + 1, values_end - sc.p - 1);
    sc.p = values_end + 1;
    sc.spaces();
    if (!(sc.keyword("ON") && sc.spaces() && sc.keyword("DUPLICATE") && sc.spaces() && sc.keyword("KEY") &&
          sc.spaces() && sc.keyword("UPDATE"))) {
      continue;
    }
    std::string_view assignments = trim(s.substr(sc.p));
    if (!assignments.empty() && assignments.back() == ';') {
      assignments = trim_right(assignments.substr(0, assignments.size() - 1));
    }

    std::vector<std::string> names;
    for (auto piece : split_top_level(cols)) names.push_back(insert_column(piece));
    std::string joined;
    for (const auto& n : names) {
      if (!joined.empty()) joined += ", ";
      joined += n;
    }
    std::string out(s.substr(0, i));
    out += "INSERT INTO ";
    out.append(table);
    out += " (" + joined + ") VALUES (";
    out.append(values);
    // The first listed column becomes the conflict target, so an upsert must name its key column
    // first, and SQLite needs a unique index or primary key on it. With columns (id, n) and the
    // update n = VALUES(n), the tail reads ON CONFLICT(id) DO UPDATE SET n=excluded.n.
    out += ") ON CONFLICT(" + names.front() + ") DO UPDATE SET " + rewrite_assignments(assignments);
    return out;
  }
  return std::nullopt;
}

// ---- 3. FIELD() ---------------------------------------------------------

bool rewrite_field_pass(std::string& sql) {
  // Results are gathered in `out` and sql is replaced only at the end, because s and the pieces
  // are views into it. FIELD(s, 'b', 'a') becomes (CASE s WHEN 'b' THEN 1 WHEN 'a' THEN 2 ELSE 0
  // END), with 0 for a value not in the list, as in MySQL.
  std::string_view s = sql;
  std::string out;
  bool changed = false;
  size_t copied = 0;
  for (size_t i = find_call(s, "FIELD"); i != std::string_view::npos; i = find_call(s, "FIELD", i + 1)) {
    size_t args_start = i + 6;
    size_t close = end_of_flat_list(s, args_start);
    // A call with parentheses among its arguments is passed over, but the search goes on just
    // inside it, so an inner FIELD is still found.
    if (close == std::string_view::npos) continue;
    auto pieces = split_top_level(s.substr(args_start, close - args_start));
    if (pieces.size() < 2) continue;
    out.append(s.substr(copied, i - copied));
    out += "(CASE ";
    out.append(trim(pieces[0]));
    for (size_t k = 1; k < pieces.size(); ++k) {
      out += " WHEN ";
      out.append(trim(pieces[k]));
      out += " THEN " + std::to_string(k);
    }
    out += " ELSE 0 END)";
    copied = close + 1;
    i = close;
    changed = true;
  }
  if (changed) {
    out.append(s.substr(copied));
    sql = std::move(out);
  }
  return changed;
}

void rewrite_field(std::string& sql) {
  while (rewrite_field_pass(sql)) {
  }
}

// ---- 4. MySQL functions -------------------------------------------------

void rewrite_insert_ignore(std::string& sql) {
  for (size_t i = find_keyword(sql, "INSERT"); i != std::string::npos;
       i = find_keyword(sql, "INSERT", i + 1)) {
    Scanner sc{sql, i + 6};
    // The span runs from INSERT through IGNORE and leaves the rest alone. In the result OR follows
    // INSERT, so it does not match again.
    if (sc.spaces() && sc.keyword("IGNORE")) sql.replace(i, sc.p - i, "INSERT OR IGNORE");
  }
}

void rewrite_char_length(std::string& sql) {
  // SQLite's length() counts the characters of a text, as CHAR_LENGTH does in MySQL. The name
  // alone is replaced, and the search can resume at i because the new name no longer matches.
  for (size_t i = find_call(sql, "CHAR_LENGTH"); i != std::string::npos;
       i = find_call(sql, "CHAR_LENGTH", i)) {
    sql.replace(i, 11, "length");
  }
}

// CAST(<expr> AS UNSIGNED) with no parentheses in <expr>. A cast over a
// function call stays as written: SQLite reads the unknown type name as
// numeric, which yields the leading digits of a text, as MySQL does.
void rewrite_cast_unsigned(std::string& sql) {
  for (size_t i = find_call(sql, "CAST"); i != std::string::npos; i = find_call(sql, "CAST", i + 1)) {
    std::string_view s = sql;
    size_t open = i + 4;
    size_t close = s.find_first_of("()", open + 1);
    if (close == std::string_view::npos || s[close] == '(') continue;
    // The clause is peeled off from the right: "x AS UNSIGNED" loses the type, then AS, and leaves
    // x, giving CAST(x AS INTEGER). A cast to another type fails the first test and stays as
    // written.
    std::string_view inner = trim_right(s.substr(open + 1, close - open - 1));
    if (inner.size() < 8 || !keyword_at(inner, inner.size() - 8, "UNSIGNED")) continue;
    std::string_view before = inner.substr(0, inner.size() - 8);
    if (before.empty() || !is_space(before.back())) continue;
    before = trim_right(before);
    if (before.size() < 2 || !keyword_at(before, before.size() - 2, "AS")) continue;
    std::string_view expr = before.substr(0, before.size() - 2);
    if (expr.empty() || !is_space(expr.back()) || trim(expr).empty()) continue;
    // Built as a separate string first, since expr is a view into the text that replace() is about
    // to change.
    std::string replacement = "CAST(" + std::string(trim_right(expr)) + " AS INTEGER)";
    sql.replace(i, close + 1 - i, replacement);
  }
}

// The separator clause ending a GROUP_CONCAT's inner part: its text, and the
// inner part without it.
std::optional<std::string> take_separator(std::string_view& inner) {
  // The last SEPARATOR in the call is the candidate, and its quoted text must run to the end of
  // the inner part. Otherwise nothing is returned and `inner` is left as it came.
  std::string_view body = trim_right(inner);
  std::optional<size_t> last;
  for (size_t k = find_keyword(body, "SEPARATOR"); k != std::string_view::npos;
       k = find_keyword(body, "SEPARATOR", k + 1)) {
    last = k;
  }
  if (!last) return std::nullopt;
  Scanner sc{body, *last + 9};
  sc.spaces();
  if (sc.at_end() || body[sc.p] != '\'') return std::nullopt;
  size_t end = quoted_end(body, sc.p);
  if (end != body.size()) return std::nullopt;
  std::string text;
  for (size_t k = sc.p + 1; k + 1 < end; ++k) {
    char c = body[k];
    // The bound keeps an escape from swallowing the closing quote at end - 1. A backslash and n
    // become a real newline; an escaped character without a special meaning stands for itself.
    if (c == '\\' && k + 2 < end) {
      char e = body[++k];
      text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    } else if (c == '\'') {
      text += '\'';
      ++k;  // the second of a doubled quote
    } else {
      text += c;
    }
  }
  inner = body.substr(0, *last);
  return text;
}

// Drops a trailing ORDER BY (at the call's own nesting level).
std::string_view drop_order_by(std::string_view inner) {
  // Cuts from the first ORDER BY outside parentheses to the end of the text. The separator must
  // therefore be taken off before this runs, or it would be lost with the ordering.
  int depth = 0;
  for (size_t k = 0; k < inner.size(); ++k) {
    char c = inner[k];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && keyword_at(inner, k, "ORDER")) {
      Scanner sc{inner, k + 5};
      if (sc.spaces() && sc.keyword("BY")) return inner.substr(0, k);
    }
  }
  return inner;
}

// A plain GROUP_CONCAT(x) needs no change, as both engines join with a comma by default. One
// SEPARATOR or ordered call is enough to send every call in the statement through the rewrite.
bool group_concat_needs_rewrite(std::string_view s) {
  if (find_call(s, "GROUP_CONCAT") == std::string_view::npos) return false;
  if (find_keyword(s, "SEPARATOR") != std::string_view::npos) return true;
  for (size_t i = find_call(s, "GROUP_CONCAT"); i != std::string_view::npos;
       i = find_call(s, "GROUP_CONCAT", i + 1)) {
    size_t close = s.find(')', i);
    std::string_view head = s.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i);
    for (size_t k = find_keyword(head, "ORDER"); k != std::string_view::npos;
         k = find_keyword(head, "ORDER", k + 1)) {
      Scanner sc{head, k + 5};
      if (sc.spaces() && sc.keyword("BY")) return true;
    }
  }
  return false;
}

// GROUP_CONCAT(name ORDER BY id SEPARATOR '; ') becomes GROUP_CONCAT(name, '; '): the separator is
// read and removed, the ordering dropped, and the separator put back as a second argument.
void rewrite_group_concat(std::string& sql) {
  if (!group_concat_needs_rewrite(sql)) return;
  for (size_t i = find_call(sql, "GROUP_CONCAT"); i != std::string::npos;
       i = find_call(sql, "GROUP_CONCAT", i)) {
    size_t open = i + 12;
    size_t close = closing_paren(sql, open);
    if (close == std::string::npos) return;
    std::string_view inner = std::string_view(sql).substr(open + 1, close - open - 1);
    std::string separator = take_separator(inner).value_or(",");
    inner = trim(drop_order_by(inner));
    std::string replacement = "GROUP_CONCAT(";
    if (keyword_at(inner, 0, "DISTINCT")) {
      // SQLite allows DISTINCT with a single argument only, so the comma, being the default, is
      // left unsaid and duplicates are still removed.
      if (separator == ",") {
        replacement.append(inner);
      } else {
        // SQLite cannot combine DISTINCT with a separator: duplicates stay.
        replacement.append(trim(inner.substr(8)));
        replacement += ", " + sqlite_literal(separator);
      }
    } else {
      replacement.append(inner);
      replacement += ", " + sqlite_literal(separator);
    }
    replacement += ')';
    sql.replace(i, close + 1 - i, replacement);
    // Steps over the replacement, which itself contains GROUP_CONCAT( and would otherwise be found
    // again without end.
    i += replacement.size();
  }
}

// ---- 5. parameter markers -----------------------------------------------

void rewrite_markers(std::string& sql) {
  // Markers are replaced one for one and in order, so positional parameters keep their places: "a
  // = %s AND b = %s" becomes "a = ? AND b = ?".
  std::string out;
  out.reserve(sql.size());
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '%' && i + 1 < sql.size() && sql[i + 1] == 's') {
      out += '?';
      ++i;
    } else {
      out += sql[i];
    }
  }
  sql = std::move(out);
}

// ---- cache --------------------------------------------------------------

struct TextHash {
  using is_transparent = void;
  // With is_transparent and equal_to<>, find() takes a string_view directly, so a cache hit builds
  // no key string.
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Statements are literals in the code, but lists of markers vary in length
// (batches); past this many entries the cache starts over rather than grow.
constexpr size_t kCacheLimit = 4096;

// Maps the original statement to its rewritten text. Lookups hold the mutex shared, and clearing
// or adding entries holds it exclusively.
struct RewriteCache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> entries;
};

RewriteCache& rewrite_cache() {
  // Created on first use; the language makes that initialisation happen once even when threads
  // arrive together.
  static RewriteCache cache;
  return cache;
}

}  // namespace

std::string adapt_sql_uncached(std::string_view sql) {
  if (auto listing = rewrite_show_columns(sql)) return *listing;
  // Without an upsert the rewrite returns nothing, and the passes below start from an unchanged
  // copy.
  std::string out = rewrite_upsert(sql).value_or(std::string(sql));
  rewrite_field(out);
  rewrite_insert_ignore(out);
  rewrite_char_length(out);
  rewrite_cast_unsigned(out);
  rewrite_group_concat(out);
  rewrite_markers(out);
  return out;
}

std::string adapt_sql(std::string_view sql) {
  RewriteCache& cache = rewrite_cache();
  {
    std::shared_lock lock(cache.mutex);
    auto it = cache.entries.find(sql);
    // Returned as a copy made while the lock is held, since another thread may clear the map as
    // soon as it is released.
    if (it != cache.entries.end()) return it->second;
  }
  // Done with no lock held, so a slow rewrite does not block lookups. Two threads may rewrite the
  // same statement at once; the result depends on the text alone, and emplace() keeps the entry
  // that got there first.
  std::string rewritten = adapt_sql_uncached(sql);
  std::unique_lock lock(cache.mutex);
  if (cache.entries.size() >= kCacheLimit) cache.entries.clear();
  cache.entries.emplace(std::string(sql), rewritten);
  return rewritten;
}

}  // namespace tamsu::db
