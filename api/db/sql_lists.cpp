/*
 * Builds SQL fragments; the IN list and text comparison append one value per marker, so fragments
 * must join the statement in the order they were built.
 */
#include "api/db/sql_lists.h"

#include <algorithm>

namespace tamsu::db {

std::string markers(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", %s" : "%s";
  return out;
}

std::string in_list(const std::vector<std::int64_t>& ids, Params& args) {
  // Three ids give n = 4 and the last is bound twice, which leaves the matches unchanged.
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

std::string same_text(Engine engine, const std::string& column, const std::string& value, Params& args) {
  args.push_back(value);
  if (engine == Engine::sqlite) return column + "=%s";
  // Bound again for the second marker, inside the CAST.
  args.push_back(value);
  return "(" + column + "=%s AND " + column + "=CAST(%s AS BINARY))";
}

}  // namespace tamsu::db
