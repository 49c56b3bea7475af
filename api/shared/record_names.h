// What names a record to a person where an answer refers to it by kind and
// id (the change history's entities, the check-up's findings): a resident
// or an archive person by name, a household by its head (else its number).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/db/connection.h"

namespace tamsu {

// The names of the records of `ids` of one kind ("resident", "household",
// or an archive table: "veterans", "party_members", "disabled_persons",
// "dibao_households", "tekun_households"), recycle bin included. Records
// that are gone, have no name, or are of another kind are left out.
std::map<std::int64_t, std::string> record_names(db::Connection& c, const std::string& kind,
                                                 const std::vector<std::int64_t>& ids);

}  // namespace tamsu
