#include "api/household_ops/analytics_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/household_ops/person_rules.h"
#include "api/household_ops/row_scan.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

// A fixed number of statements whatever the size of the township: one walk
// over the residents gives every resident figure, the month figures come
// grouped by month, and the grid table is two grouped joins for all grids.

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

ResidentFigures resident_figures(db::Connection& c, const CivilDate& today) {
  ResidentFigures f;
  // A household in the recycle bin has no house to show.
  each_row(c,
           "SELECT r.life_status, r.gender, r.birth_date, r.id_card, ho.building FROM residents r "
           "LEFT JOIN households h ON h.id = r.household_id AND h.deleted_at IS NULL "
           "LEFT JOIN houses ho ON ho.id = h.house_id WHERE r.deleted_at IS NULL",
           {}, [&](const std::vector<db::Value>& v) {
             const std::string status = text_of(v[0]);
             if (status == "去世") ++f.deceased;
             if (!living_status(status)) return;
             ++f.living;
             const auto birth = birth_of(text_of(v[2]), text_of(v[3]));
             if (!birth) {
               ++f.ages[4];
             } else {
               const int age = age_on(*birth, today);
               ++f.ages[age < 18 ? 0 : age <= 35 ? 1 : age <= 59 ? 2 : 3];
             }
             const std::string gender = text_of(v[1]);
             ++f.gender[gender.empty() ? "未知" : gender];
             const std::string building = text::trim(text_of(v[4]));
             ++f.buildings[building.empty() ? "未填" : building];
           });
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
// building index of the grids' rows serves it.
json grid_heat(db::Connection& c, const std::string& month_start) {
  struct Heat {
    std::int64_t households = 0, visited = 0, disputes_open = 0;
  };
  std::unordered_map<std::int64_t, Heat> heat;
  each_row(c,
           "SELECT gb.grid_id, COUNT(DISTINCT h.id) AS households, COUNT(DISTINCT v.household_id) AS visited "
           "FROM houses ho CROSS JOIN grid_buildings gb ON gb.building = TRIM(ho.building) "
           "JOIN households h ON h.house_id = ho.id AND h.deleted_at IS NULL "
           "LEFT JOIN (SELECT DISTINCT household_id FROM visit_records WHERE visit_date >= %s) v "
           "ON v.household_id = h.id "
           "WHERE gb.building <> '' GROUP BY gb.grid_id",
           {month_start}, [&](const std::vector<db::Value>& v) {
             Heat& h = heat[int_of(v[0]).value_or(0)];
             h.households = count_of(v[1]);
             h.visited = count_of(v[2]);
           });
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
}

Response screen(Ctx& ctx) {
  const std::string now = clock::now_text();
  const auto today = CivilDate::parse(now.substr(0, 10)).value_or(local_today());
  const Month current{today.year, today.month};
  const std::string month_start = current.first_day();

  return ctx.read([&](db::Connection& c) {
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
    const ResidentFigures r = resident_figures(c, today);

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
                {"trends", trends(c, current)},
                {"building_top", largest_first(r.buildings, kTopBuildings)},
                {"grid_heat", grid_heat(c, month_start)},
                {"disputes", largest_first(statuses, statuses.size())}};
  });
}

}  // namespace

void analytics_screen_routes(Routes& r) { r.get("/api/screen", Gate::User, screen); }

}  // namespace tamsu::household_ops
