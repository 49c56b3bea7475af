/*
 * Keeps the village's documents in village_docs: saves, issues, lists, shows, checks and deletes
 * them. A document arrives either complete, through read_document(), or as a template key with
 * field values, from which issue_document() composes the title and text. Both paths end in
 * save_document(), which tidies and checks the values, draws a number where one is needed and
 * writes the row, all in the caller's write block. Verification codes are not stored:
 * get_document() and verify_document() each compute them from the row as it stands, so both must
 * feed verification_code() the same text.
 */
#include "api/assistant/documents.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/assistant/doc_templates.h"
#include "api/assistant/doc_verification.h"
#include "api/assistant/seal.h"
#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/shared/app_settings.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/clock.h"
#include "api/util/crypto.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

constexpr const char* kNoDocument = "文书不存在";
// Shown by village_name() when the setting is absent or blank.
constexpr const char* kDefaultVillage = "村（社区）";
// The server keeps the filled-in values in a TEXT column.
constexpr std::size_t kMaxFieldsJson = 65535;

// updated_at has no ON UPDATE rule, so whatever changes a row must set it, as save_document()
// does. A column added here also belongs in the SQLite table below and, for tables that already
// exist, in document_migrations().
constexpr const char* kDocsMysql =
    "CREATE TABLE IF NOT EXISTS village_docs ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "kind VARCHAR(16) NOT NULL DEFAULT 'cert' COMMENT 'cert证明 draft起草', "
    "template_key VARCHAR(40) NOT NULL DEFAULT 'blank', "
    "title VARCHAR(200) NOT NULL DEFAULT '', "
    "doc_no VARCHAR(64) NOT NULL DEFAULT '' COMMENT '文号', "
    "party_name VARCHAR(80) NOT NULL DEFAULT '' COMMENT '当事人', "
    "id_card VARCHAR(32) NOT NULL DEFAULT '', "
    "body_text MEDIUMTEXT NOT NULL, "
    "fields_json TEXT NULL, "
    "status VARCHAR(16) NOT NULL DEFAULT 'draft' COMMENT 'draft草稿 issued已开', "
    "doc_date DATE NOT NULL, "
    "use_seal TINYINT(1) NOT NULL DEFAULT 1, "
    "resident_id INT UNSIGNED NULL, "
    "created_by INT UNSIGNED NULL, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='村务文书'";

// The same columns for SQLite, with dates kept as text. SQLite does not enforce column lengths, so
// the limits of the server's table hold here only through the checks in save_document().
constexpr const char* kDocsSqlite =
    "CREATE TABLE IF NOT EXISTS village_docs ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "kind TEXT NOT NULL DEFAULT 'cert', "
    "template_key TEXT NOT NULL DEFAULT 'blank', "
    "title TEXT NOT NULL DEFAULT '', "
    "doc_no TEXT NOT NULL DEFAULT '', "
    "party_name TEXT NOT NULL DEFAULT '', "
    "id_card TEXT NOT NULL DEFAULT '', "
    "body_text TEXT NOT NULL, "
    "fields_json TEXT NULL, "
    "status TEXT NOT NULL DEFAULT 'draft', "
    "doc_date TEXT NOT NULL, "
    "use_seal INTEGER NOT NULL DEFAULT 1, "
    "resident_id INTEGER NULL, "
    "created_by INTEGER NULL, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";

// ---- reading bodies -----------------------------------------------------------

// A document as a save writes it, before the save's own rules.
struct DocIn {
  // Kept as sent, neither trimmed nor limited to known values; save_document() does both.
  // issue_document() fills in the same struct without going through read_document().
  std::string kind, template_key, title, doc_no, party_name, id_card, body_text, status;
  json fields = json::object();
  std::optional<std::string> doc_date;
  bool use_seal = true;
  json resident_id;  // as sent: none, or an id to check
};

