/*
 * Stores who serves on four village teams in one table, `committee_members`, and answers the list,
 * create, update and delete requests for it. A create or update body first goes through
 * `read_member`, then a write transaction looks up the team, and the team decides the default
 * role, whether a grid is kept and where the personal data come from. Members linked to a resident
 * carry a copy of the registry's data; stationed cadres without a link are entered by hand.
 * Changes are logged once their transaction has returned, and rows leave through `member_answer`,
 * which masks numbers unless the caller may see them plain.
 */
#include "api/assistant/team_rosters.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

// The widths here are repeated as limits in the code: name 50, phone 30, id_card 32 and duty_desc
// 255 as constants, gender 10, role_title 50, address and remark 255 in `read_member`. Change both
// together. The SQLite table uses TEXT, which enforces no length, so there the code's limits are
// the only ones.
constexpr const char* kRosterMysql =
    "CREATE TABLE IF NOT EXISTS committee_members ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "resident_id INT UNSIGNED DEFAULT NULL COMMENT '居民（驻村外来干部为空）', "
    "name VARCHAR(50) NOT NULL DEFAULT '', "
    "id_card VARCHAR(32) NOT NULL DEFAULT '', "
    "phone VARCHAR(30) NOT NULL DEFAULT '', "
    "gender VARCHAR(10) NOT NULL DEFAULT '未知', "
    "role_title VARCHAR(50) NOT NULL DEFAULT '村委委员' COMMENT '职务', "
    "duty_desc VARCHAR(255) NOT NULL DEFAULT '' COMMENT '分工', "
    "grid_id INT UNSIGNED DEFAULT NULL COMMENT '网格员所在网格', "
    "team_type VARCHAR(20) NOT NULL DEFAULT 'committee' COMMENT 'committee/stationed/finance/grid', "
    "term_start DATE DEFAULT NULL, "
    "term_end DATE DEFAULT NULL, "
    "is_current TINYINT(1) NOT NULL DEFAULT 1 COMMENT '1在任 0卸任', "
    "address VARCHAR(255) NOT NULL DEFAULT '', "
    "remark VARCHAR(255) NOT NULL DEFAULT '', "
    "sort_order INT NOT NULL DEFAULT 0, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='村委及工作队成员'";

// Column types as the schema bootstrap makes the base tables: texts and
// dates as TEXT, times in local time.
constexpr const char* kRosterSqlite =
    "CREATE TABLE IF NOT EXISTS committee_members ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "resident_id INTEGER DEFAULT NULL, "
    "name TEXT NOT NULL DEFAULT '', "
    "id_card TEXT NOT NULL DEFAULT '', "
    "phone TEXT NOT NULL DEFAULT '', "
    "gender TEXT NOT NULL DEFAULT '未知', "
    "role_title TEXT NOT NULL DEFAULT '村委委员', "
    "duty_desc TEXT NOT NULL DEFAULT '', "
    "grid_id INTEGER DEFAULT NULL, "
    "team_type TEXT NOT NULL DEFAULT 'committee', "
    "term_start TEXT DEFAULT NULL, "
    "term_end TEXT DEFAULT NULL, "
    "is_current INTEGER NOT NULL DEFAULT 1, "
    "address TEXT NOT NULL DEFAULT '', "
    "remark TEXT NOT NULL DEFAULT '', "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";

// ---- teams ------------------------------------------------------------------

struct Team {
  // Stored in `team_type` and compared with lower-cased input, so a key must itself be lower case
  // to be found.
  const char* key;
  std::vector<const char*> roles;  // offered in this order, not enforced
  // Used when the body names no role and, on update, the stored role is blank too.
  const char* default_role;
};

// The committee must stay first: `committee()` returns element 0, and that entry is the fallback
// for unknown keys.
const std::array<Team, 4> kTeams = {{
    {"committee",
     {"村党组织书记", "村委会主任", "村党组织副书记", "村委会副主任", "村委委员", "监委会主任", "监委会委员",
      "村务监督员", "其他"},
     "村委委员"},
    {"stationed", {"第一书记", "驻村队长", "驻村队员", "驻村干部", "辅警", "其他"}, "驻村干部"},
    {"finance", {"理财小组组长", "理财小组成员", "其他"}, "理财小组成员"},
    {"grid", {"网格长", "网格员", "兼职网格员", "其他"}, "网格员"},
}};

