// The pieces the figure pages are drawn from: a frame that can be clicked,
// the dashboard's figure card and the bar rows of the dashboard and the
// analytics screen.
#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tamsu::client {

// A frame that says when it was clicked (released over it with the left
// button); a pointing hand while it leads somewhere.
class ClickableFrame : public QFrame {
  Q_OBJECT
 public:
  explicit ClickableFrame(QWidget* parent = nullptr);
  void set_clickable(bool on);
  bool clickable() const { return clickable_; }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool clickable_ = false;
  bool pressed_ = false;
};

// The length of a bar: the largest value (taken as at least 1) spans `span`
// pixels, a value v gets int(span × v ÷ largest) pixels, never fewer than
// `shortest`.
int bar_length(double value, double largest, int span, int shortest);

// A bar on its track: `length` pixels of `bar` over `span` pixels of
// `track`.
class Bar : public QWidget {
 public:
  Bar(int span, int height, int length, const QColor& bar, const QColor& track, QWidget* parent = nullptr);
  int length() const { return length_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int length_;
  QColor bar_, track_;
};

struct BarItem {
  QString label{};
  double value = 0;
  // Written after the value when given: "  " + ratio + "%".
  std::optional<double> ratio{};
  // The value's text when it is not the number itself.
  QString value_text{};
  std::function<void()> open{};  // none: the row leads nowhere
};

struct BarStyle {
  int label_width = 80;
  int span = 220;
  int value_width = 70;
  int bar_height = 12;
  int shortest = 8;
  QString label_color, bar_color, track_color, value_color, link_color;
  int font_size = 10;

  // The dashboard's: compact (64, 120, 56) or full size (80, 220, 70).
  static BarStyle dashboard(bool compact);
};

// One row per item (label, bar, value); rows with `open` are clickable
// frames named "bar_<label>".
QWidget* bar_rows(const QList<BarItem>& items, const BarStyle& style, QWidget* parent = nullptr);

// The number as the figures print it: whole numbers without a point, others
// to one decimal.
QString figure_text(double v);

}  // namespace tamsu::client
