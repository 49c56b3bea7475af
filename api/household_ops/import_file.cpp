#include "api/household_ops/import_file.h"

#include <map>
#include <optional>
#include <utility>

#include "api/shared/spreadsheet_upload.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

using json = nlohmann::json;

// Header text (template header, field key or alias) → field key.
std::map<std::string, std::string> header_map(const ImportKind& kind) {
  std::map<std::string, std::string> m;
  for (const auto& [field, header] : kind.headers) {
    m[header] = field;
    m[field] = field;
  }
  for (const auto& [alias, field] : header_aliases()) m.emplace(alias, field);
  return m;
}

// Sheet column → field key, for the columns row 1 names.
std::vector<std::pair<std::size_t, std::string>> recognised_columns(
    const xlsx::Sheet& sheet, const std::map<std::string, std::string>& headers) {
  std::vector<std::pair<std::size_t, std::string>> out;
  const auto row = sheet.row(0);
  for (std::size_t c = 0; c < row.size(); ++c) {
    auto it = headers.find(import_cell_text(row[c]));
    if (it != headers.end()) out.emplace_back(c, it->second);
  }
  return out;
}

bool contains_any(const std::string& s, std::initializer_list<const char*> parts) {
  for (const char* p : parts)
    if (s.find(p) != std::string::npos) return true;
  return false;
}

// The sheet the data is on: the template's sheet by its names, else the
// first that is no instructions sheet, else the active one.
std::size_t data_sheet(const xlsx::Reader& book) {
  const auto& sheets = book.sheets();
  for (const char* name : {"对比导入", "导入模板", "Sheet1", "sheet1"})
    for (std::size_t i = 0; i < sheets.size(); ++i)
      if (sheets[i].worksheet && sheets[i].name == name) return i;
  for (std::size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].worksheet && !contains_any(sheets[i].name, {"说明", "readme", "README"})) return i;
  return book.active_sheet();
}

// An example row of the template, which a clerk may leave in the file.
bool example_row(const json& row) {
  std::string joined;
  for (const char* f : {"name", "head_name", "remark", "household_name"}) {
    auto it = row.find(f);
    if (it != row.end()) joined += it->get<std::string>() + " ";
  }
  return contains_any(joined, {"示例", "导入前请删"});
}

}  // namespace

std::string import_cell_text(const xlsx::Cell& cell) {
  switch (cell.type) {
    case xlsx::CellType::Empty:
      return "";
    case xlsx::CellType::DateTime:
      return cell.value.substr(0, 10);
    case xlsx::CellType::Number: {
      const std::string whole = cell.text();
      if (whole.find_first_of(".eE") == std::string::npos) return whole;
      if (auto n = cell.number()) return shortest_decimal(*n);
      return text::trim(cell.value);
    }
    default:
      return text::trim(cell.value);
  }
}

std::vector<json> read_import_rows(http::Request& req, const ImportKind& kind) {
  const xlsx::Reader book = read_uploaded_workbook(req);
  const auto headers = header_map(kind);
  try {
    const std::size_t first = data_sheet(book);
    xlsx::Sheet sheet = book.read_sheet(first);
    if (sheet.row_count() < 2) throw http::ApiError(400, "表格无数据（请填写「对比导入」工作表）");
    auto columns = recognised_columns(sheet, headers);
    // A workbook whose data sits on another sheet than the one its names
    // suggest: the first sheet with a recognised header row.
    for (std::size_t i = 0; columns.empty() && i < book.sheets().size(); ++i) {
      if (i == first || !book.sheets()[i].worksheet) continue;
      xlsx::Sheet other = book.read_sheet(i);
      if (other.row_count() < 2) continue;
      auto found = recognised_columns(other, headers);
      if (found.empty()) continue;
      sheet = std::move(other);
      columns = std::move(found);
    }
    if (columns.empty())
      throw http::ApiError(400, "表头无法识别，请先下载最新对比导入模板（须含村民小组/户号等列）");

    // The template's second row names the fields; data begins after it.
    std::size_t start = 1;
    bool keys_row = true;
    for (const auto& cell : sheet.row(1)) {
      const std::string t = import_cell_text(cell);
      if (!t.empty() && !headers.count(t)) keys_row = false;
    }
    if (keys_row) start = 2;

    std::vector<json> rows;
    for (const std::size_t r : data_rows(sheet, start)) {
      json row = json::object();
      bool any = false;
      for (const auto& [col, field] : columns) {
        std::string t = import_cell_text(sheet.at(r, col));
        any = any || !t.empty();
        row[field] = std::move(t);
      }
      if (!any || example_row(row)) continue;
      rows.push_back(std::move(row));
    }
    return rows;
  } catch (const xlsx::ReadError&) {
    throw http::ApiError(400, "无法读取 Excel 文件");
  }
}

}  // namespace tamsu::household_ops
