/*
 * Reads and changes the rows of resident_benefits for the HTTP API. A null end_date is what marks
 * a record as open: the history sorts by it, the list filters on it, closing fills it in. Create
 * and update read the same body through read_benefit, and the reading routes shape rows through
 * format_benefit. Each change runs inside ctx.write and is logged only after that returns, so a
 * throw in the write leaves no log entry. Backfill walks the archive tables and hands their rows
 * to the shared record-opening functions.
 */
#include "api/household_ops/benefits.h"

#include "api/household_ops/benefit_records.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

constexpr const char* kNoRecord = "记录不存在";

// A record as answers show it.
json format_benefit(const db::Row& row, bool plain) {
  json out = row;
  form::format_dates(out);
  // A null amount stays null, so "no amount recorded" remains distinct from 0.
  if (out.contains("amount") && !out["amount"].is_null()) out["amount"] = number_or_zero(out["amount"]);
  if (out.contains("id_card")) out["id_card"] = auth::mask_id_card(text_of(out, "id_card"), plain);
  // Only the presence of an end date counts; it is not compared with today, so a record with a
  // later end date already reads as 已结束.
  const bool ended = out.contains("end_date") && !out["end_date"].is_null();
  out["status_text"] = ended ? "已结束" : "享受中";
  return out;
}

// ---- the body of create and update --------------------------------------------

struct BenefitIn {
  std::optional<std::int64_t> resident_id;
  std::optional<std::int64_t> household_id;
  std::string id_card;
  std::string name;
  std::string benefit_type;
  std::string benefit_label;
  std::string category;
  // Null means no amount was given, and is bound to the SQL statement as it stands.
  json amount = nullptr;
  std::string unit;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::int64_t> year;
  std::string remark;
};

// Null and whitespace-only text are blank; the number 0 is not, so an amount of 0 is kept.
bool blank(const json& v) {
  return v.is_null() || (v.is_string() && text::trim(v.get<std::string>()).empty());
}

BenefitIn read_benefit(const Request& req) {
  http::Fields f(req);
  BenefitIn in;
  in.resident_id = form::id(f, "resident_id");
  in.household_id = form::id(f, "household_id");
  in.id_card = text::trim(form::text(f, "id_card", 32));
  in.name = text::trim(form::text(f, "name", 64));
  in.benefit_type = text::trim(form::text(f, "benefit_type", 32, "other"));
  in.benefit_label = text::trim(form::text(f, "benefit_label", 64));
  in.category = text::trim(form::text(f, "category", 100));
  if (!blank(f.raw("amount"))) in.amount = form::amount(f, "amount");
  in.unit = text::trim(form::text(f, "unit", 16));
  in.start_date = form::date(f, "start_date");
  in.end_date = form::date(f, "end_date");
  if (!blank(f.raw("year"))) {
    in.year = f.opt_int("year");
    // The year must fit 32 bits: 2147483647 passes, 2147483648 is refused. A failure noted here
    // does not stop the reading; remark is still read before check().
    if (in.year && (*in.year < INT32_MIN || *in.year > INT32_MAX)) {
      f.fail("year", "数值超出范围", "value_error.number.not_in_range");
      in.year.reset();
    }
  }
  in.remark = text::trim(form::text(f, "remark", 500));
  f.check();
  // The type's own label and unit stand in for blank ones.
  if (in.benefit_type.empty()) in.benefit_type = "other";
  // Looked up once the type is settled. A type outside the known list is stored as sent: "abc"
  // with a blank label keeps type "abc" and takes the label 其他待遇 with an empty unit.
  const BenefitType defaults = benefit_type_of(in.benefit_type);
  if (in.benefit_label.empty()) in.benefit_label = defaults.label;
  if (in.unit.empty()) in.unit = defaults.unit;
  return in;
}

// ---- routes ------------------------------------------------------------------

