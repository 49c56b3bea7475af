/*
 * Small helpers shared by the office handlers: date prefixes, counts and percentages from query
 * results, and a common delete.
 */
#include "api/household_ops/office_shared.h"

#include <cmath>

#include "api/shared/form_values.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"

namespace tamsu::household_ops {

// Cuts by position, so `today` must be YYYY-MM-DD: "2024-03-15" gives month_start "2024-03-01",
// year_start "2024-01-01" and month_day "03-15".
OfficeDay OfficeDay::of(const std::string& today) {
  OfficeDay d;
  d.today = today;
  d.month_start = today.substr(0, 8) + "01";
  d.year_start = today.substr(0, 5) + "01-01";
  d.year = std::stoll(today.substr(0, 4));
  d.month_day = today.substr(5, 5);
  return d;
}

OfficeDay OfficeDay::local() { return of(clock::today_text()); }

std::int64_t count_of(const nlohmann::json& v) { return std::llround(number_or_zero(v)); }

std::int64_t count_at(const nlohmann::json& row, const char* column) {
  if (!row.is_object()) return 0;
  auto it = row.find(column);
  return it == row.end() ? 0 : count_of(*it);
}

double percent_of(std::int64_t count, std::int64_t whole) {
  if (whole <= 0) return 0.0;
  // Scaling by 1000 before rounding keeps one decimal: 1 of 3 gives 333.3, then 333, then 33.3.
  return std::round(static_cast<double>(count) * 1000.0 / static_cast<double>(whole)) / 10.0;
}

std::string long_text(http::Fields& f, const std::string& name) { return form::text(f, name, 16000); }

// `table` is joined into the SQL text, as a placeholder cannot stand for a table name, so pass
// only a constant.
Response delete_by_id(Ctx& ctx, const char* table, const char* id_param, const char* missing,
                      const char* target_type) {
  const std::int64_t id = ctx.req.path_int(id_param);
  ctx.write([&](Tx& tx) {
    if (tx.exec(std::string("DELETE FROM ") + table + " WHERE id=%s", {id}).rowcount == 0)
      throw ApiError(404, missing);
  });
  ctx.log("delete", target_type, id);
  return json{{"ok", true}};
}

}  // namespace tamsu::household_ops
