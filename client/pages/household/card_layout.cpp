#include "client/pages/household/card_layout.h"

#include <algorithm>
#include <cstdlib>

namespace tamsu::client {

QSize card_window_size(const QSize& main_page) {
  QSize base(1280, 780);
  if (main_page.isValid() && main_page.width() > 0 && main_page.height() > 0)
    base = main_page.expandedTo(QSize(1100, 700));
  return {static_cast<int>(base.width() * 0.92), static_cast<int>(base.height() * 0.90)};
}

std::optional<int> own_card_width(int window_width) {
  if (window_width < 400) return std::nullopt;
  return std::clamp(static_cast<int>(window_width * 0.32), 300, 400);
}

QList<int> flow_chunks(const QList<int>& heights, int columns, int column_height) {
  QList<int> out;
  out.reserve(heights.size());
  int column = 0;
  int used = 0;
  for (const int h : heights) {
    if (used > 0 && used + h > column_height && column + 1 < columns) {
      ++column;
      used = 0;
    }
    out << column;
    used += h;
  }
  return out;
}

std::optional<BoxFlow> plan_box_flow(const BoxInput& in) {
  int ph = in.requested_height > 0 ? in.requested_height : in.current_height;
  if (ph < 120) ph = 360;
  int w = in.right_width;
  if (w < 120) {
    const int own = in.own_width > 0 ? in.own_width : kOwnCardWidth;
    w = in.window_width >= 0 ? in.window_width - own - 60 : 600;
  }
  if (w < 160) return std::nullopt;
  BoxFlow f;
  f.height = ph;
  f.columns = w >= 700 ? 3 : w >= 440 ? 2 : 1;
  f.column_width = std::clamp((w - 16 - 8 * f.columns) / f.columns, 180, 380);
  f.column_height = std::max(80, ph - 28);
  f.column_of = flow_chunks(in.chunk_heights, f.columns, f.column_height);
  return f;
}

std::optional<GridShape> plan_grid(int host_width, int window_width, int max_columns, int min_card,
                                   int max_card) {
  int w = host_width;
  if (w < 60) {
    if (window_width < 0) return std::nullopt;
    w = std::max(min_card, window_width - 80);
  }
  if (w < 60) return std::nullopt;
  GridShape g;
  g.columns = std::max(1, std::min(max_columns, (w + 8) / (min_card + 8)));
  g.card_width = std::clamp((w - 8 * (g.columns + 1)) / g.columns, min_card, max_card);
  return g;
}

bool grid_needs_layout(const std::optional<GridShape>& was, const GridShape& now) {
  if (!was) return true;
  return was->columns != now.columns || std::abs(was->card_width - now.card_width) > 8;
}

}  // namespace tamsu::client
