/*
 * Serves document templates from two sources: a fixed built-in list held in memory and user-made
 * ones kept in a database table. A create or update request, or an uploaded spreadsheet, is
 * reduced to a title, prefix, body and field list, and each route passes these through
 * checked_template before any write. Stored rows go back through clean_fields when read, so
 * listing and lookup handle fields by the same rules as saving. User templates are addressed as
 * "c" plus the row id, and find_template tries the built-in keys before reading such a key as an
 * id.
 */
#include "api/assistant/doc_templates.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "api/core/fields.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "api/util/unicode_words.h"
#include "api/util/xlsx_reader.h"

namespace tamsu::assistant {

namespace {

constexpr const char* kNoTemplate = "自制模板不存在";
// Built-in templates have no row in the table, so a delete can only reach user-made ones; this
// message tells the clerk so.
constexpr const char* kNoTemplateToDelete = "自制模板不存在（内置模板不可删）";
// Matches the VARCHAR(200) title column, which counts characters, so the check uses a character
// count and not bytes.
constexpr std::size_t kMaxTitle = 200;
// Applied before unique_key adds its suffix, so a repeated key can end slightly longer than this.
constexpr std::size_t kMaxKey = 40;
constexpr std::size_t kMaxPrefix = 8;
// The server keeps the fields in a TEXT column.
constexpr std::size_t kMaxFieldsJson = 65535;

// body_text and fields_json are NOT NULL with no default, so an insert has to supply both. The
// prefix column is wider than kMaxPrefix, so a cleaned prefix always fits.
constexpr const char* kTemplatesMysql =
    "CREATE TABLE IF NOT EXISTS village_doc_templates ("
    "id INT UNSIGNED NOT NULL AUTO_INCREMENT, "
    "title VARCHAR(200) NOT NULL DEFAULT '' COMMENT '模板名称', "
    "prefix VARCHAR(16) NOT NULL DEFAULT 'ZM' COMMENT '文号前缀', "
    "body_text MEDIUMTEXT NOT NULL, "
    "fields_json TEXT NOT NULL, "
    "created_by INT UNSIGNED DEFAULT NULL, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP, "
    "PRIMARY KEY (id), KEY idx_title (title)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='自制文书模板'";

// Column names must stay the same as in the MySQL table, because the queries below are written
// once for both databases.
constexpr const char* kTemplatesSqlite =
    "CREATE TABLE IF NOT EXISTS village_doc_templates ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "title TEXT NOT NULL DEFAULT '', "
    "prefix TEXT NOT NULL DEFAULT 'ZM', "
    "body_text TEXT NOT NULL, "
    "fields_json TEXT NOT NULL, "
    "created_by INTEGER DEFAULT NULL, "
    "created_at TEXT DEFAULT (datetime('now','localtime')), "
    "updated_at TEXT DEFAULT (datetime('now','localtime')))";

// Shorthand for the built-in list: a field is a required single-line text unless the call says
// otherwise.
DocField field(const char* key, const char* label, const char* type = "text", bool required = true) {
  return DocField{key, label, type, required};
}

// Joins the parts with line breaks and adds none at the end. An empty part makes a blank line:
// "A", "", "B" gives "A\n\nB".
std::string lines(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) {
    if (p != *parts.begin()) out += "\n";
    out += p;
  }
  return out;
}

bool taken(const std::vector<std::string>& used, const std::string& key) {
  return std::find(used.begin(), used.end(), key) != used.end();
}

// `key`, or with "_2", "_3", … when `used` has it; `used` then has the result.
std::string unique_key(std::string key, std::vector<std::string>& used) {
  if (taken(used, key)) {
    // Counting starts at 2 because the plain key is the first holder: three fields keyed "name"
    // become "name", "name_2" and "name_3".
    int n = 2;
    while (taken(used, key + "_" + std::to_string(n))) ++n;
    key += "_" + std::to_string(n);
  }
  used.push_back(key);
  return key;
}

json field_json(const DocField& f) {
  return json{{"key", f.key}, {"label", f.label}, {"type", f.type}, {"required", f.required}};
}

// This shape goes both into responses and into the fields_json column, and clean_fields reads it
// back, so a renamed member must change in both places.
json fields_json(const std::vector<DocField>& fields) {
  json out = json::array();
  for (const auto& f : fields) out.push_back(field_json(f));
  return out;
}

json template_json(const DocTemplate& t) {
  json out = {{"key", t.key},       {"title", t.title},     {"kind", "cert"},
              {"prefix", t.prefix}, {"builtin", t.builtin}, {"fields", fields_json(t.fields)},
              {"body", t.body}};
  // Only user templates carry an id; for built-in ones the member is left out rather than sent as
  // null.
  if (t.id) out["id"] = *t.id;
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Labels that ask for a paragraph get a text box.
std::string type_for_label(const std::string& label) {
  // The word may stand anywhere in the label, so "家庭情况" gets a textarea because it contains "情况".
  for (const char* word : {"正文", "说明", "事由", "内容", "情况"})
    if (contains(label, word)) return "textarea";
  return "text";
}

// Fields made from labels, in order; `position` counts every label given,
// the empty ones too.
std::vector<DocField> fields_from_labels(const std::vector<std::string>& labels) {
  std::vector<DocField> out;
  std::vector<std::string> used;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string label = text::trim(labels[i]);
    if (label.empty()) continue;
    // The position matters only when a label yields no usable key: for "姓名", "", "--" the last one
    // is keyed "f3", since the empty label still counts.
    out.push_back(DocField{key_from_label(label, i + 1, used), label, type_for_label(label), true});
  }
  return out;
}

// The labels of a typed list: separated by commas, semicolons (either
// width), line breaks and tabs.
std::vector<std::string> split_labels(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  const std::u32string cps = text::code_points(text);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    // Skipping the \r leaves the \n to end the label, so a Windows line break splits once and adds
    // no empty label to the position count.
    if (c == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') continue;  // one line break
    if (c == U',' || c == U'，' || c == U';' || c == U'；' || c == U'\n' || c == U'\r' || c == U'\t') {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current += text::utf8(c);
    }
  }
  // The last label has no separator after it, so it is added here. Empty labels are kept for their
  // positions and dropped later by fields_from_labels: "a;;b" gives "a", "" and "b".
  out.push_back(std::move(current));
  return out;
}

// A stored or sent `required`: true unless it plainly says no.
bool required_of(const json& v) {
  // A missing flag means required, while a blank string further down means optional. Text is
  // matched exactly, so "FALSE" or "no" still counts as required.
  if (v.is_null()) return true;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    const std::string s = text::trim(v.get<std::string>());
    return !(s.empty() || s == "0" || s == "false" || s == "False");
  }
  return true;
}