// `fields`: an object, or nothing (none filled in).
json fields_object(http::Fields& f) {
  const json& v = f.raw("fields");
  if (v.is_null()) return json::object();
  if (!v.is_object()) {
    // The failure is noted under "fields", and the empty object lets the caller read on until its
    // own check().
    f.fail("fields", "请填写字段值", "type_error.dict");
    return json::object();
  }
  return v;
}

// Takes a default for whatever is not sent, so an update replaces the whole document: a field left
// out is reset to its default and does not keep its stored value.
DocIn read_document(const Request& req) {
  http::Fields f(req);
  DocIn d;
  d.kind = f.str_or("kind", "cert");
  d.template_key = f.str_or("template_key", "blank");
  d.title = f.str_or("title", "");
  d.doc_no = f.str_or("doc_no", "");
  d.party_name = f.str_or("party_name", "");
  d.id_card = f.str_or("id_card", "");
  d.body_text = f.str_or("body_text", "");
  d.fields = fields_object(f);
  d.status = f.str_or("status", "draft");
  d.doc_date = f.opt_str("doc_date");
  d.use_seal = f.bool_or("use_seal", true);
  d.resident_id = f.raw("resident_id");
  // Checked once after the last field, before the caller opens a write block.
  f.check();
  return d;
}

// Changes the bytes a to z only, so UTF-8 characters of several bytes pass through whole. An
// identity number typed with a final "x" is stored with "X".
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Turns "\r\n" into "\n" and keeps a lone "\r". The stored text goes into the verification code
// byte for byte, so line ends are settled here, before it is saved.
std::string unix_lines(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// Four digits, "-", two digits, "-", two digits.
bool date_shaped(const std::string& s) {
  // Looks at the shape alone: "2025-13-45" passes here and is refused later by form::parse_date()
  // in save_document().
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The linked resident as sent: nothing for null, "", 0, "0", a negative
// number and anything that is no number; an id otherwise (one no resident
// can have when it is past the id columns).
std::optional<std::int64_t> linked_resident(const json& v) {
  // Stands for an id too large to be real. Returning it instead of nothing makes the lookup in
  // save_document() fail with a message, where nothing would silently save the document without
  // its resident.
  constexpr std::int64_t kNoSuchId = INT64_MAX;
  // Tested before is_number_integer(), which is also true for unsigned values; reading one above
  // INT64_MAX as signed would turn it negative and drop the link.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n == 0) return std::nullopt;
    return n > INT64_MAX ? kNoSuchId : static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Whole numbers sent as floats are taken, so 12.0 is id 12, while 12.5 and 0.0 give no link.
    // The bound of 9e18 below lies under INT64_MAX, which keeps the cast in range.
    if (!(d >= 1) || d != std::floor(d)) return std::nullopt;
    return d > 9e18 ? kNoSuchId : static_cast<std::int64_t>(d);
  }
  if (v.is_string()) {
    const std::string s = text::trim(v.get<std::string>());
    if (!text::all_digits(s)) return std::nullopt;
    // Up to 18 digits always fit a signed 64-bit integer, so stoll() below cannot overflow. The
    // length counts leading zeros too.
    if (s.size() > 18) return kNoSuchId;
    const auto n = std::stoll(s);
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  return std::nullopt;
}

// Counts characters, not bytes, as the VARCHAR lengths of the server's table do: a title of 200
// Chinese characters is allowed although it takes 600 bytes in UTF-8.
void refuse_longer(const std::string& value, std::size_t max, const char* what) {
  if (text::char_count(value) > max)
    throw ApiError(400, std::string(what) + "不能超过 " + std::to_string(max) + " 个字符");
}

// ---- numbers ----------------------------------------------------------------

// The next number of `prefix` in the current year: one past the largest
// running number of that prefix and year. Called inside the write block, so
// two issues never draw the same number. Every number of the prefix and year
// counts, not only the newest documents': an old document issued again gets
// a new number while its id stays low, and a window of the newest ids would
// then hand its number out a second time. The prefix is compared exactly (a
// LIKE would take "_" for any character, and the server's collation "jz"
// for "JZ"); the range before it keeps the search on the index.
std::string next_number(db::Connection& c, const std::string& prefix) {
  // The year is today's, not that of the document's date: a certificate dated 2024-12-31 but
  // issued in 2025 under "ZM" gets a number starting "ZM-2025-".
  const std::string lead = prefix + "-" + clock::today_text().substr(0, 4) + "-";
  std::string after_lead = lead;
  // The character after "-" is ".", so the range runs from "ZM-2025-" up to but not including
  // "ZM-2025.", which in byte order holds exactly the numbers that begin with the lead.
  after_lead.back() = '-' + 1;
  // The two bounds go in first because their placeholders come first in the statement; same_text()
  // adds the value for its own condition to the same list.
  db::Params args{lead, after_lead};
  const std::string head = "SUBSTR(doc_no, 1, " + std::to_string(text::char_count(lead)) + ")";
  const std::string exact = db::same_text(c.engine(), head, lead, args);
  auto cursor = c.cursor();
  cursor->execute("SELECT doc_no FROM village_docs WHERE doc_no >= %s AND doc_no < %s AND " + exact, args);
  // The largest is found by comparing integers, because as text "10000" sorts before "9999" and
  // the sequence would stick once it passed four digits.
  std::int64_t largest = 0;
  std::vector<db::Value> values;
  while (cursor->fetch_values(values)) {
    const std::string no = text_of(values.at(0));
    const std::string digits = no.substr(no.rfind('-') + 1);
    // Numbers can be typed by hand, so a tail that is not all digits is passed over. One of more
    // than 15 digits is too, which keeps stoll() and the addition below within range.
    if (!text::all_digits(digits) || digits.size() > 15) continue;
    largest = std::max(largest, static_cast<std::int64_t>(std::stoll(digits)));
  }
  // Padded to at least four digits: after 41 comes "0042", with no earlier number "0001", and
  // 12345 keeps its five digits.
  std::string running = std::to_string(largest + 1);
  if (running.size() < 4) running.insert(0, 4 - running.size(), '0');
  return lead + running;
}

// ---- saving -----------------------------------------------------------------

// Creates (no `id`) or overwrites a document, numbering it when it is issued
// without a number. Runs inside the caller's write block.
std::int64_t save_document(Tx& tx, const Ctx& ctx, const DocIn& in, std::optional<std::int64_t> id) {
  // Unknown values are not refused: any kind but "draft" becomes "cert", and any status but
  // "issued" becomes "draft", so a misspelt status never issues a document.
  const std::string kind = in.kind == "draft" ? "draft" : "cert";
  const std::string status = in.status == "issued" ? "issued" : "draft";
  const std::string title = text::trim(in.title);
  std::string doc_no = text::trim(in.doc_no);
  const std::string party = text::trim(in.party_name);
  const std::string id_card = upper_ascii(text::trim(in.id_card));
  const std::string body = text::trim(unix_lines(in.body_text));
  std::string template_key = text::trim(in.template_key);
  if (template_key.empty()) template_key = "blank";

  // A date of the right shape that is no day of the calendar is refused
  // rather than stored: a certificate dated 2025-02-30 helps nobody.
  std::string date = text::trim(in.doc_date.value_or(""));
  // A missing date or one of another shape, such as "2025/3/1", is replaced by today without an
  // error.
  if (!date_shaped(date)) {
    date = clock::today_text();
  } else if (!form::parse_date(date)) {
    throw ApiError(400, "文书日期无效：" + date);
  }

  // A removed resident is refused on updates as well, so saving a document again with the id of a
  // resident deleted since then fails until the link is changed or cleared.
  const auto resident = linked_resident(in.resident_id);
  if (resident && !tx.query_one("SELECT id FROM residents WHERE id=%s AND deleted_at IS NULL", {*resident}))
    throw ApiError(400, "关联居民不存在或已删除");

  json fields_json = nullptr;
  if (in.fields.is_object() && !in.fields.empty()) {
    // Invalid UTF-8 is replaced while dumping, where the default handler would throw. The limit is
    // then applied to the bytes of the JSON text, since a TEXT column is measured in bytes.
    fields_json = in.fields.dump(-1, ' ', false, json::error_handler_t::replace);
    if (fields_json.get_ref<const std::string&>().size() > kMaxFieldsJson)
      throw ApiError(400, "填写的内容过长");
  }

  // These tests see the trimmed values, so a title or text of blanks alone counts as missing.
  if (title.empty()) throw ApiError(400, "请填写标题");
  if (body.empty()) throw ApiError(400, "请填写正文");
  refuse_longer(title, 200, "标题");
  refuse_longer(party, 80, "当事人姓名");
  refuse_longer(id_card, 32, "身份证号");
  refuse_longer(doc_no, 64, "文号");
  refuse_longer(template_key, 40, "模板代号");

  // Only an issued document without a number draws one; a typed number is kept as it is and not
  // compared with those in use. The number must be drawn and stored in the same write block,
  // because nothing reserves it until the row is written. Without a matching template the prefix
  // is "QS" for drafts and "WS" for certificates.
  if (status == "issued" && doc_no.empty()) {
    const auto tpl = find_template(tx, template_key);
    doc_no = next_number(tx, tpl ? tpl->prefix : kind == "draft" ? "QS" : "WS");
  }

  const std::string now = clock::now_text();
  const json resident_value = resident ? json(*resident) : json(nullptr);
  if (id) {
    // Looked up first so that an unknown id answers 404; the UPDATE alone would match no row and
    // still look like a success.
    find_or_404(tx, "SELECT id FROM village_docs WHERE id=%s", {*id}, kNoDocument);
    // created_by and created_at are left out, so they keep telling who first made the document and
    // when.
    tx.exec(
        "UPDATE village_docs SET kind=%s, template_key=%s, title=%s, doc_no=%s, party_name=%s, id_card=%s, "
        "body_text=%s, fields_json=%s, status=%s, doc_date=%s, use_seal=%s, resident_id=%s, updated_at=%s "
        "WHERE id=%s",
        {kind, template_key, title, doc_no, party, id_card, body, fields_json, status, date,
         in.use_seal ? 1 : 0, resident_value, now, *id});
    return *id;
  }
  return tx
      .exec(
          "INSERT INTO village_docs (kind, template_key, title, doc_no, party_name, id_card, body_text, "
          "fields_json, status, doc_date, use_seal, resident_id, created_by, created_at, updated_at) "
          "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
          {kind, template_key, title, doc_no, party, id_card, body, fields_json, status, date,
           in.use_seal ? 1 : 0, resident_value, ctx.user().id, now, now})
      .lastrowid;
}

// The request is read and checked before the write block opens, and the log entry is written after
// it has ended, so a refused save leaves no entry.
Response create_document(Ctx& ctx) {
  const DocIn in = read_document(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) { return save_document(tx, ctx, in, std::nullopt); });
  ctx.log("create", "village_docs", id, text::trim(in.title));
  return json{{"ok", true}, {"id", id}};
}

// The id comes from the path, and the body replaces every value save_document() writes. Changing
// an issued document changes its verification code, so a copy printed earlier no longer matches.
Response update_document(Ctx& ctx) {
  const std::int64_t did = ctx.req.path_int("did");
  const DocIn in = read_document(ctx.req);
  ctx.write([&](Tx& tx) { save_document(tx, ctx, in, did); });
  ctx.log("update", "village_docs", did, text::trim(in.title));
  return json{{"ok", true}, {"id", did}};
}

// ---- issuing from a template --------------------------------------------------

// `{{name}}` replaced by the value of that name, in one pass: a value is
// never read for placeholders again, an empty value empties its
// placeholder, and a name without a value stays as written.
std::string fill_placeholders(const std::string& body, const std::map<std::string, std::string>& values) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t open = body.find("{{", at);
    if (open == std::string::npos) break;
    const std::size_t close = body.find("}}", open + 2);
    if (close == std::string::npos) break;
    // "{{{{姓名}}": the placeholder is the innermost one.
    const std::size_t inner = body.rfind("{{", close - 1);
    // With "{{{a}}" the first "{{" is at 0 and the innermost at 1, so the result is one "{"
    // followed by the value of "a".
    if (inner != std::string::npos && inner > open && inner + 1 < close) open = inner;
    out.append(body, at, open - at);
    // The name is trimmed, so "{{ 姓名 }}" finds the same value as "{{姓名}}".
    const auto it = values.find(text::trim(std::string_view(body).substr(open + 2, close - open - 2)));
    if (it != values.end())
      out += it->second;
    else
      out.append(body, open, close + 2 - open);
    at = close + 2;
  }
  // Adds what follows the last placeholder, including a "{{" that is never closed.
  out.append(body, at);
  return out;
}

