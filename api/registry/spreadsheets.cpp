/*
 * Exports registry lists as Excel workbooks, hands out import templates and loads filled-in sheets
 * back into the database. The table in kinds() drives all three: it ties a kind to its list route,
 * the filters to forward and its columns. An export sends a request of its own through the router
 * to that list route and writes the returned items to a sheet. An import matches the sheet's
 * header against the same table, turns each row into a Record of field name to text, and inserts
 * it under a savepoint inside one db::write. Exports cover the eight kinds of the table, templates
 * and imports just houses, households and residents.
 */
#include "api/registry/spreadsheets.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/auth/masking.h"
#include "api/util/clock.h"
#include "api/util/text.h"
#include "api/util/xlsx_reader.h"
#include "api/util/xlsx_response.h"
#include "api/util/xlsx_writer.h"

namespace tamsu::registry {
namespace {

using http::ApiError;
using http::Gate;
using http::Request;
using http::Response;
using json = nlohmann::json;

// `field` is the key in the list's items and `header` the label in the sheet. An import accepts
// either one, so after a label is changed, sheets headed with the former label lose that column.
struct Column {
  const char* field;
  const char* header;
};

// One exportable module. `name` is the {kind} of the routes and also serves as sheet name, file
// name and subject in the operation log.
struct Kind {
  const char* name;
  const char* list_path;
  // The query parameters the kind's list reads, forwarded as the caller gave them.
  std::vector<const char*> filters;
  // The order here is the column order of the export and of the template; an import finds its
  // columns by their heading and does not depend on it.
  std::vector<Column> columns;
  // Columns the import template leaves out: the service computes them.
  std::vector<const char*> not_in_template;
};

// Built on first use and kept for the life of the process, which is what lets find_kind hand out
// pointers into it.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"houses",
       "/api/houses",
       {"q", "building"},
       {{"id", "编号"},
        {"building", "楼栋"},
        {"unit", "单元"},
        {"room_no", "门牌"},
        {"address", "地址"},
        {"remark", "备注"},
        {"lat", "纬度"},
        {"lng", "经度"}},
       {"id"}},
      {"households",
       "/api/households",
       {"q", "building", "special"},
       {{"id", "编号"},
        {"group_name", "村民小组"},
        {"household_no", "户号"},
        {"head_name", "户主"},
        {"member_count", "人口数"},
        {"land_area", "户主耕地面积"},
        {"house_id", "房屋ID"},
        {"house_address", "房屋地址"},
        {"special_tags", "专项身份"},
        {"flag_tags", "空挂/人户分离"},
        {"actual_address", "实际住址"},
        {"remark", "备注"}},
       {"id", "member_count", "special_tags", "flag_tags", "house_address"}},
      {"residents",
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
       {"id", "age", "special_tags", "house_address"}},
      {"veterans",
       "/api/veterans",
       {"q", "online"},
       {{"id", "编号"},
        {"resident_id", "居民ID"},
        {"name", "姓名"},
        {"id_card", "身份证号"},
        {"phone", "手机号"},
        {"gender", "性别"},
        {"service_status", "军人类型"},
        {"enlist_date", "入伍时间"},
        {"discharge_date", "退伍时间"},
        {"military_type", "军种类别"},
        {"rank_title", "军衔职务"},
        {"disability_level", "伤残等级"},
        {"merit_info", "立功信息"},
        {"address", "地址"},
        {"remark", "备注"}},
       {}},
      {"party_members",
       "/api/party_members",
       {"q", "online"},
       {{"id", "编号"},
        {"resident_id", "居民ID"},
        {"name", "姓名"},
        {"id_card", "身份证号"},
        {"phone", "手机号"},
        {"gender", "性别"},
        {"party_branch", "党支部"},
        {"party_status", "党员状态"},
        {"join_date", "入党日期"},
        {"duty", "党内职务"},
        {"introducer", "介绍人"},
        {"address", "地址"},
        {"remark", "备注"}},
       {}},
      {"dibao_households",
       "/api/dibao_households",
       {"q", "online"},
       {{"id", "编号"},
        {"household_id", "户籍户ID"},
        {"head_name", "户主"},
        {"id_card", "身份证号"},
        {"phone", "手机号"},
        {"member_count", "保障人数"},
        {"category", "低保类别"},
        {"monthly_amount", "月保障金"},
        {"start_date", "开始日期"},
        {"address", "地址"},
        {"remark", "备注"}},
       {}},
      {"tekun_households",
       "/api/tekun_households",
       {"q", "online"},
       {{"id", "编号"},
        {"household_id", "户籍户ID"},
        {"head_name", "户主"},
        {"id_card", "身份证号"},
        {"phone", "手机号"},
        {"support_type", "供养方式"},
        {"monthly_amount", "月救助金"},
        {"start_date", "开始日期"},
        {"address", "地址"},
        {"remark", "备注"}},
       {}},
      {"disabled_persons",
       "/api/disabled_persons",
       {"q", "online"},
       {{"id", "编号"},
        {"resident_id", "居民ID"},
        {"name", "姓名"},
        {"id_card", "身份证号"},
        {"phone", "手机号"},
        {"gender", "性别"},
        {"disability_type", "残疾类别"},
        {"disability_level", "残疾等级"},
        {"certificate_no", "残疾证号"},
        {"nursing_amount", "护理补贴"},
        {"living_amount", "生活补贴"},
        {"address", "地址"},
        {"remark", "备注"}},
       {}},
  };
  return table;
}

