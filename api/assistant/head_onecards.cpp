/*
 * Serves the one-card register over HTTP: filter choices, summary, paged list, single record,
 * create, update, delete, spreadsheet export and a bulk fill from the residents table. A request
 * body goes through read_card into a CardIn, whose values() feed both the INSERT and the UPDATE,
 * with refuse_duplicates run in the same write block just before them. Rows on their way out pass
 * through shared helpers for state, account and masking, so list, record and export agree. The
 * list and the export also share card_filters. One account lives in two columns, card_no and
 * bank_account, and the writes here give both the same value.
 */
#include "api/assistant/head_onecards.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/shared/xlsx_response.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "api/util/xlsx_writer.h"

namespace tamsu::assistant {

namespace {

// Shared by read, update and delete, so a missing id is answered with the same words by all three.
constexpr const char* kNoCard = "一卡通记录不存在";
// The states in display order.
const std::vector<std::string> kStatuses = {"正常", "未登记", "挂失", "注销"};
// What earlier versions called 未登记; such records are still about.
constexpr const char* kOldUnregistered = "未发卡";
// The bank given to records made by the bulk fill; a record entered by hand keeps the bank that
// was sent, even an empty one.
constexpr const char* kSyncBank = "农村信用社";

// What a list, a record and the export read of a row.
constexpr const char* kColumns =
    "SELECT id, household_id, resident_id, group_name, head_name, id_card, phone, card_no, bank_name, "
    "bank_account, status, remark, created_at, updated_at";

// A stored state as answered: the old word under its new name, no state as
// the default one.
std::string status_shown(const json& stored) {
  // Trimming first makes a state of blanks count as missing. An unknown word is passed on trimmed
  // and not refused, since this only reads what is already stored.
  const std::string s = text::trim(text_of(stored));
  if (s.empty()) return kStatuses.front();
  if (s == kOldUnregistered) return "未登记";
  return s;
}

// The one account number of a row: `card_no`, else `bank_account`.
std::string account_of(const json& card_no, const json& bank_account) {
  // The blank test looks at the trimmed text, but the untrimmed text is returned: a card_no of two
  // spaces gives way to bank_account, while " 123" comes back with its space.
  std::string account = text_of(card_no);
  if (text::trim(account).empty()) account = text_of(bank_account);
  return account;
}

// Starts from a copy of the whole row and overwrites only what needs shaping, so the ids,
// bank_name and remark pass as stored. Both account keys receive the one account, and person_name
// repeats head_name under a second key. `plain` is handed on to the two maskers.
json record_of(const db::Row& row, bool plain) {
  json r = row;
  const std::string account = account_of(row.value("card_no", json()), row.value("bank_account", json()));
  r["card_no"] = account;
  r["bank_account"] = account;
  r["person_name"] = row.value("head_name", json(""));
  r["status"] = status_shown(row.value("status", json()));
  // A NULL group is answered as an empty text, so the key holds a string in each record.
  if (!r["group_name"].is_string()) r["group_name"] = "";
  r["id_card"] = auth::mask_id_card(text_of(row.value("id_card", json())), plain);
  r["phone"] = auth::mask_phone(text_of(row.value("phone", json())), plain);
  for (const char* t : {"created_at", "updated_at"}) r[t] = text::timestamp_text(r.value(t, json()));
  return r;
}

// ---- the record body -------------------------------------------------------

struct CardIn {
  // Both links are optional; a record may stand for someone tied to neither a household nor a
  // resident.
  std::optional<std::int64_t> household_id, resident_id;
  std::string group_name, head_name, id_card, phone, account, bank_name, status, remark;

