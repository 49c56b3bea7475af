#include "api/registry/statistics.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <string>
#include <vector>

#include "api/db/range_reads.h"
#include "api/shared/kept_answers.h"
#include "api/util/clock.h"

// A township holds a hundred thousand residents, so every figure is an
// aggregate in SQL: all resident figures come from one scan of `residents`
// (in a few ranges of ids at once), every other group from one count over
// its table. No rows are carried into the service.

namespace tamsu::registry {

using ordered_json = nlohmann::ordered_json;

namespace {

// The day every figure of one answer is reckoned from, read once per call so
// that a call running over midnight still gives one consistent answer.
struct Calendar {
  std::string today;        // "YYYY-MM-DD", the service computer's local date
  std::int64_t year = 0;    // of today
  std::string month_day;    // "MM-DD" of today
  std::string month_start;  // "YYYY-MM-01"
  std::string year_start;   // "YYYY-01-01"
};

Calendar local_calendar() {
  Calendar c;
  c.today = clock::today_text();
  c.year = std::stoll(c.today.substr(0, 4));
  c.month_day = c.today.substr(5, 5);
  c.month_start = c.today.substr(0, 8) + "01";
  c.year_start = c.today.substr(0, 5) + "01-01";
  return c;
}

// ---- residents ------------------------------------------------------------
//
// Every live resident gets a kind `k` and an age `a` in whole years (null when
// no birth date can be derived); the figures are counts over (k, a).

// Kinds: 1-3 living by gender, 4-6 deceased by date of death, 0 neither (a
// status other than living or "去世"). A null or empty status counts as living.
constexpr const char* kKind =
    "CASE WHEN r.life_status = '在世' OR r.life_status IS NULL OR r.life_status = '' "
    "THEN (CASE r.gender WHEN '男' THEN 1 WHEN '女' THEN 2 ELSE 3 END) "
    "WHEN r.life_status = '去世' "
    "THEN (CASE WHEN r.death_date >= %s THEN 4 WHEN r.death_date >= %s THEN 5 ELSE 6 END) "
    "ELSE 0 END";

struct Counter {
  const char* name;
  const char* rows;  // over `k` and `a`
};
constexpr Counter kResidentCounters[] = {
    {"residents", "k BETWEEN 1 AND 3"},
    {"male", "k = 1"},
    {"female", "k = 2"},
    // A birth date in the future gives a negative age: it lands below 18.
    {"age_0_17", "k BETWEEN 1 AND 3 AND a < 18"},
    {"age_18_35", "k BETWEEN 1 AND 3 AND a BETWEEN 18 AND 35"},
    {"age_36_59", "k BETWEEN 1 AND 3 AND a BETWEEN 36 AND 59"},
    {"elderly_60", "k BETWEEN 1 AND 3 AND a >= 60"},
    {"elderly_70", "k BETWEEN 1 AND 3 AND a >= 70"},
    {"elderly_80", "k BETWEEN 1 AND 3 AND a >= 80"},
    {"elderly_90", "k BETWEEN 1 AND 3 AND a >= 90"},
    {"elderly_100", "k BETWEEN 1 AND 3 AND a >= 100"},
    {"deceased", "k BETWEEN 4 AND 6"},
    {"deceased_year", "k IN (4, 5)"},
    {"deceased_month", "k = 4"},
};

// SQLite keeps dates as text. A text is a real date when date() gives it back
// unchanged ('1999-02-30' comes back as March); its age is the difference of
// the years less one while today's "MM-DD" is before the birthday's. Bound:
// this year, today's "MM-DD".
std::string sqlite_age_of(const std::string& is_real_date, const std::string& date_text) {
  return "CASE WHEN " + is_real_date + " THEN %s - substr(" + date_text + ", 1, 4) - (%s < substr(" +
         date_text + ", 6, 5)) END";
}

// The birth date is `birth_date` when it holds a real date, else the one in the
// identity number as stored: characters 7-14 of 18, or "19" + characters 7-12
// of 15.
std::string sqlite_age() {
  const std::string from_18 =
      "substr(r.id_card, 7, 4) || '-' || substr(r.id_card, 11, 2) || '-' || substr(r.id_card, 13, 2)";
  const std::string from_15 =
      "'19' || substr(r.id_card, 7, 2) || '-' || substr(r.id_card, 9, 2) || '-' || substr(r.id_card, 11, 2)";
  return "COALESCE(" +
         sqlite_age_of("date(r.birth_date, '+0 days') = substr(r.birth_date, 1, 10)", "r.birth_date") +
         ", CASE WHEN length(r.id_card) = 18 AND substr(r.id_card, 7, 8) GLOB "
         "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]' THEN " +
         sqlite_age_of("date(" + from_18 + ", '+0 days') = " + from_18, from_18) +
         " WHEN length(r.id_card) = 15 AND substr(r.id_card, 7, 6) GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]' "
         "THEN " +
         sqlite_age_of("date(" + from_15 + ", '+0 days') = " + from_15, from_15) + " END)";
}
constexpr int kSqliteAgeDates = 3;  // each binds this year and today's "MM-DD"

// The same in MySQL, whose whole-year difference already counts a birthday
// once it has come. A zero or missing `birth_date` gives null and falls
// through to the identity number; CAST gives null for a digit string that is
// no real date (STR_TO_DATE would accept 19990230). Bound: today, twice.
constexpr const char* kMysqlAge =
    "COALESCE(TIMESTAMPDIFF(YEAR, r.birth_date, %s), TIMESTAMPDIFF(YEAR, "
    "CASE WHEN CHAR_LENGTH(r.id_card) = 18 AND SUBSTRING(r.id_card, 7, 8) REGEXP '^[0-9]{8}$' "
    "THEN CAST(SUBSTRING(r.id_card, 7, 8) AS DATE) "
    "WHEN CHAR_LENGTH(r.id_card) = 15 AND SUBSTRING(r.id_card, 7, 6) REGEXP '^[0-9]{6}$' "
    "THEN CAST(CONCAT('19', SUBSTRING(r.id_card, 7, 6)) AS DATE) END, %s))";

// SQLite: one pass whose rows are filtered into the counters. The inner
// LIMIT keeps SQLite from flattening the subquery, which would repeat the
// age expression in every counter; the unary plus keeps it from reading the
// nearly all-null `deleted_at` index row by row instead of scanning.
std::string sqlite_residents_sql(const std::string& age) {
  std::string sql = "SELECT ";
  for (const auto& c : kResidentCounters) {
    if (&c != kResidentCounters) sql += ", ";
    sql += std::string("COUNT(*) FILTER (WHERE ") + c.rows + ") AS " + c.name;
  }
  return sql + " FROM (SELECT " + age + " AS a, " + kKind +
         " AS k FROM residents r WHERE +r.deleted_at IS NULL AND r.id BETWEEN %s AND %s LIMIT -1) s";
}

// MySQL: the (a, k) histogram (a few hundred groups, aggregated by hash),
// summed into the counters.
std::string mysql_residents_sql(const std::string& age) {
  std::string sql = "SELECT ";
  for (const auto& c : kResidentCounters) {
    if (&c != kResidentCounters) sql += ", ";
    sql += std::string("SUM(CASE WHEN ") + c.rows + " THEN n ELSE 0 END) AS " + c.name;
  }
  return sql + " FROM (SELECT " + age + " AS a, " + kKind +
         " AS k, COUNT(*) AS n FROM residents r WHERE r.deleted_at IS NULL AND r.id BETWEEN %s AND %s "
         "GROUP BY a, k) h";
}

const std::string& residents_sql(db::Engine engine, bool with_age) {
  static const std::string sqlite = sqlite_residents_sql(sqlite_age());
  static const std::string sqlite_no_age = sqlite_residents_sql("NULL");
  static const std::string mysql = mysql_residents_sql(kMysqlAge);
  static const std::string mysql_no_age = mysql_residents_sql("NULL");
  if (engine == db::Engine::sqlite) return with_age ? sqlite : sqlite_no_age;
  return with_age ? mysql : mysql_no_age;
}

db::Params residents_args(db::Engine engine, bool with_age, const Calendar& cal) {
  db::Params args;
  if (with_age && engine == db::Engine::sqlite) {
    for (int i = 0; i < kSqliteAgeDates; ++i) {
      args.push_back(cal.year);
      args.push_back(cal.month_day);
    }
  } else if (with_age) {
    args = {cal.today, cal.today};
  }
  args.push_back(cal.month_start);
  args.push_back(cal.year_start);
  return args;
}

db::Row read_resident_counts(db::Connection& c, const Calendar& cal, std::int64_t first, std::int64_t last) {
  try {
    db::Params args = residents_args(c.engine(), true, cal);
    args.push_back(first);
    args.push_back(last);
    return c.query_one(residents_sql(c.engine(), true), args).value_or(db::Row::object());
  } catch (const std::exception&) {
    // The age computation failed: every living resident counts as of
    // unknown age rather than failing the figures.
  }
  db::Params args = residents_args(c.engine(), false, cal);
  args.push_back(first);
  args.push_back(last);
  return c.query_one(residents_sql(c.engine(), false), args).value_or(db::Row::object());
}

// ---- the other tables --------------------------------------------------------

constexpr const char* kTableCountsSql =
    "SELECT (SELECT COUNT(*) FROM houses) AS houses, (SELECT COUNT(*) FROM veterans) AS veterans, "
    "(SELECT COUNT(*) FROM party_members) AS party_members, "
    "(SELECT COUNT(*) FROM dibao_households) AS dibao_households, "
    "(SELECT COUNT(*) FROM tekun_households) AS tekun_households, "
    "(SELECT COUNT(*) FROM disabled_persons) AS disabled_persons";

constexpr const char* kHouseholdsSql =
    "SELECT COUNT(*) AS n, SUM(CASE WHEN is_vacant = 1 THEN 1 ELSE 0 END) AS vacant, "
    "SUM(CASE WHEN is_separated = 1 THEN 1 ELSE 0 END) AS separated FROM households WHERE deleted_at IS NULL";

constexpr const char* kVisitsSql =
    "SELECT COUNT(*) AS total, SUM(CASE WHEN visit_date >= %s THEN 1 ELSE 0 END) AS month, "
    "SUM(CASE WHEN visit_date >= %s THEN 1 ELSE 0 END) AS year FROM visit_records";

constexpr const char* kDisputesSql =
    "SELECT COUNT(*) AS total, SUM(CASE WHEN status IN ('待处理', '处理中') THEN 1 ELSE 0 END) AS open, "
    "SUM(CASE WHEN status IN ('已办结', '已调解', '办结') THEN 1 ELSE 0 END) AS done FROM disputes";

// The Party status groups, with the short forms and the misspelling clerks
// type, counted over `column`.
std::string party_status_counts(const std::string& column) {
  const auto count = [&](const char* statuses, const char* name) {
    return "SUM(CASE WHEN " + column + " IN " + statuses + " THEN 1 ELSE 0 END) AS " + name;
  };
  return count("('正式党员', '正式')", "full_count") + ", " +
         count("('预备党员', '预备')", "probation_count") + ", " +
         count("('入党积极分子', '积极分子', '极积分子', '发展对象')", "activist_count");
}

const std::string& party_sql() {
  static const std::string sql = "SELECT " + party_status_counts("party_status") + " FROM party_members";
  return sql;
}

// Branches in their list order, each with its members (all of them, and by
// status group).
const std::string& branches_sql() {
  static const std::string sql =
      "SELECT b.id, b.name, COUNT(m.id) AS member_count, " + party_status_counts("m.party_status") +
      " FROM party_branches b LEFT JOIN party_members m ON m.party_branch_id = b.id "
      "GROUP BY b.id, b.name, b.sort_order ORDER BY b.sort_order, b.id";
  return sql;
}

// A missing status counts as "".
constexpr const char* kVeteransSql =
    "SELECT COUNT(*) AS n, "
    "SUM(CASE WHEN COALESCE(service_status, '') IN ('现役', '现役军人') THEN 1 ELSE 0 END) AS active "
    "FROM veterans";

// A count as the engines return it: SQLite an integer, MySQL's SUM a decimal
// (read as a real); a sum over no rows is null.
std::int64_t count_of(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return std::llround(v.get<double>());
  if (v.is_string()) {
    try {
      return std::stoll(v.get<std::string>());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

std::int64_t count_at(const db::Row& row, const char* name) {
  auto it = row.find(name);
  return it == row.end() ? 0 : count_of(*it);
}

// The resident counters summed over ranges of ids counted at once.
db::Row resident_counts(const db::Opener& open, const Calendar& cal) {
  const auto parts =
      db::over_id_ranges(open, "residents", [&](db::Connection& c, std::int64_t first, std::int64_t last) {
        return read_resident_counts(c, cal, first, last);
      });
  db::Row sum = db::Row::object();
  for (const auto& counter : kResidentCounters) {
    std::int64_t n = 0;
    for (const auto& part : parts) n += count_at(part, counter.name);
    sum[counter.name] = n;
  }
  return sum;
}

ordered_json read_statistics(db::Connection& c, const Calendar& cal, const db::Row& r) {
  const std::int64_t residents = count_at(r, "residents");
  const std::int64_t age_0_17 = count_at(r, "age_0_17"), age_18_35 = count_at(r, "age_18_35"),
                     age_36_59 = count_at(r, "age_36_59"), age_60_plus = count_at(r, "elderly_60");
  const db::Row tables = c.query_one(kTableCountsSql).value_or(db::Row::object());
  const db::Row households = c.query_one(kHouseholdsSql).value_or(db::Row::object());

  std::int64_t visits_month = 0, visits_year = 0, visits_total = 0;
  try {
    const auto v = c.query_one(kVisitsSql, {cal.month_start, cal.year_start}).value_or(db::Row::object());
    visits_month = count_at(v, "month");
    visits_year = count_at(v, "year");
    visits_total = count_at(v, "total");
  } catch (const std::exception&) {
  }

  std::int64_t disputes_open = 0, disputes_done = 0, disputes_total = 0;
  try {
    const auto d = c.query_one(kDisputesSql).value_or(db::Row::object());
    disputes_open = count_at(d, "open");
    disputes_done = count_at(d, "done");
    disputes_total = count_at(d, "total");
  } catch (const std::exception&) {
  }

  std::int64_t party_full = 0, party_probation = 0, party_activist = 0;
  try {
    const auto p = c.query_one(party_sql()).value_or(db::Row::object());
    party_full = count_at(p, "full_count");
    party_probation = count_at(p, "probation_count");
    party_activist = count_at(p, "activist_count");
  } catch (const std::exception&) {
  }

  ordered_json branches = ordered_json::array();
  try {
    for (const auto& b : c.query(branches_sql())) {
      ordered_json item;
      item["id"] = count_at(b, "id");
      item["name"] = b.contains("name") && b.at("name").is_string() ? b.at("name").get<std::string>() : "";
      item["member_count"] = count_at(b, "member_count");
      item["full_count"] = count_at(b, "full_count");
      item["probation_count"] = count_at(b, "probation_count");
      item["activist_count"] = count_at(b, "activist_count");
      branches.push_back(std::move(item));
    }
  } catch (const std::exception&) {
    branches = ordered_json::array();
  }

  const std::int64_t veterans = count_at(tables, "veterans");
  std::int64_t veterans_retired = veterans, veterans_active = 0;
  try {
    const auto v = c.query_one(kVeteransSql).value_or(db::Row::object());
    veterans_active = count_at(v, "active");
    veterans_retired = count_at(v, "n") - veterans_active;
  } catch (const std::exception&) {
  }

  // The client's views read the fields in this order.
  ordered_json out;
  out["houses"] = count_at(tables, "houses");
  out["households"] = count_at(households, "n");
  out["residents"] = residents;
  out["male"] = count_at(r, "male");
  out["female"] = count_at(r, "female");
  out["gender_unknown"] = residents - count_at(r, "male") - count_at(r, "female");
  out["age_0_17"] = age_0_17;
  out["age_18_35"] = age_18_35;
  out["age_36_59"] = age_36_59;
  out["age_60_plus"] = age_60_plus;
  out["age_unknown"] = residents - age_0_17 - age_18_35 - age_36_59 - age_60_plus;
  for (const char* field : {"elderly_60", "elderly_70", "elderly_80", "elderly_90", "elderly_100", "deceased",
                            "deceased_year", "deceased_month"})
    out[field] = count_at(r, field);
  out["vacant_households"] = count_at(households, "vacant");
  out["separated_households"] = count_at(households, "separated");
  out["visits_month"] = visits_month;
  out["visits_year"] = visits_year;
  out["visits_total"] = visits_total;
  out["disputes_open"] = disputes_open;
  out["disputes_done"] = disputes_done;
  out["disputes_total"] = disputes_total;
  out["party_full"] = party_full;
  out["party_probation"] = party_probation;
  out["party_activist"] = party_activist;
  out["party_branches"] = std::move(branches);
  out["veterans_retired"] = veterans_retired;
  out["veterans_active"] = veterans_active;
  out["veterans"] = veterans;
  out["party_members"] = count_at(tables, "party_members");
  out["dibao_households"] = count_at(tables, "dibao_households");
  out["tekun_households"] = count_at(tables, "tekun_households");
  out["disabled_persons"] = count_at(tables, "disabled_persons");
  return out;
}

// Every table the figures read.
const std::vector<std::string> kRead = {"residents",        "houses",           "households",
                                        "veterans",         "party_members",    "party_branches",
                                        "dibao_households", "tekun_households", "disabled_persons",
                                        "visit_records",    "disputes"};

std::string statistics_text(Ctx& ctx, const Calendar& cal) {
  // The residents are counted in parts while the other tables are.
  auto residents = std::async(std::launch::async, [&] { return resident_counts(ctx.shared.db, cal); });
  // (A future of std::async waits for its task even when this throws.)
  const ordered_json figures =
      ctx.read([&](db::Connection& c) { return read_statistics(c, cal, residents.get()); });
  return figures.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Response statistics(Ctx& ctx, const KeptAnswers& kept) {
  const Calendar cal = local_calendar();
  // The figures are the same for everyone; they change with the day.
  return Response::bytes(kept.answer(ctx.shared.db, cal.today, [&] { return statistics_text(ctx, cal); }),
                         "application/json");
}

}  // namespace

void statistics_migrations(db::Migrations& m) { m.add(table_stamps_step("table_stamps.create")); }

void statistics_routes(Routes& r) {
  // One set of kept answers per service (one database).
  const KeptAnswers kept(kRead);
  r.get("/api/stats", Gate::User, [kept](Ctx& ctx) { return statistics(ctx, kept); });
}

}  // namespace tamsu::registry
