#include "api/db/sql_lists.h"

#include <algorithm>

namespace tamsu::db {

std::string markers(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", %s" : "%s";
  return out;
}

std::string in_list(const std::vector<std::int64_t>& ids, Params& args) {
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

}  // namespace tamsu::db