  // In the order of the columns household_id … bank_account, status, remark.
  db::Params values() const {
    // The account stands twice, at the places of card_no and bank_account, which keeps the two
    // columns equal. The eleven entries must match the column order in create_card and
    // update_card; a new column means changing all three.
    return {nullable(household_id),
            nullable(resident_id),
            group_name,
            head_name,
            id_card,
            phone,
            account,
            bank_name,
            account,
            status,
            remark};
  }
};

// A trimmed text within its column (the sizes of the MySQL schema).
std::string bounded(http::Fields& f, const std::string& name, std::size_t max_chars) {
  // The limit counts characters and not bytes: 64 Chinese characters take 192 bytes in UTF-8 and
  // still pass a limit of 64.
  std::string v = text::trim(f.str_or(name, ""));
  if (text::char_count(v) > max_chars)
    f.fail(name, "不能超过 " + std::to_string(max_chars) + " 个字符", "value_error.any_str.max_length");
  return v;
}

// Create and update share this reading, which makes an update a full replacement: a text left out
// of the body arrives empty and overwrites what was stored, and a state left out becomes 正常.
CardIn read_card(const Request& req) {
  http::Fields f(req);
  CardIn in;
  in.household_id = form::id(f, "household_id");
  in.resident_id = form::id(f, "resident_id");
  in.group_name = bounded(f, "group_name", 64);
  in.head_name = bounded(f, "head_name", 64);
  in.id_card = bounded(f, "id_card", 32);
  in.phone = bounded(f, "phone", 32);
  const std::string card_no = bounded(f, "card_no", 64);
  const std::string bank_account = bounded(f, "bank_account", 64);
  in.bank_name = bounded(f, "bank_name", 100);
  in.remark = bounded(f, "remark", 500);
  // Unbounded: only the four states are stored.
  in.status = text::trim(f.str_or("status", ""));
  // The failures noted by the readers above surface here, before the rules below look at the
  // values.
  f.check();

  if (in.head_name.empty()) throw ApiError(400, "请填写姓名");
  // The default and the old word are settled before the lookup, because kStatuses holds neither an
  // empty text nor 未发卡. In the other order a client still sending the old word would be refused.
  if (in.status.empty()) in.status = kStatuses.front();
  if (in.status == kOldUnregistered) in.status = "未登记";
  if (std::find(kStatuses.begin(), kStatuses.end(), in.status) == kStatuses.end()) {
    // The message lists the states from kStatuses itself, giving 正常/未登记/挂失/注销, so it follows when
    // a state is added.
    std::string all;
    for (const auto& s : kStatuses) all += (all.empty() ? "" : "/") + s;
    throw ApiError(400, "状态须为：" + all);
  }
  // card_no wins when both are sent and differ; the bank_account that was sent is then dropped, as
  // values() writes this one account to both columns.
  in.account = card_no.empty() ? bank_account : card_no;
  return in;
}

// Whether a record other than `except` holds `value` in one of `columns`,
// byte for byte on both engines.
bool held(db::Connection& c, std::initializer_list<const char*> columns, const std::string& value,
          std::optional<std::int64_t> except) {
  // Arguments are bound by position, so they have to be collected in the order in which their
  // conditions stand in the SQL; the excluded id therefore goes in last.
  db::Params args;
  std::string any;
  for (const char* col : columns)
    any += (any.empty() ? "" : " OR ") + db::same_text(c.engine(), col, value, args);
  // The parentheses are needed because AND binds tighter than OR: without them the exclusion of
  // `except` would apply to the last column alone, and a record could clash with itself through
  // the first.
  std::string sql = "SELECT id FROM head_onecards WHERE (" + any + ")";
  if (except) {
    sql += " AND id<>%s";
    args.push_back(*except);
  }
  return c.query_one(sql + " LIMIT 1", args).has_value();
}

// Inside the write block, so that two requests at once cannot both pass.
void refuse_duplicates(db::Connection& c, const CardIn& in, std::optional<std::int64_t> except) {
  // An empty number is not checked, since many records may lack one; otherwise the second record
  // without an identity number would be refused as a duplicate.
  if (!in.id_card.empty() && held(c, {"id_card"}, in.id_card, except))
    throw ApiError(400, "该身份证已有一卡通档案");
  // The account is looked for in both columns because account_of may show either, so a row that
  // holds it only in bank_account still counts as a clash.
  if (!in.account.empty() && held(c, {"card_no", "bank_account"}, in.account, except))
    throw ApiError(400, "该银行账号已存在");
}

// ---- filters ------------------------------------------------------------------

// The list's and the export's filters; `household_id` is the list's alone.
Where card_filters(const Request& req, bool by_household) {
  // An empty group or state adds no condition, and neither does the state 全部. The values go in as
  // arguments beside the SQL, so callers have to pass sql() and args() of the same Where together.
  Where w;
  w.contains_any(text::trim(req.query_text("q")),
                 {"head_name", "id_card", "phone", "card_no", "bank_account", "group_name"});
  const std::string group = text::trim(req.query_text("group_name"));
  if (!group.empty()) w.equals("group_name", group);
  std::string status = text::trim(req.query_text("status"));
  // The old word is mapped before the branches below, so asking under either name finds the
  // records stored under both.
  if (status == kOldUnregistered) status = "未登记";
  if (status == "未登记") {
    w.add("status IN (%s, %s)", {"未登记", kOldUnregistered});
  } else if (status == kStatuses.front()) {
    // Records without a state are shown as 正常 and counted so by the
    // summary, whose button leads here. As an expression, not an OR of index
    // lookups: the page then walks the ids down and stops at its last row
    // instead of sorting every match.
    w.add("COALESCE(status, '') IN (%s, '')", {kStatuses.front()});
  } else if (!status.empty() && status != "全部") {
    // A word outside the known states is not refused here, only compared with the column.
    w.equals("status", status);
  }
  w.contains_any(text::trim(req.query_text("card_no")), {"card_no", "bank_account"});
  if (by_household) {
    const std::string household = req.query_text("household_id");
    // A value that is not all digits leaves the list unfiltered by household instead of failing.
    // The length limit also keeps std::stoll in range: twelve digits reach 999999999999 at most,
    // while twenty nines would make it throw.
    if (text::all_digits(household)) {
      // Beyond any record id: nothing matches.
      if (household.size() > 12)
        w.add("1=0");
      else
        w.equals("household_id", std::stoll(household));
    }
  }
  return w;
}

// The set sorts the names by their bytes, whatever collation the engine uses. The second test
// drops names made only of blanks, which the comparison in SQL can let through.
json group_names(db::Connection& c) {
  std::set<std::string> names;
  for (const auto& row : c.query(
           "SELECT DISTINCT group_name FROM head_onecards WHERE group_name IS NOT NULL AND group_name<>''")) {
    const std::string name = text_of(row.value("group_name", json()));
    if (!text::trim(name).empty()) names.insert(name);
  }
  return json(std::vector<std::string>(names.begin(), names.end()));
}

// Answered by its own route and again inside each list answer, so both offer the same choices. The
// states are the fixed four, whether or not a record has them; the groups are those in use.
json filter_choices(db::Connection& c) { return json{{"groups", group_names(c)}, {"statuses", kStatuses}}; }

// ---- routes ---------------------------------------------------------------------

Response card_filters_route(Ctx& ctx) {
  return ctx.read([](db::Connection& c) { return filter_choices(c); });
}

// The position of a state in display order; a state outside it comes first.
std::size_t status_rank(const std::string& status) {
  // The ranks run from 1 for 正常 to 4 for 注销, which leaves 0 for the words not found.
  auto it = std::find(kStatuses.begin(), kStatuses.end(), status);
  return it == kStatuses.end() ? 0 : static_cast<std::size_t>(it - kStatuses.begin()) + 1;
}

// Merging after the grouping adds up different spellings: 3 rows of 未发卡 and 5 of 未登记 come from SQL
// as two groups and leave as one count of 8. The total is summed from the status groups, since
// each row falls in exactly one of them, which spares a further COUNT.
Response card_summary(Ctx& ctx) {
  return ctx.read([](db::Connection& c) {
    // Grouped by the stored values (their indexes serve), then merged as
    // they are shown.
    std::map<std::string, std::int64_t> by_status, by_group;
    std::int64_t total = 0;
    for (const auto& row : c.query("SELECT status, COUNT(*) AS n FROM head_onecards GROUP BY status")) {
      const std::int64_t n = int_of(row.at("n")).value_or(0);
      by_status[status_shown(row.value("status", json()))] += n;
      total += n;
    }
    for (const auto& row :
         c.query("SELECT group_name, COUNT(*) AS n FROM head_onecards GROUP BY group_name")) {
      std::string name = text::trim(text_of(row.value("group_name", json())));
      // Rows without a group are counted under 未分组, a label made up for the answer. Adding, not
      // assigning, matters because NULL and empty text arrive as separate groups.
      by_group[name.empty() ? "未分组" : name] += int_of(row.at("n")).value_or(0);
    }
    std::vector<std::pair<std::string, std::int64_t>> statuses(by_status.begin(), by_status.end());
    // The map yields the states in byte order. The stable sort brings them into display order and
    // leaves unknown ones, which share a rank, as the map had them. A state without rows does not
    // appear.
    std::stable_sort(statuses.begin(), statuses.end(), [](const auto& a, const auto& b) {
      return status_rank(a.first) < status_rank(b.first);
    });
    json status_items = json::array(), group_items = json::array();
    for (const auto& [status, n] : statuses) status_items.push_back({{"status", status}, {"count", n}});
    for (const auto& [name, n] : by_group) group_items.push_back({{"group_name", name}, {"count", n}});
    return json{{"total", total}, {"by_status", status_items}, {"by_group", group_items}};
  });
}

// Filter, page and masking are worked out before the read block opens, so the block only queries
// and shapes rows. The choices for the filter boxes travel with each page, at the cost of one more
// query.
Response list_cards(Ctx& ctx) {
  const Where w = card_filters(ctx.req, true);
  const Page page = Page::from(ctx.req, 50, 500);
  const bool plain = ctx.plain();
  return ctx.read([&](db::Connection& c) {
    // The id is unique, so the order is fixed and rows do not trade places between one page and
    // the next.
    auto p = paged(c, kColumns, " FROM head_onecards" + w.sql(), w.args(), "id DESC", page);
    json items = json::array();
    for (const auto& row : p.rows) items.push_back(record_of(row, plain));
    json answer = list_answer(p.total, std::move(items));
    answer["filters"] = filter_choices(c);
    // The same flag that decided the masking, so the client can tell which form of the numbers it
    // received.
    answer["online"] = plain;
    return answer;
  });
}

// Selects the same columns as the list, so record_of finds each key it shapes.
db::Row card_or_404(db::Connection& c, std::int64_t cid) {
  return find_or_404(c, std::string(kColumns) + " FROM head_onecards WHERE id=%s", {cid}, kNoCard);
}

Response read_card_route(Ctx& ctx) {
  const std::int64_t cid = ctx.req.path_int("cid");
  const bool plain = ctx.plain();
  return ctx.read([&](db::Connection& c) { return json{{"item", record_of(card_or_404(c, cid), plain)}}; });
}

Response create_card(Ctx& ctx) {
  const CardIn in = read_card(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    refuse_duplicates(tx, in, std::nullopt);
    // The marker count has to equal the number of entries in CardIn::values(). issue_date is not
    // among them and is written as a literal NULL.
    return tx
        .exec(
            "INSERT INTO head_onecards (household_id, resident_id, group_name, head_name, id_card, phone, "
            "card_no, bank_name, bank_account, status, remark, issue_date) VALUES (" +
                db::markers(11) + ", NULL)",
            in.values())
        .lastrowid;
  });
  // Reached only after the write block has returned, so a refused insert leaves no log entry.
  ctx.log("create", "head_onecard", id, in.head_name);
  return json{{"id", id}};
}

// The record is looked up before the duplicate check, so a missing id answers 404 even when the
// body also clashes. Its own id is passed as the exception, or saving a record unchanged would
// find itself as the duplicate.
Response update_card(Ctx& ctx) {
  const std::int64_t cid = ctx.req.path_int("cid");
  const CardIn in = read_card(ctx.req);
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM head_onecards WHERE id=%s", {cid}, kNoCard);
    refuse_duplicates(tx, in, cid);
    // Thirteen arguments in all: the eleven of values(), then the time and the id, because
    // updated_at and the WHERE hold the last two markers.
    db::Params args = in.values();
    args.push_back(clock::now_text());
    args.push_back(cid);
    tx.exec(
        "UPDATE head_onecards SET household_id=%s, resident_id=%s, group_name=%s, head_name=%s, id_card=%s, "
        "phone=%s, card_no=%s, bank_name=%s, bank_account=%s, status=%s, remark=%s, issue_date=NULL, "
        "updated_at=%s WHERE id=%s",
        args);
  });
  ctx.log("update", "head_onecard", cid, in.head_name);
  return json{{"ok", true}};
}

