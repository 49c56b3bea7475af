#include "api/household_ops/family_conflicts.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "api/db/sql_lists.h"
#include "api/household_ops/family_data.h"
#include "api/household_ops/relation_inference.h"
#include "api/household_ops/row_scan.h"
#include "api/util/json_values.h"

namespace tamsu::household_ops {

namespace {

// Households judged per statement: their members and links fit a few
// hundred markers.
constexpr std::size_t kHouseholdsPerRound = 200;

// What a relation says about the kinship itself, apart from the gender of
// the label: "妻" and "配偶" agree, "子" and "女" agree, "母" and "妻" do not.
// "" for a text that says nothing definite ("其他", "家属", free text).
std::string kinship_of(std::string_view relation) {
  std::string r = trim_relation(relation);
  if (!is_spouse_relation(r) && !is_child_relation(r) && !is_parent_relation(r) && r != "兄弟" && r != "姐妹")
    r = normalize_head_relation(r);
  if (is_spouse_relation(r)) return "配偶";
  if (is_child_relation(r)) return "子女";
  if (is_parent_relation(r)) return "父母";
  if (r == "兄弟" || r == "姐妹") return "兄弟姐妹";
  if (r == "孙子" || r == "孙女") return "孙子女";
  if (r == "外孙" || r == "外孙女") return "外孙子女";
  if (r == "其他" || r == "户主") return "";
  return r;
}

std::string quoted(const std::string& s) { return "“" + s + "”"; }

// What relations say about each other, worked out once per distinct
// combination: a township has a quarter of a million links over a few dozen
// relation texts.
class Judge {
 public:
  // The inferred relation and its kinship ("" when nothing definite).
  const std::pair<std::string, std::string>& inferred(const Member& a, const Member& b) {
    std::string key = a.relation + '\x1f' + a.gender + '\x1f' + b.relation + '\x1f' + b.gender;
    auto it = inferred_.find(key);
    if (it == inferred_.end()) {
      std::string inferred = infer_relation_by_head(a.as_relation_person(), b.as_relation_person());
      std::string kinship = kinship_of(inferred);
      it = inferred_.emplace(std::move(key), std::pair{std::move(inferred), std::move(kinship)}).first;
    }
    return it->second;
  }
  const std::string& kinship(const std::string& stated) {
    auto it = kinship_.find(stated);
    if (it == kinship_.end()) it = kinship_.emplace(stated, kinship_of(stated)).first;
    return it->second;
  }

  void household(std::int64_t hid, const std::vector<Member>& living, const LinkMap& links,
                 std::vector<FamilyConflict>& out) {
    std::vector<const Member*> heads;
    for (const auto& m : living)
      if (normalize_head_relation(m.relation) == "户主") heads.push_back(&m);
    for (std::size_t i = 1; i < heads.size(); ++i)
      out.push_back({hid, heads[0]->id, heads[i]->id, "户主", "",
                     heads[0]->name + "与" + heads[i]->name + "都登记为户主，一户只应有一名在世户主"});

    std::map<std::int64_t, const Member*> by_id;
    for (const auto& m : living) by_id[m.id] = &m;
    for (const auto& [pair, stated] : links.links()) {
      const auto a = by_id.find(pair.first);
      const auto b = by_id.find(pair.second);
      if (a == by_id.end() || b == by_id.end() || pair.first == pair.second) continue;
      const auto& [inferred, want] = this->inferred(*a->second, *b->second);
      const std::string& have = kinship(stated);
      if (want.empty() || have.empty() || want == have) continue;
      out.push_back({hid, pair.first, pair.second, stated, inferred,
                     a->second->name + "与" + b->second->name + "的关联为" + quoted(stated) +
                         "，按与户主关系应为" + quoted(inferred)});
    }
  }

