/*
 * Answers two read-only report requests and logs each export. The special report copies archive
 * tables into a workbook with one sheet per table, or gives one table as JSON pages when paging
 * parameters are present; both ways share the same column lists, SELECT text and masking. The
 * population report settles a period, tallies the living residents per building over ranges of
 * ids, folds those tallies into building or grid groups and writes three sheets. The day of the
 * period decides only the ages: who is counted depends on the rows as they stand at the time of
 * the call.
 */
#include "api/household_ops/population_reports.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/db/range_reads.h"
#include "api/household_ops/person_rules.h"
#include "api/household_ops/registry_maps.h"
#include "api/household_ops/row_scan.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/shared/xlsx_response.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "api/util/xlsx_writer.h"

namespace tamsu::household_ops {

namespace {

// The service's day, as the other figures read it.
CivilDate service_today() { return CivilDate::parse(clock::today_text()).value_or(local_today()); }

// ---- the special-group report ---------------------------------------------------

struct SpecialReport {
  // The `kind` a request names, and the start of the file name when this report is exported alone.
  const char* key;
  const char* sheet;
  const char* table;
  // Serves as the SELECT list, the header row and the order of the cells. Every list needs
  // `id_card` and `phone`, which shown() masks in each row.
  std::vector<const char*> columns;
};

// In the report's order. Table and column names are these fixed texts only.
const std::vector<SpecialReport>& special_reports() {
  // Built once and kept for the life of the process, so the pointers that special_report()
  // collects into it stay valid.
  static const std::vector<SpecialReport> kReports = {
      {"veterans",
       "军人",
       "veterans",
       {"id", "name", "id_card", "phone", "gender", "service_status", "enlist_date", "discharge_date",
        "military_type", "rank_title", "disability_level", "merit_info", "address", "remark"}},
      {"party_members",
       "党员信息",
       "party_members",
       {"id", "name", "id_card", "phone", "party_branch", "party_status", "join_date", "duty", "introducer",
        "address", "remark"}},
      {"dibao_households",
       "低保户",
       "dibao_households",
       {"id", "household_id", "head_name", "id_card", "phone", "member_count", "category", "monthly_amount",
        "start_date", "address", "remark"}},
      {"tekun_households",
       "特困户",
       "tekun_households",
       {"id", "household_id", "head_name", "id_card", "phone", "support_type", "monthly_amount", "start_date",
        "address", "remark"}},
      {"disabled_persons",
       "残疾人",
       "disabled_persons",
       {"id", "name", "id_card", "phone", "disability_type", "disability_level", "certificate_no",
        "nursing_amount", "living_amount", "address", "remark"}},
  };
  return kReports;
}

const xlsx::Style kHeader{.bold = true};

void write_cell(xlsx::SheetWriter& sheet, std::uint32_t row, std::uint16_t col, const json& v) {
  // Numbers become numeric cells that a spreadsheet can sum; everything else is written as text.
  if (v.is_number()) {
    sheet.number(row, col, v.get<double>());
  } else {
    sheet.text(row, col, text::as_text(v));
  }
}

// The names are joined in without escaping, so they must come from special_reports() and never
// from a request. ORDER BY stays last because special_page() appends its LIMIT and OFFSET to this
// text.
std::string select_of(const SpecialReport& report) {
  std::string select;
  for (const char* col : report.columns) select += std::string(select.empty() ? "" : ", ") + col;
  return "SELECT " + select + " FROM " + report.table + " ORDER BY id DESC";
}

// A record as the report shows it: dates as text, numbers masked as the
// caller may see them.
void shown(db::Row& row, bool plain) {
  form::format_dates(row);
  row["id_card"] = auth::mask_id_card(text_of(row["id_card"]), plain);
  row["phone"] = auth::mask_phone(text_of(row["phone"]), plain);
}

// Rows go to the sheet as they are read, each written out once the next
// begins, so a county's archives take no more memory than a village's.
void write_special_sheet(db::Connection& c, xlsx::Writer& book, const SpecialReport& report, bool plain) {
  auto& sheet = book.add_sheet(report.sheet);
  sheet.column_width(0, static_cast<std::uint16_t>(report.columns.size() - 1), 14);
  std::vector<std::string> header(report.columns.begin(), report.columns.end());
  sheet.row(0, header, kHeader);
  // Row 0 is the header, so records start at 1. Rows are written strictly downwards, as the
  // Rows::InOrder book made by the caller needs.
  std::uint32_t r = 1;
  auto cur = c.cursor();
  // Applies to the query that follows, so it has to come before execute().
  cur->stream_next_query();
  cur->execute(select_of(report));
  while (auto row = cur->fetchone()) {
    shown(*row, plain);
    for (std::uint16_t col = 0; col < report.columns.size(); ++col)
      write_cell(sheet, r, col, (*row)[report.columns[col]]);
    ++r;
  }
}

// One page of one archive's report, as the lists answer (its records
// newest first), with what a workbook of it needs: the sheet's name and the
// columns in their order.
Response special_page(Ctx& ctx, const std::vector<const SpecialReport*>& chosen, const std::string& asked) {
  // A page is counted and cut from a single table, so "all", which picks every report, is refused
  // here.
  if (chosen.size() != 1) throw ApiError(400, "分页读取专项报表时请指定一个专项");
  const SpecialReport& report = *chosen.front();
  const Page page = Page::from(ctx.req, 500, 2000);
  const bool plain = ctx.user().can_see_plain(true);
  json answer = ctx.read([&](db::Connection& c) {
    // The total covers the whole table and is read even for a page beyond the end, which then
    // answers with that total and no items.
    const auto n = c.query_one(std::string("SELECT COUNT(*) AS n FROM ") + report.table);
    json items = json::array();
    if (!page.beyond_end)
      for (auto& row : c.query(select_of(report) + " LIMIT %s OFFSET %s", {page.size, page.offset})) {
        shown(row, plain);
        json item = json::object();
        // Only the listed columns are copied, after shown() has masked the row.
        for (const char* col : report.columns) item[col] = row[col];
        items.push_back(std::move(item));
      }
    return json{{"total", n ? int_of(n->at("n")).value_or(0) : 0}, {"items", std::move(items)}};
  });
  answer["kind"] = report.key;
  answer["sheet"] = report.sheet;
  answer["columns"] = report.columns;
  // One entry per report fetched, at its first page.
  if (page.number == 1) ctx.log("export", "report_special", std::nullopt, asked);
  return answer;
}

Response special_report(Ctx& ctx) {
  // The text as sent is kept for the log; the trimmed copy is the one compared.
  const std::string asked = ctx.req.query_str("kind").value_or("all");
  const std::string kind = text::trim(asked);
  std::vector<const SpecialReport*> chosen;
  // An empty kind or "all" takes every report, and "veterans" takes just that one. Walking the
  // fixed list keeps the sheets in its order whatever was asked.
  for (const auto& report : special_reports())
    if (kind.empty() || kind == "all" || kind == report.key) chosen.push_back(&report);
  if (chosen.empty()) throw ApiError(400, "不支持专项：" + kind);
  // Either parameter alone is enough to switch from the workbook to JSON pages.
  if (ctx.req.query_str("page") || ctx.req.query_str("page_size")) return special_page(ctx, chosen, asked);

  // Only viewers get masked numbers here: the report has no offline switch.
  const bool plain = ctx.user().can_see_plain(true);
  xlsx::Writer book(xlsx::Rows::InOrder);
  ctx.read([&](db::Connection& c) {
    for (const SpecialReport* report : chosen) write_special_sheet(c, book, *report, plain);
  });
  // The workbook is completed before the log entry, so an export that fails while reading or
  // writing is not logged as done.
  std::string bytes = book.finish();
  ctx.log("export", "report_special", std::nullopt, asked);
  const std::string stamp = compact_date(service_today());
  // One report gives a name like "veterans_20260307.xlsx", several give
  // "special_report_20260307.xlsx".
  return xlsx::response(std::move(bytes), (chosen.size() > 1 ? std::string("special_report")
                                                             : std::string(chosen.front()->key)) +
                                              "_" + stamp + ".xlsx");
}

// ---- the population-structure report ---------------------------------------------

struct Period {
  bool quarterly = false;
  CivilDate day;      // ages are reckoned on this day
  std::string title;  // "2026年" or "2026年Q4"
};

Period period_of(const Request& req, const CivilDate& today) {
  // Years a calendar date can carry; 0 is this year.
  const std::int64_t asked_year = req.query_int_in("year", 0, 0, 9999);
  const int y = asked_year == 0 ? today.year : static_cast<int>(asked_year);
  const std::int64_t asked_quarter = req.query_int_or("quarter", 0);
  Period p;
  if (req.query_text("period") == "quarter") {
    // A quarter outside 1 to 4, or none, means the current one: November gives (11 - 1) / 3 + 1 =
    // 4.
    const int q = asked_quarter >= 1 && asked_quarter <= 4 ? static_cast<int>(asked_quarter)
                                                           : (today.month - 1) / 3 + 1;
    p.quarterly = true;
    // The last day of the quarter's third month: quarter 2 gives month 6 and so June 30. For the
    // running quarter this day can lie after today.
    p.day = CivilDate{y, q * 3, days_in_month(y, q * 3)};
    p.title = std::to_string(y) + "年Q" + std::to_string(q);
  } else {
    // A past year is reckoned on its December 31. For this year or a later one the day is today.
    p.day = y < today.year ? CivilDate{y, 12, 31} : today;
    p.title = std::to_string(y) + "年";
  }
  return p;
}

// The first four must match the texts of age_group() exactly, and the unknown column must stay
// last, because age_column() returns the last index for it. The workbook takes its headings from
// here too.
constexpr std::array<const char*, 5> kAgeColumns = {"0-17", "18-35", "36-59", "60+", "未知年龄"};

// Each resident adds one to the total, to one gender counter and to one age column, so the genders
// and the ages each sum to `total`. A new counter has to be added in add() and tally_values() as
// well.
struct Tally {
  std::int64_t total = 0, male = 0, female = 0, other_gender = 0;
  std::array<std::int64_t, kAgeColumns.size()> ages{};

