#include "api/household_ops/duplicates.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/db/range_reads.h"
#include "api/db/sql_lists.h"
#include "api/household_ops/person_rules.h"
#include "api/household_ops/registry_maps.h"
#include "api/household_ops/row_scan.h"
#include "api/shared/kept_answers.h"
#include "api/shared/masking.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

// Every resident of the township is read once, without a record per row:
// each rule turns a resident's columns into a key, and only the key's hash
// (a plain integer) and the resident's place are kept. Nearly every key
// stands alone, so the hashes are sorted and only the residents whose hash
// is met twice are read again, whole, and grouped by their actual keys.

namespace tamsu::household_ops {

namespace {

constexpr std::size_t kGroupsAnswered = 200;

// What a brief shows of a resident, and what the keys are made from.
struct Person {
  json id;
  json household_id;
  std::string name, id_card, phone, gender, relation, life_status;
  std::string stored_birth;  // the first 10 characters of `birth_date` as text
  std::string birth_date;    // as the brief shows it: "YYYY-MM-DD", or "" for null
  std::optional<std::string> household_no, house_address;
};

json nullable_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

std::optional<std::string> optional_text(const json& v) {
  return v.is_null() ? std::nullopt : std::optional<std::string>(text_of(v));
}

json brief(const Person& p, bool plain) {
  return json{{"id", p.id},
              {"name", p.name},
              {"id_card", auth::mask_id_card(p.id_card, plain)},
              {"phone", auth::mask_phone(p.phone, plain)},
              {"gender", p.gender},
              {"birth_date", p.birth_date.empty() ? json(nullptr) : json(p.birth_date)},
              {"relation", p.relation},
              {"household_id", p.household_id},
              {"household_no", nullable_text(p.household_no)},
              {"house_address", nullable_text(p.house_address)},
              {"life_status", p.life_status.empty() ? "在世" : p.life_status}};
}

// The last four digits of a phone, or "" when it has fewer.
std::string phone_tail(const std::string& phone) {
  std::string digits;
  for (char c : phone)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits.size() < 4 ? std::string() : digits.substr(digits.size() - 4);
}

// ---- the rules ------------------------------------------------------------------

enum Rule { kIdCard, kNameBirth, kNamePhone, kAddressName, kRules };

// What a rule reads of a resident.
struct KeyParts {
  std::string_view name, id_card, phone, life_status;
  std::string_view stored_birth;     // the first 10 characters of `birth_date` as text
  const std::string* house_address;  // none without a live household and its house
};

KeyParts parts_of(const Person& p) {
  return {p.name,        p.id_card,      p.phone,
          p.life_status, p.stored_birth, p.house_address ? &*p.house_address : nullptr};
}

using Keys = std::array<std::string, kRules>;

// A resident's keys under the rules, into `keys`; "" where a rule leaves the
// resident out.
void keys_of(const KeyParts& p, Keys& keys) {
  std::string number = normalized_id_card(p.id_card);
  keys[kIdCard] = text::char_count(number) >= 15 ? std::move(number) : std::string();
  const std::string name = normalized_name(p.name);
  for (int rule = kNameBirth; rule < kRules; ++rule) keys[rule].clear();
  if (name.empty()) return;
  if (!p.stored_birth.empty()) {
    keys[kNameBirth] = name + "|" + std::string(p.stored_birth);
  } else if (const auto from_number = birth_from_id_card(p.id_card)) {
    keys[kNameBirth] = name + "|" + from_number->text();
  }
  if (const std::string tail = phone_tail(std::string(p.phone)); !tail.empty())
    keys[kNamePhone] = name + "|" + tail;
  if (p.house_address && living_status(p.life_status)) {
    const std::string address = text::trim(*p.house_address);
    if (text::char_count(address) >= 4) keys[kAddressName] = address + "|" + name;
  }
}

std::string key_of(Rule rule, const Person& p) {
  Keys keys;
  keys_of(parts_of(p), keys);
  return std::move(keys[rule]);
}

struct Group {
  std::string key;
  std::vector<std::uint32_t> members;  // in id order
};

struct Entry {
  std::uint64_t hash;
  std::uint32_t person;
  bool operator<(const Entry& o) const { return hash != o.hash ? hash < o.hash : person < o.person; }
};

// The groups of two or more residents sharing a key, in the order their key
// was first met while walking the residents by id.
std::vector<Group> groups_of(Rule rule, const std::vector<Person>& people, std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end());
  std::vector<Group> out;
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].hash == entries[i].hash) ++j;
    if (j - i >= 2) {
      // Residents under one hash, split by their actual keys.
      std::vector<Group> run;
      for (std::size_t k = i; k < j; ++k) {
        std::string key = key_of(rule, people[entries[k].person]);
        auto it = std::find_if(run.begin(), run.end(), [&](const Group& g) { return g.key == key; });
        if (it == run.end()) {
          run.push_back({std::move(key), {entries[k].person}});
        } else {
          it->members.push_back(entries[k].person);
        }
      }
      for (auto& g : run)
        if (g.members.size() >= 2) out.push_back(std::move(g));
    }
    i = j;
  }
  std::sort(out.begin(), out.end(),
            [](const Group& a, const Group& b) { return a.members.front() < b.members.front(); });
  return out;
}

