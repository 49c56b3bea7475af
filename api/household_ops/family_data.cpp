/*
 * Reads residents and the links between them from the database, writes single links, and answers
 * kinship questions from the links in memory. Rows become Member values through one conversion,
 * and links become a LinkMap keyed by the ordered pair (resident, related), whose text says what
 * the second person is to the first. The parent, child and spouse lookups and the relation to the
 * head all rest on that direction. Queries on residents skip deleted rows, while the link queries
 * do not look at deletion.
 */
#include "api/household_ops/family_data.h"

#include <algorithm>

#include "api/core/http.h"
#include "api/db/sql_lists.h"
#include "api/util/json_values.h"

namespace tamsu::household_ops {

namespace {

// Lets relation() return a reference even when the pair has no link.
const std::string kNoRelation;

}  // namespace

// The fields are copied out before the row is moved into the member, so the move has to stay last.
// Callers still read other columns, such as household_id, from the kept row.
Member member_of(db::Row row) {
  Member m;
  m.id = int_of(row, "id").value_or(0);
  m.name = text_of(row, "name");
  m.gender = text_of(row, "gender");
  m.relation = text_of(row, "relation");
  m.life_status = text_of(row, "life_status");
  m.row = std::move(row);
  return m;
}

// Deceased members are included; living_only drops them.
std::vector<Member> household_members(db::Connection& c, std::int64_t household_id) {
  std::vector<Member> out;
  for (auto& row : c.query(std::string("SELECT ") + kPersonColumns +
                               " FROM residents r WHERE r.household_id=%s AND +r.deleted_at IS NULL",
                           {household_id}))
    out.push_back(member_of(std::move(row)));
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.id < b.id; });
  // Stability keeps the id order within both groups: ids 3, 5, 9 with 5 the recorded head come out
  // as 5, 3, 9.
  std::stable_partition(out.begin(), out.end(), [](const Member& m) { return m.recorded_head(); });
  return out;
}

std::vector<Member> living_only(std::vector<Member> members) {
  std::erase_if(members, [](const Member& m) { return !m.living(); });
  return members;
}

// Live means not deleted here: life_status is not checked.
std::optional<Member> live_resident(db::Connection& c, std::int64_t id) {
  auto row = c.query_one(
      std::string("SELECT ") + kPersonColumns + " FROM residents r WHERE r.id=%s AND r.deleted_at IS NULL",
      {id});
  if (!row) return std::nullopt;
  return member_of(std::move(*row));
}

// Returns the id of the link that now stands for the pair from a to b; the opposite direction is
// not looked at.
std::int64_t upsert_link(db::Connection& c, std::optional<std::int64_t> household_id, std::int64_t a,
                         std::int64_t b, const std::string& relation, const std::string& remark) {
  const std::string rel = trim_relation(relation);
  if (rel.empty()) throw http::ApiError(400, "请填写关系");
  // Compared here rather than in SQL, where MariaDB's collation would match
  // texts that differ in trailing blanks or letter case.
  const auto rows = c.query(
      "SELECT id, relation FROM resident_links WHERE resident_id=%s AND related_id=%s ORDER BY id", {a, b});
  for (const auto& row : rows) {
    if (text_of(row, "relation") != rel) continue;
    const std::int64_t id = int_of(row, "id").value_or(0);
    c.exec("UPDATE resident_links SET household_id=%s, remark=%s WHERE id=%s",
           {nullable(household_id), remark, id});
    return id;
  }
  // A pair already linked under another relation keeps it: nothing is written, and the lowest link
  // id is returned.
  if (!rows.empty()) return int_of(rows.front(), "id").value_or(0);
  return c
      .exec(
          "INSERT INTO resident_links (household_id, resident_id, related_id, relation, remark) "
          "VALUES (%s, %s, %s, %s, %s)",
          {nullable(household_id), a, b, rel, remark})
      .lastrowid;
}

// Follows links from their first end only; an id without such links has no entry in the result.
std::map<std::int64_t, std::set<std::int64_t>> linked_targets(db::Connection& c,
                                                              const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::set<std::int64_t>> out;
  if (ids.empty()) return out;
  db::Params args;
  const std::string list = db::in_list(ids, args);
  for (const auto& row :
       c.query("SELECT resident_id, related_id FROM resident_links WHERE resident_id IN " + list, args))
    out[int_of(row, "resident_id").value_or(0)].insert(int_of(row, "related_id").value_or(0));
  return out;
}

