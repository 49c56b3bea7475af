/*
 * Shared steps of the household dialogs, from opening over the right window to the clean-up after
 * a change. A dialog is opened by origin_dialog and, where it needs data, filled through
 * load_then, which calls the builder only after a good answer. Entries are read into JSON values
 * that keep blank apart from unreadable. send_from then guards the button while a request runs,
 * and finish closes the dialog, reports, reloads lists and runs the caller's follow-up. The
 * DialogOrigin passed along says which window all of this belongs to.
 */
#include "client/pages/household/household_dialog_kit.h"

#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "client/core/clock.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/input_habits.h"

namespace tamsu::client {

namespace {

// Caps the lines batch_errors returns, so a large failed batch does not flood the message.
constexpr int kShownErrors = 8;

// A wrapped line that asks for the height its text needs at the width it
// has: the dialog body aligns its rows to the top, and such a layout gives a
// row no more than its size hint, which a plain label reckons for a wider
// line.
class Note final : public QLabel {
 public:
  using QLabel::QLabel;
  // heightForWidth gives a usable height only with word wrap on, which body_note sets. At width 0
  // the plain label's hint is used.
  QSize sizeHint() const override {
    const QSize hint = QLabel::sizeHint();
    return {hint.width(), width() > 0 ? heightForWidth(width()) : hint.height()};
  }
  // A minimum width of 0 lets the line wrap instead of holding the dialog wide.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    // Only a new width changes the wrapping. Asking for a new layout on height changes too would
    // answer the layout's own adjustment with another request.
    if (e->size().width() != e->oldSize().width()) updateGeometry();
  }
};

}  // namespace

QWidget* over_of(const DialogOrigin& from) { return from.over ? from.over : from.ws.main_widget(); }

// Passing the window flags on to setParent keeps the dialog a window of its own; without them Qt
// would embed it in the new parent as a plain child widget.
DialogShell origin_dialog(const DialogOrigin& from, const QString& title, const QString& size) {
  DialogShell shell = dialog_shell(from.ws, title, size);
  // Over a card or a dossier window, the dialog belongs to that window: it
  // stays in front of it and goes with it.
  if (from.over && from.over != from.ws.main_widget())
    shell.win->setParent(from.over, shell.win->windowFlags());
  return shell;
}

QLabel* body_note(const QString& text, const QString& color, int point_size) {
  auto* label = new Note(text);
  label->setWordWrap(true);
  label->setFont(font_ui(point_size));
  // Takes three forms: empty means "ink2", text starting with "#" is used as the colour itself,
  // and anything else is looked up in the palette.
  const QString c = color.isEmpty() ? C("ink2") : color.startsWith('#') ? color : C(color);
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(c));
  label->setContentsMargins(10, 8, 10, 2);
  return label;
}

QCheckBox* add_check(QVBoxLayout* layout, const QString& text, const QString& key, bool checked) {
  auto* holder = new QWidget;
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(10, 8, 0, 2);
  auto* box = new QCheckBox(text, holder);
  box->setObjectName(key);
  box->setChecked(checked);
  box->setFont(font_ui(12));
  line->addWidget(box);
  line->addStretch(1);
  layout->addWidget(holder);
  return box;
}

namespace {

// There are three outcomes: a blank entry gives JSON null, a readable one its value, and an
// unreadable one nullopt. With read_whole, "" gives null and "abc" nullopt, so a caller must check
// for nullopt before sending.
template <class Read>
std::optional<QJsonValue> number_or_null(const QLineEdit* entry, Read read) {
  const QString t = entry->text().trimmed();
  if (t.isEmpty()) return QJsonValue(QJsonValue::Null);
  const auto v = read(t);
  if (!v) return std::nullopt;
  return QJsonValue(*v);
}

}  // namespace

std::optional<QJsonValue> whole_or_null(const QLineEdit* entry) { return number_or_null(entry, read_whole); }

std::optional<QJsonValue> decimal_or_null(const QLineEdit* entry) {
  return number_or_null(entry, read_decimal);
}

