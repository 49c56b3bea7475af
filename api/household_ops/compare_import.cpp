/*
 * Replaces one kind of registry or archive data with the rows of an uploaded spreadsheet, and
 * offers a template and a preview for it. The preview reduces stored rows and file rows to texts
 * in one shared field order, gives each row a key, and compares the two sets by key without
 * writing. The replacement ends benefit records the file no longer covers, deletes the old rows,
 * then normalizes and inserts the file rows one at a time, each in its own savepoint. Both read
 * the upload afresh and share no state, so a replacement does not depend on an earlier preview.
 * The ImportKind entry supplies table, columns, keys and benefit; the rules special to a kind are
 * branches on its name here.
 */
#include "api/household_ops/compare_import.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "api/db/sql_lists.h"
#include "api/household_ops/benefit_records.h"
#include "api/household_ops/import_file.h"
#include "api/household_ops/import_kinds.h"
#include "api/shared/archive_rules.h"
#include "api/shared/xlsx_response.h"
#include "api/util/clock.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "api/util/xlsx_writer.h"
#include "common/id_card.h"

namespace tamsu::household_ops {

namespace {

// Caps each of the three sample lists in the preview separately; the counts beside them go on past
// it.
constexpr std::size_t kSamples = 20;
constexpr std::size_t kErrorsListed = 50;

// Turns the {kind} part of the path into its table entry. An unknown kind ends the request with a
// 400, so the handlers can use the result unchecked.
const ImportKind& kind_or_400(const Request& req) {
  const ImportKind* k = find_import_kind(req.path_str("kind"));
  if (!k) throw ApiError(400, "不支持的导入类型");
  return *k;
}

// Compares the text of the kind's name, so a misspelt name at a call site is no compile error: its
// branch just never runs.
bool is(const ImportKind& k, std::string_view name) { return name == k.kind; }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The positive years the rows name, ascending.
std::vector<std::int64_t> file_years(const std::vector<json>& rows) {
  // The set both sorts and drops repeats: rows for 2024, 2023 and 2024 give 2023, 2024. Rows
  // without a positive year add nothing, so the result can be empty, and both handlers refuse that
  // for a year-scoped kind.
  std::set<std::int64_t> years;
  for (const auto& row : rows)
    if (auto y = row_positive(row, "year")) years.insert(*y);
  return {years.begin(), years.end()};
}

std::string years_text(const std::vector<std::int64_t>& years, const char* separator) {
  std::string out;
  for (auto y : years) out += (out.empty() ? "" : separator) + std::to_string(y);
  return out;
}

json years_json(const std::vector<std::int64_t>& years) { return json(years); }

// ---- the template ------------------------------------------------------------

const std::vector<std::string> kInstructions = {
    "对比导入填写说明",
    "",
    "1. 请在「对比导入」工作表填数据（本说明页不要填）。",
    "2. 第 1 行是中文表头；第 2 行是英文字段名请勿改、勿删。",
    "3. 第 3 行若有「示例」字样，导入前请整行删除（系统也会自动跳过示例行）。",
    "4. 居民请尽量填写：村民小组、户号、姓名、身份证号、与户主关系。",
    "5. 村民小组没有会自动新建；户号能匹配则挂到该户籍户，没有则按户号新建。",
    "6. 「村民小组 / 组别 / 生产组 / 小组」写法均可识别。",
    "7. 在世状态填：在世 或 去世；空挂户/人户分离填：是 或 否。",
    "8. 确认导入后会清空系统中该类原数据再写入，请先备份。",
};

Response list_kinds(Ctx&) {
  json items = json::array();
  for (const auto& k : import_kinds())
    items.push_back({{"kind", k.kind}, {"label", k.label}, {"replace", true}, {"scope_year", k.scope_year}});
  return json{{"items", items}};
}

Response compare_template(Ctx& ctx) {
  const ImportKind& kind = kind_or_400(ctx.req);
  std::vector<std::string> headers, fields;
  for (const auto& [field, header] : kind.headers) {
    headers.emplace_back(header);
    fields.emplace_back(field);
  }
  xlsx::Writer book;
  auto& sheet = book.add_sheet("对比导入");
  sheet.row(0, headers, {.bold = true});
  sheet.row(1, fields);
  if (!kind.example.empty()) sheet.row(2, std::vector<std::string>(kind.example.begin(), kind.example.end()));
  // The last column is the header count less one, so a kind needs at least one header; with none
  // the subtraction would wrap round to a huge column number.
  sheet.column_width(0, static_cast<std::uint16_t>(headers.size() - 1), 16);
  auto& notes = book.add_sheet("填写说明");
  for (std::uint32_t i = 0; i < kInstructions.size(); ++i) notes.text(i, 0, kInstructions[i]);
  notes.column_width(0, 0, 80);
  return xlsx::response(book.finish(), std::string("compare_template_") + kind.kind + ".xlsx");
}

// ---- rows as the comparison sees them ------------------------------------------

// The fields a comparison of the kind reads, each row's texts in this order.
struct Layout {
  // Holds each name once, in the order compare fields, key fields, then the fixed extras. Since
  // those are added for each kind, index() of a compare field or of id_card cannot be -1, and
  // callers use it without a check.
  std::vector<std::string> fields;
  std::vector<bool> shown;  // a field of the kind's own template, shown in the samples

