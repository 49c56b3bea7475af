// Rewrites the service's MySQL-dialect statements (with %s markers) into
// SQLite's dialect, so that every statement is written once for both engines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::db {

// The SQLite form of `sql`. Rewrites are cached per statement text: the
// service's statements are a bounded set of literals, so after the first call
// a statement costs one hash lookup. Safe to call from any thread.
std::string adapt_sql(std::string_view sql);

// The same rewrite without the cache.
std::string adapt_sql_uncached(std::string_view sql);

// MySQL's statement text as every scanner of it in the service reads it (the
// rewrites above and the schema bootstrap): quoted text, comments, words,
// parenthesised groups and comma lists.
namespace sql_text {

// A character of an unquoted name, keyword or number: ASCII letters and
// digits, "_", "$", and the bytes of UTF-8 sequences (so that a keyword is
// never found inside a Chinese word).
bool is_word_char(char c);
// `word` (in upper case) at `pos` as a whole word, in any letter case.
bool keyword_at(std::string_view s, std::size_t pos, std::string_view word);

// One past the quote closing the quoted text that opens at s[open] (', " or
// `). Strings take backslash escapes and doubled quotes, back-quoted names
// doubled quotes only. npos when it never closes.
std::size_t quoted_end(std::string_view s, std::size_t open);
// One past the comment that begins at s[at] ("-- " and "#" run to the end of
// the line, "/*" to "*/"); `at` itself when none begins there, npos when a
// "/*" never closes.
std::size_t comment_end(std::string_view s, std::size_t at);
// Where the quoted text or "/*" comment that `s` ends inside of opens,
// scanning from `from` (a position outside both); npos when `s` ends outside
// all of them.
std::size_t unclosed_from(std::string_view s, std::size_t from = 0);

// The ")" matching the "(" at s[open], quoted text skipped; npos when it is
// unbalanced.
std::size_t closing_paren(std::string_view s, std::size_t open);
// The pieces of `s` between the commas outside quoted text and parentheses,
// as they stand (untrimmed, empty pieces kept).
std::vector<std::string_view> split_top_level(std::string_view s);

}  // namespace sql_text

}  // namespace tamsu::db