// Null for a name outside the table; export_kind turns that into a 404.
const Kind* find_kind(std::string_view name) {
  for (const auto& k : kinds())
    if (name == k.name) return &k;
  return nullptr;
}

// Each name accepted here must be in kinds(), because the template and the import dereference
// find_kind's result once this test has passed. A new name also needs its own branch in
// import_kind.
bool importable(std::string_view name) {
  return name == "houses" || name == "households" || name == "residents";
}

// The largest page the export asks a list for; every list admits at least this.
constexpr std::int64_t kExportRows = 500;
// Limits the messages, not the count: with 45 skipped rows the answer says 45 and carries the
// first 30 messages.
constexpr std::size_t kMaxErrorMessages = 30;

// The display name if there is one, else the user name; an empty or non-text value falls through
// to the next, and "" is left when neither serves.
std::string operator_name(const json& user) {
  for (const char* key : {"display_name", "username"}) {
    if (user.is_object() && user.contains(key) && user[key].is_string() &&
        !user[key].get<std::string>().empty())
      return user[key].get<std::string>();
  }
  return "";
}

std::string user_name(const json& user) {
  if (user.is_object() && user.contains("username") && user["username"].is_string())
    return user["username"].get<std::string>();
  return "";
}

// The first page of the kind's list exactly as the caller would get it: the
// list itself applies its filters, its role gate and its masking.
json fetch_list(const http::Router& router, const Kind& kind, const Request& req) {
  // Carries the caller's authorization header and address, so the list route judges the same user
  // who asked for the export.
  Request sub;
  sub.method = "GET";
  sub.path = kind.list_path;
  sub.remote_addr = req.remote_addr;
  if (auto auth = req.header("authorization")) sub.headers["authorization"] = *auth;
  sub.query.emplace("page", "1");
  sub.query.emplace("page_size", std::to_string(kExportRows));
  for (const char* name : kind.filters) {
    std::string value;
    if (std::string_view(name) == "online") {
      // Sent spelled out even when the caller left it away, so that the list works with the same
      // default as the export.
      value = req.query_bool_or("online", true) ? "true" : "false";
    } else if (std::string_view(name) == "life_status") {
      // Without a life_status from the caller the export asks for residents "在世".
      value = req.query_str("life_status").value_or("在世");
    } else {
      value = req.query_text(name);
    }
    sub.query.emplace(name, value);
  }
  Response r = router.dispatch(sub);
  // Parsed without exceptions: a body that is not JSON becomes a discarded value, which fails the
  // is_object tests below and ends in the general errors there.
  json body = json::parse(r.body, nullptr, false);
  // A refusal by the list is passed on with its own status and detail, so a 403 from the list
  // stays a 403 for the export.
  if (r.status != 200) {
    if (body.is_object() && body.contains("detail")) throw ApiError(r.status, body["detail"]);
    throw ApiError(r.status, "导出失败");
  }
  // A successful answer of the wrong shape is a fault between the two modules and not of the
  // caller, hence no ApiError.
  if (!body.is_object() || !body.contains("items") || !body["items"].is_array())
    throw std::runtime_error("list answer without items");
  return body;
}

// Numbers go in as numeric cells, so the sheet can sum them. Everything else goes in as text,
// which keeps leading zeros and long runs of digits as they are.
void write_value(xlsx::SheetWriter& sheet, std::uint32_t row, std::uint16_t col, const json& v) {
  if (v.is_number()) {
    sheet.number(row, col, v.get<double>());
  } else {
    sheet.text(row, col, text::as_text(v));
  }
}

