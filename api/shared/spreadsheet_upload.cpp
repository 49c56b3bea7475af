/*
 * Turns an uploaded file into a workbook, a sheet and a list of data rows, and turns reader errors
 * into request errors the client can be shown.
 */
#include "api/shared/spreadsheet_upload.h"

#include <string>
#include <utility>

namespace tamsu {

xlsx::Reader read_uploaded_workbook(http::Request& req, const char* field) {
  auto file = req.files.find(field);
  if (file == req.files.end())
    throw http::validation_error({"body", field}, "缺少必填项", "value_error.missing");
  try {
    // The content is moved out, so a field can be read only once per request.
    return xlsx::Reader(std::move(file->second.content));
  } catch (const xlsx::ReadError&) {
    throw http::ApiError(400, "无法读取 Excel 文件");
  }
}

xlsx::Sheet read_uploaded_sheet(http::Request& req, const char* field) {
  xlsx::Reader reader = read_uploaded_workbook(req, field);
  // Opening the workbook succeeded, but reading its sheet can still throw, hence a second catch.
  try {
    return reader.read_active_sheet();
  } catch (const xlsx::ReadError&) {
    throw http::ApiError(400, "无法读取 Excel 文件");
  }
}

std::vector<std::size_t> data_rows(const xlsx::Sheet& sheet, std::size_t first) {
  std::vector<std::size_t> rows = sheet.rows_with_values(first);
  // Exactly 20000 rows pass; 20001 are refused.
  if (rows.size() > kMaxImportRows)
    throw http::ApiError(400, "数据行过多（超过 " + std::to_string(kMaxImportRows) + " 行），请分批导入");
  return rows;
}

}  // namespace tamsu
