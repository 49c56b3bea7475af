/*
 * Turns a row of a register, held as a JSON object, into open records in resident_benefits. The
 * row readers trim and parse loosely written cells, so an unreadable date, number or id becomes an
 * empty optional or a fallback instead of an error. open_row_benefits fills one template from the
 * row, resolves the household and then the beneficiaries, and inserts a record for each of them.
 * Before each insert has_open_benefit looks for a record without an end date, so opening the same
 * row twice adds nothing the second time.
 */
#include "api/household_ops/benefit_records.h"

#include <cmath>
#include <cstdlib>
#include <tuple>

#include "api/shared/archive_rules.h"
#include "api/shared/form_values.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

// Each entry holds the key, the label and the unit of the amount; the unit is empty where
// open_row_benefits reads no amount for the type.
const std::vector<BenefitType> kTypes = {
    {"dibao", "低保", "元/月"},
    {"tekun", "特困救助", "元/月"},
    {"farm_subsidy", "种田补贴", "元/年"},
    {"veteran", "退役军人优待", ""},
    {"disabled", "残疾人保障", ""},
    {"disabled_nursing", "护理补贴", "元/月"},
    {"disabled_living", "生活补贴", "元/月"},
    {"party", "党内身份", ""},
    {"head_card", "一卡通", ""},
    {"other", "其他待遇", ""},
};

std::string value_text(const json& v) { return text::trim(text_of(v)); }

// Rounds to two decimals. The comparison with 0 also turns a negative zero into a plain one:
// -0.001 rounds to -0.0 and comes back as 0.
double money(double v) {
  const double r = std::round(v * 100) / 100;
  return r == 0 ? 0 : r;
}

std::string first_nonempty(std::initializer_list<std::string> values) {
  for (const auto& v : values)
    if (!v.empty()) return v;
  return "";
}

// The record as one beneficiary gets it.
struct Opening {
  std::string type;
  std::string label;
  std::string category;
  // Stays null, not 0, when the type has no amount or the row's amount is zero.
  json amount = nullptr;
  std::string unit;
  std::string start_date;
  // Narrows the duplicate check as well as being stored, see has_open_benefit.
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> household_id;
  std::string source_ref;
  std::string remark;
};

void open_for(db::Connection& c, const Opening& o, const Beneficiary& who) {
  // Without a resident id or an identity number there is nothing to find an earlier record by, so
  // a person known by name alone gets no record.
  if (!who.resident_id && who.id_card.empty()) return;
  if (has_open_benefit(c, o.type, who, o.year)) return;
  // The NULL end_date is what marks the record as open for the next has_open_benefit.
  c.exec(
      "INSERT INTO resident_benefits (resident_id, household_id, id_card, name, benefit_type, benefit_label, "
      "category, amount, unit, start_date, end_date, year, source, source_ref, remark) "
      "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, NULL, %s, 'import', %s, %s)",
      {nullable(who.resident_id), nullable(o.household_id), who.id_card, who.name, o.type, o.label,
       o.category, o.amount, o.unit, o.start_date, nullable(o.year), o.source_ref, o.remark});
}

// 低保 and 特困 belong to the household: every living member benefits. A row
// without a household (or of an empty one) stands for the resident of its
// identity number, or for the person it names.
std::vector<Beneficiary> household_beneficiaries(db::Connection& c, const json& row,
                                                 std::optional<std::int64_t> household_id) {
  std::vector<Beneficiary> out;
  if (household_id) {
    for (const auto& r :
         c.query("SELECT id, name, id_card FROM residents WHERE household_id=%s AND deleted_at IS NULL "
                 "AND (life_status IS NULL OR life_status<>'去世') ORDER BY id",
                 {*household_id}))
      out.push_back({int_of(r, "id"), text_of(r, "name"), text_of(r, "id_card")});
  }
  // Reached with an empty list both when no household was resolved and when it has no living
  // members; the row's own person then stands in.
  if (!out.empty()) return out;
  const std::string id_card = row_text(row, "id_card");
  if (!id_card.empty()) {
    if (auto r = c.query_one("SELECT id, name, id_card FROM residents WHERE id_card=%s AND deleted_at IS "
                             "NULL ORDER BY id LIMIT 1",
                             {id_card}))
      return {{int_of(*r, "id"), text_of(*r, "name"), text_of(*r, "id_card")}};
  }
  const std::string name =
      first_nonempty({row_text(row, "name"), row_text(row, "head_name"), row_text(row, "household_name")});
  if (!name.empty() || !id_card.empty()) out.push_back({std::nullopt, name, id_card});
  return out;
}

}  // namespace

const std::vector<BenefitType>& benefit_types() { return kTypes; }

// An unknown key is filed under "other" and does not fail.
BenefitType benefit_type_of(std::string_view type) {
  for (const auto& t : kTypes)
    if (type == t.type) return t;
  return {"other", "其他待遇", ""};
}

