// The benefit history's records as the rest of the household operations
// write them: the benefit types with their default labels and units, the
// value readers of archive rows (spreadsheet cells or stored values), the
// resident and household a row stands for, and the opening of the records
// an archive row entitles its beneficiaries to.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::household_ops {

using json = nlohmann::json;

struct BenefitType {
  const char* type;
  const char* label;
  const char* unit;
};
// Every known type, in the order the benefit list names them.
const std::vector<BenefitType>& benefit_types();
// The default label and unit of `type`; an unknown type is "其他待遇" without unit.
BenefitType benefit_type_of(std::string_view type);

// ---- values of archive rows ------------------------------------------------
// A row's value may be a cell's text, or a stored value (number, null).

// "YYYY-MM-DD" from a date text ("/" read as "-", the first 10 characters);
// nothing for empty or unreadable text.
std::optional<std::string> row_date(const json& v);
// A number ("," ignored); `fallback` for empty or unreadable text.
double row_number(const json& v, double fallback = 0);
// A whole number (2024.0 is 2024, truncated toward zero); nothing for empty
// or unreadable text.
std::optional<std::int64_t> row_whole(const json& v);
// 1 for the yes-like texts ("是", "1", "yes", "空挂", …), else 0.
int row_yes_no(const json& v);
// The row's field as trimmed text ("" when missing or null).
std::string row_text(const json& row, const char* field);
// The row's positive whole number; nothing otherwise.
std::optional<std::int64_t> row_positive(const json& row, const char* field);

// ---- who a row stands for -------------------------------------------------

struct Beneficiary {
  std::optional<std::int64_t> resident_id;
  std::string name;
  std::string id_card;
};

// The row's name: `name`, else `head_name`, else `household_name`, else
// `planter_name`.
std::string row_person_name(const json& row);
// The live resident of the row's `resident_id`, else of its identity number;
// without a match, the row's own name and number and no id.
Beneficiary resolve_resident(db::Connection& c, const json& row);
// The row's `household_id` as given; else the live household of its
// `household_no`; else the household of the first live resident holding its
// identity number.
std::optional<std::int64_t> resolve_household(db::Connection& c, const json& row);

// ---- opening records ------------------------------------------------------

// Opens the records of `type` that the archive row entitles to (for 低保 and
// 特困 every living member of the household, else the row's resident), with
// the disability subsidies of a grade one or two disability. A beneficiary
// that already has an open record of the type (of the row's year, where it
// has one) keeps it.
void open_row_benefits(db::Connection& c, const std::string& type, const json& row,
                       const std::string& source_ref);

// Whether `who` has an open record of `type` (of `year`, when given): by
// resident id when known, else by identity number.
bool has_open_benefit(db::Connection& c, const std::string& type, const Beneficiary& who,
                      std::optional<std::int64_t> year);

}  // namespace tamsu::household_ops
