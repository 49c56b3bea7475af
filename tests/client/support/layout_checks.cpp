/*
 * Measures live widgets and reports in words what a user would see cut off, overlapping or out of
 * place. layout_faults walks the visible buttons and labels of one window: shown_part works out
 * how much of each its ancestors let through, and the shortfall helpers compare the width a text
 * needs with the width the style leaves it. window_faults looks at the window as a whole against
 * its screen and its own minimum size. An empty list means nothing was found. The widgets have to
 * be shown and laid out beforehand, as hidden ones are skipped.
 */
#include "tests/client/support/layout_checks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

namespace tamsu::testing {

namespace {

// Global coordinates make widgets with different parents comparable.
QRect global_rect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The nearest ancestor with an object name, for telling where a widget is.
QString place_of(const QWidget* w) {
  // Names starting with qt_ are given by Qt to its inner widgets and would not help to find the
  // place.
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (!p->objectName().isEmpty() && !p->objectName().startsWith("qt_")) return p->objectName();
  return "window";
}

QString describe(const QWidget* w) {
  QString text;
  if (const auto* b = qobject_cast<const QAbstractButton*>(w))
    text = b->text();
  else if (const auto* l = qobject_cast<const QLabel*>(w))
    text = l->text();
  return QStringLiteral("%1#%2「%3」 in %4")
      .arg(w->metaObject()->className(), w->objectName(), text.left(40), place_of(w));
}

// The part of `w` its ancestors leave on screen, and whether a part that
// is cut off cannot be scrolled to either.
struct Shown {
  QRect rect;
  bool cut_for_good = false;
};

// Clips the widget's rectangle by each ancestor up to its window. A button 200 px wide that starts
// 150 px into a plain panel of 300 px keeps 150 px and counts as cut for good; inside a scrolling
// area it does not, provided that area can scroll sideways.
Shown shown_part(const QWidget* w) {
  Shown s{global_rect(w), false};
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    const QRect before = s.rect;
    s.rect &= global_rect(p);
    if (s.rect == before) {
      // A window is not clipped by its parent, so the walk ends there.
      if (p->isWindow()) break;
      continue;
    }
    // Cut by a scrolling area: fine in a direction it scrolls in.
    const auto* area =
        p->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(p->parentWidget()) : nullptr;
    // Content is clipped by the viewport, not by the scroll area around it, so the test is whether
    // this ancestor is a viewport.
    if (area && area->viewport() == p) {
      const bool cut_across = s.rect.width() < before.width();
      const bool cut_down = s.rect.height() < before.height();
      const QScrollBar* h = area->horizontalScrollBar();
      const QScrollBar* v = area->verticalScrollBar();
      // Each direction needs its own scroll bar, shown and with a range; a vertical bar does not
      // help a widget cut at its right edge.
      if ((cut_across && !(h->isVisible() && h->maximum() > 0)) ||
          (cut_down && !(v->isVisible() && v->maximum() > 0)))
        s.cut_for_good = true;
    } else {
      s.cut_for_good = true;
    }
    if (p->isWindow()) break;
  }
  if (s.rect.isEmpty()) s.cut_for_good = false;  // scrolled out of sight
  return s;
}

int widest_line(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  // A line break starts a new line on the widget, so the longest line decides the width, not the
  // sum of them.
  for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

int icon_room(const QAbstractButton* b) { return b->icon().isNull() ? 0 : b->iconSize().width() + 4; }

// How much of its width the text of `b` lacks; 0 when it fits.
int text_shortfall(const QAbstractButton* b) {
  const QString text = b->text();
  if (text.isEmpty()) return 0;
  const QFontMetrics fm(b->font());
  // A doubled ampersand is drawn as one, so it is measured as one.
  const int need = widest_line(fm, QString(text).replace("&&", "&")) + icon_room(b);
  QStyle* style = b->style();
  if (const auto* push = qobject_cast<const QPushButton*>(b)) {
    // The widget's own initStyleOption is protected, so the option is filled by hand. The features
    // matter because a style may leave a different contents rectangle for flat, default or menu
    // buttons.
    QStyleOptionButton opt;
    opt.initFrom(push);
    opt.features = QStyleOptionButton::None;
    if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
    if (push->menu()) opt.features |= QStyleOptionButton::HasMenu;
    if (push->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    opt.text = text;
    opt.icon = push->icon();
    opt.iconSize = push->iconSize();
    int room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, push).width();
    // The menu arrow takes its room from the text.
    if (push->menu()) room -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, push);
    return std::max(0, need - room);
  }
  if (const auto* tool = qobject_cast<const QToolButton*>(b)) {
    // No text is drawn in this mode, so none can be cut.
    if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return 0;
    QStyleOptionToolButton opt;
    opt.initFrom(tool);
    opt.text = text;
    opt.toolButtonStyle = tool->toolButtonStyle();
    opt.icon = tool->icon();
    opt.iconSize = tool->iconSize();
    // Works the other way round from push buttons: the style says how wide a button with this
    // content would be, and that is compared with the real width.
    const QSize sz = style->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(need, fm.height()), tool);
    return std::max(0, sz.width() - tool->width());
  }
  if (const auto* check = qobject_cast<const QCheckBox*>(b)) {
    QStyleOptionButton opt;
    opt.initFrom(check);
    opt.text = text;
    // The contents rectangle leaves out the check mark's box, so only the room beside it counts.
    return std::max(0, need - style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check).width());
  }
  if (const auto* radio = qobject_cast<const QRadioButton*>(b)) {
    QStyleOptionButton opt;
    opt.initFrom(radio);
    opt.text = text;
    return std::max(0, need - style->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio).width());
  }
  // Other kinds of button are measured by the width they ask for themselves.
  return std::max(0, b->sizeHint().width() - b->width());
}