// A filled-in value as text; lists and objects are no value of a field.
std::string value_text(http::Fields& f, const json& fields, const std::string& name) {
  // A name that was not sent gives an empty text, which leaves it to the caller to decide whether
  // the field was required.
  auto it = fields.find(name);
  if (it == fields.end()) return "";
  if (it->is_array() || it->is_object()) {
    f.fail("fields", "「" + name + "」请填写文本", "type_error.str");
    return "";
  }
  return text::trim(text::as_text(*it));
}

// The order of the names is their priority, and an empty value counts as absent, so the next name
// is tried.
std::string first_value(const std::map<std::string, std::string>& values,
                        std::initializer_list<const char*> names) {
  for (const char* n : names) {
    auto it = values.find(n);
    if (it != values.end() && !it->second.empty()) return it->second;
  }
  return "";
}

// Builds a DocIn from a template and the given values and hands it to save_document(). The
// template is read in the same write block that draws the number and stores the document, so the
// text and the prefix come from the same state of the database.
Response issue_document(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::string template_key = text::trim(f.req_str("template_key"));
  const json given = fields_object(f);
  DocIn in;
  in.doc_date = f.opt_str("doc_date");
  // Here anything but "draft" means issued, the reverse of save_document(), where an unknown
  // status becomes a draft.
  in.status = f.str_or("status", "issued") == "draft" ? "draft" : "issued";
  const auto overwrite = f.opt_id("id");
  in.doc_no = f.str_or("doc_no", "");
  in.use_seal = f.bool_or("use_seal", true);
  in.resident_id = f.raw("resident_id");
  f.check();

  std::string title;
  const std::int64_t id = ctx.write([&](Tx& tx) {
    const auto tpl = find_template(tx, template_key);
    if (!tpl) throw ApiError(400, "未知模板");
    std::map<std::string, std::string> values;
    json filled = json::object();
    std::vector<std::string> missing;
    http::Fields check(given);
    for (const auto& field : tpl->fields) {
      // The key is tried first and the label only when that value is empty, so a form may send
      // either name.
      std::string v = value_text(check, given, field.key);
      if (v.empty()) v = value_text(check, given, field.label);
      if (field.required && v.empty()) missing.push_back(field.label);
      // Stored under both names, so the placeholders in the body may use the label or the key.
      // Names the template does not know are not carried into the saved fields.
      values[field.label] = v;
      values[field.key] = v;
      filled[field.label] = v;
      filled[field.key] = v;
    }
    // Values of the wrong kind are reported before missing ones; otherwise a list sent for a
    // required field would only be called missing.
    check.check();
    if (!missing.empty()) {
      std::string list;
      for (const auto& m : missing) list += (list.empty() ? "" : "、") + m;
      throw ApiError(400, "请填写：" + list);
    }
    title = tpl->title.empty() ? "证明" : tpl->title;
    // This template takes its title from what was filled in, not from the template itself.
    if (tpl->key == "custom") {
      title = first_value(values, {"证明标题"});
      if (title.empty()) title = "自定义证明";
    }
    in.kind = "cert";
    in.template_key = tpl->key;
    in.title = title;
    // The person is recognised by these field names alone; a template that calls the field
    // something else leaves the column empty, and the document cannot be found by it in the list.
    in.party_name = first_value(values, {"姓名", "当事人", "当事人姓名"});
    in.id_card = first_value(values, {"身份证号", "当事人身份证号"});
    in.body_text = fill_placeholders(tpl->body, values);
    in.fields = std::move(filled);
    std::optional<std::int64_t> target;
    // An id of zero or below means a new document; a positive one is overwritten, or answered with
    // 404 when it does not exist.
    if (overwrite && *overwrite > 0) target = *overwrite;
    return save_document(tx, ctx, in, target);
  });
  ctx.log("issue", "village_docs", id, title);
  return json{{"ok", true}, {"id", id}};
}

