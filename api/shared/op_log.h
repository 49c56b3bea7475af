// The operation log's writer: one entry per logged request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/db/connection.h"

namespace tamsu::auth {

// Inserts one op_logs row (detail cut to 500 characters, request bytes that
// are not UTF-8 in it as U+FFFD) in a connection of
// its own, committed at once. Every failure is swallowed. Call it after the
// caller's own transaction has ended.
void write_log(const db::Opener& open, std::optional<std::int64_t> user_id, const std::string& action,
               const std::string& target_type = "", std::optional<std::int64_t> target_id = std::nullopt,
               const std::string& detail = "");

}  // namespace tamsu::auth
