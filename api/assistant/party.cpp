/*
 * Serves the party pages: a summary, the branches, the member roster and the yearly awards.
 * Members are only read here, except for the branch name they carry, which update_branch rewrites
 * together with the branch. Their state is stored as free text; kStoredState cleans it in SQL,
 * then where_state filters by it and StateCounts tallies it under the same rules, so rosters and
 * counts agree. Branch and award bodies are read and checked before a write block opens; the block
 * then does the lookups that need the database, writes, and the change is logged after it.
 */
#include "api/assistant/party.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/shared/archive_rules.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

constexpr const char* kNoBranch = "党支部不存在";
constexpr const char* kNoAward = "记录不存在";
// Used when the body gives no title; the column default in both table definitions below repeats
// the text, so change them together.
constexpr const char* kDefaultTitle = "优秀党员";
// The awardee's column; a longer name is refused before it reaches it.
constexpr std::size_t kAwardNameChars = 50;

// The column sizes are matched by the limits in read_award: 32 for id_card, 100 for party_branch
// and award_title, 50 for award_level and 255 for remark. Widening one means changing both places.
constexpr const char* kAwardsMysql =
    "CREATE TABLE IF NOT EXISTS party_excellent_awards ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "party_member_id INT UNSIGNED DEFAULT NULL COMMENT '党员档案', "
    "resident_id INT UNSIGNED DEFAULT NULL, "
    "name VARCHAR(50) NOT NULL DEFAULT '', "
    "id_card VARCHAR(32) NOT NULL DEFAULT '', "
    "party_branch VARCHAR(100) NOT NULL DEFAULT '' COMMENT '评选时所在支部', "
    "award_year INT NOT NULL DEFAULT 0, "
    "award_title VARCHAR(100) NOT NULL DEFAULT '优秀党员', "
    "award_level VARCHAR(50) NOT NULL DEFAULT '' COMMENT '村/镇/县', "
    "award_date DATE DEFAULT NULL, "
    "remark VARCHAR(255) NOT NULL DEFAULT '', "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), KEY idx_award_year (award_year), KEY idx_party_member_id (party_member_id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='优秀党员评选'";
// SQLite has no lengths on TEXT, so only the checks in the code bound the values here. It also has
// no ON UPDATE clause, so updated_at moves only because update_award writes it.
constexpr const char* kAwardsSqlite =
    "CREATE TABLE IF NOT EXISTS party_excellent_awards ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "party_member_id INTEGER DEFAULT NULL, "
    "resident_id INTEGER DEFAULT NULL, "
    "name TEXT NOT NULL DEFAULT '', "
    "id_card TEXT NOT NULL DEFAULT '', "
    "party_branch TEXT NOT NULL DEFAULT '', "
    "award_year INTEGER NOT NULL DEFAULT 0, "
    "award_title TEXT NOT NULL DEFAULT '优秀党员', "
    "award_level TEXT NOT NULL DEFAULT '', "
    "award_date TEXT DEFAULT NULL, "
    "remark TEXT NOT NULL DEFAULT '', "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";

// ---- shared readings ------------------------------------------------------

// A text stored trimmed, bounded by its column after trimming.
std::string trimmed_text(http::Fields& f, const std::string& name, std::size_t max_chars) {
  // Counted in characters, as MySQL counts a VARCHAR: a name of 100 Chinese characters fits its
  // column although it takes 300 bytes in UTF-8.
  const std::string v = text::trim(f.str_or(name, ""));
  if (text::char_count(v) > max_chars)
    f.fail(name, "不能超过 " + std::to_string(max_chars) + " 个字符", "value_error.any_str.max_length");
  return v;
}

// A filter value that applies only when it is all digits ("2024", "7").
std::optional<std::int64_t> digits_only(const std::string& raw) {
  const std::string s = text::trim(raw);
  // No value makes the callers leave the filter out, so a year of "2024年" lists all years instead
  // of failing. The length limit keeps std::stoll in range, as twelve digits reach 999999999999 at
  // most.
  if (s.empty() || s.size() > 12) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(s);
}

// Relies on the date text starting with a four-digit year, as in 2024-05-01.
int current_year() { return std::stoi(clock::today_text().substr(0, 4)); }

// The stored state as the alias table reads it (NULL and blanks as "").
constexpr const char* kStoredState = "TRIM(COALESCE(party_status, ''))";

// Members of a state: every stored text that normalises to it. The three
// rosters thus share out every member, whatever was typed or imported.
void where_state(Where& w, const std::string& state) {
  // 正式党员 is the state that takes the rest: it is matched by excluding the aliases of the others,
  // so a blank or unknown text counts as a full member, just as in the last branch of
  // StateCounts::add. The other states are matched by their own aliases.
  if (state != "正式党员") {
    const auto aliases = party_status_aliases(state);
    db::Params args(aliases.begin(), aliases.end());
    // One marker for each alias. The list has to hold at least one, since MySQL refuses an empty
    // IN ().
    w.add(std::string(kStoredState) + " IN (" + db::markers(args.size()) + ")", args);
    return;
  }
  db::Params others;
  for (const auto& s : party_statuses())
    if (s != state)
      for (const auto& a : party_status_aliases(s)) others.push_back(a);
  // The COALESCE in kStoredState matters most here: NULL NOT IN (...) yields NULL and not true, so
  // without it a member with no state would be missing from every roster.
  w.add(std::string(kStoredState) + " NOT IN (" + db::markers(others.size()) + ")", others);
}

// Fed with one SQL group at a time. add() normalises the text before choosing a count, so several
// spellings of one state add up in the same place, and what fits neither of the two named states
// goes to `full`.
struct StateCounts {
  std::int64_t full = 0, probation = 0, activist = 0;
  void add(const std::string& stored, std::int64_t n) {
    const std::string state = normalize_party_status(stored);
    if (state == "预备党员")
      probation += n;
    else if (state == "入党积极分子")
      activist += n;
    else
      full += n;
  }
};

// A member or award as answered: dates as text, numbers masked unless plain.
json answer_row(db::Row row, bool plain) {
  // The contains checks let one function serve both tables: awards have no phone column, and
  // masking it regardless would put a phone key into their answers.
  if (row.contains("id_card")) row["id_card"] = auth::mask_id_card(text_of(row, "id_card"), plain);
  if (row.contains("phone")) row["phone"] = auth::mask_phone(text_of(row, "phone"), plain);
  form::format_dates(row);
  return row;
}

// ---- summary --------------------------------------------------------------

Response party_summary(Ctx& ctx) {
  // SQL returns one row for each cleaned spelling and StateCounts folds them into the three
  // states, so the number of rows handled depends on the spellings in use and not on the number of
  // members.
  return ctx.read([&](db::Connection& c) {
    StateCounts counts;
    std::int64_t members = 0;
    for (const auto& row : c.query(std::string("SELECT ") + kStoredState +
                                   " AS s, COUNT(*) AS n FROM party_members GROUP BY " + kStoredState)) {
      const std::int64_t n = int_of(row, "n").value_or(0);
      counts.add(text_of(row, "s"), n);
      // Summed from the same groups, so the total equals the three state counts together without
      // another query.
      members += n;
    }
    // Runs a query whose single figure is named n; no row or no number counts as 0.
    const auto count = [&](const std::string& sql, const db::Params& args = {}) {
      auto row = c.query_one(sql, args);
      return row ? int_of(*row, "n").value_or(0) : 0;
    };
    return json{
        {"branches", count("SELECT COUNT(*) AS n FROM party_branches")},
        {"members_total", members},
        {"full_members", counts.full},
        {"probationers", counts.probation},
        {"activists", counts.activist},
        {"awards_this_year",
         count("SELECT COUNT(*) AS n FROM party_excellent_awards WHERE award_year=%s", {current_year()})},
        {"awards_total", count("SELECT COUNT(*) AS n FROM party_excellent_awards")},
        {"statuses", party_statuses()}};
  });
}

// ---- branches -------------------------------------------------------------

struct BranchIn {
  std::string name, code, secretary_name, phone, address, remark;
  std::int64_t sort_order = 0;
};

// Shared by create and update, so an update replaces the whole branch: a text left out of the body
// is stored empty. The name is required only after f.check(), so field errors are reported first.
BranchIn read_branch(const Request& req) {
  http::Fields f(req);
  BranchIn b;
  b.name = trimmed_text(f, "name", 100);
  b.code = trimmed_text(f, "code", 30);
  b.secretary_name = trimmed_text(f, "secretary_name", 50);
  b.phone = trimmed_text(f, "phone", 30);
  b.address = trimmed_text(f, "address", 255);
  b.remark = trimmed_text(f, "remark", 255);
  b.sort_order = form::whole(f, "sort_order", 0);
  f.check();
  if (b.name.empty()) throw ApiError(400, "请填写党支部名称");
  return b;
}

// Names compare byte for byte on both engines, as the registry's codes do.
void refuse_taken_name(db::Connection& c, const std::string& name, std::optional<std::int64_t> except) {
  // Both callers run this inside the write block that stores the name, so the check and the write
  // stay together. `except` is the branch being updated; without it, saving a branch under its
  // unchanged name would find itself.
  db::Params args;
  std::string sql = "SELECT id FROM party_branches WHERE " + db::same_text(c.engine(), "name", name, args);
  if (except) {
    sql += " AND id<>%s";
    args.push_back(*except);
  }
  if (c.query_one(sql + " LIMIT 1", args)) throw ApiError(400, "党支部名称已存在");
}

Response list_branches(Ctx& ctx) {
  Where w;
  w.contains_any(text::trim(ctx.req.query_text("q")), {"name", "code", "secretary_name", "phone"});
  return ctx.read([&](db::Connection& c) {
    // The counts of all branches come from one grouped query and are looked up below, which spares
    // a query for each branch. Members without a branch are left out.
    std::map<std::int64_t, StateCounts> counts;
    for (const auto& row :
         c.query(std::string("SELECT party_branch_id, ") + kStoredState +
                 " AS s, COUNT(*) AS n FROM party_members WHERE party_branch_id IS NOT NULL "
                 "GROUP BY party_branch_id, " +
                 kStoredState))
      if (auto bid = int_of(row, "party_branch_id"))
        counts[*bid].add(text_of(row, "s"), int_of(row, "n").value_or(0));

    json items = json::array();
    for (auto row :
         c.query("SELECT * FROM party_branches" + w.sql() + " ORDER BY sort_order, id", w.args())) {
      // operator[] creates an entry of zeros for a branch that has no members, so it is listed
      // with counts of 0.
      const StateCounts n = counts[int_of(row, "id").value_or(0)];
      form::format_dates(row);
      row["member_count"] = n.full + n.probation + n.activist;
      row["full_count"] = n.full;
      row["probation_count"] = n.probation;
      row["activist_count"] = n.activist;
      items.push_back(std::move(row));
    }
    // The list is not paged, so the total is simply the number of items. It is taken before
    // `items` is moved into the answer.
    const auto total = static_cast<std::int64_t>(items.size());
    return json{{"items", std::move(items)}, {"total", total}};
  });
}

Response create_branch(Ctx& ctx) {
  const BranchIn b = read_branch(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    refuse_taken_name(tx, b.name, std::nullopt);
    return tx
        .exec(
            "INSERT INTO party_branches (name, code, secretary_name, phone, address, remark, sort_order) "
            "VALUES (%s, %s, %s, %s, %s, %s, %s)",
            {b.name, b.code, b.secretary_name, b.phone, b.address, b.remark, b.sort_order})
        .lastrowid;
  });
  ctx.log("create", "party_branches", id, b.name);
  return json{{"id", id}};
}

