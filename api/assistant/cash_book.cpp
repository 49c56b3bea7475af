#include "api/assistant/cash_book.h"

#include <algorithm>
#include <map>
#include <set>

#include "api/assistant/finance_money.h"
#include "api/core/fields.h"
#include "api/shared/form_values.h"
#include "api/util/clock.h"
#include "api/util/crypto.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

constexpr const char* kNoRecord = "记录不存在";
constexpr const char* kColumns =
    "id, type, category, amount, record_date, note, created_by, created_at, updated_at";
// The digest the first history row follows.
const std::string kGenesis(64, '0');

// ---- filters ---------------------------------------------------------------

struct LedgerFilter {
  std::string month, type, q;

  static LedgerFilter from(const Request& req) {
    return {text::trim(req.query_text("month")), text::trim(req.query_text("type")),
            text::trim(req.query_text("q"))};
  }
};

void add_month(Where& w, const std::string& month) {
  if (auto range = month_range(month))
    w.add("record_date >= %s AND record_date <= %s", {range->first, range->second});
}

Where where_of(const LedgerFilter& filter) {
  Where w;
  add_month(w, filter.month);
  if (filter.type == "income" || filter.type == "expense") w.equals("type", filter.type);
  w.contains_any(filter.q, {"note", "category"});
  return w;
}

// ---- entries ---------------------------------------------------------------

json entry_item(db::Row row) {
  form::format_dates(row);
  row["amount"] = money(number_or_zero(row["amount"]));
  row["note"] = text_of(row, "note");
  row["category"] = text_of(row, "category");
  return row;
}

// The listed entries (newest first; one page of them when asked for), each
// with the balance of the whole book after it in order of entry. The
// database sums the book: the cents before the first listed entry, then a
// running sum over the entries from it to the last listed one.
std::vector<json> listed_entries(db::Connection& c, const Where& w, const std::optional<Page>& page) {
  std::string limit;
  db::Params args = w.args();
  if (page) {
    if (page->beyond_end) return {};
    limit = " LIMIT %s OFFSET %s";
    args.push_back(page->size);
    args.push_back(page->offset);
  }
  auto span = c.query_one("SELECT MIN(id) AS lo, MAX(id) AS hi FROM (SELECT id FROM ledger_records" +
                              w.sql() + " ORDER BY id DESC" + limit + ") p",
                          args);
  const auto lo = span ? int_of((*span)["lo"]) : std::nullopt;
  const auto hi = span ? int_of((*span)["hi"]) : std::nullopt;
  if (!lo || !hi) return {};
  auto before = c.query_one(
      std::string("SELECT SUM(") + kSignedCents + ") AS cents FROM ledger_records WHERE id < %s", {*lo});
  const std::int64_t base = std::llround(number_or_zero(before ? (*before)["cents"] : json()));

  // The listed entries are exactly the matching ones from the first listed
  // to the last.
  db::Params row_args = {*lo, *hi};
  row_args.insert(row_args.end(), w.args().begin(), w.args().end());
  auto rows =
      c.query(std::string("SELECT * FROM (SELECT ") + kColumns + ", SUM(" + kSignedCents +
                  ") OVER (ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS run_cents "
                  "FROM ledger_records WHERE id BETWEEN %s AND %s) t" +
                  w.sql() + " ORDER BY id DESC",
              row_args);
  std::vector<json> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    const std::int64_t run = base + std::llround(number_or_zero(row["run_cents"]));
    row.erase("run_cents");
    json item = entry_item(std::move(row));
    item["running_balance"] = money(static_cast<double>(run) / 100.0);
    out.push_back(std::move(item));
  }
  return out;
}

// The page asked for, or the whole list when the query names no page.
std::optional<Page> page_asked(const Request& req) {
  if (!req.query_str("page") && !req.query_str("page_size")) return std::nullopt;
  return Page::from(req, 50, 500);
}

Response list_entries(Ctx& ctx) {
  const LedgerFilter filter = LedgerFilter::from(ctx.req);
  const std::optional<Page> page = page_asked(ctx.req);
  const Where w = where_of(filter);
  return ctx.read([&](db::Connection& c) {
    json items = json::array();
    for (auto& item : listed_entries(c, w, page)) items.push_back(std::move(item));
    std::int64_t total = static_cast<std::int64_t>(items.size());
    if (page) {
      auto n = c.query_one("SELECT COUNT(*) AS n FROM ledger_records" + w.sql(), w.args());
      total = n ? int_of((*n)["n"]).value_or(0) : 0;
    }
    return json{{"items", std::move(items)}, {"total", total}};
  });
}

