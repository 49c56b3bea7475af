// The keyboard habits of the program's windows, set in two places: Enter on
// a focused button presses it on every window (Qt presses only the buttons
// of dialogs), and every record dialog opens with its first field focused,
// lets Tab leave a multi-line field, presses on Enter only the button that
// has the focus, and asks before Esc throws away what the user changed.
#pragma once

class QApplication;
class QDialog;
class QLineEdit;
class QWidget;

namespace tamsu::client {

// Once at start, before the first window.
void install_key_habits(QApplication& app);

// The record-dialog habits on `win` (the dialog shell sets them on every
// dialog it makes). They take hold when the dialog is shown.
void install_dialog_habits(QDialog* win);
// Fields built after the dialog was shown (a body filled once its data
// arrived) get the same habits; the first field takes the focus unless a
// field or a button has it already.
void adopt_new_fields(QDialog* win);

// A search entry of a dialog: what is typed there is no change to the form.
void mark_search_field(QLineEdit* entry);

// Whether the user changed a field of `win` since it was filled: typed into
// an entry or a text box, picked a choice, ticked a box.
bool has_unsaved_changes(const QDialog* win);

// Focuses the first field of `root` in tab order that the user can change;
// false when there is none.
bool focus_first_field(QWidget* root);

}  // namespace tamsu::client
