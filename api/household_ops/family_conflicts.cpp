#include "api/household_ops/family_conflicts.h"

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "api/db/sql_lists.h"
#include "api/household_ops/family_data.h"
#include "api/household_ops/registry_maps.h"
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

std::string second_head_text(const std::string& first, const std::string& second) {
  return first + "与" + second + "都登记为户主，一户只应有一名在世户主";
}

std::string link_text(const std::string& a, const std::string& b, const std::string& stated,
                      const std::string& inferred) {
  return a + "与" + b + "的关联为" + quoted(stated) + "，按与户主关系应为" + quoted(inferred);
}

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
      out.push_back(
          {hid, heads[0]->id, heads[i]->id, "户主", "", second_head_text(heads[0]->name, heads[i]->name)});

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
                     link_text(a->second->name, b->second->name, stated, inferred)});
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

namespace {

// The registry walk keeps numbers only: a living member of a live household
// by its id, the place of its household among the live ones and the codes
// of its relation and gender, and a link by the places of its two members,
// its order and its relation's code.
struct Person {
  std::int64_t id;
  std::uint32_t household;
  std::uint32_t relation;
  std::uint32_t gender;
};
struct Link {
  std::int64_t a, b;  // the ids of its two residents, then their places in the people sorted by id
  std::uint32_t order;
  std::uint32_t relation;
};

// The positions 0..n-1 of `items` grouped by `bucket_of` (0..buckets-1):
// `offsets[k]` .. `offsets[k + 1]` of the answer are bucket k's, in the
// order of `items`.
template <class T, class Bucket>
std::vector<std::uint32_t> grouped(const std::vector<T>& items, std::size_t buckets, Bucket bucket_of,
                                   std::vector<std::uint32_t>& offsets) {
  offsets.assign(buckets + 1, 0);
  for (const T& item : items) ++offsets[bucket_of(item) + 1];
  for (std::size_t k = 0; k < buckets; ++k) offsets[k + 1] += offsets[k];
  std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
  std::vector<std::uint32_t> out(items.size());
  for (std::uint32_t i = 0; i < items.size(); ++i) out[next[bucket_of(items[i])]++] = i;
  return out;
}

class RegistryJudge {
 public:
  explicit RegistryJudge(Interned& words) : words_(words) {}

  bool is_head(std::uint32_t relation) {
    auto [it, fresh] = head_.try_emplace(relation, false);
    if (fresh) it->second = normalize_head_relation(words_.text(relation)) == "户主";
    return it->second;
  }
  const std::pair<std::string, std::string>& inferred(const Person& a, const Person& b) {
    const std::array<std::uint32_t, 4> key{a.relation, a.gender, b.relation, b.gender};
    auto it = inferred_.find(key);
    if (it == inferred_.end()) {
      std::string inferred = infer_relation_by_head({a.id, words_.text(a.relation), words_.text(a.gender)},
                                                    {b.id, words_.text(b.relation), words_.text(b.gender)});
      std::string kinship = kinship_of(inferred);
      it = inferred_.emplace(key, std::pair{std::move(inferred), std::move(kinship)}).first;
    }
    return it->second;
  }
  const std::string& kinship(std::uint32_t stated) {
    auto it = kinship_.find(stated);
    if (it == kinship_.end()) it = kinship_.emplace(stated, kinship_of(words_.text(stated))).first;
    return it->second;
  }

 private:
  Interned& words_;
  std::map<std::uint32_t, bool> head_;
  std::map<std::array<std::uint32_t, 4>, std::pair<std::string, std::string>> inferred_;
  std::map<std::uint32_t, std::string> kinship_;
};

// The names of `ids`, read once the findings are known.
std::unordered_map<std::int64_t, std::string> names_of(db::Connection& c, std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::unordered_map<std::int64_t, std::string> out;
  for (std::size_t start = 0; start < ids.size(); start += kHouseholdsPerRound) {
    const std::vector<std::int64_t> round(
        ids.begin() + static_cast<std::ptrdiff_t>(start),
        ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kHouseholdsPerRound)));
    db::Params args;
    const std::string list = db::in_list(round, args);
    each_row(c, "SELECT id, name FROM residents WHERE id IN " + list, args,
             [&](const std::vector<db::Value>& v) { out[int_of(v[0]).value_or(0)] = text_of(v[1]); });
  }
  return out;
}

}  // namespace

