// What the head change and the household split share: reading their
// requests, finding the household, and rewriting members' relations to the
// head with one change-history entry per changed member.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/household_ops/family_data.h"
#include "api/shared/kit.h"

namespace tamsu::household_ops {

inline constexpr const char* kNoHousehold = "户籍户不存在";
inline constexpr const char* kNewHeadNotMember = "新户主必须是本户在世成员";
// The relation a former head, or a member the links say nothing of, is given.
inline constexpr const char* kKinsman = "家属";

// residents.relation holds this many characters; details of the history as
// many as its column.
inline constexpr std::size_t kRelationChars = 64;
inline constexpr std::size_t kDetailChars = 500;

// A required integer field of a body (a 422 when missing).
std::int64_t required_int(http::Fields& f, const std::string& name);
// A required integer query parameter (a 422 when missing).
std::int64_t required_query_int(const Request& req, const std::string& name);
// A relation text of a request, trimmed, `kKinsman` when empty.
std::string relation_or_kinsman(const std::string& relation);

// The household outside the recycle bin, or 404 "户籍户不存在".
db::Row live_household(db::Connection& c, std::int64_t hid);

// One member and the relation it is to get.
struct RelationChange {
  const Member* member;
  std::string relation;
};
// Sets every relation that is non-empty (trimmed) and differs from the
// member's current one (trimmed), with the change-history entry `detail`.
// Answers the changes made: [{id, name, old, new}].
nlohmann::json apply_relations(Tx& tx, const std::vector<RelationChange>& changes, const std::string& detail);

// Sets `relation` without a history entry (the split without recalculation).
void set_relation_quietly(Tx& tx, std::int64_t resident_id, const std::string& relation);

// The household's head name becomes the new head's, with its history entry;
// `detail` trimmed, or "户主变更 {old} → {new}". Answers the detail used.
std::string record_head_name(Tx& tx, std::int64_t hid, const std::string& old_name,
                             const std::string& new_name, const std::string& detail);

}  // namespace tamsu::household_ops