const Team& committee() { return kTeams[0]; }

// The pointer leads into `kTeams` and stays valid for the whole run; an unknown key gives null.
const Team* find_team(const std::string& key) {
  for (const auto& t : kTeams)
    if (key == t.key) return &t;
  return nullptr;
}

// A stored or sent team key; anything unknown is the committee.
const Team& team_of(const std::string& raw) {
  // " Grid " becomes "grid" and finds the grid team; "abc" finds none and ends as the committee.
  const Team* t = find_team(text::to_lower(text::trim(raw)));
  return t ? *t : committee();
}

bool is_stationed(const Team& t) { return std::string_view(t.key) == "stationed"; }
bool is_grid(const Team& t) { return std::string_view(t.key) == "grid"; }

constexpr const char* kNoMember = "记录不存在";
// The columns a member's personal data go into; a longer name is refused
// (it would not fit), a longer phone or number is cut as the form keeps it.
constexpr std::size_t kNameChars = 50;
constexpr std::size_t kPhoneChars = 30;
constexpr std::size_t kIdCardChars = 32;
constexpr std::size_t kDutyChars = 255;

// ---- the member body ---------------------------------------------------------

struct MemberIn {
  std::optional<std::int64_t> resident_id, grid_id;
  std::optional<std::string> name, phone, gender;  // as sent; nothing when left out
  // Empty when left out, so for these a missing field and an empty one look the same to the
  // handlers.
  std::string id_card, duty_desc, address, remark, role_title, team_type;
  std::optional<std::string> term_start, term_end;
  std::optional<bool> is_current;  // nothing when left out
  std::int64_t sort_order = 0;
};

// Trims before counting, so surrounding blanks don't use up the limit. A value that is too long is
// reported against its field, not shortened.
std::string bounded(http::Fields& f, const std::string& name, std::size_t max_chars) {
  const std::string v = text::trim(f.str_or(name, ""));
  if (text::char_count(v) > max_chars)
    f.fail(name, "不能超过 " + std::to_string(max_chars) + " 个字符", "value_error.any_str.max_length");
  return v;
}

MemberIn read_member(const Request& req) {
  http::Fields f(req);
  MemberIn m;
  m.resident_id = form::id(f, "resident_id");
  m.grid_id = form::id(f, "grid_id");
  m.name = f.opt_str("name");
  m.phone = f.opt_str("phone");
  m.gender = f.opt_str("gender");
  // Trimming here turns a gender of blanks into empty text, which both create and update treat as
  // not given.
  if (m.gender) {
    *m.gender = text::trim(*m.gender);
    if (text::char_count(*m.gender) > 10)
      f.fail("gender", "不能超过 10 个字符", "value_error.any_str.max_length");
  }
  m.id_card = text::trim(f.str_or("id_card", ""));
  // A long duty text is silently cut to its column, unlike address, remark and role, which are
  // refused.
  m.duty_desc = text::cut(text::trim(f.str_or("duty_desc", "")), kDutyChars);
  m.address = bounded(f, "address", 255);
  m.remark = bounded(f, "remark", 255);
  m.role_title = bounded(f, "role_title", 50);
  m.team_type = f.str_or("team_type", "");
  m.term_start = form::date(f, "term_start");
  m.term_end = form::date(f, "term_end");
  m.is_current = f.opt_bool("is_current");
  m.sort_order = form::whole(f, "sort_order", 0);
  // Comes after the last field is read and before the body is used, so that no handler works with
  // a value that failed its check.
  f.check();
  return m;
}

void refuse_long_name(const std::string& name) {
  if (text::char_count(name) > kNameChars)
    throw ApiError(400, "姓名不能超过 " + std::to_string(kNameChars) + " 个字符");
}

// A grid worker's grid must exist; other teams keep none.
std::optional<std::int64_t> checked_grid(db::Connection& c, const Team& team,
                                         std::optional<std::int64_t> gid) {
  // A grid sent for another team is dropped without a lookup, and a grid worker may have none.
  if (!is_grid(team) || !gid) return std::nullopt;
  if (!c.query_one("SELECT id FROM grids WHERE id=%s", {*gid})) throw ApiError(400, "所选网格不存在");
  return gid;
}

