#include "api/accounts/accounts.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/core/fields.h"
#include "api/shared/passwords.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::accounts {

using auth::hash_password;
using text::timestamp_text;

namespace {

const std::vector<std::string> kRoles = {"admin", "staff", "viewer"};
constexpr std::size_t kMinPassword = 6;
constexpr std::size_t kMinPin = 4;
// users.username and users.display_name are varchar(64): MariaDB refuses a
// longer value while SQLite would keep it, so both engines refuse it up front.
constexpr std::size_t kMaxName = 64;

const json kNull = nullptr;

const json& column(const db::Row& row, const char* name) {
  auto it = row.find(name);
  return it == row.end() ? kNull : *it;
}

// An integer column that may be null: 0 then.
std::int64_t int_or_zero(const json& v) { return int_of(v).value_or(0); }

std::string team_label(const std::string& team_type) {
  static const std::pair<const char*, const char*> kLabels[] = {
      {"committee", "村委"}, {"stationed", "驻村"}, {"finance", "理财"}, {"grid", "网格员"}};
  for (const auto& [code, label] : kLabels)
    if (team_type == code) return label;
  return "";
}

// A roster member's team type; rows from before team types were kept are
// committee members.
std::string team_type_of(const json& v) { return v.is_null() ? "committee" : text_of(v); }

std::string cadre_label(const json& name, const json& role_title, const json& team_type) {
  const std::string n = text::trim(text_of(name));
  if (n.empty()) return "";
  const std::string r = text::trim(text_of(role_title));
  const std::string t = team_label(team_type_of(team_type));
  if (!t.empty() && !r.empty()) return t + "·" + r + " " + n;
  if (!r.empty()) return r + " " + n;
  return n;
}

// ---- the account list --------------------------------------------------

// The account list with each account's bound roster member.
constexpr const char* kAccountList =
    "SELECT u.id, u.username, u.display_name, u.role, u.status, u.created_at, u.is_reimburse_clerk, "
    "CASE WHEN u.portal_pin_hash IS NULL OR u.portal_pin_hash='' THEN 0 ELSE 1 END AS has_portal_pin, "
    "u.committee_member_id, m.id AS cadre_id, m.name AS cadre_name, m.role_title AS cadre_role, "
    "m.team_type AS cadre_team_type "
    "FROM users u LEFT JOIN committee_members m ON m.id=u.committee_member_id ORDER BY u.id";

json account_item(const db::Row& row) {
  const std::int64_t member_id = int_or_zero(column(row, "committee_member_id"));
  const bool bound = member_id > 0;
  const bool member_found = bound && !column(row, "cadre_id").is_null();
  json item = {
      {"id", row.at("id")},
      {"username", row.at("username")},
      {"display_name", row.at("display_name")},
      {"role", row.at("role")},
      {"status", row.at("status")},
      {"created_at", timestamp_text(row.at("created_at"))},
      {"is_reimburse_clerk", int_or_zero(column(row, "is_reimburse_clerk")) != 0 ? 1 : 0},
      {"has_portal_pin", int_or_zero(column(row, "has_portal_pin")) != 0 ? 1 : 0},
      {"committee_member_id", bound ? json(member_id) : kNull},
      {"cadre_name", member_found ? column(row, "cadre_name") : kNull},
      {"cadre_role", member_found ? column(row, "cadre_role") : kNull},
      {"cadre_team_type", member_found ? json(team_type_of(column(row, "cadre_team_type"))) : kNull},
      {"cadre_label", member_found ? cadre_label(column(row, "cadre_name"), column(row, "cadre_role"),
                                                 column(row, "cadre_team_type"))
                                   : ""},
  };
  return item;
}

// ---- committee members -------------------------------------------------

struct Member {
  std::int64_t id = 0;
  std::string name;  // trimmed
};

// The member a request names, or nothing for null, 0, "" or blanks.
std::optional<std::int64_t> member_ref(const json& v) {
  if (v.is_null()) return std::nullopt;
  std::optional<std::int64_t> id;
  if (v.is_number_integer()) {
    id = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) id = static_cast<std::int64_t>(d);
  } else if (v.is_string()) {
    const std::string s = text::trim(v.get<std::string>());
    if (s.empty()) return std::nullopt;
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc() && p == s.data() + s.size()) id = n;
  }
  if (!id) throw ApiError(400, "村干部无效");
  if (*id == 0) return std::nullopt;
  return id;
}

