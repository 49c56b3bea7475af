// The assistant's card page (功能中心): one card per business function the
// user may open, reflowed to the page's width.
#pragma once

#include <optional>

#include "client/widgets/page.h"

namespace tamsu::client {

// The card-grid rule: the column count and card width for a grid
// `grid_width` wide (or, when that is under 80, the page width less 40 but
// at least 220) holding `cards` cards. Nothing when there is no width yet.
struct CardLayout {
  int columns = 0;
  int card_width = 0;
};
std::optional<CardLayout> card_layout(int grid_width, int page_width, int cards);

// Named "assistant_home"; the cards "card_<kind>".
Page* make_assistant_home(const PageContext& context);

}  // namespace tamsu::client
