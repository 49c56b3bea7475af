// The download answer for a workbook, shared by every route that exports.
#pragma once

#include <string>

#include "api/core/http.h"

namespace tamsu::xlsx {

inline constexpr const char* kContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The workbook as an attachment named `file_name` (Chinese names allowed).
http::Response response(std::string bytes, std::string file_name);

}  // namespace tamsu::xlsx