  explicit Layout(const ImportKind& k) {
    for (const char* f : k.compare) add(f);
    for (const char* f : k.keys) add(f);
    for (const char* f : {"id_card", "name", "household_id", "household_no", "household_name", "year"})
      add(f);
    // Runs after the last add() so that shown has one entry for each field, at the same position.
    for (const auto& f : fields)
      shown.push_back(
          std::any_of(k.headers.begin(), k.headers.end(), [&](const auto& h) { return f == h.first; }));
  }
  // Gives the position of a field in a Texts row, or -1 for a name the layout does not hold.
  int index(std::string_view f) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == f) return static_cast<int>(i);
    return -1;
  }

 private:
  void add(const std::string& f) {
    if (index(f) < 0) fields.push_back(f);
  }
};

using Texts = std::vector<std::string>;

// Lets a row be read by field name. It holds references only, so it must not outlive the layout or
// the texts; the callers build one just for the row_key call and move the texts afterwards.
struct Fields {
  const Layout& layout;
  const Texts& t;
  const std::string& operator[](std::string_view f) const {
    // A field outside the layout reads as empty, which lets row_key ask for columns the kind may
    // not have. The static gives the returned reference something lasting to point to.
    static const std::string none;
    const int i = layout.index(f);
    return i < 0 ? none : t[static_cast<std::size_t>(i)];
  }
};

// Names compared for the key alone: blanks anywhere do not make another person.
std::string key_name(std::string_view name) {
  // Works by whole characters because two of the blanks dropped, the ideographic space and the
  // no-break space, take several bytes in UTF-8. "A B" and "AB" both become "AB".
  std::string out;
  for (const auto& ch : text::split_chars(name))
    if (ch != " " && ch != "\t" && ch != "\xE3\x80\x80" && ch != "\xC2\xA0") out += ch;
  return out;
}

// The row's key; nothing for a row that no other row can match.
std::optional<std::string> row_key(const ImportKind& k, const Fields& f) {
  std::string base;
  // Joins the kind's key fields with "|", so key fields with the texts 3, 2 and 501 give
  // "3|2|501". The branches below decide whether this base can be used, or whether a blank field
  // calls for another key or none.
  for (std::size_t i = 0; i < k.keys.size(); ++i) base += (i ? "|" : "") + f[k.keys[i]];
  const std::string& id_card = f["id_card"];
  if (is(k, "houses")) {
    // With building, unit and room all blank, such houses would share one key and overwrite each
    // other in the map, so they get no key.
    if (f["building"].empty() && f["unit"].empty() && f["room_no"].empty()) return std::nullopt;
    return base;
  }
  if (is(k, "households")) {
    if (f["household_no"].empty()) return std::nullopt;
    return base;
  }
  if (is(k, "farm_subsidies")) {
    // Without an ID number the household name and the year identify the subsidy. The "n:" prefix
    // marks this as a fallback form, as "h:" and "name:" do below.
    if (id_card.empty()) return "n:" + f["household_name"] + "|" + f["year"];
    return base;
  }
  // From here on the kinds are keyed by base once an ID number is present; the rest of the
  // function deals with rows lacking one.
  if (!id_card.empty()) return base;
  if (is(k, "dibao_households") || is(k, "tekun_households") || is(k, "head_onecards")) {
    // Relies on household_id, which a file row often gets only from fill_households, so that step
    // has to come before the file keys are made.
    if (f["household_id"].empty()) return std::nullopt;
    return "h:" + f["household_id"];
  }
  if (is(k, "residents")) {
    // Residents without a number are told apart by name within their
    // household (a household of several such people is common).
    const std::string name = key_name(f["name"]);
    if (name.empty()) return std::nullopt;
    const std::string& hid = f["household_id"];
    // "A B" in household 12 gives "name:AB|12". If no household is known, the number from the file
    // stands in, as in "name:AB|no:7"; "no:" keeps a household number from being taken for an id.
    return "name:" + name + "|" + (hid.empty() ? "no:" + f["household_no"] : hid);
  }
  return std::nullopt;
}

// Columns whose stored values are brought to plain whole-number text, whatever type the database
// hands back, so that they can equal the file's text.
bool integer_column(std::string_view c) {
  for (const char* n : {"id", "resident_id", "household_id", "house_id", "party_branch_id", "group_id",
                        "year", "member_count"})
    if (c == n) return true;
  return false;
}