// The field objects of a body or of a stored template, cleaned: the label
// (or `name`) trimmed, entries without one dropped, the key given or made
// from the label, the type, whether it is required.
std::vector<DocField> clean_fields(const json& items) {
  // Anything but an array gives an empty list, which checked_template then refuses when saving.
  std::vector<DocField> out;
  if (!items.is_array()) return out;
  std::vector<std::string> used;
  std::size_t position = 0;
  for (const json& item : items) {
    // Counted before any entry is dropped, so a fallback key such as "f3" shows the place in the
    // list as sent.
    ++position;
    if (!item.is_object()) continue;
    std::string label = text::trim(text::as_text(item.value("label", json())));
    if (label.empty()) label = text::trim(text::as_text(item.value("name", json())));
    if (label.empty()) continue;
    std::string key = text::trim(text::as_text(item.value("key", json())));
    // A given key is only trimmed, cut and made unique; its characters are not normalised as those
    // of a key made from a label are.
    key = key.empty() ? key_from_label(label, position, used) : unique_key(text::cut(key, kMaxKey), used);
    // Any type other than "textarea" falls back to "text", so unknown types never reach the table
    // or a response.
    const std::string type = text::as_text(item.value("type", json())) == "textarea" ? "textarea" : "text";
    out.push_back(DocField{key, label, type, required_of(item.value("required", json()))});
  }
  return out;
}

