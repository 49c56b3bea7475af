/*
 * Moves each clerk's expense claims through five ordered stages and writes a date column for each
 * stage entered. Handlers read and check the request body first, then do their database work
 * inside one read or write block, so a thrown ApiError abandons the whole change. Several pending
 * claims can be combined into one invoice row; they become its details through parent_id and
 * follow it from stage to stage, while lists, totals and single-claim routes start from top-level
 * rows. Claims refer to their cost item by its text, which is why renaming or deleting an item has
 * to look at the claims.
 */
#include "api/assistant/reimbursements.h"

#include <algorithm>
#include <set>

#include "api/assistant/finance_money.h"
#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/shared/form_values.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

constexpr const char* kNoClaim = "记录不存在";
constexpr const char* kNoItem = "费用项不存在";
constexpr const char* kChanged = "状态已变更，请刷新";
constexpr const char* kBundleChanged = "部分记录不是待报账或已变更，请刷新后重试";
constexpr const char* kNeedsProject = "该费用项需关联项目。项目资料库尚未完善，暂不能报账。";
// These two limits match the MySQL columns: VARCHAR(64) for an item's name and a claim's category,
// VARCHAR(255) for summary and note. SQLite's TEXT sets no length, so the cut here gives both
// engines the same bound.
constexpr std::size_t kNameChars = 64;
constexpr std::size_t kTextChars = 255;
// More ids than any clerk ticks at once; a bound keeps the statement's
// markers within what either engine takes.
constexpr std::size_t kMaxBundle = 1000;

struct Stage {
  const char* key;
  const char* label;
  const char* date_column;  // a fixed name, spliced into the statements
  // The action that leaves this stage. It is empty for the last one, and claim_summary leaves
  // empty labels out of its answer.
  const char* advance_label;
};

// The order is the workflow: advance_claim and retreat_claim go to the neighbouring index, so
// inserting or reordering a stage changes where claims move. The keys are the texts stored in the
// status column, and each date column holds the day its stage was entered. Advancing from
// "invoiced" (1) goes to index 2, storing "counted" and filling counted_at.
constexpr Stage kStages[] = {
    {"pending", "待报账", "registered_at", "开票"},
    {"invoiced", "已开票", "invoiced_at", "统计"},
    {"counted", "已统计", "counted_at", "报账"},
    {"claimed", "已报账", "claimed_at", "支付"},
    {"paid", "已支付", "paid_at", ""},
};
constexpr int kStageCount = static_cast<int>(std::size(kStages));

// The stage's place, or -1 for a key that names none.
int stage_index(const std::string& key) {
  for (int i = 0; i < kStageCount; ++i)
    if (key == kStages[i].key) return i;
  return -1;
}

// Shared by own_claim and list_claims, so rows from either carry what later code reads: the stage
// dates for claim_item, is_bundle for the edit rules and parent_id for grouping details.
constexpr const char* kClaimColumns =
    "id, created_by, status, occur_date, category, amount, summary, note, project_id, is_bundle, parent_id, "
    "registered_at, invoiced_at, counted_at, claimed_at, paid_at, created_at, updated_at";

// Evens out what the two engines return for the same claim: stage dates become date text, the
// amount goes through money() and is_bundle becomes the number 0 or 1. list_claims depends on that
// last form when it compares the field with 1.
json claim_item(db::Row row) {
  form::format_dates(row);
  for (const Stage& s : kStages) row[s.date_column] = text::date_text(row.value(s.date_column, json()));
  row["amount"] = money(number_or_zero(row["amount"]));
  row["is_bundle"] = flag_of(row.value("is_bundle", json())) ? 1 : 0;
  for (const char* key : {"category", "summary", "note"}) row[key] = text_of(row, key);
  return row;
}

// The caller's own top-level claim, else 404.
db::Row own_claim(db::Connection& c, std::int64_t rid, std::int64_t uid) {
  // Another clerk's claim and a detail of a combined invoice get the same 404 as an id that does
  // not exist. Details can therefore be advanced or retreated only through their invoice, which
  // keeps them in its stage.
  return find_or_404(c,
                     std::string("SELECT ") + kClaimColumns +
                         " FROM reimburse_records WHERE id=%s AND created_by=%s AND parent_id IS NULL",
                     {rid, uid}, kNoClaim);
}

// ---- cost items --------------------------------------------------------------

struct ItemIn {
  std::string name;
  bool require_project = false;
};

ItemIn read_item(const Request& req) {
  http::Fields f(req);
  ItemIn in;
  in.name = text::cut(text::trim(f.str_or("name", "")), kNameChars);
  in.require_project = form::flag(f, "require_project");
  f.check();
  // Tested after trimming, so a name made of blanks is refused as well.
  if (in.name.empty()) throw ApiError(400, "请填写费用项名称");
  return in;
}

