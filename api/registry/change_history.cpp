/*
 * Records edits to registry data in `change_logs` and serves them back as a filtered, paged list.
 * Writers reach it through two functions stored in `Shared`: one inserts a single entry, the other
 * compares two versions of a row and inserts an entry for each listed field that differs. Both
 * work on the caller's connection, while the listing opens its own read. Values are stored
 * unmasked, and masking by field name happens as the list is built.
 */
#include "api/registry/change_history.h"

#include <string_view>
#include <utility>

#include "api/auth/masking.h"
#include "api/util/paging.h"
#include "api/util/text.h"

namespace tamsu::registry {

using json = nlohmann::json;
using http::Gate;
using http::Request;
using http::Response;

namespace {

// The stored values and details are varchar(500): longer text is cut by
// characters, so a Chinese value never ends in half a character.
constexpr std::size_t kMaxChars = 500;

// Fields without an entry here still work: `field_label` falls back to the raw name.
constexpr std::pair<std::string_view, std::string_view> kFieldLabels[] = {
    {"name", "姓名"},           {"id_card", "身份证号"},    {"phone", "手机号"},  {"gender", "性别"},
    {"relation", "与户主关系"}, {"household_id", "户籍户"}, {"remark", "备注"},   {"household_no", "户号"},
    {"head_name", "户主"},      {"house_id", "房屋"},       {"building", "楼栋"}, {"unit", "单元"},
    {"room_no", "门牌"},        {"address", "地址"},
};

// Adds one entry on the connection it is given, so it belongs to whatever transaction the caller
// has open there. An absent `user_id` is stored as NULL.
void write_change(db::Connection& conn, UserId user_id, const std::string& entity_type,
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

// A row that is not an object, such as null for a record that does not exist yet, reads as null
// for every field, as does a missing key.
json field_of(const json& row, const std::string& field) {
  if (row.is_object()) {
    auto it = row.find(field);
    if (it != row.end()) return *it;
  }
  return nullptr;
}

// Only names in `fields` are compared, so a change in any other column leaves no entry. If `phone`
// goes from "1" to "2" while `name` stays the same, one entry is written, with the detail "手机号变更".
void diff_and_log(db::Connection& conn, UserId user_id, const std::string& entity_type,
                  std::int64_t entity_id, const json& old_row, const json& new_row,
                  const std::vector<std::string>& fields, const std::string& action) {
  for (const auto& field : fields) {
    json before = field_of(old_row, field);
    // The full texts are compared and the cut comes later, in `write_change`; two values differing
    // only after character 500 are therefore logged, though their stored forms look alike.
    json after = field_of(new_row, field);
    // Compared as text: a number read from the database and the same number
    // typed into a form (0 and "0") are no change.
    if (text::as_text(before) == text::as_text(after)) continue;
    write_change(conn, user_id, entity_type, entity_id, action, field, before, after,
                 field_label(field) + "变更");
  }
}

// The history keeps identity and mobile numbers as they were entered, so that
// a corrected number can still be traced to what it was; the listing masks
// them like every other answer carrying such numbers, for callers who may not
// see plain values (viewers always, others when they ask with online=false).
std::string masked_value(const std::string& field_name, const json& value, bool plain) {
  std::string v = text::as_text(value);
  if (field_name == "id_card") return auth::mask_id_card(v, plain);
  if (field_name == "phone") return auth::mask_phone(v, plain);
  return v;
}

Response list_change_logs(const db::Opener& open, Request& req) {
  const std::string entity_type = text::trim(req.query_text("entity_type"));
  const std::optional<std::int64_t> entity_id = req.query_int("entity_id");
  const std::string action = text::trim(req.query_text("action"));
  const std::string q = text::trim(req.query_text("q"));
  const Page page = Page::from(req, 50, 200);
  const bool plain = auth::can_see_plain(req.user, req.query_bool_or("online", true));

  std::string where = " WHERE 1=1";
  db::Params args;
  if (!entity_type.empty()) {
    where += " AND l.entity_type=%s";
    args.push_back(entity_type);
  }
  // An `entity_id` of 0 counts as no filter, just like a missing one.
  if (entity_id && *entity_id != 0) {
    where += " AND l.entity_id=%s";
    args.push_back(*entity_id);
  }
  if (!action.empty()) {
    where += " AND l.action=%s";
    args.push_back(action);
  }
  // One search term is tried against four columns, so it is pushed four times to match the four
  // `%s` marks; adding a column means raising the loop count too.
  if (!q.empty()) {
    const std::string like = text::like_contains(q);
    const std::string esc = text::kLikeEscape;
    where += " AND (l.detail LIKE %s" + esc + " OR l.old_value LIKE %s" + esc + " OR l.new_value LIKE %s" +
             esc + " OR u.username LIKE %s" + esc + ")";
    for (int i = 0; i < 4; ++i) args.push_back(like);
  }

  return db::read(open, [&](db::Connection& c) {
    // The join must stay a LEFT JOIN, or entries without a user would drop out. The count uses it
    // as well, because `where` may refer to `u.username`.
    const std::string from = " FROM change_logs l LEFT JOIN users u ON u.id=l.user_id";
    auto total = c.query_one("SELECT COUNT(*) AS n" + from + where, args)->at("n");
    json items = json::array();
    // A page past the end skips the row query but still returns the real total with an empty list.
    if (!page.beyond_end) {
      // Parameters bind by position: the filter values come first, then size and offset for the
      // LIMIT and OFFSET at the end of the statement.
      db::Params a = args;
      a.push_back(page.size);
      a.push_back(page.offset);
      for (auto& row :
           c.query("SELECT l.id, l.entity_type, l.entity_id, l.action, l.field_name, l.old_value, "
                   "l.new_value, l.detail, l.user_id, l.created_at, u.username, u.display_name" +
                       from + where + " ORDER BY l.id DESC LIMIT %s OFFSET %s",
                   a)) {
        const std::string field = text::as_text(row["field_name"]);
        row["old_value"] = masked_value(field, row["old_value"], plain);
        row["new_value"] = masked_value(field, row["new_value"], plain);
        row["field_label"] = field_label(field);
        items.push_back(std::move(row));
      }
    }
    return json{{"total", total}, {"items", items}};
  });
}

}  // namespace

std::string field_label(const std::string& field_name) {
  for (const auto& [field, label] : kFieldLabels)
    if (field == field_name) return std::string(label);
  return field_name;
}

void register_change_history(http::Router& router, Shared& shared) {
  // Other modules log through these two members, so registration has to run before they are
  // called. The route keeps its own copy of `shared.db`, taken here, which must already be set.
  shared.write_change = write_change;
  shared.diff_and_log = diff_and_log;
  router.get("/api/change_logs", Gate::User,
             [open = shared.db](Request& req) -> Response { return list_change_logs(open, req); });
}

}  // namespace tamsu::registry