std::vector<FamilyConflict> registry_family_conflicts(const db::Opener& open, std::size_t limit) {
  // The links are read on a connection of their own while the residents
  // are, each walk as long as the other (so the two see the registry a
  // moment apart, as two requests would).
  Interned link_words;
  auto linked = std::async(std::launch::async, [&] {
    std::vector<Link> links;
    std::uint32_t order = 0;
    std::string scratch;
    db::read(open, [&](db::Connection& c) {
      stream_rows(c, "SELECT resident_id, related_id, relation FROM resident_links ORDER BY id", {},
                  [&](const std::vector<db::Value>& v) {
                    links.push_back({int_of(v[0]).value_or(0), int_of(v[1]).value_or(0), ++order,
                                     link_words.code(trim_relation(text_view(v[2], scratch)))});
                  });
    });
    return links;
  });

  Interned words;
  std::vector<Person> people;
  IdSet households;
  // (A future of std::async waits for its task even when this throws.)
  db::read(open, [&](db::Connection& c) {
    households = live_household_ids(c);
    std::string scratch;
    // (The unary plus keeps SQLite scanning the table rather than looking
    // up each row of the nearly all-null deletion index.)
    stream_rows(c,
                "SELECT r.id, r.gender, r.relation, r.household_id, r.life_status FROM residents r "
                "WHERE +r.deleted_at IS NULL AND r.household_id IS NOT NULL",
                {}, [&](const std::vector<db::Value>& v) {
                  const std::string_view status = text_view(v[4], scratch);
                  if (!(status.empty() || status == "在世")) return;
                  const std::int64_t household = households.place_of(int_of(v[3]).value_or(0));
                  if (household < 0) return;
                  const std::uint32_t gender = words.code(text_view(v[1], scratch));
                  people.push_back({int_of(v[0]).value_or(0), static_cast<std::uint32_t>(household),
                                    words.code(text_view(v[2], scratch)), gender});
                });
  });
  const auto by_id = [](const Person& a, const Person& b) { return a.id < b.id; };
  if (!std::is_sorted(people.begin(), people.end(), by_id)) std::sort(people.begin(), people.end(), by_id);
  IdSet person_ids;
  for (const Person& p : people) person_ids.add(p.id);
  person_ids.seal();

  // Links between two members of one household, in the order they were
  // made (of two for one pair the newer counts, unless it says nothing).
  std::vector<Link> links = linked.get();
  std::vector<std::uint32_t> relation_code(link_words.size());
  for (std::uint32_t k = 0; k < relation_code.size(); ++k) relation_code[k] = words.code(link_words.text(k));
  std::size_t kept = 0;
  for (Link l : links) {
    l.a = person_ids.place_of(l.a);
    l.b = person_ids.place_of(l.b);
    if (l.a < 0 || l.b < 0 || people[l.a].household != people[l.b].household) continue;
    l.relation = relation_code[l.relation];
    links[kept++] = l;
  }
  links.resize(kept);

  std::vector<std::uint32_t> member_at, link_at;
  const std::vector<std::uint32_t> members = grouped(
      people, households.size(), [](const Person& p) { return p.household; }, member_at);
  const std::vector<std::uint32_t> household_links = grouped(
      links, households.size(), [&](const Link& l) { return people[l.a].household; }, link_at);

  const std::uint32_t recorded_head = words.code("户主");
  const std::uint32_t nothing = words.code("");
  std::vector<FamilyConflict> out;
  std::vector<bool> second_head;  // per finding: a second head, else a link
  RegistryJudge judge(words);
  std::vector<std::uint32_t> in_household;
  std::vector<Link> of_household;
  // Newest household first.
  for (std::size_t k = households.size(); k-- > 0 && out.size() < limit;) {
    const std::int64_t hid = households.ids()[k];
    // The recorded heads, then the others, each by id.
    in_household.assign(members.begin() + member_at[k], members.begin() + member_at[k + 1]);
    std::stable_partition(in_household.begin(), in_household.end(),
                          [&](std::uint32_t i) { return people[i].relation == recorded_head; });
    const Person* first_head = nullptr;
    for (std::uint32_t i : in_household) {
      if (out.size() >= limit) break;
      const Person& m = people[i];
      if (!judge.is_head(m.relation)) continue;
      if (!first_head) {
        first_head = &m;
      } else {
        out.push_back({hid, first_head->id, m.id, "户主", "", ""});
        second_head.push_back(true);
      }
    }
    // The links by resident and related id (places follow the ids).
    of_household.clear();
    for (std::uint32_t j = link_at[k]; j < link_at[k + 1]; ++j)
      of_household.push_back(links[household_links[j]]);
    std::sort(of_household.begin(), of_household.end(), [](const Link& x, const Link& y) {
      return std::tie(x.a, x.b, x.order) < std::tie(y.a, y.b, y.order);
    });
    for (std::size_t j = 0; j < of_household.size() && out.size() < limit;) {
      std::uint32_t stated = nothing;
      std::size_t last = j;
      for (; last < of_household.size() && of_household[last].a == of_household[j].a &&
             of_household[last].b == of_household[j].b;
           ++last)
        if (of_household[last].relation != nothing || stated == nothing) stated = of_household[last].relation;
      const Person& a = people[of_household[j].a];
      const Person& b = people[of_household[j].b];
      j = last;
      if (a.id == b.id) continue;
      const auto& [inferred, want] = judge.inferred(a, b);
      const std::string& have = judge.kinship(stated);
      if (want.empty() || have.empty() || want == have) continue;
      out.push_back({hid, a.id, b.id, words.text(stated), inferred, ""});
      second_head.push_back(false);
    }
  }

  std::vector<std::int64_t> named;
  for (const auto& f : out) {
    named.push_back(f.resident_id);
    named.push_back(f.related_id);
  }
  const auto names = db::read(open, [&](db::Connection& c) { return names_of(c, std::move(named)); });
  const auto name = [&](std::int64_t id) {
    auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    FamilyConflict& f = out[i];
    f.text = second_head[i] ? second_head_text(name(f.resident_id), name(f.related_id))
                            : link_text(name(f.resident_id), name(f.related_id), f.stated, f.inferred);
  }
  return out;
}

}  // namespace tamsu::household_ops
