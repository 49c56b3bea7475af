#include "api/shared/death_dates.h"

namespace tamsu {

std::string died_between(db::Engine engine, const std::optional<std::string>& from,
                         const std::optional<std::string>& to, db::Params& args) {
  std::string dated = "r.death_date IS NOT NULL";
  if (from) {
    dated += " AND r.death_date >= %s";
    args.push_back(*from);
  }
  if (to) {
    dated += " AND r.death_date <= %s";
    args.push_back(*to);
  }
  // SQLite may hold an empty text where MariaDB holds no date.
  std::string undated =
      engine == db::Engine::sqlite ? "(r.death_date IS NULL OR r.death_date = '')" : "r.death_date IS NULL";
  undated += " AND r.life_status = '去世'";
  const std::string registered =
      "(SELECT MAX(l.created_at) FROM change_logs l WHERE l.entity_type = 'resident' AND l.entity_id = r.id "
      "AND l.action = 'decease')";
  if (from) {
    undated += " AND " + registered + " >= %s";
    args.push_back(*from);
  }
  // Registration times carry the time of day: the whole last day counts.
  undated += " AND " + registered + (to ? " <= %s" : " IS NOT NULL");
  if (to) args.push_back(*to + " 23:59:59");
  return "((" + dated + ") OR (" + undated + "))";
}

}  // namespace tamsu