Response resident_history(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const bool plain = ctx.plain();
  return ctx.read([&](db::Connection& c) {
    const db::Row person = find_or_404(c, "SELECT id, name, id_card, household_id FROM residents WHERE id=%s",
                                       {rid}, "居民不存在");
    // A record belongs to the history if any of up to three conditions holds. Each condition
    // appends its argument together with its text, because the placeholders are filled by
    // position.
    std::string where = "resident_id=%s";
    db::Params args = {rid};
    // An empty number must not join the condition: records can be stored with an empty id_card,
    // and all of those would match.
    if (const std::string id_card = text_of(person, "id_card"); !id_card.empty()) {
      where += " OR id_card=%s";
      args.push_back(id_card);
    }
    // These two types are granted to a household, so a record of another member shows in this
    // resident's history as well.
    if (auto hid = int_of(person, "household_id")) {
      where += " OR (household_id=%s AND benefit_type IN ('dibao', 'tekun'))";
      args.push_back(*hid);
    }
    json items = json::array();
    // Open records come first, then the latest start date; the higher id breaks ties.
    for (const auto& row :
         c.query("SELECT * FROM resident_benefits WHERE " + where +
                     " ORDER BY CASE WHEN end_date IS NULL THEN 0 ELSE 1 END, start_date DESC, "
                     "id DESC",
                 args))
      items.push_back(format_benefit(row, plain));
    // Counted before items is moved from: the braces below evaluate left to right, so a size taken
    // there would come too late.
    const auto total = items.size();
    return json{{"items", std::move(items)},
                {"total", total},
                {"person", {{"id", person["id"]}, {"name", text_of(person, "name")}}}};
  });
}

Response list_benefits(Ctx& ctx) {
  const Request& req = ctx.req;
  Where w;
  w.contains_any(text::trim(req.query_text("q")), {"name", "id_card", "benefit_label", "category"});
  const std::string type = text::trim(req.query_text("benefit_type"));
  // "全部" stands for no type filter, just as an empty value does.
  if (!type.empty() && type != "全部") w.equals("benefit_type", type);
  const std::string status = req.query_text("status");
  // Any status other than these two texts leaves the list unfiltered.
  if (status == "享受中") w.add("end_date IS NULL");
  if (status == "已结束") w.add("end_date IS NOT NULL");
  const Page page = Page::from(req, 50, 200);
  const bool plain = ctx.user().can_see_plain(true);
  return ctx.read([&](db::Connection& c) {
    auto p = paged(c, "SELECT *", " FROM resident_benefits" + w.sql(), w.args(), "id DESC", page);
    json items = json::array();
    for (const auto& row : p.rows) items.push_back(format_benefit(row, plain));
    json answer = list_answer(p.total, std::move(items));
    // Keyed by type, each value a [label, unit] pair. The json object sorts its keys, so the order
    // of benefit_types() is not carried over.
    json types = json::object();
    for (const auto& t : benefit_types()) types[t.type] = json::array({t.label, t.unit});
    answer["types"] = std::move(types);
    return answer;
  });
}

Response create_benefit(Ctx& ctx) {
  BenefitIn in = read_benefit(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) {
    // The resident's row only fills what the body left blank; a name, number or household that was
    // sent wins. The lambda changes `in` itself, so the log line below sees the filled name.
    if (in.resident_id) {
      auto r =
          tx.query_one("SELECT name, id_card, household_id FROM residents WHERE id=%s", {*in.resident_id});
      if (!r) throw ApiError(400, "居民不存在");
      if (in.name.empty()) in.name = text::trim(text_of(*r, "name"));
      if (in.id_card.empty()) in.id_card = text::trim(text_of(*r, "id_card"));
      if (!in.household_id) in.household_id = int_of(*r, "household_id");
    }
    // Checked after the filling, so choosing a resident who has a name or number is enough.
    if (in.name.empty() && in.id_card.empty()) throw ApiError(400, "请填写姓名或选择居民");
    // A missing start date becomes today here, whereas update stores it as null.
    return tx
        .exec(
            "INSERT INTO resident_benefits (resident_id, household_id, id_card, name, benefit_type, "
            "benefit_label, category, amount, unit, start_date, end_date, year, source, source_ref, remark) "
            "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, 'manual', '', %s)",
            {nullable(in.resident_id), nullable(in.household_id), in.id_card, in.name, in.benefit_type,
             in.benefit_label, in.category, in.amount, in.unit, in.start_date.value_or(clock::today_text()),
             nullable(in.end_date), nullable(in.year), in.remark})
        .lastrowid;
  });
  ctx.log("create", "resident_benefits", id, in.name + ":" + in.benefit_label);
  return json{{"id", id}};
}

// Replaces the whole record except source and source_ref. A field left out is not kept: a body
// with only a name sets amount and end_date to null, which reopens a closed record, and turns the
// type into "other". Nothing is filled in from the resident either.
Response update_benefit(Ctx& ctx) {
  const std::int64_t bid = ctx.req.path_int("bid");
  const BenefitIn in = read_benefit(ctx.req);
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM resident_benefits WHERE id=%s", {bid}, kNoRecord);
    tx.exec(
        "UPDATE resident_benefits SET resident_id=%s, household_id=%s, id_card=%s, name=%s, benefit_type=%s, "
        "benefit_label=%s, category=%s, amount=%s, unit=%s, start_date=%s, end_date=%s, year=%s, remark=%s "
        "WHERE id=%s",
        {nullable(in.resident_id), nullable(in.household_id), in.id_card, in.name, in.benefit_type,
         in.benefit_label, in.category, in.amount, in.unit, nullable(in.start_date), nullable(in.end_date),
         nullable(in.year), in.remark, bid});
  });
  ctx.log("update", "resident_benefits", bid, in.name);
  return json{{"ok", true}};
}

