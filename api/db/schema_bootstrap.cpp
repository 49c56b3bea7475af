/*
 * Creates a new SQLite database from the schema file written for MySQL. The file is located, read
 * and cut into statements; each CREATE TABLE becomes one SQLite table statement followed by its
 * index statements, and other statements yield nothing. Column lines are broken into tokens,
 * stripped of clauses SQLite lacks, given an SQLite type and put together again. All of this is
 * done on text before the database file is opened, and the results then run in one transaction.
 * Whether a file needs this at all is judged from its size alone.
 */
#include "api/db/schema_bootstrap.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "api/core/config.h"
#include "api/db/dialect.h"
#include "api/util/text.h"
#include "platform/platform.h"

namespace tamsu::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchemaMissing = "找不到数据库结构文件 sql/mysql_dump_schema.sql";
constexpr std::uintmax_t kSmallestDatabase = 100;  // an SQLite header alone is 100 bytes
constexpr int kBusyTimeoutMs = 30000;

// SQLite's CURRENT_TIMESTAMP is UTC, while every time the service writes itself is
// the computer's local time; created_at/updated_at would otherwise be 8 hours off
// from the rest in a Chinese village office.
constexpr const char* kLocalNowDefault = "(datetime('now','localtime'))";

// ---------------------------------------------------------------------------
// Text scanning: MySQL's quoting and comment rules are the dialect layer's
// (sql_text); what is here reads blanks and letter case.
// ---------------------------------------------------------------------------

using sql_text::is_word_char;
using sql_text::keyword_at;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // tolower is undefined for negative values, which the bytes of UTF-8 text can be as plain char,
  // hence the casts.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

size_t skip_blanks(std::string_view s, size_t pos) {
  while (pos < s.size() && is_blank(s[pos])) ++pos;
  return pos;
}

std::string_view rtrim_view(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

// One past the quoted text opening at s[pos]; the end of `s` when it never
// closes.
size_t quoted_end(std::string_view s, size_t pos) {
  const size_t end = sql_text::quoted_end(s, pos);
  // Callers continue scanning at the returned position, so the end of the text stops their loops
  // where npos would need a test in each.
  return end == std::string_view::npos ? s.size() : end;
}

// One past the ")" matching the "(" at s[pos]; the end of `s` when it is
// unbalanced.
size_t group_end(std::string_view s, size_t pos) {
  const size_t close = sql_text::closing_paren(s, pos);
  return close == std::string_view::npos ? s.size() : close + 1;
}

// The comma-separated pieces of `s` (outside quotes and parentheses), trimmed;
// blank pieces left out.
std::vector<std::string> split_top_level(std::string_view s) {
  std::vector<std::string> out;
  for (std::string_view piece : sql_text::split_top_level(s)) {
    std::string trimmed = text::trim(piece);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

std::string without_backquotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '`') out += c;
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Column lines
// ---------------------------------------------------------------------------

struct Token {
  // A group is a whole parenthesised text with its parentheses, a name is back-quoted, and other
  // is a single character such as a comma.
  enum Kind { word, quoted, name, group, other } kind;
  std::string text;
  // Lets render restore the spacing: "decimal(10,2)" has no blank before its group.
  bool space_before;
};

// "`price` decimal(10,2) DEFAULT 0.00" gives a name, a word, a group and two words. Quoted text
// and groups are taken whole, so commas, blanks and keywords inside them are not seen as tokens.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  bool space = false;
  size_t i = 0;
  while (i < s.size()) {
    if (is_blank(s[i])) {
      space = true;
      ++i;
      continue;
    }
    size_t end = i + 1;
    Token::Kind kind = Token::other;
    if (s[i] == '`') {
      end = quoted_end(s, i);
      kind = Token::name;
    } else if (s[i] == '\'' || s[i] == '"') {
      end = quoted_end(s, i);
      kind = Token::quoted;
    } else if (s[i] == '(') {
      end = group_end(s, i);
      kind = Token::group;
    } else if (is_word_char(s[i])) {
      // Dots are accepted after the first character, which keeps a number such as 0.00 in one
      // token.
      end = i;
      while (end < s.size() && (is_word_char(s[end]) || s[end] == '.')) ++end;
      kind = Token::word;
    }
    out.push_back({kind, std::string(s.substr(i, end - i)), space});
    space = false;
    i = end;
  }
  return out;
}

// False past the end, so callers may look ahead without checking the size. A back-quoted name does
// not match, so a column named `comment` is not taken for the keyword.
bool is_word(const std::vector<Token>& t, size_t i, std::string_view w) {
  return i < t.size() && t[i].kind == Token::word && iequals(t[i].text, w);
}

bool is_group(const std::vector<Token>& t, size_t i) { return i < t.size() && t[i].kind == Token::group; }

bool is_one_of(std::string_view w, std::initializer_list<std::string_view> words) {
  for (auto candidate : words)
    if (iequals(w, candidate)) return true;
  return false;
}

// CURRENT_TIMESTAMP at t[i], with MariaDB's optional "()" or "(precision)".
size_t current_timestamp_len(const std::vector<Token>& t, size_t i) {
  if (!is_word(t, i, "CURRENT_TIMESTAMP")) return 0;
  // Gives the number of tokens to skip: 2 for CURRENT_TIMESTAMP(3), 1 without parentheses. The 0
  // above lets callers use the result as a condition.
  return is_group(t, i + 1) && !t[i + 1].space_before ? 2 : 1;
}

// Drops COMMENT '…', COLLATE x, CHARACTER SET x and ON UPDATE CURRENT_TIMESTAMP:
// SQLite has no place for them.
std::vector<Token> without_mysql_clauses(const std::vector<Token>& t) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < t.size()) {
    // The word is dropped only together with a quoted text after it; otherwise it stays like any
    // other token.
    if (is_word(t, i, "COMMENT") && i + 1 < t.size() && t[i + 1].kind == Token::quoted) {
      i += 2;
    } else if (is_word(t, i, "COLLATE") && i + 1 < t.size()) {
      i += 2;
    } else if (is_word(t, i, "CHARACTER") && is_word(t, i + 1, "SET") && i + 2 < t.size()) {
      // Three tokens go at once: CHARACTER, SET and the character set's name.
      i += 3;
    } else if (is_word(t, i, "ON") && is_word(t, i + 1, "UPDATE") && current_timestamp_len(t, i + 2)) {
      i += 2 + current_timestamp_len(t, i + 2);
    } else {
      out.push_back(t[i++]);
    }
  }
  return out;
}