// A stored value as the comparison reads it.
std::string stored_text(std::string_view column, const json& v) {
  // The order of these tests matters: null first, then the columns known by name, then the value's
  // own type. An integer column whose value is not a whole number falls through to the type tests.
  if (v.is_null()) return "";
  if (integer_column(column)) {
    if (auto n = int_of(v)) return std::to_string(*n);
  }
  if (ends_with(column, "date") && v.is_string()) return text::trim(text::date_text(v).get<std::string>());
  if (v.is_number_integer() || v.is_number_unsigned()) return text::as_text(v);
  if (v.is_number_float()) return shortest_decimal(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  return text::trim(text_of(v));
}

// The file's side of stored_text. A missing or non-string value is left empty, so anything added
// to a row before this step must be a string to be seen.
Texts file_texts(const Layout& layout, const json& row) {
  Texts t(layout.fields.size());
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    auto it = row.find(layout.fields[i]);
    if (it != row.end() && it->is_string()) t[i] = it->get<std::string>();
  }
  // load_existing normalizes the number in the same way. Both sides have to, since the number goes
  // into keys and a difference in spelling would show one person as removed and added.
  const int id = layout.index("id_card");
  t[static_cast<std::size_t>(id)] = normalize_id_card(t[static_cast<std::size_t>(id)]);
  return t;
}

// Keeps to the fields of the kind's template, so ids looked up for matching do not appear in the
// samples as columns.
json texts_json(const Layout& layout, const Texts& t) {
  json o = json::object();
  for (std::size_t i = 0; i < layout.fields.size(); ++i)
    if (layout.shown[i]) o[layout.fields[i]] = t[i];
  return o;
}

// The stored rows the file would replace.
std::string existing_sql(const ImportKind& k, const std::vector<std::int64_t>& years, db::Params& args) {
  // The deleted_at test on households stands in the join, not in WHERE: a resident whose household
  // is deleted is still listed, only without a household number. The aliases must equal the
  // layout's field names, as load_existing finds columns by name.
  if (is(k, "residents"))
    return "SELECT r.id, r.name, r.id_card, r.phone, r.gender, r.birth_date, r.relation, r.household_id, "
           "r.ethnicity, r.education, r.identity_info, r.work_info, r.life_status, r.death_date, "
           "r.death_cause, "
           "r.remark, h.household_no AS household_no, g.name AS group_name FROM residents r "
           "LEFT JOIN households h ON h.id=r.household_id AND h.deleted_at IS NULL "
           "LEFT JOIN village_groups g ON g.id=h.group_id WHERE r.deleted_at IS NULL ORDER BY r.id";
  if (is(k, "households"))
    return "SELECT h.*, g.name AS group_name FROM households h LEFT JOIN village_groups g ON g.id=h.group_id "
           "WHERE h.deleted_at IS NULL ORDER BY h.id";
  if (is(k, "farm_subsidies")) {
    std::vector<std::int64_t> ys(years.begin(), years.end());
    // in_list adds the years to args while it builds the text, so the same args must go to execute
    // with this statement.
    return "SELECT * FROM farm_subsidies WHERE year IN " + db::in_list(ys, args) + " ORDER BY id";
  }
  return std::string("SELECT * FROM ") + k.table + " ORDER BY id";
}

std::vector<Texts> load_existing(db::Connection& c, const ImportKind& k, const Layout& layout,
                                 const std::vector<std::int64_t>& years) {
  db::Params args;
  const std::string sql = existing_sql(k, years, args);
  auto cur = c.cursor();
  cur->execute(sql, args);
  // Result column of each layout field (-1 when the table has none).
  std::vector<int> at(layout.fields.size(), -1);
  // Maps columns once for the whole result instead of searching by name for each row. If a name
  // occurs twice in the result, the later column wins.
  for (std::size_t i = 0; i < layout.fields.size(); ++i)
    for (std::size_t j = 0; j < cur->description.size(); ++j)
      if (cur->description[j] == layout.fields[i]) at[i] = static_cast<int>(j);
  const int id = layout.index("id_card");
  std::vector<Texts> out;
  std::vector<db::Value> values;
  while (cur->fetch_values(values)) {
    Texts t(layout.fields.size());
    for (std::size_t i = 0; i < at.size(); ++i)
      if (at[i] >= 0) t[i] = stored_text(layout.fields[i], values[static_cast<std::size_t>(at[i])]);
    t[static_cast<std::size_t>(id)] = normalize_id_card(t[static_cast<std::size_t>(id)]);
    out.push_back(std::move(t));
  }
  return out;
}

// Rows by key in the order keys first appear; a later row of a key wins.
struct Keyed {
  // Each key once, at the place it first appeared. The map has no order of its own, so this list
  // is what makes counts and samples follow the file or the table.
  std::vector<std::string> keys;
  std::unordered_map<std::string, Texts> rows;
  // Keys, not rows: a key met three times is one entry, and duplicate_keys reports the size of
  // this set.
  std::unordered_set<std::string> repeated;

  void put(std::string key, Texts t) {
    // The key is passed as a copy here because it is still needed for the list below; only the
    // texts are moved. A repeat replaces the texts but keeps the key's first place in the order.
    auto [it, fresh] = rows.insert_or_assign(key, std::move(t));
    if (fresh) {
      keys.push_back(std::move(key));
    } else {
      repeated.insert(it->first);
    }
  }
};

