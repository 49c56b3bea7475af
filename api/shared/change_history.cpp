#include "api/shared/change_history.h"

#include "api/shared/masking.h"
#include "api/util/text.h"

namespace tamsu::history {

using json = nlohmann::json;

namespace {

// The stored values and details are varchar(500): longer text is cut by
// characters, so a Chinese value never ends in half a character.
constexpr std::size_t kMaxChars = 500;

json field_of(const json& row, const std::string& field) {
  if (row.is_object()) {
    auto it = row.find(field);
    if (it != row.end()) return *it;
  }
  return nullptr;
}

}  // namespace

void write_change(db::Connection& conn, std::optional<std::int64_t> user_id, const std::string& entity_type,
                  std::int64_t entity_id, const std::string& action, const std::string& field_name,
                  const json& old_value, const json& new_value, const std::string& detail) {
  conn.exec(
      "INSERT INTO change_logs (entity_type, entity_id, action, field_name, old_value, new_value, detail, "
      "user_id) "
      "VALUES (%s, %s, %s, %s, %s, %s, %s, %s)",
      {entity_type, entity_id, action, field_name, text::cut(text::as_text(old_value), kMaxChars),
       text::cut(text::as_text(new_value), kMaxChars), text::cut(detail, kMaxChars),
       user_id ? json(*user_id) : json(nullptr)});
}

void diff_and_log(db::Connection& conn, std::optional<std::int64_t> user_id, const std::string& entity_type,
                  std::int64_t entity_id, const json& old_row, const json& new_row,
                  const std::vector<std::string>& fields, const std::string& action,
                  const std::function<std::string(const std::string&)>& label) {
  for (const auto& field : fields) {
    json before = field_of(old_row, field);
    json after = field_of(new_row, field);
    if (text::as_text(before) == text::as_text(after)) continue;
    write_change(conn, user_id, entity_type, entity_id, action, field, before, after, label(field) + "变更");
  }
}

// The history keeps identity and mobile numbers as they were entered, so that
// a corrected number can still be traced to what it was; answers mask them
// like every other answer carrying such numbers.
std::string shown_value(const std::string& field_name, const json& value, bool plain) {
  std::string v = text::as_text(value);
  if (field_name == "id_card") return auth::mask_id_card(v, plain);
  if (field_name == "phone") return auth::mask_phone(v, plain);
  return v;
}

}  // namespace tamsu::history