  void add(const Tally& t) {
    total += t.total;
    male += t.male;
    female += t.female;
    other_gender += t.other_gender;
    for (std::size_t i = 0; i < ages.size(); ++i) ages[i] += t.ages[i];
  }
};

std::size_t age_column(const std::optional<CivilDate>& birth, const CivilDate& day) {
  if (!birth) return kAgeColumns.size() - 1;
  // Held as a std::string so that the comparison below is between texts and not between pointers.
  const std::string group = age_group(age_on(*birth, day));
  for (std::size_t i = 0; i + 1 < kAgeColumns.size(); ++i)
    if (group == kAgeColumns[i]) return i;
  return kAgeColumns.size() - 1;
}

// The grids listing each building (by name; a building in two grids is in
// both). Building rows of a grid that was deleted do not count.
std::map<std::string, std::vector<std::string>> grids_by_building(db::Connection& c) {
  // The set drops repeated rows and also merges grids that share a name, so a building is added to
  // one group name only once.
  std::map<std::string, std::set<std::string>> names;
  each_row(c,
           "SELECT gb.building, g.name FROM grid_buildings gb JOIN grids g ON g.id = gb.grid_id "
           "ORDER BY g.id",
           {}, [&](const std::vector<db::Value>& v) {
             const std::string building = text::trim(text_of(v[0]));
             // Blank building names are left out, so residents without a building end up in the
             // group outside the grids.
             if (!building.empty()) names[building].insert(text_of(v[1]));
           });
  std::map<std::string, std::vector<std::string>> out;
  for (auto& [building, grids] : names) out[building].assign(grids.begin(), grids.end());
  return out;
}

// The living residents' tallies by the code of their building: the
// residents are walked in a few ranges of ids at once, each resident's
// building looked up among the households read first.
std::vector<Tally> building_tallies(const db::Opener& open, const HouseholdBuildings& where,
                                    const CivilDate& day) {
  const auto parts =
      db::over_id_ranges(open, "residents", [&](db::Connection& c, std::int64_t first, std::int64_t last) {
        // Each range fills its own vector, so ranges running at once share no counters. `where`
        // and `day` are only read.
        std::vector<Tally> by_code(where.names.size());
        // One buffer per text column: the views of the birth date and the identity number are in
        // use together and must not overwrite each other.
        std::string scratch[3];
        // A household in the recycle bin counts as none, so its building is
        // unknown. (The unary plus keeps SQLite scanning the table.)
        stream_rows(
            c,
            "SELECT r.gender, r.birth_date, r.id_card, r.household_id FROM residents r "
            "WHERE +r.deleted_at IS NULL AND (r.life_status IS NULL OR r.life_status IN ('', '在世')) "
            "AND r.id BETWEEN %s AND %s",
            {first, last}, [&](const std::vector<db::Value>& v) {
              Tally& t = by_code[where.code_of(v[3])];
              ++t.total;
              const std::string_view gender = text_view(v[0], scratch[0]);
              // The conditional picks the counter itself, which is then incremented. An empty or
              // any other gender text counts as other.
              ++(gender == "男" ? t.male : gender == "女" ? t.female : t.other_gender);
              ++t.ages[age_column(birth_of(text_view(v[1], scratch[1]), text_view(v[2], scratch[2])), day)];
            });
        return by_code;
      });
  std::vector<Tally> out(where.names.size());
  // Every part has one entry per building code, so parts can be added index by index, in any
  // order.
  for (const auto& part : parts)
    for (std::size_t code = 0; code < out.size(); ++code) out[code].add(part[code]);
  return out;
}

// Groups by name; std::string order is byte order, which for UTF-8 is the
// order of the code points.
std::map<std::string, Tally> population_groups(const db::Opener& open, const CivilDate& day, bool by_grid) {
  // The households are read in full before the residents are walked, because the codes index the
  // tallies. The grid query is skipped when grouping by building, which leaves the map empty and
  // unused.
  const auto [where, grids] = db::read(open, [&](db::Connection& c) {
    return std::pair{std::make_shared<const HouseholdBuildings>(c),
                     by_grid ? grids_by_building(c) : std::map<std::string, std::vector<std::string>>{}};
  });
  const std::vector<Tally> tallies = building_tallies(open, *where, day);
  std::map<std::string, Tally> groups;
  for (std::uint32_t code = 0; code < tallies.size(); ++code) {
    const Tally& t = tallies[code];
    // A building without living residents makes no group, and neither does a grid made up only of
    // such buildings.
    if (t.total == 0) continue;
    const std::string& building = where->names.text(code);
    if (!by_grid) {
      groups[building.empty() ? "未填楼栋" : building].add(t);
      continue;
    }
    auto it = grids.find(building);
    if (it == grids.end()) {
      // Residents outside the grids stay visible under their building: "3号楼" becomes "3号楼（未入网格）".
      groups[(building.empty() ? std::string("未分楼栋") : building) + "（未入网格）"].add(t);
      continue;
    }
    // The full tally goes to each grid: 40 residents of a building listed in two grids add 40 to
    // both.
    for (const std::string& grid : it->second) groups[grid].add(t);
  }
  return groups;
}

// The order must follow the header of the detail sheet: total, male, female, other gender, then
// the age columns.
std::vector<double> tally_values(const Tally& t) {
  std::vector<double> v = {static_cast<double>(t.total), static_cast<double>(t.male),
                           static_cast<double>(t.female), static_cast<double>(t.other_gender)};
  for (std::int64_t n : t.ages) v.push_back(static_cast<double>(n));
  return v;
}

std::string population_workbook(const Period& p, bool by_grid, const std::map<std::string, Tally>& groups) {
  xlsx::Writer book;
  auto& about = book.add_sheet("报表说明");
  const std::vector<std::pair<std::string, std::string>> facts = {
      {"系统", "塔穗系统"},
      {"报表", std::string("人口结构") + (p.quarterly ? "季报" : "年报")},
      {"周期", p.title},
      {"统计日", p.day.text()},
      {"分组", by_grid ? "按网格" : "按楼栋"},
      {"说明", "仅统计在世且未删除居民"},
  };
  for (std::uint32_t i = 0; i < facts.size(); ++i) about.row(i, {facts[i].first, facts[i].second});
  about.column_width(0, 1, 22);

  auto& detail = book.add_sheet("分组明细");
  std::vector<std::string> header = {"分组", "人数", "男", "女", "未知性别"};
  header.insert(header.end(), kAgeColumns.begin(), kAgeColumns.end());
  detail.row(0, header, kHeader);
  // Gathers the group lines as they are written; it feeds both the closing total line and the age
  // sheet.
  Tally sum;
  std::uint32_t r = 1;
  const auto write_line = [&](const std::string& name, const Tally& t) {
    detail.text(r, 0, name);
    const auto values = tally_values(t);
    // Column 0 holds the name, so the nine values go to columns 1 to 9.
    for (std::uint16_t col = 0; col < values.size(); ++col) detail.number(r, col + 1, values[col]);
    ++r;
  };
  for (const auto& [name, t] : groups) {
    write_line(name, t);
    sum.add(t);
  }
  // Written even when there are no groups, so an empty registry still gives a line of zeros.
  write_line("合计", sum);
  detail.column_width(0, 0, 24);
  detail.column_width(1, static_cast<std::uint16_t>(header.size() - 1), 10);

  auto& ages = book.add_sheet("年龄汇总");
  ages.row(0, {"年龄段", "人数"}, kHeader);
  for (std::uint32_t i = 0; i < kAgeColumns.size(); ++i) {
    ages.text(i + 1, 0, kAgeColumns[i]);
    ages.number(i + 1, 1, static_cast<double>(sum.ages[i]));
  }
  ages.column_width(0, 1, 12);
  return book.finish();
}

// `from` must not be empty, or the search would never end. Each search resumes after the inserted
// text, so a `to` that contains `from` is not replaced again.
std::string replaced_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

Response population_report(Ctx& ctx) {
  // Read once and used for both the period and the file name, so a call running over midnight does
  // not mix two days.
  const CivilDate today = service_today();
  const Period p = period_of(ctx.req, today);
  const std::string asked_grouping = text::trim(ctx.req.query_text("group_by"));
  // Any value other than "grid" means by building.
  const std::string grouping = asked_grouping == "grid" ? "grid" : "building";
  const bool by_grid = grouping == "grid";

  // Takes the opener instead of one open connection, since the resident walk reads several ranges
  // at once.
  const auto groups = population_groups(ctx.shared.db, p.day, by_grid);
  std::string bytes = population_workbook(p, by_grid, groups);
  ctx.log("export", "report_population", std::nullopt, p.title + "/" + grouping);
  // The title "2026年Q4" becomes "2026YQ4", giving "population_2026YQ4_grid_20260307.xlsx" when
  // grouped by grid.
  return xlsx::response(std::move(bytes), "population_" + replaced_all(p.title, "年", "Y") + "_" + grouping +
                                              "_" + compact_date(today) + ".xlsx");
}

}  // namespace

// Both routes have the same gate; what a caller may see of the identity and phone numbers is
// decided inside the special report, while the population report gives only counts.
void report_routes(Routes& r) {
  r.get("/api/reports/special", Gate::User, special_report);
  r.get("/api/reports/population", Gate::User, population_report);
}

}  // namespace tamsu::household_ops
