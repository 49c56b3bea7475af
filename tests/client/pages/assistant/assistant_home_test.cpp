/*
 * Checks the arithmetic of client::card_layout: as many columns as fit, never more than there are
 * cards, and a card width kept from 220 to 320. A grid without a width yet falls back on the page
 * width less 40.
 */
#include "client/pages/assistant/assistant_home.h"

#include <gtest/gtest.h>

namespace tamsu::testing {
namespace {

TEST(AssistantCards, ReflowRule) {
  struct Case {
    int grid, page, cards, columns, width;
  };
  const Case cases[] = {
      {700, 0, 6, 3, 220},   // (700+14)//234 = 3; (700-56)//3 = 214 -> 220
      {1200, 0, 6, 5, 223},  // (1200+14)//234 = 5; (1200-84)//5 = 223
      {1200, 0, 2, 2, 320},  // capped by the card count; (1200-42)//2 capped at 320
      {50, 900, 4, 3, 268},  // no grid width yet: 900-40 = 860; (860-56)//3 = 268
  };
  for (const auto& c : cases) {
    auto l = client::card_layout(c.grid, c.page, c.cards);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->columns, c.columns) << c.grid;
    EXPECT_EQ(l->card_width, c.width) << c.grid;
  }
}

}  // namespace
}  // namespace tamsu::testing
