/*
 * Reads the living residents grouped by household and writes the family links between them as
 * mirrored rows in resident_links. For each household the married-child links go in first, then
 * every ordered pair of members is offered to the relation inference. One LinkWriter serves the
 * whole run and keeps the first link a pair receives, so this order decides which relation and
 * remark a pair ends up with.
 */
#include "bench/family_links_data.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/household_ops/relation_inference.h"
#include "bench/generator_kit.h"

namespace tamsu::bench {

namespace {

using household_ops::infer_relation_by_head;
using household_ops::inverse_relation;
using household_ops::normalize_head_relation;
using household_ops::RelationPerson;

struct Resident {
  std::int64_t id = 0;
  std::int64_t household_id = 0;
  std::string relation;
  std::string gender;
};

std::string column_text(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  // SQL NULL comes back as a null pointer, which std::string must not be built from, so it becomes
  // empty text.
  return t ? reinterpret_cast<const char*>(t) : "";
}

// The living members of every household, head first, then by id.
std::vector<std::vector<Resident>> households_of(sqlite3* db) {
  Statement q(db,
              "SELECT id, household_id, relation, gender FROM residents WHERE household_id IS NOT NULL AND "
              "deleted_at IS NULL AND (life_status IS NULL OR life_status IN ('', '在世')) "
              "ORDER BY household_id, id");
  std::vector<std::vector<Resident>> out;
  int rc;
  while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
    Resident r{sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1), column_text(q.get(), 2),
               column_text(q.get(), 3)};
    // Rows arrive sorted by household_id, so a changed id means a new household; without that
    // ORDER BY one household could be split into several groups.
    if (out.empty() || out.back().front().household_id != r.household_id) out.emplace_back();
    out.back().push_back(std::move(r));
  }
  // The loop also ends on an error, and only SQLITE_DONE shows that the rows were read to the end.
  if (rc != SQLITE_DONE) q.fail("reading residents");
  for (auto& members : out)
    std::stable_partition(members.begin(), members.end(),
                          [](const Resident& r) { return r.relation == "户主"; });
  return out;
}

class LinkWriter {
 public:
  explicit LinkWriter(sqlite3* db)
      : ins_(db,
             "INSERT INTO resident_links (household_id, resident_id, related_id, relation, remark) "
             "VALUES (?, ?, ?, ?, ?)") {}

  // A pair of links, unless the pair has one already.
  void pair(const Resident& me, const Resident& other, const std::string& relation, const char* remark) {
    // Both directions are recorded, so after pair(5, 9) a later pair(9, 5) is skipped as well.
    if (!written_.insert({me.id, other.id}).second) return;
    written_.insert({other.id, me.id});
    row(me.household_id, me.id, other.id, relation, remark);
    // `relation` says what `other` is to `me`; the mirrored row needs the opposite view, which
    // depends on both genders.
    row(me.household_id, other.id, me.id, inverse_relation(relation, me.gender, other.gender), remark);
  }
  int rows() const { return rows_; }

 private:
  void row(std::int64_t hid, std::int64_t a, std::int64_t b, const std::string& rel, const char* remark) {
    sqlite3_stmt* s = ins_.get();
    sqlite3_bind_int64(s, 1, hid);
    sqlite3_bind_int64(s, 2, a);
    sqlite3_bind_int64(s, 3, b);
    // SQLite copies this text because the binding outlasts the call, while `rel` may be a
    // temporary. The remarks are string literals, so they need no copy.
    sqlite3_bind_text(s, 4, rel.data(), static_cast<int>(rel.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, remark, -1, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) ins_.fail("inserting a link");
    // A stepped statement must be reset before it can be bound again for the next row.
    sqlite3_reset(s);
    ++rows_;
  }

  Statement ins_;
  std::set<std::pair<std::int64_t, std::int64_t>> written_;
  int rows_ = 0;
};

// The married child of a three-generation household, linked to the in-law
// and to the grandchildren: what the relations to the head alone cannot say.
void link_married_child(LinkWriter& w, const std::vector<Resident>& members) {
  for (const auto& [child_rel, in_law_rel, grand_a, grand_b] :
       {std::tuple{"子", "儿媳", "孙子", "孙女"}, std::tuple{"女", "女婿", "外孙", "外孙女"}}) {
    const Resident* child = nullptr;
    const Resident* in_law = nullptr;
    for (const auto& m : members) {
      const std::string n = normalize_head_relation(m.relation);
      // Only the first match in member order counts, so with two sons the one with the lower id is
      // taken, unless he is the head.
      if (!child && n == child_rel) child = &m;
      if (!in_law && n == in_law_rel) in_law = &m;
    }
    // Both spouses must be present; a son without a 儿媳 in the household gets no links here.
    if (!child || !in_law) continue;
    w.pair(*child, *in_law, in_law->gender == "女" ? "妻" : "夫", "手工关联");
    for (const auto& m : members) {
      const std::string n = normalize_head_relation(m.relation);
      if (n == grand_a || n == grand_b) w.pair(*child, m, m.gender == "女" ? "女" : "子", "手工关联");
    }
  }
}

}  // namespace

int write_family_links(sqlite3* db) {
  LinkWriter w(db);
  for (const auto& members : households_of(db)) {
    // Must run before the inference below, since the writer ignores later links for a pair it
    // already has.
    link_married_child(w, members);
    for (const auto& me : members)
      for (const auto& other : members) {
        if (me.id == other.id) continue;
        const std::string rel =
            infer_relation_by_head(RelationPerson{me.id, me.relation, me.gender},
                                   RelationPerson{other.id, other.relation, other.gender});
        // An empty result writes nothing and leaves the pair open, so the reverse order still gets
        // its try later in the loops.
        if (!rel.empty()) w.pair(me, other, rel, "由与户主关系生成");
      }
  }
  return w.rows();
}

}  // namespace tamsu::bench
