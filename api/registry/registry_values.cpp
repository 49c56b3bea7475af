/*
 * Small helpers for turning loosely typed JSON values, request fields and database rows into what
 * the registry stores and shows, plus two that inspect or extend the schema. The JSON readers
 * never report bad input but fall back to zero or nothing, while the bounded readers note a
 * failure on the Fields object.
 */
#include "api/registry/registry_values.h"

#include <charconv>
#include <cmath>

#include "api/util/text.h"

namespace tamsu::registry {

using json = nlohmann::json;

namespace {

// The id columns are `int unsigned`.
constexpr std::int64_t kMaxId = 4294967295LL;

}  // namespace

void timestamps_as_text(json& row, std::initializer_list<const char*> columns) {
  for (const char* c : columns) {
    auto it = row.find(c);
    if (it != row.end()) *it = timestamp_text(*it);
  }
}

// Text must be a number from end to end: "12.5" gives 12.5, while "", "12a" and "+5" all give 0.
double number_or_zero(const json& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    return std::isfinite(d) ? d : 0.0;
  }
  if (v.is_string()) {
    const std::string t = text::trim(v.get<std::string>());
    double d = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec == std::errc() && p == t.data() + t.size() && std::isfinite(d)) return d;
  }
  return 0.0;
}

std::optional<std::int64_t> int_of(const json& v) {
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // Fractions are cut towards zero, so 3.9 gives 3 and -3.9 gives -3. Text is stricter: "12" is
  // read, but "3.9" gives nothing.
  if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_string()) {
    const std::string t = text::trim(v.get<std::string>());
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) return n;
  }
  return std::nullopt;
}

std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : text::as_text(v); }

std::string shortest_decimal(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return text::as_text(json(v));
  return std::string(buf, p);
}

// Pads the list to a power of two by repeating the last id: 5, 7, 9 gives four placeholders with
// 5, 7, 9, 9. Repeats do not change what IN matches, and lists of up to 500 ids need only ten
// different statement texts. `ids` must not be empty, and the call must come where its arguments
// belong in `args`.
std::string in_list(const std::vector<std::int64_t>& ids, db::Params& args) {
  std::size_t n = 1;
  while (n < ids.size()) n *= 2;
  std::string out = "(";
  for (std::size_t i = 0; i < n; ++i) {
    out += i ? ",%s" : "%s";
    args.push_back(ids[std::min(i, ids.size() - 1)]);
  }
  out += ")";
  return out;
}

// The limit counts characters, not bytes. An overlong value is still returned, so callers run
// `f.check()` before using it.
std::string bounded_text(http::Fields& f, const std::string& name, std::size_t max_chars) {
  std::string v = f.str_or(name, "");
  if (text::char_count(v) > max_chars)
    f.fail(name, "不能超过 " + std::to_string(max_chars) + " 个字符", "value_error.any_str.max_length");
  return v;
}

std::optional<std::int64_t> bounded_id(http::Fields& f, const std::string& name) {
  auto v = f.opt_id(name);
  if (v && (*v < 0 || *v > kMaxId)) {
    f.fail(name, "超出范围", "value_error.number.range");
    return std::nullopt;
  }
  return v;
}

// A table name cannot be a placeholder and goes into the statement as it is, so pass fixed names
// only.
std::vector<std::string> column_names(db::Connection& conn, const char* table) {
  std::vector<std::string> out;
  for (const auto& row : conn.query(std::string("SHOW COLUMNS FROM ") + table)) {
    auto it = row.find("Field");
    if (it != row.end() && it->is_string()) out.push_back(it->get<std::string>());
  }
  return out;
}

bool ensure_index(db::Connection& conn, const char* table, const char* name, const char* columns) {
  if (conn.engine() == db::Engine::sqlite) {
    // SQLite index names are unique across the whole database, hence the table prefix; MySQL needs
    // them unique only within a table.
    conn.exec(std::string("CREATE INDEX IF NOT EXISTS ") + table + "_" + name + " ON " + table + " (" +
              columns + ")");
    return true;
  }
  auto has_index = [&] {
    for (const auto& row : conn.query(std::string("SHOW INDEX FROM ") + table)) {
      auto it = row.find("Key_name");
      if (it != row.end() && it->is_string() && it->get<std::string>() == name) return true;
    }
    return false;
  };
  // MySQL has no IF NOT EXISTS for CREATE INDEX, so the index is looked up first.
  if (has_index()) return true;
  try {
    conn.exec(std::string("CREATE INDEX ") + name + " ON " + table + " (" + columns + ")");
  } catch (const db::Error&) {
    // Another connection may have created it meanwhile.
  }
  // Looking again tells an index made by another connection from a creation that really failed.
  return has_index();
}

}  // namespace tamsu::registry