std::optional<Member> find_member(db::Connection& c, std::optional<std::int64_t> ref) {
  if (!ref) return std::nullopt;
  const std::optional<db::Row> row =
      c.query_one("SELECT id, name, role_title, team_type FROM committee_members WHERE id=%s", {*ref});
  if (!row) throw ApiError(400, "所选村干部不存在");
  return Member{int_or_zero(row->at("id")), text::trim(text_of(column(*row, "name")))};
}

// Refuses a member already bound to an account other than `self`.
void ensure_member_free(db::Connection& c, const Member& member, std::optional<std::int64_t> self) {
  const std::optional<db::Row> other =
      self ? c.query_one("SELECT username FROM users WHERE committee_member_id=%s AND id<>%s LIMIT 1",
                         {member.id, *self})
           : c.query_one("SELECT username FROM users WHERE committee_member_id=%s LIMIT 1", {member.id});
  if (other) throw ApiError(400, "该村干部已绑定账号「" + text_of(column(*other, "username")) + "」");
}

// ---- body rules shared by both writing routes ---------------------------

bool is_text(const json& v) { return v.is_string() || v.is_number(); }

// A password or PIN is stored as typed or not at all.
void storable(http::Fields& f, const std::string& name, const std::optional<std::string>& value) {
  if (!value) return;
  const std::string why = auth::password_refusal(*value);
  if (!why.empty()) f.fail(name, why, "value_error.password");
}

void max_length(http::Fields& f, const std::string& name, const std::string& value) {
  if (text::char_count(value) > kMaxName)
    f.fail(name, "至多 " + std::to_string(kMaxName) + " 个字符", "value_error.any_str.max_length");
}

// ---- creating ------------------------------------------------------------

struct NewAccount {
  std::string username;
  std::string password_hash;
  std::string display_name;
  std::string role;
  int clerk = 0;
  std::string pin_hash;
  std::optional<std::int64_t> member_id;
};

bool is_duplicate(const db::IntegrityError& e) {
  const std::string m = text::to_lower(e.what());
  return m.find("unique") != std::string::npos || m.find("duplicate") != std::string::npos;
}

// A taken user name is the unique key's refusal, also when another request
// took the name meanwhile.
std::int64_t insert_account(db::Connection& c, const NewAccount& a) {
  try {
    return c
        .exec(
            "INSERT INTO users (username, password_hash, display_name, role, is_reimburse_clerk, "
            "portal_pin_hash, committee_member_id) VALUES (%s, %s, %s, %s, %s, %s, %s)",
            {a.username, a.password_hash, a.display_name, a.role, a.clerk, a.pin_hash,
             a.member_id ? json(*a.member_id) : kNull})
        .lastrowid;
  } catch (const db::IntegrityError& e) {
    if (is_duplicate(e)) throw ApiError(400, "用户名已存在");
    throw;
  }
}

Response list_accounts(Ctx& ctx) {
  json items = json::array();
  ctx.read([&](db::Connection& c) {
    for (const auto& row : c.query(kAccountList)) items.push_back(account_item(row));
  });
  return json{{"items", items}};
}

