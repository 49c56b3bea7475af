/*
 * Loads household plots from an uploaded sheet and empties the farm tables on request. An upload
 * passes through uploaded_rows, which yields cell texts with the header first, then import_rows,
 * which finds the columns by their headings and checks the rows, and last write_rows, which
 * matches them to stored plots by village, group and household. Reading and checking end before
 * the write transaction starts, so one bad row refuses the file with nothing stored. Clearing
 * needs a typed confirmation and reports counts taken before its deletes.
 */
#include "api/assistant/farm_import.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/assistant/farm_data.h"
#include "api/assistant/farm_numbers.h"
#include "api/core/fields.h"
#include "api/shared/spreadsheet_upload.h"
#include "api/util/clock.h"
#include "api/util/delimited_text.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "api/util/xlsx_reader.h"

namespace tamsu::assistant {

using namespace farm;

namespace {

constexpr const char* kEmptyFile = "文件为空";

// ---- cells ----------------------------------------------------------------

// The white space a clerk's cell may carry: ASCII blanks, the no-break and
// ideographic spaces, and byte-order marks left by editors.
std::size_t space_at(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  const std::string_view rest = s.substr(i);
  // The result is a byte count, 2 for the no-break space and 3 for the other two, so callers can
  // step over the whole character. Near the end of the text substr yields a shorter piece, which
  // simply compares unequal.
  for (std::string_view sp :
       {std::string_view("\xC2\xA0"), std::string_view("\xE3\x80\x80"), std::string_view("\xEF\xBB\xBF")})
    if (rest.substr(0, sp.size()) == sp) return sp.size();
  return 0;
}

// The length of the white space that ends s[0, end), if any.
std::size_t space_before(std::string_view s, std::size_t end) {
  // Needs end > 0; trimmed calls it only while e > b.
  const unsigned char c = static_cast<unsigned char>(s[end - 1]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view sp :
       {std::string_view("\xC2\xA0"), std::string_view("\xE3\x80\x80"), std::string_view("\xEF\xBB\xBF")})
    if (end >= sp.size() && s.substr(end - sp.size(), sp.size()) == sp) return sp.size();
  return 0;
}

// Cuts both ends and keeps blanks inside. For a text of blanks alone the first loop brings b up to
// e, the second does not run, and the result is empty.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    const std::size_t n = space_at(s, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = space_before(s, e);
    if (n == 0) break;
    e -= n;
  }
  return std::string(s.substr(b, e - b));
}

