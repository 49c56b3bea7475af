// Reading a comparison-import workbook: the data sheet, the header row (the
// kind's template headers, their field keys and the common aliases), the
// template's field-key and example rows left out, and each data row as its
// fields' cell texts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/core/http.h"
#include "api/household_ops/import_kinds.h"
#include "api/util/xlsx_reader.h"

namespace tamsu::household_ops {

// A cell as the comparison reads it: a date-time as its date, a number as
// its shortest decimal text, text trimmed, an empty cell "".
std::string import_cell_text(const xlsx::Cell& cell);

// The data rows of the uploaded file (multipart field `file`), each an object
// from field key to cell text, in sheet order. 400 for a file that is not a
// workbook, a data sheet without rows, headers that name no column of the
// kind, or more data rows than an import takes.
std::vector<nlohmann::json> read_import_rows(http::Request& req, const ImportKind& kind);

}  // namespace tamsu::household_ops