// ---- reading ----------------------------------------------------------------

std::string village_name(db::Connection& c) {
  const std::string name = text::trim(app_setting(c, "village_name").value_or(""));
  return name.empty() ? kDefaultVillage : name;
}

// Must give the same text as form::format_dates() leaves in doc_date: get_document() makes the
// code from that one, verify_document() checks it with this one, and any difference would fail
// every certificate.
std::string doc_date_text(const db::Row& row) {
  return text_of(text::date_text(row.value("doc_date", json())));
}

// The linked resident as the documents show it; null when there is none or
// it cannot be read.
json linked_resident_record(db::Connection& c, std::int64_t rid, bool plain) {
  try {
    // The outer joins keep a resident without household, house or group. Deletion is not tested,
    // so an older document still shows a resident deleted since.
    auto row = c.query_one(
        "SELECT r.id, r.name, r.id_card, r.phone, r.gender, r.birth_date, r.relation, r.ethnicity, "
        "r.education, r.household_id, h.head_name, h.household_no, h.actual_address, "
        "ho.address AS house_address, g.name AS group_name "
        "FROM residents r LEFT JOIN households h ON h.id = r.household_id "
        "LEFT JOIN houses ho ON ho.id = h.house_id LEFT JOIN village_groups g ON g.id = h.group_id "
        "WHERE r.id=%s",
        {rid});
    if (!row) return nullptr;
    json r = *row;
    r["birth_date"] = text_of(text::date_text(r.value("birth_date", json())));
    r["id_card"] = auth::mask_id_card(text_of(r, "id_card"), plain);
    r["phone"] = auth::mask_phone(text_of(r, "phone"), plain);
    return r;
  } catch (const db::Error&) {
    // A failed lookup costs only this part of the answer; the document itself can still be read.
    return nullptr;
  }
}