// Writes two sheets, the data and a page of facts about the export. The list is fetched first, so
// a refused caller gets the list's error before any workbook is begun.
Response export_kind(const http::Router& router, const Shared& shared, Request& req) {
  const Kind* kind = find_kind(req.path_str("kind"));
  if (!kind) throw ApiError(404, "不支持导出该模块");
  const json list = fetch_list(router, *kind, req);
  const json& items = list["items"];
  // The list's own count of matches, which can be larger than the page written below; the number
  // of items stands in when the list gives none.
  const json total = list.contains("total") ? list["total"] : json(items.size());

  const std::string op = operator_name(req.user);
  const std::string stamp = clock::now_text();
  const auto& cols = kind->columns;
  // The index of the last column, not their number: the eight columns of houses give 7.
  const auto last_col = static_cast<std::uint16_t>(cols.size() - 1);

  xlsx::Writer book;
  auto& sheet = book.add_sheet(kind->name);
  sheet.merge(0, 0, 0, last_col,
              "塔穗系统导出 · 操作人：" + op + " · 时间：" + stamp + " · 模块：" + kind->name,
              {.bold = true, .center = true});
  for (std::uint16_t c = 0; c < cols.size(); ++c) sheet.text(1, c, cols[c].header, {.bold = true});
  // Row 0 holds the merged title and row 1 the headers. With three items the data fills rows 2 to
  // 4, row 5 stays empty and the watermark stands in row 6.
  std::uint32_t row = 2;
  for (const auto& item : items) {
    for (std::uint16_t c = 0; c < cols.size(); ++c) {
      // A field the item lacks leaves its cell blank, and the later columns keep their place.
      if (item.is_object() && item.contains(cols[c].field)) write_value(sheet, row, c, item[cols[c].field]);
    }
    ++row;
  }
  ++row;  // the empty row before the watermark
  sheet.text(row, 0, "【水印】导出人 " + op + " / " + stamp + " / 仅限塔穗内部使用 请勿外传");
  sheet.column_width(0, last_col, 14);

  auto& info = book.add_sheet("导出信息");
  const std::vector<std::pair<std::string, json>> facts = {
      {"系统", "塔穗系统"},
      {"模块", kind->name},
      {"操作人", op},
      {"账号", user_name(req.user)},
      {"导出时间", stamp},
      {"记录数", total},
      {"说明", "本文件含操作人水印，仅供内部办公"},
  };
  for (std::uint32_t i = 0; i < facts.size(); ++i) {
    info.text(i, 0, facts[i].first);
    write_value(info, i, 1, facts[i].second);
  }
  info.column_width(0, 1, 20);

  // The workbook is completed before the log entry is written, so an export that fails while being
  // built is not logged as done.
  std::string bytes = book.finish();
  shared.write_log(user_id_of(req.user), "export", kind->name, std::nullopt,
                   "q=" + req.query_text("q") + " rows=" + text::as_text(total));
  return xlsx::response(std::move(bytes), std::string(kind->name) + ".xlsx");
}

// Writes two heading rows, the labels in the first and the field names in the second. read_layout
// recognises the second and starts the data below it.
Response import_template(Request& req) {
  const std::string name = req.path_str("kind");
  if (!importable(name)) throw ApiError(400, "仅支持房屋/户籍户/居民模板");
  const Kind& kind = *find_kind(name);
  std::vector<std::string> headers, fields;
  for (const auto& col : kind.columns) {
    // Compared as string_view, by content; two const char* would be compared by address.
    const bool left_out = std::any_of(kind.not_in_template.begin(), kind.not_in_template.end(),
                                      [&](const char* f) { return std::string_view(f) == col.field; });
    if (left_out) continue;
    // Both lists grow together, so a label and its field name stand in the same column.
    headers.emplace_back(col.header);
    fields.emplace_back(col.field);
  }
  xlsx::Writer book;
  auto& sheet = book.add_sheet("导入模板");
  sheet.row(0, headers, {.bold = true});
  sheet.row(1, fields);
  sheet.column_width(0, static_cast<std::uint16_t>(headers.size() - 1), 14);
  return xlsx::response(book.finish(), "template_" + name + ".xlsx");
}

// ---- import -------------------------------------------------------------------

