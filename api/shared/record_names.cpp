/*
 * Resolves record ids of one kind to display names. The kind picks a fixed SELECT from a table,
 * and the ids are sorted, deduplicated and queried in batches. Each row's name, or its fallback
 * when the name is blank, goes into a map keyed by id.
 */
#include "api/shared/record_names.h"

#include <algorithm>

#include "api/db/sql_lists.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu {

namespace {

// The kind is only compared with the caller's text and never enters the SQL. Each select ends in
// "IN " because the marker list is appended directly to it.
struct NameSource {
  const char* kind;
  const char* select;  // a fixed text: the name first, then the fallback
};

constexpr NameSource kSources[] = {
    {"resident", "SELECT id, name, '' AS fallback FROM residents WHERE id IN "},
    {"household", "SELECT id, head_name AS name, household_no AS fallback FROM households WHERE id IN "},
    {"veterans", "SELECT id, name, '' AS fallback FROM veterans WHERE id IN "},
    {"party_members", "SELECT id, name, '' AS fallback FROM party_members WHERE id IN "},
    {"disabled_persons", "SELECT id, name, '' AS fallback FROM disabled_persons WHERE id IN "},
    {"dibao_households", "SELECT id, head_name AS name, '' AS fallback FROM dibao_households WHERE id IN "},
    {"tekun_households", "SELECT id, head_name AS name, '' AS fallback FROM tekun_households WHERE id IN "},
};

// Keeps each statement's list of markers short.
constexpr std::size_t kIdsPerQuery = 256;

}  // namespace

std::map<std::int64_t, std::string> record_names(db::Connection& c, const std::string& kind,
                                                 const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::string> names;
  const auto source = std::find_if(std::begin(kSources), std::end(kSources),
                                   [&](const NameSource& s) { return kind == s.kind; });
  // An unknown kind or an empty id list returns here, before any statement is built.
  if (source == std::end(kSources) || ids.empty()) return names;
  std::vector<std::int64_t> wanted = ids;
  // std::unique drops only neighbouring equals, so the sort has to come first: 7, 3, 7 becomes 3,
  // 7.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // 600 distinct ids make three statements, of 256, 256 and 88 ids.
  for (std::size_t at = 0; at < wanted.size(); at += kIdsPerQuery) {
    const std::vector<std::int64_t> part(wanted.begin() + at,
                                         wanted.begin() + std::min(wanted.size(), at + kIdsPerQuery));
    db::Params args;
    const std::string list = db::in_list(part, args);
    for (const auto& row : c.query(std::string(source->select) + list, args)) {
      const auto id = int_of(row, "id");
      std::string name = text::trim(text_of(row, "name"));
      // Only households select a real fallback: a blank head name with household number 12 gives
      // "12".
      if (name.empty()) name = text::trim(text_of(row, "fallback"));
      if (id && !name.empty()) names[*id] = std::move(name);
    }
  }
  return names;
}

}  // namespace tamsu