// The lookup turns an absent id into a 404, where the DELETE alone would succeed without touching
// a row. No mark of the record stays behind, so a later bulk fill can create one for the same
// resident again.
Response delete_card(Ctx& ctx) {
  const std::int64_t cid = ctx.req.path_int("cid");
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM head_onecards WHERE id=%s", {cid}, kNoCard);
    tx.exec("DELETE FROM head_onecards WHERE id=%s", {cid});
  });
  ctx.log("delete", "head_onecard", cid, "");
  return json{{"ok", true}};
}

// ---- export -----------------------------------------------------------------------

const std::vector<std::string> kExportHeaders = {
    "编号",   "村民小组", "姓名",     "身份证", "手机", "银行账号（一卡通）",
    "开户行", "状态",     "户籍户ID", "居民ID", "备注"};

// Leaves the cell unwritten when there is no integer, so a record without a household shows a
// blank and not 0. The cast to double is exact for whole numbers up to 2^53.
void number_or_blank(xlsx::SheetWriter& sheet, std::uint32_t row, std::uint16_t col, const json& v) {
  if (auto n = int_of(v)) sheet.number(row, col, static_cast<double>(*n));
}

// Every match, newest first, written row by row as the query reads them, so
// the export of a whole township holds one row at a time.
Response export_cards(Ctx& ctx) {
  // Built without the household filter, so a household_id in the request does not narrow the
  // export.
  const Where w = card_filters(ctx.req, false);
  const bool plain = ctx.plain();
  const CurrentUser& user = ctx.user();
  // Falls back to the login name, so the title row names the operator even when no display name is
  // set.
  const std::string op = user.display_name.empty() ? user.username : user.display_name;

  // The book is opened for rows in order: title, headers and records have to be written by rising
  // row number, as happens below.
  xlsx::Writer book(xlsx::Rows::InOrder);
  auto& sheet = book.add_sheet("一卡通");
  sheet.column_width(0, 0, 8);
  sheet.column_width(1, 2, 12);
  sheet.column_width(3, 3, 22);
  sheet.column_width(4, 4, 14);
  sheet.column_width(5, 5, 24);
  sheet.column_width(6, 10, 12);
  sheet.text(0, 0, "塔穗系统导出 · 一卡通（银行账号） · 操作人：" + op + " · " + clock::now_text(),
             {.bold = true});
  sheet.row(1, kExportHeaders, {.bold = true});

  std::int64_t rows = 0;
  ctx.read([&](db::Connection& c) {
    auto cur = c.cursor();
    // The loop reads by position, so this column order is part of the code below: v[5] and v[6]
    // are the two account columns, v[9] and v[10] the household and resident ids. A column added
    // in the middle shifts them all.
    cur->execute(
        "SELECT id, group_name, head_name, id_card, phone, card_no, bank_account, bank_name, status, "
        "household_id, resident_id, remark FROM head_onecards" +
            w.sql() + " ORDER BY id DESC",
        w.args());
    std::vector<db::Value> v;
    while (cur->fetch_values(v)) {
      // Rows 0 and 1 hold the title and the headers, so the first record goes to row 2 and the
      // last of 300 to row 301.
      const auto r = static_cast<std::uint32_t>(2 + rows);
      number_or_blank(sheet, r, 0, v[0]);
      sheet.text(r, 1, text_of(v[1]));
      sheet.text(r, 2, text_of(v[2]));
      sheet.text(r, 3, auth::mask_id_card(text_of(v[3]), plain));
      sheet.text(r, 4, auth::mask_phone(text_of(v[4]), plain));
      sheet.text(r, 5, account_of(v[5], v[6]));
      sheet.text(r, 6, text_of(v[7]));
      sheet.text(r, 7, status_shown(v[8]));
      number_or_blank(sheet, r, 8, v[9]);
      number_or_blank(sheet, r, 9, v[10]);
      sheet.text(r, 10, text_of(v[11]));
      ++rows;
    }
  });
  std::string bytes = book.finish();
  ctx.log("export", "head_onecard", std::nullopt, "rows=" + std::to_string(rows));
  return xlsx::response(std::move(bytes), "一卡通.xlsx");
}