// Changes the branch and its members' copy of the name in one write block, so the two do not drift
// apart. Awards are left alone: they keep the branch name as it was stored with them.
Response update_branch(Ctx& ctx) {
  const std::int64_t bid = ctx.req.path_int("bid");
  const BranchIn b = read_branch(ctx.req);
  ctx.write([&](Tx& tx) {
    // Comes before the name check, so a missing branch answers 404 even when the name is also
    // taken.
    find_or_404(tx, "SELECT id FROM party_branches WHERE id=%s", {bid}, kNoBranch);
    refuse_taken_name(tx, b.name, bid);
    tx.exec(
        "UPDATE party_branches SET name=%s, code=%s, secretary_name=%s, phone=%s, address=%s, remark=%s, "
        "sort_order=%s, updated_at=%s WHERE id=%s",
        {b.name, b.code, b.secretary_name, b.phone, b.address, b.remark, b.sort_order, clock::now_text(),
         bid});
    // The members carry the branch's name beside its id.
    tx.exec("UPDATE party_members SET party_branch=%s WHERE party_branch_id=%s", {b.name, bid});
  });
  ctx.log("update", "party_branches", bid, b.name);
  return json{{"ok", true}};
}

Response delete_branch(Ctx& ctx) {
  const std::int64_t bid = ctx.req.path_int("bid");
  const std::string name = ctx.write([&](Tx& tx) {
    // The name is read before the row goes, because the log entry after the block still needs it.
    const db::Row branch = find_or_404(tx, "SELECT name FROM party_branches WHERE id=%s", {bid}, kNoBranch);
    // One member in any state is enough to refuse; deleting the branch anyway would leave that
    // member's party_branch_id pointing at nothing.
    if (tx.query_one("SELECT id FROM party_members WHERE party_branch_id=%s LIMIT 1", {bid}))
      throw ApiError(400, "支部下仍有党员/积极分子，请先调整后再删除");
    tx.exec("DELETE FROM party_branches WHERE id=%s", {bid});
    return text_of(branch, "name");
  });
  ctx.log("delete", "party_branches", bid, name);
  return json{{"ok", true}};
}