using Record = std::map<std::string, std::string>;

// A column the sheet does not have reads the same as a blank cell, as an empty string.
std::string field(const Record& rec, const std::string& name) {
  auto it = rec.find(name);
  return it == rec.end() ? std::string() : it->second;
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Text that is not all digits, such as "", "-3" or "12.5", gives no id and the row goes on without
// one. Digits too large for 64 bits throw instead, and import_kind then skips the row with that
// message.
std::optional<std::int64_t> digits_id(const std::string& s) {
  if (!all_digits(s)) return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) throw std::runtime_error("编号超出范围：" + s);
  return v;
}

// For the date columns, where a blank cell must become NULL and not an empty text.
json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

std::string row_label(std::size_t sheet_row) { return "第" + std::to_string(sheet_row) + "行"; }

// A row problem that skips the row with the caller's message.
class RowSkip : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Finds a village group by name, or creates it with the name doubling as its code. The lowest id
// wins among equal names, and an empty name means no group. When two rows name the same new group,
// the first creates it and the second finds it.
std::optional<std::int64_t> group_for(db::Connection& c, const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (auto g = c.query_one("SELECT id FROM village_groups WHERE name=%s ORDER BY id LIMIT 1", {name}))
    return g->at("id").get<std::int64_t>();
  return c.exec("INSERT INTO village_groups (name, code, sort_order) VALUES (%s, %s, 0)", {name, name})
      .lastrowid;
}

// Without a group in the row the household keeps the one it has. The IS NULL test is needed
// because group_id<>5 is not true for a NULL group_id, so a household without a group would
// otherwise never be moved.
void move_into_group(db::Connection& c, std::int64_t hid, std::optional<std::int64_t> gid) {
  if (!gid) return;
  c.exec("UPDATE households SET group_id=%s WHERE id=%s AND (group_id IS NULL OR group_id<>%s)",
         {*gid, hid, *gid});
}

// Houses have no duplicate test and no required field, unlike residents: each row read becomes a
// new house.
void import_house(db::Connection& c, const Record& rec) {
  c.exec("INSERT INTO houses (building, unit, room_no, address, remark) VALUES (%s, %s, %s, %s, %s)",
         {field(rec, "building"), field(rec, "unit"), field(rec, "room_no"), field(rec, "address"),
          field(rec, "remark")});
}

void import_household(db::Connection& c, const Record& rec, std::size_t sheet_row) {
  const std::string no = field(rec, "household_no");
  // Blank household numbers are not compared, and a deleted household does not block its number.
  // Rows inserted earlier from the same sheet do count, since they went through the same
  // connection.
  if (!no.empty() &&
      c.query_one("SELECT id FROM households WHERE household_no=%s AND deleted_at IS NULL LIMIT 1", {no}))
    throw RowSkip(row_label(sheet_row) + "户号重复：" + no);
  const auto group = group_for(c, field(rec, "group_name"));
  // A house_id that is blank or not a number is stored as NULL.
  const auto house = digits_id(field(rec, "house_id"));
  c.exec(
      "INSERT INTO households (house_id, household_no, head_name, remark, group_id, actual_address) "
      "VALUES (%s, %s, %s, %s, %s, %s)",
      {house ? json(*house) : json(nullptr), no, field(rec, "head_name"), field(rec, "remark"),
       group ? json(*group) : json(nullptr), field(rec, "actual_address")});
}

// Anything but the three known values, a blank included, is stored as "未知".
std::string import_gender(const std::string& g) {
  return (g == "男" || g == "女" || g == "未知") ? g : "未知";
}

// Free wording is reduced to the two stored values: "已故" contains "故" and becomes "去世". A blank,
// or wording without any of the three marks, becomes "在世".
std::string import_life_status(const std::string& cell) {
  const std::string s = text::trim(cell);
  if (s.empty()) return "在世";
  if (s == "在世" || s == "去世") return s;
  for (const char* mark : {"逝", "亡", "故"})
    if (s.find(mark) != std::string::npos) return "去世";
  return "在世";
}

