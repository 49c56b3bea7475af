// Paging residents in the registry order at township scale.
//
// The order (group, household, head first, id) spans three tables, so no
// index yields it and sorting every match would cost a full join of the
// residents table per page. Instead the page is assembled group by group:
// within one village group the households come in the order of the index
// households(group_id, household_no) and their members through
// residents(household_id), so the first page of a group is read without
// sorting. A page deep in a group starts from a mark kept for that group
// (page_seek.h), over the index of members by household that carries the
// head-first order (on MariaDB, which would sort the whole group for it, the
// head-first order is put in the service, household by household). Small
// result sets (a rare name, one household's kin)
// are simply collected and sorted whole.
#include "api/registry/resident_list.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "api/registry/archives.h"
#include "api/registry/kept_counts.h"
#include "api/registry/page_seek.h"
#include "api/registry/registry_order.h"
#include "api/registry/resident_items.h"
#include "api/registry/residents.h"
#include "api/shared/death_dates.h"
#include "api/shared/form_values.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "common/id_card.h"

namespace tamsu::registry {

const char* const kResidentSelect =
    "SELECT r.*, h.head_name, h.household_no, h.group_id, ho.address AS house_address, ho.room_no, "
    "ho.building, COALESCE(g.name, '') AS group_name, COALESCE(g.code, '') AS group_code, "
    "lh.household_no AS last_household_no, lh.head_name AS last_head_name "
    "FROM residents r "
    "LEFT JOIN households h ON h.id = r.household_id "
    "LEFT JOIN houses ho ON ho.id = h.house_id "
    "LEFT JOIN village_groups g ON g.id = h.group_id "
    "LEFT JOIN households lh ON lh.id = r.last_household_id ";

namespace {

// ---- indexes ---------------------------------------------------------------

struct IndexDef {
  const char* table;
  const char* name;  // MySQL name; SQLite prefixes the table, as the schema bootstrap does
  const char* columns;
};

// Counting living residents (the default filter) reads the first, narrow
// index alone. The second and third also hold the columns a search text
// reads (name, number, phone; the second also the birth date for an age
// bound), so a search is answered from the index without visiting the wide
// rows: over all residents, or over the members of households (the third
// also serves the group filter and the walk in registry order). The fourth
// turns an age bound alone into a range of birth dates. The fifth holds
// what the walk in registry order reads of each member (living or not, head
// or not), so that a household's members are placed without visiting their
// rows.
constexpr IndexDef kIndexes[] = {
    {"residents", "idx_live_status", "deleted_at, life_status"},
    {"residents", "idx_live_search",
     "deleted_at, life_status, name, id_card, phone, household_id, birth_date"},
    {"residents", "idx_household_live", "household_id, deleted_at, life_status, name, id_card, phone"},
    {"residents", "idx_birth_live", "birth_date, deleted_at, life_status"},
    {"residents", "idx_household_order", "household_id, deleted_at, life_status, relation"},
};

// ---- the query ---------------------------------------------------------------

enum class Life { Living, Deceased, Any };
enum class GroupFilter { Any, One, None };

struct ResidentQuery {
  std::string q;
  std::string gender;
  std::string building;
  std::string relation;
  const char* special_table = nullptr;
  Life life = Life::Living;
  GroupFilter group = GroupFilter::Any;
  std::optional<std::int64_t> group_id;  // with GroupFilter::One; none for an id no group can have
  std::optional<std::int64_t> age_min;
  std::optional<std::int64_t> age_max;
  std::optional<std::string> death_from;
  std::optional<std::string> death_to;