Response create_account(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string sent_username = f.req_str("username");
  const std::string password = auth::entered_password(f.req_str("password"));
  const std::string display_name_in = f.str_or("display_name", "");
  const std::optional<std::string> role = f.opt_str("role");
  const bool clerk = f.bool_or("is_reimburse_clerk", false);
  const std::optional<std::string> pin_in = f.opt_str("portal_pin");
  const json member_in = f.raw("committee_member_id");

  const std::string username = text::trim(sent_username);
  // A blank name could never sign in: sign-in looks accounts up by the trimmed name.
  if (is_text(f.raw("username")) && username.empty())
    f.fail("username", "不能为空", "value_error.any_str.min_length");
  max_length(f, "username", username);
  max_length(f, "display_name", text::trim(display_name_in));
  if (is_text(f.raw("password"))) f.min_length("password", password, kMinPassword);
  storable(f, "password", password);
  f.one_of("role", role, kRoles);
  f.min_length("portal_pin", pin_in, kMinPin);
  storable(f, "portal_pin", pin_in);
  f.check();

  const std::string pin = text::trim(pin_in.value_or(""));
  if (clerk && pin.empty()) throw ApiError(400, "报账员必须设置二次密码（至少4位）");
  // The length rule counts the PIN as stored (trimmed), as a change of PIN does.
  if (!pin.empty() && text::char_count(pin) < kMinPin) throw ApiError(400, "二次密码至少4位");
  const std::optional<std::int64_t> ref = member_ref(member_in);

  NewAccount a;
  a.username = username;
  a.role = role.value_or("staff");
  a.clerk = clerk ? 1 : 0;
  // bcrypt costs a fifth of a second: hash before the write lock is taken.
  a.password_hash = hash_password(password);
  a.pin_hash = pin.empty() ? "" : hash_password(pin);

  const std::int64_t id = ctx.write([&](Tx& tx) {
    const std::optional<Member> member = find_member(tx, ref);
    a.display_name = text::trim(display_name_in);
    if (a.display_name.empty() && member) a.display_name = member->name;
    if (a.display_name.empty()) a.display_name = username;
    if (member) {
      ensure_member_free(tx, *member, std::nullopt);
      a.member_id = member->id;
    }
    return insert_account(tx, a);
  });
  ctx.log("create", "user", id, sent_username);
  return json{{"id", id}};
}

// ---- changing ------------------------------------------------------------

struct Target {
  std::string display_name;
  bool has_pin = false;
};

std::optional<Target> load_target(db::Connection& c, std::int64_t uid) {
  const std::optional<db::Row> row =
      c.query_one("SELECT id, display_name, portal_pin_hash FROM users WHERE id=%s", {uid});
  if (!row) return std::nullopt;
  return Target{text_of(column(*row, "display_name")),
                !text::trim(text_of(column(*row, "portal_pin_hash"))).empty()};
}

using Changes = std::vector<std::pair<const char*, json>>;

// One statement for every change; column names come from the fixed list the
// handler builds, never from the request.
void apply_changes(db::Connection& c, std::int64_t uid, const Changes& changes) {
  std::string sets;
  db::Params args;
  for (const auto& [name, value] : changes) {
    if (!sets.empty()) sets += ", ";
    sets += name;
    sets += "=%s";
    args.push_back(value);
  }
  args.push_back(uid);
  c.exec("UPDATE users SET " + sets + " WHERE id=%s", args);
}

