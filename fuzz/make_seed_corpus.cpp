// Writes the fuzzer's seed corpus: workbooks made with the project's writer,
// each as a whole package (mode byte 0) and as its separate parts (mode byte
// 1–6, the part the fuzz target replaces).
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "api/util/xlsx_writer.h"

namespace fs = std::filesystem;
using tamsu::xlsx::DateMode;
using tamsu::xlsx::Style;
using tamsu::xlsx::Writer;

namespace {

// Mixes the cell kinds in one sheet: a merged title over six columns, bold headings, text,
// numbers, dates and a styled blank. A second sheet makes the package hold more than one.
std::string registry_export() {
  Writer w;
  auto& s = w.add_sheet("residents");
  s.merge(0, 0, 0, 5, "塔穗系统导出 · 操作人：管理员", Style{.bold = true, .center = true});
  s.row(1, {"姓名", "身份证号", "年龄", "出生日期", "耕地面积", "备注"}, Style{.bold = true});
  s.row(2, {"张三Zhang San", "110101199003071234"});
  s.number(2, 2, 34);
  s.date(2, 3, "1990-03-07", DateMode::Date);
  s.number(2, 4, 2.75);
  // Spells out _x000D_, the form in which OOXML escapes a carriage return, right before a real
  // one, so the literal and the control character meet in one cell.
  s.text(2, 5, "住3B栋Room 5_x000D_\r\n");
  s.row(3, {"李四", "43010519851224001X"});
  s.date(3, 3, "1985-12-24");
  s.blank(3, 4, Style{.wrap = true});
  s.column_width(0, 5, 16);
  w.add_sheet("导出信息").row(0, {"系统", "塔穗系统"});
  return w.finish();
}

std::string import_template() {
  Writer w;
  auto& s = w.add_sheet("导入模板");
  s.row(0, {"楼栋", "单元", "门牌", "地址", "备注", "纬度", "经度"});
  s.row(1, {"building", "unit", "room_no", "address", "remark", "lat", "lng"});
  s.number(2, 5, 28.1234567);
  s.number(2, 6, -112.5e-3);
  // Indexes count from zero, so row 700 and column 27 are cell AB701. It leaves a wide gap after
  // row 2 and needs a two-letter column.
  s.text(700, 27, "AB701");
  return w.finish();
}

std::string empty_workbook() {
  Writer w;
  return w.finish();
}

// Binary mode keeps the bytes unchanged, and the string is written by length, so zero bytes in a
// package survive.
void save(const fs::path& path, char mode, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.put(mode);
  out << data;
}

// Each part of a package, keyed by the fuzz target's mode byte.
void save_parts(const fs::path& dir, const std::string& stem, const std::string& package) {
  // The order must match template_parts() in the fuzz target: mode byte n replaces entry n - 1
  // there. The worksheet at index 3 gets byte 4 and a name such as export-part4.
  static const std::vector<std::string> names = {
      "_rels/.rels",          "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
      "xl/sharedStrings.xml", "xl/styles.xml"};
  // The zero leaves ownership with the caller, so package must outlive the archive.
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, nullptr);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, nullptr);
  if (!z) return;
  for (std::size_t i = 0; i < names.size(); ++i) {
    zip_file_t* f = zip_fopen(z, names[i].c_str(), 0);
    // A package may lack a part. Skipping it does not shift the numbers of the later ones.
    if (!f) continue;
    std::string text;
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
    save(dir / (stem + "-part" + std::to_string(i + 1)), static_cast<char>(i + 1), text);
  }
  // Closes the archive without writing anything back.
  zip_discard(z);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seed_corpus DIR\n";
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  const std::vector<std::pair<std::string, std::string>> books = {
      {"export", registry_export()}, {"template", import_template()}, {"empty", empty_workbook()}};
  for (const auto& [stem, bytes] : books) {
    save(dir / (stem + "-package"), 0, bytes);
    save_parts(dir, stem, bytes);
  }
  std::cout << "seed corpus in " << dir << "\n";
  return 0;
}
