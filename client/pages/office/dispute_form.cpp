/*
 * Builds the two dispute dialogs and sends what they hold to the service. Both openers lay out
 * their rows through add_fields, which returns the input widgets by key; the save handler reads
 * them back through Entries::text, builds a JSON body and hands it to send_form. An id of 0 there
 * registers a new dispute, a larger one replaces an existing record. The key strings tie the steps
 * together: the same key names the widget, finds its value and becomes the field of the body, so a
 * renamed key has to change in each of these places.
 */
#include "client/pages/office/dispute_form.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>

#include "client/core/form_choices.h"
#include "client/core/json_values.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/id_pick_field.h"

namespace tamsu::client {

namespace {

// One row of a dialog. The openers fill the members by position in braces, so their order has to
// stay as it is.
struct Field {
  QString key;
  QString label;
  QString initial;
  const PickKind* pick = nullptr;  // an id with its picker
};

// The trimmed value of every field by its key: an entry's text, or the
// chosen category or status.
struct Entries {
  QMap<QString, QLineEdit*> entries;
  QMap<QString, QComboBox*> choices;

  // Looks among the combo boxes first, then among the line edits. The key must be one that
  // add_fields was given, because the second lookup is dereferenced without a test.
  QString text(const QString& key) const {
    if (const QComboBox* choice = choices.value(key)) return choice->currentText().trimmed();
    return entries.value(key)->text().trimmed();
  }
};

// The category and the status are the register's closed sets; a stored
// value outside them is still shown (and kept).
const QStringList* choices_of(const QString& key) {
  if (key == "category") return &dispute_categories();
  if (key == "status") return &dispute_statuses();
  return nullptr;
}

// Adds the rows in list order. A key with a closed set becomes a combo box, one with a picker an
// id field, the others a plain entry. The closed set is tested first, so a picker given for such a
// key would go unused.
Entries add_fields(DialogShell& shell, const QList<Field>& fields) {
  Entries entries;
  for (const Field& f : fields) {
    if (const QStringList* values = choices_of(f.key)) {
      QComboBox* choice = add_choice(shell.layout, f.label, f.key, *values);
      // An empty initial value leaves the choice as add_choice set it up.
      if (!f.initial.isEmpty()) show_choice_value(choice, f.initial);
      entries.choices.insert(f.key, choice);
      continue;
    }
    QLineEdit* e = f.pick ? add_id_pick(shell.layout, f.label, f.key, *f.pick)->entry()
                          : add_entry(shell.layout, f.label, f.key);
    e->setText(f.initial);
    entries.entries.insert(f.key, e);
  }
  return entries;
}

// The client's local day as yyyy-MM-dd.
QString today_text() { return QDate::currentDate().toString(Qt::ISODate); }

// Registers (`did` 0) or updates the dispute; a refusal keeps the dialog open.
void send_form(Workspace* ws, QDialog* win, QPushButton* save, const QJsonObject& body, qint64 did) {
  // The request keeps its own copies of the body and the id, since the click handler that built
  // them has returned when the answer arrives. The workspace is held by pointer and has to outlive
  // the dialog.
  send_and_close(
      win, save,
      [body, did](QObject* context, ApiCallback done) {
        if (did > 0)
          api().put("/api/disputes/" + QString::number(did), body, context, done);
        else
          api().post("/api/disputes", body, context, done);
      },
      [ws] { ws->reload_list("disputes"); });
}

}  // namespace

void open_dispute_form(Workspace& ws) {
  const SignedInUser& user = ws.user();
  DialogShell shell = dialog_shell(ws, "登记调解/诉求", "520x680");
  const Entries entries = add_fields(
      shell, {{"title", "标题*", ""},
              {"category", "类别(矛盾调解/诉求反映/其他)", "矛盾调解"},
              {"status", "状态(待处理/处理中/已办结)", "待处理"},
              {"household_id", "户籍户ID(可空)", "", &household_pick()},
              {"resident_id", "居民ID(可空)", "", &resident_pick()},
              {"grid_id", "网格ID(可空)", "", &grid_pick()},
              {"occur_date", "发生日期", today_text()},
              {"content", "内容", ""},
              {"result", "处理结果", ""},
              {"handler_name", "经办人", user.display_name.isEmpty() ? user.username : user.display_name},
              {"remark", "备注", ""}});
  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "保存");
  Workspace* w = &ws;
  // Each click reads the fields afresh, so after a refusal the user can correct them and save
  // again. Having `win` as the context ends the connection together with the dialog.
  QObject::connect(save, &QPushButton::clicked, win, [w, win, save, entries] {
    auto text = [&](const char* key) { return entries.text(key); };
    if (text("title").isEmpty()) return ui().error(win, "失败", "请填写标题");
    QJsonObject body;
    for (const char* key : {"title", "content", "result", "handler_name", "remark"}) body[key] = text(key);
    body["category"] = text("category").isEmpty() ? QStringLiteral("矛盾调解") : text("category");
    body["status"] = text("status").isEmpty() ? QStringLiteral("待处理") : text("status");
    const QList<QPair<const char*, const char*>> ids = {
        {"household_id", "户籍户ID"}, {"resident_id", "居民ID"}, {"grid_id", "网格ID"}};
    // An empty id goes out as null and a whole number as a number. Text that read_whole does not
    // accept stops the save with a message naming the field, before anything is sent.
    for (const auto& [key, label] : ids) {
      const QString v = text(key);
      if (v.isEmpty()) {
        body[key] = QJsonValue::Null;
        continue;
      }
      const auto id = read_whole(v);
      if (!id) return ui().error(win, "失败", QString(label) + "请填写整数：" + v);
      body[key] = *id;
    }
    body["occur_date"] = text("occur_date").isEmpty() ? QJsonValue(QJsonValue::Null) : text("occur_date");
    send_form(w, win, save, body, 0);
  });
  win->show();
}