// Placeholders carry the label, not the key, as in the built-in bodies. One field "姓名" gives the
// opening line, a blank line, "姓名：{{姓名}}", a blank line and the closing line.
std::string default_body(const std::vector<DocField>& fields) {
  std::string body = "兹证明：\n";
  for (const auto& f : fields) body += "\n" + f.label + "：{{" + f.label + "}}";
  body += "\n\n特此证明。";
  return body;
}

DocTemplate user_template(const db::Row& row) {
  DocTemplate t;
  t.id = int_of(row, "id").value_or(0);
  // find_template takes this form apart again, and the create, update and import responses build
  // it too, so all of them must agree on the "c" prefix.
  t.key = "c" + std::to_string(*t.id);
  t.title = text::trim(text_of(row, "title"));
  if (t.title.empty()) t.title = "自制模板" + std::to_string(*t.id);
  t.prefix = text_of(row, "prefix");
  if (t.prefix.empty()) t.prefix = "ZM";
  t.body = text_of(row, "body_text");
  // Parsing with exceptions off turns broken JSON into a discarded value, which is not an array.
  // Such a row loads with no fields instead of failing the whole list.
  const json stored = json::parse(text_of(row, "fields_json"), nullptr, false);
  if (stored.is_array()) t.fields = clean_fields(stored);
  return t;
}

// What a template is saved as.
struct TemplateIn {
  // fields_json is the serialised form of fields; checked_template sets both, and the insert and
  // update write only the text.
  std::string title, prefix, body, fields_json;
  std::vector<DocField> fields;
};

// The title, fields, body and prefix a new or changed template gets; the
// refusals in the order a clerk fixes them.
TemplateIn checked_template(std::string title, const std::string& prefix, std::string body,
                            std::vector<DocField> fields) {
  TemplateIn t;
  t.title = text::trim(title);
  if (t.title.empty()) throw ApiError(400, "请填写模板名称");
  if (text::char_count(t.title) > kMaxTitle) throw ApiError(400, "模板名称不能超过 200 个字符");
  if (fields.empty()) throw ApiError(400, "请至少添加一个字段");
  // Moved before the body is handled, because default_body has to read t.fields; the parameter is
  // empty of use from here on.
  t.fields = std::move(fields);
  t.body = text::trim(body);
  if (t.body.empty()) t.body = default_body(t.fields);
  t.prefix = clean_prefix(prefix);
  // Invalid UTF-8 is replaced instead of making dump throw. Chinese text stays unescaped, so the
  // size checked next is the byte length that the TEXT column limits.
  t.fields_json = fields_json(t.fields).dump(-1, ' ', false, json::error_handler_t::replace);
  if (t.fields_json.size() > kMaxFieldsJson) throw ApiError(400, "字段过多或字段名过长");
  return t;
}

TemplateIn read_template(const Request& req) {
  http::Fields f(req);
  const std::string title = f.str_or("title", "");
  const std::string prefix = f.str_or("prefix", "ZM");
  const std::string body = f.str_or("body", "");
  const std::string labels = f.str_or("field_labels", "");
  const json& given = f.raw("fields");
  if (!given.is_null() && !given.is_array()) f.fail("fields", "请填写字段列表", "type_error.list");
  f.check();
  // Labels typed in one text stand in for a list of field objects.
  const bool no_objects = !given.is_array() || given.empty();
  // Objects win when both forms are sent: field_labels counts only if fields is missing, null or
  // an empty list. With neither given, clean_fields returns nothing and checked_template answers
  // 400.
  std::vector<DocField> fields = no_objects && !text::trim(labels).empty()
                                     ? fields_from_labels(split_labels(labels))
                                     : clean_fields(given);
  return checked_template(title, prefix, body, std::move(fields));
}

std::int64_t insert_template(Tx& tx, const Ctx& ctx, const TemplateIn& t) {
  // One reading of the clock fills both created_at and updated_at, so a new row starts with the
  // two equal.
  const std::string now = clock::now_text();
  return tx
      .exec(
          "INSERT INTO village_doc_templates (title, prefix, body_text, fields_json, created_by, created_at, "
          "updated_at) VALUES (%s, %s, %s, %s, %s, %s, %s)",
          {t.title, t.prefix, t.body, t.fields_json, ctx.user().id, now, now})
      .lastrowid;
}