// ---- records for every living resident -----------------------------------------------

struct Candidate {
  std::int64_t resident_id = 0;
  // Kept as json so that it can be bound either as a number or as NULL.
  json household_id;
  std::string name, id_card, phone, group_name;
};

// Together the two counts give the named living residents that were read; those without a name
// appear in neither.
struct SyncCounts {
  std::int64_t created = 0, skipped = 0;
};

// Rows per INSERT: a few hundred round trips for a township on the server.
constexpr std::size_t kSyncBatch = 200;
// Nine markers, in the order of the column list in insert_batch. card_no and bank_account start
// empty and issue_date NULL, so a new record waits for its account to be entered.
constexpr const char* kSyncRow = "(%s, %s, %s, %s, %s, %s, '', %s, '', NULL, %s, %s)";

// Sends one INSERT with a group of values per candidate and a flat list of arguments, nine for
// each: a full batch of 200 binds 1800. The empty check serves the last call in sync_all, where
// the SQL could otherwise end at VALUES and fail.
void insert_batch(db::Connection& c, const std::vector<const Candidate*>& batch) {
  if (batch.empty()) return;
  std::string sql =
      "INSERT INTO head_onecards (household_id, resident_id, group_name, head_name, id_card, phone, card_no, "
      "bank_name, bank_account, issue_date, status, remark) VALUES ";
  db::Params args;
  args.reserve(batch.size() * 9);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const Candidate& p = *batch[i];
    sql += (i ? ", " : "") + std::string(kSyncRow);
    // The elements of an initializer list are const, so each is copied into `v`, and that copy is
    // what gets moved into the arguments.
    for (json v : {p.household_id, json(p.resident_id), json(p.group_name), json(p.name), json(p.id_card),
                   json(p.phone), json(kSyncBank), json("未登记"),
                   json("由居民#" + std::to_string(p.resident_id) + "同步")})
      args.push_back(std::move(v));
  }
  c.exec(sql, args);
}