void open_dispute_update(Workspace& ws, const QJsonObject& record) {
  const qint64 did = id_of(record);
  DialogShell shell = dialog_shell(ws, "更新调解/诉求", "520x620");
  const auto v = [&record](const char* key) { return value_text(record.value(key)); };
  const Entries entries = add_fields(shell, {{"title", "标题", v("title")},
                                             {"category", "类别", v("category")},
                                             {"status", "状态(待处理/处理中/已办结)", v("status")},
                                             {"content", "内容", v("content")},
                                             {"result", "处理结果", v("result")},
                                             {"close_date", "办结日期", v("close_date")},
                                             {"handler_name", "经办人", v("handler_name")},
                                             {"remark", "备注", v("remark")}});
  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "保存");
  Workspace* w = &ws;
  // The record is captured by value, because the parameter is a reference that need not live until
  // the click.
  QObject::connect(save, &QPushButton::clicked, win, [w, win, save, entries, record, did] {
    auto text = [&](const char* key) { return entries.text(key); };
    // What the dialog does not show goes back as it was: the update
    // replaces every field of the record.
    QJsonObject body;
    // A key the record lacks is sent as null, so the body carries all six of them each time.
    for (const char* key :
         {"household_id", "resident_id", "grid_id", "occur_date", "contact_name", "contact_phone"})
      body[key] = record.value(key).isUndefined() ? QJsonValue(QJsonValue::Null) : record.value(key);
    for (const char* key : {"title", "category", "content", "result", "handler_name", "remark"})
      body[key] = text(key);
    // With no status chosen, the record's stored one goes back unchanged.
    const QString status = text("status").isEmpty() ? value_text(record.value("status")) : text("status");
    body["status"] = status;
    QString close_date = text("close_date");
    // The effective status decides here, including one taken over from the record. "已办结" with no
    // date gets today; another status with no date sends null; a date already typed is sent
    // whatever the status.
    if (status == "已办结" && close_date.isEmpty()) close_date = today_text();
    body["close_date"] = close_date.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(close_date);
    send_form(w, win, save, body, did);
  });
  win->show();
}

}  // namespace tamsu::client
