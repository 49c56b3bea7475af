/*
 * Turns a list of field declarations into a working dialog form. The constructor makes one widget
 * for each field and files it under the field's key; fill() writes a record into those widgets,
 * and body() reads them back through the checks into a JSON object. A click on the submit button
 * runs body(), hands the result to the caller's send function, and then either shows the refusal
 * or passes the answer on. Filling, reading and locking choose their handling by the widget's
 * class, the checks by the field's kind.
 */
#include "client/widgets/record_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/widgets/id_pick_field.h"

namespace tamsu::client {

namespace {

// The box sits in a row of its own with a stretch after it, so it stays at the left and does not
// widen with the dialog.
QCheckBox* add_check_box(QVBoxLayout* layout, const QString& text, const QString& key) {
  auto* holder = new QWidget;
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(10, 8, 0, 2);
  auto* box = new QCheckBox(text, holder);
  box->setObjectName(key);
  box->setFont(font_ui(12));
  line->addWidget(box);
  line->addStretch(1);
  layout->addWidget(holder);
  return box;
}

QPlainTextEdit* add_text_box(QVBoxLayout* layout, const QString& label, const QString& key, int width) {
  layout->addWidget(field_label(label));
  auto* box = new QPlainTextEdit;
  box->setObjectName(key);
  box->setFixedHeight(96);
  // Only a largest width is set, so the box can still shrink in a narrow dialog; the height is
  // fixed.
  box->setMaximumWidth(width);
  box->setFont(font_ui(12));
  box->setStyleSheet(
      QStringLiteral(
          "QPlainTextEdit{background:#FFFFFF;color:%1;border:1px solid %2;border-radius:8px;padding:6px;}")
          .arg(C("ink"), C("line")));
  layout->addWidget(box);
  return box;
}

// The refusal of `f`'s value `text` that is not of its kind.
QString bad_value_text(const FormField& f, const QString& text, const QString& fallback) {
  // The field's own wording goes before the fallback. A wording without "%1" is used as it stands,
  // since arg() needs a marker to fill.
  const QString pattern = f.bad_value.isEmpty() ? fallback : f.bad_value;
  return pattern.contains("%1") ? pattern.arg(text) : pattern;
}

bool is_text_kind(FormField::Kind kind) {
  return kind == FormField::Kind::line || kind == FormField::Kind::multi_line;
}

}  // namespace

QString field_heading(const QString& label) {
  // The cut comes before the star is removed, so "小组名称*(必填)" becomes "小组名称*" and then "小组名称". Both
  // the ASCII and the full-width bracket end the heading; a label that starts with a bracket is
  // not cut there, as nothing would be left.
  QString h = label;
  for (const QChar open : {QChar('('), QChar(0xFF08)}) {
    const qsizetype at = h.indexOf(open);
    if (at > 0) h = h.left(at);
  }
  h.remove('*');
  return h.trimmed();
}

RecordForm::RecordForm(const DialogShell& shell, QList<FormField> fields)
    : QObject(shell.win), shell_(shell), fields_(std::move(fields)) {
  // Runs over the member, because the parameter has been moved from. Keys must be unique: a second
  // field with the same key would replace the first one's widget in the map.
  for (const FormField& f : fields_) widgets_.insert(f.key, add_field(f));
  message_ = new QLabel;
  message_->setObjectName("form_message");
  message_->setWordWrap(true);
  message_->setFont(font_ui(12));
  message_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("danger")));
  message_->setContentsMargins(10, 10, 10, 2);
  message_->hide();
  shell_.layout->addWidget(message_);
}

