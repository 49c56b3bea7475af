// libFuzzer target for the XLSX reader. The first input byte chooses what
// the rest is: a whole package, or the text of one part that replaces its
// counterpart in a small valid workbook. Mutating a ZIP rarely gets past its
// checksums, so the part mode is what reaches the XML handling.
//
// Whatever the input, the reader must either read it or throw ReadError:
// any other exception escapes and counts as a crash, as do the sanitizers'
// findings.
#include <zip.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/util/xlsx_reader.h"

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct Part {
  const char* name;
  std::string text;
};

std::array<Part, 6> template_parts() {
  const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  return {{
      {"_rels/.rels", "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
           "\"><sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRel +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRel +
           "/styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       std::string("<worksheet xmlns=\"") + kMain +
           "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45000.5</v></c>"
           "</row></sheetData></worksheet>"},
      {"xl/sharedStrings.xml", std::string("<sst xmlns=\"") + kMain + "\"><si><t>户主</t></si></sst>"},
      {"xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain +
                            "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
  }};
}

// The template package with part `which` replaced by `text`, stored without
// compression (the reader's inflating is exercised by whole-package inputs).
std::string package_with(std::size_t which, std::string_view text) {
  static const std::array<Part, 6> parts = template_parts();
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, nullptr);
  std::string out;
  if (!z) {
    zip_source_free(buffer);
    return out;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view data = i == which ? text : std::string_view(parts[i].text);
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(z, parts[i].name, s, 0);
    if (index >= 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) == 0 && zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      out.resize(static_cast<std::size_t>(size));
      zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    }
    zip_source_close(buffer);
  } else {
    zip_discard(z);
  }
  zip_source_free(buffer);
  return out;
}

void read_everything(std::string bytes) {
  tamsu::xlsx::Limits limits;
  // Small enough that one input costs milliseconds, large enough to hold
  // every seed.
  limits.max_unpacked_bytes = 8u << 20;
  limits.max_part_bytes = 4u << 20;
  limits.max_cells = 200000;
  limits.max_text_bytes = 8u << 20;
  try {
    tamsu::xlsx::Reader reader(std::move(bytes), limits);
    for (std::size_t i = 0; i < reader.sheets().size() && i < 8; ++i) {
      try {
        tamsu::xlsx::Sheet sheet = reader.read_sheet(i);
        const std::size_t rows = sheet.row_count();
        for (std::size_t r = 0; r < rows && r < 64; ++r)
          for (const auto& cell : sheet.row(r)) {
            (void)cell.text();
            (void)cell.number();
            (void)cell.boolean();
          }
        (void)sheet.at(rows, sheet.column_count());
      } catch (const tamsu::xlsx::ReadError&) {
      }
    }
  } catch (const tamsu::xlsx::ReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t mode = data[0] % 7;
  if (mode == 0)
    read_everything(std::string(rest));
  else
    read_everything(package_with(mode - 1, rest));
  return 0;
}