  // Filters only a resident of some household can pass.
  bool household_required() const { return group == GroupFilter::One || !building.empty(); }
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// All digits, with values past any age (or id) held at a ceiling rather than
// overflowing.
std::optional<std::int64_t> digits_value(const std::string& s, std::int64_t ceiling) {
  if (!all_digits(s)) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > ceiling) return ceiling;
  }
  return v;
}

std::optional<std::string> death_bound(const Request& req, const char* name) {
  const std::string t = text::trim(req.query_text(name));
  if (t.empty()) return std::nullopt;
  if (auto d = form::parse_date(text::cut(t, 10))) return d;
  throw http::validation_error({"query", name}, "日期格式应为 YYYY-MM-DD", "value_error.date");
}

ResidentQuery read_query(const Request& req) {
  ResidentQuery rq;
  rq.q = text::trim(req.query_text("q"));
  const std::string gender = text::trim(req.query_text("gender"));
  if (gender == "男" || gender == "女" || gender == "未知") rq.gender = gender;
  rq.building = text::trim(req.query_text("building"));
  rq.relation = text::trim(req.query_text("relation"));
  const std::string special = text::trim(req.query_text("special"));
  if (special == "veteran") rq.special_table = "veterans";
  if (special == "party") rq.special_table = "party_members";
  if (special == "disabled") rq.special_table = "disabled_persons";

  const std::string life = req.query_str("life_status").value_or("");
  const std::string life_t = text::trim(life);
  if (life.empty() || life_t == "在世") {
    rq.life = Life::Living;
  } else if (life_t == "去世") {
    rq.life = Life::Deceased;
  } else {
    rq.life = Life::Any;
  }

  const std::string group = text::trim(req.query_text("group_id"));
  if (all_digits(group)) {
    rq.group = GroupFilter::One;
    constexpr std::int64_t kNoSuchId = 1LL << 40;
    if (auto id = digits_value(group, kNoSuchId); id && *id < kNoSuchId) rq.group_id = id;
  } else if (group == "none") {
    rq.group = GroupFilter::None;
  }

  constexpr std::int64_t kAgeCeiling = 100000;
  rq.age_min = digits_value(text::trim(req.query_text("age_min")), kAgeCeiling);
  rq.age_max = digits_value(text::trim(req.query_text("age_max")), kAgeCeiling);
  rq.death_from = death_bound(req, "death_from");
  rq.death_to = death_bound(req, "death_to");
  return rq;
}

// How a search text is tested. A resident matches by their own name,
// number or phone, or by their household's head, house or group. Counting
// splits the two: residents matching by their own columns (`Own`), and the
// residents of matching households who do not (`HouseholdOnly`), so each
// household's columns are tested once rather than once per member. Walking a
// group's households in order tests both on the joined rows (`Direct`).
enum class QForm { Own, HouseholdOnly, Direct };

struct Where {
  std::string sql;
  db::Params args;
  bool uses_house = false;  // refers to houses `ho`
  bool uses_group = false;  // refers to village_groups `g`
};

std::string date_bound(int year, const CivilDate& today, bool compact) {
  // 29 February in a year without one: the 28th is the same bound.
  CivilDate d{year, today.month, std::min(today.day, days_in_month(year, today.month))};
  std::string t = d.text();
  if (compact) t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
  return t;
}

// Age in whole years today >= age_min and <= age_max, the birth date being
// birth_date or else the date in characters 7-14 of the identity number.
// Both bounds become bounds on the birth date, so the birth-date index
// serves them; rows without a birth date come through the IS NULL branch.
void add_age_filter(Where& w, const ResidentQuery& rq, db::Engine engine, const CivilDate& today) {
  if (!rq.age_min && !rq.age_max) return;
  std::optional<int> latest_year, earliest_year;  // birth on or before / strictly after
  if (rq.age_min) {
    const std::int64_t year = today.year - *rq.age_min;
    if (year < 1) {
      w.sql += " AND 1=0";
      return;
    }
    latest_year = static_cast<int>(year);
  }
  if (rq.age_max) {
    const std::int64_t year = today.year - *rq.age_max - 1;
    if (year >= 1) earliest_year = static_cast<int>(year);
  }

  std::string by_birth = "r.birth_date >= %s";
  w.args.push_back("1000-01-01");
  if (latest_year) {
    by_birth += " AND r.birth_date <= %s";
    w.args.push_back(date_bound(*latest_year, today, false));
  }
  if (earliest_year) {
    by_birth += " AND r.birth_date > %s";
    w.args.push_back(date_bound(*earliest_year, today, false));
  }

  std::string by_card = "r.birth_date IS NULL AND CHAR_LENGTH(r.id_card) >= 14 AND ";
  std::string card_digits;
  if (engine == db::Engine::sqlite) {
    const std::string ymd =
        "substr(r.id_card, 7, 4) || '-' || substr(r.id_card, 11, 2) || '-' || substr(r.id_card, 13, 2)";
    by_card += "date(" + ymd + ") = " + ymd;
    card_digits = "substr(r.id_card, 7, 8)";
  } else {
    by_card +=
        "SUBSTRING(r.id_card, 7, 8) REGEXP '^[0-9]{8}$' "
        "AND CAST(SUBSTRING(r.id_card, 11, 2) AS UNSIGNED) BETWEEN 1 AND 12 "
        "AND CAST(SUBSTRING(r.id_card, 13, 2) AS UNSIGNED) BETWEEN 1 AND "
        "DAYOFMONTH(LAST_DAY(CONCAT(SUBSTRING(r.id_card, 7, 4), '-', SUBSTRING(r.id_card, 11, 2), '-01')))";
    card_digits = "SUBSTRING(r.id_card, 7, 8)";
  }
  by_card += " AND " + card_digits + " >= %s";
  w.args.push_back("10000101");
  if (latest_year) {
    by_card += " AND " + card_digits + " <= %s";
    w.args.push_back(date_bound(*latest_year, today, true));
  }
  if (earliest_year) {
    by_card += " AND " + card_digits + " > %s";
    w.args.push_back(date_bound(*earliest_year, today, true));
  }
  w.sql += " AND ((" + by_birth + ") OR (" + by_card + "))";
}

Where build_where(const ResidentQuery& rq, QForm form, db::Engine engine, const CivilDate& today) {
  Where w;
  // Nearly every resident is outside the recycle bin, so deleted_at narrows
  // nothing; it leads only a scan of all residents through the indexes that
  // start with it. Where households lead (members found by household), or
  // the birth-date index (an age bound without a search text, which reads
  // the search index instead), an archive's list of residents or a
  // list of household ids, the test is written so that no index can serve
  // it, or both engines would still pick an index on deleted_at.
  const bool households_lead = form != QForm::Own || rq.household_required();
  const bool age_leads = (rq.age_min || rq.age_max) && rq.q.empty();
  const bool other_lead = households_lead || age_leads || rq.special_table || rq.group == GroupFilter::None;
  w.sql = other_lead ? "(r.deleted_at IS NULL) = 1" : "r.deleted_at IS NULL";
  const std::string esc = text::kLikeEscape;
  if (rq.life == Life::Living) {
    // Living: 在世, or empty.
    w.sql += " AND (r.life_status IS NULL OR r.life_status = %s OR r.life_status = %s)";
    w.args.push_back("在世");
    w.args.push_back("");
  } else if (rq.life == Life::Deceased) {
    w.sql += " AND r.life_status = %s";
    w.args.push_back("去世");
  }
  if (!rq.gender.empty()) {
    w.sql += " AND r.gender = %s";
    w.args.push_back(rq.gender);
  }
  if (!rq.relation.empty()) {
    w.sql += " AND r.relation LIKE %s" + esc;
    w.args.push_back(text::like_contains(rq.relation));
  }
  if (rq.special_table)
    w.sql += std::string(" AND r.id IN (SELECT resident_id FROM ") + rq.special_table + ")";
  if (!rq.building.empty()) {
    w.sql += " AND ho.building LIKE %s" + esc;
    w.args.push_back(text::like_contains(rq.building));
    w.uses_house = true;
  }
  if (rq.group == GroupFilter::One) {
    if (rq.group_id) {
      w.sql += " AND h.group_id = %s";
      w.args.push_back(*rq.group_id);
    } else {
      w.sql += " AND 1=0";
    }
  } else if (rq.group == GroupFilter::None) {
    if (form == QForm::Direct || form == QForm::HouseholdOnly) {
      w.sql += " AND g.id IS NULL";
      w.uses_group = true;
    } else {
      // No household, a household outside every existing group, or a
      // household id that names no household: three lists of household ids,
      // each read through the household index instead of joining every
      // resident to a household and a group.
      w.sql +=
          " AND (r.household_id IS NULL"
          " OR r.household_id IN (SELECT hn.id FROM households hn"
          " LEFT JOIN village_groups gn ON gn.id = hn.group_id WHERE gn.id IS NULL)"
          " OR r.household_id IN (SELECT d.household_id FROM"
          " (SELECT DISTINCT household_id FROM residents WHERE household_id IS NOT NULL) d"
          " LEFT JOIN households hd ON hd.id = d.household_id WHERE hd.id IS NULL))";
    }
  }
  add_age_filter(w, rq, engine, today);
  if (rq.death_from || rq.death_to)
    w.sql += " AND " + died_between(engine, rq.death_from, rq.death_to, w.args);
  if (!rq.q.empty()) {
    const std::string like = text::like_contains(rq.q);
    const std::string own =
        "r.name LIKE %s" + esc + " OR r.id_card LIKE %s" + esc + " OR r.phone LIKE %s" + esc;
    const std::string household = "h.head_name LIKE %s" + esc + " OR ho.address LIKE %s" + esc +
                                  " OR ho.room_no LIKE %s" + esc + " OR g.name LIKE %s" + esc;
    int markers = 0;
    if (form == QForm::Own) {
      w.sql += " AND (" + own + ")";
      markers = 3;
    } else if (form == QForm::HouseholdOnly) {
      // Null columns match nothing, so they pass the negation.
      w.sql += " AND (" + household + ") AND NOT (IFNULL(r.name, '') LIKE %s" + esc +
               " OR IFNULL(r.id_card, '') LIKE %s" + esc + " OR IFNULL(r.phone, '') LIKE %s" + esc + ")";
      w.uses_house = w.uses_group = true;
      markers = 7;
    } else {
      w.sql += " AND (" + own + " OR " + household + ")";
      w.uses_house = w.uses_group = true;
      markers = 7;
    }
    for (int i = 0; i < markers; ++i) w.args.push_back(like);
  }
  return w;
}

// Joining households before residents, so that the households index gives
// the order: SQLite keeps the written order of a CROSS JOIN, MySQL that of a
// STRAIGHT_JOIN.
std::string drive_join(db::Engine engine) {
  return engine == db::Engine::sqlite ? " CROSS JOIN " : " STRAIGHT_JOIN ";
}

std::string optional_joins(const Where& w) {
  std::string s;
  if (w.uses_group) s += " LEFT JOIN village_groups g ON g.id = h.group_id";
  if (w.uses_house) s += " LEFT JOIN houses ho ON ho.id = h.house_id";
  return s;
}

// Households first, with their group and house, then their members: a
// condition on the house or group is tested once per household.
std::string households_then_residents(const Where& w, db::Engine engine) {
  return " FROM households h" + optional_joins(w) + drive_join(engine) +
         "residents r ON r.household_id = h.id";
}

// FROM for counting and collecting every match.
std::string match_from(const ResidentQuery& rq, const Where& w, db::Engine engine) {
  if (rq.household_required()) return households_then_residents(w, engine);
  if (w.uses_group || w.uses_house)
    return " FROM residents r LEFT JOIN households h ON h.id = r.household_id" + optional_joins(w);
  return " FROM residents r";
}

// "%s, %s, …" for `ids`, padded by repeating the last id to a power of two so
// that a handful of statement texts serve every page (the statement caches
// key on the text).
std::string id_markers(const std::vector<std::int64_t>& ids, db::Params& args) {
  std::size_t n = 1;
  while (n < ids.size()) n *= 2;
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += i ? ", %s" : "%s";
    args.push_back(ids[std::min(i, ids.size() - 1)]);
  }
  return s;
}