LinkMap LinkMap::load(db::Connection& c, const std::vector<std::int64_t>& ids) {
  LinkMap map;
  if (ids.empty()) return map;
  db::Params args;
  const std::string list = db::in_list(ids, args);
  // The list text appears twice in the statement, so its values are bound twice: 4, 7 becomes 4,
  // 7, 4, 7. The copy is needed because a container must not insert a range of itself.
  db::Params again = args;
  args.insert(args.end(), again.begin(), again.end());
  for (const auto& row :
       // Looked up by the first end alone: with both lists in the index the
       // embedded engine probes every pair of the two.
       c.query("SELECT resident_id, related_id, relation FROM resident_links WHERE resident_id "
               "IN " +
                   list + " AND +related_id IN " + list + " ORDER BY id",
               args))
    map.set(int_of(row, "resident_id").value_or(0), int_of(row, "related_id").value_or(0),
            trim_relation(text_of(row, "relation")));
  return map;
}

LinkMap LinkMap::restricted_to(const std::set<std::int64_t>& ids) const {
  LinkMap out;
  for (const auto& [pair, rel] : links_)
    if (ids.count(pair.first) && ids.count(pair.second)) out.links_.emplace(pair, rel);
  return out;
}

void LinkMap::set(std::int64_t resident, std::int64_t related, std::string relation) {
  // Of two links for one pair the newer counts, unless it says nothing.
  auto& slot = links_[{resident, related}];
  // "母" followed by "" stays "母", while "母" followed by "父" becomes "父". This relies on callers
  // adding links oldest first, as load does with ORDER BY id.
  if (!relation.empty() || slot.empty()) slot = std::move(relation);
}

// An empty answer means either no link or a link with a blank relation. The reference points into
// the map, so it must not outlive it.
const std::string& LinkMap::relation(std::int64_t resident, std::int64_t related) const {
  auto it = links_.find({resident, related});
  return it == links_.end() ? kNoRelation : it->second;
}

// A parent may be recorded from either end: (x, p, "母") or (p, x, "子"). The set merges the two
// when both exist.
std::set<std::int64_t> LinkMap::parents_of(std::int64_t x) const {
  std::set<std::int64_t> out;
  for (const auto& [pair, rel] : links_) {
    if (pair.first == x && is_parent_relation(rel)) out.insert(pair.second);
    if (pair.second == x && is_child_relation(rel)) out.insert(pair.first);
  }
  return out;
}

std::set<std::int64_t> LinkMap::children_of(std::int64_t x) const {
  std::set<std::int64_t> out;
  for (const auto& [pair, rel] : links_) {
    if (pair.first == x && is_child_relation(rel)) out.insert(pair.second);
    if (pair.second == x && is_parent_relation(rel)) out.insert(pair.first);
  }
  return out;
}

// Marriage reads the same both ways, so one link in either direction is enough.
std::set<std::int64_t> LinkMap::spouses_of(std::int64_t x) const {
  std::set<std::int64_t> out;
  for (const auto& [pair, rel] : links_) {
    if (!is_spouse_relation(rel)) continue;
    if (pair.first == x) out.insert(pair.second);
    if (pair.second == x) out.insert(pair.first);
  }
  return out;
}

// Tries the strongest evidence first and stops at the first hit; the member's own recorded
// relation text is not consulted.
HeadRelation relation_to_head(const LinkMap& links, const Member& member, const Member& head) {
  if (member.id == head.id) return {"户主", "self", true};
  if (const std::string& rel = links.relation(head.id, member.id); !rel.empty()) return {rel, "direct", true};
  // This link says what the head is to the member, so it must be turned round: a head who is the
  // member's "母" makes the member a child, and the member's gender is passed for the label.
  if (const std::string& rel = links.relation(member.id, head.id); !rel.empty())
    return {inverse_relation(rel, member.gender, head.gender), "reverse", true};
  const auto head_parents = links.parents_of(head.id);
  // One shared parent is enough to count as siblings.
  for (std::int64_t p : links.parents_of(member.id))
    if (head_parents.count(p)) return {sibling_label(member.gender), "sibling", true};
  return {"", "none", false};
}

}  // namespace tamsu::household_ops