json document_object(const Ctx& ctx, db::Connection& c, db::Row row) {
  const bool plain = ctx.plain();
  form::format_dates(row);
  // Parsed without exceptions: an empty or damaged value gives a discarded result, which is no
  // object, so the answer carries an empty one.
  const json stored = json::parse(text_of(row, "fields_json"), nullptr, false);
  row["fields"] = stored.is_object() ? stored : json::object();
  row["village_name"] = village_name(c);
  const json& seal_flag = row.value("use_seal", json());
  // NULL counts as sealed, in line with the column's default of 1.
  const bool use_seal = seal_flag.is_null() || flag_of(seal_flag);
  row["use_seal"] = use_seal;
  json seal = use_seal ? seal_object(ctx.shared.config, c) : no_seal_object();
  if (!seal.value("enabled", false)) seal = no_seal_object();
  row["seal"] = std::move(seal);
  const auto rid = int_of(row.value("resident_id", json()));
  row["resident_id"] = rid && *rid > 0 ? json(*rid) : json(nullptr);
  row["resident"] = rid && *rid > 0 ? linked_resident_record(c, *rid, plain) : json(nullptr);
  row["id_card"] = auth::mask_id_card(text_of(row, "id_card"), plain);
  // Left empty here and filled in by get_document() for issued, numbered documents, so the answer
  // has the member either way.
  row["verify_code"] = "";
  return row;
}