// ---- summary -----------------------------------------------------------------

json figures(const db::Row& row, const std::string& prefix) {
  const double income = money_of_cents(row.value(prefix + "_in", json()));
  const double expense = money_of_cents(row.value(prefix + "_out", json()));
  const std::int64_t in_cents = std::llround(income * 100), out_cents = std::llround(expense * 100);
  return json{{"income", income},
              {"expense", expense},
              {"balance", money(static_cast<double>(in_cents - out_cents) / 100.0)},
              {"count", int_of(row.value(prefix + "_n", json())).value_or(0)}};
}

// A WHERE clause's conditions alone ("1=1" for none).
std::string condition_of(const Where& w) {
  static constexpr std::string_view kWhere = " WHERE ";
  return w.empty() ? "1=1" : "(" + w.sql().substr(kWhere.size()) + ")";
}

// The three figures in one pass over the book: each column sums the cents
// of the entries its condition selects.
Response ledger_summary(Ctx& ctx) {
  const LedgerFilter filter = LedgerFilter::from(ctx.req);
  const Where filtered = where_of(filter);
  Where month;
  add_month(month, filter.month);
  auto sums = [](const std::string& prefix, const Where& w) {
    const std::string cond = condition_of(w);
    return "SUM(CASE WHEN " + cond + " AND type='income' THEN ROUND(amount*100) ELSE 0 END) AS " + prefix +
           "_in, SUM(CASE WHEN " + cond + " AND type<>'income' THEN ROUND(amount*100) ELSE 0 END) AS " +
           prefix + "_out, SUM(CASE WHEN " + cond + " THEN 1 ELSE 0 END) AS " + prefix + "_n";
  };
  db::Params args;
  for (int i = 0; i < 3; ++i) args.insert(args.end(), month.args().begin(), month.args().end());
  for (int i = 0; i < 3; ++i) args.insert(args.end(), filtered.args().begin(), filtered.args().end());
  const std::string sql = "SELECT " + sums("t", Where()) + ", " + sums("m", month) + ", " +
                          sums("f", filtered) + " FROM ledger_records";
  const db::Row row =
      ctx.read([&](db::Connection& c) { return c.query_one(sql, args).value_or(json::object()); });
  return json{{"total", figures(row, "t")}, {"month", figures(row, "m")}, {"filtered", figures(row, "f")}};
}

// ---- the change history --------------------------------------------------------

// What the history keeps of an entry.
json entry_state(const json& row) {
  return json{{"type", text_of(row, "type")},
              {"amount", money(number_or_zero(row.value("amount", json())))},
              {"record_date", text::date_text(row.value("record_date", json()))},
              {"note", text_of(row, "note")},
              {"category", text_of(row, "category")}};
}