// Maps the column type at t[i] to its SQLite affinity name; returns the tokens
// that replace the type and how many tokens the MySQL type took.
std::pair<std::string, size_t> sqlite_type(const std::vector<Token>& t, size_t i) {
  const std::string& w = t[i].text;
  size_t used = 1;
  // Looks just behind the tokens counted so far, so it works after one word or two, as in "double
  // precision".
  auto take_group = [&] {
    if (is_group(t, i + used)) ++used;
  };
  auto take_sign = [&] {
    while (i + used < t.size() && t[i + used].kind == Token::word &&
           is_one_of(t[i + used].text, {"unsigned", "signed", "zerofill"}))
      ++used;
  };
  // The list of allowed values goes with the group, so SQLite accepts any text in such a column.
  if (is_one_of(w, {"enum", "set"})) {
    take_group();
    return {"TEXT", used};
  }
  if (is_one_of(w, {"int", "integer", "tinyint", "smallint", "mediumint", "bigint"})) {
    std::string type = "INTEGER";
    // "int(10) unsigned" becomes INTEGER(10) with 3 tokens used. SQLite gives any type name
    // containing INT integer affinity, so the width does no harm.
    if (is_group(t, i + 1)) {
      type += t[i + 1].text;  // the display width stays, as MySQL dumps show it
      ++used;
    }
    take_sign();
    return {type, used};
  }
  // "decimal(10,2) unsigned" becomes REAL with 3 tokens used: values are kept as floating point
  // and the scale is not enforced.
  if (is_one_of(w, {"decimal", "numeric", "double", "float", "real"})) {
    if (iequals(w, "double") && is_word(t, i + 1, "precision")) ++used;
    take_group();
    take_sign();
    return {"REAL", used};
  }
  // Dates and times are kept as text, and lengths such as varchar(50) are dropped.
  if (is_one_of(w, {"varchar", "char", "text", "tinytext", "mediumtext", "longtext", "json", "datetime",
                    "timestamp", "date", "time"})) {
    take_group();
    return {"TEXT", used};
  }
  if (is_one_of(w, {"blob", "tinyblob", "mediumblob", "longblob"})) {
    take_group();
    return {"BLOB", used};
  }
  // An unknown type passes through as written; only its word is consumed, so a group behind it is
  // copied by the caller.
  return {w, used};
}

