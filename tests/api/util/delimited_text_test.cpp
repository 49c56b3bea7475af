// Delimited text files as the farm import reads them: their encoding, their
// delimiter and their rows with quoted cells.
#include "api/util/delimited_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/autostart.h"

namespace tamsu::testing {
namespace {

std::vector<std::vector<std::string>> rows_of(const std::string& text, char delimiter) {
  std::vector<std::vector<std::string>> out;
  text::each_delimited_row(text, delimiter, [&](std::vector<std::string>&& cells) {
    out.push_back(std::move(cells));
    return true;
  });
  return out;
}

TEST(DelimitedText, RowsAreReadAsSpreadsheetsWriteThem) {
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(rows_of("村,组\r\n一村,1\n", ','), (Rows{{"村", "组"}, {"一村", "1"}}));
  EXPECT_EQ(rows_of("a,\"b,c\",\"say \"\"hi\"\"\"\nx", ','), (Rows{{"a", "b,c", "say \"hi\""}, {"x"}}));
  EXPECT_EQ(rows_of("\"two\nlines\",z\r", ','), (Rows{{"two\nlines", "z"}}));
  EXPECT_EQ(rows_of("a,,\n\n,b", ','), (Rows{{"a", "", ""}, {}, {"", "b"}}));
  EXPECT_EQ(rows_of("a\t\"b\"c\td", '\t'), (Rows{{"a", "bc", "d"}}));
  EXPECT_EQ(rows_of("x\"y,z", ','), (Rows{{"x\"y", "z"}}));
  EXPECT_TRUE(rows_of("", ',').empty());
  EXPECT_EQ(text::pick_delimiter("村,组\t户,耕地\n1\t2\t3\t4"), ',');
  EXPECT_EQ(text::pick_delimiter("村\t组\t户,x\n"), '\t');
  EXPECT_EQ(text::pick_delimiter("村"), ',');
}

TEST(DelimitedText, FilesAreUtf8OrElseGbkAsAWhole) {
  const std::string utf8 = "村,组,户\n一村,1,张三\n";
  EXPECT_EQ(text::decode_text_file("\xEF\xBB\xBF" + utf8), utf8);
  const auto gbk = platform::utf8_to_gbk(utf8);
  ASSERT_TRUE(gbk);
  EXPECT_NE(*gbk, utf8);
  EXPECT_EQ(text::decode_text_file(*gbk), utf8);
  // Neither: a lone lead byte at the end, bytes no GBK text has.
  EXPECT_FALSE(text::decode_text_file(*gbk + "\x81"));
  EXPECT_FALSE(text::decode_text_file("\xFF\xFE\x51\x67"));
}

}  // namespace
}  // namespace tamsu::testing
