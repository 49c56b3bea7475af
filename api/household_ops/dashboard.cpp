#include "api/household_ops/dashboard.h"

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/db/range_reads.h"
#include "api/household_ops/grid_figures.h"
#include "api/household_ops/office_shared.h"
#include "api/household_ops/registry_maps.h"
#include "api/shared/death_dates.h"
#include "api/shared/kept_answers.h"
#include "api/util/json_values.h"

// A township holds a hundred thousand residents and a county ten times as
// many: every figure is an aggregate in SQL, the living residents are
// counted in a few id ranges at once, beside the other figures.

namespace tamsu::household_ops {

namespace {

// ---- the living residents ----------------------------------------------------
//
// A resident's age comes from `birth_date` (its first ten characters) when
// that is a real date, a birth date still ahead counting as 0; otherwise from
// characters 7 to 14 of the trimmed identity number when they are a real date
// giving an age of 0 to 120; otherwise it is unknown (null). Ages are only
// worked out for residents outside the recycle bin. One pass over the living
// residents gives every counter below: `g` gender, `d` in the recycle bin,
// `m` entered this month, `a` age.

struct Counter {
  const char* name;
  const char* rows;
};
constexpr Counter kLivingCounters[] = {
    {"residents", "d = 0"},
    {"new_residents", "m = 1"},
    {"age_0_17", "d = 0 AND a < 18"},
    {"age_18_35", "d = 0 AND a BETWEEN 18 AND 35"},
    {"age_36_59", "d = 0 AND a BETWEEN 36 AND 59"},
    {"age_60", "d = 0 AND a >= 60"},
    {"age_70", "d = 0 AND a >= 70"},
    {"age_80", "d = 0 AND a >= 80"},
    {"age_90", "d = 0 AND a >= 90"},
    {"age_100", "d = 0 AND a >= 100"},
    {"male", "d = 0 AND g = '男'"},
    {"female", "d = 0 AND g = '女'"},
    {"gender_unknown", "d = 0 AND (g IS NULL OR g IN ('', '未知'))"},
};
constexpr int kElderly[] = {60, 70, 80, 90, 100};

// SQLite keeps dates as text: a text is a real date when date() gives it back
// unchanged ('1999-02-30' comes back as March); the age is the difference of
// the years less one while today's "MM-DD" is before the birthday's. The
// identity number is only read for a resident without a usable birth date.
// Bound: this year and today's "MM-DD", twice.
const std::string& sqlite_age() {
  static const std::string sql = [] {
    const std::string b = "substr(r.birth_date, 1, 10)";
    const std::string t = "trim(r.id_card)";
    const std::string born =
        "substr(" + t + ", 7, 4) || '-' || substr(" + t + ", 11, 2) || '-' || substr(" + t + ", 13, 2)";
    const std::string by_number =
        "(SELECT CASE WHEN v BETWEEN 0 AND 120 THEN v END FROM (SELECT CASE WHEN length(" + t +
        ") >= 14 AND substr(" + t + ", 7, 8) GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]' AND date(" +
        born + ", '+0 days') = " + born + " THEN %s - substr(" + t + ", 7, 4) - (%s < substr(" + t +
        ", 11, 2) || '-' || substr(" + t + ", 13, 2)) END AS v))";
    return "CASE WHEN r.deleted_at IS NULL THEN (CASE WHEN date(" + b + ", '+0 days') = " + b +
           " THEN max(0, %s - substr(" + b + ", 1, 4) - (%s < substr(" + b + ", 6, 5))) ELSE " + by_number +
           " END) END";
  }();
  return sql;
}

// MySQL's DATE holds real dates only, and its whole-year difference counts a
// birthday once it has come; CAST gives null for a digit string that is no
// real date. Bound: today, three times.
const std::string& mysql_age() {
  static const std::string sql = [] {
    const std::string t = "TRIM(r.id_card)";
    const std::string years = "TIMESTAMPDIFF(YEAR, CASE WHEN CHAR_LENGTH(" + t + ") >= 14 AND SUBSTRING(" +
                              t + ", 7, 8) REGEXP '^[0-9]{8}$' THEN CAST(SUBSTRING(" + t +
                              ", 7, 8) AS DATE) END, %s)";
    return "CASE WHEN r.deleted_at IS NULL THEN COALESCE(GREATEST(0, TIMESTAMPDIFF(YEAR, r.birth_date, %s)), "
           "CASE WHEN " +
           years + " BETWEEN 0 AND 120 THEN " + years + " END) END";
  }();
  return sql;
}

// SQLite counts with FILTER over one pass (the inner LIMIT keeps it from
// flattening the subquery, which would work the age out once per counter);
// MySQL sums. Bound first: the month's first day; last: the range of ids.
const std::string& living_sql(db::Engine engine) {
  static const auto make = [](bool sqlite) {
    std::string sql = "SELECT ";
    for (const auto& c : kLivingCounters) {
      if (&c != kLivingCounters) sql += ", ";
      sql += sqlite ? std::string("COUNT(*) FILTER (WHERE ") + c.rows + ")"
                    : std::string("SUM(CASE WHEN ") + c.rows + " THEN 1 ELSE 0 END)";
      sql += std::string(" AS ") + c.name;
    }
    return sql + " FROM (SELECT r.gender AS g, (r.deleted_at IS NOT NULL) AS d, (r.created_at >= %s) AS m, " +
           (sqlite ? sqlite_age() : mysql_age()) + " AS a FROM residents r WHERE " + kLivingResident +
           " AND r.id BETWEEN %s AND %s" + (sqlite ? " LIMIT -1" : "") + ") s";
  };
  static const std::string sqlite = make(true), mysql = make(false);
  return engine == db::Engine::sqlite ? sqlite : mysql;
}

struct LivingFigures {
  std::int64_t residents = 0;       // outside the recycle bin
  std::int64_t new_this_month = 0;  // deletion marks not looked at
  std::int64_t under_18 = 0, from_18 = 0, from_36 = 0, from_60 = 0, unknown_age = 0;
  std::map<int, std::int64_t> elderly;  // threshold → residents at least that old
  std::vector<std::pair<std::string, std::int64_t>> genders;
};

// The counters over every living resident: the ranges of ids are counted at
// once, each on a connection of its own, and summed.
db::Row living_counts(const db::Opener& open, const OfficeDay& day) {
  const auto parts =
      db::over_id_ranges(open, "residents", [&](db::Connection& c, std::int64_t first, std::int64_t last) {
        const bool sqlite = c.engine() == db::Engine::sqlite;
        db::Params args = sqlite
                              ? db::Params{day.month_start, day.year, day.month_day, day.year, day.month_day}
                              : db::Params{day.month_start, day.today, day.today, day.today};
        args.push_back(first);
        args.push_back(last);
        return c.query_one(living_sql(c.engine()), args).value_or(db::Row::object());
      });
  db::Row sum = db::Row::object();
  for (const auto& c : kLivingCounters) {
    std::int64_t n = 0;
    for (const auto& part : parts) n += count_at(part, c.name);
    sum[c.name] = n;
  }
  return sum;
}

LivingFigures living_figures(db::Connection& c, const db::Row& row) {
  LivingFigures f;
  f.residents = count_at(row, "residents");
  f.new_this_month = count_at(row, "new_residents");
  f.under_18 = count_at(row, "age_0_17");
  f.from_18 = count_at(row, "age_18_35");
  f.from_36 = count_at(row, "age_36_59");
  f.from_60 = count_at(row, "age_60");
  f.unknown_age = f.residents - f.under_18 - f.from_18 - f.from_36 - f.from_60;
  for (int threshold : kElderly)
    f.elderly[threshold] = count_at(row, ("age_" + std::to_string(threshold)).c_str());

  // Genders other than the usual ones are rare: counted only when present.
  const std::int64_t male = count_at(row, "male"), female = count_at(row, "female"),
                     unknown = count_at(row, "gender_unknown");
  std::vector<std::pair<std::string, std::int64_t>> genders = {
      {"男", male}, {"女", female}, {"未知", unknown}};
  if (f.residents > male + female + unknown)
    for (const auto& other : c.query(
             std::string("SELECT r.gender, COUNT(*) AS n FROM residents r WHERE r.deleted_at IS NULL AND ") +
             kLivingResident + " AND r.gender NOT IN ('男', '女', '未知', '') GROUP BY r.gender"))
      genders.emplace_back(text_of(other, "gender"), count_at(other, "n"));
  for (auto& g : genders)
    if (g.second > 0) f.genders.push_back(std::move(g));
  std::stable_sort(f.genders.begin(), f.genders.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return f;
}

// ---- deaths -----------------------------------------------------------------------
//
// Deaths since a day and up to today, by the rule the residents list's
// death filter uses (died_between), so that a figure and the list it opens
// agree; a death registered without a date counts from its registration.

struct Deaths {
  std::int64_t total = 0, month = 0, year = 0;
};

Deaths deaths(db::Connection& c, const OfficeDay& day) {
  const auto count = [&](const std::optional<std::string>& since) {
    db::Params args{kDeceased};
    std::string sql =
        "SELECT COUNT(*) AS n FROM residents r WHERE r.deleted_at IS NULL AND r.life_status = %s";
    if (since) sql += " AND " + died_between(c.engine(), since, day.today, args);
    return count_at(c.query_one(sql, args).value_or(db::Row::object()), "n");
  };
  return Deaths{count(std::nullopt), count(day.month_start), count(day.year_start)};
}

// ---- the rest -------------------------------------------------------------------

constexpr const char* kTablesSql =
    "SELECT (SELECT COUNT(*) FROM houses) AS houses, "
    "(SELECT COUNT(*) FROM households WHERE deleted_at IS NULL) AS households, "
    "(SELECT COUNT(*) FROM grids) AS grids, "
    "(SELECT COUNT(*) FROM households WHERE created_at >= %s) AS new_households, "
    "(SELECT COUNT(*) FROM change_logs WHERE entity_type = 'resident' AND action = 'move_in' AND created_at "
    ">= %s) "
    "AS move_in, "
    "(SELECT COUNT(*) FROM change_logs WHERE entity_type = 'resident' AND action = 'move_out' AND created_at "
    ">= "
    "%s) AS move_out, "
    "(SELECT COUNT(*) FROM visit_records WHERE visit_date >= %s) AS visits, "
    "(SELECT COUNT(*) FROM veterans) AS veterans, (SELECT COUNT(*) FROM party_members) AS party_members, "
    "(SELECT COUNT(*) FROM dibao_households) AS dibao_households, "
    "(SELECT COUNT(*) FROM tekun_households) AS tekun_households, "
    "(SELECT COUNT(*) FROM disabled_persons) AS disabled_persons";

struct Special {
  const char* label;
  const char* column;
};
constexpr Special kSpecials[] = {{"军人", "veterans"},
                                 {"党员", "party_members"},
                                 {"低保户", "dibao_households"},
                                 {"特困户", "tekun_households"},
                                 {"残疾人", "disabled_persons"}};

json dispute_statuses(db::Connection& c) {
  json out = json::object();
  for (const auto& row : c.query("SELECT status, COUNT(*) AS n FROM disputes GROUP BY status")) {
    std::string status = text_of(row, "status");
    if (status.empty()) status = "未知";
    out[status] = out.value(status, 0) + count_at(row, "n");
  }
  return out;
}

json grid_heat(db::Connection& c, const OfficeDay& day) {
  const auto grids = c.query("SELECT id, name, buildings FROM grids ORDER BY id");
  const auto figures = grid_figures(c, grid_buildings(c, grids), day.month_start);
  json out = json::array();
  for (const auto& g : grids) {
    const std::int64_t id = int_of(g, "id").value_or(0);
    json item = figures.at(id).as_json();
    item["id"] = id;
    item["name"] = text_of(g, "name");
    out.push_back(std::move(item));
  }
  return out;
}

json dashboard_figures(const db::Opener& open, const OfficeDay& day) {
  // The living residents are counted in parts, the grids' figures and the
  // rest each on a connection of their own, all at once.
  auto counted = std::async(std::launch::async, [&] { return living_counts(open, day); });
  auto grids = std::async(std::launch::async, [&] {
    return db::read(open, [&](db::Connection& c) { return grid_heat(c, day); });
  });
  // (A future of std::async waits for its task even when this throws.)
  struct Rest {
    Deaths died;
    db::Row t;
    json disputes;
  };
  const Rest rest = db::read(open, [&](db::Connection& c) {
    return Rest{deaths(c, day),
                c.query_one(kTablesSql, {day.month_start, day.month_start, day.month_start, day.month_start})
                    .value_or(db::Row::object()),
                dispute_statuses(c)};
  });
  const db::Row counts = counted.get();
  const LivingFigures living = db::read(open, [&](db::Connection& c) { return living_figures(c, counts); });
  const Deaths& died = rest.died;
  const db::Row& t = rest.t;

  json ages = json::array();
  for (const auto& [label, n] :
       std::vector<std::pair<const char*, std::int64_t>>{{"0-17", living.under_18},
                                                         {"18-35", living.from_18},
                                                         {"36-59", living.from_36},
                                                         {"60+", living.from_60},
                                                         {"未知", living.unknown_age}})
    ages.push_back({{"label", label}, {"count", n}});
  json elderly = json::array();
  for (int threshold : kElderly) {
    auto it = living.elderly.find(threshold);
    elderly.push_back({{"label", std::to_string(threshold) + "岁及以上"},
                       {"threshold", threshold},
                       {"count", it == living.elderly.end() ? 0 : it->second}});
  }
  json specials = json::array();
  for (const auto& s : kSpecials) {
    const std::int64_t n = count_at(t, s.column);
    specials.push_back({{"label", s.label}, {"count", n}, {"ratio", percent_of(n, living.residents)}});
  }
  json gender = json::array();
  for (const auto& [label, n] : living.genders) gender.push_back({{"label", label}, {"count", n}});

  return json{{"as_of", day.today},
              {"month_start", day.month_start},
              {"year_start", day.year_start},
              {"totals",
               {{"houses", count_at(t, "houses")},
                {"households", count_at(t, "households")},
                {"residents", living.residents},
                {"deceased", died.total},
                {"grids", count_at(t, "grids")}}},
              {"death", {{"month", died.month}, {"year", died.year}, {"total", died.total}}},
              {"month",
               {{"new_residents", living.new_this_month},
                {"new_households", count_at(t, "new_households")},
                {"move_in", count_at(t, "move_in")},
                {"move_out", count_at(t, "move_out")},
                {"decease", died.month},
                {"visits", count_at(t, "visits")}}},
              {"age_groups", std::move(ages)},
              {"elderly_stats", std::move(elderly)},
              {"specials", std::move(specials)},
              {"gender", std::move(gender)},
              {"disputes", rest.disputes},
              {"grid_heat", grids.get()}};
}

// Every table the figures read.
const std::vector<std::string> kRead = {
    "residents",        "households",       "houses",          "grids",    "grid_buildings",
    "change_logs",      "visit_records",    "disputes",        "veterans", "party_members",
    "dibao_households", "tekun_households", "disabled_persons"};

Response dashboard(Ctx& ctx, const KeptAnswers& kept) {
  const OfficeDay day = OfficeDay::local();
  // The same figures for everyone; they change with the day.
  Response r;
  r.body = kept.answer(ctx.shared.db, day.today,
                       [&] { return Response(dashboard_figures(ctx.shared.db, day)).body; });
  return r;
}

}  // namespace

void dashboard_routes(Routes& r) {
  // One set of kept answers per service (one database).
  const KeptAnswers kept(kRead);
  r.get("/api/dashboard", Gate::User, [kept](Ctx& ctx) { return dashboard(ctx, kept); });
}

}  // namespace tamsu::household_ops