Response get_document(Ctx& ctx) {
  const std::int64_t did = ctx.req.path_int("did");
  // The code is added only after this block has ended, because verification_key() opens blocks of
  // its own, even a write block when no key is stored yet.
  json doc = ctx.read([&](db::Connection& c) {
    return document_object(ctx, c,
                           find_or_404(c, "SELECT * FROM village_docs WHERE id=%s", {did}, kNoDocument));
  });
  // Issued, numbered documents carry the code of their stored text.
  if (text_of(doc, "status") == "issued" && !text_of(doc, "doc_no").empty())
    doc["verify_code"] =
        verification_code(verification_key(ctx.shared.db), text_of(doc, "doc_no"), text_of(doc, "doc_date"),
                          text_of(doc, "title"), text_of(doc, "body_text"));
  return doc;
}

Response list_documents(Ctx& ctx) {
  const std::string q = text::trim(ctx.req.query_text("q"));
  const std::string status = ctx.req.query_text("status");
  const std::string kind = ctx.req.query_text("kind");
  Where w;
  // An unknown status or kind is ignored and does not empty the list.
  if (status == "draft" || status == "issued") w.equals("status", status);
  if (kind == "cert" || kind == "draft") w.equals("kind", kind);
  w.contains_any(q, {"title", "party_name", "doc_no", "id_card"});
  Page page;
  page.size = 300;
  const bool plain = ctx.plain();
  return ctx.read([&](db::Connection& c) {
    // The text and the filled-in fields are not selected, which keeps a list of up to 300 rows
    // small. The id decides between documents saved at the same moment, so their order stays
    // stable.
    auto p = paged(c,
                   "SELECT id, kind, template_key, title, doc_no, party_name, id_card, status, doc_date, "
                   "updated_at, resident_id",
                   " FROM village_docs" + w.sql(), w.args(), "updated_at DESC, id DESC", page);
    json items = json::array();
    for (auto& row : p.rows) {
      form::format_dates(row);
      row["id_card"] = auth::mask_id_card(text_of(row, "id_card"), plain);
      const auto rid = int_of(row.value("resident_id", json()));
      row["resident_id"] = rid && *rid > 0 ? json(*rid) : json(nullptr);
      items.push_back(std::move(row));
    }
    return json{{"items", std::move(items)}, {"total", p.total}};
  });
}

