/*
 * Wraps items into lines from left to right and stretches every line to the full width. Height
 * queries and real placement go through the same routine, arrange, which either only measures or
 * also sets geometries, so the height reported for a width is the one the lines take up at that
 * width. The layout owns its items and deletes them when it is destroyed.
 */
#include "client/widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace tamsu::client {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  // The destructor's loop ends on this nullptr once the list is empty.
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int gap = spacing();
  // At least 1, so a width of zero or less still gives a line to fill.
  const int room = std::max(1, area.width());
  int y = area.y();
  qsizetype start = 0;
  // One line at a time: as many items as fit, then the room left over is
  // shared among them so that the line ends flush with the right edge; an
  // item wider than the line gets the line and the height it needs there.
  while (start < items_.size()) {
    qsizetype end = start;
    int used = 0;
    while (end < items_.size()) {
      const int need = (end > start ? gap : 0) + std::min(room, items_[end]->sizeHint().width());
      if (end > start && used + need > room) break;
      used += need;
      ++end;
    }
    // Never 0: the first item is capped at `room` and so always fits, which keeps the divisions
    // below valid and the outer loop moving.
    const int n = static_cast<int>(end - start);
    const int extra = std::max(0, room - used);
    QList<int> widths;
    int line_height = 0;
    for (qsizetype i = start; i < end; ++i) {
      const int k = static_cast<int>(i - start);
      // The remainder goes out a pixel each to the first items: 11 spare pixels over 3 items give
      // 4, 4 and 3.
      const int w = std::min(room, items_[i]->sizeHint().width()) + extra / n + (k < extra % n ? 1 : 0);
      widths << w;
      const QLayoutItem* item = items_[i];
      const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
      line_height = std::max(line_height, h);
    }
    if (apply) {
      int x = area.x();
      for (qsizetype i = start; i < end; ++i) {
        const int w = widths[static_cast<int>(i - start)];
        items_[i]->setGeometry(QRect(x, y, w, line_height));
        x += w + gap;
      }
    }
    y += line_height + gap;
    start = end;
  }
  // Each line added a gap below itself, so the last one is taken off again.
  const int height = y - area.y() - (items_.isEmpty() ? 0 : gap);
  const QMargins m = contentsMargins();
  return std::max(0, height) + m.top() + m.bottom();
}

}  // namespace tamsu::client
