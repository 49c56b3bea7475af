// A row of buttons and fields that keeps to its width. What does not fit
// goes into the menu of a "更多" button at the end of the row: buttons
// leave the row from its end backwards, those added with a higher `keep`
// last; fields and labels always stay. The split is made again whenever
// the row's width or an item's size changes (a page label's new text).
// A button in the menu stays a hidden child of the row with its object
// name; its menu entry clicks it, so that it runs with its own checks.
#pragma once

#include <QList>
#include <QSet>
#include <QWidget>

class QAbstractButton;
class QMenu;
class QPushButton;

namespace tamsu::client {

class OverflowBar : public QWidget {
  Q_OBJECT
 public:
  explicit OverflowBar(QWidget* parent = nullptr, int spacing = 8);
  ~OverflowBar() override;

  // Appends `item` to the row (reparented to it). Buttons may go into the
  // menu; among them, a higher `keep` stays in the row longer.
  void add(QWidget* item, int keep = 0);
  // The items added after this sit at the row's right edge.
  void add_stretch();
  // Takes every item out of the row and deletes it.
  void clear();
  // Hides an item from the row and the menu, or gives it back. An item's
  // own hide() and show() do the same, except while it is under "更多"
  // (where it is hidden already): there only this is seen.
  void set_shown(QWidget* item, bool shown);

  QPushButton* more_button() const { return more_; }
  QMenu* more_menu() const { return menu_; }
  // The buttons now in the menu, in row order.
  QList<QAbstractButton*> in_menu() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Item {
    QWidget* widget = nullptr;
    int keep = 0;
    bool right = false;  // after the stretch
  };
  QList<Item> items_;
  bool right_ = false;
  int spacing_;
  QPushButton* more_;
  QMenu* menu_;
  QSet<QWidget*> parked_;    // hidden by the row, listed in the menu
  QSet<QWidget*> withheld_;  // hidden by their owner
  bool arranging_ = false;

  // An item the row places (in the row or the menu): not one its owner
  // hid.
  bool placed(const QWidget* w) const;
  static bool may_park(const QWidget* w);
  static int width_of(const QWidget* w);
  static int height_of(const QWidget* w);
  int row_height() const;
  void arrange();
  void fill_menu();
  void drop_entries();
};

}  // namespace tamsu::client
