// The operation log: one entry per logged request, and its listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/core/http.h"
#include "api/core/shared.h"

namespace tamsu::auth {

// Inserts one op_logs row (detail cut to 500 characters) in a connection of
// its own, committed at once. Every failure is swallowed. Call it after the
// caller's own transaction has ended.
void write_log(const db::Opener& open, UserId user_id, const std::string& action,
               const std::string& target_type = "", std::optional<std::int64_t> target_id = std::nullopt,
               const std::string& detail = "");

// GET /api/op_logs
void register_op_log_routes(http::Router& router, const Shared& shared);

}  // namespace tamsu::auth