json item_of(db::Row row) {
  form::format_dates(row);
  row["require_project"] = flag_of(row.value("require_project", json())) ? 1 : 0;
  return row;
}

// The cost item a claim or a combined invoice names: its trimmed name (cut
// to what the column holds), added when it is new. Whether it needs a
// project.
bool ensure_category(Tx& tx, const std::string& raw, std::int64_t uid, std::string& name) {
  // The caller gets the stored spelling back through name and must save that, not raw: " Taxi "
  // and "Taxi" are one item, and the lookups by name would miss a claim saved with the blanks.
  name = text::cut(text::trim(raw), kNameChars);
  if (name.empty()) throw ApiError(400, "请选择或填写费用项");
  if (auto row = tx.query_one("SELECT require_project FROM reimburse_categories WHERE name=%s", {name}))
    return flag_of((*row)["require_project"]);
  const std::string now = clock::now_text();
  // A new item starts with require_project 0, hence the false below. It is inserted in the
  // caller's transaction, so a claim or bundle refused later on does not leave the item behind.
  tx.exec(
      "INSERT INTO reimburse_categories (name, require_project, created_by, created_at, updated_at) "
      "VALUES (%s, 0, %s, %s, %s)",
      {name, uid, now, now});
  return false;
}

// Cost items are shared: the query has no created_by condition, unlike those for claims.
Response list_items(Ctx& ctx) {
  return ctx.read([](db::Connection& c) {
    json items = json::array();
    for (auto& row : c.query("SELECT * FROM reimburse_categories ORDER BY name, id"))
      items.push_back(item_of(std::move(row)));
    return json{{"items", std::move(items)}};
  });
}

Response create_item(Ctx& ctx) {
  const ItemIn in = read_item(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    // This lookup gives a readable 400 for a known name. The UNIQUE key on the column still
    // decides when two requests add the same name at once.
    if (tx.query_one("SELECT id FROM reimburse_categories WHERE name=%s", {in.name}))
      throw ApiError(400, "该费用项已存在");
    const std::string now = clock::now_text();
    return tx
        .exec(
            "INSERT INTO reimburse_categories (name, require_project, created_by, created_at, updated_at) "
            "VALUES (%s, %s, %s, %s, %s)",
            {in.name, in.require_project ? 1 : 0, ctx.user().id, now, now})
        .lastrowid;
  });
  return json{{"id", id}};
}

Response update_item(Ctx& ctx) {
  const std::int64_t cid = ctx.req.path_int("cid");
  const ItemIn in = read_item(ctx.req);
  ctx.write([&](Tx& tx) {
    const db::Row old =
        find_or_404(tx, "SELECT id, name FROM reimburse_categories WHERE id=%s", {cid}, kNoItem);
    // The item itself is left out of the search, so saving it under its present name to change
    // only require_project is not taken for a duplicate.
    if (tx.query_one("SELECT id FROM reimburse_categories WHERE name=%s AND id<>%s", {in.name, cid}))
      throw ApiError(400, "该费用项名称已存在");
    // The old text is the only link to the claims, so it is kept from before the UPDATE for the
    // rename below.
    const std::string old_name = text_of(old, "name");
    tx.exec("UPDATE reimburse_categories SET name=%s, require_project=%s, updated_at=%s WHERE id=%s",
            {in.name, in.require_project ? 1 : 0, clock::now_text(), cid});
    // The claims name their cost item by name: every clerk's follow it.
    if (old_name != in.name)
      tx.exec("UPDATE reimburse_records SET category=%s WHERE category=%s AND parent_id IS NULL",
              {in.name, old_name});
  });
  return json{{"ok", true}};
}

Response delete_item(Ctx& ctx) {
  const std::int64_t cid = ctx.req.path_int("cid");
  ctx.write([&](Tx& tx) {
    const db::Row item =
        find_or_404(tx, "SELECT id, name FROM reimburse_categories WHERE id=%s", {cid}, kNoItem);
    // No foreign key ties a claim to its item, so the database would let the row go. The search
    // has no owner condition: a colleague's claim blocks the deletion too.
    if (tx.query_one("SELECT id FROM reimburse_records WHERE category=%s AND parent_id IS NULL LIMIT 1",
                     {text_of(item, "name")}))
      throw ApiError(400, "该费用项已有报账记录，不能删除");
    tx.exec("DELETE FROM reimburse_categories WHERE id=%s", {cid});
  });
  return json{{"ok", true}};
}

