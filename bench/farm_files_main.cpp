// tamsu-bench-farm-files: the land list a village office imports each season,
// written from a generated township as comma-separated text and as a
// workbook: half of the households already on the farm roll (their land
// measured again), half new to it.
// Usage: tamsu-bench-farm-files DB OUT.csv OUT.xlsx [HOUSEHOLDS]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "api/util/xlsx_writer.h"

namespace {

struct Line {
  std::string village, group, household, land, id_card;
};

std::string text(sqlite3_stmt* s, int col) {
  const auto* t = sqlite3_column_text(s, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

bool read_lines(sqlite3* db, const char* sql, std::vector<Line>& out) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return false;
  }
  while (sqlite3_step(s) == SQLITE_ROW)
    out.push_back({text(s, 0), text(s, 1), text(s, 2), text(s, 3), text(s, 4)});
  sqlite3_finalize(s);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DB OUT.csv OUT.xlsx [HOUSEHOLDS]\n", argv[0]);
    return 2;
  }
  const int households = argc > 4 ? std::atoi(argv[4]) : 5000;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  const std::string half = std::to_string(households / 2);
  const std::string rest = std::to_string(households - households / 2);
  std::vector<Line> lines;
  // Households on the roll, with a new measurement of their land.
  const std::string known =
      "SELECT village, group_name, household, printf('%.1f', land_area + 0.5), id_card FROM farm_plots "
      "ORDER BY id LIMIT " +
      half;
  // Households not on it yet: their head and group from the registry.
  const std::string added =
      "SELECT '东山村', g.name, h.head_name, printf('%.1f', 1 + (h.id % 80) / 10.0), COALESCE(r.id_card, '') "
      "FROM households h JOIN village_groups g ON g.id = h.group_id "
      "LEFT JOIN residents r ON r.household_id = h.id AND r.relation = '户主' "
      "WHERE h.deleted_at IS NULL AND h.head_name NOT IN (SELECT household FROM farm_plots) "
      "GROUP BY h.id ORDER BY h.id LIMIT " +
      rest;
  if (!read_lines(db, known.c_str(), lines) || !read_lines(db, added.c_str(), lines)) return 1;
  sqlite3_close(db);

  std::ofstream csv(argv[2], std::ios::binary);
  csv << "村,组,户,耕地数量,身份证\r\n";
  for (const auto& l : lines)
    csv << l.village << ',' << l.group << ',' << l.household << ',' << l.land << ',' << l.id_card << "\r\n";

  tamsu::xlsx::Writer book(tamsu::xlsx::Rows::InOrder);
  auto& sheet = book.add_sheet("耕地");
  sheet.row(0, {"村", "组", "户", "耕地数量", "身份证"});
  std::uint32_t r = 0;
  for (const auto& l : lines) {
    ++r;
    sheet.text(r, 0, l.village);
    sheet.text(r, 1, l.group);
    sheet.text(r, 2, l.household);
    sheet.number(r, 3, std::atof(l.land.c_str()));
    sheet.text(r, 4, l.id_card);
  }
  std::ofstream xlsx(argv[3], std::ios::binary);
  xlsx << book.finish();
  std::printf("%zu households\n", lines.size());
  return 0;
}