// What the replacement would store for a household the file leaves blank:
// the comparison matches the row to the household it will be attached to.
void fill_households(db::Connection& c, const ImportKind& k, std::vector<json>& rows) {
  // Residents are matched by household number through one lookup table; the three household
  // archives go through resolve_household row by row. Other kinds do not use the household in
  // their fallback key and are left alone.
  const bool by_number = is(k, "residents");
  const bool resolved = is(k, "dibao_households") || is(k, "tekun_households") || is(k, "head_onecards");
  if (!by_number && !resolved) return;
  std::optional<std::unordered_map<std::string, std::int64_t>> numbers;
  for (auto& row : rows) {
    // A household id given in the file is kept as it stands.
    if (!row_text(row, "household_id").empty()) continue;
    std::optional<std::int64_t> hid;
    if (resolved) {
      hid = resolve_household(c, row);
    } else if (const std::string no = row_text(row, "household_no"); !no.empty()) {
      // Loaded on the first row that needs it, then reused, so a file that needs no lookup costs
      // no query.
      if (!numbers) {
        numbers.emplace();
        for (const auto& h :
             c.query("SELECT id, household_no FROM households WHERE deleted_at IS NULL AND household_no<>'' "
                     "ORDER BY id"))
          numbers->emplace(text_of(h, "household_no"), int_of(h, "id").value_or(0));
      }
      if (auto it = numbers->find(no); it != numbers->end()) hid = it->second;
    }
    // Stored as text, not as a number, because file_texts reads strings only; a number here would
    // count as blank.
    if (hid) row["household_id"] = std::to_string(*hid);
  }
}

Response compare(Ctx& ctx) {
  const ImportKind& kind = kind_or_400(ctx.req);
  std::vector<json> rows = read_import_rows(ctx.req, kind);
  const std::vector<std::int64_t> years = kind.scope_year ? file_years(rows) : std::vector<std::int64_t>{};
  // The years are the scope of both the comparison and the deletion for such a kind, so a file
  // that names none cannot be placed.
  if (kind.scope_year && years.empty()) throw ApiError(400, "种田补贴导入必须填写年度");
  const Layout layout(kind);

  Keyed db_map, file_map;
  std::size_t db_rows = 0;
  // Stored rows are keyed and the file's blank households filled in the same read. The file rows
  // are keyed only afterwards, when household_id has its final value.
  ctx.read([&](db::Connection& c) {
    std::vector<Texts> existing = load_existing(c, kind, layout, years);
    db_rows = existing.size();
    for (auto& t : existing)
      if (auto key = row_key(kind, Fields{layout, t})) db_map.put(std::move(*key), std::move(t));
    fill_households(c, kind, rows);
  });
  for (const auto& row : rows) {
    Texts t = file_texts(layout, row);
    if (auto key = row_key(kind, Fields{layout, t})) file_map.put(std::move(*key), std::move(t));
  }

  std::int64_t added = 0, changed = 0, unchanged = 0, removed = 0;
  json added_samples = json::array(), changed_samples = json::array(), removed_samples = json::array();
  // Each distinct file key falls into exactly one of added, changed or unchanged; the second loop
  // finds the stored keys the file lacks.
  for (const auto& key : file_map.keys) {
    const Texts& now = file_map.rows.at(key);
    auto old = db_map.rows.find(key);
    if (old == db_map.rows.end()) {
      ++added;
      if (added_samples.size() < kSamples)
        added_samples.push_back({{"key", key}, {"row", texts_json(layout, now)}});
      continue;
    }
    json diff = json::object();
    // Only the kind's compare fields decide whether a row changed. A difference in another field
    // of the layout leaves it unchanged and is not reported.
    for (const char* f : kind.compare) {
      const auto i = static_cast<std::size_t>(layout.index(f));
      if (old->second[i] != now[i]) diff[f] = {{"old", old->second[i]}, {"new", now[i]}};
    }
    if (diff.empty()) {
      ++unchanged;
      continue;
    }
    ++changed;
    if (changed_samples.size() < kSamples)
      changed_samples.push_back({{"key", key},
                                 {"old", texts_json(layout, old->second)},
                                 {"new", texts_json(layout, now)},
                                 {"diff", diff}});
  }
  for (const auto& key : db_map.keys) {
    if (file_map.rows.count(key)) continue;
    ++removed;
    if (removed_samples.size() < kSamples)
      removed_samples.push_back({{"key", key}, {"row", texts_json(layout, db_map.rows.at(key))}});
  }

  // Tells the clerk how much will go: with years 2023 and 2024 it reads "（年度 2023,2024）",
  // otherwise the whole kind.
  const std::string scope = kind.scope_year ? "（年度 " + years_text(years, ",") + "）" : std::string("全部");
  return json{
      {"kind", kind.kind},
      {"label", kind.label},
      {"file_rows", rows.size()},
      {"db_rows", db_rows},
      {"years", years_json(years)},
      {"added", added},
      {"removed", removed},
      {"changed", changed},
      {"unchanged", unchanged},
      {"duplicate_keys", file_map.repeated.size()},
      {"samples", {{"added", added_samples}, {"removed", removed_samples}, {"changed", changed_samples}}},
      {"warning", std::string("确认后将删除系统内「") + kind.label + "」" + scope +
                      "原数据，再写入文件中的新数据；并同步居民待遇履历。"}};
}