// ---- claims --------------------------------------------------------------------

struct ClaimIn {
  std::optional<std::string> occur_date;
  std::string category;
  double amount = 0;
  std::string summary, note;
};

ClaimIn read_claim(const Request& req) {
  http::Fields f(req);
  ClaimIn in;
  in.occur_date = form::date(f, "occur_date");
  in.category = f.str_or("category", "");
  in.amount = amount_field(f, "amount");
  in.summary = text::cut(text::trim(f.str_or("summary", "")), kTextChars);
  in.note = text::cut(text::trim(f.str_or("note", "")), kTextChars);
  f.check();
  return in;
}

Response create_claim(Ctx& ctx) {
  const ClaimIn in = read_claim(ctx.req);
  if (!in.occur_date) throw ApiError(400, "请填写有效发生日期");
  if (in.amount <= 0) throw ApiError(400, "金额必须大于 0");
  // Declared outside the transaction because the log entry after it needs the normalized name too.
  std::string category;
  const std::int64_t id = ctx.write([&](Tx& tx) {
    if (ensure_category(tx, in.category, ctx.user().id, category)) throw ApiError(400, kNeedsProject);
    const std::string now = clock::now_text();
    // A new claim enters the pending stage today, so registered_at gets today's date whatever day
    // the expense occurred, and the later stage dates stay NULL until advance_claim or
    // bundle_claims fills them.
    return tx
        .exec(
            "INSERT INTO reimburse_records (created_by, status, occur_date, category, amount, summary, note, "
            "is_bundle, registered_at, created_at, updated_at) VALUES (%s, 'pending', %s, %s, %s, %s, %s, 0, "
            "%s, "
            "%s, %s)",
            {ctx.user().id, *in.occur_date, category, in.amount, in.summary, in.note, clock::today_text(),
             now, now})
        .lastrowid;
  });
  // Reached only when the write went through; a refused claim has thrown before this and leaves no
  // log entry.
  ctx.log("create", "reimburse_records", id, category);
  return json{{"id", id}};
}

Response update_claim(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const ClaimIn in = read_claim(ctx.req);
  const std::int64_t uid = ctx.user().id;
  ctx.write([&](Tx& tx) {
    const db::Row old = own_claim(tx, rid, uid);
    // An empty text keeps what is stored.
    const std::string summary = in.summary.empty() ? text_of(old, "summary") : in.summary;
    const std::string note = in.note.empty() ? text_of(old, "note") : in.note;
    const std::string status = text_of(old, "status");
    const std::string now = clock::now_text();
    // Once a claim has left pending, only its summary and note can change. A date, category or
    // amount sent along is ignored without an error, and this is the one kind of edit a combined
    // invoice accepts. The update can go by id alone since own_claim has already matched the
    // owner.
    if (status != "pending") {
      tx.exec("UPDATE reimburse_records SET summary=%s, note=%s, updated_at=%s WHERE id=%s",
              {text::cut(summary, kTextChars), text::cut(note, kTextChars), now, rid});
      return;
    }
    // The date and amount of a combined invoice are worked out from its details by bundle_claims,
    // so they cannot be set by hand here.
    if (flag_of(old["is_bundle"])) throw ApiError(400, "汇总发票请在组合前的明细中修改，或退回后处理");
    const std::string date =
        in.occur_date ? *in.occur_date : text::as_text(text::date_text(old.value("occur_date", json())));
    // With 12.50 stored, a sent amount of 0 keeps 12.50 and 20 replaces it. A negative amount is
    // not replaced by the stored one and fails the next check.
    const double amount = in.amount != 0 ? in.amount : money(number_or_zero(old["amount"]));
    if (amount <= 0) throw ApiError(400, "金额必须大于 0");
    std::string category;
    // A kept category goes through ensure_category again. If its item has been marked as needing a
    // project since the claim was made, even an edit that leaves the category alone is refused.
    const std::string wanted = text::trim(in.category).empty() ? text_of(old, "category") : in.category;
    if (ensure_category(tx, wanted, uid, category)) throw ApiError(400, kNeedsProject);
    // The WHERE repeats what own_claim and the status test found. A claim advanced, combined or
    // deleted in the meantime matches no row and ends in the 400 below, instead of having its new
    // state overwritten.
    const auto changed = tx.exec(
        "UPDATE reimburse_records SET occur_date=%s, category=%s, amount=%s, summary=%s, note=%s, "
        "updated_at=%s "
        "WHERE id=%s AND created_by=%s AND status='pending' AND parent_id IS NULL",
        {date, category, amount, text::cut(summary, kTextChars), text::cut(note, kTextChars), now, rid, uid});
    if (changed.rowcount == 0) throw ApiError(400, kChanged);
  });
  return json{{"ok", true}};
}