QWidget* RecordForm::add_field(const FormField& f) {
  QVBoxLayout* layout = shell_.layout;
  QWidget* w = nullptr;
  switch (f.kind) {
    case FormField::Kind::choice: {
      auto* choice = add_choice(layout, f.label, f.key, f.choices, f.width);
      // A combo box has no read-only mode, so it is disabled instead; the same goes for the check
      // box below.
      choice->setEnabled(!f.read_only);
      w = choice;
      break;
    }
    case FormField::Kind::check: {
      auto* box = add_check_box(layout, f.label, f.key);
      box->setEnabled(!f.read_only);
      w = box;
      break;
    }
    case FormField::Kind::multi_line: {
      auto* box = add_text_box(layout, f.label, f.key, f.width);
      box->setReadOnly(f.read_only);
      w = box;
      break;
    }
    case FormField::Kind::id: {
      // The assertion stops debug builds only; in a release build a field without a picker falls
      // back to the household one instead of following a null pointer.
      Q_ASSERT(f.pick);
      IdPickField* pick = add_id_pick(layout, f.label, f.key, f.pick ? *f.pick : household_pick());
      // The picker is allowed at least 420 pixels: a width of 300 gives 420, a width of 600 stays
      // 600.
      pick->setMaximumWidth(std::max(f.width, 420));
      pick->set_read_only(f.read_only);
      w = pick;
      break;
    }
    // Lines, numbers and dates share this plain entry; what sets a number or a date apart is
    // checked in value_of().
    default: {
      QLineEdit* entry = add_entry(layout, f.label, f.key, f.width);
      if (f.max_length > 0) entry->setMaxLength(f.max_length);
      if (f.kind == FormField::Kind::date) entry->setPlaceholderText("YYYY-MM-DD");
      entry->setReadOnly(f.read_only);
      if (f.warn) add_field_warning(layout, entry, f.warn);
      w = entry;
    }
  }
  return w;
}

void RecordForm::fill(const QJsonObject& record) {
  for (const FormField& f : fields_) {
    // A key that is absent leaves the widget alone, whereas a key present with null goes on to be
    // written.
    if (!record.contains(f.key)) continue;
    const QJsonValue v = record.value(f.key);
    QWidget* w = widgets_.value(f.key);
    if (auto* pick = qobject_cast<IdPickField*>(w)) {
      pick->set_id(id_of(v));
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
      // The strings "0" and "false" count as unticked, on top of whatever truthy() rejects.
      box->setChecked(truthy(v) && v != QJsonValue("0") && v != QJsonValue("false"));
    } else if (auto* choice = qobject_cast<QComboBox*>(w)) {
      // findText matches the whole text by default and gives -1 when there is no such entry; the
      // current choice then stays.
      const int at = choice->findText(value_text(v));
      if (at >= 0) choice->setCurrentIndex(at);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
      text->setPlainText(value_text(v));
    } else if (auto* entry = qobject_cast<QLineEdit*>(w)) {
      QString t = value_text(v);
      // A date-time answered for a date field shows its day.
      if (f.kind == FormField::Kind::date && t.size() > 10 && t.at(10) == ' ') t = t.left(10);
      entry->setText(t);
    }
  }
}

// A check box has no text and would come out empty here, so value_of() deals with it before
// calling this.
QString RecordForm::raw_text(const FormField& f) const {
  QWidget* w = widgets_.value(f.key);
  // Takes what stands in the entry, so that typed text which is no number reaches the id check and
  // can be quoted in the refusal.
  if (auto* pick = qobject_cast<IdPickField*>(w)) return pick->entry()->text().trimmed();
  if (auto* choice = qobject_cast<QComboBox*>(w)) return choice->currentText().trimmed();
  if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText().trimmed();
  if (auto* entry = qobject_cast<QLineEdit*>(w)) return entry->text().trimmed();
  return {};
}

