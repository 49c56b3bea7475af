/*
 * Builds the Party branches, extra members, awards and team rosters of a generated township.
 * write_party_data works in stages that depend on each other: the branches come from the names
 * already on the members, new activists and probationers then pick among those branches, and the
 * awards go to the full members. The rosters draw their residents from the adults found by
 * living_adults and take the grids as they stand in the database. It returns early when there are
 * no branches or no adults, so the later stages can rely on non-empty lists.
 */
#include "bench/party_data.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bench/generator_kit.h"

namespace tamsu::bench {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// The year-month-day form sorts as text in date order, which the birth_date comparison in
// living_adults relies on.
std::string day_text(sys_days d) {
  const std::chrono::year_month_day ymd(d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

sys_days parse_day(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) throw std::runtime_error("bad day: " + text);
  return sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

// A resident as living_adults reads it; the fields stand in the order of its SELECT columns
// because the rows are built by position.
struct Person {
  std::int64_t id = 0;
  std::string name, id_card, phone, gender, address;
};

// Living adults of the registry, each with the address of their house.
std::vector<Person> living_adults(sqlite3* db, const std::string& born_by, bool members_too) {
  std::vector<Person> out;
  // The LEFT JOINs keep residents whose household has no house, with an empty address, and a
  // missing life status counts as living. The NULL test inside the subquery is needed: one NULL
  // among its ids would make NOT IN reject every resident.
  Statement q(db, std::string("SELECT r.id, r.name, r.id_card, r.phone, r.gender, COALESCE(ho.address, '') "
                              "FROM residents r LEFT JOIN households h ON h.id = r.household_id "
                              "LEFT JOIN houses ho ON ho.id = h.house_id "
                              "WHERE r.deleted_at IS NULL AND r.household_id IS NOT NULL "
                              "AND COALESCE(r.life_status, '') IN ('', '在世') AND r.birth_date <= ? ") +
                      (members_too ? ""
                                   : "AND r.id NOT IN (SELECT resident_id FROM party_members "
                                     "WHERE resident_id IS NOT NULL) ") +
                      "ORDER BY r.id");
  q.bind(1, born_by);
  q.each([&](sqlite3_stmt*) {
    out.push_back({q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5)});
  });
  return out;
}

// Repeated entries raise the odds of a value when one is picked at random.
const std::vector<std::string> kAwardTitles = {"优秀共产党员", "优秀共产党员", "优秀党员", "优秀党务工作者"};
const std::vector<std::string> kAwardLevels = {"村", "村", "镇", "镇", "县"};
const std::vector<std::string> kCommitteeRoles = {"村党组织书记", "村委会主任", "村党组织副书记",
                                                  "村委会副主任", "村委委员",   "村委委员",
                                                  "监委会主任",   "监委会委员"};
const std::vector<std::string> kDuties = {"",         "分管党建", "分管综治维稳", "分管农业农村",
                                          "分管民政", "分管财务"};
// Matched by index with kStationedRoles, so both lists must keep the same length.
const std::vector<std::string> kOutsiders = {"刘建华", "陈志强", "杨晓东", "黄海燕", "周卫国"};
const std::vector<std::string> kStationedRoles = {"第一书记", "驻村队长", "驻村队员", "驻村队员", "辅警"};

}  // namespace

PartyCounts write_party_data(sqlite3* db, std::uint64_t seed, const std::string& today_text,
                             int target_members) {
  SplitMix rng(seed, 0x7061727479ULL);
  const sys_days today = parse_day(today_text);
  const int this_year = static_cast<int>(std::chrono::year_month_day(today).year());
  PartyCounts counts;

  // The branches the members name, in name order, each with its secretary.
  std::vector<std::int64_t> branch_ids;
  // Parallel to branch_ids: one index gives a branch's name and its row id.
  std::vector<std::string> branch_names;
  {
    Statement q(db, "SELECT DISTINCT party_branch FROM party_members WHERE party_branch <> '' ORDER BY 1");
    q.each([&](sqlite3_stmt*) { branch_names.push_back(q.text(0)); });
    // The office's branch first, then by number.
    const std::vector<std::string> order = {"机关党支部", "第一党支部", "第二党支部",
                                            "第三党支部", "第四党支部", "第五党支部",
                                            "第六党支部", "第七党支部", "第八党支部"};
    // Names missing from the list all rank 9, after the nine known ones, and the stable sort
    // leaves them in the query's name order.
    const auto rank = [&](const std::string& name) {
      const auto at = std::find(order.begin(), order.end(), name);
      return at == order.end() ? order.size() : static_cast<std::size_t>(at - order.begin());
    };
    std::stable_sort(branch_names.begin(), branch_names.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  }
  {
    Statement ins(db,
                  "INSERT INTO party_branches (name, code, secretary_name, phone, address, sort_order) "
                  "VALUES (?, ?, ?, ?, ?, ?)");
    // The secretary is the branch's full member with the lowest id; a branch without one keeps the
    // three texts empty.
    Statement secretary(db,
                        "SELECT name, phone, address FROM party_members WHERE party_branch = ? "
                        "AND party_status = '正式党员' ORDER BY id LIMIT 1");
    for (std::size_t i = 0; i < branch_names.size(); ++i) {
      std::string name, phone, address;
      secretary.bind(1, branch_names[i]);
      secretary.each([&](sqlite3_stmt*) {
        name = secretary.text(0);
        phone = secretary.text(1);
        address = secretary.text(2);
      });
      char code[8];
      std::snprintf(code, sizeof code, "D%02zu", i + 1);
      branch_ids.push_back(ins.row(branch_names[i], code, name, phone, address, static_cast<int>(i)));
      ++counts.branches;
    }
    // Needs the branch rows inserted above. Members whose branch name matches no row get NULL.
    Statement link(db,
                   "UPDATE party_members SET party_branch_id = (SELECT b.id FROM party_branches b "
                   "WHERE b.name = party_members.party_branch)");
    link.run();
  }
  if (branch_ids.empty()) return counts;

  // Activists and probationers of recent years, up to the township's share.
  std::int64_t members = 0;
  {
    Statement q(db, "SELECT COUNT(*) FROM party_members");
    q.each([&](sqlite3_stmt*) { members = q.integer(0); });
  }
  // 18 times 366 is 6588 days, a little more than 18 calendar years, so nobody who passes the
  // birth date test is under 18.
  const std::string adult = day_text(today - days(18 * 366));
  if (members < target_members) {
    std::vector<Person> candidates = living_adults(db, adult, false);
    Statement ins(db,
                  "INSERT INTO party_members (resident_id, name, id_card, phone, gender, party_branch_id, "
                  "party_branch, join_date, apply_date, activist_date, probation_date, party_status, duty, "
                  "introducer, address, remark) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, '')");
    while (members < target_members && !candidates.empty()) {
      const std::size_t at = rng.below(candidates.size());
      // Copied before its slot is overwritten. Moving the last candidate into the slot and
      // shrinking the vector removes the person without shifting the rest, so no one is added
      // twice.
      const Person p = candidates[at];
      candidates[at] = candidates.back();
      candidates.pop_back();
      const std::size_t b = rng.below(branch_ids.size());
      const bool probationer = rng.chance(0.4);
      const sys_days activist = today - days(rng.between(60, 900));
      const std::string apply = day_text(activist - days(rng.between(90, 360)));
      std::optional<std::string> probation;
      if (probationer)
        probation =
            day_text(activist + days(rng.between(365, 420)) > today ? today - days(rng.between(10, 50))
                                                                    : activist + days(rng.between(365, 420)));
      // The probation date also serves as the join date; for an activist both stay unset.
      ins.row(p.id, p.name, p.id_card, p.phone, p.gender.empty() ? "未知" : p.gender, branch_ids[b],
              branch_names[b], probation, apply, day_text(activist), probation,
              probationer ? "预备党员" : "入党积极分子", rng.chance(0.5) ? "王建国" : "", p.address);
      ++members;
      ++counts.members_added;
    }
  }

  // Three years of awards for one full member in twenty-five.
  {
    struct Member {
      std::int64_t id, resident_id;
      std::string name, id_card, branch;
    };
    std::vector<Member> full;
    Statement q(db,
                "SELECT id, resident_id, name, id_card, party_branch FROM party_members "
                "WHERE party_status = '正式党员' ORDER BY id");
    q.each([&](sqlite3_stmt*) {
      full.push_back({q.integer(0), q.integer(1), q.text(2), q.text(3), q.text(4)});
    });
    Statement ins(db,
                  "INSERT INTO party_excellent_awards (party_member_id, resident_id, name, id_card, "
                  "party_branch, award_year, award_title, award_level, award_date, remark) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '')");
    for (int year = this_year - 2; year <= this_year; ++year)
      for (const Member& m : full) {
        // Drawn anew for each year, so a member can win more than once: 500 full members give
        // about 20 awards a year.
        if (!rng.chance(0.04)) continue;
        char date[16];
        std::snprintf(date, sizeof date, "%04d-07-01", year);
        ins.row(m.id, m.resident_id, m.name, m.id_card, m.branch, year, rng.pick(kAwardTitles),
                rng.pick(kAwardLevels), std::string(date));
        ++counts.awards;
      }
  }

  // The rosters: the committee (with two former members), stationed cadres
  // from outside, the finance group, and a leader and a worker per grid.
  std::vector<Person> adults = living_adults(db, adult, true);
  if (adults.empty()) return counts;
  Statement ins(
      db,
      "INSERT INTO committee_members (resident_id, name, id_card, phone, gender, role_title, "
      "duty_desc, grid_id, team_type, term_start, term_end, is_current, address, remark, sort_order) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)");
  const std::string term_start = std::to_string(this_year - 1) + "-03-01";
  const std::string term_end = std::to_string(this_year + 4) + "-02-28";
  // Writes one roster row for a randomly picked adult. People are not removed after a pick, so one
  // person can hold several posts. In 2025 a current term runs from 2024-03-01 to 2029-02-28 and a
  // former one from 2019-03-01 to 2024-02-28, so the former ends just before the current begins.
  const auto resident_member = [&](const std::string& team, const std::string& role,
                                   std::optional<std::int64_t> grid, bool current, int order) {
    const Person& p = rng.pick(adults);
    ins.row(p.id, p.name, p.id_card, p.phone.substr(0, 30), p.gender.empty() ? "未知" : p.gender, role,
            rng.pick(kDuties), grid, team, current ? term_start : std::to_string(this_year - 6) + "-03-01",
            current ? term_end : std::to_string(this_year - 1) + "-02-28", current ? 1 : 0, p.address, order);
    ++counts.roster_members;
  };
  for (std::size_t i = 0; i < kCommitteeRoles.size(); ++i)
    resident_member("committee", kCommitteeRoles[i], std::nullopt, true, static_cast<int>(i));
  // The former members' sort orders 20 and 21 put them behind the eight current ones, which use 0
  // to 7.
  resident_member("committee", "村委会主任", std::nullopt, false, 20);
  resident_member("committee", "村委委员", std::nullopt, false, 21);
  for (std::size_t i = 0; i < kOutsiders.size(); ++i) {
    // Outsiders have no resident row, so the resident id is null, and their term is left open.
    ins.row(nullptr, kOutsiders[i], "", "139" + std::to_string(10000000 + rng.between(0, 89999999)),
            i == 3 ? "女" : "男", kStationedRoles[i], "驻村帮扶", nullptr, "stationed", term_start, nullptr,
            1, "县直单位", static_cast<int>(i));
    ++counts.roster_members;
  }
  resident_member("finance", "理财小组组长", std::nullopt, true, 0);
  for (int i = 1; i < 5; ++i) resident_member("finance", "理财小组成员", std::nullopt, true, i);
  std::vector<std::int64_t> grids;
  {
    // The grids must have been written before; without them the roster gets no grid leaders or
    // workers.
    Statement q(db, "SELECT id FROM grids ORDER BY id");
    q.each([&](sqlite3_stmt*) { grids.push_back(q.integer(0)); });
  }
  // Counts on across the grids: the first grid gets 0 and 1, the second 2 and 3.
  int order = 0;
  for (std::int64_t g : grids) {
    resident_member("grid", "网格长", g, true, order++);
    resident_member("grid", "网格员", g, true, order++);
  }
  return counts;
}

}  // namespace tamsu::bench