struct Found {
  const char* type;
  int severity;
  std::string title;
  bool key_is_id_card;
  Group group;
};

std::string count_title(const char* prefix, std::size_t n) {
  return std::string(prefix) + "（" + std::to_string(n) + "人）";
}

// The distinct non-empty numbers of a group, and whether every member has one.
std::set<std::string> numbers_of(const std::vector<Person>& people, const Group& g, bool& all_numbered) {
  std::set<std::string> numbers;
  all_numbered = true;
  for (std::uint32_t i : g.members) {
    std::string number = normalized_id_card(people[i].id_card);
    if (number.empty()) {
      all_numbered = false;
    } else {
      numbers.insert(std::move(number));
    }
  }
  return numbers;
}

std::vector<Found> duplicate_groups(const std::vector<Person>& people,
                                    std::array<std::vector<Entry>, kRules>& entries) {
  // In answer order: severity, then type name; each rule's groups in the
  // order of discovery.
  std::vector<Found> found;
  for (auto& g : groups_of(kIdCard, people, std::move(entries[kIdCard])))
    found.push_back(
        {"exact_id_card", 1, count_title("身份证完全相同", g.members.size()), true, std::move(g)});
  for (auto& g : groups_of(kNameBirth, people, std::move(entries[kNameBirth]))) {
    bool all_numbered = false;
    const auto numbers = numbers_of(people, g, all_numbered);
    if (all_numbered && numbers.size() == 1) continue;  // one number: the identity-number rule has it
    found.push_back(
        {"name_birth", 2, count_title("同名同生日疑似同一人", g.members.size()), false, std::move(g)});
  }
  for (auto& g : groups_of(kNamePhone, people, std::move(entries[kNamePhone]))) {
    bool all_numbered = false;
    if (numbers_of(people, g, all_numbered).size() == 1) continue;
    found.push_back(
        {"name_phone_tail", 3, count_title("同名且手机尾号相同", g.members.size()), false, std::move(g)});
  }
  for (auto& g : groups_of(kAddressName, people, std::move(entries[kAddressName]))) {
    std::set<std::string> households;  // a missing household is one value of its own
    for (std::uint32_t i : g.members) households.insert(people[i].household_id.dump());
    if (households.size() < 2) continue;
    std::string title = "同址不同户同名：" + normalized_name(people[g.members.front()].name);
    found.push_back({"same_addr_name", 3, std::move(title), false, std::move(g)});
  }
  return found;
}

constexpr const char* kPersonSelect =
    "SELECT r.id, r.name, r.id_card, r.phone, r.gender, r.birth_date, r.relation, r.household_id, "
    "h.household_no, ho.address, r.life_status FROM residents r "
    "LEFT JOIN households h ON h.id = r.household_id AND h.deleted_at IS NULL "
    "LEFT JOIN houses ho ON ho.id = h.house_id ";

Person person_of(const std::vector<db::Value>& v) {
  Person p;
  p.id = v[0];
  p.name = text_of(v[1]);
  p.id_card = text_of(v[2]);
  p.phone = text_of(v[3]);
  p.gender = text_of(v[4]);
  p.stored_birth = text::cut(text_of(v[5]), 10);
  p.relation = text_of(v[6]);
  p.household_id = v[7];
  p.household_no = optional_text(v[8]);
  p.house_address = optional_text(v[9]);
  p.life_status = text_of(v[10]);
  // The brief shows the stored date when it is a real date, else the date
  // in the number.
  if (CivilDate::parse(p.stored_birth)) {
    p.birth_date = p.stored_birth;
  } else if (const auto from_number = birth_from_id_card(p.id_card)) {
    p.birth_date = from_number->text();
  }
  return p;
}

