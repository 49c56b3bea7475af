#include "api/household_ops/analytics_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/db/range_reads.h"
#include "api/household_ops/person_rules.h"
#include "api/household_ops/registry_maps.h"
#include "api/household_ops/row_scan.h"
#include "api/shared/kept_answers.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

// A fixed number of statements whatever the size of the township: one walk
// over the residents (in a few id ranges at once, each resident's building
// looked up among the households read first) gives every resident figure,
// the month figures come grouped by month, and the grid table is two
// grouped joins for all grids; the parts are read at the same time.

namespace tamsu::household_ops {

namespace {

constexpr std::size_t kTopBuildings = 12;
constexpr int kTrendMonths = 6;

struct Month {
  int year, month;
  std::string key() const {  // "YYYY-MM"
    return CivilDate{year, month, 1}.text().substr(0, 7);
  }
  std::string first_day() const { return CivilDate{year, month, 1}.text(); }
  Month next() const { return month == 12 ? Month{year + 1, 1} : Month{year, month + 1}; }
  Month previous() const { return month == 1 ? Month{year - 1, 12} : Month{year, month - 1}; }
};

std::int64_t count_of(const json& v) {
  if (auto n = int_of(v)) return *n;
  if (v.is_number()) return std::llround(v.get<double>());
  return 0;
}

json labelled(const std::string& label, std::int64_t n) { return json{{"label", label}, {"count", n}}; }

// Label-count pairs, largest first, ties by label.
json largest_first(const std::map<std::string, std::int64_t>& counts, std::size_t limit) {
  std::vector<std::pair<std::string, std::int64_t>> v(counts.begin(), counts.end());
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  json out = json::array();
  for (std::size_t i = 0; i < v.size() && i < limit; ++i) out.push_back(labelled(v[i].first, v[i].second));
  return out;
}

struct ResidentFigures {
  std::int64_t living = 0, deceased = 0;
  std::array<std::int64_t, 5> ages{};  // "0-17", "18-35", "36-59", "60+", "未知"
  std::map<std::string, std::int64_t> gender, buildings;
};

// One range of residents' figures; the buildings are counted by code.
struct Tally {
  std::int64_t living = 0, deceased = 0;
  std::array<std::int64_t, 5> ages{};
  std::map<std::string, std::int64_t> gender;
  std::vector<std::int64_t> buildings;  // by code
};

Tally tally_residents(db::Connection& c, const HouseholdBuildings& where, const CivilDate& today,
                      std::int64_t first, std::int64_t last) {
  Tally t;
  t.buildings.assign(where.names.size(), 0);
  std::string scratch[4];
  // A household in the recycle bin has no house to show. (The unary plus
  // keeps SQLite scanning the table rather than the deletion index.)
  stream_rows(c,
              "SELECT r.life_status, r.gender, r.birth_date, r.id_card, r.household_id FROM residents r "
              "WHERE +r.deleted_at IS NULL AND r.id BETWEEN %s AND %s",
              {first, last}, [&](const std::vector<db::Value>& v) {
                const std::string_view status = text_view(v[0], scratch[0]);
                if (status == "去世") ++t.deceased;
                if (!living_status(status)) return;
                ++t.living;
                const auto birth = birth_of(text_view(v[2], scratch[2]), text_view(v[3], scratch[3]));
                if (!birth) {
                  ++t.ages[4];
                } else {
                  const int age = age_on(*birth, today);
                  ++t.ages[age < 18 ? 0 : age <= 35 ? 1 : age <= 59 ? 2 : 3];
                }
                const std::string_view gender = text_view(v[1], scratch[1]);
                ++t.gender[std::string(gender.empty() ? std::string_view("未知") : gender)];
                ++t.buildings[where.code_of(v[4])];
              });
  return t;
}

// Every resident figure: the residents are walked in a few ranges of ids at
// once, each on a connection of its own, and the tallies summed.
ResidentFigures resident_figures(const db::Opener& open, const CivilDate& today) {
  const auto where =
      db::read(open, [](db::Connection& c) { return std::make_shared<const HouseholdBuildings>(c); });
  const auto parts =
      db::over_id_ranges(open, "residents", [&](db::Connection& c, std::int64_t first, std::int64_t last) {
        return tally_residents(c, *where, today, first, last);
      });
  ResidentFigures f;
  std::vector<std::int64_t> buildings(where->names.size(), 0);
  for (const Tally& t : parts) {
    f.living += t.living;
    f.deceased += t.deceased;
    for (std::size_t i = 0; i < f.ages.size(); ++i) f.ages[i] += t.ages[i];
    for (const auto& [g, n] : t.gender) f.gender[g] += n;
    for (std::size_t i = 0; i < buildings.size(); ++i) buildings[i] += t.buildings[i];
  }
  for (std::uint32_t code = 0; code < buildings.size(); ++code)
    if (buildings[code]) {
      const std::string& name = where->names.text(code);
      f.buildings[name.empty() ? "未填" : name] += buildings[code];
    }
  return f;
}

// Counts of `sql` per "YYYY-MM" (its rows: m, n).
std::map<std::string, std::int64_t> by_month(db::Connection& c, const std::string& sql,
                                             const db::Params& args) {
  std::map<std::string, std::int64_t> out;
  each_row(c, sql, args, [&](const std::vector<db::Value>& v) { out[text_of(v[0])] += count_of(v[1]); });
  return out;
}

json trends(db::Connection& c, const Month& current) {
  std::vector<Month> months = {current};
  while (months.size() < kTrendMonths) months.insert(months.begin(), months.front().previous());
  const db::Params window = {months.front().first_day(), current.next().first_day()};
  const auto residents = by_month(c,
                                  "SELECT SUBSTR(created_at, 1, 7) AS m, COUNT(*) AS n FROM residents "
                                  "WHERE deleted_at IS NULL AND created_at >= %s AND created_at < %s "
                                  "GROUP BY SUBSTR(created_at, 1, 7)",
                                  window);
  const auto visits = by_month(c,
                               "SELECT SUBSTR(visit_date, 1, 7) AS m, COUNT(*) AS n FROM visit_records "
                               "WHERE visit_date >= %s AND visit_date < %s GROUP BY SUBSTR(visit_date, 1, 7)",
                               window);
  const auto deaths = by_month(c,
                               "SELECT SUBSTR(created_at, 1, 7) AS m, COUNT(*) AS n FROM change_logs "
                               "WHERE entity_type = 'resident' AND action = 'decease' "
                               "AND created_at >= %s AND created_at < %s GROUP BY SUBSTR(created_at, 1, 7)",
                               window);
  const auto in = [](const std::map<std::string, std::int64_t>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? std::int64_t{0} : it->second;
  };
  json out = json::array();
  for (const Month& m : months)
    out.push_back({{"month", m.key()},
                   {"new_residents", in(residents, m.key())},
                   {"visits", in(visits, m.key())},
                   {"decease", in(deaths, m.key())}});
  return out;
}

// A grid's buildings are its non-empty building rows; a house is in a
// building by its trimmed building name. Houses drive the join so that the
// building index of the grids' rows serves it; the month's visited
// households are one list that each household is looked up in (SQLite would
// join a derived table of them row by row). A household has one house, so
// the houses are counted in a few ranges of ids at once and the ranges'
// counts add up.
json grid_heat(const db::Opener& open, const std::string& month_start) {
  struct Heat {
    std::int64_t households = 0, visited = 0, disputes_open = 0;
  };
  std::unordered_map<std::int64_t, Heat> heat;
  using Counts = std::vector<std::array<std::int64_t, 3>>;  // grid, households, visited
  const auto parts =
      db::over_id_ranges(open, "houses", [&](db::Connection& c, std::int64_t first, std::int64_t last) {
        Counts counts;
        each_row(c,
                 "SELECT gb.grid_id, COUNT(DISTINCT h.id) AS households, COUNT(DISTINCT CASE WHEN h.id IN "
                 "(SELECT household_id FROM visit_records WHERE visit_date >= %s) THEN h.id END) AS visited "
                 "FROM houses ho CROSS JOIN grid_buildings gb ON gb.building = TRIM(ho.building) "
                 "JOIN households h ON h.house_id = ho.id AND h.deleted_at IS NULL "
                 "WHERE gb.building <> '' AND ho.id BETWEEN %s AND %s GROUP BY gb.grid_id",
                 {month_start, first, last}, [&](const std::vector<db::Value>& v) {
                   counts.push_back({int_of(v[0]).value_or(0), count_of(v[1]), count_of(v[2])});
                 });
        return counts;
      });
  for (const Counts& part : parts)
    for (const auto& [grid, households, visited] : part) {
      heat[grid].households += households;
      heat[grid].visited += visited;
    }
  return db::read(open, [&](db::Connection& c) {
    each_row(c,
             "SELECT gb.grid_id, COUNT(DISTINCT d.id) AS n FROM disputes d "
             "JOIN households h ON h.id = d.household_id JOIN houses ho ON ho.id = h.house_id "
             "JOIN grid_buildings gb ON gb.building = TRIM(ho.building) "
             "WHERE d.status IN ('待处理', '处理中') AND gb.building <> '' GROUP BY gb.grid_id",
             {}, [&](const std::vector<db::Value>& v) {
               heat[int_of(v[0]).value_or(0)].disputes_open = count_of(v[1]);
             });

    json out = json::array();
    each_row(c, "SELECT id, name FROM grids ORDER BY id", {}, [&](const std::vector<db::Value>& v) {
      const Heat h = heat.count(int_of(v[0]).value_or(0)) ? heat[int_of(v[0]).value_or(0)] : Heat{};
      const double rate =
          h.households
              ? std::round(static_cast<double>(h.visited) * 1000.0 / static_cast<double>(h.households)) / 10.0
              : 0.0;
      out.push_back({{"id", v[0]},
                     {"name", v[1]},
                     {"households", h.households},
                     {"visit_rate", rate},
                     {"disputes_open", h.disputes_open}});
    });
    return out;
  });
}

json screen_figures(Ctx& ctx, const std::string& now) {
  const auto today = CivilDate::parse(now.substr(0, 10)).value_or(local_today());
  const Month current{today.year, today.month};
  const std::string month_start = current.first_day();

  // The residents (in parts), the trends and the grids are read at once,
  // each on connections of their own, beside the totals.
  const db::Opener& open = ctx.shared.db;
  auto residents = std::async(std::launch::async, [&] { return resident_figures(open, today); });
  auto trend = std::async(std::launch::async, [&] {
    return db::read(open, [&](db::Connection& c) { return trends(c, current); });
  });
  auto grids = std::async(std::launch::async, [&] { return grid_heat(open, month_start); });
  // (A future of std::async waits for its task even when this throws.)
  return ctx.read([&](db::Connection& c) -> json {
    const db::Row totals =
        c.query_one(
             "SELECT (SELECT COUNT(*) FROM houses) AS houses, "
             "(SELECT COUNT(*) FROM households WHERE deleted_at IS NULL) AS households, "
             "(SELECT COUNT(*) FROM grids) AS grids, "
             "(SELECT COUNT(*) FROM visit_records WHERE visit_date >= %s) AS visits_month, "
             "(SELECT COUNT(*) FROM disputes WHERE status IN ('待处理', '处理中')) AS disputes_open, "
             "(SELECT COUNT(*) FROM veterans) AS veterans, "
             "(SELECT COUNT(*) FROM party_members) AS party_members, "
             "(SELECT COUNT(*) FROM dibao_households) AS dibao_households, "
             "(SELECT COUNT(*) FROM tekun_households) AS tekun_households, "
             "(SELECT COUNT(*) FROM disabled_persons) AS disabled_persons",
             {month_start})
            .value_or(db::Row::object());
    const auto n = [&](const char* name) { return count_of(totals.value(name, json())); };
    const ResidentFigures r = residents.get();

    json ages = json::array();
    const char* kAgeLabels[] = {"0-17", "18-35", "36-59", "60+", "未知"};
    for (std::size_t i = 0; i < r.ages.size(); ++i) ages.push_back(labelled(kAgeLabels[i], r.ages[i]));

    json specials = json::array();
    for (const auto& [label, table] :
         std::vector<std::pair<const char*, const char*>>{{"军人", "veterans"},
                                                          {"党员", "party_members"},
                                                          {"低保户", "dibao_households"},
                                                          {"特困户", "tekun_households"},
                                                          {"残疾人", "disabled_persons"}})
      specials.push_back(labelled(label, n(table)));

    std::map<std::string, std::int64_t> statuses;
    each_row(c, "SELECT status, COUNT(*) AS n FROM disputes GROUP BY status", {},
             [&](const std::vector<db::Value>& v) {
               const std::string status = text_of(v[0]);
               statuses[status.empty() ? "未知" : status] += count_of(v[1]);
             });

    return json{{"as_of", today.text()},
                {"refreshed_at", now},
                {"totals",
                 {{"houses", n("houses")},
                  {"households", n("households")},
                  {"living", r.living},
                  {"deceased", r.deceased},
                  {"grids", n("grids")},
                  {"visits_month", n("visits_month")},
                  {"disputes_open", n("disputes_open")}}},
                {"age_groups", std::move(ages)},
                {"gender", largest_first(r.gender, r.gender.size())},
                {"specials", std::move(specials)},
                {"trends", trend.get()},
                {"building_top", largest_first(r.buildings, kTopBuildings)},
                {"grid_heat", grids.get()},
                {"disputes", largest_first(statuses, statuses.size())}};
  });
}

// Every table the screen reads.
const std::vector<std::string> kRead = {
    "residents",        "households",       "houses",          "grids",    "grid_buildings",
    "change_logs",      "visit_records",    "disputes",        "veterans", "party_members",
    "dibao_households", "tekun_households", "disabled_persons"};

// The same screen for everyone on one day; `refreshed_at` says when its
// figures were made.
Response screen(Ctx& ctx, const KeptAnswers& kept) {
  const std::string now = clock::now_text();
  Response r;
  r.body =
      kept.answer(ctx.shared.db, now.substr(0, 10), [&] { return Response(screen_figures(ctx, now)).body; });
  return r;
}

}  // namespace

void analytics_screen_routes(Routes& r) {
  // One set of kept answers per service (one database).
  const KeptAnswers kept(kRead);
  r.get("/api/screen", Gate::User, [kept](Ctx& ctx) { return screen(ctx, kept); });
}

}  // namespace tamsu::household_ops
