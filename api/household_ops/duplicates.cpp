#include "api/household_ops/duplicates.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/household_ops/person_rules.h"
#include "api/household_ops/row_scan.h"
#include "api/shared/masking.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

// Every resident of the township is read once; each rule then groups them by
// a key in memory, with no query per resident. Nearly every key stands
// alone, so a rule sorts the keys' hashes (plain integers) instead of
// keeping a map of the keys: only the few hashes met twice have their keys
// made again and compared.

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

// A resident's key under a rule; "" when the rule leaves the resident out.
std::string key_of(Rule rule, const Person& p) {
  if (rule == kIdCard) {
    std::string number = normalized_id_card(p.id_card);
    return text::char_count(number) >= 15 ? number : std::string();
  }
  const std::string name = normalized_name(p.name);
  if (name.empty()) return {};
  switch (rule) {
    case kNameBirth: {
      if (!p.stored_birth.empty()) return name + "|" + p.stored_birth;
      const auto from_number = birth_from_id_card(p.id_card);
      return from_number ? name + "|" + from_number->text() : std::string();
    }
    case kNamePhone: {
      const std::string tail = phone_tail(p.phone);
      return tail.empty() ? std::string() : name + "|" + tail;
    }
    default: {
      if (!living_status(p.life_status)) return {};
      const std::string address = text::trim(p.house_address.value_or(""));
      return text::char_count(address) >= 4 ? address + "|" + name : std::string();
    }
  }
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

Response find_duplicates(Ctx& ctx) {
  std::vector<Person> people;
  std::array<std::vector<Entry>, kRules> entries;
  const std::hash<std::string> hash;
  const auto walk = [&](const std::vector<db::Value>& v) {
    const auto index = static_cast<std::uint32_t>(people.size());
    Person& p = people.emplace_back();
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
    for (int rule = 0; rule < kRules; ++rule) {
      const std::string key = key_of(static_cast<Rule>(rule), p);
      if (!key.empty()) entries[rule].push_back({hash(key), index});
    }
  };
  ctx.read([&](db::Connection& c) {
    each_row(c,
             "SELECT r.id, r.name, r.id_card, r.phone, r.gender, r.birth_date, r.relation, r.household_id, "
             "h.household_no, ho.address, r.life_status FROM residents r "
             "LEFT JOIN households h ON h.id = r.household_id AND h.deleted_at IS NULL "
             "LEFT JOIN houses ho ON ho.id = h.house_id WHERE r.deleted_at IS NULL ORDER BY r.id",
             {}, walk);
  });
  const std::vector<Found> found = duplicate_groups(people, entries);

  const bool plain = ctx.user().can_see_plain(true);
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

}  // namespace

void duplicate_routes(Routes& r) { r.get("/api/quality/duplicates", Gate::User, find_duplicates); }

}  // namespace tamsu::household_ops