Response delete_document(Ctx& ctx) {
  const std::int64_t did = ctx.req.path_int("did");
  ctx.write([&](Tx& tx) {
    // Gives 404 for an unknown id, where the DELETE alone would succeed without removing anything.
    find_or_404(tx, "SELECT id FROM village_docs WHERE id=%s", {did}, kNoDocument);
    tx.exec("DELETE FROM village_docs WHERE id=%s", {did});
  });
  ctx.log("delete", "village_docs", did, "");
  return json{{"ok", true}};
}

// ---- checking a printed document -----------------------------------------------

// Whether a document of that number was issued and is, to the letter, what
// its code was made from. Title and date come back with a match; the text
// only to those who may write documents.
Response verify_document(Ctx& ctx) {
  const std::string doc_no = text::trim(ctx.req.query_text("doc_no"));
  const std::string typed = text::trim(ctx.req.query_text("code"));
  if (doc_no.empty()) throw ApiError(400, "请填写文号");
  if (typed.empty()) throw ApiError(400, "请填写校验码");
  // Evens out the typing: "o1234 abcde" becomes "01234-ABCDE". Something that cannot be a code
  // becomes "", which matches no row below but still lets the answer say whether the number
  // exists.
  const std::string code = normalised_code(typed);
  // Several rows may come back, since typed numbers are not kept unique; the loop below accepts
  // the first whose code matches.
  const auto rows = ctx.read([&](db::Connection& c) {
    db::Params args;
    const std::string same = db::same_text(c.engine(), "doc_no", doc_no, args);
    return c.query(
        "SELECT id, doc_no, doc_date, title, body_text FROM village_docs WHERE status='issued' AND " + same +
            " ORDER BY id",
        args);
  });
  json out = {{"doc_no", doc_no}, {"found", !rows.empty()}, {"valid", false}};
  if (rows.empty()) {
    out["message"] = "未找到该文号的已开文书";
    return out;
  }
  const std::string key = verification_key(ctx.shared.db);
  for (const auto& row : rows) {
    const std::string expected = verification_code(key, text_of(row, "doc_no"), doc_date_text(row),
                                                   text_of(row, "title"), text_of(row, "body_text"));
    if (code.empty() || !crypto::same_bytes(expected, code)) continue;
    out["valid"] = true;
    out["id"] = int_of(row, "id").value_or(0);
    out["title"] = text_of(row, "title");
    out["doc_date"] = doc_date_text(row);
    if (!ctx.user().is_viewer()) out["body_text"] = text_of(row, "body_text");
    out["message"] = "校验通过：该文书由本系统开具，内容未被改动";
    return out;
  }
  // Reached when the number exists but no row of it gives this code: "found" stays true and
  // "valid" false.
  out["message"] = "校验码不符：文书不是这样开具的，或开具后已被改动";
  return out;
}

}  // namespace