Response delete_claim(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const std::int64_t uid = ctx.user().id;
  ctx.write([&](Tx& tx) {
    const db::Row claim = own_claim(tx, rid, uid);
    // A claim further along has to be brought back step by step with retreat_claim before it can
    // go.
    if (text_of(claim, "status") != "pending") throw ApiError(400, "仅待报账可删除");
    if (flag_of(claim["is_bundle"])) throw ApiError(400, "汇总发票不能直接删除，请先退回拆开");
    const auto gone = tx.exec(
        "DELETE FROM reimburse_records WHERE id=%s AND created_by=%s AND status='pending' AND parent_id IS "
        "NULL "
        "AND is_bundle=0",
        {rid, uid});
    if (gone.rowcount == 0) throw ApiError(400, kChanged);
  });
  return json{{"ok", true}};
}

json moved(const Stage& s) { return json{{"ok", true}, {"status", s.key}, {"label", s.label}}; }

Response advance_claim(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const std::int64_t uid = ctx.user().id;
  const int next = ctx.write([&](Tx& tx) {
    const db::Row claim = own_claim(tx, rid, uid);
    const std::string status = text_of(claim, "status");
    const int at = stage_index(status);
    // A stored status that names no stage gives -1 and is refused here as well, before it can be
    // used as an index.
    if (at < 0 || at + 1 >= kStageCount) throw ApiError(400, "已是最后一步");
    const Stage& to = kStages[at + 1];
    const std::string today = clock::today_text(), now = clock::now_text();
    // Only the column name is spliced in, since markers can stand for values but not for names.
    // Matching on the old status makes a double click move one stage, not two: the first request
    // turns "pending" into "invoiced", and the second, if it had also read "pending", no longer
    // finds it.
    const auto changed = tx.exec(std::string("UPDATE reimburse_records SET status=%s, ") + to.date_column +
                                     "=%s, updated_at=%s WHERE id=%s AND created_by=%s AND status=%s "
                                     "AND parent_id IS NULL",
                                 {to.key, today, now, rid, uid, status});
    if (changed.rowcount == 0) throw ApiError(400, kChanged);
    // The details of a combined invoice take the same stage and date in the same transaction; for
    // an ordinary claim this matches no row. Taking the invoice apart later relies on it, because
    // only details that stand at "invoiced" are freed.
    tx.exec(std::string("UPDATE reimburse_records SET status=%s, ") + to.date_column +
                "=%s, updated_at=%s WHERE parent_id=%s AND created_by=%s",
            {to.key, today, now, rid, uid});
    return at + 1;
  });
  return moved(kStages[next]);
}

Response retreat_claim(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const std::int64_t uid = ctx.user().id;
  const int back = ctx.write([&](Tx& tx) {
    const db::Row claim = own_claim(tx, rid, uid);
    const std::string status = text_of(claim, "status");
    const int at = stage_index(status);
    if (at <= 0) throw ApiError(400, "已在待报账，不能再退");
    const std::string now = clock::now_text();
    // Only the step from "invoiced" takes the invoice apart. From a later stage it goes back like
    // an ordinary claim, with its details still attached.
    if (flag_of(claim["is_bundle"]) && status == "invoiced") {
      // Taking a combined invoice apart: its details go back to pending and
      // the invoice goes, or nothing changes.
      const auto details = tx.query_one(
          "SELECT COUNT(*) AS n FROM reimburse_records WHERE parent_id=%s AND created_by=%s", {rid, uid});
      const std::int64_t expected = details ? int_of((*details)["n"]).value_or(0) : 0;
      // The invoice goes first: if a second request has already taken it apart or moved it on, no
      // row matches and the details are left untouched.
      const auto gone = tx.exec(
          "DELETE FROM reimburse_records WHERE id=%s AND created_by=%s AND status='invoiced' AND is_bundle=1 "
          "AND parent_id IS NULL",
          {rid, uid});
      if (gone.rowcount == 0) throw ApiError(400, kChanged);
      // Only the link, the stage and invoiced_at are reset. Each detail keeps its own category,
      // amount, expense date and registered_at, which combining did not change either.
      const auto freed = tx.exec(
          "UPDATE reimburse_records SET parent_id=NULL, status='pending', invoiced_at=NULL, updated_at=%s "
          "WHERE parent_id=%s AND created_by=%s AND status='invoiced'",
          {now, rid, uid});
      if (freed.rowcount != expected) throw ApiError(400, kChanged);
      // Index 0 is pending, the stage of the freed details; the invoice row itself no longer
      // exists.
      return 0;
    }
    // Going back clears the date of the stage being left and keeps that of the stage returned to:
    // from "counted" to "invoiced", counted_at becomes NULL and invoiced_at still shows the
    // original day.
    const Stage& from = kStages[at];
    const Stage& to = kStages[at - 1];
    const auto changed = tx.exec(std::string("UPDATE reimburse_records SET status=%s, ") + from.date_column +
                                     "=NULL, updated_at=%s WHERE id=%s AND created_by=%s AND status=%s "
                                     "AND parent_id IS NULL",
                                 {to.key, now, rid, uid, status});
    if (changed.rowcount == 0) throw ApiError(400, kChanged);
    // Details go back with their invoice, so their status and dates stay equal to its own.
    tx.exec(std::string("UPDATE reimburse_records SET status=%s, ") + from.date_column +
                "=NULL, updated_at=%s WHERE parent_id=%s AND created_by=%s",
            {to.key, now, rid, uid});
    return at - 1;
  });
  return moved(kStages[back]);
}

