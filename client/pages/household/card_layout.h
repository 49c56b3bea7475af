// The layout rules of resident cards and dossiers as plain arithmetic: the
// own card's width against the window, the flow of the household-and-family
// box into one to three columns, and the columns of a person-card grid.
// The windows measure their widgets and apply what these answer.
#pragma once

#include <QList>
#include <QSize>
#include <optional>

namespace tamsu::client {

// Every width or height below is in pixels; a negative one means it could
// not be read.

// The size a card or dossier window asks for: 92 % × 90 % of the main
// page, which counts as at least 1100 × 700 (1280 × 780 when its size
// cannot be read, as before it is shown).
QSize card_window_size(const QSize& main_page);

// The own card's first width, before the window has a size.
inline constexpr int kOwnCardWidth = 340;
// A change of the own card's width smaller than this is not applied.
inline constexpr int kOwnCardWidthStep = 20;
// What one chunk of the box is counted as when its height is not measured.
inline constexpr int kChunkHeight = 30;

// int(window width × 0.32) within 300..400; nothing for a window under
// 400 px wide.
std::optional<int> own_card_width(int window_width);

struct BoxInput {
  int requested_height = -1;  // the own card's requested height
  int current_height = -1;    // its current height
  int right_width = -1;       // the width of the box's part of the window
  int window_width = -1;
  int own_width = -1;  // the own card's width
  // The chunks' heights in order (kChunkHeight each when not measured).
  QList<int> chunk_heights;
};

struct BoxFlow {
  int height = 0;         // the box is kept exactly this tall
  int columns = 1;        // 1..3
  int column_width = 0;   // 180..380
  int column_height = 0;  // what one column may hold
  QList<int> column_of;   // per chunk, the column it goes into
  // Compared with the last flow's: an equal one needs no new flow.
  bool same_shape(const BoxFlow& o) const {
    return columns == o.columns && column_width == o.column_width && height == o.height &&
           column_of.size() == o.column_of.size();
  }
};

// The box's flow; nothing when it has less than 160 px to go in.
std::optional<BoxFlow> plan_box_flow(const BoxInput& in);

// Which column each chunk goes into: the current one unless it already
// holds something and the chunk would overflow it; the last column takes
// whatever remains.
QList<int> flow_chunks(const QList<int>& heights, int columns, int column_height);

struct GridShape {
  int columns = 1;
  int card_width = 280;
};

// The grid's shape in a host `host_width` wide (a window `window_width`
// wide when the host's own width cannot be read yet); nothing when neither
// gives a width.
std::optional<GridShape> plan_grid(int host_width, int window_width, int max_columns = 4, int min_card = 280,
                                   int max_card = 400);
// Whether a grid laid out as `was` must be laid out again for `now`: the
// column count changed or the width moved by more than 8 px.
bool grid_needs_layout(const std::optional<GridShape>& was, const GridShape& now);

}  // namespace tamsu::client