constexpr const char* kHeadLast = "(COALESCE(r.relation, '') <> '户主')";
const std::string kHeadFirst = std::string(kHeadLast) + ", r.id";

// ---- the walk through groups ----------------------------------------------------

enum class BucketKind { Groups, Ungrouped, NoHousehold };

// Residents sharing one place in the group order: the households of one
// group (or of groups that tie on sort order and name), the households
// without an existing group, or the residents without an existing household.
struct Bucket {
  BucketKind kind;
  std::vector<std::int64_t> group_ids;
};

std::vector<Bucket> load_buckets(db::Connection& c, const ResidentQuery& rq) {
  std::vector<Bucket> buckets;
  if (rq.group != GroupFilter::None)
    for (auto& place : group_places(c)) buckets.push_back({BucketKind::Groups, std::move(place)});
  if (rq.group == GroupFilter::One) {
    // A group id that names no group leaves its households ungrouped.
    std::vector<Bucket> kept;
    for (auto& b : buckets)
      if (rq.group_id && std::count(b.group_ids.begin(), b.group_ids.end(), *rq.group_id)) kept.push_back(b);
    buckets = kept.empty() ? std::vector<Bucket>{{BucketKind::Ungrouped, {}}} : kept;
    return buckets;
  }
  buckets.push_back({BucketKind::Ungrouped, {}});
  if (!rq.household_required()) buckets.push_back({BucketKind::NoHousehold, {}});
  return buckets;
}