// ---- the replacement -----------------------------------------------------------

// A row the replacement cannot write, in the clerk's words.
class RowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Archives whose rows each belong to one resident. normalize_row matches them to that resident and
// insists on a name, and on an ID number too when there is no match.
bool per_resident(const ImportKind& k) {
  return is(k, "veterans") || is(k, "party_members") || is(k, "disabled_persons");
}

// Finds a village group by its trimmed name, or makes it with the name also as its code. A blank
// name gives nothing and creates nothing. If several share the name, the lowest id is used.
std::optional<std::int64_t> group_for(db::Connection& c, const std::string& raw) {
  const std::string name = text::trim(raw);
  if (name.empty()) return std::nullopt;
  if (auto g = c.query_one("SELECT id FROM village_groups WHERE name=%s ORDER BY id LIMIT 1", {name}))
    return int_of(*g, "id");
  return c.exec("INSERT INTO village_groups (name, code, sort_order) VALUES (%s, %s, 0)", {name, name})
      .lastrowid;
}

// The Party states the import reads; other texts are kept as the file says.
std::string import_party_status(const std::string& raw) {
  const std::string s = text::trim(raw);
  // A blank counts as a full member, not as unknown.
  if (s.empty() || s == "正式") return "正式党员";
  if (s == "预备") return "预备党员";
  if (s == "积极分子" || s == "发展对象") return "入党积极分子";
  return s;
}

// Exact values pass unchanged; otherwise a text with one of the three marks in it means deceased,
// so "病故" becomes "去世". Blank or other text falls back to "在世".
std::string import_life_status(const std::string& s) {
  if (s.empty()) return "在世";
  if (s == "在世" || s == "去世") return s;
  for (const char* mark : {"逝", "亡", "故"})
    if (s.find(mark) != std::string::npos) return "去世";
  return "在世";
}

// Counts characters, not bytes, so a Chinese character counts as one. Exactly max_chars is still
// allowed, and a missing or non-string value passes.
void check_text_length(const ImportKind& k, const json& row, const char* field, std::size_t max_chars) {
  auto it = row.find(field);
  if (it == row.end() || !it->is_string()) return;
  if (text::char_count(it->get<std::string>()) > max_chars)
    throw RowError(std::string("「") + header_of(k, field) + "」不能超过 " + std::to_string(max_chars) +
                   " 个字符");
}

// Texts bounded before anything is looked up or created from them (a group
// or Party branch of an overlong name, say).
void check_texts(const ImportKind& k, const json& row) {
  for (const auto& col : k.inserted)
    if (col.type == ColType::Text) check_text_length(k, row, col.field, col.max_chars);
  // These two are checked for each kind, whether or not it stores them, because they can be used
  // to look up or create a group or household.
  check_text_length(k, row, "group_name", 64);
  check_text_length(k, row, "household_no", 64);
}

// Attaches a resident to a household, creating the household when only its number is known, and
// sets household_id in the row. The group comes first, since both the update and the insert need
// its id.
void household_for_resident(db::Connection& c, json& row) {
  const auto group = group_for(c, row_text(row, "group_name"));
  std::optional<std::int64_t> hid = resolve_household(c, row);
  if (hid) {
    // The IS NULL test is needed because in SQL a comparison of NULL with <> is not true, so a
    // household without a group would be skipped. A file row without a group leaves the
    // household's group as it is.
    if (group)
      c.exec("UPDATE households SET group_id=%s WHERE id=%s AND (group_id IS NULL OR group_id<>%s)",
             {*group, *hid, *group});
  } else if (const std::string no = row_text(row, "household_no"); !no.empty()) {
    // A new household is named after the resident in this row, then the row's head_name, and last
    // its own number, so head_name is not left blank.
    std::string head = row_text(row, "name");
    if (head.empty()) head = row_text(row, "head_name");
    if (head.empty()) head = no;
    hid = c.exec("INSERT INTO households (household_no, head_name, group_id, remark) VALUES (%s, %s, %s, '')",
                 {no, head, nullable(group)})
              .lastrowid;
  }
  // Written in each case: with neither a match nor a number the resident is stored without a
  // household.
  row["household_id"] = nullable(hid);
}

// Columns that convert_values turns into a decimal number, with 0 as the fallback. A new amount or
// area column must be listed here, since bound_values reads those as numbers.
bool float_key(std::string_view k) {
  for (const char* f : {"monthly_amount", "subsidy_amount", "land_area", "plant_area", "early_rice",
                        "middle_rice", "late_rice", "ratoon_rice", "nursing_amount", "living_amount"})
    if (k == f) return true;
  return false;
}

bool int_key(std::string_view k) {
  for (const char* f :
       {"member_count", "year", "house_id", "household_id", "resident_id", "party_branch_id", "group_id"})
    if (k == f) return true;
  return false;
}

