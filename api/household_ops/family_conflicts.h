// Contradictions in the family records of households: a link that says one
// thing where the two persons' relations to the head say another (a link
// "母" between two residents recorded as the head and the head's wife), and a
// household with more than one living head. Found, never mended: which record
// is wrong is for the village staff to decide.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::household_ops {

struct FamilyConflict {
  std::int64_t household_id = 0;
  std::int64_t resident_id = 0;
  std::int64_t related_id = 0;
  std::string stated;    // the link's relation, or "户主" for a second head
  std::string inferred;  // what the relations to the head imply ("" for a second head)
  std::string text;      // the finding in the staff's words

  // {resident_id, related_id, stated, inferred, text}
  nlohmann::json to_json() const;
};

// The contradictions among the living members (outside the recycle bin) of
// each household of `household_ids`, household by household in the order
// given; within one, the extra heads first, then the links by resident and
// related id. Links between members of different households are not judged:
// their relations to the head refer to different heads.
std::vector<FamilyConflict> family_conflicts(db::Connection& c,
                                             const std::vector<std::int64_t>& household_ids);

// The same over every live household, newest household first, the first
// `limit` of them: one walk over the living residents and, at the same time
// on another connection, one over the links, for the registry's check-up.
// What it keeps of each resident and link is a few numbers (names are read
// for the findings alone).
std::vector<FamilyConflict> registry_family_conflicts(const db::Opener& open, std::size_t limit);

}  // namespace tamsu::household_ops