struct BucketSql {
  std::string from_where;
  db::Params args;
  std::vector<std::string> order;
  std::optional<LeadRows> lead;
};

BucketSql bucket_sql(const Bucket& b, const Where& w, db::Engine engine, bool plain_household_no) {
  BucketSql s;
  const std::string household_no = plain_household_no ? "h.household_no" : "COALESCE(h.household_no, '')";
  switch (b.kind) {
    case BucketKind::Groups: {
      s.from_where = households_then_residents(w, engine) + " WHERE ";
      if (b.group_ids.size() == 1) {
        s.from_where += "h.group_id = %s";
        s.args.push_back(b.group_ids.front());
      } else {
        s.from_where += "h.group_id IN (" + id_markers(b.group_ids, s.args) + ")";
      }
      s.order = {household_no, "h.id", kHeadLast, "r.id"};
      // SQLite follows the households index and sorts each household's
      // members on their own; MariaDB would sort the whole group per page.
      if (engine == db::Engine::mysql) s.lead = LeadRows{2, " FROM residents r"};
      break;
    }
    case BucketKind::Ungrouped: {
      Where with_group = w;
      with_group.uses_group = false;  // joined here in any case
      s.from_where = " FROM households h LEFT JOIN village_groups g ON g.id = h.group_id" +
                     optional_joins(with_group) + drive_join(engine) +
                     "residents r ON r.household_id = h.id" + " WHERE g.id IS NULL";
      s.order = {household_no, "h.id", kHeadLast, "r.id"};
      break;
    }
    case BucketKind::NoHousehold:
      s.from_where = " FROM residents r LEFT JOIN households h ON h.id = r.household_id" + optional_joins(w) +
                     " WHERE h.id IS NULL";
      s.order = {kHeadLast, "r.id"};
      break;
  }
  s.from_where += " AND " + w.sql;
  s.args.insert(s.args.end(), w.args.begin(), w.args.end());
  return s;
}

