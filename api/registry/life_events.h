// Life events of residents: moving into another household or out of any,
// registering a death (the resident leaves the household for the deceased
// register) and revoking it, each with its change history. The batch routes
// run the same steps once per resident.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/core/fields.h"
#include "api/shared/module.h"

namespace tamsu::registry {

// A resident as the life events read them (the recycle bin included).
struct LifeResident {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> household_id;
  std::optional<std::int64_t> last_household_id;
  std::string relation;     // null as ""
  std::string life_status;  // null as ""

  bool deceased() const { return life_status == "去世"; }
  bool head() const { return relation == "户主"; }
};
std::optional<LifeResident> find_life_resident(db::Connection& c, std::int64_t id);
bool household_exists(db::Connection& c, std::int64_t hid);

// Where a move goes and what it says, as a body gives it.
struct MoveIn {
  std::optional<std::int64_t> household_id;  // none (or 0): out of any household
  std::string relation;                      // "" keeps each resident's relation
  std::string detail;                        // "" for the route's own text
};
MoveIn read_move(http::Fields& f);

// Sets the resident's household and relation, with the history entries on
// the resident and on the households left and entered. The relation entry is
// written only when asked for.
void apply_move(Tx& tx, const LifeResident& r, const MoveIn& move, const std::string& action,
                const std::string& detail, bool relation_entry);

struct DeathIn {
  std::string death_date;  // "YYYY-MM-DD"
  std::string death_cause;
  std::string death_remark;
  std::string detail;
};
DeathIn read_death(http::Fields& f);
// A death is registered only once it has happened: a date after today (the
// service computer's) is refused with 400, so that no one is counted as
// deceased this month or year ahead of time.
void refuse_future_death(const DeathIn& death);

// Registers the death of a living resident: out of the household into the
// deceased register, with its history entries. `default_detail` begins the
// detail when the body gives none; the entry on the resident's household
// field is written only when asked for. Returns the detail.
std::string apply_death(Tx& tx, const LifeResident& r, const DeathIn& death,
                        const std::string& default_detail, bool household_field_entry);

void life_event_routes(Routes& r);

}  // namespace tamsu::registry
