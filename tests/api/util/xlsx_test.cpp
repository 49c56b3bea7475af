// The spreadsheet building blocks: the writer's workbooks read back intact,
// a LibreOffice workbook reads as the office sees it, hostile or broken
// packages are refused with the one read error, and downloads are named
// correctly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/shared/xlsx_response.h"
#include "api/util/xlsx_reader.h"
#include "api/util/xlsx_writer.h"
#include "tests/helpers/import_files.h"

namespace tamsu::xlsx {
namespace {

namespace fs = std::filesystem;
using Parts = std::map<std::string, std::string>;

// ---- package helpers ----------------------------------------------------------

// A ZIP of the given parts, built in memory with libzip; `extra` may add
// entries of its own.
std::string zip_of(const Parts& parts, const std::function<void(zip_t*)>& extra = {}) {
  // Libzip writes the archive only when zip_close runs, so the steps go: open over a growable
  // buffer, add the entries, close, then read the finished bytes back out of the buffer.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive owns one reference to the buffer and drops it in zip_close. This extra reference
  // keeps the bytes alive for the reading below, and zip_source_free gives it back at the end.
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, data] : parts) {
    // The last argument 0 tells libzip not to free the data, which stays owned by `parts`. It is
    // read as late as zip_close, so the map must live until then.
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    EXPECT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0);
  }
  // Entries added here may come from callbacks. Whatever those callbacks read must stay alive
  // until zip_close has returned.
  if (extra) extra(z);
  EXPECT_EQ(zip_close(z), 0);
  zip_source_open(buffer);
  // A source has no direct size call here, so the length is taken as the position at the end, and
  // the second seek goes back to the start before reading.
  zip_source_seek(buffer, 0, SEEK_END);
  const auto size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// One part of a package, read back with libzip.
std::string part_of(const std::string& package, const std::string& name) {
  // The source borrows the bytes of `package` without copying them, so the caller's string must
  // outlive the archive handle.
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, nullptr);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, nullptr);
  if (!z) return "";
  std::string out;
  // A part that is not in the package leaves `out` empty, so a search in the result simply finds
  // nothing.
  if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  // Closes the archive without writing anything back, which also releases the source under it.
  zip_discard(z);
  return out;
}

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the r:id attribute, and as the stem of relationship types, as
// in kRel + "/worksheet".
const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Puts row markup into a complete worksheet part in the main namespace. The rows are inserted as
// they are, so tests can pass broken XML on purpose.
std::string sheet_xml(const std::string& rows) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
         "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// A minimal workbook of one sheet "数据" whose rows are `rows`; tests change
