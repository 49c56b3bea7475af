// Rewrites the service's MySQL-dialect statements (with %s markers) into
// SQLite's dialect, so that every statement is written once for both engines.
#pragma once

#include <string>
#include <string_view>

namespace tamsu::db {

// The SQLite form of `sql`. Rewrites are cached per statement text: the
// service's statements are a bounded set of literals, so after the first call
// a statement costs one hash lookup. Safe to call from any thread.
std::string adapt_sql(std::string_view sql);

// The same rewrite without the cache.
std::string adapt_sql_uncached(std::string_view sql);

}  // namespace tamsu::db
