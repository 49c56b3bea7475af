/*
 * Produces the xlsx bytes that import tests send, and posts them as a form. filled_template
 * fetches a template over HTTP, reads it back as text, appends the caller's rows and rewrites the
 * whole through workbook; its result, like that of xlsx_fixture, can be handed to upload. No state
 * is kept between calls, and a bad template status or a missing fixture is recorded as a test
 * failure, not thrown.
 */
#include "tests/helpers/import_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/util/xlsx_reader.h"
#include "api/util/xlsx_writer.h"

namespace tamsu::testing {

std::string workbook(const std::vector<SheetRows>& sheets) {
  xlsx::Writer w;
  for (const auto& s : sheets) {
    auto& sheet = w.add_sheet(s.name);
    for (std::uint32_t r = 0; r < s.rows.size(); ++r) sheet.row(r, s.rows[r]);
  }
  return w.finish();
}

std::string filled_template(const TestService& svc, const std::string& token, const std::string& kind,
                            const std::vector<FileRow>& rows) {
  Reply t = svc.get("/api/import/compare-template/" + kind, token);
  EXPECT_EQ(t.status, 200) << t.raw;
  xlsx::Reader book(t.raw);
  const xlsx::Sheet sheet = book.read_sheet(0);
  std::vector<std::vector<std::string>> out;
  for (std::size_t r = 0; r < sheet.row_count(); ++r) {
    std::vector<std::string> cells;
    for (const auto& c : sheet.row(r)) cells.push_back(c.text());
    out.push_back(cells);
  }
  std::vector<std::string> keys;
  // Row index 1 holds the field keys and so fixes the column order. With keys a, b, a FileRow {b:
  // "2"} becomes "", "2"; a key the template lacks is dropped without a message.
  for (const auto& c : sheet.row(1)) keys.push_back(c.text());
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const auto& k : keys) {
      auto it = row.find(k);
      cells.push_back(it == row.end() ? "" : it->second);
    }
    out.push_back(cells);
  }
  return workbook({{"对比导入", out}, {"填写说明", {{"说明"}}}});
}

std::string xlsx_fixture(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> candidates = {fs::path(__FILE__).parent_path() / "../fixtures/xlsx"};
  if (const char* sql = std::getenv("TAMSU_SQL_DIR"))
    candidates.push_back(fs::path(sql) / "../tests/fixtures/xlsx");
  // Climbs from the working folder and stops before the filesystem root, which is not tried.
  // Candidates are checked in order, so the source tree wins over the other places.
  for (fs::path dir = fs::current_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    candidates.push_back(dir / "tests/fixtures/xlsx");
  for (const auto& c : candidates) {
    if (!fs::exists(c / name)) continue;
    std::ifstream in(c / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ADD_FAILURE() << "fixture not found: " << name;
  return {};
}

Reply upload(const TestService& svc, const std::string& path, const std::string& bytes,
             const std::string& token, const std::string& file_name) {
  // Must not occur inside `bytes`, or the part would end early. In the body each delimiter gains
  // two leading dashes, and the last also two trailing ones.
  const std::string boundary = "----tamsu-compare-boundary-51c2";
  const std::string body =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
      "\"\r\n"
      "Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\r\n\r\n" +
      bytes + "\r\n--" + boundary + "--\r\n";
  return svc.raw(
      "POST", path, body,
      {{"Authorization", "Bearer " + token}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
}

}  // namespace tamsu::testing