Response list_templates(Ctx& ctx) {
  json items = json::array();
  // Built-in templates come first in their fixed order, then user templates with the newest id on
  // top.
  for (const auto& t : builtin_templates()) items.push_back(template_json(t));
  ctx.read([&](db::Connection& c) {
    for (const auto& row : c.query("SELECT * FROM village_doc_templates ORDER BY id DESC"))
      items.push_back(template_json(user_template(row)));
  });
  return json{{"items", std::move(items)}};
}

Response create_template(Ctx& ctx) {
  const TemplateIn t = read_template(ctx.req);
  const std::int64_t id = ctx.write([&](Tx& tx) { return insert_template(tx, ctx, t); });
  // Logged after the write has returned, so a write that throws leaves no log entry; update,
  // delete and import keep the same order.
  ctx.log("create", "village_doc_templates", id, t.title);
  return json{{"ok", true}, {"id", id}, {"key", "c" + std::to_string(id)}};
}

Response update_template(Ctx& ctx) {
  const std::int64_t tid = ctx.req.path_int("tid");
  // An update replaces the whole template and does not merge: a blank body is rebuilt from the
  // fields, and a missing prefix becomes "ZM".
  const TemplateIn t = read_template(ctx.req);
  ctx.write([&](Tx& tx) {
    // Runs in the same transaction as the UPDATE, which on an unknown id would simply match no row
    // and look like a success.
    find_or_404(tx, "SELECT id FROM village_doc_templates WHERE id=%s", {tid}, kNoTemplate);
    tx.exec(
        "UPDATE village_doc_templates SET title=%s, prefix=%s, body_text=%s, fields_json=%s, updated_at=%s "
        "WHERE id=%s",
        {t.title, t.prefix, t.body, t.fields_json, clock::now_text(), tid});
  });
  ctx.log("update", "village_doc_templates", tid, t.title);
  return json{{"ok", true}, {"id", tid}, {"key", "c" + std::to_string(tid)}};
}

Response delete_template(Ctx& ctx) {
  const std::int64_t tid = ctx.req.path_int("tid");
  ctx.write([&](Tx& tx) {
    find_or_404(tx, "SELECT id FROM village_doc_templates WHERE id=%s", {tid}, kNoTemplateToDelete);
    tx.exec("DELETE FROM village_doc_templates WHERE id=%s", {tid});
  });
  ctx.log("delete", "village_doc_templates", tid, "");
  return json{{"ok", true}};
}

std::string form_value(const Request& req, const char* name, const std::string& fallback) {
  auto it = req.form.find(name);
  return it == req.form.end() ? fallback : it->second;
}

// The uploaded name without its folders and its suffix.
std::string file_stem(const std::string& name) {
  std::string base = name;
  // Both slash kinds are handled, since the name may be a Windows path. Only the last suffix goes:
  // "C:\docs\a.b.xlsx" gives "a.b", and ".xlsx" gives an empty stem.
  const auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  return text::trim(base);
}