// The distinct positive ids of the body's list; a value that is no whole
// number is a 422.
std::vector<std::int64_t> bundle_ids(http::Fields& f) {
  const json& raw = f.raw("ids");
  std::vector<std::int64_t> ids;
  // A null list is no field error here; bundle_claims refuses it for having fewer than two ids.
  if (raw.is_null()) return ids;
  if (!raw.is_array()) {
    f.fail("ids", "必须是编号列表", "type_error.list");
    return ids;
  }
  // Duplicates must go because bundle_claims compares row counts with the number of ids: [5, 5]
  // would expect two rows and find one. Zero and negative numbers are dropped silently and the
  // given order is kept, so [5, 5, 0, -2, 9] yields 5 and 9.
  std::set<std::int64_t> seen;
  for (const json& v : raw) {
    const auto id = int_of(v);
    if (!id) {
      f.fail("ids", "必须是整数", "type_error.integer");
      return {};
    }
    if (*id > 0 && seen.insert(*id).second) ids.push_back(*id);
  }
  return ids;
}

Response bundle_claims(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::vector<std::int64_t> ids = bundle_ids(f);
  const std::string wanted = f.str_or("bundle_category", "");
  // Comes before the size tests because bundle_ids returns an empty list after a wrong value.
  // Without it, a malformed id would be answered with the request to tick at least two claims.
  f.check();
  if (ids.size() < 2) throw ApiError(400, "请至少勾选两条待报账再组合");
  if (ids.size() > kMaxBundle) throw ApiError(400, "一次最多组合 " + std::to_string(kMaxBundle) + " 条");
  const std::int64_t uid = ctx.user().id;
  const std::int64_t id = ctx.write([&](Tx& tx) {
    // The invoice has a cost item of its own, independent of its details' categories and added
    // when new.
    std::string category;
    if (ensure_category(tx, wanted, uid, category))
      throw ApiError(400, "汇总费用项需关联项目。项目资料库尚未完善，暂不能组合开票。");
    // in_list returns the marker text and puts the ids into args, which stays free of other values
    // because both statements build on it. Parameters must follow the order of the markers: ids,
    // uid for the read, and bundle, today, now, ids, uid for the update.
    db::Params args;
    const std::string list = db::in_list(ids, args);
    db::Params read_args = args;
    read_args.push_back(uid);
    const auto rows =
        tx.query("SELECT id, amount, occur_date FROM reimburse_records WHERE id IN " + list +
                     " AND created_by=%s AND parent_id IS NULL AND status='pending' AND is_bundle=0",
                 read_args);
    // A missing id, another clerk's claim, one past pending and one already combined all show up
    // the same way, as a row too few, and share one message.
    if (rows.size() != ids.size()) throw ApiError(400, kBundleChanged);
    // The sum is kept in whole cents because doubles drift when added. Rounding matters as well:
    // 1.15 * 100 comes out just under 115 as a double and would be cut to 114, whereas llround
    // gives 115.
    std::int64_t cents = 0;
    std::string earliest, latest;
    for (const auto& row : rows) {
      cents += std::llround(money(number_or_zero(row["amount"])) * 100);
      const std::string d = text::as_text(text::date_text(row["occur_date"]));
      if (earliest.empty() || d < earliest) earliest = d;
      if (latest.empty() || d > latest) latest = d;
    }
    // Tells how many claims went in and the span of their expense dates, shortened to a single
    // date when the first and last day are the same.
    const std::string summary = "组合开票 " + std::to_string(ids.size()) + " 笔（" +
                                (earliest == latest ? earliest : earliest + "～" + latest) + "）";
    const std::string today = clock::today_text(), now = clock::now_text();
    // The invoice skips pending and starts at "invoiced", so registered_at and invoiced_at are
    // both today. Its expense date is the latest among the details, which decides the month it is
    // listed under. It has to be inserted before the details are updated because they store its
    // id.
    const std::int64_t bundle = tx.exec(
                                      "INSERT INTO reimburse_records (created_by, status, occur_date, "
                                      "category, amount, summary, note, "
                                      "is_bundle, registered_at, invoiced_at, created_at, updated_at) VALUES "
                                      "(%s, 'invoiced', %s, %s, %s, "
                                      "%s, '', 1, %s, %s, %s, %s)",
                                      {uid, latest, category, money(static_cast<double>(cents) / 100.0),
                                       summary, today, today, now, now})
                                    .lastrowid;
    db::Params update_args = {bundle, today, now};
    update_args.insert(update_args.end(), args.begin(), args.end());
    update_args.push_back(uid);
    // Each detail must still be the caller's pending top-level claim: when
    // one was moved or combined meanwhile, nothing of this is kept.
    const auto changed = tx.exec(
        "UPDATE reimburse_records SET parent_id=%s, status='invoiced', invoiced_at=%s, updated_at=%s "
        "WHERE id IN " +
            list + " AND created_by=%s AND parent_id IS NULL AND status='pending' AND is_bundle=0",
        update_args);
    if (changed.rowcount != static_cast<std::int64_t>(ids.size())) throw ApiError(400, kBundleChanged);
    return bundle;
  });
  return json{{"id", id}};
}

