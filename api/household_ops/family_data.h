// What the family features read and write together: the members of a
// household in their order, the family links between residents (written
// through one upsert), and the map of links over a set of residents with the
// parents, children and spouses it implies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/db/connection.h"
#include "api/household_ops/relation_inference.h"

namespace tamsu::household_ops {

// The resident columns every family answer is built from.
inline constexpr const char* kPersonColumns =
    "r.id, r.name, r.gender, r.relation, r.household_id, r.life_status, r.birth_date, r.id_card, r.phone, "
    "r.ethnicity, r.education, r.identity_info, r.work_info";

struct Member {
  std::int64_t id = 0;
  std::string name;
  std::string gender;
  std::string relation;  // as stored ("" for null)
  std::string life_status;
  db::Row row;  // the columns of kPersonColumns

  bool living() const { return life_status.empty() || life_status == "在世"; }
  bool recorded_head() const { return relation == "户主"; }
  RelationPerson as_relation_person() const { return {id, relation, gender}; }
};

Member member_of(db::Row row);

// The residents of a household outside the recycle bin, head first (relation
// exactly "户主"), then by id. The order is made here, not in SQL: MariaDB's
// collation would take "户主 " for "户主".
std::vector<Member> household_members(db::Connection& c, std::int64_t household_id);
// The living ones among them, in the same order.
std::vector<Member> living_only(std::vector<Member> members);

// One resident outside the recycle bin, or nothing.
std::optional<Member> live_resident(db::Connection& c, std::int64_t id);

// Writes the link a→b with `relation` (trimmed; 400 "请填写关系" when empty):
// the same link again gets the household and remark; a link a→b of another
// relation is left as it is (no automatic path overwrites a link); otherwise
// a new row. Answers the id of the row.
std::int64_t upsert_link(db::Connection& c, std::optional<std::int64_t> household_id, std::int64_t a,
                         std::int64_t b, const std::string& relation, const std::string& remark);

// The residents each of `ids` already links to (any relation, any target).
std::map<std::int64_t, std::set<std::int64_t>> linked_targets(db::Connection& c,
                                                              const std::vector<std::int64_t>& ids);

// The link relations (trimmed) among a set of residents: (resident, related)
// → what the related is to the resident.
class LinkMap {
 public:
  // The links whose both ends lie in `ids`.
  static LinkMap load(db::Connection& c, const std::vector<std::int64_t>& ids);
  // The same map restricted to links whose both ends lie in `ids`.
  LinkMap restricted_to(const std::set<std::int64_t>& ids) const;

  void set(std::int64_t resident, std::int64_t related, std::string relation);
  // "" when there is no such link.
  const std::string& relation(std::int64_t resident, std::int64_t related) const;

  std::set<std::int64_t> parents_of(std::int64_t x) const;
  std::set<std::int64_t> children_of(std::int64_t x) const;
  std::set<std::int64_t> spouses_of(std::int64_t x) const;

  const std::map<std::pair<std::int64_t, std::int64_t>, std::string>& links() const { return links_; }

 private:
  std::map<std::pair<std::int64_t, std::int64_t>, std::string> links_;
};

// A member's relation to a head as the links tell it.
struct HeadRelation {
  std::string relation;  // "" when the links say nothing
  std::string source;    // "self", "direct", "reverse", "sibling" or "none"
  bool linked = false;
};
HeadRelation relation_to_head(const LinkMap& links, const Member& member, const Member& head);

}  // namespace tamsu::household_ops
