// When a resident died, as every figure and list reckons it: by the death
// date when one was recorded, else by the day the death was registered (the
// resident's latest "decease" entry in the change history). So a death
// registered without a date still counts in the month it was registered,
// and the list a figure opens shows the same residents the figure counted.
#pragma once

#include <optional>
#include <string>

#include "api/db/connection.h"

namespace tamsu {

// The condition "resident r died on or after `from` and on or before `to`"
// (days "YYYY-MM-DD", either may be missing), appending its parameters to
// `args`. It takes residents whose life status is "去世" when they have no
// death date (a revived resident keeps its old registration).
std::string died_between(db::Engine engine, const std::optional<std::string>& from,
                         const std::optional<std::string>& to, db::Params& args);

}  // namespace tamsu
