// Restoring the database from a backup file: every table emptied and loaded
// again in one transaction as the payload streams in, rows in batches of one
// statement (row by row where a batch meets a row that cannot load), the
// tables' triggers resting meanwhile.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "api/security/backup_stream.h"

namespace tamsu::security {

struct RestoreResult {
  std::vector<std::string> wiped;
  nlohmann::ordered_json restored = nlohmann::ordered_json::object();
  nlohmann::ordered_json failed_rows = nlohmann::ordered_json::object();
  std::vector<std::string> skipped_tables;
  std::int64_t failed_total = 0;
  PayloadFacts facts;
};
// Replaces the database's data with the backup's in one transaction; on any
// failure but a single row's own (the file's included: a damaged member, a
// payload past the limits), nothing changes. `admin` is the restoring
// administrator's users row, put back when no account of the backup loads.
RestoreResult restore_backup_file(const db::Opener& open, const BackupFile& file, const PayloadLimits& limits,
                                  const nlohmann::json& admin);

}  // namespace tamsu::security
