// Workbooks as clerks upload them to the comparison import, and the upload
// itself, for the household-operation service tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/helpers/test_service.h"

namespace tamsu::testing {

// One sheet of text rows.
struct SheetRows {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};
// A workbook of text sheets, in order.
std::string workbook(const std::vector<SheetRows>& sheets);

// A row of a kind's file: field key → cell text.
using FileRow = std::map<std::string, std::string>;

// The kind's template as the service hands it out, filled with `rows` below
// its header, field-key and example rows (as a clerk fills it in).
std::string filled_template(const TestService& svc, const std::string& token, const std::string& kind,
                            const std::vector<FileRow>& rows);

// The bytes of a workbook under tests/fixtures/xlsx (found from the source
// tree, the schema folder or the working folder upwards).
std::string xlsx_fixture(const std::string& name);

// POSTs `bytes` as the multipart file field `file`, named `file_name`.
Reply upload(const TestService& svc, const std::string& path, const std::string& bytes,
             const std::string& token, const std::string& file_name = "对比.xlsx");

}  // namespace tamsu::testing