// ---- the member roster ----------------------------------------------------

Response list_members(Ctx& ctx) {
  const Request& req = ctx.req;
  Where w;
  w.contains_any(text::trim(req.query_text("q")),
                 {"name", "id_card", "phone", "party_branch", "duty", "introducer"});
  const std::string status = text::trim(req.query_text("status"));
  // The requested state is normalised as well, so a filter given as an alias reaches the same
  // roster. An empty value or 全部 adds no condition.
  if (!status.empty() && status != "全部") where_state(w, normalize_party_status(status));
  if (auto bid = digits_only(req.query_text("branch_id"))) w.equals("party_branch_id", *bid);
  const Page page = Page::from(req, 50, 500);
  const bool plain = ctx.plain();

  return ctx.read([&](db::Connection& c) {
    // Sorted by the branch name the member carries, then by the state as stored, before it is
    // normalised below. The unique id settles what is left, so equal rows keep their order from
    // page to page.
    auto p = paged(c, "SELECT *", " FROM party_members" + w.sql(), w.args(),
                   "party_branch, party_status, id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) {
      // Answered in its normalised form, so a row shows the state it is filtered and counted
      // under.
      row["party_status"] = normalize_party_status(text_of(row, "party_status"));
      items.push_back(answer_row(std::move(row), plain));
    }
    return json{
        {"items", std::move(items)}, {"total", p.total}, {"page", page.number}, {"page_size", page.size}};
  });
}

