// Reading a list answer into sheet rows: fields into their columns, values
// as the export writes them, the room left and the page's counts.
#include "api/registry/export_rows.h"

#include <gtest/gtest.h>

#include "api/util/xlsx_reader.h"

namespace tamsu::registry {
namespace {

const std::unordered_map<std::string, std::uint16_t> kColumns = {{"id", 0}, {"name", 1}, {"tags", 2}};

TEST(ExportRows, FieldsGoToTheirColumnsAndTheRoomLimitsTheRows) {
  xlsx::Writer book(xlsx::Rows::InOrder);
  auto& sheet = book.add_sheet("s");
  ExportRows rows(sheet, kColumns, 2, 2);
  // Keys in any order, fields the sheet has no column for, a nested value,
  // and a third item past the room.
  ASSERT_TRUE(rows.read(R"({"online": true, "items": [
      {"name": "张三", "extra": {"items": [1]}, "id": 7, "tags": ["低保", {"k": null}]},
      {"id": 2.5, "name": null, "tags": true, "unknown": "x"},
      {"id": 9, "name": "不写"}
    ], "total": 1234, "note": {"total": 1}})"));
  EXPECT_EQ(rows.items(), 3);
  EXPECT_EQ(rows.written(), 2);
  EXPECT_EQ(rows.next_row(), 4u);
  EXPECT_EQ(rows.total(), 1234);

  const xlsx::Sheet read = xlsx::Reader(book.finish()).read_sheet(0);
  EXPECT_EQ(read.at(2, 0).type, xlsx::CellType::Number);
  EXPECT_EQ(read.at(2, 0).text(), "7");
  EXPECT_EQ(read.at(2, 1).text(), "张三");
  EXPECT_EQ(read.at(2, 2).text(), R"(["低保",{"k":null}])");
  EXPECT_EQ(read.at(3, 0).number(), 2.5);
  EXPECT_TRUE(read.at(3, 1).empty());
  EXPECT_EQ(read.at(3, 2).text(), "True");
  EXPECT_EQ(read.row_count(), 4u) << "the third item is counted, not written";
}

TEST(ExportRows, AnswersThatAreNoListAreRefused) {
  for (const char* answer : {"", "[]", R"({"total": 3})", R"({"items": {}})", R"({"items": [)", "not json"}) {
    SCOPED_TRACE(answer);
    xlsx::Writer book(xlsx::Rows::InOrder);
    ExportRows rows(book.add_sheet("s"), kColumns, 0, 10);
    EXPECT_FALSE(rows.read(answer));
  }
  xlsx::Writer book(xlsx::Rows::InOrder);
  ExportRows empty(book.add_sheet("s"), kColumns, 0, 10);
  EXPECT_TRUE(empty.read(R"({"items": []})"));
  EXPECT_EQ(empty.items(), 0);
  EXPECT_TRUE(empty.total().is_null());
}

}  // namespace
}  // namespace tamsu::registry