// Residents in id order; the first of two with one identity number gets the
// record, the second is skipped like any resident already on the register.
SyncCounts sync_all(db::Connection& c) {
  // The two sets stand for the register as it is now: the identity numbers on it and the residents
  // it links to. Loading them once spares a lookup for each resident.
  std::unordered_set<std::string> numbers;
  std::unordered_set<std::int64_t> linked;
  std::vector<db::Value> v;
  {
    auto cur = c.cursor();
    cur->execute("SELECT id_card, resident_id FROM head_onecards");
    while (cur->fetch_values(v)) {
      // Trimmed like the residents' numbers further down, so stray blanks cannot hide a match.
      if (std::string number = text::trim(text_of(v[0])); !number.empty()) numbers.insert(std::move(number));
      if (auto rid = int_of(v[1])) linked.insert(*rid);
    }
  }
  // Read whole before writing: a server connection cannot write while a
  // result is still streaming in.
  std::vector<Candidate> people;
  {
    auto cur = c.cursor();
    // The LEFT JOINs keep residents without a household or group. The test for a deleted household
    // stands in the join and not in the WHERE, so its residents still get a record, only without
    // household and group.
    cur->execute(
        "SELECT r.id, r.name, r.id_card, r.phone, h.id AS household_id, g.name AS group_name "
        "FROM residents r LEFT JOIN households h ON h.id=r.household_id AND h.deleted_at IS NULL "
        "LEFT JOIN village_groups g ON g.id=h.group_id "
        "WHERE r.deleted_at IS NULL AND (r.life_status IS NULL OR r.life_status IN ('', '在世')) "
        "ORDER BY r.id");
    while (cur->fetch_values(v)) {
      Candidate p;
      p.name = text::trim(text_of(v[1]));
      // A nameless resident gets no record, in keeping with read_card, which refuses an empty
      // name.
      if (p.name.empty()) continue;
      p.resident_id = int_of(v[0]).value_or(0);
      p.id_card = text::trim(text_of(v[2]));
      p.phone = text_of(v[3]);
      // Taken from the joined household and not from the resident's own column, so a deleted
      // household is not linked.
      p.household_id = int_of(v[4]) ? v[4] : json(nullptr);
      p.group_name = text_of(v[5]);
      people.push_back(std::move(p));
    }
  }
  SyncCounts n;
  std::vector<const Candidate*> batch;
  for (const Candidate& p : people) {
    // Either match is enough: a record entered by hand may carry the number but no link, another
    // the link but no number. Residents without a number are matched by the link alone.
    if ((!p.id_card.empty() && numbers.count(p.id_card)) || linked.count(p.resident_id)) {
      ++n.skipped;
      continue;
    }
    // The set grows along with the loop: if residents 3 and 8 share a number that is not yet on
    // the register, 3 is created and 8 skipped.
    if (!p.id_card.empty()) numbers.insert(p.id_card);
    linked.insert(p.resident_id);
    // Points into `people`, which must not grow while a batch is pending, as a reallocation would
    // leave the pointers dangling. It is complete by now.
    batch.push_back(&p);
    ++n.created;
    if (batch.size() == kSyncBatch) {
      insert_batch(c, batch);
      batch.clear();
    }
  }
  // Sends the remainder: of 450 new records, 400 went out in the loop and 50 go here; of 400, none
  // are left and nothing is sent.
  insert_batch(c, batch);
  return n;
}

