// Person cards: the framed panel of one resident with click-to-copy chips,
// the reflowing grid that holds many of them, and the copy with its toast.
// Resident cards and household dossiers are built from these.
#pragma once

#include <QFrame>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

#include "client/pages/household/card_layout.h"
#include "client/pages/household/card_texts.h"

class QLabel;
class QPushButton;

namespace tamsu::client {

class Workspace;

// The window the cards sit in, and what their buttons do to it.
struct CardHost {
  Workspace* ws = nullptr;
  QWidget* win = nullptr;
  // After an operation started from a card succeeded: the window's own
  // refresh (a fresh card, or a fresh dossier over this one).
  std::function<void()> refresh;
  // Closes the window and opens that resident's card.
  std::function<void(qint64 resident_id)> open_card;
};

struct PersonCardOptions {
  bool focus = false;     // the card's own person
  bool deceased = false;  // the deceased look whatever the record says
  QString card_no;        // the bank account shown, over the record's
  int width = 300;
  // The land area of the household the card is shown in, which a head's
  // card shows as "户主耕地": the household's record is the one source of
  // the figure (a resident's record has none). Null when unknown.
  QJsonValue land_area;
  CardExtras extras;  // shown when given (the own card)
};

// The style rules of cards, chips, panels and the toast, set once on a
// window that holds them (one sheet, not one per widget).
QString card_style_sheet();
// Panels are measured this much narrower than they are laid out: a line
// that only just fits may wrap when painted.
inline constexpr int kMeasureSlack = 4;

// Which look a card gets: "deceased", "own_head", "own", "head" or "member".
QString card_look(const QJsonObject& person, bool focus, bool deceased);

QFrame* make_person_card(QWidget* parent, const QJsonObject& person, const CardHost& host,
                         const PersonCardOptions& options);

// A chip: label over value; a click copies a value that is worth copying.
class Chip : public QFrame {
  Q_OBJECT
 public:
  Chip(QWidget* parent, const QString& label, const QString& value, QWidget* win);
  bool clickable() const { return clickable_; }
  QString value() const { return value_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString label_, value_;
  QPointer<QWidget> win_;
  bool clickable_ = false;
};

Chip* copyable_field(QWidget* parent, const QString& label, const QString& value, QWidget* win);
// Copies the trimmed text (nothing for blank, "-" or "无") and shows the
// toast at the foot of `host`'s window; "复制失败" when the clipboard refuses.
void copy_to_clipboard(const QString& text, const QString& field_name, QWidget* host);
// A short note at the bottom centre of `win`, gone after 1.4 s.
void show_toast(QWidget* win, const QString& text);

// A grid of person cards, made five per event-loop turn so that a large
// household never holds the window, and laid out again 120 ms after the
// last change of its width (only when its column count or card width
// really change).
class PersonGrid : public QWidget {
  Q_OBJECT
 public:
  struct Entry {
    QJsonObject person;
    PersonCardOptions options;
  };
  PersonGrid(QWidget* parent, QList<Entry> people, CardHost host);

  bool complete() const { return made_ == people_.size(); }
  int card_count() const { return static_cast<int>(cards_.size()); }
  QList<QFrame*> cards() const { return cards_; }
  std::optional<GridShape> shape() const { return shape_; }

 signals:
  // Every card is made and placed.
  void completed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<Entry> people_;
  CardHost host_;
  QList<QFrame*> cards_;
  qsizetype made_ = 0;
  std::optional<GridShape> shape_;
  QHash<QFrame*, QPair<int, int>> heights_;  // card -> (width, height at it)
  QTimer make_timer_;
  QTimer layout_timer_;

  void make_batch();
  // Lays the grid out for its width now; `force` places every card even
  // when the shape is unchanged.
  void layout_cards(bool force);
  void place();
  int card_height(QFrame* card, int width);
};

// A small button of the card styles ("mini", "mini_accent" or "mini_danger").
QPushButton* mini_button(const QString& text, QWidget* parent, const char* role = "mini", int height = 26);

// One "a：b" line as cards and dossiers print it: wrapped, muted or ink.
QLabel* text_line(const QString& text, QWidget* parent = nullptr, bool muted = false, int point_size = 11);

}  // namespace tamsu::client