 private:
  std::unordered_map<std::string, std::pair<std::string, std::string>> inferred_;
  std::unordered_map<std::string, std::string> kinship_;
};

}  // namespace

nlohmann::json FamilyConflict::to_json() const {
  return {{"resident_id", resident_id},
          {"related_id", related_id},
          {"stated", stated},
          {"inferred", inferred},
          {"text", text}};
}

std::vector<FamilyConflict> family_conflicts(db::Connection& c,
                                             const std::vector<std::int64_t>& household_ids) {
  std::vector<FamilyConflict> out;
  for (std::size_t start = 0; start < household_ids.size(); start += kHouseholdsPerRound) {
    const std::vector<std::int64_t> round(
        household_ids.begin() + static_cast<std::ptrdiff_t>(start),
        household_ids.begin() +
            static_cast<std::ptrdiff_t>(std::min(household_ids.size(), start + kHouseholdsPerRound)));
    db::Params args;
    const std::string list = db::in_list(round, args);
    std::map<std::int64_t, std::vector<Member>> members;
    for (auto& row :
         c.query(std::string("SELECT ") + kPersonColumns + " FROM residents r WHERE r.household_id IN " +
                     list + " AND +r.deleted_at IS NULL ORDER BY r.household_id, r.id",
                 args)) {
      Member m = member_of(std::move(row));
      if (m.living()) members[int_of(m.row, "household_id").value_or(0)].push_back(std::move(m));
    }
    std::vector<std::int64_t> ids;
    std::map<std::int64_t, std::int64_t> household_of;
    for (auto& [hid, list_of] : members) {
      std::stable_partition(list_of.begin(), list_of.end(),
                            [](const Member& m) { return m.recorded_head(); });
      for (const auto& m : list_of) {
        ids.push_back(m.id);
        household_of[m.id] = hid;
      }
    }
    std::map<std::int64_t, LinkMap> links;
    const LinkMap loaded = LinkMap::load(c, ids);
    for (const auto& [pair, rel] : loaded.links()) {
      const std::int64_t hid = household_of[pair.first];
      if (hid == household_of[pair.second]) links[hid].set(pair.first, pair.second, rel);
    }
    std::set<std::int64_t> done;
    Judge judge;
    for (std::int64_t hid : round) {
      auto it = members.find(hid);
      if (it == members.end() || !done.insert(hid).second) continue;
      judge.household(hid, it->second, links[hid], out);
    }
  }
  return out;
}

std::vector<FamilyConflict> registry_family_conflicts(db::Connection& c) {
  std::map<std::int64_t, std::vector<Member>, std::greater<>> members;
  each_row(c, "SELECT id FROM households WHERE deleted_at IS NULL", {},
           [&](const std::vector<db::Value>& v) { members[int_of(v[0]).value_or(0)]; });
  std::unordered_map<std::int64_t, std::int64_t> household_of;
  each_row(c,
           "SELECT r.id, r.name, r.gender, r.relation, r.household_id, r.life_status FROM residents r "
           "WHERE r.deleted_at IS NULL AND r.household_id IS NOT NULL",
           {}, [&](const std::vector<db::Value>& v) {
             Member m;
             m.id = int_of(v[0]).value_or(0);
             m.life_status = text_of(v[5]);
             if (!m.living()) return;
             const std::int64_t hid = int_of(v[4]).value_or(0);
             auto it = members.find(hid);
             if (it == members.end()) return;
             m.name = text_of(v[1]);
             m.gender = text_of(v[2]);
             m.relation = text_of(v[3]);
             household_of[m.id] = hid;
             it->second.push_back(std::move(m));
           });
  std::unordered_map<std::int64_t, LinkMap> links;
  each_row(c, "SELECT resident_id, related_id, relation FROM resident_links ORDER BY id", {},
           [&](const std::vector<db::Value>& v) {
             const auto a = household_of.find(int_of(v[0]).value_or(0));
             const auto b = household_of.find(int_of(v[1]).value_or(0));
             if (a == household_of.end() || b == household_of.end() || a->second != b->second) return;
             links[a->second].set(a->first, b->first, trim_relation(text_of(v[2])));
           });
  std::vector<FamilyConflict> out;
  const LinkMap none;
  Judge judge;
  for (auto& [hid, list_of] : members) {
    if (list_of.empty()) continue;
    // Recorded heads first, then by id, as in every family answer.
    std::sort(list_of.begin(), list_of.end(), [](const Member& a, const Member& b) { return a.id < b.id; });
    std::stable_partition(list_of.begin(), list_of.end(), [](const Member& m) { return m.recorded_head(); });
    const auto l = links.find(hid);
    judge.household(hid, list_of, l == links.end() ? none : l->second, out);
  }
  return out;
}

}  // namespace tamsu::household_ops