// ---- awards ---------------------------------------------------------------

struct AwardIn {
  // Both links are optional: an award may go to someone without a member record, given by name
  // alone.
  std::optional<std::int64_t> party_member_id, resident_id;
  std::string name, id_card, party_branch, award_title, award_level, remark;
  std::int64_t award_year = 0;
  std::optional<std::string> award_date;

  db::Params values() const {
    // Ten values in the order of the columns from party_member_id to remark. The INSERT and the
    // UPDATE both rely on that order, and the UPDATE adds two of its own after them.
    return {nullable(party_member_id),
            nullable(resident_id),
            name,
            id_card,
            party_branch,
            award_year,
            award_title,
            award_level,
            nullable(award_date),
            remark};
  }
};

AwardIn read_award(const Request& req) {
  http::Fields f(req);
  AwardIn a;
  a.party_member_id = form::id(f, "party_member_id");
  a.resident_id = form::id(f, "resident_id");
  // Not bounded here, because create_award may still take the name from the member record;
  // refuse_long_name checks it once it is final.
  a.name = text::trim(f.str_or("name", ""));
  a.id_card = trimmed_text(f, "id_card", 32);
  a.party_branch = trimmed_text(f, "party_branch", 100);
  // A year that is no number is the caller's mistake, never year 0.
  a.award_year = form::whole(f, "award_year", 0);
  a.award_title = trimmed_text(f, "award_title", 100);
  a.award_level = trimmed_text(f, "award_level", 50);
  a.award_date = form::date(f, "award_date");
  a.remark = trimmed_text(f, "remark", 255);
  f.check();
  // A missing year reads as 0 and becomes the current one. A 0 that was actually sent goes the
  // same way, so the stored year is not 0.
  if (a.award_year == 0) a.award_year = current_year();
  if (a.award_title.empty()) a.award_title = kDefaultTitle;
  return a;
}

