/*
 * Keeps a row of widgets on one line and moves buttons that do not fit into a "更多" menu. arrange
 * does the placing: it runs when items are added, shown, hidden or deleted, when the row is
 * resized and when a child's size hint changes. Three states matter for an item: placed in the
 * row, parked in the menu, or withheld because its owner hid it. The arranging_ flag separates the
 * row's own hiding and showing from the owner's, which an event filter watches for.
 */
#include "client/widgets/overflow_bar.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "client/core/palette.h"

namespace tamsu::client {

OverflowBar::OverflowBar(QWidget* parent, int spacing)
    : QWidget(parent), spacing_(spacing), more_(new QPushButton("更多", this)), menu_(new QMenu(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  more_->setObjectName("more");
  more_->setStyleSheet(light_button_style());
  more_->setCursor(Qt::PointingHandCursor);
  more_->hide();
  menu_->setObjectName("more_menu");
  menu_->setStyleSheet(QStringLiteral("QMenu{background:#FFFFFF;border:1px solid %1;padding:6px 0;}"
                                      "QMenu::item{padding:8px 24px;color:%2;}"
                                      "QMenu::item:selected{background:%3;color:%4;}"
                                      "QMenu::item:disabled{color:%5;}")
                           .arg(C("line"), C("ink2"), C("accent_soft"), C("ink"), C("muted")));
  connect(more_, &QPushButton::clicked, this,
          [this] { menu_->popup(more_->mapToGlobal(QPoint(0, more_->height()))); });
  // Texts and enabled states as they are when the menu opens.
  connect(menu_, &QMenu::aboutToShow, this, &OverflowBar::fill_menu);
}

OverflowBar::~OverflowBar() {
  // The items are deleted after this part of the row is gone: they must not
  // call back into it.
  for (const Item& i : std::as_const(items_)) {
    i.widget->removeEventFilter(this);
    disconnect(i.widget, nullptr, this, nullptr);
  }
}

void OverflowBar::add(QWidget* item, int keep) {
  // One its owner hid before adding it stays hidden.
  if (item->isHidden() && item->testAttribute(Qt::WA_WState_ExplicitShowHide)) withheld_.insert(item);
  // setParent hides a visible widget, so the owner's own hiding is read before it, and the filter
  // is installed after it so that this hide is not taken for the owner's.
  item->setParent(this);
  item->installEventFilter(this);
  // An item its owner deletes leaves the row.
  connect(item, &QObject::destroyed, this, [this, item] {
    items_.removeIf([item](const Item& i) { return i.widget == item; });
    parked_.remove(item);
    withheld_.remove(item);
    // Queued, so the row is laid out again only after the deletion has run its course.
    QMetaObject::invokeMethod(this, &OverflowBar::arrange, Qt::QueuedConnection);
  });
  items_.append({item, keep, right_});
  // Keep the "更多" button drawn above the items it may sit beside.
  more_->raise();
  updateGeometry();
  // Shown by the placing, unless its owner hid it.
  arrange();
}

// Moves nothing by itself: items added from here on are marked as belonging to the right-hand
// group.
void OverflowBar::add_stretch() { right_ = true; }

void OverflowBar::clear() {
  for (const Item& i : std::as_const(items_)) {
    // Must come before hide(), which the filter would otherwise record as the owner withholding
    // the item.
    i.widget->removeEventFilter(this);
    disconnect(i.widget, nullptr, this, nullptr);
    i.widget->hide();
    // Deferred, because the row may be cleared from inside a click on one of these very buttons.
    i.widget->deleteLater();
  }
  items_.clear();
  parked_.clear();
  withheld_.clear();
  right_ = false;
  drop_entries();
  more_->hide();
  updateGeometry();
}

QList<QAbstractButton*> OverflowBar::in_menu() const {
  QList<QAbstractButton*> out;
  // The cast holds because arrange parks only what may_park accepts, and those are push buttons
  // and tool buttons.
  for (const Item& i : items_)
    if (parked_.contains(i.widget)) out << static_cast<QAbstractButton*>(i.widget);
  return out;
}

bool OverflowBar::placed(const QWidget* w) const { return !withheld_.contains(const_cast<QWidget*>(w)); }

void OverflowBar::set_shown(QWidget* item, bool shown) {
  if (shown) {
    withheld_.remove(item);
  } else {
    withheld_.insert(item);
    parked_.remove(item);
    // Without the flag, the filter would see this hide as the owner's and call set_shown again.
    arranging_ = true;
    item->hide();
    arranging_ = false;
  }
  arrange();
  // arrange refills the menu only if its parked set differs from parked_, and the removal above
  // may already have made the two equal.
  fill_menu();
}

bool OverflowBar::may_park(const QWidget* w) {
  // Check boxes and radio buttons keep their state in sight.
  return qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w);
}

// Polishing first applies the style sheet, whose font and padding affect the hint. For a
// fixed-width item minimum and maximum coincide, so the clamp returns that width whatever the hint
// says.
int OverflowBar::width_of(const QWidget* w) {
  w->ensurePolished();
  return std::clamp(w->sizeHint().width(), w->minimumWidth(), w->maximumWidth());
}

int OverflowBar::height_of(const QWidget* w) {
  w->ensurePolished();
  return std::clamp(w->sizeHint().height(), w->minimumHeight(), w->maximumHeight());
}

int OverflowBar::row_height() const {
  // Counted even while the button is hidden, so the row does not change height when it appears.
  int h = height_of(more_);
  for (const Item& i : items_)
    if (placed(i.widget)) h = std::max(h, height_of(i.widget));
  return h;
}

// Parked items count too: this is the width at which nothing would need the menu.
QSize OverflowBar::sizeHint() const {
  int w = 0;
  int n = 0;
  for (const Item& i : items_)
    if (placed(i.widget)) {
      w += width_of(i.widget);
      ++n;
    }
  return {w + std::max(0, n - 1) * spacing_, row_height()};
}

// The width with every button that can be parked in the menu. A check box of 80, two push buttons,
// a "更多" of 60 and a spacing of 6 give 80 + 60 + 6 = 146.
QSize OverflowBar::minimumSizeHint() const {
  int w = 0;
  int n = 0;
  bool parkable = false;
  for (const Item& i : items_) {
    if (!placed(i.widget)) continue;
    if (may_park(i.widget)) {
      parkable = true;
      continue;
    }
    w += width_of(i.widget);
    ++n;
  }
  if (parkable) {
    w += width_of(more_);
    ++n;
  }
  return {w + std::max(0, n - 1) * spacing_, row_height()};
}

bool OverflowBar::event(QEvent* e) {
  // The row has no QLayout, so a child whose size hint changed is noticed only through this event.
  if (e->type() == QEvent::LayoutRequest) {
    updateGeometry();
    arrange();
    return true;
  }
  return QWidget::event(e);
}

bool OverflowBar::eventFilter(QObject* watched, QEvent* e) {
  auto* w = static_cast<QWidget*>(watched);
  if (!arranging_ && e->type() == QEvent::HideToParent) {
    // Its owner hid it: it leaves the row and the menu alike.
    set_shown(w, false);
  } else if (!arranging_ && e->type() == QEvent::ShowToParent && withheld_.contains(w)) {
    set_shown(w, true);
  }
  return QWidget::eventFilter(watched, e);
}

void OverflowBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  arrange();
}

