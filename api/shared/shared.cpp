/*
 * Forwards the logging calls of Shared to the operation log and the change history, adding what
 * Shared holds: the connection opener for the first, and the catalogue's field labels for
 * field-by-field differences. The change-history calls pass on the caller's connection and its
 * result values unchanged, and nothing is kept here between calls.
 */
#include "api/shared/shared.h"

#include "api/shared/change_history.h"
#include "api/shared/op_log.h"

namespace tamsu {

void Shared::write_log(UserId user_id, const std::string& action, const std::string& target_type,
                       std::optional<std::int64_t> target_id, const std::string& detail) const {
  auth::write_log(db, user_id, action, target_type, target_id, detail);
}

void Shared::write_change(db::Connection& conn, UserId user_id, const std::string& entity_type,
                          std::int64_t entity_id, const std::string& action, const std::string& field_name,
                          const nlohmann::json& old_value, const nlohmann::json& new_value,
                          const std::string& detail) const {
  history::write_change(conn, user_id, entity_type, entity_id, action, field_name, old_value, new_value,
                        detail);
}

void Shared::diff_and_log(db::Connection& conn, UserId user_id, const std::string& entity_type,
                          std::int64_t entity_id, const nlohmann::json& old_row,
                          const nlohmann::json& new_row, const std::vector<std::string>& fields,
                          const std::string& action) const {
  // The label callback captures this, so it must not outlive this Shared object.
  history::diff_and_log(conn, user_id, entity_type, entity_id, old_row, new_row, fields, action,
                        [this](const std::string& f) { return catalogue.field_label(f); });
}

}  // namespace tamsu