// ---- lists ---------------------------------------------------------------------

std::optional<Page> page_asked(const Request& req) {
  // Either parameter alone turns paging on; with neither, list_claims returns every matching
  // claim.
  if (!req.query_str("page") && !req.query_str("page_size")) return std::nullopt;
  return Page::from(req, 50, 500);
}

Response list_claims(Ctx& ctx) {
  std::string status = text::trim(ctx.req.query_text("status"));
  // An empty or unknown status falls back to pending, so the lookup on the next line cannot give
  // -1. The answer reports the status actually used.
  if (stage_index(status) < 0) status = "pending";
  const Stage& stage = kStages[stage_index(status)];
  const std::int64_t uid = ctx.user().id;
  Where w;
  w.equals("created_by", uid).equals("status", status).add("parent_id IS NULL");
  // occur_month filters by the day of the expense, op_month by the day the claim entered the
  // listed stage, which for "claimed" means claimed_at. Both ends of a range are included, and a
  // text that month_range turns into no range sets no filter.
  if (auto r = month_range(text::trim(ctx.req.query_text("occur_month"))))
    w.add("occur_date >= %s AND occur_date <= %s", {r->first, r->second});
  if (auto r = month_range(text::trim(ctx.req.query_text("op_month"))))
    w.add(std::string(stage.date_column) + " >= %s AND " + stage.date_column + " <= %s",
          {r->first, r->second});
  w.contains_any(text::trim(ctx.req.query_text("q")), {"summary", "note", "category"});
  const std::optional<Page> page = page_asked(ctx.req);

  return ctx.read([&](db::Connection& c) {
    std::vector<db::Row> rows;
    std::int64_t total = 0;
    const std::string select = std::string("SELECT ") + kClaimColumns;
    if (page) {
      auto p = paged(c, select, " FROM reimburse_records" + w.sql(), w.args(), "id DESC", *page);
      rows = std::move(p.rows);
      total = p.total;
    } else {
      rows = c.query(select + " FROM reimburse_records" + w.sql() + " ORDER BY id DESC", w.args());
      total = static_cast<std::int64_t>(rows.size());
    }
    // The details of the listed combined invoices, in one statement.
    std::vector<std::int64_t> bundles;
    for (const auto& row : rows)
      if (flag_of(row["is_bundle"])) bundles.push_back(int_of(row["id"]).value_or(0));
    std::map<std::int64_t, json> details;
    // A list without paging can hold any number of invoices, so the ids go in groups of at most
    // 500 to bound the markers in one statement: 1200 invoices take three queries, with 500, 500
    // and 200 ids.
    for (std::size_t from = 0; from < bundles.size(); from += 500) {
      const std::vector<std::int64_t> part(bundles.begin() + from,
                                           bundles.begin() + std::min(bundles.size(), from + 500));
      db::Params args;
      const std::string list = db::in_list(part, args);
      args.push_back(uid);
      for (auto& d : c.query(select + " FROM reimburse_records WHERE parent_id IN " + list +
                                 " AND created_by=%s ORDER BY occur_date, id",
                             args)) {
        // Must be read before the row is moved into claim_item below. Rows arrive by expense date
        // and id, and appending them keeps that order within each invoice.
        const std::int64_t parent = int_of(d["parent_id"]).value_or(0);
        auto& list_of = details[parent];
        if (list_of.is_null()) list_of = json::array();
        list_of.push_back(claim_item(std::move(d)));
      }
    }
    json items = json::array();
    for (auto& row : rows) {
      json item = claim_item(std::move(row));
      // The day the claim entered the listed stage, under one name whatever the stage is; a
      // missing date becomes an empty string instead of null.
      item["op_date"] = item[stage.date_column].is_null() ? json("") : item[stage.date_column];
      if (item["is_bundle"] == 1) {
        auto it = details.find(int_of(item["id"]).value_or(0));
        // A combined invoice always gets a details array, empty if no detail was found, while an
        // ordinary claim has no such key.
        item["details"] = it == details.end() ? json::array() : std::move(it->second);
      }
      items.push_back(std::move(item));
    }
    return json{{"items", std::move(items)}, {"total", total}, {"status", status}};
  });
}