Response update_account(Ctx& ctx) {
  const std::int64_t uid = ctx.req.path_int("uid");
  http::Fields f(ctx.req);
  // Fields sent as null count as not sent; only the member field tells the two apart.
  const std::optional<std::string> display_name = f.opt_str("display_name");
  const std::optional<std::string> role = f.opt_str("role");
  const std::optional<std::int64_t> status = f.opt_int("status");
  const std::optional<std::string> password_sent = f.opt_str("password");
  const std::optional<std::string> password =
      password_sent ? std::optional<std::string>(auth::entered_password(*password_sent)) : std::nullopt;
  const std::optional<bool> clerk = f.opt_bool("is_reimburse_clerk");
  const std::optional<std::string> pin_in = f.opt_str("portal_pin");
  const bool member_sent = f.has("committee_member_id");
  if (display_name) max_length(f, "display_name", *display_name);
  f.one_of("role", role, kRoles);
  f.min_length("password", password, kMinPassword);
  storable(f, "password", password);
  f.min_length("portal_pin", pin_in, kMinPin);
  storable(f, "portal_pin", pin_in);
  f.check();

  const std::string pin = text::trim(pin_in.value_or(""));
  // bcrypt costs a fifth of a second: hash before the write lock is taken.
  const std::optional<std::string> password_hash =
      password ? std::optional<std::string>(hash_password(*password)) : std::nullopt;
  const std::optional<std::string> pin_hash =
      text::char_count(pin) >= kMinPin ? std::optional<std::string>(hash_password(pin)) : std::nullopt;
  const UserId caller = ctx.uid();

  const bool changed = ctx.write([&](Tx& tx) {
    const std::optional<Target> target = load_target(tx, uid);
    if (!target) throw ApiError(404, "用户不存在");
    if (caller == uid) {
      if (status && *status == 0) throw ApiError(400, "不能停用当前登录账号");
      if (role && *role != "admin") throw ApiError(400, "不能取消自己的管理员角色");
    }

    Changes changes;
    if (display_name) changes.emplace_back("display_name", *display_name);
    if (role) changes.emplace_back("role", *role);
    if (status) changes.emplace_back("status", *status != 0 ? 1 : 0);
    if (password_hash) changes.emplace_back("password_hash", *password_hash);
    if (clerk) {
      if (*clerk && pin.empty() && !target->has_pin)
        throw ApiError(400, "设为报账员时请填写二次密码（至少4位）");
      changes.emplace_back("is_reimburse_clerk", *clerk ? 1 : 0);
    }
    // A blank PIN leaves the stored one: a clerk's PIN cannot be cleared here.
    if (!pin.empty()) {
      if (!pin_hash) throw ApiError(400, "二次密码至少4位");
      changes.emplace_back("portal_pin_hash", *pin_hash);
    }
    if (member_sent) {
      const std::optional<Member> member = find_member(tx, member_ref(f.raw("committee_member_id")));
      if (member) ensure_member_free(tx, *member, uid);
      changes.emplace_back("committee_member_id", member ? json(member->id) : kNull);
      if (member && !display_name && text::trim(target->display_name).empty() && !member->name.empty())
        changes.emplace_back("display_name", member->name);
    }

    if (changes.empty()) return false;
    apply_changes(tx, uid, changes);
    return true;
  });
  if (changed) ctx.log("update", "user", uid);
  return json{{"ok", true}};
}

}  // namespace

void account_migrations(db::Migrations& m) {
  // Fixed definitions: no part of these statements comes from a request.
  m.add(db::add_column("users.committee_member_id", "users", "committee_member_id", "INTEGER DEFAULT NULL",
                       "INT UNSIGNED DEFAULT NULL COMMENT '绑定村干部'"));
  m.add(db::add_column("users.is_reimburse_clerk", "users", "is_reimburse_clerk",
                       "INTEGER NOT NULL DEFAULT 0", "TINYINT(1) NOT NULL DEFAULT 0 COMMENT '报账员'"));
  m.add(db::add_column("users.portal_pin_hash", "users", "portal_pin_hash",
                       "VARCHAR(255) NOT NULL DEFAULT ''",
                       "VARCHAR(255) NOT NULL DEFAULT '' COMMENT '账本/报账二次密码'"));
  // Every administrator becomes a reimbursement clerk once. Databases that
  // had this done before carry the marker in app_settings.
  m.add(db::data_fix("users.admins_are_clerks", [](db::Connection& c) {
    if (c.query_one("SELECT v FROM app_settings WHERE k=%s", {"reimburse_clerk_flag_v1"})) return;
    c.exec(
        "UPDATE users SET is_reimburse_clerk=1 "
        "WHERE role=%s AND (is_reimburse_clerk=0 OR is_reimburse_clerk IS NULL)",
        {"admin"});
    c.exec("INSERT IGNORE INTO app_settings (k, v) VALUES (%s, %s)", {"reimburse_clerk_flag_v1", "1"});
  }));
}

void account_routes(Routes& r) {
  r.get("/api/users", Gate::Admin, list_accounts);
  r.post("/api/users", Gate::Admin, create_account);
  r.put("/api/users/{uid}", Gate::Admin, update_account);
}

}  // namespace tamsu::accounts