Response close_benefit(Ctx& ctx) {
  const std::int64_t bid = ctx.req.path_int("bid");
  const bool closed = ctx.write([&](Tx& tx) {
    const db::Row row =
        find_or_404(tx, "SELECT end_date FROM resident_benefits WHERE id=%s", {bid}, kNoRecord);
    // An ended record keeps its first end date. Closing it again still answers ok, but writes and
    // logs nothing.
    if (!row["end_date"].is_null()) return false;
    tx.exec("UPDATE resident_benefits SET end_date=%s WHERE id=%s", {clock::today_text(), bid});
    return true;
  });
  if (closed) ctx.log("update", "resident_benefits", bid, "close");
  return json{{"ok", true}};
}

Response delete_benefit(Ctx& ctx) {
  const std::int64_t bid = ctx.req.path_int("bid");
  const std::string name = ctx.write([&](Tx& tx) {
    // The name is read before the row goes, since the log entry needs it.
    const db::Row row = find_or_404(tx, "SELECT name FROM resident_benefits WHERE id=%s", {bid}, kNoRecord);
    tx.exec("DELETE FROM resident_benefits WHERE id=%s", {bid});
    return text_of(row, "name");
  });
  ctx.log("delete", "resident_benefits", bid, name);
  return json{{"ok", true}};
}

// An archive row's values as an imported row carries them.
json archive_values(const db::Row& row) {
  json out = json::object();
  for (auto it = row.begin(); it != row.end(); ++it) {
    const json& v = it.value();
    // Text is trimmed; numbers and nulls pass unchanged.
    out[it.key()] = v.is_string() ? json(text::trim(v.get<std::string>())) : v;
  }
  form::format_dates(out);
  return out;
}

// Can be run repeatedly: a row whose beneficiary already has an open record of the type is
// skipped, including one opened earlier in the same run.
Response backfill(Ctx& ctx) {
  constexpr std::pair<const char*, const char*> kSources[] = {
      {"dibao_households", "dibao"},    {"tekun_households", "tekun"}, {"veterans", "veteran"},
      {"disabled_persons", "disabled"}, {"party_members", "party"},    {"farm_subsidies", "farm_subsidy"},
      {"head_onecards", "head_card"}};
  const std::int64_t created = ctx.write([&](Tx& tx) {
    std::int64_t n = 0;
    for (const auto& [table, type] : kSources) {
      // Table names cannot be bound as parameters; joining them into the text is limited to the
      // fixed list above.
      for (const auto& stored : tx.query(std::string("SELECT * FROM ") + table + " ORDER BY id")) {
        const json row = archive_values(stored);
        const Beneficiary who = resolve_resident(tx, row);
        // has_open_benefit finds records by resident id or identity number. With neither, a record
        // opened now could not be recognised on the next run and would be opened again.
        if (!who.resident_id && who.id_card.empty()) continue;
        // A positive year narrows the check to that year, so an open record of 2023 does not hold
        // back a row of 2024. For household types only the row's own beneficiary is checked, and a
        // match skips the entire row.
        if (has_open_benefit(tx, type, who, row_positive(row, "year"))) continue;
        // The reference is table and row id, such as "veterans:12".
        open_row_benefits(tx, type, row, std::string(table) + ":" + text_of(stored, "id"));
        // Counts archive rows, not records: a dibao row covering four members adds one.
        ++n;
      }
    }
    return n;
  });
  ctx.log("create", "resident_benefits", std::nullopt, "backfill=" + std::to_string(created));
  return json{{"created", created}};
}

}  // namespace

// Reading asks for Gate::User; every route that changes records, backfill included, asks for
// Gate::Write.
void benefit_routes(Routes& r) {
  r.get("/api/residents/{rid}/benefits", Gate::User, resident_history);
  r.get("/api/benefits", Gate::User, list_benefits);
  r.post("/api/benefits", Gate::Write, create_benefit);
  r.post("/api/benefits/backfill", Gate::Write, backfill);
  r.put("/api/benefits/{bid}", Gate::Write, update_benefit);
  r.post("/api/benefits/{bid}/close", Gate::Write, close_benefit);
  r.del("/api/benefits/{bid}", Gate::Write, delete_benefit);
}

}  // namespace tamsu::household_ops