json stage_labels() {
  json labels = json::object();
  for (const Stage& s : kStages) labels[s.key] = s.label;
  return labels;
}

Response claim_summary(Ctx& ctx) {
  const std::int64_t uid = ctx.user().id;
  const auto rows = ctx.read([&](db::Connection& c) {
    // Details are left out so their money counts once: an invoice of 300 made from 100 and 200
    // adds 300, not 600. Each amount is rounded to cents before the sum, because SQLite stores
    // amounts as REAL and fractions would add up inexactly.
    return c.query(
        "SELECT status, COUNT(*) AS n, SUM(ROUND(amount*100)) AS cents FROM reimburse_records "
        "WHERE created_by=%s AND parent_id IS NULL GROUP BY status",
        {uid});
  });
  json summary = json::object();
  // The array carries the order of the workflow, which the keys of a JSON object do not promise.
  // Every stage starts with zeros here because GROUP BY returns no row for a status without
  // claims.
  json statuses = json::array();
  for (const Stage& s : kStages) {
    statuses.push_back(s.key);
    summary[s.key] = json{{"count", 0}, {"amount", 0.0}, {"label", s.label}};
  }
  for (const auto& row : rows) {
    const std::string status = text_of(row, "status");
    // Without this test, a stored status outside the table would add a key to the summary that the
    // statuses array does not list.
    if (stage_index(status) < 0) continue;
    summary[status]["count"] = int_of(row["n"]).value_or(0);
    summary[status]["amount"] = money_of_cents(row["cents"]);
  }
  json advance = json::object();
  for (const Stage& s : kStages)
    if (*s.advance_label) advance[s.key] = s.advance_label;
  return json{
      {"statuses", statuses}, {"labels", stage_labels()}, {"advance_labels", advance}, {"summary", summary}};
}

// ---- schema --------------------------------------------------------------------

constexpr const char* kItemsSqlite =
    "CREATE TABLE IF NOT EXISTS reimburse_categories ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL UNIQUE, "
    "require_project INTEGER NOT NULL DEFAULT 0, "
    "created_by INTEGER DEFAULT NULL, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";
// Names compare exactly, as in the embedded database: the claims name their
// cost item by its text.
constexpr const char* kItemsMysql =
    "CREATE TABLE IF NOT EXISTS reimburse_categories ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "name VARCHAR(64) COLLATE utf8mb4_bin NOT NULL COMMENT '费用项', "
    "require_project TINYINT(1) NOT NULL DEFAULT 0 COMMENT '需关联项目', "
    "created_by INT UNSIGNED DEFAULT NULL, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), UNIQUE KEY uk_name (name)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";

// An ordinary claim has is_bundle 0 and no parent_id, a combined invoice has is_bundle 1, and a
// detail carries its invoice's id in parent_id. Neither parent_id nor category is declared as a
// foreign key, so the handlers keep these links intact themselves.
constexpr const char* kClaimsSqlite =
    "CREATE TABLE IF NOT EXISTS reimburse_records ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "created_by INTEGER NOT NULL, "
    "status TEXT NOT NULL DEFAULT 'pending', "
    "occur_date TEXT NOT NULL, "
    "category TEXT NOT NULL DEFAULT '', "
    "amount REAL NOT NULL DEFAULT 0, "
    "summary TEXT NOT NULL DEFAULT '', "
    "note TEXT NOT NULL DEFAULT '', "
    "project_id INTEGER DEFAULT NULL, "
    "is_bundle INTEGER NOT NULL DEFAULT 0, "
    "parent_id INTEGER DEFAULT NULL, "
    "registered_at TEXT DEFAULT NULL, "
    "invoiced_at TEXT DEFAULT NULL, "
    "counted_at TEXT DEFAULT NULL, "
    "claimed_at TEXT DEFAULT NULL, "
    "paid_at TEXT DEFAULT NULL, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";