QJsonValue RecordForm::value_of(const FormField& f, QString* refusal) const {
  // The cast relies on add_field() making a QCheckBox for this kind. A check box always has a
  // value, so `required` has no effect on it.
  if (f.kind == FormField::Kind::check) return static_cast<QCheckBox*>(widgets_.value(f.key))->isChecked();
  const QString t = raw_text(f);
  const QString heading = field_heading(f.label);
  if (t.isEmpty()) {
    if (f.required) {
      *refusal = (f.kind == FormField::Kind::choice ? "请选择" : "请填写") + heading;
      return {};
    }
    // Reached only by optional fields, as a required one has already been refused. Without a given
    // value, an empty line sends "" and an empty number, date or id sends null.
    if (f.when_empty) return *f.when_empty;
    return is_text_kind(f.kind) || f.kind == FormField::Kind::choice ? QJsonValue("")
                                                                     : QJsonValue(QJsonValue::Null);
  }
  // A one-line entry already stops at its limit while typing; a text box has no such limit, so
  // this is where its length is held. size() counts UTF-16 units, so a character outside the basic
  // plane counts as two.
  if (f.max_length > 0 && t.size() > f.max_length) {
    *refusal = QStringLiteral("「%1」最多 %2 个字").arg(heading).arg(f.max_length);
    return {};
  }
  switch (f.kind) {
    case FormField::Kind::id: {
      // Ids start at 1: "12" is sent as the number 12, while "0" is refused like text that is no
      // number.
      if (const auto v = read_whole(t); v && *v > 0) return *v;
      *refusal = bad_value_text(f, t, "「" + heading + "」请填写数字编号：%1");
      return {};
    }
    case FormField::Kind::number: {
      if (f.decimals) {
        if (const auto v = read_decimal(t)) return *v;
        *refusal = bad_value_text(f, t, "「" + heading + "」请填写数字：%1");
        return {};
      }
      if (const auto v = read_whole(t)) return *v;
      *refusal = bad_value_text(f, t, "「" + heading + "」请填写整数：%1");
      return {};
    }
    case FormField::Kind::date: {
      // The QDate serves only as a check, which turns down days such as "2023-02-30"; the text
      // itself is what is sent.
      if (QDate::fromString(t, "yyyy-MM-dd").isValid()) return t;
      *refusal = bad_value_text(f, t, "「" + heading + "」请按 YYYY-MM-DD 填写日期：%1");
      return {};
    }
    default:
      return t;
  }
}

std::optional<QJsonObject> RecordForm::body() {
  QJsonObject out;
  for (const FormField& f : fields_) {
    QString refusal;
    const QJsonValue v = value_of(f, &refusal);
    // A non-empty refusal is the only sign of failure, since a null value may be a proper answer.
    // The first failing field in form order ends the run, so one message is shown at a time.
    if (!refusal.isEmpty()) {
      say(refusal);
      return std::nullopt;
    }
    out.insert(f.key, v);
  }
  // Clears the message of an earlier attempt once all the fields pass; boxes leave nothing behind
  // to clear.
  if (!in_box_) say({});
  return out;
}

void RecordForm::set_read_only(bool read_only) {
  read_only_ = read_only;
  for (const FormField& f : fields_) {
    // A field declared read-only stays locked even after set_read_only(false).
    const bool fixed = read_only || f.read_only;
    QWidget* w = widgets_.value(f.key);
    if (auto* pick = qobject_cast<IdPickField*>(w))
      pick->set_read_only(fixed);
    else if (auto* entry = qobject_cast<QLineEdit*>(w))
      entry->setReadOnly(fixed);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
      text->setReadOnly(fixed);
    else
      w->setEnabled(!fixed);
  }
  // The button may not exist yet; add_submit() reads read_only_ itself, so the two calls work in
  // either order.
  if (submit_) submit_->setVisible(!read_only);
}

void RecordForm::say(const QString& text) {
  if (in_box_) {
    // An empty text means "clear the line", which has no counterpart in a box, so none is opened.
    if (!text.isEmpty()) ui().error(shell_.win, "失败", text);
    return;
  }
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

// isVisible() also needs the window to be showing, so the result is empty while the dialog is
// hidden, even if a text is set.
QString RecordForm::message() const { return message_->isVisible() ? message_->text() : QString(); }

QPushButton* RecordForm::add_submit(const QString& text, Send send,
                                    std::function<void(const ApiResult&)> done) {
  // One button is remembered, and both the click handler and set_read_only() act on it, so a form
  // has a single submit button.
  submit_ = primary_button(shell_.footer, text);
  submit_->setVisible(!read_only_);
  connect(submit_, &QPushButton::clicked, this, [this, send = std::move(send), done = std::move(done)] {
    // Hiding the button does not stop a click() made from code, so the state is tested again here.
    if (read_only_) return;
    const auto b = body();
    if (!b) return;
    // Disabled before sending, so that a second click cannot send the body twice, and so that an
    // answer arriving at once can still enable it again.
    submit_->setEnabled(false);
    // `done` is copied into the callback rather than moved, because the handler may run again
    // after a refusal.
    send(*b, shell_.win, [this, done](const ApiResult& r) {
      if (!r.ok) {
        submit_->setEnabled(true);
        return say(r.error);
      }
      // On success the button is left disabled; `done` decides what happens to the dialog next.
      done(r);
    });
  });
  return submit_;
}

}  // namespace tamsu::client
