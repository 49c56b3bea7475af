// Reading a backup file as a stream: the encryption checked over the whole
// file in pieces, the ZIP read through its keystream where it lies, the JSON
// member inflated in bounded pieces against the bytes really there (never a
// size the file states) and parsed as it arrives, table by table and row by
// row. Nothing of the payload is held whole, so reading a backup costs the
// same memory at any size: the restore drill, the restore and the check of
// an upload all read so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/db/connection.h"
#include "api/util/zip_directory.h"

namespace tamsu::security {

// What reading one backup's payload may cost: the JSON text inflated, and
// its size against the compressed member's (zipdir::inflates_beyond_ratio).
struct PayloadLimits {
  std::uint64_t max_payload = 2ull << 30;
  std::uint64_t max_ratio = zipdir::kDefaultMaxRatio;
};

// The limits for this database: the payload up to `backup_max_payload_mb`
// (app_settings, whole MiB) when set, else four times the live database and
// at least 2 GiB.
PayloadLimits payload_limits(db::Connection& c);

// Receives the payload's tables as they are parsed. Table names come from
// the file: they are data, never part of a statement.
class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  // A member of `tables` that is an array: its elements follow.
  virtual void begin_rows(const std::string& table) = 0;
  // One element that is an object: begin_row, a value for each member in
  // the row's own order, end_row. Values are scalars, or a member's nested
  // array or object as it stands.
  virtual void begin_row() = 0;
  virtual void value(const std::string& column, db::Value&& v) = 0;
  virtual void end_row() = 0;
  // An element that is no object.
  virtual void not_a_row() = 0;
  virtual void end_rows() = 0;
  // A member that is an object with `error` (the table could not be dumped),
  // or any other member that is no array.
  virtual void unreadable(const std::string& table, const nlohmann::json& error) = 0;
  virtual void not_rows(const std::string& table) = 0;
};

// What a payload says of itself.
struct PayloadFacts {
  nlohmann::json exported_at;   // null when the payload has none
  std::size_t table_count = 0;  // members of `tables`
};

// A backup opened for reading: an encrypted file (`.cbak`, or beginning with
// the magic) or a legacy plain ZIP. Opening derives the key and checks the
// password and the whole file's authentication tag, in pieces; read() then
// streams the payload as often as asked. Failures are ApiError with the
// user's message ("备份不存在", "备份密码至少 6 位", "不是加密备份文件",
// "备份密码错误或文件已损坏", "备份包内没有 JSON 数据", "无法读取备份：…",
// "备份格式无效：缺少 tables").
class BackupFile {
 public:
  // The file at `path`; its name decides with its content whether it is
  // encrypted.
  static BackupFile open(const std::filesystem::path& path, const std::string& password);
  // Bytes held by the caller, who keeps them while the object lives; `name`
  // stands for the file name.
  static BackupFile in_memory(std::string_view bytes, const std::string& name, const std::string& password);
  ~BackupFile();
  BackupFile(BackupFile&&) noexcept;
  BackupFile& operator=(BackupFile&&) noexcept;

  bool encrypted() const;
  // Streams the payload into `sink` within `limits`. The sink's own
  // exceptions pass through as they are.
  PayloadFacts read(PayloadSink& sink, const PayloadLimits& limits = {}) const;

 private:
  struct Impl;
  explicit BackupFile(std::unique_ptr<Impl> impl);
  // Decides whether the bytes are encrypted and, when they are, checks them.
  static std::unique_ptr<Impl> prepare(std::unique_ptr<Impl> impl, const std::string& name,
                                       const std::string& password);
  std::unique_ptr<Impl> impl_;
};

// Reads the whole payload and keeps nothing: whether the file is a backup
// that a restore can read (the drill's and an upload's check).
PayloadFacts check_backup(const BackupFile& file, const PayloadLimits& limits = {});

}  // namespace tamsu::security