// Accepts slashes as well as dashes and drops a time after the date: "2024/03/05 08:00" is parsed
// as "2024-03-05".
std::optional<std::string> row_date(const json& v) {
  std::string s = value_text(v);
  if (s.empty()) return std::nullopt;
  for (char& ch : s)
    if (ch == '/') ch = '-';
  return form::parse_date(text::cut(s, 10));
}

// Takes JSON numbers and text with thousands commas: "1,200.50" gives 1200.5. An empty cell or a
// non-finite value gives the fallback.
double row_number(const json& v, double fallback) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? d : fallback;
  }
  std::string s;
  for (char ch : value_text(v))
    if (ch != ',') s.push_back(ch);
  if (s.empty()) return fallback;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // The whole text must be a number, so "300元" gives the fallback and not 300.
  if (end != s.c_str() + s.size() || !std::isfinite(d)) return fallback;
  return d;
}

// Integers skip the detour through double, which would round large ones. Other values are
// truncated towards zero: "12.7" gives 12.
std::optional<std::int64_t> row_whole(const json& v) {
  if (v.is_number_integer()) return int_of(v);
  const double d = row_number(v, NAN);
  // NAN is the fallback here so that an unreadable cell can be told from a real 0. The bound keeps
  // the cast below within 64 bits, as converting a larger double is undefined.
  if (std::isnan(d) || std::fabs(d) >= 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}

// Whole words are compared first, in lower case, and only then fragments, so a longer text such as
// "人户分离户" still counts as yes. Empty and unrecognised text is 0.
int row_yes_no(const json& v) {
  const std::string s = text::to_lower(value_text(v));
  if (s.empty()) return 0;
  for (const char* yes : {"1", "是", "y", "yes", "true", "有", "空挂", "人户分离"})
    if (s == yes) return 1;
  for (const char* no : {"0", "否", "n", "no", "false", "无"})
    if (s == no) return 0;
  for (const char* part : {"是", "空挂", "分离"})
    if (s.find(part) != std::string::npos) return 1;
  return 0;
}

std::string row_text(const json& row, const char* field) {
  if (!row.is_object()) return "";
  auto it = row.find(field);
  return it == row.end() ? std::string() : value_text(*it);
}

// Zero and negative values count as absent, so a 0 in an id or year column is never used as a key.
std::optional<std::int64_t> row_positive(const json& row, const char* field) {
  if (!row.is_object() || !row.contains(field)) return std::nullopt;
  auto n = row_whole(row.at(field));
  if (n && *n > 0) return n;
  return std::nullopt;
}

std::string row_person_name(const json& row) {
  return first_nonempty({row_text(row, "name"), row_text(row, "head_name"), row_text(row, "household_name"),
                         row_text(row, "planter_name")});
}

// A resident_id in the row decides alone: if it matches no undeleted resident, the identity number
// is not tried. The row's name and number are kept then, and also wherever the resident's own are
// empty.
Beneficiary resolve_resident(db::Connection& c, const json& row) {
  Beneficiary b{std::nullopt, row_person_name(row), row_text(row, "id_card")};
  std::optional<db::Row> found;
  if (auto rid = row_positive(row, "resident_id")) {
    found = c.query_one("SELECT id, name, id_card FROM residents WHERE id=%s AND deleted_at IS NULL", {*rid});
  } else if (!b.id_card.empty()) {
    found = c.query_one(
        "SELECT id, name, id_card FROM residents WHERE id_card=%s AND deleted_at IS NULL ORDER BY id LIMIT 1",
        {b.id_card});
  }
  if (found) {
    b.resident_id = int_of(*found, "id");
    if (const std::string n = text_of(*found, "name"); !n.empty()) b.name = n;
    if (const std::string n = text_of(*found, "id_card"); !n.empty()) b.id_card = n;
  }
  return b;
}

// Tries the row's household_id, then the household number, then the household of the resident with
// the row's identity number. The first is returned without a lookup; a number that matches nothing
// falls through to the next step.
std::optional<std::int64_t> resolve_household(db::Connection& c, const json& row) {
  if (auto hid = row_positive(row, "household_id")) return hid;
  if (const std::string no = row_text(row, "household_no"); !no.empty()) {
    if (auto h = c.query_one(
            "SELECT id FROM households WHERE household_no=%s AND deleted_at IS NULL ORDER BY id LIMIT 1",
            {no}))
      return int_of(*h, "id");
  }
  if (const std::string id_card = row_text(row, "id_card"); !id_card.empty()) {
    if (auto r = c.query_one("SELECT household_id FROM residents WHERE id_card=%s AND deleted_at IS NULL "
                             "AND household_id IS NOT NULL ORDER BY id LIMIT 1",
                             {id_card}))
      return int_of(*r, "household_id");
  }
  return std::nullopt;
}

bool has_open_benefit(db::Connection& c, const std::string& type, const Beneficiary& who,
                      std::optional<std::int64_t> year) {
  std::string sql = "SELECT id FROM resident_benefits WHERE benefit_type=%s AND end_date IS NULL AND ";
  db::Params args = {type};
  if (who.resident_id) {
    sql += "resident_id=%s";
    args.push_back(*who.resident_id);
  } else {
    sql += "id_card=%s";
    args.push_back(who.id_card);
  }
  // With a year only that year's record counts, so subsidies for 2023 and 2024 can be open side by
  // side; without one, an open record of any year does.
  if (year) {
    sql += " AND year=%s";
    args.push_back(*year);
  }
  return c.query_one(sql + " LIMIT 1", args).has_value();
}

void open_row_benefits(db::Connection& c, const std::string& type, const json& row,
                       const std::string& source_ref) {
  const BenefitType defaults = benefit_type_of(type);
  Opening o;
  o.type = defaults.type;
  o.label = defaults.label;
  o.unit = defaults.unit;
  o.year = row_positive(row, "year");
  o.source_ref = source_ref;
  o.remark = row_text(row, "remark");
  const std::string today = clock::today_text();
  // Takes the first listed field that holds a readable date, then start_date, then today; an
  // unreadable date just passes the turn on.
  auto date_or = [&](std::initializer_list<const char*> fields) {
    for (const char* f : fields)
      if (row.contains(f))
        if (auto d = row_date(row.at(f))) return *d;
    return row.contains("start_date") ? row_date(row.at("start_date")).value_or(today) : today;
  };
  auto nonzero_amount = [&](const char* field) -> json {
    const double a = money(row.contains(field) ? row_number(row.at(field)) : 0);
    return a == 0 ? json(nullptr) : json(a);
  };
  o.start_date = date_or({});

  if (type == "dibao") {
    o.category = row_text(row, "category");
    o.amount = nonzero_amount("monthly_amount");
  } else if (type == "tekun") {
    o.category = row_text(row, "support_type");
    o.amount = nonzero_amount("monthly_amount");
  } else if (type == "farm_subsidy") {
    o.category = (o.year ? std::to_string(*o.year) : std::string()) + "年度种田补贴";
    o.amount = nonzero_amount("subsidy_amount");
    // The subsidy year outranks the row's start_date: 2024 starts on 2024-01-01. If that text does
    // not parse, the earlier date stays.
    if (o.year) o.start_date = form::parse_date(std::to_string(*o.year) + "-01-01").value_or(o.start_date);
  } else if (type == "veteran") {
    o.category = first_nonempty({row_text(row, "military_type"), row_text(row, "rank_title")});
    o.start_date = date_or({"discharge_date", "enlist_date"});
  } else if (type == "disabled") {
    o.category = row_text(row, "disability_type");
    // Joins type and level with a space, "肢体" and "二级" to "肢体 二级"; the space is left out when the
    // type is empty.
    if (const std::string level = row_text(row, "disability_level"); !level.empty())
      o.category += (o.category.empty() ? "" : " ") + level;
  } else if (type == "party") {
    o.category = first_nonempty({row_text(row, "party_status"), "正式党员"});
    o.label = o.category;
    o.start_date = date_or({"join_date"});
  } else if (type == "head_card") {
    o.category = first_nonempty({row_text(row, "card_no"), row_text(row, "bank_account")});
    o.label = "一卡通（银行账号）";
  }
  o.household_id = resolve_household(c, row);

  std::vector<Beneficiary> who;
  if (type == "dibao" || type == "tekun") {
    who = household_beneficiaries(c, row, o.household_id);
  } else {
    who.push_back(resolve_resident(c, row));
  }
  for (const auto& b : who) open_for(c, o, b);

  // Such a row also opens the two allowances for the same person. Each passes its own duplicate
  // check, so one can be added while the other is already open.
  if (type == "disabled" && is_grade_12_disability(row_text(row, "disability_level"))) {
    for (const auto& [sub_type, label, field] :
         {std::tuple{"disabled_nursing", "护理补贴", "nursing_amount"},
          std::tuple{"disabled_living", "生活补贴", "living_amount"}}) {
      // The copy keeps the start date, household and source reference of the main record; whatever
      // differs must be reset below.
      Opening s = o;
      s.type = sub_type;
      s.label = label;
      s.category = row_text(row, "disability_level");
      // Unlike nonzero_amount, a missing or zero allowance is stored as 0, not null.
      s.amount = money(row.contains(field) ? row_number(row.at(field)) : 0.0);
      s.unit = "元/月";
      // Clearing the year makes an open allowance of any year block a second one.
      s.year = std::nullopt;
      s.remark = "";
      for (const auto& b : who) open_for(c, s, b);
    }
  }
}

}  // namespace tamsu::household_ops
