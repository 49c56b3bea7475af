// A record dialog declared by its fields: the entries in a dialog shell,
// filled from a record, checked and turned into the request body, read-only
// for those who may only look, with one message line under the fields for a
// field check or the service's refusal.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "client/core/api.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/pick_kinds.h"

class QLabel;
class QPushButton;
class QWidget;

namespace tamsu::client {

struct FormField {
  enum class Kind {
    line,        // a one-line entry: its trimmed text
    number,      // an entry of a whole number (or a decimal one with `decimals`)
    date,        // an entry of a "YYYY-MM-DD" date
    choice,      // a fixed choice: the chosen text
    multi_line,  // a text box: its trimmed text
    check,       // a check box: true or false
    id,          // a record's id with its picker (`pick`): a whole number
  };

  QString label{};  // "小组名称*"; check: the box's text
  QString key{};    // the body's field and the widget's object name
  Kind kind = Kind::line;
  bool required = false;   // an empty value is refused: "请填写…" ("请选择…")
  bool read_only = false;  // shown, never changed; still sent
  int max_length = 0;      // line, number, date, multi-line: characters; 0 for none
  bool decimals = false;   // number: a decimal rather than a whole number
  QStringList choices{};   // choice: the values, the first chosen at first
  // What an empty field sends: "" for text, null for a number or a date
  // unless given.
  std::optional<QJsonValue> when_empty{};
  // The refusal of a value that is not of the field's kind ("%1" is the
  // text); "「label」请填写整数：%1" and the like when empty.
  QString bad_value{};
  int width = 420;  // the widget's largest width in pixels
  // line: a warning shown under the entry while its text breaks a rule the
  // service lets pass (the value is still sent).
  FieldRule warn{};
  // id: the records it points at (household_pick() and the others of
  // client/widgets/pick_kinds.h).
  const PickKind* pick = nullptr;
};

// What the label says without its marks: "小组名称*" → "小组名称",
// "排序(数字越小越靠前)" → "排序".
QString field_heading(const QString& label);

class RecordForm : public QObject {
  Q_OBJECT
 public:
  // Puts the fields, then the message line, into the body of `shell`; the
  // form belongs to the shell's window.
  RecordForm(const DialogShell& shell, QList<FormField> fields);

  const DialogShell& shell() const { return shell_; }
  QWidget* widget(const QString& key) const { return widgets_.value(key); }

  // The fields named in `record` take its values (text of numbers and dates
  // as an answer carries them, a choice only when it offers the value, a
  // check box by truth); the others keep theirs.
  void fill(const QJsonObject& record);
  // The request body: every field under its key. nullopt when a field check
  // fails; the form has then said why.
  std::optional<QJsonObject> body();

  // Read-only (a viewer): no field can be changed and the submit button
  // stays hidden.
  void set_read_only(bool read_only);
  bool read_only() const { return read_only_; }

  // The line under the fields: `text` shows there (empty hides it), or goes
  // to a "失败" box when the form says its refusals in boxes.
  void say(const QString& text);
  QString message() const;
  // The refusals go to a "失败" box over the dialog instead of the line (the
  // habit of the dialogs built before this form).
  void say_in_box(bool in_box) { in_box_ = in_box; }

  // Sends the body to the service.
  using Send = std::function<void(const QJsonObject& body, QObject* context, ApiCallback done)>;
  // The footer's primary button `text`: it builds the body (a failed check
  // sends nothing), stays disabled while `send` runs, says a refusal and
  // comes back; a success runs `done`.
  QPushButton* add_submit(const QString& text, Send send, std::function<void(const ApiResult& ok)> done);

 private:
  DialogShell shell_;
  QList<FormField> fields_;
  QMap<QString, QWidget*> widgets_;
  QLabel* message_ = nullptr;
  QPushButton* submit_ = nullptr;
  bool read_only_ = false;
  bool in_box_ = false;

  QWidget* add_field(const FormField& f);
  QString raw_text(const FormField& f) const;
  // The value `f` sends, or the refusal in `refusal`.
  QJsonValue value_of(const FormField& f, QString* refusal) const;
};

}  // namespace tamsu::client