// Dates, numbers and ids as the columns take them.
void convert_values(json& row) {
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string& key = it.key();
    json& v = it.value();
    // Tests the name's ending first, then the two lists; a key in none of them keeps its text.
    // Only values are replaced and no key is added, so the loop's iterator stays valid.
    if (ends_with(key, "date")) {
      v = nullable(row_date(v));
    } else if (float_key(key)) {
      v = row_number(v, 0);
    } else if (int_key(key)) {
      const std::int64_t n = row_whole(v).value_or(0);
      // For a reference, 0 means no record and becomes null. For year or member_count it is kept:
      // a blank member_count is stored as 0, a blank house_id as null.
      v = (n == 0 && ends_with(key, "_id")) ? json(nullptr) : json(n);
    }
  }
}

// Values within what each column holds, so that both engines refuse alike
// and in the clerk's words.
void bound_values(const ImportKind& k, json& row) {
  // Needs convert_values to have run, as the numeric cases read numbers and not text. Absent and
  // null values are passed over.
  for (const auto& col : k.inserted) {
    auto it = row.find(col.field);
    if (it == row.end() || it->is_null()) continue;
    const std::string out_of_range = std::string("「") + header_of(k, col.field) + "」超出范围";
    switch (col.type) {
      case ColType::Text:
        check_text_length(k, row, col.field, col.max_chars);
        break;
      case ColType::Amount: {
        // Rounds to two decimals before the limit is tested, so 12.346 becomes 12.35. A tiny
        // negative such as -0.001 rounds to minus zero, which is stored as plain 0.
        const double v = std::round(it->get<double>() * 100) / 100;
        if (std::fabs(v) > 9999999999.99) throw RowError(out_of_range);
        *it = v == 0 ? 0.0 : v;
        break;
      }
      case ColType::Area: {
        // The same with six decimals, and the absolute value must stay below 10,000,000,000.
        const double v = std::round(it->get<double>() * 1e6) / 1e6;
        if (std::fabs(v) >= 1e10) throw RowError(out_of_range);
        *it = v == 0 ? 0.0 : v;
        break;
      }
      case ColType::Whole:
        if (!it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN ||
            it->get<std::int64_t>() > INT32_MAX)
          throw RowError(out_of_range);
        break;
      case ColType::Id:
        // The range of an unsigned 32-bit id, without 0. A blank reference is already null by now
        // and does not get here.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > 4294967295LL)
          throw RowError(out_of_range);
        break;
      case ColType::Date:
        // A death is recorded once it has happened (else it counts as this year's).
        if (std::string_view(col.field) == "death_date" && it->is_string() &&
            it->get<std::string>() > clock::today_text())
          throw RowError("去世日期不能晚于今天");
        break;
      case ColType::Flag:
        break;
    }
  }
}

// One file row as it is stored: matched to its resident or household,
// vocabularies applied, values converted and checked.
json normalize_row(db::Connection& c, const ImportKind& k, const json& file_row) {
  // Works on a copy, so the file row stays as read. The order below is needed: lengths before any
  // lookup can create something, the ID number normalized before matching, conversion after the
  // text rules, and required fields and ranges last.
  json row = file_row;
  check_texts(k, row);
  if (row.contains("id_card")) row["id_card"] = normalize_id_card(row_text(row, "id_card"));

  bool matched = false;
  if (per_resident(k) || is(k, "residents")) {
    const Beneficiary who = resolve_resident(c, row);
    if (who.resident_id) {
      matched = true;
      row["resident_id"] = *who.resident_id;
      // The file's own name and number win; the matched resident only fills blanks. The checks for
      // required fields below therefore see the filled values.
      if (row_text(row, "name").empty()) row["name"] = who.name;
      if (row_text(row, "id_card").empty()) row["id_card"] = who.id_card;
    }
    if (per_resident(k) && row_text(row, "name").empty()) throw RowError("缺少姓名，且无法从身份证匹配居民");
  }
  if (is(k, "dibao_households") || is(k, "tekun_households") || is(k, "farm_subsidies") ||
      is(k, "head_onecards")) {
    if (auto hid = resolve_household(c, row)) row["household_id"] = *hid;
  }
  if (is(k, "households")) {
    // Only a named group sets group_id; with a blank name whatever the row already holds stays.
    if (auto g = group_for(c, row_text(row, "group_name"))) row["group_id"] = *g;
    // A column missing from the file is read as an empty text, so both flags are set on each
    // household row.
    row["is_vacant"] = row_yes_no(row.value("is_vacant", json("")));
    row["is_separated"] = row_yes_no(row.value("is_separated", json("")));
  }
  if (is(k, "party_members")) {
    row["party_status"] = import_party_status(row_text(row, "party_status"));
    // The branch is found by name or created, and both its id and its name are kept in the row. A
    // blank branch leaves both untouched.
    if (const std::string branch = row_text(row, "party_branch"); !branch.empty()) {
      auto found = c.query_one("SELECT id FROM party_branches WHERE name=%s ORDER BY id LIMIT 1", {branch});
      row["party_branch_id"] =
          found ? int_of(*found, "id").value_or(0)
                : c.exec("INSERT INTO party_branches (name) VALUES (%s)", {branch}).lastrowid;
      row["party_branch"] = branch;
    }
  }
  if (is(k, "veterans")) row["service_status"] = normalize_veteran_status(row_text(row, "service_status"));
  if (is(k, "head_onecards")) {
    // Card number and bank account are kept equal. The card number wins if both are given; if only
    // the account is filled, it goes into both.
    std::string account = row_text(row, "card_no");
    if (account.empty()) account = row_text(row, "bank_account");
    row["card_no"] = account;
    row["bank_account"] = account;
    std::string status = row_text(row, "status");
    if (status.empty()) status = "正常";
    // Two words for one state are stored as one; a blank status has already become "正常".
    if (status == "未发卡") status = "未登记";
    row["status"] = status;
  }
  if (is(k, "residents")) {
    const std::string g = row_text(row, "gender");
    row["gender"] = (g == "男" || g == "女" || g == "未知") ? g : "未知";
    row["life_status"] = import_life_status(row_text(row, "life_status"));
    // Overwrites household_id with the household found or made. It has to precede convert_values,
    // which brings the id to its stored form.
    household_for_resident(c, row);
  }
  convert_values(row);

  if (is(k, "residents") && row_text(row, "name").empty()) throw RowError("缺少姓名");
  // A matched resident vouches for the row, so a missing number is accepted there; without a match
  // both name and number are required.
  if (per_resident(k) && !matched && (row_text(row, "name").empty() || row_text(row, "id_card").empty()))
    throw RowError("缺少姓名或身份证，且未匹配到居民");
  if (is(k, "houses") && row_text(row, "building").empty() && row_text(row, "address").empty())
    throw RowError("楼栋或地址至少填一项");
  if (is(k, "households") && row_text(row, "head_name").empty()) throw RowError("缺少户主姓名");
  bound_values(k, row);
  return row;
}