Response template_from_excel(Ctx& ctx) {
  // A file part sent without a file name arrives as a form field.
  std::string content, upload_name;
  if (auto file = ctx.req.files.find("file"); file != ctx.req.files.end()) {
    content = std::move(file->second.content);
    upload_name = file->second.filename;
  } else if (auto field = ctx.req.form.find("file"); field != ctx.req.form.end()) {
    content = std::move(field->second);
  } else {
    throw http::validation_error({"body", "file"}, "缺少必填项", "value_error.missing");
  }
  if (content.empty()) throw ApiError(400, "空文件");
  xlsx::Sheet sheet;
  try {
    const xlsx::Reader reader(std::move(content));
    sheet = reader.read_active_sheet();
  } catch (const xlsx::ReadError&) {
    throw ApiError(400, "无法读取 Excel，请上传 .xlsx");
  }
  if (sheet.row_count() == 0) throw ApiError(400, "表格无内容");

  std::vector<std::string> labels;
  // Blank header cells are dropped here, before fields_from_labels numbers them, so unlike typed
  // labels they do not count towards the position in a fallback key.
  for (const auto& cell : sheet.row(0))
    if (!text::trim(cell.text()).empty()) labels.push_back(text::trim(cell.text()));
  if (labels.empty()) throw ApiError(400, "第一行请填写字段名（如：姓名、身份证号、住址）");

  std::string body;
  const std::vector<xlsx::Cell> second = sheet.row(1);
  if (!second.empty()) {
    const std::string head = text::trim(second[0].text());
    // The second row is used only when its first cell is one of these markers; otherwise the body
    // stays empty and checked_template builds the default one.
    if (head == "正文" || head == "正文模板" || head == "模板正文" || head == "body") {
      for (std::size_t i = 1; i < second.size(); ++i) {
        const std::string part = text::trim(second[i].text());
        if (part.empty()) continue;
        // Each filled cell becomes a line of the body: 正文, "A", blank, "B" gives "A\nB".
        if (!body.empty()) body += "\n";
        body += part;
      }
    }
  }

  std::string title = text::trim(form_value(ctx.req, "title", ""));
  // The title falls back from the form to the file name and then to a fixed text, so an import is
  // never refused for lacking one.
  if (title.empty()) title = file_stem(upload_name);
  if (title.empty()) title = "自制模板";
  // An overlong title is cut here, whereas create and update refuse it.
  title = text::cut(title, kMaxTitle);
  const TemplateIn t =
      checked_template(title, form_value(ctx.req, "prefix", "ZM"), body, fields_from_labels(labels));
  const std::int64_t id = ctx.write([&](Tx& tx) { return insert_template(tx, ctx, t); });
  ctx.log("import", "village_doc_templates", id, t.title);
  return json{{"ok", true},
              {"id", id},
              {"key", "c" + std::to_string(id)},
              {"title", t.title},
              {"fields", fields_json(t.fields)},
              {"body", t.body}};
}

}  // namespace

// Built once on first use and kept for the life of the program, so the returned reference stays
// valid. When editing an entry, keep each {{…}} in the body equal to a field's label, and the keys
// distinct, because find_template returns the first match.
const std::vector<DocTemplate>& builtin_templates() {
  static const std::vector<DocTemplate> all = [] {
    std::vector<DocTemplate> t;
    t.push_back({"reside",
                 std::nullopt,
                 "居住证明",
                 "JZ",
                 lines({"兹证明 {{姓名}}（身份证号：{{身份证号}}）居住在 {{住址}}。", "", "特此证明。", "",
                        "用途：{{用途}}"}),
                 {field("name", "姓名"), field("id_card", "身份证号"), field("address", "住址"),
                  field("purpose", "用途")},
                 true});
    t.push_back(
        {"situation",
         std::nullopt,
         "情况说明",
         "QK",
         lines({"关于 {{姓名}}（身份证号：{{身份证号}}）的情况说明：", "", "{{事由正文}}", "", "特此说明。"}),
         {field("name", "姓名"), field("id_card", "身份证号"), field("content", "事由正文", "textarea")},
         true});
    t.push_back(
        {"unemployed",
         std::nullopt,
         "无业 / 务工情况说明",
         "WY",
         lines({"兹证明 {{姓名}}（身份证号：{{身份证号}}）相关就业 / 务工情况如下：", "", "{{说明内容}}", "",
                "特此证明。"}),
         {field("name", "姓名"), field("id_card", "身份证号"), field("content", "说明内容", "textarea")},
         true});
    t.push_back({"kinship",
                 std::nullopt,
                 "亲属关系证明",
                 "QS",
                 lines({"兹证明 {{当事人}}（身份证号：{{当事人身份证号}}）与 {{关系人}} 系 {{关系}} 关系。",
                        "", "用途：{{用途}}", "", "特此证明。"}),
                 {field("name", "当事人"), field("id_card", "当事人身份证号"), field("rel_name", "关系人"),
                  field("relation", "关系"), field("purpose", "用途")},
                 true});
    // The body is just the 正文 placeholder; the title, name and id_card values have no place in it,
    // and the name and ID number are optional.
    t.push_back({"custom",
                 std::nullopt,
                 "自定义证明",
                 "ZM",
                 "{{正文}}",
                 {field("title", "证明标题"), field("name", "当事人姓名", "text", false),
                  field("id_card", "身份证号", "text", false), field("content", "正文", "textarea")},
                 true});
    return t;
  }();
  return all;
}