// The address of each live household's house, in one buffer: a township's
// few hundred thousand households cost a few megabytes.
class Addresses {
 public:
  explicit Addresses(db::Connection& c) {
    IdMap<std::pair<std::uint32_t, std::uint32_t>> houses;
    stream_rows(c, "SELECT id, address FROM houses WHERE address IS NOT NULL", {},
                [&](const std::vector<db::Value>& v) {
                  const std::string address = text_of(v[1]);
                  houses.add(int_of(v[0]).value_or(0), {static_cast<std::uint32_t>(text_.size()),
                                                        static_cast<std::uint32_t>(address.size())});
                  text_ += address;
                });
    houses.seal();
    stream_rows(c, "SELECT id, house_id FROM households WHERE deleted_at IS NULL AND house_id IS NOT NULL",
                {}, [&](const std::vector<db::Value>& v) {
                  if (const auto* at = houses.find(int_of(v[1]).value_or(0)))
                    of_household_.add(int_of(v[0]).value_or(0), *at);
                });
    of_household_.seal();
  }
  // The address of the house of a live household, or nothing.
  bool find(const db::Value& household_id, std::string& out) const {
    const auto id = int_of(household_id);
    const auto* at = id ? of_household_.find(*id) : nullptr;
    if (!at) return false;
    out.assign(text_, at->first, at->second);
    return true;
  }

 private:
  std::string text_;
  IdMap<std::pair<std::uint32_t, std::uint32_t>> of_household_;
};

// One rule's key hashes and the residents they belong to.
struct Hashed {
  std::uint64_t hash;
  std::int64_t id;
  bool operator<(const Hashed& o) const { return hash != o.hash ? hash < o.hash : id < o.id; }
};
using HashedKeys = std::array<std::vector<Hashed>, kRules>;

// The key hashes of the residents outside the recycle bin with ids in
// [first, last].
void hash_keys(db::Connection& c, const Addresses& addresses, std::int64_t first, std::int64_t last,
               HashedKeys& out) {
  const std::hash<std::string> hash;
  std::string scratch[5], address;
  Keys keys;
  // (The unary plus keeps SQLite reading the table in id order rather than
  // the nearly all-null deletion index with a lookup of each row.)
  stream_rows(c,
              "SELECT r.id, r.name, r.id_card, r.phone, r.birth_date, r.household_id, r.life_status "
              "FROM residents r WHERE +r.deleted_at IS NULL AND r.id BETWEEN %s AND %s",
              {first, last}, [&](const std::vector<db::Value>& v) {
                const std::int64_t id = int_of(v[0]).value_or(0);
                const std::string birth = text::cut(text_view(v[4], scratch[3]), 10);
                const bool housed = addresses.find(v[5], address);
                keys_of(
                    {text_view(v[1], scratch[0]), text_view(v[2], scratch[1]), text_view(v[3], scratch[2]),
                     text_view(v[6], scratch[4]), birth, housed ? &address : nullptr},
                    keys);
                for (int rule = 0; rule < kRules; ++rule)
                  if (!keys[rule].empty()) out[rule].push_back({hash(keys[rule]), id});
              });
}

