// The frame every record dialog shares (title, scrolling body, footer with
// the one primary button), its sizing against the screen and the main page,
// and the field and button helpers the forms are built from.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "client/core/api.h"

class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tamsu::client {

class Workspace;

// "520x680" (blanks ignored, any letter case); 520 × 680 when unreadable.
QSize parse_dialog_size(const QString& text);
// The smallest size a dialog asked for at `prefer` may be shrunk to.
QSize dialog_min_size(const QSize& prefer);

// The size a dialog gets: the preferred size capped by the main page (when
// it is at least 600 × 400) and by the screen, never below `min`.
QSize fit_dialog_size(const QSize& prefer, const QSize& screen, const QSize& main_size,
                      const QSize& min = QSize(420, 320));
// Where a dialog of `size` goes: centred, a little above the middle.
QPoint fit_dialog_position(const QSize& size, const QSize& screen);
// Sizes, places and bounds `win` as the two functions above say; `main` may
// be null. Returns the size given.
QSize fit_dialog_geometry(QWidget* win, QWidget* main, int prefer_w, int prefer_h, int min_w = 420,
                          int min_h = 320);

struct DialogShell {
  QDialog* win = nullptr;
  QFrame* card = nullptr;
  QWidget* body = nullptr;        // inside the scroll area
  QVBoxLayout* layout = nullptr;  // the body's layout, top-aligned
  QWidget* footer = nullptr;      // 64 px, holds the primary button
};

// A modal top-level dialog over the main page, deleted when closed. Shown
// by the caller (show(), never exec()).
DialogShell dialog_shell(Workspace& ws, const QString& title, const QString& size = "520x680",
                         bool fit = true);
// The same over another dialog (a picker over its form): owned by `over`'s
// window, fitted to the main page that window belongs to.
DialogShell dialog_shell_over(QWidget* over, const QString& title, const QString& size = "520x680");

// A field label (12 pt, ink2) and below it a white entry named `key`.
QLineEdit* add_entry(QVBoxLayout* layout, const QString& label, const QString& key, int width = 420);
// A field label and a fixed choice named `key`.
QComboBox* add_choice(QVBoxLayout* layout, const QString& label, const QString& key, const QStringList& items,
                      int width = 420);
// A field label and a choice that also takes a typed value, starting empty.
// Its entry is named `key` too, so that it is read and filled as any entry.
QComboBox* add_editable_choice(QVBoxLayout* layout, const QString& label, const QString& key,
                               const QStringList& items, int width = 420);
// The value `choice` shows (a stored one it does not offer is added first).
void show_choice_value(QComboBox* choice, const QString& value);
// A line under `entry` (added next in `layout`) that says what `rule` finds
// wrong with its text as it is typed or filled, and is hidden otherwise.
// The value is still saved: the line only warns. Named `key` + "_warning".
using FieldRule = std::function<QString(const QString& text)>;
QLabel* add_field_warning(QVBoxLayout* layout, QLineEdit* entry, FieldRule rule);
QLabel* field_label(const QString& text);
// A 13 pt bold accent heading between groups of fields.
QLabel* section_heading(const QString& text);

// The accent button of a dialog: in the footer of `parent`'s dialog shell,
// or at the end of `parent`'s layout when it has no footer. Without a
// command the caller connects the button itself.
QPushButton* primary_button(QWidget* parent, const QString& text, std::function<void()> command = {});

// The whole-number and decimal readings of an entry shared by the forms;
// nothing when the text is not such a number. Empty text is not a number
// either: callers decide what an empty field means.
std::optional<qint64> read_whole(const QString& text);
std::optional<double> read_decimal(const QString& text);
// The text an answer's value shows in an entry ("" for null; whole numbers
// without a decimal point).
QString value_text(const QJsonValue& v);

// Sends a dialog's request (with the dialog as its context) while `button`
// waits: a refusal shows "失败" and keeps the dialog open; success closes it
// and runs `after` when given.
using DialogSend = std::function<void(QObject* context, ApiCallback done)>;
void send_and_close(QDialog* win, QPushButton* button, const DialogSend& send,
                    std::function<void()> after = {});

// A plain form: one entry per (key, label); "保存" sends the trimmed texts
// through `submit`, then closes the form and calls `after`. A refusal shows
// "失败" and keeps the form.
using FormSubmit = std::function<void(const QJsonObject& body, QObject* context, ApiCallback done)>;
QDialog* simple_form(Workspace& ws, const QString& title, const QList<QPair<QString, QString>>& fields,
                     FormSubmit submit, std::function<void()> after);

}  // namespace tamsu::client