std::vector<std::int64_t> ids_of(const std::vector<db::Row>& rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.at("id").get<std::int64_t>());
  return ids;
}

// The page out of `total` matches, walking the buckets in order.
std::vector<std::int64_t> walk_page(db::Connection& c, const ResidentQuery& rq, const Where& direct,
                                    std::int64_t total, const Page& page, const KeptCounts::View& totals) {
  std::vector<std::int64_t> out;
  std::int64_t skip = page.offset;
  std::int64_t need = std::min(page.size, total - page.offset);
  if (need <= 0) return out;
  // Index order equals the registry order's COALESCE(household_no, '') as
  // long as no household number is null.
  const bool plain_no = !c.query_one("SELECT id FROM households WHERE household_no IS NULL LIMIT 1");
  for (const auto& b : load_buckets(c, rq)) {
    if (need <= 0) break;
    BucketSql s = bucket_sql(b, direct, c.engine(), plain_no);
    if (skip > 0) {
      const std::int64_t n = totals.count(c, s.from_where, s.args);
      if (n <= skip) {
        skip -= n;
        continue;
      }
    }
    auto ids = ids_from(c, totals, {s.from_where, s.args, s.order, "r.id", s.lead}, skip, need);
    skip = 0;
    need -= static_cast<std::int64_t>(ids.size());
    out.insert(out.end(), ids.begin(), ids.end());
  }
  return out;
}

