// Text as the database columns count it, and text made valid before it is
// stored.
#include "api/util/text.h"

#include <gtest/gtest.h>

namespace tamsu::text {
namespace {

TEST(Utf8, BadCharactersBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"中文😀", "中文😀"},
      {"\xff\xfe", r + r},
      {"a\x80z", "a" + r + "z"},
      {"\xe4\xb8", r},                  // a character cut short is one bad character
      {"\xe4\xb8" "a", r + "a"},
      {"\xc0\xaf", r + r},              // an overlong slash
      {"\xed\xa0\x80", r + r + r},      // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xf0\x9f\x98", r},
      {"\xf0\x9f\x98\x80\xff", "😀" + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_utf8(valid_utf8(c.in)));
  }
}

}  // namespace
}  // namespace tamsu::text