// or add parts before zipping it.
Parts package(const std::string& rows) {
  // The parts form a chain: _rels/.rels leads to the workbook, the sheet's r:id "rId1" is looked
  // up in workbook.xml.rels, and that names worksheets/sheet1.xml. A test that renames one link
  // must change the other end too.
  Parts p;
  p["[Content_Types].xml"] =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  p["_rels/.rels"] = std::string(
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                     kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  p["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                         "\"><sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // The relationships also name sharedStrings.xml and styles.xml, which are not in the map. Tests
  // with t="s" cells or date styles add those parts themselves, and the others read without them.
  p["xl/_rels/workbook.xml.rels"] =
      std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
      "<Relationship Id=\"rId1\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
      "<Relationship Id=\"rId2\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>" +
      "<Relationship Id=\"rId3\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/></Relationships>";
  p["xl/worksheets/sheet1.xml"] = sheet_xml(rows);
  return p;
}

// Reads the active sheet, which is the first one for workbooks from package(), since they have one
// sheet and no view. Errors from opening and from reading both come out of this one call.
Sheet read_first(const std::string& bytes, Limits limits = {}) {
  return Reader(bytes, limits).read_active_sheet();
}

// Collects what text() gives, which can differ from the stored value: a number held as "1.2E+3"
// comes out as "1200".
std::vector<std::string> texts(const std::vector<Cell>& row) {
  std::vector<std::string> out;
  for (const auto& c : row) out.push_back(c.text());
  return out;
}

// Sets an environment variable for the length of a scope. The environment belongs to the whole
// process, so the change is seen by all code that runs meanwhile.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    // A variable that was not set before is removed again rather than left as an empty string,
    // since the two can mean different things to its readers.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// ---- writer → reader ----------------------------------------------------------

// Both ways of keeping the cells, for tests that write top to bottom.
const Rows kBothModes[] = {Rows::AnyOrder, Rows::InOrder};

// Writes one sheet with every kind of cell and reads it back through Reader. What the reader's
// cells do not show, the merge and the column width, is looked up in the raw XML. Rows are written
// top to bottom so that the same steps work in both modes.
TEST(XlsxRoundTrip, WrittenWorkbookReadsBackAsWritten) {
  for (const Rows mode : kBothModes) {
    SCOPED_TRACE(mode == Rows::InOrder ? "in order" : "any order");
    Writer w(mode);
    SheetWriter& s = w.add_sheet("居民");
    // The arguments are first row, first column, last row, last column, all from zero: 0, 0, 0, 4
    // becomes the reference A1:E1 that is checked below.
    s.merge(0, 0, 0, 4, "塔穗系统导出 · 操作人：王会计", Style{.bold = true, .center = true});
    s.row(1, {"姓名", "身份证号", "年龄", "耕地面积", "备注"}, Style{.bold = true});
    s.text(2, 0, "张三Zhang San");
    // Eighteen digits are more than a double can hold exactly, so an identity number has to travel
    // as text to come back unchanged.
    s.text(2, 1, "110101199003071234");
    s.number(2, 2, 34);
    s.number(2, 3, 2.75);
    s.blank(2, 4);
    s.text(3, 0, "李四");
    s.text(3, 1, "");  // empty text leaves the cell blank
    s.number(3, 2, -7);
    // Without a mode the date is stored as plain text and reads back as "2024-03-05". With
    // DateMode::Date it is a real date cell and reads back with a time, "2024-03-05 00:00:00".
    s.date(3, 3, "2024-03-05");
    s.date(3, 4, "2024-03-05", DateMode::Date);
    // Row 4 is skipped on purpose: it must read back as an empty row, and this text must still be
    // found in row 5.
    s.text(5, 0, "【水印】导出人 王会计");
    s.column_width(0, 4, 18);
    w.add_sheet("导出信息").row(0, {"系统", "塔穗系统"});
    const std::string bytes = w.finish();

    Reader r(bytes);
    ASSERT_EQ(r.sheets().size(), 2u);
    EXPECT_EQ(r.sheets()[0].name, "居民");
    EXPECT_EQ(r.sheets()[1].name, "导出信息");
    EXPECT_EQ(r.active_sheet(), 0u);
    Sheet sheet = r.read_sheet(0);
    EXPECT_EQ(sheet.row_count(), 6u);
    // The five columns come from the heading row and row 3. Row 2 ends in a blank and reads back
    // with only four cells, so rows of one sheet can differ in length.
    EXPECT_EQ(sheet.column_count(), 5u);
    EXPECT_EQ(texts(sheet.row(0)), (std::vector<std::string>{"塔穗系统导出 · 操作人：王会计"}));
    EXPECT_EQ(texts(sheet.row(1)),
              (std::vector<std::string>{"姓名", "身份证号", "年龄", "耕地面积", "备注"}));
    EXPECT_EQ(texts(sheet.row(2)),
              (std::vector<std::string>{"张三Zhang San", "110101199003071234", "34", "2.75"}));
    EXPECT_EQ(texts(sheet.row(3)),
              (std::vector<std::string>{"李四", "", "-7", "2024-03-05", "2024-03-05 00:00:00"}));
    EXPECT_TRUE(sheet.row(4).empty());
    EXPECT_EQ(sheet.at(5, 0).value, "【水印】导出人 王会计");

    EXPECT_EQ(sheet.at(2, 1).type, CellType::Text);  // the identity number stays text
    EXPECT_EQ(sheet.at(2, 2).type, CellType::Number);
    EXPECT_EQ(sheet.at(2, 3).number(), 2.75);
    EXPECT_TRUE(sheet.at(2, 4).empty());
    EXPECT_EQ(sheet.at(3, 3).type, CellType::Text);
    EXPECT_EQ(sheet.at(3, 4).type, CellType::DateTime);
    EXPECT_TRUE(sheet.at(0, 1).empty());  // merged cells hold nothing but the first

    const std::string xml = part_of(bytes, "xl/worksheets/sheet1.xml");
    EXPECT_NE(xml.find("<mergeCell ref=\"A1:E1\"/>"), std::string::npos);
    // Only the whole part of the width is compared, so the writer may add a fraction to the 18
    // that was asked for.
    EXPECT_NE(xml.find("width=\"18."), std::string::npos);
    EXPECT_EQ(r.read_sheet("导出信息").at(0, 1).value, "塔穗系统");
  }
}

// In this mode a sheet can only move downwards. Staying in the current row is allowed in any
// column, and each sheet keeps its own position, so writing to one does not move the other.
TEST(XlsxWriter, InOrderRefusesACellAboveTheCurrentRow) {
  Writer w(Rows::InOrder);
  SheetWriter& a = w.add_sheet("a");
  SheetWriter& b = w.add_sheet("b");
  a.text(0, 0, "一");
  a.text(3, 1, "四");
  a.text(3, 0, "same row, any column");
  EXPECT_THROW(a.text(2, 0, "三"), WriteError);
  EXPECT_THROW(a.number(1, 0, 1), WriteError);
  // A merge is held to the same rule as a single cell: its first row 0 lies above the current row
  // 3.
  EXPECT_THROW(a.merge(0, 0, 0, 2, "title"), WriteError);
  b.text(0, 0, "each sheet has its own rows");
  // The merge covers rows 4 and 5, so the current row is 5 afterwards. That is why the next write
  // to row 4 is refused even though column 3 lies outside the merged area.
  a.merge(4, 0, 5, 2, "pads rows 4 and 5");
  EXPECT_THROW(a.text(4, 3, "x"), WriteError);
  // The refused writes must not spoil the workbook: it can still be finished, and row 2 reads back
  // empty.
  const Reader r(w.finish());
  const Sheet sa = r.read_sheet(0);
  EXPECT_EQ(sa.at(3, 0).value, "same row, any column");
  EXPECT_EQ(sa.at(4, 0).value, "pads rows 4 and 5");
  EXPECT_TRUE(sa.at(2, 0).empty());
  EXPECT_EQ(r.read_sheet(1).at(0, 0).value, "each sheet has its own rows");
}

TEST(XlsxRoundTrip, AnyTextReadsBackAsTypedOrSafelyReplaced) {
  // The literal is split after \x01 because a hex escape takes as many hex digits as follow, and
  // the "b" would become part of it.
  const std::string control = std::string("a\x01") + "b\tc\r\nd";
  // Each pair is the text written and the text expected back. A cell holds at most 32767
  // characters, so 40000 are cut to that length. The last pair puts an escape pattern behind ten
  // thousand other characters, to show that the pattern is still found far into a long text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {control, control},                              // control characters travel escaped
      {"_x0041_ and _x005F_", "_x0041_ and _x005F_"},  // a literal escape pattern stays literal
      {"bad \xFF\xFE bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {"non-character \xEF\xBF\xBF", "non-character \xEF\xBF\xBD"},
      {std::string(40000, 'x'), std::string(32767, 'x')},
      {std::string(5000, '_') + std::string(5000, 'x') + "_x0041_",
       std::string(5000, '_') + std::string(5000, 'x') + "_x0041_"},
  };
  for (const Rows mode : kBothModes) {
    SCOPED_TRACE(mode == Rows::InOrder ? "in order" : "any order");
    Writer w(mode);
    SheetWriter& s = w.add_sheet("s");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      s.text(static_cast<std::uint32_t>(i), 0, cases[i].first);
      // Written right after the text of row 0, while that row is still the current one; after the
      // loop the in-order writer would refuse it. NaN has no form as a spreadsheet number and
      // reads back as the word "NaN".
      if (i == 0) s.number(0, 1, std::nan(""));
    }
    Sheet sheet = read_first(w.finish());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sheet.at(i, 0).value, cases[i].second) << i;
    EXPECT_EQ(sheet.at(0, 1).value, "NaN");
  }
}

