/*
 * Writes an operation-log row in a write transaction of its own and drops any exception, so the
 * caller never learns of a failure.
 */
#include "api/shared/op_log.h"

#include "api/util/text.h"

namespace tamsu::auth {

using json = nlohmann::json;

void write_log(const db::Opener& open, std::optional<std::int64_t> user_id, const std::string& action,
               const std::string& target_type, std::optional<std::int64_t> target_id,
               const std::string& detail) {
  try {
    db::write(open, [&](db::Connection& c) {
      // Absent ids are bound as null. The detail is made valid UTF-8 before the cut.
      c.exec(
          "INSERT INTO op_logs (user_id, action, target_type, target_id, detail) VALUES (%s, %s, %s, %s, %s)",
          {user_id ? json(*user_id) : json(nullptr), action, target_type,
           target_id ? json(*target_id) : json(nullptr), text::cut(text::valid_utf8(detail), 500)});
    });
  } catch (...) {
    // Logging never makes an operation fail.
  }
}

}  // namespace tamsu::auth
