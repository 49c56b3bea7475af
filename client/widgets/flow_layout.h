// A layout that sets its widgets side by side and starts a new line when the
// next one would not fit, each line filled to the full width. Chips of a
// person card sit in one: an identity number needs more room than a gender.
#pragma once

#include <QLayout>
#include <QList>

namespace tamsu::client {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QList<QLayoutItem*> items_;
  // Places the items in `rect` (only measures when !apply); the height used.
  int arrange(const QRect& rect, bool apply) const;
};

}  // namespace tamsu::client