// Spreadsheet programs allow 31 characters in a sheet name, forbid some characters, and compare
// names without regard to case. The cases check each rule alone, and then add_sheet is checked to
// apply them.
TEST(XlsxWriter, SheetNamesAreMadeValidAndUnique) {
  struct Case {
    std::string wanted;
    std::vector<std::string> taken;
    std::string expected;
  };
  // Length is counted in characters, not bytes: the name of 33 Chinese characters is cut to 31.
  // The number must fit as well, so 31 x's that are taken become 27 x's and the four characters of
  // " (2)". "Data" clashes with "data", and if "Data (2)" is taken too, the count goes on to 3.
  const std::vector<Case> cases = {
      {"residents", {}, "residents"},
      {"a/b\\c?d*e[f]g:h", {}, "a_b_c_d_e_f_g_h"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三",
       {},
       "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"},
      {"'quoted'", {}, "_quoted_"},
      {"", {}, "Sheet"},
      {"History", {}, "History_"},
      {"Data", {"data"}, "Data (2)"},
      {"Data", {"data", "Data (2)"}, "Data (3)"},
      {std::string(31, 'x'), {std::string(31, 'x')}, std::string(27, 'x') + " (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_sheet_name(c.wanted, c.taken), c.expected) << c.wanted;

  Writer w;
  w.add_sheet("导出/信息");
  w.add_sheet("导出/信息");
  Reader r(w.finish());
  ASSERT_EQ(r.sheets().size(), 2u);
  EXPECT_EQ(r.sheets()[0].name, "导出_信息");
  EXPECT_EQ(r.sheets()[1].name, "导出_信息 (2)");
}

// The writer keeps its working files under TMPDIR. A private directory lets the test count exactly
// what one writer leaves there after finishing, after being dropped, and after an error.
TEST(XlsxWriter, WorkingFilesAreRemovedOnEveryPath) {
  // The process id keeps test runs that go on at the same time out of each other's directory,
  // where an extra entry would upset the counts.
  const fs::path tmp = fs::temp_directory_path() / ("tamsu-xlsx-test-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  {
    // Must be set before the first Writer is made, and is put back at the end of this block,
    // before the directory itself is removed.
    EnvOverride env("TMPDIR", tmp.string());
    {  // finished
      Writer w;
      w.add_sheet("a").text(0, 0, "x");
      ASSERT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 1);
      const fs::path work = fs::directory_iterator(tmp)->path();
      // The working files hold the exported data, so only the owner may enter the place where they
      // lie.
      EXPECT_EQ(fs::status(work).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_FALSE(w.finish().empty());
      // Checked while the writer still exists: finish() cleans up itself and does not leave it to
      // the destructor.
      EXPECT_TRUE(fs::is_empty(tmp));
      // A writer gives its workbook once; by now its working files are gone, so a second call has
      // to fail.
      EXPECT_THROW(w.finish(), WriteError);
    }
    {  // abandoned
      Writer w;
      w.add_sheet("a").text(0, 0, "x");
    }
    EXPECT_TRUE(fs::is_empty(tmp));
    {  // failed
      Writer w;
      // Row 2000000 is past the 1048576 rows a worksheet can have.
      EXPECT_THROW(w.add_sheet("a").text(2000000, 0, "x"), WriteError);
      // The merge ends at row 0, column 0, above and left of its start at 1, 1.
      EXPECT_THROW(w.add_sheet("b").merge(1, 1, 0, 0, "x"), WriteError);
    }
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  fs::remove_all(tmp);
}

// ---- a workbook from LibreOffice ------------------------------------------------

// libreoffice_registry.xlsx is libreoffice_registry.fods converted with
// `libreoffice --headless --convert-to xlsx`.
TEST(XlsxReader, LibreOfficeWorkbookReadsAsTheOfficeSeesIt) {
  // Real output of another program uses forms that the hand-made packages do not, such as strings
  // split into runs, so this guards against a reader that understands only this project's own
  // writer.
  Reader r(tamsu::testing::xlsx_fixture("libreoffice_registry.xlsx"));
  ASSERT_EQ(r.sheets().size(), 2u);
  EXPECT_EQ(r.sheets()[0].name, "居民");
  EXPECT_EQ(r.sheets()[1].name, "说明");
  Sheet sheet = r.read_active_sheet();
  EXPECT_EQ(sheet.name(), "居民");
  EXPECT_EQ(sheet.row_count(), 3u);
  EXPECT_EQ(sheet.column_count(), 9u);

  // Both forms of a cell are listed: `value` is what the reader stored and `text` is what text()
  // shows. They differ where a whole number is written with an exponent.
  struct Expect {
    std::size_t row, column;
    CellType type;
    std::string value;
    std::string text;
  };
  const std::vector<Expect> cells = {
      // Mixed Chinese and Latin text arrives as several runs of one string.
      {0, 5, CellType::Text, "年龄×2", "年龄×2"},
      {1, 0, CellType::Text, "张三Zhang San", "张三Zhang San"},
      {1, 8, CellType::Text, "住3B栋Room 5，电话 0731-88886666", "住3B栋Room 5，电话 0731-88886666"},
      {2, 8, CellType::Text, "Li Si 在外务工", "Li Si 在外务工"},
      // An identity number typed as text stays exact.
      {1, 1, CellType::Text, "110101199003071234", "110101199003071234"},
      // Typed as a number, LibreOffice itself keeps 14 digits: the reader gives what the file holds.
      {2, 1, CellType::Number, "4.3010519851224E+017", "430105198512240000"},
      {1, 2, CellType::DateTime, "1990-03-07 00:00:00", "1990-03-07 00:00:00"},
      {1, 6, CellType::DateTime, "2024-05-06 08:30:15", "2024-05-06 08:30:15"},
      {2, 2, CellType::DateTime, "1985-12-24 00:00:00", "1985-12-24 00:00:00"},  // yyyy年m月d日
      {1, 3, CellType::Number, "34", "34"},
      {1, 4, CellType::Number, "2.75", "2.75"},
      {2, 4, CellType::Number, "3", "3"},
      // Formulas give their stored results.
      {1, 5, CellType::Number, "68", "68"},
      {2, 5, CellType::Text, "李四-ok", "李四-ok"},
      // LibreOffice writes a boolean as the number 1.
      {1, 7, CellType::Number, "1", "1"},
      {2, 3, CellType::Empty, "", ""},
      {2, 6, CellType::Empty, "", ""},
  };
  for (const auto& e : cells) {
    const Cell& c = sheet.at(e.row, e.column);
    EXPECT_EQ(c.type, e.type) << e.row << "," << e.column;
    EXPECT_EQ(c.value, e.value) << e.row << "," << e.column;
    EXPECT_EQ(c.text(), e.text) << e.row << "," << e.column;
  }
  // A sheet can be read by its index whichever one is active, and after another has been read.
  EXPECT_EQ(r.read_sheet(1).at(0, 0).value, "这张表不是数据");
}

// ---- cell kinds in hand-made packages ---------------------------------------------

TEST(XlsxReader, CellKindsReadAsTyped) {
  // The twelve cells stand in columns A to L in the order of the expected list, so a cell that
  // were dropped or shifted would move all those behind it.
  Parts p = package(
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><r><t>内联</t></r><r><t xml:space=\"preserve\"> "
      "inline</t></r></is></c>"
      "<c r=\"C1\" t=\"b\"><v>1</v></c>"
      "<c r=\"D1\" t=\"b\"><v>0</v></c>"
      "<c r=\"E1\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"F1\"><f>1/3</f><v>0.33333333333333331</v></c>"
      "<c r=\"G1\" t=\"str\"><f>A1&amp;\"\"</f><v>公式文本</v></c>"
      "<c r=\"H1\"><f>NOW()</f></c>"
      "<c r=\"I1\" t=\"s\"><v>1</v></c>"
      "<c r=\"J1\" t=\"d\"><v>2024-03-05T08:09:10Z</v></c>"
      "<c r=\"K1\" s=\"1\"/>"
      "<c r=\"L1\"><v>1.2E+3</v></c>"
      "</row>");
  // The second string tests that escapes are decoded once. _x000D__x000A_ becomes a line break,
  // while _x005F_ becomes an underscore and leaves "_x0041_", which must not be decoded again into
  // "A".
  p["xl/sharedStrings.xml"] = std::string("<sst xmlns=\"") + kMain +
                              "\"><si><t>户主</t><rPh sb=\"0\" eb=\"1\"><t>こしゅ</t></rPh></si>"
                              "<si><t>line_x000D__x000A_break _x005F_x0041_</t></si></sst>";
  Sheet s = read_first(zip_of(p));
  const std::vector<std::pair<CellType, std::string>> expected = {
      {CellType::Text, "户主"},  // the phonetic guide is not part of the text
      {CellType::Text, "内联 inline"},
      {CellType::Boolean, "TRUE"},
      {CellType::Boolean, "FALSE"},
      {CellType::Text, "#N/A"},
      {CellType::Number, "0.33333333333333331"},
      {CellType::Text, "公式文本"},
      {CellType::Empty, ""},  // a formula never calculated has no value
      {CellType::Text, "line\r\nbreak _x0041_"},
      {CellType::DateTime, "2024-03-05 08:09:10"},
      {CellType::Empty, ""},
      {CellType::Number, "1.2E+3"},
  };
  // Has to stop the test if the count is wrong. The blank cells H1 and K1 count as well, since
  // they keep their places between cells with values.
  ASSERT_EQ(s.row(0).size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.at(0, i).type, expected[i].first) << i;
    EXPECT_EQ(s.at(0, i).value, expected[i].second) << i;
  }
  EXPECT_EQ(s.at(0, 2).boolean(), true);
  // The same cell in its three forms: the value stays as written, "1.2E+3", number() gives 1200.0,
  // and text() gives "1200".
  EXPECT_EQ(s.at(0, 11).number(), 1200.0);
  EXPECT_EQ(s.at(0, 11).text(), "1200");
  // A cell that is not a number gives no number rather than 0, so callers can tell the two apart.
  EXPECT_EQ(s.at(0, 0).number(), std::nullopt);
}

TEST(XlsxReader, SparseRowsAndCellsKeepTheirPositions) {
  // References are optional in the format. The row without one follows row 2 and so is row 3; its
  // cells without one are A and B, then after E3 comes F. Rows 4 to 6 are left out and must still
  // be counted.
  Sheet s = read_first(
      zip_of(package("<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"AA2\"><v>2</v></c></row>"
                     "<row><c><v>3</v></c><c><v>4</v></c><c r=\"E3\"><v>5</v></c><c><v>6</v></c></row>"
                     "<row r=\"7\"><c r=\"XFD7\"><v>7</v></c></row>")));
  EXPECT_EQ(s.row_count(), 7u);
  EXPECT_EQ(s.column_count(), 16384u);
  EXPECT_TRUE(s.row(0).empty());
  // AA is the 27th column, so the row is filled with empty cells up to index 26.
  EXPECT_EQ(texts(s.row(1)).size(), 27u);
  EXPECT_EQ(s.at(1, 1).value, "1");
  EXPECT_EQ(s.at(1, 26).value, "2");
  // A row and cells without references follow the ones before them.
  EXPECT_EQ(texts(s.row(2)), (std::vector<std::string>{"3", "4", "", "", "5", "6"}));
  EXPECT_TRUE(s.row(5).empty());
  EXPECT_EQ(s.at(6, 16383).value, "7");
  // Asking outside the sheet gives an empty cell, not an error, so callers need not check the
  // bounds first.
  EXPECT_TRUE(s.at(100, 100).empty());
}

TEST(XlsxReader, DatesFollowTheStyleNumberFormats) {
  struct Case {
    int format_id;
    std::string code;  // "" for a built-in format
    bool is_date;
  };
  // A custom format is judged by its letters, but not by all of them. The d in [Red], the E in
  // 0.00E+00 and text in quotes do not make a date, while [h] in brackets does, since it stands
  // for elapsed hours.
  const std::vector<Case> cases = {
      {0, "", false},
      {1, "", false},
      {2, "", false},
      {14, "", true},
      {18, "", true},
      {22, "", true},
      {45, "", true},
      {47, "", true},
      {31, "", true},
      {57, "", true},
      {49, "", false},
      {164, "yyyy/mm/dd", true},
      {164, "yyyy\\年m\\月d\\日", true},
      {164, "yyyy\"年\"m\"月\"d\"日\"", true},
      {164, "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", true},
      {164, "[h]:mm:ss", true},
      {164, "General", false},
      {164, "0.00E+00", false},
      {164, "#,##0.00_);[Red](#,##0.00)", false},
      {164, "\"第\"0\"号\"", false},
      {164, "[Red]0.00", false},
      {164, "@", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_date_format(c.format_id, c.code), c.is_date) << c.format_id << " " << c.code;

  // A cell's s attribute is a position in cellXfs, not a format id: s="1" picks the second entry,
  // whose format is 14, and s="2" picks the custom format 170.
  Parts p = package(
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45356</v></c><c r=\"B1\" s=\"2\"><v>45356.5</v></c>"
      "<c r=\"C1\" s=\"3\"><v>45356</v></c><c r=\"D1\" s=\"0\"><v>45356</v></c><c r=\"E1\" "
      "s=\"9\"><v>5</v></c></row>");
  // The cellStyleXfs list is there as a trap. If its one entry were counted, s="0" would lead to
  // format 14 and D1 would wrongly read as a date.
  p["xl/styles.xml"] =
      std::string("<styleSheet xmlns=\"") + kMain +
      "\"><numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"yyyy-mm-dd hh:mm\"/></numFmts>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"170\"/>"
      "<xf numFmtId=\"4\"/></cellXfs></styleSheet>";
  Sheet s = read_first(zip_of(p));
  EXPECT_EQ(s.at(0, 0).value, "2024-03-05 00:00:00");
  // The fraction of a serial is the part of the day that has passed, so .5 is noon.
  EXPECT_EQ(s.at(0, 1).value, "2024-03-05 12:00:00");
  EXPECT_EQ(s.at(0, 2).type, CellType::Number);
  EXPECT_EQ(s.at(0, 3).type, CellType::Number);
  EXPECT_EQ(s.at(0, 4).type, CellType::Number);  // a style index past the table is plain

  // The 1904 date system counts from 1 January 1904.
  p["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                         "\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"数据\" sheetId=\"1\" "
                         "r:id=\"rId1\"/></sheets></workbook>";
  Reader r1904(zip_of(p));
  EXPECT_TRUE(r1904.date1904());
  // The same serial 45356 lands 1462 days later than under the 1900 system, which moves 2024-03-05
  // to 2028-03-06.
  EXPECT_EQ(r1904.read_active_sheet().at(0, 0).value, "2028-03-06 00:00:00");
}

TEST(XlsxReader, SerialDatesConvertLikeExcel) {
  struct Case {
    double serial;
    bool date1904;
    std::optional<std::string> expected;
  };
  // Excel counts a 29 February 1900 that never was. Serial 60 must give that day, and from 61 on
  // the numbers are one higher than a true count of days. A negative serial, one past the year
  // 9999 and NaN give no date.
  const std::vector<Case> cases = {
      {1, false, "1900-01-01 00:00:00"},
      {59, false, "1900-02-28 00:00:00"},
      {60, false, "1900-02-29 00:00:00"},
      {61, false, "1900-03-01 00:00:00"},
      {32939, false, "1990-03-07 00:00:00"},
      {45418.3543402778, false, "2024-05-06 08:30:15"},
      {45417.99999999, false, "2024-05-06 00:00:00"},  // rounds to the nearest second: midnight
      {2958465, false, "9999-12-31 00:00:00"},
      {0, true, "1904-01-01 00:00:00"},
      {1, true, "1904-01-02 00:00:00"},
      {-1, false, std::nullopt},
      {3e6, false, std::nullopt},
      {NAN, false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_to_datetime(c.serial, c.date1904), c.expected) << c.serial;
}

TEST(XlsxReader, NumbersKeepTheirWrittenForm) {
  // In these cases only whole numbers are rewritten: 3.0 loses its zeros and 1.2E+3 is written
  // out. 3.50 and 1E-3 stay as written. The 18 digits must not pass through a double, which would
  // change the last ones, and 1E+400 is too large for a double and is left alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3", "3"},
      {"3.0", "3"},
      {"3.50", "3.50"},
      {"-7", "-7"},
      {"-0.0", "0"},
      {"0.1", "0.1"},
      {"1E-3", "1E-3"},
      {"1.2E+3", "1200"},
      {"110101199003071234", "110101199003071234"},
      {"4.3010519851224E+017", "430105198512240000"},
      {"1E+400", "1E+400"},
  };
  for (const auto& [written, text] : cases) {
    Cell c{CellType::Number, written};
    EXPECT_EQ(c.text(), text) << written;
  }
}

TEST(XlsxReader, ColumnLettersPastZ) {
  // Letters are digits from 1 to 26 and the result is one less: BA is 2 * 26 + 1 - 1 = 52, and XFD
  // is 24 * 676 + 6 * 26 + 4 - 1 = 16383, the last column.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"A", 0},
      {"Z", 25},
      {"AA", 26},
      {"AZ", 51},
      {"BA", 52},
      {"xfd", 16383},
      {"XFD", 16383},
      {"", std::nullopt},
      {"AAAA", std::nullopt},
      {"A1", std::nullopt},
  };
  for (const auto& [letters, index] : cases) EXPECT_EQ(column_index(letters), index) << letters;
}

TEST(XlsxReader, SheetListFollowsTheWorkbookAndItsRelationships) {
  Parts p = package("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // Prefixed elements, an absolute target, a hidden sheet, a chart sheet and
  // a view that shows the third sheet.
  p["xl/workbook.xml"] = std::string("<x:workbook xmlns:x=\"") + kMain + "\" xmlns:r=\"" + kRel +
                         "\"><x:bookViews><x:workbookView activeTab=\"2\"/></x:bookViews><x:sheets>"
                         "<x:sheet name=\"图表\" sheetId=\"3\" r:id=\"rId9\"/>"
                         "<x:sheet name=\"隐藏\" sheetId=\"2\" state=\"hidden\" r:id=\"rId1\"/>"
                         "<x:sheet name=\"数据\" sheetId=\"1\" r:id=\"rId8\"/></x:sheets></x:workbook>";
  // The order of the sheets comes from the workbook, their parts from here. The target of rId8
  // starts at the package root and has a ".." in it, and must come out as the plain part name
  // xl/worksheets/s2.xml. The chart sheet's part is not in the package, which must not stop the
  // workbook from opening.
  p["xl/_rels/workbook.xml.rels"] =
      std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
      "<Relationship Id=\"rId1\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
      "<Relationship Id=\"rId8\" Type=\"" + kRel +
      "/worksheet\" Target=\"/xl/worksheets/../worksheets/s2.xml\"/>" + "<Relationship Id=\"rId9\" Type=\"" +
      kRel + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>" + "</Relationships>";
  p["xl/worksheets/s2.xml"] = std::string("<x:worksheet xmlns:x=\"") + kMain +
                              "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>第三张"
                              "</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>";
  Reader r(zip_of(p));
  ASSERT_EQ(r.sheets().size(), 3u);
  EXPECT_EQ(r.sheets()[0].name, "图表");
  EXPECT_FALSE(r.sheets()[0].worksheet);
  EXPECT_TRUE(r.sheets()[1].hidden);
  EXPECT_EQ(r.sheets()[2].part, "xl/worksheets/s2.xml");
  // The active tab counts all sheets, the chart and the hidden one included, so index 2 is the
  // third entry of the list.
  EXPECT_EQ(r.active_sheet(), 2u);
  EXPECT_EQ(r.read_active_sheet().at(0, 0).value, "第三张");
  // A hidden sheet is marked but can still be read by its name.
  EXPECT_EQ(r.read_sheet("隐藏").at(0, 0).value, "1");
  EXPECT_THROW(r.read_sheet(0), ReadError);  // a chart sheet holds no cells
  // An index past the last sheet and a name that is not in the workbook give the read error, like
  // a broken package.
  EXPECT_THROW(r.read_sheet(3), ReadError);
  EXPECT_THROW(r.read_sheet("没有"), ReadError);
}

// ---- refused input ----------------------------------------------------------------

std::string replace_part(Parts p, const std::string& name, const std::string& data) {
  // `p` is the function's own copy, so each case starts from the same good package and differs
  // from it in one part.
  p[name] = data;
  return zip_of(p);
}

TEST(XlsxReader, BrokenOrHostilePackagesGiveTheReadError) {
  const Parts good = package("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
  Parts with_strings = good;
  with_strings["xl/sharedStrings.xml"] = std::string("<sst xmlns=\"") + kMain + "\"><si><t>x</t></si></sst>";
  const std::string valid = zip_of(with_strings);
  // The unchanged package must read without error. Only then does a refusal below come from the
  // one thing a case changes.
  ASSERT_NO_THROW(read_first(valid));

  Parts no_workbook = with_strings;
  no_workbook.erase("xl/workbook.xml");
  Parts no_sheet_part = with_strings;
  no_sheet_part.erase("xl/worksheets/sheet1.xml");

  // If the entity were resolved, the content of a local file would turn up as the text of a cell.
  const std::string external_entity =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
      "<worksheet xmlns=\"" +
      std::string(kMain) +
      "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
      "&xxe;</t></is></c></row></sheetData></worksheet>";
  // The entity grows to just eighty characters, so this case rests on entity declarations being
  // refused, not on a size limit.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<sst xmlns=\"" +
      std::string(kMain) + "\"><si><t>&b;</t></si></sst>";

  // Several cases sit one step past a limit: row 1048577 after the last row 1048576, column XFE
  // after XFD. A ZIP keeps its directory at the end, so losing the last ten bytes is enough to
  // make the package unreadable, though its parts are whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty input", ""},
      {"not a ZIP", "PK\x03\x04 this is not really a zip"},
      {"plain text", "姓名,身份证号\n张三,110101199003071234\n"},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"cut short of its directory", valid.substr(0, valid.size() - 10)},
      {"no workbook", zip_of(no_workbook)},
      {"no sheet", replace_part(with_strings, "xl/workbook.xml",
                                std::string("<workbook xmlns=\"") + kMain + "\"><sheets/></workbook>")},
      {"sheet part missing", zip_of(no_sheet_part)},
      {"DOCTYPE with an external entity",
       replace_part(with_strings, "xl/worksheets/sheet1.xml", external_entity)},
      {"DOCTYPE in the workbook",
       replace_part(with_strings, "xl/workbook.xml",
                    "<!DOCTYPE workbook SYSTEM \"http://127.0.0.1/x.dtd\"><workbook/>")},
      {"entity expansion", replace_part(with_strings, "xl/sharedStrings.xml", laughs)},
      {"undeclared entity",
       replace_part(with_strings, "xl/worksheets/sheet1.xml", sheet_xml("<row>&nbsp;</row>"))},
      {"malformed xml", replace_part(with_strings, "xl/worksheets/sheet1.xml", "<worksheet><sheetData>")},
      {"shared string out of range", replace_part(with_strings, "xl/worksheets/sheet1.xml",
                                                  sheet_xml("<row><c t=\"s\"><v>7</v></c></row>"))},
      {"bad cell reference", replace_part(with_strings, "xl/worksheets/sheet1.xml",
                                          sheet_xml("<row><c r=\"1A\"><v>1</v></c></row>"))},
      {"column past XFD", replace_part(with_strings, "xl/worksheets/sheet1.xml",
                                       sheet_xml("<row><c r=\"XFE1\"><v>1</v></c></row>"))},
      {"row past the sheet", replace_part(with_strings, "xl/worksheets/sheet1.xml",
                                          sheet_xml("<row r=\"1048577\"><c><v>1</v></c></row>"))},
      {"row zero", replace_part(with_strings, "xl/worksheets/sheet1.xml", sheet_xml("<row r=\"0\"/>"))},
  };
  // The try block is written out so that a failure can name the case and show the message of an
  // exception of the wrong type.
  for (const auto& [what, bytes] : cases) {
    try {
      read_first(bytes);
      ADD_FAILURE() << what << ": read without error";
    } catch (const ReadError&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": wrong exception " << e.what();
    }
  }
}

TEST(XlsxReader, LimitsAreEnforced) {
  // The sheet has three rows, four written cells and a last column D, and the package has five
  // parts. The limits on rows, cells, columns and entries below are each set under these numbers.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>0123456789</t></is></c><c r=\"D1\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>";
  const std::string bytes = zip_of(package(rows));
  ASSERT_NO_THROW(read_first(bytes));
  struct Case {
    const char* what;
    Limits limits;
  };
  // Each case starts from the default limits, which admit this workbook as checked above, and
  // lowers one of them, so the refusal can only come from that one.
  std::vector<Case> cases(7, Case{"", Limits{}});
  cases[0].what = "total unpacked bytes";
  cases[0].limits.max_unpacked_bytes = 600;
  cases[1].what = "part bytes";
  cases[1].limits.max_part_bytes = 200;
  cases[2].what = "entries";
  cases[2].limits.max_entries = 3;
  cases[3].what = "rows";
  cases[3].limits.max_rows = 2;
  cases[4].what = "columns";
  cases[4].limits.max_columns = 3;
  cases[5].what = "cells";
  cases[5].limits.max_cells = 3;
  cases[6].what = "text";
  cases[6].limits.max_text_bytes = 100;
  for (const auto& c : cases) EXPECT_THROW(read_first(bytes, c.limits), ReadError) << c.what;
}

// A ZIP source that produces a worksheet padded with `filler` bytes of
// whitespace, without ever holding them in memory.
struct PaddedSheet {
  std::string head, tail;
  std::uint64_t filler;
  std::uint64_t pos = 0;
  // The length of head, filler and tail together. It is both the size told to libzip and the point
  // where reading ends, so the two cannot disagree.
  std::uint64_t size() const { return head.size() + filler + tail.size(); }
};

// Libzip calls this with a command for each step of reading the entry, and `user` is the
// PaddedSheet. The calls come during zip_close, so the sheet must still exist then.
zip_int64_t padded_sheet_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<PaddedSheet*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Starts from the beginning on each open, so the source can be read more than once.
      s->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t n = 0;
      // Works out each byte from its position, so the memory needed is only libzip's own buffer.
      // When `pos` has reached the end the loop does not run, and the 0 returned means end of
      // data.
      while (n < len && s->pos < s->size()) {
        const std::uint64_t p = s->pos;
        if (p < s->head.size())
          out[n] = s->head[p];
        else if (p < s->head.size() + s->filler)
          out[n] = ' ';
        else
          out[n] = s->tail[p - s->head.size() - s->filler];
        ++n;
        ++s->pos;
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Tells libzip that only the size is filled in; the other fields of the struct are not to be
      // relied on.
      st->valid = ZIP_STAT_SIZE;
      st->size = s->size();
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return 2 * sizeof(int);
    // Nothing to free: the PaddedSheet belongs to the test.
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// Sets the uncompressed size that the local header and the central
// directory declare for an entry, as a forged bomb does.
void forge_declared_size(std::string& zip, const std::string& name, std::uint32_t size) {
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // ZIP numbers are stored with the lowest byte first: 4096, which is 0x1000, is written as 00
    // 10 00 00.
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto get16 = [&](std::size_t at) {
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative where char is
    // signed, which would spoil the combined value.
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                    (static_cast<unsigned char>(zip[at + 1]) << 8));
  };
  auto get32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(zip[at + i]);
    return v;
  };
  // Walks the central directory headers, each of which starts with this signature, until the name
  // matches.
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    // The offsets are those of the ZIP format. In the central header the name's length is at 28
    // and the name at 46, the unpacked size at 24, and the position of the local header at 42.
    const std::size_t name_len = get16(at + 28);
    if (zip.compare(at + 46, name_len, name) != 0) continue;
    put32(at + 24, size);
    put32(get32(at + 42) + 22, size);  // the local header's copy
    return;
  }
  // Without this the archive would stay unforged, and the test would go on with the wrong input.
  ADD_FAILURE() << "entry not found: " << name;
}

// The highest memory use of the process so far, which Linux gives in kilobytes. It never goes
// down, so a difference of two readings shows only growth past the earlier peak.
long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(XlsxReader, ZipBombIsRefusedWithoutExhaustingMemory) {
  // A sheet of whitespace just past the default part limit deflates to a few
  // hundred kilobytes.
  PaddedSheet sheet{std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>", "</sheetData></worksheet>",
                    Limits{}.max_part_bytes + 1};
  // The usual sheet part is taken out so that the padded one can be added under the same name,
  // which the workbook's relationship already points to.
  Parts parts = package("");
  parts.erase("xl/worksheets/sheet1.xml");
  const std::string bomb = zip_of(parts, [&](zip_t* z) {
    zip_source_t* big = zip_source_function(z, padded_sheet_source, &sheet);
    const zip_int64_t index = zip_file_add(z, "xl/worksheets/sheet1.xml", big, 0);
    ASSERT_GE(index, 0);
    // Level 1 is the fastest, and a run of equal bytes shrinks well even so.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  });
  // Makes sure that the input really is small for what it unpacks to.
  ASSERT_LT(bomb.size(), 2u << 20);

  std::string forged = bomb;
  // Both copies of the size now say 4 KB, so a reader that trusts the declared size would let the
  // entry pass.
  forge_declared_size(forged, "xl/worksheets/sheet1.xml", 4096);

  // Read after both archives are built, so the memory spent on making them does not count as the
  // reader's.
  const long before = peak_rss_kb();
  // Honest about its size: refused before inflating. Lying about it: refused
  // once the inflated bytes pass the limit.
  for (const std::string* bytes : std::vector<const std::string*>{&bomb, &forged}) {
    Reader r(*bytes);  // the workbook itself is small
    EXPECT_THROW(r.read_active_sheet(), ReadError);
  }
  // Within size limits that would admit it, the ratio refuses it still.
  Limits roomy;
  // One GiB for the part and for the total, so neither size limit is what stops the sheet here.
  roomy.max_part_bytes = roomy.max_unpacked_bytes = 1ull << 30;
  for (const std::string* bytes : std::vector<const std::string*>{&bomb, &forged}) {
    try {
      Reader(*bytes, roomy).read_active_sheet();
      ADD_FAILURE() << "read without error";
    } catch (const ReadError& e) {
      // All limits throw the same type, so only the message shows that it was the ratio that
      // refused the sheet.
      EXPECT_NE(std::string(e.what()).find("ratio"), std::string::npos) << e.what();
    }
  }
  // The reading is in kilobytes, so 64 * 1024 of them make 64 MB.
  EXPECT_LT(peak_rss_kb() - before, 64 * 1024) << "peak memory grew by more than 64 MB";
}

// ---- download answers -------------------------------------------------------------

TEST(XlsxResponse, DownloadsNameTheFileAsBrowsersExpect) {
  // A plain ASCII name goes into quotes as it is. Other names use the encoded form, byte by byte
  // in UTF-8: 居 becomes %E5%B1%85. A quote would end the quoted name early and a line break would
  // start a new header, so names with these are encoded too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"residents.xlsx", "attachment; filename=\"residents.xlsx\""},
      {"template_houses.xlsx", "attachment; filename=\"template_houses.xlsx\""},
      {"居民导出.xlsx", "attachment; filename*=UTF-8''%E5%B1%85%E6%B0%91%E5%AF%BC%E5%87%BA.xlsx"},
      {"a\"b.xlsx", "attachment; filename*=UTF-8''a%22b.xlsx"},
      {"a\r\nSet-Cookie: x.xlsx", "attachment; filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x.xlsx"},
  };
  for (const auto& [name, disposition] : cases) {
    http::Response r = response("PK-bytes", name);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "PK-bytes");
    EXPECT_EQ(r.content_type, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // Exactly one header may come out, also for the name with a line break in it. The check has to
    // stop the test here, as the next lines read the first entry.
    ASSERT_EQ(r.headers.size(), 1u) << name;
    EXPECT_EQ(r.headers[0].first, "Content-Disposition");
    EXPECT_EQ(r.headers[0].second, disposition);
  }
}

}  // namespace
}  // namespace tamsu::xlsx
