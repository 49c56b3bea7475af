// Encrypted backups of the whole database and restoring from them: the dump
// (every table of the live schema, the usual ones first), the ZIP with its one
// JSON member, the encrypted file, the reader of encrypted and legacy plain
// backups, and the all-or-nothing restore.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "api/shared/kit.h"

namespace tamsu::security {

// The tables a backup carries first, in this order; every further table of
// the live schema follows.
const std::vector<std::string>& dump_tables();

// Whether a live table is one a backup carries (the schema's own record and
// caches are not data).
bool is_data_table(const std::string& name);

// The payload as JSON text ({"exported_at", "tables"}), read inside one read
// transaction.
std::string dump_db(const db::Opener& open);

struct WrittenBackup {
  std::string name;
  std::filesystem::path path;
  std::uintmax_t size = 0;
};
// Zips and encrypts a payload into a new file of `dir` (never over another);
// 400 "备份密码至少 6 位" for a short password.
WrittenBackup write_encrypted_backup(const std::filesystem::path& dir, const std::string& payload_text,
                                     const std::string& password);

// The payload of a backup file, encrypted or legacy plain ZIP; every failure
// is an ApiError with the user's message.
nlohmann::ordered_json read_backup_payload(const std::filesystem::path& path, const std::string& password);
// The same over bytes already in memory; `name` decides with the content
// whether they are decrypted.
nlohmann::ordered_json read_backup_bytes(const std::string& bytes, const std::string& name,
                                         const std::string& password);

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

void backup_routes(Routes& r);

}  // namespace tamsu::security
