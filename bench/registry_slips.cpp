#include "bench/registry_slips.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/generator_kit.h"

namespace tamsu::bench {
namespace {

struct Living {
  std::int64_t id, household_id;
  std::string name, id_card, phone, gender, birth_date, relation;
};

std::vector<Living> living_residents(sqlite3* db) {
  std::vector<Living> out;
  Statement s(
      db,
      "SELECT id, household_id, name, id_card, phone, gender, birth_date, relation FROM residents "
      "WHERE deleted_at IS NULL AND household_id IS NOT NULL AND COALESCE(life_status, '在世') = '在世' "
      "ORDER BY id");
  while (s.step())
    out.push_back(
        {s.integer(0), s.integer(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), s.text(7)});
  return out;
}

std::vector<std::int64_t> household_ids(sqlite3* db) {
  std::vector<std::int64_t> out;
  Statement s(db, "SELECT id FROM households WHERE deleted_at IS NULL ORDER BY id");
  while (s.step()) out.push_back(s.integer(0));
  return out;
}

// A number retyped with one of its sequence digits wrong; the check
// character follows the new digits unless the clerk kept the old one.
std::string mistyped(const std::string& number, SplitMix& rng, bool keep_check) {
  if (number.size() != 18) return number;
  std::string out = number;
  const std::size_t at = 14 + rng.below(2);
  out[at] = static_cast<char>('0' + (out[at] - '0' + 1 + rng.below(8)) % 10);
  if (!keep_check) out[17] = id_card_check_char(out.substr(0, 17));
  return out;
}

// The same number as a clerk may type it again: with a blank in the middle,
// a small "x", or just the same.
std::string retyped(const std::string& number, SplitMix& rng) {
  if (number.size() == 18 && number.back() == 'X' && rng.chance(0.5)) return number.substr(0, 17) + "x";
  if (number.size() == 18 && rng.chance(0.5)) return number.substr(0, 6) + " " + number.substr(6);
  return number;
}

}  // namespace

SlipCounts add_registry_slips(sqlite3* db, std::uint64_t seed, const std::string& today,
                              RegistryCounts& counts) {
  SplitMix rng(seed, 0x5eed51125eed5112ULL);
  SlipCounts slips;
  const std::vector<Living> people = living_residents(db);
  std::vector<std::int64_t> households = household_ids(db);
  if (people.empty() || households.empty()) return slips;

  Statement insert(db,
                   "INSERT INTO residents (household_id, name, id_card, phone, gender, birth_date, relation, "
                   "life_status) VALUES (?, ?, ?, ?, ?, ?, ?, '在世')");
  const auto add = [&](const Living& p, std::optional<std::int64_t> household, const std::string& id_card,
                       const std::string& phone, bool with_birth) {
    if (household) {
      insert.bind(1, *household);
    } else {
      insert.bind_null(1);
    }
    insert.bind(2, p.name).bind(3, id_card).bind(4, phone).bind(5, p.gender);
    if (with_birth && !p.birth_date.empty()) {
      insert.bind(6, p.birth_date);
    } else {
      insert.bind_null(6);
    }
    // A second record never heads a household: "其他" in the person's own
    // household or in place of "户主", the relation as recorded elsewhere.
    insert.bind(7, household == p.household_id || p.relation == "户主" ? std::string("其他") : p.relation)
        .run();
    ++slips.duplicates;
  };

  // About one resident in a thousand recorded twice with the same number,
  // half as many re-entered with a mistyped one, fewer again entered a
  // second time without a number under the same phone.
  const std::size_t n = people.size();
  const std::size_t same_number = std::max<std::size_t>(1, n / 800);
  const std::size_t mistyped_number = std::max<std::size_t>(1, n / 1600);
  const std::size_t same_phone = std::max<std::size_t>(1, n / 2500);
  for (std::size_t i = 0; i < same_number; ++i) {
    const Living& p = people[rng.below(n)];
    const bool same_household = rng.chance(0.5);
    add(p,
        same_household ? std::optional(p.household_id)
                       : std::optional(households[rng.below(households.size())]),
        retyped(p.id_card, rng), p.phone, true);
  }
  for (std::size_t i = 0; i < mistyped_number; ++i) {
    const Living& p = people[rng.below(n)];
    add(p, households[rng.below(households.size())], mistyped(p.id_card, rng, rng.chance(0.5)), p.phone,
        true);
  }
  for (std::size_t attempts = 0, added = 0; added < same_phone && attempts < n; ++attempts) {
    const Living& p = people[rng.below(n)];
    if (p.phone.size() < 4) continue;
    add(p, households[rng.below(households.size())], "", p.phone, false);
    ++added;
  }

  // One household in a thousand in the recycle bin with its members, at one
  // instant; in a third of them one member had been deleted days before.
  // Stamps of the last days, at office hours; SQLite's date arithmetic keeps
  // them real dates.
  constexpr const char* kWhen = "datetime(? || ' 09:00:00', '-' || ? || ' days', '+' || ? || ' minutes')";
  Statement bin_household(
      db, (std::string("UPDATE households SET deleted_at = ") + kWhen + " WHERE id = ?").c_str());
  Statement bin_members(db, (std::string("UPDATE residents SET deleted_at = ") + kWhen +
                             " WHERE household_id = ? AND deleted_at IS NULL")
                                .c_str());
  Statement bin_one(db, (std::string("UPDATE residents SET deleted_at = ") + kWhen +
                         " WHERE id = (SELECT MAX(id) FROM residents WHERE household_id = ? "
                         "AND deleted_at IS NULL AND relation <> '户主')")
                            .c_str());
  const auto at = [&](Statement& s, std::int64_t days_back, std::int64_t minute, std::int64_t hid) {
    s.bind(1, today).bind(2, days_back).bind(3, minute).bind(4, hid).run();
    return sqlite3_changes(db);
  };
  const std::size_t binned = std::max<std::size_t>(1, households.size() / 1000);
  for (std::size_t i = 0; i < binned && !households.empty(); ++i) {
    const std::size_t pick = rng.below(households.size());
    const std::int64_t hid = households[pick];
    households.erase(households.begin() + static_cast<std::ptrdiff_t>(pick));
    const auto minute = static_cast<std::int64_t>(i % 480);
    if (i % 3 == 0)
      slips.recycled_residents += at(bin_one, 5 + static_cast<std::int64_t>(rng.below(20)), minute, hid);
    at(bin_household, 1, minute, hid);
    slips.recycled_residents += at(bin_members, 1, minute, hid);
    ++slips.recycled_households;
  }

  counts.residents += slips.duplicates;
  counts.recycled += slips.recycled_residents;
  return slips;
}

}  // namespace tamsu::bench