// Needs a name and a number not yet taken. The household comes from household_id if that is a
// number, else from household_no, and a row with neither gives a resident without a household.
void import_resident(db::Connection& c, const Record& rec, std::size_t sheet_row) {
  const std::string name = field(rec, "name");
  if (name.empty()) throw RowSkip(row_label(sheet_row) + "缺少姓名");
  const std::string id_card = field(rec, "id_card");
  if (!id_card.empty() &&
      c.query_one("SELECT id FROM residents WHERE id_card=%s AND deleted_at IS NULL LIMIT 1", {id_card}))
    throw RowSkip(row_label(sheet_row) + "身份证重复：" + id_card);

  // Found before the resident is inserted, because the new row has to carry the id.
  std::optional<std::int64_t> household = digits_id(field(rec, "household_id"));
  const auto group = group_for(c, field(rec, "group_name"));
  const std::string no = field(rec, "household_no");
  // An explicit id takes precedence, and household_no is then not looked at.
  if (household) {
    move_into_group(c, *household, group);
  } else if (!no.empty()) {
    if (auto h = c.query_one("SELECT id FROM households WHERE household_no=%s AND deleted_at IS NULL "
                             "ORDER BY id LIMIT 1",
                             {no})) {
      household = h->at("id").get<std::int64_t>();
      move_into_group(c, *household, group);
    } else {
      // An unknown household number creates the household with this resident as its head. If two
      // rows share the new number 88, the first creates the household and the second joins it, so
      // the order of the rows decides who becomes head.
      household = c.exec(
                       "INSERT INTO households (household_no, head_name, group_id, remark) "
                       "VALUES (%s, %s, %s, '')",
                       {no, name, group ? json(*group) : json(nullptr)})
                      .lastrowid;
    }
  }

  // The two dates go through text_or_null, while other blank texts are stored as empty strings.
  c.exec(
      "INSERT INTO residents (household_id, name, id_card, phone, gender, relation, ethnicity, education, "
      "identity_info, work_info, remark, birth_date, life_status, death_date, death_cause) "
      "VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)",
      {household ? json(*household) : json(nullptr), name, id_card, field(rec, "phone"),
       import_gender(field(rec, "gender")), field(rec, "relation"), field(rec, "ethnicity"),
       field(rec, "education"), field(rec, "identity_info"), field(rec, "work_info"), field(rec, "remark"),
       text_or_null(field(rec, "birth_date")), import_life_status(field(rec, "life_status")),
       text_or_null(field(rec, "death_date")), field(rec, "death_cause")});
}

// Fields whose columns hold a date: a date cell goes in as the date alone,
// so that date filters find the boundary day.
bool date_field(const std::string& f) { return f == "birth_date" || f == "death_date"; }

struct Layout {
  // Holds the recognised columns alone, so a column with an unknown heading is ignored and not
  // reported.
  std::vector<std::pair<std::size_t, std::string>> columns;  // sheet column → field
  std::size_t first_data_row = 1;                            // counted from 0
};

// Maps the sheet's columns to fields by their headings in row 0 and finds where the data begins. A
// single known heading is enough; with none the import is refused.
Layout read_layout(const Kind& kind, const xlsx::Sheet& sheet) {
  // A heading matches by its label or by its field name, exactly, once the blanks around it are
  // trimmed.
  auto field_of = [&](const std::string& cell) -> std::optional<std::string> {
    for (const auto& col : kind.columns)
      if (cell == col.header || cell == col.field) return std::string(col.field);
    return std::nullopt;
  };
  Layout layout;
  const auto header = sheet.row(0);
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (auto f = field_of(text::trim(header[c].text()))) layout.columns.emplace_back(c, *f);
  }
  if (layout.columns.empty()) throw ApiError(400, "表头无法识别，请先下载模板");
  // Row 1 exists here, since import_kind has refused sheets with fewer than two rows.
  const auto second = sheet.row(1);
  // The second row counts as the template's row of field names if each cell is blank or a known
  // heading. One other value, such as a building number, makes it data; a wholly blank row is
  // passed over too.
  const bool names_row = std::all_of(second.begin(), second.end(), [&](const xlsx::Cell& cell) {
    const std::string t = text::trim(cell.text());
    return t.empty() || field_of(t).has_value();
  });
  if (names_row) layout.first_data_row = 2;
  return layout;
}

Record read_record(const Layout& layout, const xlsx::Sheet& sheet, std::size_t row) {
  Record rec;
  // When two columns carry the same heading, the one further right overwrites the other, even if
  // its cell is blank.
  for (const auto& [col, f] : layout.columns) {
    const xlsx::Cell& cell = sheet.at(row, col);
    std::string value = text::trim(cell.text());
    // Applies to real date cells: "1990-05-01 00:00:00" is cut to "1990-05-01". A date typed as
    // text is kept as typed.
    if (cell.type == xlsx::CellType::DateTime && date_field(f)) value = value.substr(0, 10);
    rec[f] = std::move(value);
  }
  return rec;
}