// The order matters: the table comes first, then the columns older tables lack, then the indexes,
// since idx_resident_id needs its column to exist.
void document_migrations(db::Migrations& m) {
  m.add(db::create_table("village_docs.create", {kDocsSqlite}, {kDocsMysql}));
  // A documents table from before the seal choice and the linked resident.
  m.add(db::add_column("village_docs.use_seal", "village_docs", "use_seal", "INTEGER NOT NULL DEFAULT 1",
                       "TINYINT(1) NOT NULL DEFAULT 1"));
  m.add(db::add_column("village_docs.resident_id", "village_docs", "resident_id", "INTEGER NULL",
                       "INT UNSIGNED NULL"));
  m.add(db::add_index("village_docs.idx_resident_id", "village_docs", "idx_resident_id", "resident_id"));
  // Numbers are drawn and checked by doc_no; the list is the newest first.
  m.add(db::add_index("village_docs.idx_doc_no", "village_docs", "idx_doc_no", "doc_no"));
  m.add(db::add_index("village_docs.idx_updated", "village_docs", "idx_updated", "updated_at, id"));
  for (const char* column : {"doc_date", "status"}) {
    db::Step index = db::add_index(std::string("village_docs.idx_") + column, "village_docs",
                                   std::string("idx_") + column, column);
    // These two indexes are made on the MySQL server only; SQLite databases go without them.
    index.only = db::Engine::mysql;
    m.add(std::move(index));
  }
}

// Reading and checking need Gate::User, and changing documents needs Gate::Write. A read can still
// write once: the first code asked for creates the installation's key.
void document_routes(Routes& r) {
  r.get("/api/portal/docs", Gate::User, list_documents);
  r.get("/api/portal/docs/verify", Gate::User, verify_document);
  r.get("/api/portal/docs/{did}", Gate::User, get_document);
  r.post("/api/portal/docs", Gate::Write, create_document);
  r.put("/api/portal/docs/{did}", Gate::Write, update_document);
  r.post("/api/portal/docs/issue", Gate::Write, issue_document);
  r.del("/api/portal/docs/{did}", Gate::Write, delete_document);
}

}  // namespace tamsu::assistant