void OverflowBar::arrange() {
  if (arranging_) return;
  arranging_ = true;
  // Clears the flag on leaving. Until then, the hide and show calls below raise events that would
  // otherwise lead back into this function.
  const struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{arranging_};

  QList<int> shown;  // indices of the items the row places
  QList<int> widths(items_.size(), 0);
  for (int i = 0; i < items_.size(); ++i)
    if (placed(items_[i].widget)) {
      shown << i;
      widths[i] = width_of(items_[i].widget);
    }
  const int more_w = width_of(more_);
  QSet<int> park;
  // Width of the row with the current `park` set. The "更多" button counts as soon as one item is
  // parked.
  const auto needed = [&] {
    int w = 0;
    int n = 0;
    for (int i : shown)
      if (!park.contains(i)) {
        w += widths[i];
        ++n;
      }
    if (!park.isEmpty()) {
      w += more_w;
      ++n;
    }
    return w + std::max(0, n - 1) * spacing_;
  };
  if (needed() > width()) {
    // Lowest `keep` first, and among equals the one nearest the row's end.
    QList<int> candidates;
    for (int i : shown)
      if (may_park(items_[i].widget)) candidates << i;
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
      if (items_[a].keep != items_[b].keep) return items_[a].keep < items_[b].keep;
      return a > b;
    });
    // Measured again after each item, since the first one parked also brings in the button. Three
    // buttons of 100 with spacing 6 need 312; in a row of 300, parking one leaves 200 + 60 + 12 =
    // 272 with a "更多" of 60, and the loop stops.
    for (int i : candidates) {
      park.insert(i);
      if (needed() <= width()) break;
    }
  }

  QSet<QWidget*> parked;
  for (int i : park) parked.insert(items_[i].widget);
  // Compared before parked_ is replaced, so the menu is rebuilt only when its set of items
  // changes.
  const bool menu_changed = parked != parked_;
  parked_ = parked;

  const int h = height();
  const auto place = [&](QWidget* w, int x, int width) {
    const int wh = std::min(h, height_of(w));
    // Centred vertically: an item 34 high in a row of 40 sits at y = 3.
    w->setGeometry(x, (h - wh) / 2, width, wh);
    if (w->isHidden()) w->show();
  };
  int x = 0;
  int right_w = 0;
  bool any_right = false;
  for (int i : shown) {
    QWidget* w = items_[i].widget;
    if (park.contains(i)) {
      w->hide();
      continue;
    }
    // Right-hand items are only measured in this pass, because where they start depends on their
    // total width: 80 and 60 with spacing 6 take 146 and start at 254 in a row of 400.
    if (items_[i].right) {
      right_w += (any_right ? spacing_ : 0) + widths[i];
      any_right = true;
      continue;
    }
    place(w, x, widths[i]);
    x += widths[i] + spacing_;
  }
  const bool more = !park.isEmpty();
  // The "更多" button counts as the last of the right-hand group; if that group is empty, it follows
  // the last left item.
  if (more) right_w += (any_right ? spacing_ : 0) + more_w;
  // The right-hand items end at the right edge, never over the left ones.
  int rx = any_right ? std::max(x, width() - right_w) : x;
  for (int i : shown) {
    if (park.contains(i) || !items_[i].right) continue;
    place(items_[i].widget, rx, widths[i]);
    rx += widths[i] + spacing_;
  }
  if (more) {
    place(more_, rx, more_w);
    more_->raise();
  } else {
    more_->hide();
  }
  if (menu_changed) fill_menu();
}

// The old entries go when control returns to the event loop: the row may
// be rebuilt by the very entry that was chosen (a top tab).
void OverflowBar::drop_entries() {
  for (QAction* a : menu_->actions()) {
    menu_->removeAction(a);
    a->setParent(nullptr);
    a->deleteLater();
  }
}

void OverflowBar::fill_menu() {
  drop_entries();
  menu_->setFont(more_->font());
  for (QAbstractButton* b : in_menu()) {
    QAction* a = menu_->addAction(b->text());
    a->setObjectName(b->objectName());
    a->setToolTip(b->toolTip());
    a->setEnabled(b->isEnabled());
    a->setCheckable(b->isCheckable());
    a->setChecked(b->isChecked());
    // Choosing an entry clicks the hidden button itself, so the handlers its owner connected run
    // as if it stood in the row.
    connect(a, &QAction::triggered, b, [b = QPointer<QAbstractButton>(b)] {
      if (b) b->click();
    });
  }
}

}  // namespace tamsu::client