// A row without cells counts as blank, and so does one whose cells hold only ideographic spaces.
bool blank_row(const std::vector<std::string>& cells) {
  for (const auto& c : cells)
    if (!trimmed(c).empty()) return false;
  return true;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Drops blanks inside the text too, so a heading spaced out as "身 份 证" still matches. The
// multi-byte blanks start with a UTF-8 lead byte, so stepping one byte at a time cannot match in
// the middle of another character.
std::string without_spaces(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = space_at(s, i);
    if (n > 0) {
      i += n;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// ---- the file's rows ------------------------------------------------------

using Rows = std::vector<std::vector<std::string>>;

// The suffix must be given in lower case, since only the name is lowered.
bool ends_with_any_case(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return text::to_lower(name.substr(name.size() - suffix.size())) == suffix;
}

void refuse_too_many_rows() {
  throw ApiError(400, "数据行过多（超过 " + std::to_string(kMaxImportRows) + " 行），请分批导入");
}

// The header row and every row below it that holds a value, as cell texts.
Rows workbook_rows(std::string bytes) {
  xlsx::Sheet sheet;
  try {
    sheet = xlsx::Reader(std::move(bytes)).read_active_sheet();
  } catch (const xlsx::ReadError&) {
    throw ApiError(400, "解析失败：无法读取 Excel 文件");
  }
  // The header is the first row that holds anything (a sheet may start
  // lower down), the data every later row that does.
  const std::vector<std::size_t> filled = sheet.rows_with_values(0);
  if (filled.empty()) throw ApiError(400, kEmptyFile);
  Rows rows;
  // Rows may come out with differing numbers of cells; import_rows reads a missing cell as empty.
  auto cells_of = [&](std::size_t r) {
    std::vector<std::string> cells;
    for (const auto& cell : sheet.row(r)) cells.push_back(cell.text());
    return cells;
  };
  rows.push_back(cells_of(filled.front()));
  // Data starts just below the header: with the header on row index 2, it is sought from index 3.
  for (std::size_t r : data_rows(sheet, filled.front() + 1)) rows.push_back(cells_of(r));
  return rows;
}

Rows text_rows(const std::string& bytes) {
  const auto decoded = text::decode_text_file(bytes);
  if (!decoded) throw ApiError(400, "无法识别文件编码");
  if (decoded->find('\0') != std::string::npos) throw ApiError(400, "解析失败：文件中有空字符，不是文本文件");
  Rows rows;
  bool too_many = false;
  // Returning true goes on to the next row, false ends the scan. The blank test spares the first
  // row, which is taken as the header whatever it holds.
  text::each_delimited_row(*decoded, text::pick_delimiter(*decoded), [&](std::vector<std::string>&& cells) {
    // The header, then the rows that hold a value, as many as an import takes.
    if (!rows.empty() && blank_row(cells)) return true;
    rows.push_back(std::move(cells));
    // The extra one is the header. The scan stops at the first row beyond the limit, so a huge
    // file is not gathered in full before it is refused.
    too_many = rows.size() > kMaxImportRows + 1;
    return !too_many;
  });
  if (too_many) refuse_too_many_rows();
  if (rows.empty()) throw ApiError(400, kEmptyFile);
  return rows;
}

Rows uploaded_rows(http::Request& req) {
  auto file = req.files.find("file");
  if (file == req.files.end())
    throw http::validation_error({"body", "file"}, "缺少必填项", "value_error.missing");
  if (file->second.content.empty()) throw ApiError(400, kEmptyFile);
  const std::string& name = file->second.filename;
  // The name alone picks the reader: whatever does not end in .xlsx or .xlsm is read as text. The
  // workbook's bytes are moved out of the request, which must not be read for them again.
  if (ends_with_any_case(name, ".xlsx") || ends_with_any_case(name, ".xlsm"))
    return workbook_rows(std::move(file->second.content));
  return text_rows(file->second.content);
}

// ---- the rows' meaning ----------------------------------------------------

enum Field { kVillage, kGroup, kHousehold, kLand, kIdCard, kFieldCount };

// Expects a heading already freed of blanks. An unknown heading gives nothing, so its column is
// ignored.
std::optional<Field> header_field(const std::string& heading) {
  if (heading == "村") return kVillage;
  if (heading == "组") return kGroup;
  if (heading == "户") return kHousehold;
  if (heading == "耕地数量" || heading == "耕地" || heading == "面积") return kLand;
  if (heading == "身份证" || heading == "身份证号" || heading == "身份证号码") return kIdCard;
  return std::nullopt;
}

using Columns = std::array<std::optional<std::size_t>, kFieldCount>;

Columns header_columns(const std::vector<std::string>& header) {
  Columns cols;
  // A later column of the same meaning wins.
  for (std::size_t i = 0; i < header.size(); ++i)
    if (auto f = header_field(without_spaces(header[i]))) cols[*f] = i;
  const std::pair<Field, const char*> needed[] = {
      {kVillage, "村"}, {kGroup, "组"}, {kHousehold, "户"}, {kLand, "耕地数量"}};
  // The first missing heading in this order is the one named in the refusal. The identity column
  // is not in the list and may stay unset, so it must be tested before use.
  for (const auto& [field, name] : needed)
    if (!cols[field])
      throw ApiError(400,
                     std::string("表头需包含：村、组、户、耕地数量（当前缺少「") + name + "」）；身份证可选");
  return cols;
}

struct ImportRow {
  std::string village, group_name, household, id_card;
  double land = 0;
};

// Checks the form only: 15 digits, or 17 digits followed by a digit or X. Sizes are bytes, which
// equal characters here because nothing but ASCII passes.
bool valid_id_format(const std::string& id) {
  if (id.size() == 15) return text::all_digits(id);
  if (id.size() != 18) return false;
  const char last = id.back();
  return text::all_digits(id.substr(0, 17)) && ((last >= '0' && last <= '9') || last == 'X' || last == 'x');
}

// How a household is named in a refusal: its first characters.
std::string named(const std::string& household) {
  return text::char_count(household) > 20 ? text::cut(household, 20) + "…" : household;
}

// Counts characters rather than bytes: a village name of 64 Chinese characters takes 192 bytes in
// UTF-8 and still passes a limit of 64.
void check_length(const ImportRow& r, const std::string& value, std::size_t max, const char* what) {
  if (text::char_count(value) > max)
    throw ApiError(
        400, "户「" + named(r.household) + "」" + what + "过长（最多 " + std::to_string(max) + " 个字）");
}

std::vector<ImportRow> import_rows(const Rows& rows) {
  const Columns cols = header_columns(rows.front());
  std::vector<ImportRow> out;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& cells = rows[i];
    // Dereferences cols[f] untested, which header_columns makes valid for the four needed fields;
    // the identity column is tested at its call.
    auto cell = [&](Field f) { return *cols[f] < cells.size() ? trimmed(cells[*cols[f]]) : std::string(); };
    if (blank_row(cells)) continue;
    ImportRow r;
    r.village = cell(kVillage);
    r.group_name = cell(kGroup);
    r.household = cell(kHousehold);
    const std::string land = cell(kLand);
    r.id_card = cols[kIdCard] ? without_spaces(cell(kIdCard)) : "";
    // A row can hold something only in columns that are not imported, such as a remark; it is
    // passed over rather than refused for lacking a household.
    if (r.village.empty() && r.group_name.empty() && r.household.empty() && land.empty() && r.id_card.empty())
      continue;
    if (r.household.empty()) throw ApiError(400, "存在缺少「户」的行");
    const std::string bad_land = "户「" + named(r.household) + "」耕地数量无效";
    try {
      // Empty land reads as 0 and "1,200.5" as 1200.5. Refusals from the number reader are
      // replaced by one that names the household, so the clerk can find the row.
      r.land = six_decimals(area_from_text(land, "耕地数量"));
    } catch (const ApiError&) {
      throw ApiError(400, bad_land);
    }
    // The number reader has no lower bound, so negatives are stopped here, after rounding: "-3" is
    // refused, while "-0.0000001" has already become 0 and passes.
    if (r.land < 0) throw ApiError(400, bad_land);
    if (!r.id_card.empty() && !valid_id_format(r.id_card))
      throw ApiError(400, "户「" + named(r.household) + "」身份证格式无效");
    // A final x is stored as X, so the same number has one spelling.
    r.id_card = upper(r.id_card);
    check_length(r, r.village, 64, "村名");
    check_length(r, r.group_name, 64, "组名");
    check_length(r, r.household, 120, "户名");
    out.push_back(std::move(r));
  }
  return out;
}

// The separator keeps the parts apart: village "ab" with group "c" and village "a" with group "bc"
// would otherwise share a key.
std::string plot_key(const std::string& village, const std::string& group, const std::string& household) {
  std::string key;
  key.reserve(village.size() + group.size() + household.size() + 2);
  key += village;
  key += '\x1f';
  key += group;
  key += '\x1f';
  key += household;
  return key;
}

// Counts rows of the file, not plots: a new household listed three times gives added 1 and updated
// 2.
struct Counts {
  int added = 0, updated = 0;
};

// Every row of the file in its order: the plot of the same village, group
// and household (byte for byte) gets the row's land and, when the row has
// one, its identity number; any other row is a new plot. A household twice
// in the file is added once and then updated.
Counts write_rows(db::Connection& c, const std::vector<ImportRow>& rows) {
  struct Change {
    double land = 0;
    std::string id_card;  // empty: keep the plot's own
  };
  std::map<std::string, std::int64_t> existing;
  {
    auto cur = c.cursor();
    cur->execute("SELECT id, village, group_name, household FROM farm_plots ORDER BY id");
    std::vector<db::Value> v;
    // emplace keeps the first entry of a key, and the query runs by id, so when several stored
    // plots share a key the lowest id receives the changes.
    while (cur->fetch_values(v))
      existing.emplace(plot_key(text_of(v[1]), text_of(v[2]), text_of(v[3])), int_of(v[0]).value_or(0));
  }
  // Keyed by plot id, so repeated rows for one plot fold into a single update that carries the
  // last land and the last identity number given.
  std::map<std::int64_t, Change> changed;
  std::vector<ImportRow> added;
  // Holds positions in `added` rather than pointers, which a growing vector would invalidate.
  std::map<std::string, std::size_t> added_at;
  Counts n;
  for (const auto& r : rows) {
    const std::string key = plot_key(r.village, r.group_name, r.household);
    if (auto it = existing.find(key); it != existing.end()) {
      Change& ch = changed[it->second];
      ch.land = r.land;
      if (!r.id_card.empty()) ch.id_card = r.id_card;
      ++n.updated;
    } else if (auto at = added_at.find(key); at != added_at.end()) {
      ImportRow& a = added[at->second];
      a.land = r.land;
      if (!r.id_card.empty()) a.id_card = r.id_card;
      ++n.updated;
    } else {
      // The size is taken before the push, so it is the index the new row is about to get.
      added_at.emplace(key, added.size());
      added.push_back(r);
      ++n.added;
    }
  }
  const std::string now = clock::now_text();
  // Updates are split in two because a row without an identity number must leave the stored one
  // alone; a single statement would overwrite it with an empty text.
  std::vector<db::Params> with_id, land_only, inserts;
  for (const auto& [id, ch] : changed) {
    if (ch.id_card.empty())
      land_only.push_back({ch.land, now, id});
    else
      with_id.push_back({ch.land, ch.id_card, now, id});
  }
  for (const auto& a : added)
    inserts.push_back({a.village, a.group_name, a.household, a.id_card, a.land, now, now});
  auto cur = c.cursor();
  if (!land_only.empty())
    cur->executemany("UPDATE farm_plots SET land_area=%s, updated_at=%s WHERE id=%s", land_only);
  if (!with_id.empty())
    cur->executemany("UPDATE farm_plots SET land_area=%s, id_card=%s, updated_at=%s WHERE id=%s", with_id);
  if (!inserts.empty())
    cur->executemany(
        "INSERT INTO farm_plots (village, group_name, household, id_card, land_area, created_at, updated_at) "
        "VALUES (%s, %s, %s, %s, %s, %s, %s)",
        inserts);
  return n;
}

// ---- routes ---------------------------------------------------------------

Response import_plots(Ctx& ctx) {
  std::vector<ImportRow> rows;
  try {
    // Refusals pass through with their own status and message; other standard exceptions raised
    // while reading become a 400 as well.
    rows = import_rows(uploaded_rows(ctx.req));
  } catch (const ApiError&) {
    throw;
  } catch (const std::exception& e) {
    throw ApiError(400, std::string("解析失败：") + e.what());
  }
  // Every row has been read and checked: now they are written together.
  const Counts n = ctx.write([&](Tx& tx) { return write_rows(tx, rows); });
  // The skip figure in the log is the number of updated rows.
  ctx.log("import", "farm_plots", 0, "ok=" + std::to_string(n.added) + ",skip=" + std::to_string(n.updated));
  return json{{"ok", true},
              {"added", n.added},
              {"updated", n.updated},
              {"msg", "新增 " + std::to_string(n.added) + " 户，更新 " + std::to_string(n.updated) + " 户"}};
}

// The table name goes into the SQL as it stands, so pass only a fixed name, as both callers do.
std::int64_t count_of(db::Connection& c, const char* table) {
  return int_of(c.query_one(std::string("SELECT COUNT(*) AS n FROM ") + table)->at("n")).value_or(0);
}

Response clear_farm(Ctx& ctx) {
  const json body = body_of(ctx.req);
  http::Fields f(body);
  const std::string mode = text::trim(f.str_or("mode", "all"));
  const std::string confirm = text::trim(f.str_or("confirm_text", ""));
  f.check();
  // The trimmed text must equal these two characters exactly; an absent confirm_text reads as
  // empty and is refused.
  if (confirm != "清空") throw ApiError(400, "请输入「清空」二字确认");
  if (mode != "all" && mode != "plantings") throw ApiError(400, "未知清空方式");
  const auto [plots, plantings] = ctx.write([&](Tx& tx) {
    // Both counts come before the deletes, in the same transaction, since afterwards they would be
    // 0. In "plantings" mode the plot count is the number of households kept.
    const std::int64_t p = count_of(tx, "farm_plots");
    const std::int64_t r = count_of(tx, "farm_plantings");
    // Planting rows refer to plots by plot_id, so they go first, and in both modes.
    tx.exec("DELETE FROM farm_plantings");
    if (mode == "all") tx.exec("DELETE FROM farm_plots");
    return std::pair{p, r};
  });
  ctx.log("delete", "farm_clear", 0, mode);
  const std::string msg = mode == "plantings" ? "已清空种植与稻作 " + std::to_string(plantings) +
                                                    " 条，户耕地仍保留 " + std::to_string(plots) + " 户"
                                              : "已清空全部数据：" + std::to_string(plots) + " 户、" +
                                                    std::to_string(plantings) + " 条种植记录";
  return json{{"ok", true}, {"msg", msg}, {"plots", plots}, {"plantings", plantings}};
}

}  // namespace

void farm_import_routes(Routes& r) {
  // The import has its own body limit because it takes a whole file.
  r.post_upload("/api/farm/import", Gate::Write, http::kSpreadsheetBodyLimit, import_plots);
  r.post("/api/farm/clear", Gate::Write, clear_farm);
}

}  // namespace tamsu::assistant