QJsonValue text_or_null(const QLineEdit* entry) {
  const QString t = entry->text().trimmed();
  return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

QString today_text() { return today().toString("yyyy-MM-dd"); }

// A blank or absent status counts as living, so records without one are not dropped. The members
// keep their order.
QJsonArray living_members(const QJsonArray& members) {
  QJsonArray living;
  for (const auto& v : members) {
    const QString status = v.toObject().value("life_status").toString().trimmed();
    if (status.isEmpty() || status == "在世") living.append(v);
  }
  return living;
}

QString member_label(const QJsonObject& member) {
  const QString relation = member.value("relation").toString().trimmed();
  return QStringLiteral("#%1 %2（%3）")
      .arg(id_of(member))
      .arg(member.value("name").toString(), relation.isEmpty() ? QStringLiteral("-") : relation);
}

// An index into the list as given: a head followed by a spouse gives 1. It is 0 when everyone is
// marked "户主" and also when the list is empty.
int default_new_head(const QJsonArray& members) {
  for (qsizetype i = 0; i < members.size(); ++i)
    if (members[i].toObject().value("relation").toString().trimmed() != "户主") return static_cast<int>(i);
  return 0;
}

// On a failed answer `ready` is not called: the error is shown and the window closed. The window
// pointer is copied out of the shell, because the reference may no longer be valid when the answer
// arrives.
void load_then(const DialogShell& shell, const QString& loading, const Send& fetch,
               std::function<void(const QJsonObject& answer)> ready) {
  QLabel* note = body_note(loading, "muted");
  note->setObjectName("loading");
  shell.layout->addWidget(note);
  QDialog* win = shell.win;
  fetch(win, [win, note, ready = std::move(ready)](const ApiResult& r) {
    // Removed before `ready` runs, so the body is built without the loading line above it.
    delete note;
    if (!r.ok) {
      ui().error(win, "错误", r.error);
      win->close();
      return;
    }
    ready(r.object());
    // The body built now takes the dialog's habits, its first field the focus.
    adopt_new_fields(win);
  });
}

// Members passed in are filtered and handed on at once, before this returns. If none of them is
// living, `ready` gets an empty list and nothing is loaded, so it must cope with that.
void with_living_members(const DialogShell& shell, qint64 household_id, const QJsonArray& given,
                         std::function<void(const QJsonArray& living)> ready) {
  if (!given.isEmpty()) return ready(living_members(given));
  load_then(
      shell, "加载成员…",
      [household_id](QObject* context, ApiCallback done) {
        api().get(QStringLiteral("/api/households/%1/dossier").arg(household_id), {}, context,
                  std::move(done));
      },
      [ready = std::move(ready)](const QJsonObject& dossier) {
        ready(living_members(dossier.value("members").toArray()));
      });
}

QString batch_counts(const QJsonObject& answer) {
  return QStringLiteral("成功 %1，失败 %2")
      .arg(answer.value("success").toVariant().toLongLong())
      .arg(answer.value("failed").toVariant().toLongLong());
}

// Stops at the limit without saying how many were left out; batch_counts gives the full number of
// failures.
QStringList batch_errors(const QJsonObject& answer) {
  QStringList lines;
  for (const auto& v : answer.value("errors").toArray()) {
    if (lines.size() == kShownErrors) break;
    const QJsonObject e = v.toObject();
    lines << QStringLiteral("#%1 %2").arg(e.value("id").toVariant().toString(), e.value("error").toString());
  }
  return lines;
}

// The button is enabled again only on a refusal; after success it stays disabled and `done`
// decides what follows. The QPointer covers a button deleted before the answer.
void send_from(QPushButton* button, Send send, std::function<void(const ApiResult& ok)> done) {
  if (!button->isEnabled()) return;
  button->setEnabled(false);
  QWidget* win = button->window();
  QPointer<QPushButton> held(button);
  send(win, [win, held, done = std::move(done)](const ApiResult& r) {
    if (!r.ok) {
      if (held) held->setEnabled(true);
      ui().error(win, "失败", r.error);
      return;
    }
    done(r);
  });
}

// The dialog closes first, so the message appears over the window it came from. The follow-up runs
// last, after the reloads have been asked for. A null dialog, empty message or empty list skips
// its step.
void finish(const DialogOrigin& from, QWidget* dialog, const QString& message, const QStringList& lists) {
  if (dialog) dialog->close();
  if (!message.isEmpty()) ui().info(over_of(from), "完成", message);
  for (const QString& kind : lists) from.ws.reload_list(kind);
  if (from.after) from.after();
}

}  // namespace tamsu::client
