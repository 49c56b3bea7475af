// Reading an uploaded workbook for an import: the file field of the request,
// its active sheet, and the rows that hold data, under one cap for every
// import so that no import holds the write lock for long.
#pragma once

#include <cstddef>
#include <vector>

#include "api/core/http.h"
#include "api/util/xlsx_reader.h"

namespace tamsu {

// At most this many data rows per import.
inline constexpr std::size_t kMaxImportRows = 20000;

// The active sheet of the workbook uploaded as `field` (its bytes are moved
// out of the request). A missing field is a 422; a file that is no readable
// workbook a 400 "无法读取 Excel 文件".
xlsx::Sheet read_uploaded_sheet(http::Request& req, const char* field = "file");
// The whole workbook uploaded as `field`, for imports that choose their sheet;
// the same refusals.
xlsx::Reader read_uploaded_workbook(http::Request& req, const char* field = "file");

// The rows from `first` on that hold any value, wholly blank rows left out;
// 400 when there are more than kMaxImportRows.
std::vector<std::size_t> data_rows(const xlsx::Sheet& sheet, std::size_t first);

}  // namespace tamsu
