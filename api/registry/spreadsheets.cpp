// Registry workbooks: the export of every list a module declared, with the
// operator's watermark, the import templates and the plain bulk import of
// houses, households and residents.
#include "api/registry/spreadsheets.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/db/sql_lists.h"
#include "api/registry/export_rows.h"
#include "api/shared/form_values.h"
#include "api/shared/spreadsheet_upload.h"
#include "api/shared/xlsx_response.h"
#include "api/util/clock.h"
#include "api/util/text.h"
#include "api/util/xlsx_reader.h"
#include "api/util/xlsx_writer.h"
#include "common/id_card.h"

namespace tamsu::registry {
namespace {

using Kind = ExportKind;

// Each name accepted here must be in kinds(), because the template and the import dereference
// find_kind's result once this test has passed. A new name also needs its own branch in
// import_kind.
bool importable(std::string_view name) {
  return name == "houses" || name == "households" || name == "residents";
}

// The rows an export writes by default, and the page it asks a list for:
// every list admits at least this.
constexpr std::int64_t kExportRows = 500;
// Excel's last row, less the title, header, gap and watermark rows.
constexpr std::int64_t kMaxSheetRows = 1048576 - 4;
// Limits the messages, not the count: with 45 skipped rows the answer says 45 and carries the
// first 30 messages.
constexpr std::size_t kMaxErrorMessages = 30;

std::string operator_name(const CurrentUser& user) {
  return user.display_name.empty() ? user.username : user.display_name;
}

// `scope`: "" for the first 500 matches, "all" for every one.
bool export_all(const Request& req) {
  const std::string scope = text::trim(req.query_text("scope"));
  if (scope.empty()) return false;
  if (scope == "all") return true;
  throw ApiError(400, "导出范围只能是 all（全部匹配）或留空（前 500 条）");
}

// The text of one page of the kind's list exactly as the caller would get
// it: the list itself applies its filters, its role gate and its masking. A
// refusal of the list is the export's.
std::string fetch_page(const http::Router& router, const Kind& kind, const Request& req, std::int64_t page) {
  Request sub;
  sub.method = "GET";
  sub.path = kind.list_path;
  sub.remote_addr = req.remote_addr;
  if (auto auth = req.header("authorization")) sub.headers["authorization"] = *auth;
  sub.query.emplace("page", std::to_string(page));
  sub.query.emplace("page_size", std::to_string(kExportRows));
  for (const std::string& name : kind.filters) {
    std::string value;
    if (name == "online") {
      value = req.query_bool_or("online", true) ? "true" : "false";
    } else if (name == "life_status") {
      value = req.query_str("life_status").value_or("在世");
    } else {
      value = req.query_text(name);
    }
    sub.query.emplace(name, value);
  }
  Response r = router.dispatch(sub);
  if (r.status != 200) {
    const json body = json::parse(r.body, nullptr, false);
    if (body.is_object() && body.contains("detail")) throw ApiError(r.status, body["detail"]);
    throw ApiError(r.status, "导出失败");
  }
  return std::move(r.body);
}

// The sheet is written top to bottom while the list is read page by page,
// so an export of every match holds one page and one row at a time, never
// the whole list.
Response export_kind(Ctx& ctx) {
  const Request& req = ctx.req;
  const Kind* kind = ctx.shared.catalogue.export_kind(req.path_str("kind"));
  if (!kind) throw ApiError(404, "不支持导出该模块");
  const bool all = export_all(req);
  const std::int64_t limit = all ? kMaxSheetRows : kExportRows;

  const std::string op = operator_name(ctx.user());
  const std::string stamp = clock::now_text();
  const auto& cols = kind->columns;
  const auto last_col = static_cast<std::uint16_t>(cols.size() - 1);
  std::unordered_map<std::string, std::uint16_t> column_of;
  for (std::uint16_t c = 0; c < cols.size(); ++c) column_of.emplace(cols[c].field, c);

  xlsx::Writer book(xlsx::Rows::InOrder);
  auto& sheet = book.add_sheet(kind->name);
  sheet.column_width(0, last_col, 14);
  sheet.merge(0, 0, 0, last_col,
              "塔穗系统导出 · 操作人：" + op + " · 时间：" + stamp + " · 模块：" + kind->name,
              {.bold = true, .center = true});
  for (std::uint16_t c = 0; c < cols.size(); ++c) sheet.text(1, c, cols[c].header, {.bold = true});

  json total;  // the list's count of all matches, from its first page
  std::int64_t written = 0;
  std::uint32_t row = 2;
  for (std::int64_t page = 1; written < limit; ++page) {
    ExportRows rows(sheet, column_of, row, limit - written);
    if (!rows.read(fetch_page(*ctx.shared.router, *kind, req, page)))
      throw std::runtime_error("list answer without items");
    if (page == 1) total = rows.total().is_null() ? json(rows.items()) : rows.total();
    written += rows.written();
    row = rows.next_row();
    if (rows.items() < kExportRows) break;
  }
  ++row;  // the empty row before the watermark
  sheet.text(row, 0, "【水印】导出人 " + op + " / " + stamp + " / 仅限塔穗内部使用 请勿外传");

  auto& info = book.add_sheet("导出信息");
  info.column_width(0, 1, 20);
  const std::vector<std::pair<std::string, json>> facts = {
      {"系统", "塔穗系统"},
      {"模块", kind->name},
      {"操作人", op},
      {"账号", ctx.user().username},
      {"导出时间", stamp},
      {"记录数", total},
      {"说明", "本文件含操作人水印，仅供内部办公"},
  };
  for (std::uint32_t i = 0; i < facts.size(); ++i) {
    info.text(i, 0, facts[i].first);
    write_export_value(info, i, 1, facts[i].second);
  }

  std::string bytes = book.finish();
  ctx.log("export", kind->name, std::nullopt,
          "q=" + req.query_text("q") + " rows=" + text::as_text(total) +
              (all ? " written=" + std::to_string(written) : std::string()));
  Response answer = xlsx::response(std::move(bytes), kind->name + ".xlsx");
  // What was written of how many matched: the file alone does not say.
  answer.headers.emplace_back("X-Export-Rows", std::to_string(written));
  answer.headers.emplace_back("X-Export-Total", text::as_text(total));
  answer.headers.emplace_back("Access-Control-Expose-Headers", "X-Export-Rows, X-Export-Total");
  return answer;
}

Response import_template(Ctx& ctx) {
  const std::string name = ctx.req.path_str("kind");
  if (!importable(name)) throw ApiError(400, "仅支持房屋/户籍户/居民模板");
  const Kind& kind = *ctx.shared.catalogue.export_kind(name);
  std::vector<std::string> headers, fields;
  for (const auto& col : kind.columns) {
    const bool left_out = std::any_of(kind.not_in_template.begin(), kind.not_in_template.end(),
                                      [&](const std::string& f) { return f == col.field; });
    if (left_out) continue;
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

std::optional<std::int64_t> digits_id(const std::string& s) {
  if (!text::all_digits(s)) return std::nullopt;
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
  db::Params no_args;
  if (!no.empty() && c.query_one("SELECT id FROM households WHERE " +
                                     db::same_text(c.engine(), "household_no", no, no_args) +
                                     " AND deleted_at IS NULL LIMIT 1",
                                 no_args))
    throw RowSkip(row_label(sheet_row) + "户号重复：" + no);
  const auto group = group_for(c, field(rec, "group_name"));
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

void import_resident(db::Connection& c, const Record& rec, std::size_t sheet_row) {
  const std::string name = field(rec, "name");
  if (name.empty()) throw RowSkip(row_label(sheet_row) + "缺少姓名");
  // Stored as the resident form stores it ("…123x" and "…123X" are one number).
  const std::string id_card = normalize_id_card(field(rec, "id_card"));
  db::Params card_args;
  if (!id_card.empty() && c.query_one("SELECT id FROM residents WHERE " +
                                          db::same_text(c.engine(), "id_card", id_card, card_args) +
                                          " AND deleted_at IS NULL LIMIT 1",
                                      card_args))
    throw RowSkip(row_label(sheet_row) + "身份证重复：" + id_card);

  // A death that has not happened yet is no record (it would count as this
  // year's); a cell that is no date at all is stored as it reads.
  if (auto death = form::parse_date(text::cut(field(rec, "death_date"), 10));
      death && *death > clock::today_text())
    throw RowSkip(row_label(sheet_row) + "去世日期不能晚于今天");

  std::optional<std::int64_t> household = digits_id(field(rec, "household_id"));
  const auto group = group_for(c, field(rec, "group_name"));
  const std::string no = field(rec, "household_no");
  if (household) {
    move_into_group(c, *household, group);
  } else if (!no.empty()) {
    db::Params no_args;
    if (auto h = c.query_one("SELECT id FROM households WHERE " +
                                 db::same_text(c.engine(), "household_no", no, no_args) +
                                 " AND deleted_at IS NULL ORDER BY id LIMIT 1",
                             no_args)) {
      household = h->at("id").get<std::int64_t>();
      move_into_group(c, *household, group);
    } else {
      household = c.exec(
                       "INSERT INTO households (household_no, head_name, group_id, remark) "
                       "VALUES (%s, %s, %s, '')",
                       {no, name, group ? json(*group) : json(nullptr)})
                      .lastrowid;
    }
  }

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

Response import_kind(Ctx& ctx) {
  const std::string name = ctx.req.path_str("kind");
  if (!importable(name)) throw ApiError(400, "仅支持导入房屋/户籍户/居民");
  const Kind& kind = *ctx.shared.catalogue.export_kind(name);
  const xlsx::Sheet sheet = read_uploaded_sheet(ctx.req);
  if (sheet.row_count() < 2) throw ApiError(400, "表格无数据");
  const Layout layout = read_layout(kind, sheet);

  std::int64_t created = 0;
  std::int64_t skipped = 0;
  json errors = json::array();
  auto skip = [&](std::string message) {
    ++skipped;
    if (errors.size() < kMaxErrorMessages) errors.push_back(std::move(message));
  };

  // Wholly blank rows (a sheet may end in a value a million rows down) are
  // no records; the cap keeps the write lock's time bounded.
  const std::vector<std::size_t> rows = data_rows(sheet, layout.first_data_row);
  ctx.write([&](Tx& tx) {
    for (const std::size_t row : rows) {
      const std::size_t sheet_row = row + 1;
      const Record rec = read_record(layout, sheet, row);
      if (std::all_of(rec.begin(), rec.end(), [](const auto& f) { return f.second.empty(); })) continue;
      // A row that fails half-way leaves nothing behind (no group or
      // household created for a resident that was not).
      try {
        db::in_savepoint(tx, "import_row", [&] {
          if (name == "houses") import_house(tx, rec);
          if (name == "households") import_household(tx, rec, sheet_row);
          if (name == "residents") import_resident(tx, rec, sheet_row);
        });
        ++created;
      } catch (const RowSkip& e) {
        skip(e.what());
      } catch (const std::exception& e) {
        skip(row_label(sheet_row) + "失败：" + e.what());
      }
    }
  });

  ctx.log("import", name, std::nullopt,
          "created=" + std::to_string(created) + " skipped=" + std::to_string(skipped));
  return json{{"created", created}, {"skipped", skipped}, {"errors", errors}};
}

}  // namespace

void spreadsheet_routes(Routes& r) {
  r.get("/api/export/{kind}", Gate::User, export_kind);
  r.get("/api/import/template/{kind}", Gate::User, import_template);
  r.post_upload("/api/import/{kind}", Gate::Write, http::kSpreadsheetBodyLimit, import_kind);
}

}  // namespace tamsu::registry
