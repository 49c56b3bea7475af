// Residents: the list, one resident with their special archives, creating,
// changing and soft-deleting residents with their change history, the
// identity-number duplicate test.
#include "api/registry/residents.h"

#include "api/registry/archives.h"
#include "api/registry/resident_list.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/shared/registry_numbers.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "common/id_card.h"

namespace tamsu::registry {

namespace {

// The registry fields of the resident form.
struct ResidentBody {
  // Empty when the resident belongs to no household; stored_values and history_values both pass it
  // through nullable, while the update turns it into an empty string to compare households.
  std::optional<std::int64_t> household_id;
  std::string name;
  std::string id_card;
  std::string phone;
  std::string gender;
  std::optional<std::string> birth_date;
  std::string relation;
  std::string ethnicity;
  std::string education;
  std::string identity_info;
  std::string work_info;
  std::string remark;
  ResidentSpecials specials;
};

// Reads the whole form before any database work. The rules here look at the request alone; those
// that need the registry, a duplicate number or an unknown household, wait for the write.
ResidentBody read_body(const Request& req) {
  http::Fields f(req);
  ResidentBody b;
  b.household_id = form::id(f, "household_id");
  const std::string name = f.req_str("name");
  if (text::char_count(name) > 64) f.fail("name", "不能超过 64 个字符", "value_error.any_str.max_length");
  b.name = name;
  // The raw entry may be longer than the column, because blanks still count here. An 18-digit
  // number typed with a blank between all its digits is 35 characters, passes this limit and
  // shrinks to 18 for the stricter test below.
  b.id_card = form::text(f, "id_card", 64);
  b.phone = form::text(f, "phone", 32);
  b.gender = form::gender(f, "gender");
  b.birth_date = form::date(f, "birth_date");
  b.relation = form::text(f, "relation", 64);
  // These four are trimmed after reading, so an entry of blanks alone is stored as empty.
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
  // Must stay last, after all the fields and the length tests have had their chance to fail.
  f.check();
  return b;
}

// The number is stored normalised, and a number that parses also sets the
// gender and birth date, as the client's form does while it is typed.
void apply_id_card(ResidentBody& b) {
  // Normalising comes first, so that parsing, the duplicate test and the stored column all see the
  // same text.
  b.id_card = normalize_id_card(b.id_card);
  // What the number says replaces what the form sent: a valid 18-digit number with 19900307 as its
  // 7th to 14th digits sets 7 March 1990, whatever date was typed. A number that doesn't parse
  // leaves the sent gender and birth date alone.
  if (auto parsed = parse_id_card(b.id_card)) {
    b.gender = parsed->gender;
    b.birth_date = parsed->birth_date.text();
  }
}

// A resident may only be placed in a household that exists: a dangling id
// would hide them from every household and still count them.
void refuse_unknown_household(db::Connection& c, const std::optional<std::int64_t>& household_id) {
  // No household is allowed and costs no query.
  if (household_id && !c.query_one("SELECT id FROM households WHERE id=%s", {*household_id}))
    throw ApiError(400, "所选户籍户不存在");
}

// The twelve values are bound by position, so their order must match the column lists of both the
// INSERT and the UPDATE. A new column has to be added in all three places.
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

// Filled by position, and the first four are all strings: swapping two would still compile.
ResidentBasics basics_of(const ResidentBody& b) {
  return ResidentBasics{b.name, b.id_card, b.phone, b.gender, b.household_id};
}

// The fields whose changes the history records (the birth date follows the
// identity number and is not compared).
const std::vector<std::string> kHistoryFields = {"household_id",  "name",      "id_card",   "phone",
                                                 "gender",        "relation",  "ethnicity", "education",
                                                 "identity_info", "work_info", "remark"};

// The new side of the comparison with the old row, so the keys are the column names. Keep them in
// step with kHistoryFields.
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

Response create_resident(Ctx& ctx) {
  ResidentBody b = read_body(ctx.req);
  apply_id_card(b);

  const std::int64_t id = ctx.write([&](Tx& tx) {
    // A new resident has no row of their own to leave out of the test, hence nullopt; the update
    // passes its own id, or keeping one's number would count as a duplicate.
    refuse_duplicate(tx, kResidentIdCard, b.id_card, std::nullopt);
    refuse_unknown_household(tx, b.household_id);
    const std::int64_t new_id = tx.exec(
                                      "INSERT INTO residents (household_id, name, id_card, phone, gender, "
                                      "birth_date, relation, ethnicity, "
                                      "education, identity_info, work_info, remark) VALUES (%s, %s, %s, %s, "
                                      "%s, %s, %s, %s, %s, %s, %s, %s)",
                                      stored_values(b))
                                    .lastrowid;
    // Comes after the INSERT because the special archives need the new id.
    sync_resident_specials(tx, new_id, basics_of(b), b.specials);
    tx.change("resident", new_id, "create", "", "", "", b.name);
    // A second entry, filed under the household, so that its own history shows the arrival too.
    if (b.household_id) tx.change("household", *b.household_id, "move_in", "member", "", b.name, "新增成员");
    return new_id;
  });
  // Reached only once the write has returned; a refused create throws past it.
  ctx.log("create", "resident", id, b.name);
  // The warning is advice to the client: by now the resident is saved, even with a doubtful
  // number.
  return json{{"id", id}, {"id_card_warning", id_card_warning(b.id_card)}};
}

// Replaces the whole record: the UPDATE sets all twelve columns from the form, not just the
// changed ones.
Response update_resident(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  ResidentBody b = read_body(ctx.req);
  apply_id_card(b);

  ctx.write([&](Tx& tx) {
    refuse_duplicate(tx, kResidentIdCard, b.id_card, rid);
    // Read before the UPDATE, since the history below needs the values about to be overwritten.
    const db::Row old = find_or_404(tx, "SELECT * FROM residents WHERE id=%s", {rid}, "居民不存在");
    // Both ids are compared as text, with an empty string for no household: a stored 12 equals a
    // sent 12, and null equals none.
    const std::string old_household = text::as_text(old.at("household_id"));
    const std::string new_household = b.household_id ? std::to_string(*b.household_id) : "";
    // Tested only on a move, so a resident whose stored household no longer exists can still be
    // edited.
    if (old_household != new_household) refuse_unknown_household(tx, b.household_id);

    db::Params args = stored_values(b);
    // The id goes last, as the thirteenth value, for the WHERE clause.
    args.push_back(rid);
    tx.exec(
        "UPDATE residents SET household_id=%s, name=%s, id_card=%s, phone=%s, gender=%s, birth_date=%s, "
        "relation=%s, ethnicity=%s, education=%s, identity_info=%s, work_info=%s, remark=%s WHERE id=%s",
        args);
    sync_resident_specials(tx, rid, basics_of(b), b.specials);

    tx.diff("resident", rid, old, history_values(b), kHistoryFields);
    if (old_household != new_household) {
      const std::string action = b.household_id ? "move_in" : "move_out";
      // Moving from household 3 to 5 writes an entry for each, with the name on the old side for 3
      // and on the new side for 5. Leaving 3 for none writes only the first, and joining from none
      // only the second.
      if (auto was = int_of(old.at("household_id")))
        tx.change("household", *was, action, "member", b.name, "", "成员变更");
      if (b.household_id) tx.change("household", *b.household_id, action, "member", "", b.name, "成员变更");
    }
    const std::string old_relation = text::as_text(old.at("relation"));
    // The relation is among the compared fields as well; this adds an entry under an action of its
    // own.
    if (old_relation != b.relation)
      tx.change("resident", rid, "relation_change", "relation", old_relation, b.relation, "与户主关系变更");
  });
  ctx.log("update", "resident", rid);
  return json{{"ok", true}, {"id_card_warning", id_card_warning(b.id_card)}};
}

Response delete_resident(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  ctx.write([&](Tx& tx) {
    // The archives stay: a restore from the recycle bin brings them back.
    auto r = tx.exec("UPDATE residents SET deleted_at=%s WHERE id=%s AND deleted_at IS NULL",
                     {clock::now_text(), rid});
    // No row changed means either an unknown id or a resident already deleted. The IS NULL
    // condition also keeps the first deletion time when a delete is repeated.
    if (r.rowcount == 0) throw ApiError(404, "居民不存在或已在回收站");
  });
  ctx.log("soft_delete", "resident", rid);
  return json{{"ok", true}, {"soft", true}};
}

Response read_resident(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const bool plain = ctx.plain();
  return ctx.read([&](db::Connection& c) {
    // The recycle bin included: the card of a deleted resident still opens.
    const db::Row row = find_or_404(c, std::string(kResidentSelect) + "WHERE r.id=%s", {rid}, "居民不存在");
    return json{{"item", decorate_resident(c, row, plain)}, {"specials", resident_specials(c, rid, plain)}};
  });
}

Response check_id_card(Ctx& ctx) {
  const std::string number = normalize_id_card(ctx.req.query_text("id_card"));
  const std::optional<std::int64_t> exclude = ctx.req.query_int("exclude_id");
  const bool plain = ctx.user().can_see_plain(true);
  json items = json::array();
  // A blank number is never looked up, so it reports no holders instead of matching residents
  // stored without one.
  if (!number.empty()) {
    ctx.read([&](db::Connection& c) {
      for (auto& row : holders_of(c, kResidentIdCard, number, exclude)) {
        // Masked before the row is moved into the answer, so whoever may not see plain data still
        // learns that a holder exists.
        row["id_card"] = auth::mask_id_card(text::as_text(row["id_card"]), plain);
        row["phone"] = auth::mask_phone(text::as_text(row["phone"]), plain);
        items.push_back(std::move(row));
      }
    });
  }
  return json{{"exists", !items.empty()}, {"items", items}, {"id_card_warning", id_card_warning(number)}};
}

}  // namespace

// Shapes one row for the client without touching the database; the caller supplies the tags.
// Columns missing from the row are treated as null.
json present_resident(const db::Row& row, const std::string& special_tags, bool plain) {
  json out = row;
  const std::string id_card = text::as_text(row.value("id_card", json(nullptr)));
  const std::string phone = text::as_text(row.value("phone", json(nullptr)));
  const std::string birth = row.contains("birth_date") && row["birth_date"].is_string()
                                ? row["birth_date"].get<std::string>()
                                : std::string();
  out["special_tags"] = special_tags;
  // Age and warning are worked out from the local, unmasked copies; the masked number would be no
  // use to either.
  auto age = resident_age(birth, id_card, local_today());
  // An unknown age goes out as an empty string, not null or 0.
  out["age"] = age ? json(*age) : json("");
  out["id_card_warning"] = id_card_warning(id_card);
  out["id_card"] = auth::mask_id_card(id_card, plain);
  out["phone"] = auth::mask_phone(phone, plain);
  const json& life = row.contains("life_status") ? row["life_status"] : json(nullptr);
  // Null, empty or missing all mean living, so only other values need to be stored.
  if (life.is_null() || (life.is_string() && life.get<std::string>().empty())) out["life_status"] = "在世";
  form::format_dates(out);
  return out;
}

// Looks up the tags of a single resident, one call per row. A row without an integer id is
// presented with no tags.
json decorate_resident(db::Connection& conn, const db::Row& row, bool plain) {
  std::string tags;
  if (row.contains("id") && row["id"].is_number_integer()) {
    const std::int64_t id = row["id"].get<std::int64_t>();
    auto found = resident_special_tags(conn, {id});
    if (auto it = found.find(id); it != found.end()) tags = it->second;
  }
  return present_resident(row, tags, plain);
}

void resident_migrations(db::Migrations& m) { resident_list_migrations(m); }

void resident_catalogue(Catalogue& c) {
  c.add_field_labels({{"name", "姓名"},
                      {"id_card", "身份证号"},
                      {"phone", "手机号"},
                      {"gender", "性别"},
                      {"relation", "与户主关系"},
                      {"household_id", "户籍户"},
                      {"remark", "备注"}});
  // The column keys name fields of the presented resident, not only table columns: age and
  // special_tags exist only once present_resident has added them.
  c.add_export_kind({"residents",
                     "/api/residents",
                     {"q", "online", "gender", "building", "special", "relation", "life_status"},
                     {{"id", "编号"},
                      {"group_name", "村民小组"},
                      {"household_no", "户号"},
                      {"name", "姓名"},
                      {"relation", "与户主关系"},
                      {"age", "年龄"},
                      {"id_card", "身份证号"},
                      {"phone", "手机号"},
                      {"gender", "性别"},
                      {"birth_date", "出生日期"},
                      {"ethnicity", "民族"},
                      {"education", "学历"},
                      {"identity_info", "身份信息"},
                      {"work_info", "务工信息"},
                      {"household_id", "户籍户ID"},
                      {"life_status", "在世状态"},
                      {"death_date", "去世日期"},
                      {"death_cause", "去世原因"},
                      {"house_address", "房屋地址"},
                      {"special_tags", "专项身份"},
                      {"remark", "备注"}},
                     {"id", "age", "special_tags", "house_address"}});
}

void resident_routes(Routes& r) {
  // One set of kept totals per service (one database).
  auto list = std::make_shared<ResidentList>();
  // The handler holds its own copy of the pointer, which keeps the list and its totals alive after
  // this function returns.
  r.get("/api/residents", Gate::User, [list](Ctx& ctx) { return list->list(ctx); });
  r.get("/api/residents/{rid}", Gate::User, read_resident);
  r.post("/api/residents", Gate::Write, create_resident);
  r.put("/api/residents/{rid}", Gate::Write, update_resident);
  r.del("/api/residents/{rid}", Gate::Write, delete_resident);
  r.get("/api/check/id_card", Gate::User, check_id_card);
}

}  // namespace tamsu::registry