// The team's members (`column` holds the team): a stored null is the
// committee.
std::string team_condition(const Team& team, const std::string& column, db::Params& args) {
  // Compares addresses, not keys, so `team` must refer to the entry in `kTeams`; a copy of the
  // committee would miss the rows with a null team. This branch has no placeholder and therefore
  // adds no argument.
  if (&team == &committee()) return "(" + column + "='committee' OR " + column + " IS NULL)";
  // Appended at the end, so the condition must stand after the placeholders whose values are
  // already in `args`.
  args.push_back(team.key);
  return column + "=%s";
}

// ---- answers ----------------------------------------------------------------

bool stored_current(const json& v) {
  // The flag may arrive as a boolean, a text or a number. " 1 " and "true" count as in office,
  // while "0", "yes" and the number 2 do not.
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) {
    const std::string s = text::trim(v.get<std::string>());
    return s == "1" || s == "true" || s == "True";
  }
  return int_of(v) == 1;
}

// Takes the row by value and rewrites it for the client: numbers masked unless `plain`, dates and
// times as text, and the state as 1 or 0 with a label. An empty or missing grid name becomes null,
// so the client has one case to test.
json member_answer(db::Row row, bool plain) {
  row["id_card"] = auth::mask_id_card(text_of(row, "id_card"), plain);
  row["phone"] = auth::mask_phone(text_of(row, "phone"), plain);
  for (const char* d : {"term_start", "term_end"})
    if (row.contains(d)) row[d] = form::date_text(row[d]);
  form::timestamps_as_text(row, {"created_at", "updated_at"});
  const bool current = stored_current(row.value("is_current", json()));
  row["is_current"] = current ? 1 : 0;
  row["is_current_label"] = current ? "在任" : "卸任";
  if (!row.contains("grid_name") || text_of(row, "grid_name").empty()) row["grid_name"] = nullptr;
  return row;
}

// ---- routes -------------------------------------------------------------------

