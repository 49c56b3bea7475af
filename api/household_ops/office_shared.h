// What the office's features share: the day their figures are reckoned
// from, what makes a dispute open and a resident living, and reading the
// counts the engines hand back.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "api/core/fields.h"
#include "api/shared/kit.h"

namespace tamsu::household_ops {

// Today in the service computer's local calendar, read once per call so that
// a call running over midnight still gives one consistent answer.
struct OfficeDay {
  std::string today;        // "YYYY-MM-DD"
  std::string month_start;  // "YYYY-MM-01"
  std::string year_start;   // "YYYY-01-01"
  std::int64_t year = 0;
  std::string month_day;  // "MM-DD" of today

  static OfficeDay local();
  static OfficeDay of(const std::string& today);
};

// A dispute is open while it waits or is being handled.
inline constexpr const char* kOpenDisputeStatuses = "('待处理', '处理中')";
// A resident (alias r) is living while `life_status` is null, "" or "在世".
inline constexpr const char* kLivingResident = "(r.life_status IS NULL OR r.life_status IN ('', '在世'))";
inline constexpr const char* kDeceased = "去世";

// A count as the engines return it: SQLite an integer, MySQL's SUM a
// decimal; a sum over no rows (null) is 0.
std::int64_t count_of(const nlohmann::json& v);
std::int64_t count_at(const nlohmann::json& row, const char* column);

// count × 100 / whole, to one decimal; 0.0 without a whole.
double percent_of(std::int64_t count, std::int64_t whole);

// A long text (a TEXT column: a notice's body, a dispute's account): at
// most 16,000 characters, which fit the column's 65,535 bytes whatever the
// characters; "" when absent or null.
std::string long_text(http::Fields& f, const std::string& name);

// The delete route of a record kept by its id (the path parameter
// `id_param`; `table` a fixed name): 404 with `missing` when there is no such
// row, else "delete" logged for `target_type`.
Response delete_by_id(Ctx& ctx, const char* table, const char* id_param, const char* missing,
                      const char* target_type);

}  // namespace tamsu::household_ops