std::string render(const std::vector<Token>& t) {
  std::string out;
  for (const Token& tok : t) {
    if (!out.empty() && tok.space_before) out += ' ';
    // Quoted text keeps its back quotes because they are part of the value; elsewhere they only
    // mark names.
    out += tok.kind == Token::quoted ? tok.text : without_backquotes(tok.text);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Table definitions
// ---------------------------------------------------------------------------

// Whether the text after a ")" closes a CREATE TABLE body: table options, ";" or
// nothing at all.
bool closes_table_body(std::string_view s, size_t after) {
  // Also true for a ")" inside a column line such as "decimal(10,2) DEFAULT 0", so the caller has
  // to take the last match.
  size_t p = skip_blanks(s, after);
  return p == s.size() || s[p] == ';' || keyword_at(s, p, "ENGINE") || keyword_at(s, p, "DEFAULT") ||
         keyword_at(s, p, "AUTO_INCREMENT");
}

// The column list of a key clause, "(`a`,`b`(20))" → "a, b". Prefix lengths go:
// SQLite indexes whole values.
std::string key_columns(std::string_view group) {
  std::string_view inner = group.substr(1, group.size() >= 2 ? group.size() - 2 : 0);
  std::vector<std::string> cols;
  for (const std::string& piece : split_top_level(inner)) {
    std::string col = without_backquotes(piece);
    // "`name`(20)" has become "name(20)" here and ends as "name"; whatever follows the
    // parentheses, such as DESC, stays.
    auto open = col.find('(');
    if (open != std::string::npos) {
      auto close = col.find(')', open);
      if (close != std::string::npos) col.erase(open, close - open + 1);
    }
    col = text::trim(col);
    if (!col.empty()) cols.push_back(std::move(col));
  }
  return join(cols, ", ");
}

struct KeyClause {
  std::string name;     // empty when the clause has none
  std::string columns;  // empty when the clause is malformed
};

// "<name> (<cols>) [options]" after the KEY/INDEX keyword.
KeyClause parse_key(std::string_view rest) {
  KeyClause key;
  auto t = tokenize(rest);
  size_t i = 0;
  // For "(`a`)" the first token is already the group, so the name stays empty and the caller makes
  // one up.
  if (i < t.size() && (t[i].kind == Token::name || t[i].kind == Token::word)) {
    key.name = without_backquotes(t[i].text);
    ++i;
  }
  // Options after the columns, such as USING BTREE, are ignored. If something else stands before
  // the group, columns stays empty and the caller drops the clause.
  if (is_group(t, i)) key.columns = key_columns(t[i].text);
  return key;
}

// Position just past `words` (each followed by blanks), or npos.
size_t after_words(std::string_view s, std::initializer_list<std::string_view> words) {
  size_t p = 0;
  for (auto w : words) {
    // Words must match whole and in order. The position returned counts from the start of the view
    // passed in, so a caller working on a substring adds its own offset.
    if (!keyword_at(s, p, w)) return std::string_view::npos;
    p = skip_blanks(s, p + w.size());
  }
  return p;
}

// Table "orders" with columns "a, b" gives "orders_a_b": the comma adds an underscore and the
// blank after it does not, since the name already ends in one.
std::string index_name_from(std::string_view table, const std::string& columns) {
  std::string name(table);
  name += '_';
  for (char c : columns) {
    if (is_word_char(c)) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

// ---------------------------------------------------------------------------
// SQLite handle
// ---------------------------------------------------------------------------

class SqliteFile {
 public:
  explicit SqliteFile(const fs::path& path) {
    // SQLite expects file names in UTF-8 on every platform, which the path's narrow string need
    // not be on Windows.
    const std::u8string name = path.u8string();
    int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still leaves a handle, which holds the message and has to be closed.
      // It is closed here because the destructor does not run when the constructor throws.
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw std::runtime_error(msg);
    }
    // Statements wait up to 30 seconds for another connection's lock before they fail.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  ~SqliteFile() { sqlite3_close_v2(db_); }
  // The handle has a single owner; a copy would close it twice.
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Runs one statement; false when SQLite refuses it.
  bool try_exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  void exec(const std::string& sql) {
    if (!try_exec(sql)) throw std::runtime_error(sqlite3_errmsg(db_));
  }

  // Runs one statement with text parameters, for statements that must succeed.
  void exec(const char* sql, std::initializer_list<std::string_view> args) {
    Statement st(db_, sql);
    int n = 1;
    for (auto a : args)
      sqlite3_bind_text(st.get(), n++, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }

  std::int64_t query_int(const char* sql) {
    Statement st(db_, sql);
    // A query that yields no row counts as a failure, and a missing table already throws when the
    // statement is prepared.
    if (sqlite3_step(st.get()) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db_));
    return sqlite3_column_int64(st.get(), 0);
  }

 private:
  class Statement {
   public:
    Statement(sqlite3* db, const char* sql) {
      if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st_);
        throw std::runtime_error(sqlite3_errmsg(db));
      }
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return st_; }

   private:
    sqlite3_stmt* st_ = nullptr;
  };

  sqlite3* db_ = nullptr;
};

std::string read_file(const fs::path& path) {
  // Binary mode keeps the bytes as they are; split_statements removes carriage returns and a byte
  // order mark itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(kSchemaMissing);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

std::vector<std::string> sqlite_schema_statements(const std::string& schema_text) {
  std::vector<std::string> out;
  // The order is kept, so each table comes before the indexes that refer to it.
  for (const std::string& statement : split_statements(schema_text))
    for (std::string& converted : mysql_create_to_sqlite(statement)) out.push_back(std::move(converted));
  return out;
}

}  // namespace

fs::path find_schema_file() {
  // The order is the precedence: the directory from the environment, the one beside the program,
  // the installed share directory, then the working directory.
  std::vector<fs::path> dirs;
  if (auto dir = env_get("TAMSU_SQL_DIR"); dir && !text::trim(*dir).empty())
    dirs.emplace_back(text::trim(*dir));
  std::error_code ec;
  // A program at /opt/x/bin/app looks in /opt/x/bin/sql and then in /opt/x/share/tamsu/sql.
  if (const fs::path exe = platform::executable_path(); !exe.empty()) {
    dirs.push_back(exe.parent_path() / "sql");
    dirs.push_back(exe.parent_path().parent_path() / "share" / "tamsu" / "sql");
  }
  dirs.emplace_back("sql");
  for (const fs::path& dir : dirs) {
    for (const char* name : {"mysql_dump_schema.sql", "schema.sql"}) {
      fs::path candidate = dir / name;
      // With the error code, a directory that cannot be read counts as not having the file instead
      // of throwing.
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  throw std::runtime_error(kSchemaMissing);
}

// A statement ends at a line whose last character other than blanks is ";" outside quoted text and
// comments. Statements are therefore cut only at line ends, and two on one line stay together.
std::vector<std::string> split_statements(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors on Windows add a BOM
  std::vector<std::string> out;
  std::string pending;
  // Where the scan for quoted text and comments in `pending` goes on, and
  // whether `pending` ends inside them (a text running over lines).
  size_t scanned = 0;
  bool open = false;
  auto flush = [&] {
    std::string_view s = pending;
    while (!s.empty() && (is_blank(s.back()) || s.back() == ';')) s.remove_suffix(1);
    // Copied out before pending is cleared, because s is a view into it.
    std::string statement = text::trim(s);
    if (!statement.empty()) out.push_back(std::move(statement));
    pending.clear();
    scanned = 0;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comment lines are dropped only outside open text: a quoted value running over several lines
    // may hold a line that begins with "--".
    if (!open && text::trim(line).starts_with("--")) continue;
    if (!pending.empty()) pending += '\n';
    pending += line;
    const size_t unclosed = sql_text::unclosed_from(pending, scanned);
    open = unclosed != std::string_view::npos;
    // The next scan has to begin outside quotes and comments. While one is open it restarts at its
    // opening character; otherwise it goes on from the end, so finished text is not read again.
    scanned = open ? unclosed : pending.size();
    std::string_view tail = rtrim_view(line);
    if (!open && !tail.empty() && tail.back() == ';') flush();
  }
  // The last statement may lack its ";".
  flush();
  return out;
}

// "`created_at` datetime NOT NULL DEFAULT CURRENT_TIMESTAMP COMMENT 'x'," becomes "created_at TEXT
// NOT NULL DEFAULT (datetime('now','localtime'))". A blank line gives a result without a
// definition, which the caller skips.
ColumnConversion convert_column(std::string_view line) {
  std::string s = text::trim(line);
  if (!s.empty() && s.back() == ',') s = text::trim(std::string_view(s).substr(0, s.size() - 1));
  if (s.empty()) return {};

  std::vector<Token> t = without_mysql_clauses(tokenize(s));
  if (t.empty()) return {};
  const std::string column = without_backquotes(t[0].text);
  // SQLite allows AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so the rest of the
  // line is replaced: "`id` int(11) NOT NULL AUTO_INCREMENT" becomes "id INTEGER PRIMARY KEY
  // AUTOINCREMENT". The flag tells the caller that the table already has its primary key.
  for (const Token& tok : t)
    if (tok.kind == Token::word && iequals(tok.text, "AUTO_INCREMENT"))
      return {column + " INTEGER PRIMARY KEY AUTOINCREMENT", true};

  std::vector<Token> out{t[0]};
  size_t i = 1;
  if (i < t.size() && t[i].kind == Token::word) {
    auto [type, used] = sqlite_type(t, i);
    // The type always gets a blank before it, since it takes the place of the word that followed
    // the column name.
    out.push_back({Token::word, type, true});
    i += used;
  }
  while (i < t.size()) {
    size_t ts = current_timestamp_len(t, i + 1);
    if (is_word(t, i, "DEFAULT") && ts) {
      out.push_back(t[i]);
      // SQLite accepts a function call as a default only in parentheses, which the constant
      // includes.
      out.push_back({Token::group, kLocalNowDefault, true});
      i += 1 + ts;
    } else {
      out.push_back(t[i++]);
    }
  }
  return {render(out), false};
}

std::vector<std::string> mysql_create_to_sqlite(std::string_view statement) {
  std::string_view s = statement;
  size_t p = skip_blanks(s, 0);
  s.remove_prefix(p);
  p = after_words(s, {"CREATE", "TABLE"});
  if (p == std::string_view::npos) return {};
  // The match is made on the remainder, so q is added to p rather than replacing it.
  if (size_t q = after_words(s.substr(p), {"IF", "NOT", "EXISTS"}); q != std::string_view::npos) p += q;

  std::string table;
  if (p < s.size() && s[p] == '`') {
    size_t end = quoted_end(s, p);
    // Leaves out both back quotes: `users` spans 7 characters, so 7 - 2 = 5 are copied from just
    // after the first.
    table = std::string(s.substr(p + 1, end - p - 2));
    p = end;
  } else {
    size_t end = p;
    while (end < s.size() && is_word_char(s[end])) ++end;
    table = std::string(s.substr(p, end - p));
    p = end;
  }
  p = skip_blanks(s, p);
  // A statement without a column list, such as CREATE TABLE a LIKE b, yields nothing.
  if (table.empty() || p >= s.size() || s[p] != '(') return {};

  // The body runs to the last ")" that is followed by table options or the end.
  const size_t body_start = p + 1;
  size_t body_end = std::string_view::npos;
  // Every match overwrites the one before, because a ")" followed by DEFAULT in a column line
  // matches as well. Quoted text is skipped, so a ")" in a comment text is not considered.
  for (size_t i = body_start; i < s.size();) {
    if (is_quote(s[i])) {
      i = quoted_end(s, i);
      continue;
    }
    if (s[i] == ')' && closes_table_body(s, i + 1)) body_end = i;
    ++i;
  }
  if (body_end == std::string_view::npos) return {};

  std::vector<std::string> columns, indexes;
  std::string primary_key;
  bool has_auto_key = false;
  // Each piece is one line of the body; commas inside enum lists and key columns do not split it.
  // Column names in back quotes do not match the keywords below, so a column named `key` still
  // reaches the last branch.
  for (const std::string& piece : split_top_level(s.substr(body_start, body_end - body_start))) {
    std::string_view v = piece;
    if (size_t k = after_words(v, {"PRIMARY", "KEY"}); k != std::string_view::npos) {
      auto open = v.find('(', k);
      // Only the parenthesised columns are used, so a trailing USING BTREE is left behind.
      if (open != std::string_view::npos)
        primary_key = "PRIMARY KEY (" + key_columns(v.substr(open, group_end(v, open) - open)) + ")";
    } else if (keyword_at(v, 0, "UNIQUE")) {
      // The offsets 6, 3 and 5 are the lengths of UNIQUE, KEY and INDEX; either of the last two
      // may follow UNIQUE or be absent.
      size_t k = skip_blanks(v, 6);
      if (keyword_at(v, k, "KEY"))
        k = skip_blanks(v, k + 3);
      else if (keyword_at(v, k, "INDEX"))
        k = skip_blanks(v, k + 5);
      KeyClause key = parse_key(v.substr(k));
      if (key.columns.empty()) continue;
      if (key.name.empty()) key.name = index_name_from(table, key.columns);
      indexes.push_back("CREATE UNIQUE INDEX IF NOT EXISTS " + key.name + " ON " + table + " (" +
                        key.columns + ")");
    } else if (keyword_at(v, 0, "KEY") || keyword_at(v, 0, "INDEX")) {
      // "KEY `idx_a` (`a`)" in table houses becomes the index houses_idx_a on a.
      KeyClause key = parse_key(v.substr(skip_blanks(v, keyword_at(v, 0, "KEY") ? 3 : 5)));
      if (key.columns.empty()) continue;
      // MySQL key names are per table, SQLite index names per database.
      std::string name = key.name.empty() ? index_name_from(table, key.columns) : table + "_" + key.name;
      indexes.push_back("CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + key.columns + ")");
    } else if (keyword_at(v, 0, "CONSTRAINT") ||
               after_words(v, {"FOREIGN", "KEY"}) != std::string_view::npos || keyword_at(v, 0, "FULLTEXT") ||
               keyword_at(v, 0, "SPATIAL")) {
      continue;  // no foreign keys (they are switched off anyway) and no such indexes in SQLite
    } else {
      ColumnConversion col = convert_column(v);
      if (!col.definition) continue;
      has_auto_key = has_auto_key || col.auto_increment_key;
      columns.push_back(std::move(*col.definition));
    }
  }
  // An auto-increment column has already declared the key, and SQLite refuses a table with two
  // primary keys.
  if (!primary_key.empty() && !has_auto_key) columns.push_back(primary_key);

  std::vector<std::string> out;
  out.reserve(1 + indexes.size());
  // The table comes first because its indexes can only be created once it exists.
  out.push_back("CREATE TABLE IF NOT EXISTS " + table + " (" + join(columns, ",\n") + ")");
  for (std::string& index : indexes) out.push_back(std::move(index));
  return out;
}

void create_sqlite_schema(const fs::path& path) {
  std::error_code ec;
  // The error is ignored here; if the directory is really missing, opening the database below
  // fails and throws.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // Done before the database is opened, so a missing schema file throws without leaving an empty
  // database behind.
  const std::vector<std::string> statements = sqlite_schema_statements(read_file(find_schema_file()));

  SqliteFile db(path);
  db.try_exec("PRAGMA foreign_keys=OFF");
  // One transaction avoids a disk sync per statement. If COMMIT throws, closing the connection
  // rolls back what was not committed.
  db.exec("BEGIN");
  // A statement SQLite refuses (an unsupported clause) must not stop the others;
  // a missing users table shows up in the count below.
  for (const std::string& statement : statements) db.try_exec(statement);
  db.exec("COMMIT");
  // The number is not used; the query serves to throw when the table was not created.
  db.query_int("SELECT COUNT(*) FROM users");
}

bool needs_sqlite_schema(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // A missing file sets the error code and needs the schema. One with 1 to 99 bytes is emptied
  // first, since SQLite takes a file of length zero as a new database. From 100 bytes on the
  // answer is false, without looking at the content.
  if (ec || size < kSmallestDatabase) {
    // Too small to hold an SQLite header: whatever is there is not a database.
    if (!ec && size > 0) fs::resize_file(path, 0);
    return true;
  }
  return false;
}

}  // namespace tamsu::db