// The page out of a small set of matches, sorted whole.
std::vector<std::int64_t> sort_page(db::Connection& c, const std::vector<std::int64_t>& matches,
                                    const Page& page) {
  if (matches.empty()) return {};
  db::Params args;
  const std::string in = id_markers(matches, args);
  args.push_back(page.size);
  args.push_back(page.offset);
  return ids_of(c.query(
      std::string("SELECT r.id FROM residents r LEFT JOIN households h ON h.id = r.household_id "
                  "LEFT JOIN village_groups g ON g.id = h.group_id WHERE r.id IN (") +
          in + ") ORDER BY (h.id IS NULL), " + kHouseholdOrder + ", " + kHeadFirst + " LIMIT %s OFFSET %s",
      args));
}

// Up to this many matches are collected by id and sorted whole; more are
// walked group by group.
constexpr std::int64_t kCollectFirst = 1000;
constexpr std::int64_t kSortWhole = 5000;

struct PageIds {
  std::int64_t total = 0;
  std::vector<std::int64_t> ids;
};

// Disjoint statements whose matches together are the list's matches.
struct Part {
  std::string from;
  Where where;
};

std::vector<Part> match_parts(const ResidentQuery& rq, db::Engine engine, const CivilDate& today) {
  if (rq.q.empty()) {
    Where w = build_where(rq, QForm::Own, engine, today);
    return {{match_from(rq, w, engine), w}};
  }
  Where own = build_where(rq, QForm::Own, engine, today);
  Where household = build_where(rq, QForm::HouseholdOnly, engine, today);
  return {{match_from(rq, own, engine), own}, {households_then_residents(household, engine), household}};
}

// Up to `limit` matching ids; more than `limit` means "many".
std::vector<std::int64_t> collect(db::Connection& c, const std::vector<Part>& parts, std::int64_t limit) {
  std::vector<std::int64_t> ids;
  for (const auto& p : parts) {
    db::Params args = p.where.args;
    args.push_back(limit + 1 - static_cast<std::int64_t>(ids.size()));
    auto found = ids_of(c.query("SELECT r.id" + p.from + " WHERE " + p.where.sql + " LIMIT %s", args));
    ids.insert(ids.end(), found.begin(), found.end());
    if (static_cast<std::int64_t>(ids.size()) > limit) break;
  }
  return ids;
}

// The statements and values that count the matches, which is what a total
// is kept under (an age bound's dates included, so a new day counts anew).
std::string total_key(const std::vector<Part>& parts) {
  std::string key;
  for (const auto& p : parts) key += count_key(p.from + " WHERE " + p.where.sql, p.where.args) + '\x1e';
  return key;
}