Response list_members(Ctx& ctx) {
  const Request& req = ctx.req;
  // Left out or empty: the committee; blanks, "all" or "*": every team.
  const std::string raw = req.query_text("team_type");
  const std::string key = raw.empty() ? "committee" : text::to_lower(text::trim(raw));
  const bool every_team = key.empty() || key == "all" || key == "*";
  // With every team listed, the committee here only supplies the roles offered in the answer; it
  // does not filter the rows.
  const Team& team = every_team ? committee() : team_of(key);

  Where w;
  if (!every_team) {
    db::Params args;
    const std::string condition = team_condition(team, "m.team_type", args);
    w.add(condition, args);
  }
  // Former members appear only when the request turns `current_only` off.
  if (req.query_bool_or("current_only", true)) w.add("m.is_current=1");
  w.contains_any(text::trim(req.query_text("q")),
                 {"m.name", "m.id_card", "m.phone", "m.role_title", "m.address", "m.duty_desc"});
  const Page page = Page::from(req, 50, 500);
  const bool plain = ctx.plain();

  return ctx.read([&](db::Connection& c) {
    // The filters above name their columns with the alias `m`, which this FROM clause must keep.
    // The id settles ties in `sort_order`, so rows with equal order don't move between pages.
    auto p = paged(c, "SELECT m.*, g.name AS grid_name",
                   " FROM committee_members m LEFT JOIN grids g ON g.id = m.grid_id" + w.sql(), w.args(),
                   "m.sort_order, m.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) items.push_back(member_answer(std::move(row), plain));
    json roles = json::array();
    for (const char* role : team.roles) roles.push_back(role);
    return json{
        {"total", p.total}, {"items", std::move(items)}, {"online", plain}, {"roles", std::move(roles)}};
  });
}

// Adds a member in one of two ways: by hand for a stationed cadre with no resident link, or else
// as a copy from the resident registry. The checks all run before the single insert, so a refused
// request adds no row. `name` is declared outside the transaction because the log entry needs it
// afterwards.
Response create_member(Ctx& ctx) {
  const MemberIn in = read_member(ctx.req);
  const Team& team = team_of(in.team_type);
  const std::string role = in.role_title.empty() ? team.default_role : in.role_title;
  std::string name;

  const std::int64_t id = ctx.write([&](Tx& tx) {
    const auto grid_id = checked_grid(tx, team, in.grid_id);
    std::string id_card, phone, gender;
    if (is_stationed(team) && !in.resident_id) {
      // A cadre from outside the village, entered by name.
      name = text::trim(in.name.value_or(""));
      if (name.empty()) throw ApiError(400, "请填写姓名");
      refuse_long_name(name);
      phone = text::cut(text::trim(in.phone.value_or("")), kPhoneChars);
      id_card = text::cut(in.id_card, kIdCardChars);
      gender = in.gender && !in.gender->empty() ? *in.gender : "未知";
      db::Params args = {team.key};
      // Only a cadre in office and without a resident link counts as a duplicate. A past term
      // under the same name doesn't block a new one.
      if (tx.query_one("SELECT id FROM committee_members WHERE team_type=%s AND resident_id IS NULL AND "
                       "is_current=1 AND " +
                           db::same_text(tx.engine(), "name", name, args) + " LIMIT 1",
                       args))
        throw ApiError(400, "该驻村干部已在任，请勿重复添加");
    } else {
      // Also reached by a stationed member who does have a resident link; that person is treated
      // like a member of any other team.
      if (!in.resident_id) throw ApiError(400, "请先选择户籍居民");
      auto r =
          tx.query_one("SELECT name, id_card, phone, gender FROM residents WHERE id=%s", {*in.resident_id});
      if (!r) throw ApiError(400, "所选居民不存在");
      // The roster copies the registry, whatever the body says.
      name = text::trim(text_of(*r, "name"));
      refuse_long_name(name);
      id_card = text::cut(text_of(*r, "id_card"), kIdCardChars);
      phone = text::cut(text_of(*r, "phone"), kPhoneChars);
      gender = text_of(*r, "gender").empty() ? "未知" : text_of(*r, "gender");
      db::Params args = {*in.resident_id};
      // The check is per team: resident 7 may be in office in both finance and grid, but a second
      // current entry in grid is refused.
      if (tx.query_one("SELECT id FROM committee_members WHERE resident_id=%s AND is_current=1 AND " +
                           team_condition(team, "team_type", args) + " LIMIT 1",
                       args))
        throw ApiError(400, "该居民已是在任成员，请勿重复添加");
    }
    return tx
        .exec(
            "INSERT INTO committee_members (resident_id, name, id_card, phone, gender, role_title, duty_desc, "
            "grid_id, team_type, term_start, term_end, is_current, address, remark, sort_order) "
            "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
            {nullable(in.resident_id), name, id_card, phone, gender, role, in.duty_desc, nullable(grid_id),
             team.key, nullable(in.term_start), nullable(in.term_end), in.is_current.value_or(true) ? 1 : 0,
             in.address, in.remark, in.sort_order})
        .lastrowid;
  });
  ctx.log("create", "committee_members", id, name);
  return json{{"id", id}};
}

// Replaces the row's details rather than merging them: a duty, grid, term date, address or remark
// left out of the body is cleared, and a missing sort order becomes 0. Role and state are the
// exceptions and fall back to what is stored.
Response update_member(Ctx& ctx) {
  const std::int64_t mid = ctx.req.path_int("mid");
  const MemberIn in = read_member(ctx.req);
  std::string name;

  ctx.write([&](Tx& tx) {
    const db::Row old = find_or_404(tx, "SELECT * FROM committee_members WHERE id=%s", {mid}, kNoMember);
    // The team and the linked resident stay as created.
    const Team& team = team_of(text_of(old, "team_type"));
    const std::string stored_role = text::trim(text_of(old, "role_title"));
    const std::string role = !in.role_title.empty() ? in.role_title
                             : !stored_role.empty() ? stored_role
                                                    : team.default_role;
    const auto grid_id = checked_grid(tx, team, in.grid_id);
    // Left out, the member's state stays: a save never brings a former
    // member back into office.
    const bool current = in.is_current.value_or(stored_current(old.value("is_current", json())));
    // The order follows the SET lists of both statements below, from `role_title` to `updated_at`.
    // The time is set here because the SQLite table has no automatic update of that column.
    db::Params common = {role,
                         in.duty_desc,
                         nullable(grid_id),
                         nullable(in.term_start),
                         nullable(in.term_end),
                         current ? 1 : 0,
                         in.address,
                         in.remark,
                         in.sort_order,
                         clock::now_text()};
    name = text_of(old, "name");
    // Only a cadre without a resident link can have name, phone and gender edited. For linked
    // members these fields of the body are ignored and the copied values stay.
    if (is_stationed(team) && !int_of(old, "resident_id")) {
      // A blank name keeps the stored one; the error comes only when both are blank.
      name = text::trim(in.name && !text::trim(*in.name).empty() ? *in.name : text_of(old, "name"));
      if (name.empty()) throw ApiError(400, "请填写姓名");
      refuse_long_name(name);
      const std::string phone = text::cut(text::trim(in.phone.value_or("")), kPhoneChars);
      std::string gender = in.gender && !in.gender->empty() ? *in.gender : text::trim(text_of(old, "gender"));
      if (gender.empty()) gender = "未知";
      // Three personal values, the ten common ones and the id make the fourteen placeholders, in
      // that order.
      db::Params args = {name, phone, gender};
      args.insert(args.end(), common.begin(), common.end());
      args.push_back(mid);
      tx.exec(
          "UPDATE committee_members SET name=%s, phone=%s, gender=%s, role_title=%s, duty_desc=%s, grid_id=%s, "
          "term_start=%s, term_end=%s, is_current=%s, address=%s, remark=%s, sort_order=%s, updated_at=%s "
          "WHERE id=%s",
          args);
      // Leaves only the transaction's function; the log entry and the answer below still follow.
      return;
    }
    common.push_back(mid);
    tx.exec(
        "UPDATE committee_members SET role_title=%s, duty_desc=%s, grid_id=%s, term_start=%s, term_end=%s, "
        "is_current=%s, address=%s, remark=%s, sort_order=%s, updated_at=%s WHERE id=%s",
        common);
  });
  ctx.log("update", "committee_members", mid, name);
  return json{{"ok", true}};
}

// Removes the row for good, whereas an update with `is_current` off keeps the past term. The name
// is read first because the log needs it after the row is gone.
Response delete_member(Ctx& ctx) {
  const std::int64_t mid = ctx.req.path_int("mid");
  const std::string name = ctx.write([&](Tx& tx) {
    const db::Row row = find_or_404(tx, "SELECT name FROM committee_members WHERE id=%s", {mid}, kNoMember);
    tx.exec("DELETE FROM committee_members WHERE id=%s", {mid});
    return text_of(row, "name");
  });
  ctx.log("delete", "committee_members", mid, name);
  return json{{"ok", true}};
}

}  // namespace