std::int64_t insert_row(db::Connection& c, const ImportKind& k, const json& row) {
  std::string cols;
  db::Params args;
  // Table and column names come from the kind's entry and the values are bound as parameters, so
  // no text of the file becomes part of the statement. A column the row lacks is left out and
  // takes the database's default.
  for (const auto& col : k.inserted) {
    const std::string_view f = col.field;
    const bool named = f == "name" || f == "head_name" || f == "household_name";
    if (!row.contains(col.field) && !named) continue;
    cols += (cols.empty() ? "" : ", ") + std::string(f);
    // A name the file leaves out is empty, as the NOT NULL name columns need.
    args.push_back(row.contains(col.field) ? row.at(col.field) : json(""));
  }
  return c
      .exec(
          std::string("INSERT INTO ") + k.table + " (" + cols + ") VALUES (" + db::markers(args.size()) + ")",
          args)
      .lastrowid;
}

// Open records of the kind's benefit that the file no longer covers end today.
void end_uncovered_benefits(db::Connection& c, const ImportKind& k, const std::vector<json>& rows,
                            const std::vector<std::int64_t>& years) {
  const bool by_year = k.scope_year;
  // Keys that stay open: the ID number, or number and year for a year-scoped kind. With years 2023
  // in the file, X for 2023 gives "X|2023", and an open 2023 record of X is kept; records of years
  // the file does not name are not even read.
  std::unordered_set<std::string> keep;
  for (const auto& row : rows) {
    const std::string id_card = normalize_id_card(row_text(row, "id_card"));
    if (id_card.empty()) continue;
    const auto year = row_positive(row, "year");
    keep.insert(by_year && year ? id_card + "|" + std::to_string(*year) : id_card);
  }
  // Ids are gathered first and updated afterwards, so no record is changed while the queries are
  // still being read.
  std::vector<std::int64_t> ending;
  auto consider = [&](const db::Row& r, const std::string& suffix) {
    std::string key = text_of(r, "id_card");
    if (key.empty()) key = "r:" + text_of(r, "resident_id");
    if (!keep.count(key + suffix)) ending.push_back(int_of(r, "id").value_or(0));
  };
  if (by_year) {
    for (const auto year : years) {
      const std::string suffix = std::string("|").append(std::to_string(year));
      for (const auto& r : c.query("SELECT id, id_card, resident_id FROM resident_benefits WHERE "
                                   "benefit_type=%s AND end_date IS NULL "
                                   "AND year=%s",
                                   {k.benefit, year}))
        consider(r, suffix);
    }
  } else {
    for (const auto& r : c.query("SELECT id, id_card, resident_id FROM resident_benefits WHERE "
                                 "benefit_type=%s AND end_date IS NULL",
                                 {k.benefit}))
      consider(r, "");
  }
  const std::string today = clock::today_text();
  // Bounds the number of parameters in one statement: 1200 ids go out as 500, 500 and 200.
  constexpr std::size_t kBatch = 500;
  for (std::size_t i = 0; i < ending.size(); i += kBatch) {
    std::vector<std::int64_t> ids(
        ending.begin() + static_cast<std::ptrdiff_t>(i),
        ending.begin() + static_cast<std::ptrdiff_t>(std::min(ending.size(), i + kBatch)));
    // Today's date goes in first, because its marker stands before those of the id list in the
    // statement.
    db::Params args = {today};
    const std::string in = db::in_list(ids, args);
    c.exec("UPDATE resident_benefits SET end_date=%s WHERE id IN " + in, args);
  }
}