// Throws at once instead of noting a field error, since the name may come from the member record,
// when the body has long been read. A name of 50 characters passes, one of 51 does not.
void refuse_long_name(const std::string& name) {
  if (text::char_count(name) > kAwardNameChars)
    throw ApiError(400, "姓名不能超过 " + std::to_string(kAwardNameChars) + " 个字符");
}

Response list_awards(Ctx& ctx) {
  const Request& req = ctx.req;
  Where w;
  w.contains_any(text::trim(req.query_text("q")), {"name", "id_card", "party_branch", "award_title"});
  if (auto year = digits_only(req.query_text("year"))) w.equals("award_year", *year);
  const Page page = Page::from(req, 50, 500);
  const bool plain = ctx.plain();

  return ctx.read([&](db::Connection& c) {
    // The latest year comes first, and within a year the award entered last.
    auto p = paged(c, "SELECT *", " FROM party_excellent_awards" + w.sql(), w.args(),
                   "award_year DESC, id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) items.push_back(answer_row(std::move(row), plain));
    return json{
        {"items", std::move(items)}, {"total", p.total}, {"page", page.number}, {"page_size", page.size}};
  });
}

// `a` is completed inside the write block and used again for the log, so the entry names the
// awardee even when the body gave only a member id.
Response create_award(Ctx& ctx) {
  AwardIn a = read_award(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    // Copied into the award and not joined when it is read, so later changes to the member do not
    // reach awards already given. What the body did supply is kept, even where it differs from the
    // member record.
    if (a.party_member_id) {
      auto member =
          tx.query_one("SELECT resident_id, name, id_card, party_branch FROM party_members WHERE id=%s",
                       {*a.party_member_id});
      if (!member) throw ApiError(400, "党员档案不存在");
      // The member's details fill in what the clerk left empty.
      if (a.name.empty()) a.name = text::trim(text_of(*member, "name"));
      if (a.id_card.empty()) a.id_card = text::trim(text_of(*member, "id_card"));
      if (a.party_branch.empty()) a.party_branch = text::trim(text_of(*member, "party_branch"));
      if (!a.resident_id) a.resident_id = int_of(*member, "resident_id");
    }
    // Checked only after the filling in, so a member id alone is enough. A member whose own name
    // is blank is still refused.
    if (a.name.empty()) throw ApiError(400, "请填写姓名或选择党员");
    refuse_long_name(a.name);
    return tx
        .exec(
            "INSERT INTO party_excellent_awards (party_member_id, resident_id, name, id_card, party_branch, "
            "award_year, award_title, award_level, award_date, remark) "
            "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
            a.values())
        .lastrowid;
  });
  ctx.log("create", "party_excellent_awards", id,
          std::to_string(a.award_year) + a.award_title + ":" + a.name);
  return json{{"id", id}};
}