std::optional<DocTemplate> find_template(db::Connection& c, const std::string& key) {
  // Built-in keys go first, so "custom", which also starts with "c", is found here and never read
  // as a row id.
  for (const auto& t : builtin_templates())
    if (t.key == key) return t;
  // Allows "c" and one to ten digits, enough for the largest INT UNSIGNED id, 4294967295. The
  // length and digit checks also ensure that std::stoll below cannot throw.
  if (key.size() < 2 || key.size() > 11 || key[0] != 'c' || !text::all_digits(key.substr(1)))
    return std::nullopt;
  auto row = c.query_one("SELECT * FROM village_doc_templates WHERE id=%s", {std::stoll(key.substr(1))});
  if (!row) return std::nullopt;
  return user_template(*row);
}

// Each run of other characters becomes one underscore, and underscores at both ends are trimmed:
// "Phone (home)" gives "Phone_home". The result is added to `used`, so one list must be passed for
// all the fields of a template.
std::string key_from_label(const std::string& label, std::size_t position, std::vector<std::string>& used) {
  std::u32string key;
  bool in_run = false;
  for (const char32_t c : text::code_points(label)) {
    if (text::is_word_char(c)) {
      key.push_back(c);
      in_run = false;
    } else if (!in_run) {
      key.push_back(U'_');
      in_run = true;
    }
  }
  const auto first = key.find_first_not_of(U'_');
  key = first == std::u32string::npos ? std::u32string()
                                      : key.substr(first, key.find_last_not_of(U'_') - first + 1);
  std::string out;
  if (key.empty()) {
    // A label made only of punctuation leaves nothing, so its position names the field.
    out = "f" + std::to_string(position);
  } else {
    // A key never starts with a digit: "2nd name" becomes "f_2nd_name". The prefix goes on before
    // the cut, so it counts towards kMaxKey.
    if (text::is_digit_char(key[0])) key = U"f_" + key;
    // Cut while still in code points, so a multi-byte character is never split.
    if (key.size() > kMaxKey) key.resize(kMaxKey);
    for (const char32_t c : key) out += text::utf8(c);
  }
  return unique_key(std::move(out), used);
}

std::string clean_prefix(const std::string& prefix) {
  std::string out;
  // Going byte by byte is enough, because the bytes of a non-ASCII UTF-8 character all fall
  // outside these ranges and are dropped. Case is kept: "Zm-村2024ABCD" gives "Zm2024AB".
  for (const char c : text::trim(prefix)) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) continue;
    out.push_back(c);
    if (out.size() == kMaxPrefix) break;
  }
  return out.empty() ? "ZM" : out;
}

void doc_template_migrations(db::Migrations& m) {
  // Takes both dialects, so a change to the table has to be made for SQLite and MySQL alike.
  m.add(db::create_table("village_doc_templates.create", {kTemplatesSqlite}, {kTemplatesMysql}));
}

void doc_template_routes(Routes& r) {
  // Listing needs only the User gate; the routes that change templates use the Write gate.
  r.get("/api/portal/docs/templates", Gate::User, list_templates);
  r.post("/api/portal/docs/templates", Gate::Write, create_template);
  r.put("/api/portal/docs/templates/{tid}", Gate::Write, update_template);
  r.del("/api/portal/docs/templates/{tid}", Gate::Write, delete_template);
  // Uploads get the spreadsheet body limit. "from-excel" cannot be mistaken for a {tid}, because
  // the {tid} routes answer only PUT and DELETE.
  r.post_upload("/api/portal/docs/templates/from-excel", Gate::Write, http::kSpreadsheetBodyLimit,
                template_from_excel);
}

}  // namespace tamsu::assistant