// Removes what the file replaces, with what hangs on it; the number of rows
// removed from the kind's own table.
std::int64_t delete_existing(db::Connection& c, const ImportKind& k, const std::vector<std::int64_t>& years) {
  // Returns early, so only the years the file names are deleted and other years stay.
  if (k.scope_year) {
    db::Params args;
    const std::string in = db::in_list(std::vector<std::int64_t>(years.begin(), years.end()), args);
    return c.exec("DELETE FROM farm_subsidies WHERE year IN " + in, args).rowcount;
  }
  if (is(k, "residents")) {
    // These archives refer to residents and are emptied along with them. Nothing in this import
    // puts them back; each has to be imported again as its own kind.
    for (const char* t :
         {"DELETE FROM veterans", "DELETE FROM party_members", "DELETE FROM disabled_persons"})
      c.exec(t);
  }
  if (is(k, "households")) {
    for (const char* t :
         {"DELETE FROM dibao_households", "DELETE FROM tekun_households", "DELETE FROM head_onecards"})
      c.exec(t);
    // Residents outlive the replacement of households but lose their link, since the old household
    // ids are about to disappear.
    c.exec("UPDATE residents SET household_id=NULL WHERE household_id IS NOT NULL");
  }
  return c.exec(std::string("DELETE FROM ") + k.table).rowcount;
}

Response replace(Ctx& ctx) {
  const ImportKind& kind = kind_or_400(ctx.req);
  const std::vector<json> rows = read_import_rows(ctx.req, kind);
  // Refused before anything is touched; an empty file would otherwise delete the old data and put
  // nothing in its place.
  if (rows.empty()) throw ApiError(400, "文件无有效数据行");
  const std::vector<std::int64_t> years = kind.scope_year ? file_years(rows) : std::vector<std::int64_t>{};
  if (kind.scope_year && years.empty()) throw ApiError(400, "种田补贴导入必须填写年度");

  std::int64_t deleted = 0, created = 0, failed = 0;
  json errors = json::array();
  // The number counts the rows read from the file, starting at 1, not the lines of the sheet: the
  // first data row is "第1行".
  auto note = [&](std::size_t i, const std::string& what) {
    ++failed;
    if (errors.size() < kErrorsListed) errors.push_back("第" + std::to_string(i + 1) + "行：" + what);
  };
  // Ending benefits, deleting and inserting run in one write, in this order. Ending comes first so
  // that it sees only the old records, not those the new rows open below.
  ctx.write([&](Tx& tx) {
    if (kind.benefit) end_uncovered_benefits(tx, kind, rows, years);
    deleted = delete_existing(tx, kind, years);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A row that fails leaves nothing of itself behind (no household or
      // Party branch made for it); the rows around it go on.
      try {
        // Creating groups, households or branches and opening benefits belong inside the savepoint
        // with the insert, so they are undone with it.
        db::in_savepoint(tx, "import_row", [&] {
          const json row = normalize_row(tx, kind, rows[i]);
          const std::int64_t id = insert_row(tx, kind, row);
          // The benefit record gets the table name and the new id as its source, in the form
          // "table:17", so the row has to be inserted first. Kinds without a benefit skip this.
          if (kind.benefit)
            open_row_benefits(tx, kind.benefit, row, std::string(kind.table) + ":" + std::to_string(id));
        });
        // Reached only when the savepoint body has finished without an exception, so each row
        // counts either as created or as failed.
        ++created;
      } catch (const RowError& e) {
        // A row's own faults and the database's refusals of its data are noted and the loop goes
        // on. Other exceptions are not caught here and end the whole write.
        note(i, e.what());
      } catch (const db::IntegrityError& e) {
        note(i, e.what());
      } catch (const db::DataError& e) {
        note(i, e.what());
      }
    }
  });
  // Runs after the write has returned, so an import that was broken off by an exception leaves no
  // such entry.
  ctx.log("import", kind.kind, std::nullopt,
          "replace deleted=" + std::to_string(deleted) + " created=" + std::to_string(created) +
              " errors=" + std::to_string(failed) + " years=[" + years_text(years, ", ") + "]");
  // Every failed row is counted, also those past the listed few.
  return json{{"ok", true},       {"kind", kind.kind}, {"deleted", deleted},        {"created", created},
              {"errors", errors}, {"failed", failed},  {"years", years_json(years)}};
}

}  // namespace

// The list and the template need only a signed-in user; the preview takes the same write gate and
// body limit as the replacement, so a file accepted by one is not too large for the other.
void compare_import_routes(Routes& r) {
  r.get("/api/import/kinds", Gate::User, list_kinds);
  r.get("/api/import/compare-template/{kind}", Gate::User, compare_template);
  r.post_upload("/api/import/compare/{kind}", Gate::Write, http::kSpreadsheetBodyLimit, compare);
  r.post_upload("/api/import/replace/{kind}", Gate::Write, http::kSpreadsheetBodyLimit, replace);
}

}  // namespace tamsu::household_ops