// Reads the active sheet of the uploaded workbook. A missing upload is answered as a validation
// error on the field, an unreadable one as a 400.
xlsx::Sheet read_upload(const Request& req) {
  auto file = req.files.find("file");
  if (file == req.files.end())
    throw http::validation_error({"body", "file"}, "field required", "value_error.missing");
  try {
    xlsx::Reader reader(file->second.content);
    return reader.read_active_sheet();
  } catch (const xlsx::ReadError&) {
    throw ApiError(400, "无法读取 Excel 文件");
  }
}

// The kind, the file and the headings are checked before the database is touched. After that a bad
// row costs just itself, and the answer reports how many rows went in and why others did not.
Response import_kind(const Shared& shared, Request& req) {
  const std::string name = req.path_str("kind");
  if (!importable(name)) throw ApiError(400, "仅支持导入房屋/户籍户/居民");
  const Kind& kind = *find_kind(name);
  const xlsx::Sheet sheet = read_upload(req);
  // One heading row and one more are the least an import needs. An unfilled template passes this
  // test, and the loop then finds no rows, so nothing is created or skipped.
  if (sheet.row_count() < 2) throw ApiError(400, "表格无数据");
  const Layout layout = read_layout(kind, sheet);

  std::int64_t created = 0;
  std::int64_t skipped = 0;
  json errors = json::array();
  auto skip = [&](std::string message) {
    ++skipped;
    if (errors.size() < kMaxErrorMessages) errors.push_back(std::move(message));
  };

  // The whole sheet shares one db::write, which is how later rows find the groups and households
  // that earlier ones created.
  db::write(shared.db, [&](db::Connection& c) {
    for (std::size_t row = layout.first_data_row; row < sheet.row_count(); ++row) {
      // Row numbers in messages count from 1 as the spreadsheet program shows them, so index 2 is
      // reported as "第3行".
      const std::size_t sheet_row = row + 1;
      const Record rec = read_record(layout, sheet, row);
      // A row that fails half-way leaves nothing behind (no group or
      // household created for a resident that was not).
      c.exec("SAVEPOINT import_row");
      try {
        if (name == "houses") import_house(c, rec);
        if (name == "households") import_household(c, rec, sheet_row);
        if (name == "residents") import_resident(c, rec, sheet_row);
        c.exec("RELEASE SAVEPOINT import_row");
        // Counted once the savepoint is released, so a row that fails at any earlier step is not
        // counted as created.
        ++created;
      } catch (const RowSkip& e) {
        // ROLLBACK TO undoes the row but leaves the savepoint open; the RELEASE after it closes
        // it, so they do not pile up from row to row. This handler must stay ahead of the one for
        // std::exception, a base of RowSkip, or these messages would get the label twice.
        c.exec("ROLLBACK TO SAVEPOINT import_row");
        c.exec("RELEASE SAVEPOINT import_row");
        skip(e.what());
      } catch (const std::exception& e) {
        // Any other failure, such as an id out of range or a statement the database refuses, also
        // costs one row and lets the import go on.
        c.exec("ROLLBACK TO SAVEPOINT import_row");
        c.exec("RELEASE SAVEPOINT import_row");
        skip(row_label(sheet_row) + "失败：" + e.what());
      }
    }
  });

  // Written after db::write has returned, so an import that fails as a whole is not logged as
  // done.
  shared.write_log(user_id_of(req.user), "import", name, std::nullopt,
                   "created=" + std::to_string(created) + " skipped=" + std::to_string(skipped));
  return json{{"created", created}, {"skipped", skipped}, {"errors", errors}};
}

}  // namespace

// The export handler keeps a reference to the router, since it dispatches the list request through
// it; the router and `shared` must outlive the handlers. Exports and templates are open to any
// user, an import needs the write gate.
void register_spreadsheet_routes(http::Router& router, const Shared& shared) {
  router.get("/api/export/{kind}", Gate::User,
             [&router, &shared](Request& req) { return export_kind(router, shared, req); });
  router.get("/api/import/template/{kind}", Gate::User, [](Request& req) { return import_template(req); });
  router.post("/api/import/{kind}", Gate::Write,
              [&shared](Request& req) { return import_kind(shared, req); });
}

}  // namespace tamsu::registry
