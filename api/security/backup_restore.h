// Restoring the database from a backup's payload: every table emptied and
// loaded again in one transaction, row by row where a batch meets a row that
// cannot load, the tables' triggers resting meanwhile.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::security {

struct RestoreResult {
  std::vector<std::string> wiped;
  nlohmann::ordered_json restored = nlohmann::ordered_json::object();
  nlohmann::ordered_json failed_rows = nlohmann::ordered_json::object();
  std::vector<std::string> skipped_tables;
  std::int64_t failed_total = 0;
};
// Replaces the database's data with the payload's in one transaction; on any
// failure but a single row's own, nothing changes. `admin` is the restoring
// administrator's users row, put back when no account of the backup loads.
RestoreResult apply_restore_payload(const db::Opener& open, const nlohmann::ordered_json& payload,
                                    const nlohmann::json& admin);

}  // namespace tamsu::security