// How much width the one-line text of `l` lacks; 0 when it fits or when
// the label wraps or shows no plain text.
int label_shortfall(const QLabel* l) {
  const QString text = l->text();
  if (text.isEmpty() || l->wordWrap()) return 0;
  // Markup would be measured as if its tags were letters, so such labels are left out.
  if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
    return 0;
  // The margin applies on both sides. The indent is -1 unless set, and without the lower bound of
  // 0 that would add a pixel: 100 px of contents with a margin of 2 leave 96.
  const int room = l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent());
  return std::max(0, widest_line(QFontMetrics(l->font()), text) - room);
}

}  // namespace

QStringList layout_faults(QWidget* root) {
  QStringList faults;
  struct Placed {
    const QAbstractButton* button;
    QRect rect;
  };
  QList<Placed> placed;
  for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    // findChildren also returns the contents of dialogs parented below root, which belong to
    // another window.
    if (!b->isVisible() || b->window() != root->window()) continue;
    const Shown s = shown_part(b);
    if (s.rect.isEmpty()) continue;
    if (s.cut_for_good)
      faults << QStringLiteral("%1 is cut off: %2 of %3 px wide shown")
                    .arg(describe(b))
                    .arg(s.rect.width())
                    .arg(b->width());
    if (const int short_by = text_shortfall(b))
      faults << QStringLiteral("%1 is %2 px too narrow for its text").arg(describe(b)).arg(short_by);
    // The visible part is kept, so two buttons that meet only where one is clipped away do not
    // count as overlapping.
    placed.append({b, s.rect});
  }
  for (qsizetype i = 0; i < placed.size(); ++i)
    for (qsizetype j = i + 1; j < placed.size(); ++j) {
      const auto& a = placed[i];
      const auto& c = placed[j];
      if (a.button->isAncestorOf(c.button) || c.button->isAncestorOf(a.button)) continue;
      if (a.rect.intersects(c.rect))
        faults << QStringLiteral("%1 overlaps %2").arg(describe(a.button), describe(c.button));
    }
  for (const QLabel* l : root->findChildren<QLabel*>()) {
    if (!l->isVisible() || l->window() != root->window()) continue;
    if (l->text().isEmpty()) continue;
    const Shown s = shown_part(l);
    if (s.rect.isEmpty()) continue;
    // A label gets at most one line here: a text too wide for its label is named before the label
    // being cut off.
    if (const int short_by = label_shortfall(l))
      faults << QStringLiteral("%1 is %2 px too narrow for its text").arg(describe(l)).arg(short_by);
    else if (s.cut_for_good && !l->wordWrap())
      faults << QStringLiteral("%1 is cut off: %2 of %3 px wide shown")
                    .arg(describe(l))
                    .arg(s.rect.width())
                    .arg(l->width());
  }
  return faults;
}

QStringList window_faults(QWidget* window) {
  QStringList faults;
  QScreen* screen = window->screen();
  if (!screen) return {QStringLiteral("%1 has no screen").arg(window->windowTitle())};
  const QRect room = screen->availableGeometry();
  // The frame with its title bar has to fit too, so this is not the size of the contents alone.
  const QRect at = window->frameGeometry();
  if (at.width() > room.width() || at.height() > room.height())
    faults << QStringLiteral("「%1」 is %2 × %3 on a screen of %4 × %5")
                  .arg(window->windowTitle())
                  .arg(at.width())
                  .arg(at.height())
                  .arg(room.width())
                  .arg(room.height());
  else if (!room.contains(at))
    faults << QStringLiteral("「%1」 stands partly off its screen").arg(window->windowTitle());
  // Contents squeezed below what they need overlap each other.
  const QSize least = window->minimumSizeHint();
  // A window without a layout gives an invalid hint and is not judged. The hint covers the
  // contents without the frame, hence width() and height() here.
  if (least.isValid() && (least.width() > window->width() || least.height() > window->height()))
    faults << QStringLiteral("「%1」 needs %2 × %3 but has %4 × %5")
                  .arg(window->windowTitle())
                  .arg(least.width())
                  .arg(least.height())
                  .arg(window->width())
                  .arg(window->height());
  return faults;
}

}  // namespace tamsu::testing