// Reading the register and filling it happen in one write block. Running it again creates nothing
// for residents who got a record the first time, as they now count as linked.
Response sync_from_residents(Ctx& ctx) {
  const SyncCounts n = ctx.write([](Tx& tx) { return sync_all(tx); });
  ctx.log("create", "head_onecard", std::nullopt,
          "sync created=" + std::to_string(n.created) + " skipped=" + std::to_string(n.skipped));
  return json{{"created", n.created}, {"skipped", n.skipped}};
}

}  // namespace

void head_onecard_migrations(db::Migrations& m) {
  // Each engine has its own column definition, the first for SQLite and the second for MySQL,
  // which can also place the column.
  m.add(db::add_column("head_onecards.resident_id", "head_onecards", "resident_id", "INTEGER DEFAULT NULL",
                       "INT UNSIGNED DEFAULT NULL AFTER household_id"));
  m.add(db::add_index("head_onecards.idx_hoc_resident", "head_onecards", "idx_hoc_resident", "resident_id"));
  // The duplicate checks look up one account in either column; the filters
  // and the summary group by state and village group.
  m.add(db::add_index("head_onecards.idx_hoc_card_no", "head_onecards", "idx_hoc_card_no", "card_no"));
  m.add(db::add_index("head_onecards.idx_hoc_bank_account", "head_onecards", "idx_hoc_bank_account",
                      "bank_account"));
  m.add(db::add_index("head_onecards.idx_hoc_status", "head_onecards", "idx_hoc_status", "status"));
  m.add(db::add_index("head_onecards.idx_hoc_group", "head_onecards", "idx_hoc_group", "group_name"));
}

void head_onecard_routes(Routes& r) {
  r.get("/api/head-cards/filters", Gate::User, card_filters_route);
  r.get("/api/head-cards/summary", Gate::User, card_summary);
  r.get("/api/head-cards", Gate::User, list_cards);
  r.get("/api/head-cards/export", Gate::User, export_cards);
  r.post("/api/head-cards/sync-from-residents", Gate::Write, sync_from_residents);
  // The older path of the same operation.
  r.post("/api/head-cards/sync-from-households", Gate::Write, sync_from_residents);
  // Has the same shape as the fixed paths above, such as summary and export, which are therefore
  // registered before it; keep a new fixed path above this line.
  r.get("/api/head-cards/{cid}", Gate::User, read_card_route);
  r.post("/api/head-cards", Gate::Write, create_card);
  r.put("/api/head-cards/{cid}", Gate::Write, update_card);
  r.del("/api/head-cards/{cid}", Gate::Write, delete_card);
}

}  // namespace tamsu::assistant