// Does not consult the member record, so nothing is filled in and the name has to be in the body.
// That is why both name checks can run before the write block opens.
Response update_award(Ctx& ctx) {
  const std::int64_t aid = ctx.req.path_int("aid");
  const AwardIn a = read_award(ctx.req);
  if (a.name.empty()) throw ApiError(400, "请填写姓名");
  refuse_long_name(a.name);
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM party_excellent_awards WHERE id=%s", {aid}, kNoAward);
    // Twelve arguments: the ten of values(), then the time and the id for the last two markers.
    db::Params args = a.values();
    args.push_back(clock::now_text());
    args.push_back(aid);
    tx.exec(
        "UPDATE party_excellent_awards SET party_member_id=%s, resident_id=%s, name=%s, id_card=%s, "
        "party_branch=%s, award_year=%s, award_title=%s, award_level=%s, award_date=%s, remark=%s, "
        "updated_at=%s WHERE id=%s",
        args);
  });
  ctx.log("update", "party_excellent_awards", aid, a.name);
  return json{{"ok", true}};
}

Response delete_award(Ctx& ctx) {
  const std::int64_t aid = ctx.req.path_int("aid");
  const std::string name = ctx.write([&](Tx& tx) {
    // One query serves two ends: it answers 404 for a missing award and keeps the name for the log
    // entry after the row is gone.
    const db::Row award =
        find_or_404(tx, "SELECT name FROM party_excellent_awards WHERE id=%s", {aid}, kNoAward);
    tx.exec("DELETE FROM party_excellent_awards WHERE id=%s", {aid});
    return text_of(award, "name");
  });
  ctx.log("delete", "party_excellent_awards", aid, name);
  return json{{"ok", true}};
}

}  // namespace

// SQLite cannot declare a plain index inside CREATE TABLE, so its index on the year is a second
// statement, while MySQL has it as a KEY in the table. IF NOT EXISTS lets each statement pass over
// what is already there.
void party_migrations(db::Migrations& m) {
  m.add(db::create_table(
      "party_excellent_awards.create",
      {kAwardsSqlite,
       "CREATE INDEX IF NOT EXISTS party_excellent_awards_idx_year ON party_excellent_awards (award_year)"},
      {kAwardsMysql}));
}

// Reading asks for Gate::User, and each route that changes data for Gate::Write. Members have only
// the listing; no route here adds, edits or removes them.
void party_routes(Routes& r) {
  r.get("/api/party/summary", Gate::User, party_summary);
  r.get("/api/party-branches", Gate::User, list_branches);
  r.post("/api/party-branches", Gate::Write, create_branch);
  r.put("/api/party-branches/{bid}", Gate::Write, update_branch);
  r.del("/api/party-branches/{bid}", Gate::Write, delete_branch);
  r.get("/api/party/members", Gate::User, list_members);
  r.get("/api/party-awards", Gate::User, list_awards);
  r.post("/api/party-awards", Gate::Write, create_award);
  r.put("/api/party-awards/{aid}", Gate::Write, update_award);
  r.del("/api/party-awards/{aid}", Gate::Write, delete_award);
}

}  // namespace tamsu::assistant
