// The five special archives (veterans, Party members, disabled persons,
// 低保 and 特困 households): one table-driven set of list, create, update and
// delete routes, the resident form's synchronisation of the three
// per-resident archives, and the benefit records these keep in step.
#include "api/registry/archives.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>

#include "api/db/sql_lists.h"
#include "api/shared/archive_fields.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::registry {

using db::markers;

namespace {

using FieldType = ArchiveFieldType;

// What the routes know of a kind besides its fields (archive_fields.h).
struct Kind {
  const char* table;  // also the route and the log's target type
  const char* label;
  // Columns that the list route's q text is matched against. They go into SQL as they stand, so
  // each must be a real column of this kind's table.
  std::vector<const char*> search;
  // Column whose value create_archive writes to the log as the detail of the new row: the person's
  // name, or the household head for the two household kinds.
  const char* detail_field;
  std::vector<const char*> benefit_types;        // ended when a row is deleted
  // A null rule means that a Status field of this kind is read as plain text, limited to the
  // column's size, by read_field.
  std::string (*status_rule)(std::string_view);  // the vocabulary of its Status field
  const ArchiveTable& archive() const { return archive_table(table); }
  // Decides which branch create_archive and end_benefits_of_deleted_row take: resident_id anchors
  // the row when true, household_id when false.
  bool by_resident() const { return archive().anchor == ArchiveAnchor::Resident; }
};

// Table and column names of every statement below come from here and the
// field table only.
const std::array<Kind, 5> kKinds = {{
    {"veterans",
     "军人",
     {"name", "id_card", "phone", "military_type", "service_status", "address"},
     "name",
     {"veteran"},
     normalize_veteran_status},
    {"party_members",
     "党员",
     {"name", "id_card", "phone", "party_branch", "duty", "introducer", "address"},
     "name",
     {"party"},
     normalize_party_status},
    {"dibao_households",
     "低保户",
     {"head_name", "id_card", "phone", "category", "address"},
     "head_name",
     {"dibao"},
     nullptr},
    {"tekun_households",
     "特困户",
     {"head_name", "id_card", "phone", "support_type", "address"},
     "head_name",
     {"tekun"},
     nullptr},
    {"disabled_persons",
     "残疾人",
     {"name", "id_card", "phone", "disability_type", "certificate_no", "address"},
     "name",
     {"disabled", "disabled_nursing", "disabled_living"},
     nullptr},
}};

// Turns a table name into its entry in kKinds by a linear search. The returned reference points
// into that constant array, so it may be kept for the life of the program, as the route handlers
// do. An unknown name is a programming error and throws logic_error rather than ApiError.
const Kind& kind_of(std::string_view table) {
  for (const auto& k : kKinds)
    if (table == k.table) return k;
  throw std::logic_error("unknown archive kind");
}

// What a resident-anchored archive copies from the resident.
constexpr std::string_view kFromResident[] = {"name", "id_card", "phone", "gender"};

// read_form_part skips these fields and sync_resident_specials supplies them from the resident
// instead. The two must stay aligned: a field skipped there but not supplied would reach values_of
// as missing and be stored as NULL.
bool copied_from_resident(std::string_view field) {
  return std::find(std::begin(kFromResident), std::end(kFromResident), field) != std::end(kFromResident);
}

// ---- reading bodies ------------------------------------------------------

json read_field(http::Fields& f, const Kind& kind, const ArchiveField& col, const std::string& name) {
  // The column's type alone selects the parser, so the archive routes and the resident form read a
  // field in the same way; only `name`, the key looked up in the body, differs between them. Dates
  // and ids pass through nullable, so one that was not given becomes JSON null and then SQL NULL.
  switch (col.type) {
    case FieldType::Text:
      return form::text(f, name, col.size);
    case FieldType::Date:
      return nullable(form::date(f, name));
    case FieldType::Id:
      return nullable(form::id(f, name));
    case FieldType::Count:
      return form::whole(f, name, 1);
    case FieldType::Amount:
      return form::amount(f, name);
    case FieldType::Gender:
      return form::gender(f, name);
    case FieldType::Status:
      // Normalised, so any text the clerk typed fits the column.
      return kind.status_rule ? kind.status_rule(f.str_or(name, "")) : form::text(f, name, col.size);
  }
  // Reached only if the type is none of the enumerators above, since each case returns.
  return nullptr;
}

// Reads every field in the kind's table, the anchor id included, and calls check() once after the
// loop, not after each field. The result is keyed by column name, which is what insert_row and
// update_row expect.
json read_archive_body(const Kind& kind, const Request& req) {
  http::Fields f(req);
  json values = json::object();
  for (const auto& col : kind.archive().fields) values[col.name] = read_field(f, kind, col, col.name);
  f.check();
  return values;
}

// The resident form carries a per-resident archive's own fields (those not
// copied from the resident) as `prefix` + the field, or as the field itself
// where it begins with the prefix already ("party_branch" and
// "disability_level", not "party_party_branch"). `first`, when given, is
// read before the others, so that a refusal names it first, as it always has.
json read_form_part(http::Fields& f, const Kind& kind, const std::string& prefix,
                    const char* first = nullptr) {
  // Unlike read_archive_body, this does not call f.check(), because several parts are read from
  // one resident form; that is left to the code that owns `f`. The result lacks the anchor and the
  // copied fields, which sync_resident_specials adds later.
  json values = json::object();
  const auto read = [&](const ArchiveField& col) {
    // With the prefix "disability_", the column disability_level is looked up under its own name,
    // while nursing_amount is looked up as disability_nursing_amount. The value is stored under
    // the column name either way, so later steps never see the form's names.
    const std::string name = std::string_view(col.name).starts_with(prefix) ? col.name : prefix + col.name;
    values[col.name] = read_field(f, kind, col, name);
  };
  // The lookup result is dereferenced without a test, so `first` has to name a field that exists
  // in this archive. The loop below then passes over that field so that it is not read twice.
  if (first) read(*find_archive_field(kind.archive(), first));
  for (const auto& col : kind.archive().fields) {
    if (std::string_view(col.name) == anchor_field(kind.archive()) || copied_from_resident(col.name))
      continue;
    if (first && std::string_view(col.name) == first) continue;
    read(col);
  }
  return values;
}

// ---- schema steps --------------------------------------------------------

constexpr const char* kPartyBranchesMysql =
    "CREATE TABLE IF NOT EXISTS party_branches ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "name VARCHAR(100) NOT NULL DEFAULT '', "
    "code VARCHAR(30) NOT NULL DEFAULT '', "
    "secretary_name VARCHAR(50) NOT NULL DEFAULT '', "
    "phone VARCHAR(30) NOT NULL DEFAULT '', "
    "address VARCHAR(255) NOT NULL DEFAULT '', "
    "remark VARCHAR(255) NOT NULL DEFAULT '', "
    "sort_order INT NOT NULL DEFAULT 0, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), KEY idx_name (name)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";
// The same table for SQLite, which has no inline KEY clause, so archive_migrations creates the
// name index as a separate statement. It also has no ON UPDATE clause: here updated_at keeps its
// insert time unless a statement sets it.
constexpr const char* kPartyBranchesSqlite =
    "CREATE TABLE IF NOT EXISTS party_branches ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL DEFAULT '', "
    "code TEXT NOT NULL DEFAULT '', "
    "secretary_name TEXT NOT NULL DEFAULT '', "
    "phone TEXT NOT NULL DEFAULT '', "
    "address TEXT NOT NULL DEFAULT '', "
    "remark TEXT NOT NULL DEFAULT '', "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT DEFAULT CURRENT_TIMESTAMP, "
    "updated_at TEXT DEFAULT CURRENT_TIMESTAMP)";

// ---- Party members -------------------------------------------------------

// Every Party-member row names an existing branch: by id, else by its exact
// name (a new name creates the branch).
void prepare_party_member(db::Connection& c, json& values) {
  // `values` is changed in place, so this has to run before the row is written. It also runs on
  // the caller's connection, so that a branch created below belongs to the same piece of work as
  // the member row that refers to it.
  values["party_status"] = normalize_party_status(text_of(values, "party_status"));
  // An id takes precedence over a name. If the body gives the id of one branch and the name of
  // another, the name is overwritten with the one stored for the id, so the two columns of the
  // member row agree.
  if (auto branch_id = int_of(values, "party_branch_id")) {
    auto branch = c.query_one("SELECT id, name FROM party_branches WHERE id=%s", {*branch_id});
    if (!branch) throw ApiError(400, "党支部不存在");
    values["party_branch_id"] = (*branch)["id"];
    values["party_branch"] = text_of(*branch, "name");
    return;
  }
  // The name is trimmed before the lookup and before the insert, so a name typed with spaces
  // around it finds the existing branch instead of creating a second one.
  const std::string name = text::trim(text_of(values, "party_branch"));
  if (name.empty()) throw ApiError(400, "请选择所属党支部");
  // Nothing in the table makes branch names unique. Should two branches share a name, the lowest
  // id wins, so the same name leads to the same branch each time.
  auto branch = c.query_one("SELECT id, name FROM party_branches WHERE name=%s ORDER BY id LIMIT 1", {name});
  if (branch) {
    values["party_branch_id"] = (*branch)["id"];
    values["party_branch"] = text_of(*branch, "name");
  } else {
    // Only the name is known here; the other columns of the new branch take their table defaults,
    // such as empty text and sort order 0.
    values["party_branch_id"] = c.exec("INSERT INTO party_branches (name) VALUES (%s)", {name}).lastrowid;
    values["party_branch"] = name;
  }
}

// ---- benefit records -----------------------------------------------------

struct Subsidy {
  // Must match the strings in benefit_types of the disabled_persons kind, or deleting an archive
  // row would leave the subsidy records written here open.
  const char* type;
  const char* label;
  // Selects between the two amounts of SubsidySubject in sync_disability_subsidies, where whatever
  // is not "nursing_amount" is taken as the living amount. A third subsidy would need that choice
  // extended.
  const char* amount_field;
};
constexpr Subsidy kSubsidies[] = {{"disabled_nursing", "护理补贴", "nursing_amount"},
                                  {"disabled_living", "生活补贴", "living_amount"}};

// What sync_disability_subsidies needs to know of a person, whichever way the change came in.
// subsidy_subject fills it from an archive body, sync_resident_specials from the resident form.
// resident_id is the preferred key for finding records and id_card the substitute; source_ref
// records which row the benefit came from, such as "disabled_persons:12" or "residents:7".
struct SubsidySubject {
  std::optional<std::int64_t> resident_id;
  std::optional<std::int64_t> household_id;
  std::string name;
  std::string id_card;
  std::string level;
  double nursing_amount = 0;
  double living_amount = 0;
  std::string source_ref;
};

// Severe disability keeps both monthly subsidies open; any other level ends
// them today.
void sync_disability_subsidies(db::Connection& c, const SubsidySubject& s) {
  // Severity is decided once and holds for both subsidies, as does today's date, so the two
  // records open or close together. Running this again with the same subject updates the open
  // records and adds none.
  const bool severe = is_grade_12_disability(s.level);
  const std::string category = text::trim(s.level);
  const std::string today = clock::today_text();
  for (const auto& sub : kSubsidies) {
    const double amount =
        std::string_view(sub.amount_field) == "nursing_amount" ? s.nursing_amount : s.living_amount;
    // A record counts as open while its end_date is NULL. Ended records are not found here, so
    // someone whose level drops and later becomes severe again gets a new record starting today,
    // and the earlier period stays as history.
    std::optional<db::Row> open_row;
    if (s.resident_id) {
      open_row = c.query_one(
          "SELECT id FROM resident_benefits WHERE benefit_type=%s AND end_date IS NULL AND resident_id=%s "
          "ORDER BY id LIMIT 1",
          {sub.type, *s.resident_id});
    } else if (!text::trim(s.id_card).empty()) {
      open_row = c.query_one(
          "SELECT id FROM resident_benefits WHERE benefit_type=%s AND end_date IS NULL AND id_card=%s "
          "ORDER BY id LIMIT 1",
          {sub.type, s.id_card});
    } else {
      // With neither a resident nor an identity number there is nothing to find an earlier record
      // by, so nothing is written; inserting here would add another record on each save.
      continue;
    }
    // Ending sets the date and keeps the row with its amount. Where no record is open there is
    // nothing to end, and none is created for a level that is not severe.
    if (!severe) {
      if (open_row)
        c.exec("UPDATE resident_benefits SET end_date=%s WHERE id=%s", {today, (*open_row)["id"]});
      continue;
    }
    if (open_row) {
      // start_date is left alone, so a change of amount does not restart the period. COALESCE
      // keeps the stored household when the subject has none: with 5 stored and NULL passed, the
      // record still says 5.
      c.exec(
          "UPDATE resident_benefits SET benefit_label=%s, category=%s, amount=%s, unit=%s, "
          "household_id=COALESCE(%s, household_id), name=%s, id_card=%s, source_ref=%s WHERE id=%s",
          {sub.label, category, amount, "元/月", nullable(s.household_id), s.name, s.id_card, s.source_ref,
           (*open_row)["id"]});
    } else {
      // end_date is written as NULL, which is what makes the record open and lets the next call
      // find it and update it.
      c.exec(
          "INSERT INTO resident_benefits (resident_id, household_id, id_card, name, benefit_type, "
          "benefit_label, "
          "category, amount, unit, start_date, end_date, year, source, source_ref, remark) "
          "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, NULL, NULL, %s, %s, %s)",
          {nullable(s.resident_id), nullable(s.household_id), s.id_card, s.name, sub.type, sub.label,
           category, amount, "元/月", today, "system", s.source_ref, ""});
    }
  }
}

// Gives no value in three cases that the callers need not tell apart: no resident given, no such
// resident, or a resident without a household.
std::optional<std::int64_t> household_of_resident(db::Connection& c,
                                                  const std::optional<std::int64_t>& resident_id) {
  if (!resident_id) return std::nullopt;
  auto row = c.query_one("SELECT household_id FROM residents WHERE id=%s", {*resident_id});
  return row ? int_of(*row, "household_id") : std::nullopt;
}

// Builds the subject from an archive's values. The household is looked up from the resident, not
// taken from the values, because a resident-anchored archive is tied to a household only through
// its resident.
SubsidySubject subsidy_subject(db::Connection& c, const json& values, const std::string& source_ref) {
  SubsidySubject s;
  s.resident_id = int_of(values, "resident_id");
  s.household_id = household_of_resident(c, s.resident_id);
  s.name = text_of(values, "name");
  s.id_card = text_of(values, "id_card");
  s.level = text_of(values, "disability_level");
  // The 0.0 stands in only when the key is absent. A value that is present must already be a
  // number, because the JSON library throws on converting another type, null included.
  s.nursing_amount = values.value("nursing_amount", 0.0);
  s.living_amount = values.value("living_amount", 0.0);
  s.source_ref = source_ref;
  return s;
}

// A deleted archive row ends the open benefit records it stood for. A 低保
// or 特困 household's records belong to all its members, so they all end,
// whichever member (or none) a record was written for.
void end_benefits_of_deleted_row(db::Connection& c, const Kind& kind, const db::Row& row) {
  const std::string today = clock::today_text();
  const auto resident_id = int_of(row, "resident_id");
  const auto household_id = int_of(row, "household_id");
  const std::string id_card = text::trim(text_of(row, "id_card"));
  // A disabled_persons row stands for three benefit types, so the statement chosen below runs
  // three times; for the other kinds it runs once. The end_date IS NULL test in each statement
  // keeps records that ended earlier from getting a new end date.
  for (const char* type : kind.benefit_types) {
    // The branches go from the widest key to the narrowest: the household for household kinds,
    // then the resident, then the identity number. A row with none of the three ends nothing.
    if (!kind.by_resident() && household_id) {
      // Blank identity numbers are excluded on both sides of the match. Without that, one member
      // with no number on file would match the open records of everyone else whose number is
      // blank.
      c.exec(
          "UPDATE resident_benefits SET end_date=%s WHERE benefit_type=%s AND end_date IS NULL AND ("
          "household_id=%s "
          "OR resident_id IN (SELECT id FROM residents WHERE household_id=%s) "
          "OR id_card IN (SELECT id_card FROM residents WHERE household_id=%s AND id_card<>'') "
          "OR (id_card<>'' AND id_card=%s))",
          {today, type, *household_id, *household_id, *household_id, id_card});
    } else if (resident_id) {
      c.exec(
          "UPDATE resident_benefits SET end_date=%s WHERE benefit_type=%s AND end_date IS NULL AND "
          "resident_id=%s",
          {today, type, *resident_id});
    } else if (!id_card.empty()) {
      c.exec(
          "UPDATE resident_benefits SET end_date=%s WHERE benefit_type=%s AND end_date IS NULL AND "
          "id_card=%s",
          {today, type, id_card});
    }
  }
}

// ---- statements over a kind's columns ------------------------------------

std::string column_list(const std::vector<const char*>& names) {
  std::string out;
  for (const char* n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// All columns in field-table order, the anchor included. Used where the values come from
// read_archive_body, which fills the same set of keys.
std::vector<const char*> stored_names(const Kind& kind) {
  std::vector<const char*> names;
  for (const auto& col : kind.archive().fields) names.push_back(col.name);
  return names;
}

// Parameters follow the order of `names`, which is also the order in which insert_row and
// update_row write the columns; both must be given the same list. A name with no value becomes
// NULL instead of being dropped, so the number of parameters still equals the number of markers.
db::Params values_of(const json& values, const std::vector<const char*>& names) {
  db::Params args;
  for (const char* n : names) args.push_back(values.contains(n) ? values.at(n) : json(nullptr));
  return args;
}

// For the names {"name", "phone"} the statement becomes INSERT INTO t (name, phone) with two
// markers. Names are joined into the SQL text and so must come from the field table; the values
// travel as parameters.
std::int64_t insert_row(db::Connection& c, const char* table, const std::vector<const char*>& names,
                        const json& values) {
  return c
      .exec(std::string("INSERT INTO ") + table + " (" + column_list(names) + ") VALUES (" +
                markers(names.size()) + ")",
            values_of(values, names))
      .lastrowid;
}

// Writes each listed column, so one missing from `values` is set to NULL, not left as it was. For
// {"name", "phone"} the text is SET name=%s, phone=%s WHERE id=%s, which is why the id has to be
// the last parameter.
void update_row(db::Connection& c, const char* table, const std::vector<const char*>& names,
                const json& values, std::int64_t id) {
  std::string sets;
  for (const char* n : names) sets += (sets.empty() ? "" : ", ") + std::string(n) + "=%s";
  db::Params args = values_of(values, names);
  args.push_back(id);
  c.exec(std::string("UPDATE ") + table + " SET " + sets + " WHERE id=%s", args);
}

// The first row of a per-resident archive for the resident follows the form:
// removed when unticked, updated or created when ticked.
void upsert_by_resident(db::Connection& c, const char* table, std::int64_t resident_id, bool enabled,
                        const std::vector<const char*>& names, const json& values) {
  auto row = c.query_one(std::string("SELECT id FROM ") + table + " WHERE resident_id=%s ORDER BY id LIMIT 1",
                         {resident_id});
  // `values` is not looked at when the box is unticked, so the caller may pass data that was never
  // prepared, as happens with the Party part.
  if (!enabled) {
    if (row) c.exec(std::string("DELETE FROM ") + table + " WHERE id=%s", {(*row)["id"]});
    return;
  }
  if (row) {
    update_row(c, table, names, values, (*row)["id"].get<std::int64_t>());
  } else {
    // `names` comes without resident_id, so an update leaves the anchor alone. A new row needs it,
    // so it is added here to both the column list and a copy of the values.
    std::vector<const char*> with_anchor = {"resident_id"};
    with_anchor.insert(with_anchor.end(), names.begin(), names.end());
    json v = values;
    v["resident_id"] = resident_id;
    insert_row(c, table, with_anchor, v);
  }
}

// ---- routes --------------------------------------------------------------

Response list_archive(Ctx& ctx, const Kind& kind) {
  const Request& req = ctx.req;
  Where w;
  // The search text is tested against each column in the kind's own list, so one q can find a
  // person by name, number or address alike.
  w.contains_any(text::trim(req.query_text("q")),
                 std::vector<std::string>(kind.search.begin(), kind.search.end()));
  // Only veterans can be filtered by status. Any value other than the two known ones is ignored
  // and the full list comes back, not an empty one.
  const bool veterans = std::string_view(kind.table) == "veterans";
  const std::string status = veterans ? text::trim(req.query_text("service_status")) : std::string();
  if (status == "退役军人" || status == "现役军人") w.equals("service_status", status);
  const bool plain = ctx.plain();
  const Page page = Page::from(req, 20, 500);

  return ctx.read([&](db::Connection& c) {
    // The conditions and their parameters come from the same Where, so text and arguments stay in
    // step. Ordering by descending id puts the newest rows first and keeps the pages stable, since
    // ids are unique.
    auto p = paged(c, "SELECT *", std::string(" FROM ") + kind.table + w.sql(), w.args(), "id DESC", page);
    json items = json::array();
    for (const auto& row : p.rows) items.push_back(serialize_archive_row(row, plain));
    json answer = list_answer(p.total, std::move(items));
    // Tells the client whether the rows were serialised in plain or masked form.
    answer["online"] = plain;
    return answer;
  });
}

Response create_archive(Ctx& ctx, const Kind& kind) {
  json values = read_archive_body(kind, ctx.req);
  const std::string label = kind.label;

  // The existence check, the duplicate check, the insert and the subsidy sync share one Tx. The
  // lambda changes `values` through its reference, so the log call afterwards uses the name copied
  // from the registry, not the one sent in the body.
  const std::int64_t new_id = ctx.write([&](Tx& tx) {
    if (kind.by_resident()) {
      const auto resident_id = int_of(values, "resident_id");
      if (!resident_id) throw ApiError(400, "请先选择户籍居民");
      auto resident =
          tx.query_one("SELECT name, id_card, phone, gender FROM residents WHERE id=%s", {*resident_id});
      if (!resident) throw ApiError(400, "所选居民不存在");
      // The archive copies the registry, whatever the body says.
      values["name"] = text_of(*resident, "name");
      values["id_card"] = text_of(*resident, "id_card");
      values["phone"] = text_of(*resident, "phone");
      // A gender that is not text, such as NULL, becomes 未知.
      values["gender"] = (*resident)["gender"].is_string() ? (*resident)["gender"] : json("未知");
      if (tx.query_one(std::string("SELECT id FROM ") + kind.table + " WHERE resident_id=%s LIMIT 1",
                       {*resident_id}))
        throw ApiError(400, "该居民已是" + label + "，请勿重复添加");
      // Comes after the duplicate check, so a refused request does not reach the step that may
      // create a branch.
      if (std::string_view(kind.table) == "party_members") prepare_party_member(tx, values);
    } else {
      const auto household_id = int_of(values, "household_id");
      if (!household_id) throw ApiError(400, "请先选择户籍户");
      auto household = tx.query_one("SELECT head_name FROM households WHERE id=%s", {*household_id});
      if (!household) throw ApiError(400, "所选户籍户不存在");
      const std::string head = text_of(*household, "head_name");
      // A household with no head on file keeps the head_name given in the body, so the row is not
      // left without a name that the clerk did supply.
      if (!head.empty()) values["head_name"] = head;
      if (tx.query_one(std::string("SELECT id FROM ") + kind.table + " WHERE household_id=%s LIMIT 1",
                       {*household_id}))
        throw ApiError(400, "该户籍户已是" + label + "，请勿重复添加");
    }
    // The row has to exist before the sync, because its new id becomes part of the benefit
    // record's source_ref.
    const std::int64_t id = insert_row(tx, kind.table, stored_names(kind), values);
    if (std::string_view(kind.table) == "disabled_persons")
      sync_disability_subsidies(tx, subsidy_subject(tx, values, "disabled_persons:" + std::to_string(id)));
    return id;
  });
  ctx.log("create", kind.table, new_id, text_of(values, kind.detail_field));
  return json{{"id", new_id}};
}

// Replaces the row as a whole with what read_archive_body returns: the body is a complete record,
// not a set of changes. For disabled persons the subsidies are synchronised again, so a new level
// or amount reaches the open benefit records too.
Response update_archive(Ctx& ctx, const Kind& kind) {
  const std::int64_t rid = ctx.req.path_int("rid");
  json values = read_archive_body(kind, ctx.req);

  ctx.write([&](Tx& tx) {
    // The row is looked up first, so an unknown id is answered with a 404 before a Party branch
    // can be created or a subsidy touched.
    find_or_404(tx, std::string("SELECT id FROM ") + kind.table + " WHERE id=%s", {rid},
                std::string(kind.label) + "不存在");
    if (std::string_view(kind.table) == "party_members") prepare_party_member(tx, values);
    update_row(tx, kind.table, stored_names(kind), values, rid);
    if (std::string_view(kind.table) == "disabled_persons")
      sync_disability_subsidies(tx, subsidy_subject(tx, values, "disabled_persons:" + std::to_string(rid)));
  });
  ctx.log("update", kind.table, rid);
  return json{{"ok", true}};
}

Response delete_archive(Ctx& ctx, const Kind& kind) {
  const std::int64_t rid = ctx.req.path_int("rid");
  ctx.write([&](Tx& tx) {
    // The full row is read because ending the benefits needs its resident, household and identity
    // number, which cannot be had once the row is deleted.
    const db::Row row = find_or_404(tx, std::string("SELECT * FROM ") + kind.table + " WHERE id=%s", {rid},
                                    std::string(kind.label) + "不存在");
    end_benefits_of_deleted_row(tx, kind, row);
    tx.exec(std::string("DELETE FROM ") + kind.table + " WHERE id=%s", {rid});
  });
  ctx.log("delete", kind.table, rid);
  return json{{"ok", true}};
}

// The four routes of one kind, bound to it.
CtxHandler list_of(const char* table) {
  // The kind is looked up when the route is registered, so a mistyped table name fails there and
  // not at the first request. The handler keeps a pointer into kKinds, which outlives it. The
  // other three binders work in the same way.
  const Kind* k = &kind_of(table);
  return [k](Ctx& ctx) { return list_archive(ctx, *k); };
}
CtxHandler create_of(const char* table) {
  const Kind* k = &kind_of(table);
  return [k](Ctx& ctx) { return create_archive(ctx, *k); };
}
CtxHandler update_of(const char* table) {
  const Kind* k = &kind_of(table);
  return [k](Ctx& ctx) { return update_archive(ctx, *k); };
}
CtxHandler delete_of(const char* table) {
  const Kind* k = &kind_of(table);
  return [k](Ctx& ctx) { return delete_archive(ctx, *k); };
}

}  // namespace

json serialize_archive_row(const db::Row& row, bool plain) {
  // Works on a copy, so the caller's row keeps its unmasked values. Both masking functions receive
  // `plain`, and it is they that apply it.
  json out = row;
  if (!out.is_object()) return out;
  if (out.contains("id_card")) out["id_card"] = auth::mask_id_card(text_of(out, "id_card"), plain);
  if (out.contains("phone")) out["phone"] = auth::mask_phone(text_of(out, "phone"), plain);
  form::format_dates(out);
  for (auto it = out.begin(); it != out.end(); ++it) {
    const std::string& key = it.key();
    // Matches keys ending in "amount". In nursing_amount, which has 14 characters, the comparison
    // starts at position 8; shorter keys than "amount" itself are skipped first, since the
    // subtraction would wrap around.
    if (key.size() < 6 || key.compare(key.size() - 6, 6, "amount") != 0) continue;
    json& v = it.value();
    if (v.is_number()) {
      v = v.get<double>();
    } else if (v.is_string()) {
      // Amounts that arrive as text are sent as numbers, so the client sees one type whichever
      // database is used. "12.50" is consumed in full and becomes 12.5; "12元" is consumed only as
      // far as 2 characters and stays text. An empty string makes stod throw and also stays as it
      // is.
      try {
        std::size_t used = 0;
        const std::string s = text::trim(v.get<std::string>());
        const double d = std::stod(s, &used);
        if (used == s.size()) v = d;
      } catch (const std::exception&) {
      }
    }
  }
  return out;
}

ResidentSpecials read_resident_specials(http::Fields& f) {
  // Each part is read even when its flag is off. The flag decides later, in
  // sync_resident_specials, whether the values are stored or the row is removed.
  ResidentSpecials s;
  s.is_veteran = form::flag(f, "is_veteran");
  s.veteran = read_form_part(f, kind_of("veterans"), "veteran_");
  s.is_party_member = form::flag(f, "is_party_member");
  s.party = read_form_part(f, kind_of("party_members"), "party_", "party_status");
  s.is_disabled = form::flag(f, "is_disabled");
  s.disabled = read_form_part(f, kind_of("disabled_persons"), "disability_");
  return s;
}

void sync_resident_specials(db::Connection& c, std::int64_t resident_id, const ResidentBasics& basics,
                            const ResidentSpecials& specials) {
  const json base = {
      {"name", basics.name}, {"id_card", basics.id_card}, {"phone", basics.phone}, {"gender", basics.gender}};
  // The form's own fields are laid over the four copied ones. read_form_part leaves those four
  // out, so they always come from `basics`.
  auto with_base = [&](const json& extra) {
    json v = base;
    v.update(extra);
    return v;
  };
  // Column lists in the archives' stored order, without the resident anchor.
  auto stored_without_anchor = [](const char* table) {
    // The anchor is left out because upsert_by_resident adds it itself for a new row; keeping it
    // here would name the column twice in the INSERT.
    std::vector<const char*> names;
    for (const auto& col : kind_of(table).archive().fields)
      if (std::string_view(col.name) != "resident_id") names.push_back(col.name);
    return names;
  };

  upsert_by_resident(c, "veterans", resident_id, specials.is_veteran, stored_without_anchor("veterans"),
                     with_base(specials.veteran));

  json party = with_base(specials.party);
  // Only for a ticked box: preparing an unticked member would refuse the form for want of a
  // branch, though the row is about to be removed.
  if (specials.is_party_member) prepare_party_member(c, party);
  upsert_by_resident(c, "party_members", resident_id, specials.is_party_member,
                     stored_without_anchor("party_members"), party);

  upsert_by_resident(c, "disabled_persons", resident_id, specials.is_disabled,
                     stored_without_anchor("disabled_persons"), with_base(specials.disabled));

  // The subject is built by hand, not by subsidy_subject, because the form already knows the
  // household and the archive part holds no resident_id.
  SubsidySubject s;
  s.resident_id = resident_id;
  s.household_id = basics.household_id;
  s.name = basics.name;
  s.id_card = basics.id_card;
  // When unticked, the level stays empty and the amounts stay 0. The sync below still has to run,
  // since it is the step that ends open subsidies.
  if (specials.is_disabled) {
    s.level = text_of(specials.disabled, "disability_level");
    s.nursing_amount = specials.disabled.value("nursing_amount", 0.0);
    s.living_amount = specials.disabled.value("living_amount", 0.0);
  }
  s.source_ref = "residents:" + std::to_string(resident_id);
  sync_disability_subsidies(c, s);
}

std::map<std::int64_t, std::string> resident_special_tags(db::Connection& c,
                                                          const std::vector<std::int64_t>& resident_ids) {
  std::map<std::int64_t, std::string> tags;
  // Besides saving three queries, this avoids IN () with nothing between the brackets, which MySQL
  // rejects as a syntax error.
  if (resident_ids.empty()) return tags;
  db::Params ids(resident_ids.begin(), resident_ids.end());
  const std::string in = " WHERE resident_id IN (" + markers(ids.size()) + ")";

  std::map<std::int64_t, std::string> veteran;
  for (const auto& row :
       c.query("SELECT resident_id, service_status FROM veterans" + in + " ORDER BY id", ids)) {
    auto rid = int_of(row, "resident_id");
    // Rows come in id order and only the first per resident is kept, the same row that
    // resident_specials and upsert_by_resident pick, so the tag agrees with the form.
    if (rid && !veteran.count(*rid)) veteran[*rid] = normalize_veteran_status(text_of(row, "service_status"));
  }
  std::set<std::int64_t> party, disabled;
  for (const auto& row : c.query("SELECT DISTINCT resident_id FROM party_members" + in, ids))
    if (auto rid = int_of(row, "resident_id")) party.insert(*rid);
  for (const auto& row : c.query("SELECT DISTINCT resident_id FROM disabled_persons" + in, ids))
    if (auto rid = int_of(row, "resident_id")) disabled.insert(*rid);

  // The tags follow a fixed order: the veteran status, 党员, then 残疾人. A resident in the last two
  // archives gets "党员、残疾人". One in none of them has no entry in the map, so callers must look up
  // with find and not assume a key.
  for (std::int64_t rid : resident_ids) {
    std::vector<std::string> parts;
    if (auto it = veteran.find(rid); it != veteran.end()) parts.push_back(it->second);
    if (party.count(rid)) parts.push_back("党员");
    if (disabled.count(rid)) parts.push_back("残疾人");
    std::string joined;
    for (const auto& p : parts) joined += (joined.empty() ? "" : "、") + p;
    if (!joined.empty()) tags[rid] = joined;
  }
  return tags;
}

json resident_specials(db::Connection& c, std::int64_t resident_id, bool plain) {
  json out = json::object();
  constexpr std::pair<const char*, const char*> kPerResident[] = {
      {"veteran", "veterans"}, {"party_member", "party_members"}, {"disabled", "disabled_persons"}};
  // The keys differ from the table names and are what the caller sees. An archive with no row for
  // the resident is left out of the object instead of appearing as null.
  for (const auto& [key, table] : kPerResident) {
    auto row = c.query_one(
        std::string("SELECT * FROM ") + table + " WHERE resident_id=%s ORDER BY id LIMIT 1", {resident_id});
    if (row) out[key] = serialize_archive_row(*row, plain);
  }
  return out;
}

void archive_migrations(db::Migrations& m) {
  // Each step carries one column definition per database: COMMENT and AFTER are MySQL syntax that
  // SQLite does not accept. The default gives existing rows a status as soon as the column is
  // added.
  m.add(db::add_column("veterans.service_status", "veterans", "service_status",
                       "VARCHAR(20) NOT NULL DEFAULT '退役军人'",
                       "VARCHAR(20) NOT NULL DEFAULT '退役军人' COMMENT '退役军人/现役军人' AFTER gender"));
  m.add(db::add_column("party_members.party_branch_id", "party_members", "party_branch_id", "INTEGER",
                       "INT UNSIGNED DEFAULT NULL"));
  for (const char* date : {"apply_date", "activist_date", "probation_date", "confirmation_date"})
    m.add(db::add_column(std::string("party_members.") + date, "party_members", date, "DATE",
                         "DATE DEFAULT NULL"));
  m.add(db::add_column("party_members.introducer", "party_members", "introducer",
                       "VARCHAR(100) NOT NULL DEFAULT ''", "VARCHAR(100) NOT NULL DEFAULT ''"));
  m.add(db::create_table(
      "party_branches.create",
      {kPartyBranchesSqlite, "CREATE INDEX IF NOT EXISTS party_branches_idx_name ON party_branches (name)"},
      {kPartyBranchesMysql}));
}

void archive_catalogue(Catalogue& c) {
  for (const auto& archive : archive_tables()) {
    // The export path is built from the table name, so "veterans" gives /api/veterans, the list
    // route registered below. A route that is renamed there has to be renamed here as well.
    ExportKind kind{archive.table, std::string("/api/") + archive.table, {"q", "online"}, {}, {}};
    // The columns come from the shared field table, so a field added there for export needs no
    // change here.
    for (const auto& [field, heading] : export_columns(archive)) kind.columns.push_back({field, heading});
    c.add_export_kind(std::move(kind));
  }
}

void archive_routes(Routes& r) {
  // Listing asks for Gate::User, while creating, updating and deleting ask for Gate::Write; the
  // other kinds follow the same pattern. The placeholder must stay {rid}, because the handlers
  // read the id with path_int("rid").
  r.get("/api/veterans", Gate::User, list_of("veterans"));
  r.post("/api/veterans", Gate::Write, create_of("veterans"));
  r.put("/api/veterans/{rid}", Gate::Write, update_of("veterans"));
  r.del("/api/veterans/{rid}", Gate::Write, delete_of("veterans"));

  r.get("/api/party_members", Gate::User, list_of("party_members"));
  r.post("/api/party_members", Gate::Write, create_of("party_members"));
  r.put("/api/party_members/{rid}", Gate::Write, update_of("party_members"));
  r.del("/api/party_members/{rid}", Gate::Write, delete_of("party_members"));

  r.get("/api/dibao_households", Gate::User, list_of("dibao_households"));
  r.post("/api/dibao_households", Gate::Write, create_of("dibao_households"));
  r.put("/api/dibao_households/{rid}", Gate::Write, update_of("dibao_households"));
  r.del("/api/dibao_households/{rid}", Gate::Write, delete_of("dibao_households"));

  r.get("/api/tekun_households", Gate::User, list_of("tekun_households"));
  r.post("/api/tekun_households", Gate::Write, create_of("tekun_households"));
  r.put("/api/tekun_households/{rid}", Gate::Write, update_of("tekun_households"));
  r.del("/api/tekun_households/{rid}", Gate::Write, delete_of("tekun_households"));

  r.get("/api/disabled_persons", Gate::User, list_of("disabled_persons"));
  r.post("/api/disabled_persons", Gate::Write, create_of("disabled_persons"));
  r.put("/api/disabled_persons/{rid}", Gate::Write, update_of("disabled_persons"));
  r.del("/api/disabled_persons/{rid}", Gate::Write, delete_of("disabled_persons"));
}

}  // namespace tamsu::registry