// The ids whose hash under some rule another resident shares.
std::vector<std::int64_t> sharing_a_hash(HashedKeys& keys) {
  std::vector<std::future<std::vector<std::int64_t>>> rules;
  for (auto& of_rule : keys)
    rules.push_back(std::async(std::launch::async, [&of_rule] {
      std::sort(of_rule.begin(), of_rule.end());
      std::vector<std::int64_t> ids;
      for (std::size_t i = 0; i < of_rule.size();) {
        std::size_t j = i + 1;
        while (j < of_rule.size() && of_rule[j].hash == of_rule[i].hash) ++j;
        if (j - i >= 2)
          for (std::size_t k = i; k < j; ++k) ids.push_back(of_rule[k].id);
        i = j;
      }
      std::vector<Hashed>().swap(of_rule);
      return ids;
    }));
  std::vector<std::int64_t> out;
  for (auto& r : rules)
    for (std::int64_t id : r.get()) out.push_back(id);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The residents outside the recycle bin that share a key's hash with
// another under some rule, whole, in id order. The registry is walked in a
// few id ranges at once, each on a connection of its own.
std::vector<Person> residents_sharing_a_key(const db::Opener& open) {
  const auto [addresses, ranges] = db::read(open, [](db::Connection& c) {
    return std::pair{std::make_shared<const Addresses>(c), db::id_ranges(c, "residents", db::walk_parts())};
  });
  std::vector<HashedKeys> parts(ranges.size());
  {
    std::vector<std::future<void>> walks;
    for (std::size_t i = 0; i < ranges.size(); ++i)
      walks.push_back(std::async(std::launch::async, [&, i] {
        db::read(open, [&](db::Connection& c) {
          hash_keys(c, *addresses, ranges[i].first, ranges[i].second, parts[i]);
        });
      }));
    for (auto& w : walks) w.get();
  }
  HashedKeys all;
  for (int rule = 0; rule < kRules; ++rule) {
    std::size_t n = 0;
    for (const auto& p : parts) n += p[rule].size();
    all[rule].reserve(n);
    for (auto& p : parts) {
      all[rule].insert(all[rule].end(), p[rule].begin(), p[rule].end());
      std::vector<Hashed>().swap(p[rule]);
    }
  }
  const std::vector<std::int64_t> shared = sharing_a_hash(all);

  // The residents are found by id: asked plainly whether they are outside
  // the recycle bin, MySQL would take the deletion index, under which nearly
  // every resident is, and read it through for each round. The ids are
  // split into a few runs, each read in rounds on a connection of its own
  // at once; the runs follow each other in id order.
  constexpr std::size_t kPerRound = 500;
  const std::size_t runs =
      std::clamp<std::size_t>((shared.size() + kPerRound - 1) / kPerRound, 1, db::walk_parts());
  const std::size_t per_run = (shared.size() + runs - 1) / runs;
  std::vector<std::future<std::vector<Person>>> reading;
  for (std::size_t run = 0; run < runs; ++run)
    reading.push_back(std::async(std::launch::async, [&, run] {
      const std::size_t from = std::min(shared.size(), run * per_run);
      const std::size_t to = std::min(shared.size(), from + per_run);
      return db::read(open, [&](db::Connection& c) {
        std::vector<Person> people;
        for (std::size_t start = from; start < to; start += kPerRound) {
          const std::vector<std::int64_t> round(
              shared.begin() + static_cast<std::ptrdiff_t>(start),
              shared.begin() + static_cast<std::ptrdiff_t>(std::min(to, start + kPerRound)));
          db::Params args;
          const std::string list = db::in_list(round, args);
          each_row(c,
                   std::string(kPersonSelect) + "WHERE (r.deleted_at IS NULL) = 1 AND r.id IN " + list +
                       " ORDER BY r.id",
                   args, [&](const std::vector<db::Value>& v) { people.push_back(person_of(v)); });
        }
        return people;
      });
    }));
  // (Each future waits for its task even when an earlier one throws.)
  std::vector<Person> people;
  for (auto& r : reading)
    for (Person& p : r.get()) people.push_back(std::move(p));
  return people;
}

json duplicates_answer(Ctx& ctx, bool plain) {
  const std::vector<Person> people = residents_sharing_a_key(ctx.shared.db);
  std::array<std::vector<Entry>, kRules> entries;
  const std::hash<std::string> hash;
  Keys keys;
  for (std::uint32_t i = 0; i < people.size(); ++i) {
    keys_of(parts_of(people[i]), keys);
    for (int rule = 0; rule < kRules; ++rule)
      if (!keys[rule].empty()) entries[rule].push_back({hash(keys[rule]), i});
  }
  const std::vector<Found> found = duplicate_groups(people, entries);

  json summary = {{"exact_id_card", 0}, {"name_birth", 0}, {"name_phone_tail", 0}, {"same_addr_name", 0}};
  json groups = json::array();
  for (const Found& f : found) {
    summary[f.type] = summary[f.type].get<std::int64_t>() + 1;
    if (groups.size() >= kGroupsAnswered) continue;
    json items = json::array();
    for (std::uint32_t i : f.group.members) items.push_back(brief(people[i], plain));
    groups.push_back({{"type", f.type},
                      {"severity", f.severity},
                      {"title", f.title},
                      {"key", f.key_is_id_card ? auth::mask_id_card(f.group.key, plain) : f.group.key},
                      {"items", std::move(items)}});
  }
  return json{{"total_groups", found.size()}, {"summary", std::move(summary)}, {"groups", std::move(groups)}};
}

// Every table the rules read.
const std::vector<std::string> kRead = {"residents", "households", "houses"};

// Kept apart for those who see plain numbers and those who see them masked.
Response find_duplicates(Ctx& ctx, const KeptAnswers& kept) {
  const bool plain = ctx.user().can_see_plain(true);
  Response r;
  r.body = kept.answer(ctx.shared.db, plain ? "plain" : "masked",
                       [&] { return Response(duplicates_answer(ctx, plain)).body; });
  return r;
}

}  // namespace

void duplicate_routes(Routes& r) {
  // One set of kept answers per service (one database).
  const KeptAnswers kept(kRead);
  r.get("/api/quality/duplicates", Gate::User, [kept](Ctx& ctx) { return find_duplicates(ctx, kept); });
}

}  // namespace tamsu::household_ops