PageIds select_page(db::Connection& c, const ResidentQuery& rq, const Page& page, const CivilDate& today,
                    const KeptCounts::View& totals) {
  const std::vector<Part> parts = match_parts(rq, c.engine(), today);
  const std::string key = total_key(parts);
  PageIds out;

  // A few matches (a name, a number, a household's kin) are all found at
  // once; a common filter stops after the first thousand and is counted.
  const KeptCounts::View::Count count_all = [parts](db::Connection& on) {
    std::int64_t n = 0;
    for (const auto& p : parts)
      n += int_of(
               on.query_one("SELECT COUNT(*) AS n" + p.from + " WHERE " + p.where.sql, p.where.args)->at("n"))
               .value_or(0);
    return n;
  };
  std::vector<std::int64_t> matches;
  bool have_all = false;
  if (auto kept = totals.find(key)) {
    out.total = *kept;
  } else if (auto recent = totals.recent(key); recent && *recent > kCollectFirst) {
    // Many matches a moment ago are many still: under a write every few
    // moments, collecting the first thousand again for every request would
    // cost what the kept count saves.
    out.total = totals.total(c, key, count_all);
  } else {
    matches = collect(c, parts, kCollectFirst);
    have_all = static_cast<std::int64_t>(matches.size()) <= kCollectFirst;
    if (have_all) {
      out.total = static_cast<std::int64_t>(matches.size());
      totals.store(key, out.total);
    } else {
      out.total = totals.total(c, key, count_all);
    }
  }
  if (page.beyond_end || page.offset >= out.total) return out;
  // Within one group (or outside every group) the walk reads only the
  // matches' own households, so it beats collecting once there are many.
  const bool one_place = rq.group != GroupFilter::Any;
  if (out.total > kSortWhole || (one_place && out.total > kCollectFirst)) {
    out.ids = walk_page(c, rq, build_where(rq, QForm::Direct, c.engine(), today), out.total, page, totals);
    return out;
  }
  if (!have_all) matches = collect(c, parts, kSortWhole);
  out.ids = sort_page(c, matches, page);
  return out;
}

// The answer's text: the page's items in the order of `ids`, as
// present_resident() shows them, then whether they are plain and the total.
// Each row is written as it is read, into its place on the page.
std::string page_text(db::Connection& c, const PageIds& p, bool plain, const CivilDate& today) {
  std::string body = "{\"items\":[";
  if (!p.ids.empty()) {
    const auto tags = resident_special_tags(c, p.ids);
    std::unordered_map<std::int64_t, std::size_t> place;
    for (std::size_t i = 0; i < p.ids.size(); ++i) place.emplace(p.ids[i], i);
    std::vector<std::string> items(p.ids.size());

    db::Params args;
    const std::string in = id_markers(p.ids, args);
    auto cur = c.cursor();
    cur->execute(std::string(kResidentSelect) + "WHERE r.id IN (" + in + ")", args);
    const std::vector<std::string> columns = cur->description;
    const auto id_at = std::find(columns.rbegin(), columns.rend(), "id");
    if (id_at == columns.rend()) throw db::Error("居民查询缺少 id 列");
    const auto id_column = static_cast<std::size_t>(columns.rend() - id_at - 1);
    const ResidentItemWriter writer(columns, plain, today);
    static const std::string kNoTags;
    std::vector<db::Value> values;
    while (cur->fetch_values(values)) {
      const std::int64_t id = values.at(id_column).get<std::int64_t>();
      auto at = place.find(id);
      if (at == place.end() || !items[at->second].empty()) continue;
      auto tag = tags.find(id);
      writer.write(values, tag == tags.end() ? kNoTags : tag->second, items[at->second]);
    }

    std::size_t size = body.size();
    for (const auto& item : items) size += item.size() + 1;
    body.reserve(size + 64);
    bool first = true;
    for (const auto& item : items) {
      if (item.empty()) continue;
      if (!first) body += ',';
      first = false;
      body += item;
    }
  }
  body += "],\"online\":";
  body += plain ? "true" : "false";
  body += ",\"total\":";
  body += std::to_string(p.total);
  body += '}';
  return body;
}

}  // namespace

Response ResidentList::list(Ctx& ctx) const {
  const Request& req = ctx.req;
  const ResidentQuery rq = read_query(req);
  const bool plain = ctx.plain();
  const Page page = Page::from(req, 20, 2000);
  const CivilDate today = local_today();

  return ctx.read([&](db::Connection& c) {
    const KeptCounts::View totals = counts_.view(c, ctx.shared.db);
    Response r;
    r.body = page_text(c, select_page(c, rq, page, today, totals), plain, today);
    return r;
  });
}

void resident_list_migrations(db::Migrations& m) {
  for (const auto& ix : kIndexes)
    m.add(db::add_index(std::string(ix.table) + "." + ix.name, ix.table, ix.name, ix.columns));
  m.add(registry_stamp_step("residents.registry_stamp"));
}

}  // namespace tamsu::registry