std::string state_text(const json& state) {
  return state.is_null() ? "" : state.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A history row's digest covers the digest before it and every stored
// field of the row, so changing, removing or reordering a row breaks the
// chain from there on.
std::string row_digest(const std::string& previous, const json& id, const json& record_id,
                       const std::string& action, const json& user_id, const std::string& username,
                       const std::string& changed_at, const std::string& before, const std::string& after) {
  const json fields = json::array({id, record_id, action, user_id, username, changed_at, before, after});
  return crypto::sha256_hex(previous + "\n" + fields.dump(-1, ' ', false, json::error_handler_t::replace));
}

// One history row for a change of an entry, chained to the row before it.
// Inside the change's write block, which holds the writers' lock, so no
// two changes chain to the same row.
void record_history(Tx& tx, const CurrentUser& user, std::int64_t record_id, const std::string& action,
                    const json& before, const json& after) {
  auto last = tx.query_one("SELECT digest FROM ledger_history ORDER BY id DESC LIMIT 1");
  const std::string previous = last ? text_of(*last, "digest") : kGenesis;
  const std::string changed_at = clock::now_text();
  const std::string before_text = state_text(before), after_text = state_text(after);
  const std::string username = text::cut(user.username, 64);
  const std::int64_t id =
      tx.exec(
            "INSERT INTO ledger_history (record_id, action, user_id, username, changed_at, before_data, "
            "after_data, digest) VALUES (%s, %s, %s, %s, %s, %s, %s, '')",
            {record_id, action, user.id, username, changed_at, before_text, after_text})
          .lastrowid;
  tx.exec(
      "UPDATE ledger_history SET digest=%s WHERE id=%s",
      {row_digest(previous, id, record_id, action, user.id, username, changed_at, before_text, after_text),
       id});
}

// ---- changes -------------------------------------------------------------------

struct EntryIn {
  std::string type;
  double amount = 0;
  std::optional<std::string> record_date;
  std::string note;
};

EntryIn read_entry(const Request& req) {
  http::Fields f(req);
  EntryIn in;
  in.type = f.str_or("type", "expense") == "income" ? "income" : "expense";
  in.amount = amount_field(f, "amount");
  in.record_date = form::date(f, "record_date");
  in.note = text::cut(text::trim(f.str_or("note", "")), 255);
  f.check();
  if (in.amount <= 0) throw ApiError(400, "金额必须大于 0");
  if (in.note.empty()) throw ApiError(400, "请填写摘要");
  if (!in.record_date) throw ApiError(400, "请填写有效日期");
  return in;
}

json state_of(const EntryIn& in) {
  return json{{"type", in.type},
              {"amount", in.amount},
              {"record_date", *in.record_date},
              {"note", in.note},
              {"category", ""}};
}

Response create_entry(Ctx& ctx) {
  const EntryIn in = read_entry(ctx.req);
  const std::string now = clock::now_text();
  const std::int64_t id = ctx.write([&](Tx& tx) {
    const std::int64_t rid = tx.exec(
                                   "INSERT INTO ledger_records (type, category, amount, record_date, note, "
                                   "created_by, created_at, "
                                   "updated_at) VALUES (%s, '', %s, %s, %s, %s, %s, %s)",
                                   {in.type, in.amount, *in.record_date, in.note, ctx.user().id, now, now})
                                 .lastrowid;
    record_history(tx, ctx.user(), rid, "create", nullptr, state_of(in));
    return rid;
  });
  ctx.log("create", "ledger_records", id, text::cut(in.note, 80));
  return json{{"id", id}};
}

Response update_entry(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const EntryIn in = read_entry(ctx.req);
  ctx.write([&](Tx& tx) {
    const db::Row old = find_or_404(
        tx, std::string("SELECT ") + kColumns + " FROM ledger_records WHERE id=%s", {rid}, kNoRecord);
    tx.exec(
        "UPDATE ledger_records SET type=%s, category='', amount=%s, record_date=%s, note=%s, updated_at=%s "
        "WHERE id=%s",
        {in.type, in.amount, *in.record_date, in.note, clock::now_text(), rid});
    record_history(tx, ctx.user(), rid, "update", entry_state(old), state_of(in));
  });
  ctx.log("update", "ledger_records", rid, text::cut(in.note, 80));
  return json{{"ok", true}};
}

Response delete_entry(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  ctx.write([&](Tx& tx) {
    const db::Row old = find_or_404(
        tx, std::string("SELECT ") + kColumns + " FROM ledger_records WHERE id=%s", {rid}, kNoRecord);
    tx.exec("DELETE FROM ledger_records WHERE id=%s", {rid});
    record_history(tx, ctx.user(), rid, "delete", entry_state(old), nullptr);
  });
  ctx.log("delete", "ledger_records", rid, "");
  return json{{"ok", true}};
}

// ---- export --------------------------------------------------------------------

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

Response export_csv(Ctx& ctx) {
  const Where w = where_of(LedgerFilter::from(ctx.req));
  std::string out = "\xEF\xBB\xBF编号,类型,日期,摘要,金额,流水结余\r\n";
  ctx.read([&](db::Connection& c) {
    for (const json& e : listed_entries(c, w, std::nullopt)) {
      out += text_of(e, "id") + "," + (text_of(e, "type") == "income" ? "收入" : "支出") + "," +
             csv_field(text_of(e, "record_date")) + "," + csv_field(text_of(e, "note")) + "," +
             shortest_decimal(e["amount"].get<double>()) + "," +
             shortest_decimal(e["running_balance"].get<double>()) + "\r\n";
    }
  });
  return Response::bytes(std::move(out), "text/csv; charset=utf-8", "ledger.csv");
}

// ---- the audit -----------------------------------------------------------------

struct ChainCheck {
  std::int64_t checked = 0;
  std::optional<std::int64_t> broken_at;
  std::vector<std::int64_t> mismatched;  // entries unlike their history, by id
};

constexpr std::size_t kMismatchesShown = 100;

// Walks the whole history in order: every digest must follow from the row
// and the digest before it, and every entry of the book must be what its
// last history row says (an entry changed, added or removed behind the
// service's back shows there).
ChainCheck check_chain(db::Connection& c) {
  ChainCheck out;
  std::string previous = kGenesis;
  std::map<std::int64_t, std::string> last_after;  // "" once deleted
  {
    auto cur = c.cursor();
    cur->execute(
        "SELECT id, record_id, action, user_id, username, changed_at, before_data, after_data, digest "
        "FROM ledger_history ORDER BY id");
    std::vector<db::Value> v;
    while (cur->fetch_values(v)) {
      ++out.checked;
      const std::string stored = text::as_text(v[8]);
      if (!out.broken_at) {
        const std::string expected =
            row_digest(previous, v[0], v[1], text::as_text(v[2]), v[3], text::as_text(v[4]),
                       text::as_text(v[5]), text::as_text(v[6]), text::as_text(v[7]));
        if (expected != stored) out.broken_at = int_of(v[0]).value_or(0);
      }
      previous = stored;
      if (auto rid = int_of(v[1])) last_after[*rid] = text::as_text(v[7]);
    }
  }
  std::set<std::int64_t> seen;
  auto note_mismatch = [&](std::int64_t id) {
    if (out.mismatched.size() < kMismatchesShown) out.mismatched.push_back(id);
  };
  auto cur = c.cursor();
  cur->execute(std::string("SELECT ") + kColumns + " FROM ledger_records ORDER BY id");
  std::vector<db::Value> v;
  while (cur->fetch_values(v)) {
    json row = json::object();
    for (std::size_t i = 0; i < v.size() && i < cur->description.size(); ++i) row[cur->description[i]] = v[i];
    const std::int64_t id = int_of(row["id"]).value_or(0);
    seen.insert(id);
    auto it = last_after.find(id);
    const json recorded =
        it == last_after.end() || it->second.empty() ? json() : json::parse(it->second, nullptr, false);
    if (recorded.is_discarded() || recorded.is_null() || recorded != entry_state(row)) note_mismatch(id);
  }
  for (const auto& [id, after] : last_after)
    if (!after.empty() && !seen.count(id)) note_mismatch(id);
  std::sort(out.mismatched.begin(), out.mismatched.end());
  return out;
}

json history_item(db::Row row) {
  for (const char* key : {"before_data", "after_data"}) {
    const std::string t = text_of(row, key);
    const json parsed = t.empty() ? json() : json::parse(t, nullptr, false);
    row[key == std::string("before_data") ? "before" : "after"] = parsed.is_discarded() ? json(t) : parsed;
    row.erase(key);
  }
  row["changed_at"] = text::timestamp_text(row["changed_at"]);
  row["username"] = text_of(row, "username");
  row["display_name"] = text_of(row, "display_name");
  return row;
}

Response ledger_audit(Ctx& ctx) {
  const Page page = Page::from(ctx.req, 50, 200);
  const std::optional<std::int64_t> record_id = ctx.req.query_int("record_id");
  Where w;
  if (record_id) w.equals("h.record_id", *record_id);
  return ctx.read([&](db::Connection& c) {
    const ChainCheck check = check_chain(c);
    auto p = paged(c,
                   "SELECT h.id, h.record_id, h.action, h.user_id, h.username, u.display_name, h.changed_at, "
                   "h.before_data, h.after_data, h.digest",
                   " FROM ledger_history h LEFT JOIN users u ON u.id=h.user_id" + w.sql(), w.args(),
                   "h.id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) items.push_back(history_item(std::move(row)));
    std::string message = "账本变更记录完整";
    if (check.broken_at)
      message = "变更记录自第 " + std::to_string(*check.broken_at) + " 条起被改动或缺失";
    else if (!check.mismatched.empty())
      message = "账目 #" + std::to_string(check.mismatched.front()) + " 与变更记录不符";
    json answer = list_answer(p.total, std::move(items));
    answer["intact"] = !check.broken_at && check.mismatched.empty();
    answer["checked"] = check.checked;
    answer["broken_at"] = nullable(check.broken_at);
    answer["mismatched_records"] = check.mismatched;
    answer["message"] = message;
    return answer;
  });
}

// ---- schema --------------------------------------------------------------------

constexpr const char* kLedgerSqlite =
    "CREATE TABLE IF NOT EXISTS ledger_records ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "type TEXT NOT NULL DEFAULT 'expense', "
    "category TEXT NOT NULL DEFAULT '', "
    "amount REAL NOT NULL DEFAULT 0, "
    "record_date TEXT NOT NULL, "
    "note TEXT NOT NULL DEFAULT '', "
    "created_by INTEGER DEFAULT NULL, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";
constexpr const char* kLedgerIndexesSqlite[] = {
    "CREATE INDEX IF NOT EXISTS ledger_records_idx_record_date ON ledger_records (record_date)",
    "CREATE INDEX IF NOT EXISTS ledger_records_idx_type ON ledger_records (type)",
};
constexpr const char* kLedgerMysql =
    "CREATE TABLE IF NOT EXISTS ledger_records ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "type VARCHAR(10) NOT NULL DEFAULT 'expense' COMMENT 'income/expense', "
    "category VARCHAR(64) NOT NULL DEFAULT '', "
    "amount DECIMAL(12,2) NOT NULL DEFAULT 0, "
    "record_date DATE NOT NULL, "
    "note VARCHAR(255) NOT NULL DEFAULT '' COMMENT '摘要', "
    "created_by INT UNSIGNED DEFAULT NULL, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), KEY idx_record_date (record_date), KEY idx_type (type)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";

constexpr const char* kHistorySqlite =
    "CREATE TABLE IF NOT EXISTS ledger_history ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "record_id INTEGER NOT NULL, "
    "action TEXT NOT NULL DEFAULT '', "
    "user_id INTEGER DEFAULT NULL, "
    "username TEXT NOT NULL DEFAULT '', "
    "changed_at TEXT NOT NULL DEFAULT '', "
    "before_data TEXT NOT NULL DEFAULT '', "
    "after_data TEXT NOT NULL DEFAULT '', "
    "digest TEXT NOT NULL DEFAULT '')";
constexpr const char* kHistoryIndexSqlite =
    "CREATE INDEX IF NOT EXISTS ledger_history_idx_record ON ledger_history (record_id)";
// The history keeps its own times as text, so that a row reads back exactly
// as it was digested on either engine.
constexpr const char* kHistoryMysql =
    "CREATE TABLE IF NOT EXISTS ledger_history ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "record_id INT UNSIGNED NOT NULL, "
    "action VARCHAR(10) NOT NULL DEFAULT '', "
    "user_id INT UNSIGNED DEFAULT NULL, "
    "username VARCHAR(64) NOT NULL DEFAULT '', "
    "changed_at VARCHAR(19) NOT NULL DEFAULT '', "
    "before_data TEXT NOT NULL, "
    "after_data TEXT NOT NULL, "
    "digest CHAR(64) NOT NULL DEFAULT '', "
    "PRIMARY KEY (id), KEY idx_record (record_id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin";

}  // namespace

void cash_book_migrations(db::Migrations& m) {
  m.add(db::create_table("ledger_records.create",
                         {kLedgerSqlite, kLedgerIndexesSqlite[0], kLedgerIndexesSqlite[1]}, {kLedgerMysql}));
  m.add(db::create_table("ledger_history.create", {kHistorySqlite, kHistoryIndexSqlite}, {kHistoryMysql}));
}

void cash_book_routes(Routes& r) {
  r.get("/api/portal/ledger/summary", Gate::Finance, ledger_summary);
  r.get("/api/portal/ledger/records", Gate::Finance, list_entries);
  r.post("/api/portal/ledger/records", Gate::FinanceWrite, create_entry);
  r.put("/api/portal/ledger/records/{rid}", Gate::FinanceWrite, update_entry);
  r.del("/api/portal/ledger/records/{rid}", Gate::FinanceWrite, delete_entry);
  r.get("/api/portal/ledger/export.csv", Gate::Finance, export_csv);
  r.get("/api/portal/ledger/audit", Gate::Finance, ledger_audit);
}

}  // namespace tamsu::assistant