// The first index serves the lists and the summary, which select by owner and status or group by
// it; the second supports the expense month filter and the third finds an invoice's details.
constexpr const char* kClaimIndexesSqlite[] = {
    "CREATE INDEX IF NOT EXISTS reimburse_records_idx_owner_status ON reimburse_records (created_by, status)",
    "CREATE INDEX IF NOT EXISTS reimburse_records_idx_occur_date ON reimburse_records (occur_date)",
    "CREATE INDEX IF NOT EXISTS reimburse_records_idx_parent ON reimburse_records (parent_id)",
};
// Stage dates are DATE columns here and TEXT in SQLite, a difference claim_item evens out for the
// answers. The category has the same binary collation as the item's name, so renaming an item or
// checking its use before deletion compares the text exactly.
constexpr const char* kClaimsMysql =
    "CREATE TABLE IF NOT EXISTS reimburse_records ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "created_by INT UNSIGNED NOT NULL COMMENT '报账员', "
    "status VARCHAR(20) NOT NULL DEFAULT 'pending', "
    "occur_date DATE NOT NULL, "
    "category VARCHAR(64) COLLATE utf8mb4_bin NOT NULL DEFAULT '', "
    "amount DECIMAL(12,2) NOT NULL DEFAULT 0, "
    "summary VARCHAR(255) NOT NULL DEFAULT '', "
    "note VARCHAR(255) NOT NULL DEFAULT '', "
    "project_id INT UNSIGNED DEFAULT NULL, "
    "is_bundle TINYINT(1) NOT NULL DEFAULT 0 COMMENT '汇总发票', "
    "parent_id INT UNSIGNED DEFAULT NULL COMMENT '所属汇总发票', "
    "registered_at DATE DEFAULT NULL, "
    "invoiced_at DATE DEFAULT NULL, "
    "counted_at DATE DEFAULT NULL, "
    "claimed_at DATE DEFAULT NULL, "
    "paid_at DATE DEFAULT NULL, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), KEY idx_owner_status (created_by, status), KEY idx_occur_date (occur_date), "
    "KEY idx_parent (parent_id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";

}  // namespace

// SQLite cannot declare plain indexes inside CREATE TABLE, so they follow as statements of their
// own, after the table they need. The MySQL text declares its keys within the table.
void reimbursement_migrations(db::Migrations& m) {
  m.add(db::create_table("reimburse_categories.create", {kItemsSqlite}, {kItemsMysql}));
  m.add(db::create_table(
      "reimburse_records.create",
      {kClaimsSqlite, kClaimIndexesSqlite[0], kClaimIndexesSqlite[1], kClaimIndexesSqlite[2]},
      {kClaimsMysql}));
}

// Reading needs Gate::Finance and each changing route Gate::FinanceWrite. The gates do not
// separate one clerk from another: for claims the handlers do that through created_by, whereas
// cost items are open to whoever passes the gate.
void reimbursement_routes(Routes& r) {
  r.get("/api/portal/reimburse/summary", Gate::Finance, claim_summary);
  r.get("/api/portal/reimburse/categories", Gate::Finance, list_items);
  r.post("/api/portal/reimburse/categories", Gate::FinanceWrite, create_item);
  r.put("/api/portal/reimburse/categories/{cid}", Gate::FinanceWrite, update_item);
  r.del("/api/portal/reimburse/categories/{cid}", Gate::FinanceWrite, delete_item);
  r.get("/api/portal/reimburse/records", Gate::Finance, list_claims);
  r.post("/api/portal/reimburse/records", Gate::FinanceWrite, create_claim);
  r.put("/api/portal/reimburse/records/{rid}", Gate::FinanceWrite, update_claim);
  r.del("/api/portal/reimburse/records/{rid}", Gate::FinanceWrite, delete_claim);
  r.post("/api/portal/reimburse/records/{rid}/advance", Gate::FinanceWrite, advance_claim);
  r.post("/api/portal/reimburse/records/{rid}/retreat", Gate::FinanceWrite, retreat_claim);
  r.post("/api/portal/reimburse/bundle", Gate::FinanceWrite, bundle_claims);
}

}  // namespace tamsu::assistant
