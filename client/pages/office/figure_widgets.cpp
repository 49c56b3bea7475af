/*
 * Supplies the small widgets the office pages are put together from, and draws figures as rows of
 * horizontal bars. bar_rows is where the pieces meet: it finds the largest value, sizes a Bar for
 * each item with bar_length, writes the number with figure_text and wraps the row in a
 * ClickableFrame when the item leads somewhere. Helpers that make a container return the frame and
 * hand its column layout back through a reference parameter, which the caller then fills.
 */
#include "client/pages/office/figure_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "client/core/palette.h"

namespace tamsu::client {

QLabel* text_label(const QString& text, const QFont& font, const QString& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(color));
  return l;
}

QPushButton* tool_button(const QString& text, const QString& name, const QString& style, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QFrame* white_card(const QString& name, int radius, QVBoxLayout*& column, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(name);
  // The rule names the card by its object name, because a bare QFrame rule would also reach the
  // labels inside it: QLabel is a QFrame, and style sheets apply to children.
  card->setStyleSheet(QStringLiteral("QFrame#%1{background:#FFFFFF;border:1px solid %2;border-radius:%3px;}")
                          .arg(name, C("line"))
                          .arg(radius));
  column = new QVBoxLayout(card);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(4);
  return card;
}

QScrollArea* transparent_scroll(QVBoxLayout*& column, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet("QScrollArea{background:transparent;border:none;}");
  // Has no parent yet; setWidget below makes the scroll area its owner. Its layout has to be in
  // place before that call for the content to show.
  auto* content = new QWidget;
  content->setObjectName("scroll_content");
  content->setStyleSheet("QWidget#scroll_content{background:transparent;}");
  column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

void clear_layout(QLayout* layout, int keep) {
  while (layout->count() > keep) {
    // Taking an item moves the later ones down, so the same index is used each time. With 5 items
    // and `keep` 2, index 2 is taken three times.
    QLayoutItem* item = layout->takeAt(keep);
    if (QWidget* w = item->widget()) {
      // Hidden at once, since deleteLater would leave it visible beside its replacement until the
      // event loop runs. Deleting the item below does not delete the widget.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent) {}

void ClickableFrame::set_clickable(bool on) {
  clickable_ = on;
  setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ClickableFrame::mousePressEvent(QMouseEvent* e) {
  // Whether the frame leads somewhere is settled at the press; the release looks only at this
  // flag.
  pressed_ = clickable_ && e->button() == Qt::LeftButton;
  QFrame::mousePressEvent(e);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* e) {
  const bool was = pressed_;
  pressed_ = false;
  QFrame::mouseReleaseEvent(e);
  // Emitted last, after the flag is reset and the base class has run, because a slot may rebuild
  // the row this frame belongs to.
  if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

// With a span of 220, a largest value of 200 and a shortest length of 8, the value 50 gets 55
// pixels, while 2 works out at 2 pixels and is raised to 8. Negative values count as 0, and the
// floor of 1 under `largest` avoids dividing by zero.
int bar_length(double value, double largest, int span, int shortest) {
  const double top = std::max(1.0, largest);
  const double v = std::max(0.0, value);
  return std::max(shortest, static_cast<int>(span * v / top));
}

Bar::Bar(int span, int height, int length, const QColor& bar, const QColor& track, QWidget* parent)
    : QWidget(parent), length_(std::min(length, span)), bar_(bar), track_(track) {
  setFixedSize(span, height);
}

void Bar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The track goes first, so that the bar is painted over it.
  p.fillRect(rect(), track_);
  p.fillRect(QRect(0, 0, length_, height()), bar_);
}

BarStyle BarStyle::dashboard(bool compact) {
  BarStyle s;
  s.label_width = compact ? 64 : 80;
  s.span = compact ? 120 : 220;
  s.value_width = compact ? 56 : 70;
  s.bar_height = 12;
  s.shortest = 8;
  s.label_color = C("ink2");
  s.bar_color = C("accent");
  s.track_color = C("line");
  s.value_color = C("ink");
  s.link_color = C("accent");
  s.font_size = compact ? 9 : 10;
  return s;
}

QString figure_text(double v) {
  // The limit of 1e15 keeps the conversion to qint64 in range and exact. Infinite, undefined and
  // larger values take the decimal form below: 12 prints as "12", 12.5 as "12.5".
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    return QString::number(static_cast<qint64>(v));
  return QString::number(v, 'f', 1);
}

QWidget* bar_rows(const QList<BarItem>& items, const BarStyle& style, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  // A first pass finds the largest value, so that all rows share one scale: 10 and 40 on a span of
  // 220 give bars of 55 and 220 pixels.
  double largest = 1;
  for (const BarItem& it : items) largest = std::max(largest, it.value);
  for (const BarItem& it : items) {
    auto* row = new ClickableFrame(box);
    row->setObjectName("bar_" + it.label);
    row->setStyleSheet("background:transparent;");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 1, 0, 1);
    line->setSpacing(8);
    auto* label = text_label(it.label, font_ui(style.font_size), style.label_color, row);
    label->setFixedWidth(style.label_width);
    auto* bar =
        new Bar(style.span, style.bar_height, bar_length(it.value, largest, style.span, style.shortest),
                QColor(style.bar_color), QColor(style.track_color), row);
    QString text = it.value_text.isEmpty() ? figure_text(it.value) : it.value_text;
    // A value of 12 with a ratio of 34.5 reads "12  34.5%".
    if (it.ratio) text += "  " + QString::number(*it.ratio, 'f', 1) + "%";
    auto* value = text_label(text, font_ui(style.font_size, bool(it.open)),
                             it.open ? style.link_color : style.value_color, row);
    value->setObjectName("value");
    value->setMinimumWidth(style.value_width);
    line->addWidget(label);
    line->addWidget(bar);
    line->addWidget(value);
    line->addStretch(1);
    if (it.open) {
      row->set_clickable(true);
      // The row is both sender and context, so the connection goes away with it.
      QObject::connect(row, &ClickableFrame::clicked, row, it.open);
    }
    col->addWidget(row);
  }
  return box;
}

}  // namespace tamsu::client