// The order matters: the table comes first, then the columns an older one lacks, and the indexes
// last, since two of them cover `team_type` and `grid_id`, which may just have been added.
void team_roster_migrations(db::Migrations& m) {
  m.add(db::create_table("committee_members.create", {kRosterSqlite}, {kRosterMysql}));
  // A roster table from before teams, duties and grids were kept.
  m.add(db::add_column(
      "committee_members.team_type", "committee_members", "team_type", "TEXT NOT NULL DEFAULT 'committee'",
      "VARCHAR(20) NOT NULL DEFAULT 'committee' COMMENT 'committee/stationed/finance/grid'"));
  m.add(db::add_column("committee_members.duty_desc", "committee_members", "duty_desc",
                       "TEXT NOT NULL DEFAULT ''", "VARCHAR(255) NOT NULL DEFAULT '' COMMENT '分工'"));
  m.add(db::add_column("committee_members.grid_id", "committee_members", "grid_id", "INTEGER DEFAULT NULL",
                       "INT UNSIGNED DEFAULT NULL COMMENT '网格员所在网格'"));
  // The server's indexes; the embedded file's rosters are a few dozen rows.
  for (const char* column : {"resident_id", "role_title", "team_type", "grid_id"}) {
    db::Step index = db::add_index(std::string("committee_members.idx_") + column, "committee_members",
                                   std::string("idx_") + column, column);
    index.only = db::Engine::mysql;
    m.add(std::move(index));
  }
}

// The `{mid}` in the paths must match the name that update and delete pass to `path_int`.
void team_roster_routes(Routes& r) {
  r.get("/api/committee_members", Gate::User, list_members);
  r.post("/api/committee_members", Gate::Write, create_member);
  r.put("/api/committee_members/{mid}", Gate::Write, update_member);
  r.del("/api/committee_members/{mid}", Gate::Write, delete_member);
}

}  // namespace tamsu::assistant
