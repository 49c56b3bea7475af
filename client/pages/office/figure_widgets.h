// The pieces the office pages are drawn from: plain labels, buttons, white
// cards and transparent scrolling pages, a frame that can be clicked, and the
// bar rows of the dashboard and the analytics screen.
#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tamsu::client {

// A label in `font` and `color` on no background of its own.
QLabel* text_label(const QString& text, const QFont& font, const QString& color, QWidget* parent = nullptr);
// A toolbar button named `name` in one of the shared styles.
QPushButton* tool_button(const QString& text, const QString& name, const QString& style, QWidget* parent);
// A white card named `name` with a line border and `radius` corners; its
// column (margins 12/10) in `column`.
QFrame* white_card(const QString& name, int radius, QVBoxLayout*& column, QWidget* parent = nullptr);
// A frameless, transparent scroll area over a transparent content widget;
// the content's column in `column`.
QScrollArea* transparent_scroll(QVBoxLayout*& column, QWidget* parent);
// Takes every item from `layout` after the first `keep`; their widgets go
// when control returns to the event loop (one may be the sender of the
// click that rebuilds them).
void clear_layout(QLayout* layout, int keep = 0);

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
