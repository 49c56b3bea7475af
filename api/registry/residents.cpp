// Residents: the list, one resident with their special archives, creating,
// changing and soft-deleting residents with their change history, the
// identity-number duplicate test.
#include "api/registry/residents.h"

#include "api/auth/masking.h"
#include "api/registry/archives.h"
#include "api/registry/form_values.h"
#include "api/registry/id_card.h"
#include "api/registry/resident_list.h"
#include "api/util/clock.h"
#include "api/util/text.h"

namespace tamsu::registry {

using json = nlohmann::json;
using http::ApiError;
using http::Gate;
using http::Request;
using http::Response;

namespace {

// The registry fields of the resident form.
struct ResidentBody {
  // Empty means the resident belongs to no household; it is stored as NULL and counts as "" when
  // update_resident compares households.
  std::optional<std::int64_t> household_id;
  std::string name;
  std::string id_card;
  std::string phone;
  std::string gender;
  // Holds the form's date until apply_id_card replaces it with the date read from the identity
  // number; when empty, NULL is stored.
  std::optional<std::string> birth_date;
  std::string relation;
  std::string ethnicity;
  std::string education;
  std::string identity_info;
  std::string work_info;
  std::string remark;
  // Kept apart from the columns: stored_values leaves them out, and sync_resident_specials writes
  // them in the same db::write as the resident's row.
  ResidentSpecials specials;
};

ResidentBody read_body(const Request& req) {
  http::Fields f(req);
  ResidentBody b;
  b.household_id = form::id(f, "household_id");
  const std::string name = f.req_str("name");
  if (text::char_count(name) > 64) f.fail("name", "不能超过 64 个字符", "value_error.any_str.max_length");
  b.name = name;
  b.id_card = form::text(f, "id_card", 64);
  b.phone = form::text(f, "phone", 32);
  b.gender = form::gender(f, "gender");
  b.birth_date = form::date(f, "birth_date");
  b.relation = form::text(f, "relation", 64);
  b.ethnicity = text::trim(form::text(f, "ethnicity", 64));
  b.education = text::trim(form::text(f, "education", 64));
  b.identity_info = text::trim(form::text(f, "identity_info", 500));
  b.work_info = text::trim(form::text(f, "work_info", 500));
  b.remark = form::text(f, "remark", 500);
  b.specials = read_resident_specials(f);
  // The stored number is normalised (blanks dropped, "x" upper-cased); its
  // column holds 32 characters.
  if (text::char_count(normalize_id_card(b.id_card)) > 32)
    f.fail("id_card", "不能超过 32 个字符", "value_error.any_str.max_length");
  f.check();
  return b;
}

// The number is stored normalised, and a number that parses also sets the
// gender and birth date, as the client's form does while it is typed.
void apply_id_card(ResidentBody& b) {
  // Must run before refuse_duplicate_id_card, which compares with the stored numbers by plain
  // equality and would miss a number still holding blanks or a lower-case "x".
  b.id_card = normalize_id_card(b.id_card);
  // A number that does not parse is not refused: the gender and birth date of the form stand, and
  // the answer carries id_card_warning for the client to show.
  if (auto parsed = parse_id_card(b.id_card)) {
    b.gender = parsed->gender;
    b.birth_date = parsed->birth_date.text();
  }
}

// Turns an empty id into a JSON null, for use both as an SQL parameter and as a history value.
json nullable(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

// Refuses a number that another resident outside the recycle bin holds. `except` is the resident
// being updated, so that saving someone with an unchanged number does not collide with their own
// row.
void refuse_duplicate_id_card(db::Connection& c, const std::string& id_card,
                              std::optional<std::int64_t> except) {
  const std::string number = text::trim(id_card);
  // Residents without a number are allowed in any quantity, so an empty one is not compared.
  if (number.empty()) return;
  std::optional<db::Row> other;
  if (except) {
    other = c.query_one(
        "SELECT id, name FROM residents WHERE id_card=%s AND deleted_at IS NULL AND id<>%s ORDER BY id LIMIT "
        "1",
        {number, *except});
  } else {
    other = c.query_one(
        "SELECT id, name FROM residents WHERE id_card=%s AND deleted_at IS NULL ORDER BY id LIMIT 1",
        {number});
  }
  // With several holders the lowest id is named, as in "#12" followed by that resident's name, so
  // the user can find the existing record.
  if (other)
    throw ApiError(
        400, "身份证号已存在：#" + text::as_text((*other)["id"]) + " " + text::as_text((*other)["name"]));
}

// A resident may only be placed in a household that exists: a dangling id
// would hide them from every household and still count them.
void refuse_unknown_household(db::Connection& c, const std::optional<std::int64_t>& household_id) {
  // No household at all is accepted; the lookup is made just for an id that was given.
  if (household_id && !c.query_one("SELECT id FROM households WHERE id=%s", {*household_id}))
    throw ApiError(400, "所选户籍户不存在");
}

// The order is that of the twelve columns listed in both the INSERT and the UPDATE, from
// household_id to remark. A column added here must go to the same place in both statements, since
// the parameters are matched by position.
db::Params stored_values(const ResidentBody& b) {
  return {nullable(b.household_id),
          b.name,
          b.id_card,
          b.phone,
          b.gender,
          b.birth_date ? json(*b.birth_date) : json(nullptr),
          b.relation,
          b.ethnicity,
          b.education,
          b.identity_info,
          b.work_info,
          b.remark};
}

// The values the special archives are synchronised with. Call it after apply_id_card, so that they
// carry the normalised number and the gender taken from it.
ResidentBasics basics_of(const ResidentBody& b) {
  return ResidentBasics{b.name, b.id_card, b.phone, b.gender, b.household_id};
}

// The fields whose changes the history records (the birth date follows the
// identity number and is not compared).
const std::vector<std::string> kHistoryFields = {"household_id",  "name",      "id_card",   "phone",
                                                 "gender",        "relation",  "ethnicity", "education",
                                                 "identity_info", "work_info", "remark"};

// The keys match the names in kHistoryFields one for one; a field whose changes are to be recorded
// has to be added to both.
json history_values(const ResidentBody& b) {
  return {{"household_id", nullable(b.household_id)},
          {"name", b.name},
          {"id_card", b.id_card},
          {"phone", b.phone},
          {"gender", b.gender},
          {"relation", b.relation},
          {"ethnicity", b.ethnicity},
          {"education", b.education},
          {"identity_info", b.identity_info},
          {"work_info", b.work_info},
          {"remark", b.remark}};
}

// Reads and normalises the body before any write; the two checks, the insert, the archives and the
// history then share one db::write, so a refusal comes before the row exists.
Response create_resident(const Shared& shared, Request& req) {
  ResidentBody b = read_body(req);
  apply_id_card(b);
  ensure_archive_schema(shared.db);
  const UserId uid = user_id_of(req.user);

  const std::int64_t id = db::write(shared.db, [&](db::Connection& c) {
    refuse_duplicate_id_card(c, b.id_card, std::nullopt);
    refuse_unknown_household(c, b.household_id);
    // The new row's id is needed at once, by the archives and by the history entries that point to
    // the resident.
    const std::int64_t new_id = c.exec(
                                     "INSERT INTO residents (household_id, name, id_card, phone, gender, "
                                     "birth_date, relation, ethnicity, "
                                     "education, identity_info, work_info, remark) VALUES (%s, %s, %s, %s, "
                                     "%s, %s, %s, %s, %s, %s, %s, %s)",
                                     stored_values(b))
                                    .lastrowid;
    sync_resident_specials(c, new_id, basics_of(b), b.specials);
    // The history writer is optional: while none is set the resident is stored without history. A
    // resident created inside a household leaves two entries, one on the resident and one on the
    // household they joined.
    if (shared.write_change) {
      shared.write_change(c, uid, "resident", new_id, "create", "", "", "", b.name);
      if (b.household_id)
        shared.write_change(c, uid, "household", *b.household_id, "move_in", "member", "", b.name,
                            "新增成员");
    }
    return new_id;
  });
  // Reached after db::write has returned, so a refused creation leaves no entry in the operation
  // log.
  shared.write_log(uid, "create", "resident", id, b.name);
  return json{{"id", id}, {"id_card_warning", id_card_warning(b.id_card)}};
}

// Overwrites the twelve form columns from the body and merges nothing from the old row. The old
// row is used for the household check and for the history.
Response update_resident(const Shared& shared, Request& req) {
  const std::int64_t rid = req.path_int("rid");
  ResidentBody b = read_body(req);
  apply_id_card(b);
  ensure_archive_schema(shared.db);
  const UserId uid = user_id_of(req.user);

  db::write(shared.db, [&](db::Connection& c) {
    refuse_duplicate_id_card(c, b.id_card, rid);
    // Read before the UPDATE, because the history below needs the values that the statement
    // replaces.
    auto old = c.query_one("SELECT * FROM residents WHERE id=%s", {rid});
    if (!old) throw ApiError(404, "居民不存在");
    const std::string old_household = text::as_text((*old)["household_id"]);
    const std::string new_household = b.household_id ? std::to_string(*b.household_id) : "";
    // Checked just when the household changes, so that a resident whose household no longer exists
    // can still have other fields edited.
    if (old_household != new_household) refuse_unknown_household(c, b.household_id);

    db::Params args = stored_values(b);
    // The id comes thirteenth, for the WHERE clause that follows the twelve assignments.
    args.push_back(rid);
    c.exec(
        "UPDATE residents SET household_id=%s, name=%s, id_card=%s, phone=%s, gender=%s, birth_date=%s, "
        "relation=%s, ethnicity=%s, education=%s, identity_info=%s, work_info=%s, remark=%s WHERE id=%s",
        args);
    sync_resident_specials(c, rid, basics_of(b), b.specials);

    if (shared.diff_and_log)
      shared.diff_and_log(c, uid, "resident", rid, *old, history_values(b), kHistoryFields, "update");
    if (shared.write_change) {
      // A move is recorded on the households themselves. Going from household 7 to 9 writes an
      // entry on 7 with the name as the old value and one on 9 with the name as the new value.
      if (old_household != new_household) {
        const std::string action = b.household_id ? "move_in" : "move_out";
        // A resident who had no household has a null here, and then there is no former household
        // to write an entry on.
        if (auto was = (*old)["household_id"]; was.is_number_integer())
          shared.write_change(c, uid, "household", was.get<std::int64_t>(), action, "member", b.name, "",
                              "成员变更");
        if (b.household_id)
          shared.write_change(c, uid, "household", *b.household_id, action, "member", "", b.name, "成员变更");
      }
      // The relation to the head gets an entry of its own, in addition to the field comparison
      // that diff_and_log is given.
      const std::string old_relation = text::as_text((*old)["relation"]);
      if (old_relation != b.relation)
        shared.write_change(c, uid, "resident", rid, "relation_change", "relation", old_relation, b.relation,
                            "与户主关系变更");
    }
  });
  shared.write_log(uid, "update", "resident", rid, "");
  return json{{"ok", true}, {"id_card_warning", id_card_warning(b.id_card)}};
}

// Marks the row with the time of deletion. The deleted_at condition lets a second delete match
// nothing, which keeps the first time intact.
Response delete_resident(const Shared& shared, Request& req) {
  const std::int64_t rid = req.path_int("rid");
  db::write(shared.db, [&](db::Connection& c) {
    // The archives stay: a restore from the recycle bin brings them back.
    auto r = c.exec("UPDATE residents SET deleted_at=%s WHERE id=%s AND deleted_at IS NULL",
                    {clock::now_text(), rid});
    // No row changed means either an unknown id or one already in the recycle bin; the message
    // covers both.
    if (r.rowcount == 0) throw ApiError(404, "居民不存在或已在回收站");
  });
  shared.write_log(user_id_of(req.user), "soft_delete", "resident", rid, "");
  return json{{"ok", true}, {"soft", true}};
}

Response read_resident(const Shared& shared, Request& req) {
  const std::int64_t rid = req.path_int("rid");
  // One decision serves both the resident and the special archives, so the two halves of the
  // answer are masked alike.
  const bool plain = auth::can_see_plain(req.user, req.query_bool_or("online", true));
  return db::read(shared.db, [&](db::Connection& c) {
    // The recycle bin included: the card of a deleted resident still opens.
    auto row = c.query_one(std::string(kResidentSelect) + "WHERE r.id=%s", {rid});
    if (!row) throw ApiError(404, "居民不存在");
    return json{{"item", decorate_resident(c, *row, plain)}, {"specials", resident_specials(c, rid, plain)}};
  });
}

// Looks up who already holds a number, before the form is saved. The number is normalised as it is
// for storage, so "12 34x" is searched as "1234X".
Response check_id_card(const Shared& shared, Request& req) {
  const std::string number = normalize_id_card(req.query_text("id_card"));
  const std::optional<std::int64_t> exclude = req.query_int("exclude_id");
  const bool plain = auth::can_see_plain(req.user, true);
  json items = json::array();
  // An empty number asks the database nothing and answers that no one holds it.
  if (!number.empty()) {
    db::read(shared.db, [&](db::Connection& c) {
      std::string sql =
          "SELECT id, name, id_card, phone, household_id FROM residents WHERE id_card=%s AND deleted_at IS "
          "NULL";
      db::Params args{number};
      // An exclude_id of 0 counts as none given.
      if (exclude && *exclude != 0) {
        sql += " AND id<>%s";
        args.push_back(*exclude);
      }
      for (auto& row : c.query(sql + " ORDER BY id", args)) {
        row["id_card"] = auth::mask_id_card(text::as_text(row["id_card"]), plain);
        row["phone"] = auth::mask_phone(text::as_text(row["phone"]), plain);
        items.push_back(std::move(row));
      }
    });
  }
  return json{{"exists", !items.empty()}, {"items", items}, {"id_card_warning", id_card_warning(number)}};
}

}  // namespace

// Works on a copy of the row. The full number is taken out first, because the age and the warning
// are derived from it and the masked text that replaces it may no longer serve.
json present_resident(const db::Row& row, const std::string& special_tags, bool plain) {
  json out = row;
  const std::string id_card = text::as_text(row.value("id_card", json(nullptr)));
  const std::string phone = text::as_text(row.value("phone", json(nullptr)));
  const std::string birth = row.contains("birth_date") && row["birth_date"].is_string()
                                ? row["birth_date"].get<std::string>()
                                : std::string();
  out["special_tags"] = special_tags;
  auto age = resident_age(birth, id_card, local_today());
  // An unknown age is answered as an empty string, not as null.
  out["age"] = age ? json(*age) : json("");
  out["id_card_warning"] = id_card_warning(id_card);
  out["id_card"] = auth::mask_id_card(id_card, plain);
  out["phone"] = auth::mask_phone(phone, plain);
  // A const JSON object must not be indexed by a missing key, hence the contains test. A missing
  // key, a null and an empty text all end up as "在世".
  const json& life = row.contains("life_status") ? row["life_status"] : json(nullptr);
  if (life.is_null() || (life.is_string() && life.get<std::string>().empty())) out["life_status"] = "在世";
  form::format_dates(out);
  return out;
}

// Looks up the tags of this one resident; a row without an integer id gets empty tags and no
// query.
json decorate_resident(db::Connection& conn, const db::Row& row, bool plain) {
  std::string tags;
  if (row.contains("id") && row["id"].is_number_integer()) {
    const std::int64_t id = row["id"].get<std::int64_t>();
    auto found = resident_special_tags(conn, {id});
    if (auto it = found.find(id); it != found.end()) tags = it->second;
  }
  return present_resident(row, tags, plain);
}

void register_resident_routes(http::Router& router, const Shared& shared) {
  // One set of indexes and kept totals per service (one database); `shared`
  // is held by reference because the history writers are published on it
  // later.
  ResidentList residents;
  // The handler holds a copy of `residents`, which shares its state with the other copies. ensure
  // comes first on each request, so that the indexes are in place before the list queries.
  router.get("/api/residents", Gate::User, [&shared, residents](Request& req) {
    residents.ensure(shared.db);
    return residents.list(shared, req);
  });
  router.get("/api/residents/{rid}", Gate::User,
             [&shared](Request& req) { return read_resident(shared, req); });
  router.post("/api/residents", Gate::Write,
              [&shared](Request& req) { return create_resident(shared, req); });
  router.put("/api/residents/{rid}", Gate::Write,
             [&shared](Request& req) { return update_resident(shared, req); });
  router.del("/api/residents/{rid}", Gate::Write,
             [&shared](Request& req) { return delete_resident(shared, req); });
  router.get("/api/check/id_card", Gate::User, [&shared, residents](Request& req) {
    residents.ensure(shared.db);
    return check_id_card(shared, req);
  });
}

}  // namespace tamsu::registry
