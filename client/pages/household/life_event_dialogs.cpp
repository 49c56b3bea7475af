// Moves and deaths, one resident at a time and in batches, and revoking a
// death.
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <optional>

#include "client/core/clock.h"
#include "client/core/json_values.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/household_dialog_kit.h"
#include "client/pages/registry/relations.h"
#include "client/widgets/id_pick_field.h"

namespace tamsu::client {

namespace {

// What an empty target means, said beside it while it is empty.
constexpr const char* kEmptyTargetMovesOut = "目标户籍户留空 = 迁出本村";

// The list opens with a blank entry, so the relation can be left open; the callers then send an
// empty string for it.
QComboBox* add_relation_choice(QVBoxLayout* layout, const QString& label) {
  return add_choice(layout, label, "relation", QStringList{QString()} + head_relation_options());
}

QJsonArray id_array(const QList<qint64>& ids) {
  QJsonArray a;
  for (qint64 id : ids) a.append(id);
  return a;
}

// Asks, then sends: the button is held while the question is open.
void confirm_then_send(QPushButton* button, const QString& question, Send send,
                       std::function<void(const ApiResult&)> done) {
  // Disabling the button before the question opens makes a second click end at this test, so one
  // click leads to one question and at most one request.
  if (!button->isEnabled()) return;
  button->setEnabled(false);
  // The answer arrives through a callback, possibly after the dialog has been destroyed. The
  // guarded pointer is null by then, and the answer is dropped instead of touching a dead button.
  QPointer<QPushButton> held(button);
  ui().confirm(button->window(), "确认", question,
               [held, send = std::move(send), done = std::move(done)](bool yes) {
                 if (!held) return;
                 // Given back on either answer: after a no the form can be corrected and confirmed
                 // again, after a yes send_from takes over the button.
                 held->setEnabled(true);
                 if (yes) send_from(held, send, done);
               });
}

// The death form's date, cause and remark.
struct DeathFields {
  // Plain pointers to the entries: a click handler that captured a copy of this struct reads what
  // is typed at the moment of the click, not what stood there when the dialog was built.
  QLineEdit* date;
  QLineEdit* cause;
  QLineEdit* remark;
};

// Braced initialisers run from left to right, so the entries join the layout in the order date,
// cause, remark. The same calls as ordinary function arguments would have no fixed order.
DeathFields add_death_fields(QVBoxLayout* body) {
  DeathFields f{add_entry(body, "去世日期*", "death_date"), add_entry(body, "去世原因", "death_cause"),
                add_entry(body, "备注", "death_remark")};
  f.date->setText(today_text());
  return f;
}

// Why the typed death date cannot be sent, or "" when it can: a date as the
// service reads it ("2024-03-05", also "2024-3-5") that is not after today.
QString death_date_problem(const QString& typed) {
  // Trimmed just as death_body trims it, so the text checked here is the text that is sent.
  const QString t = typed.trimmed();
  if (t.isEmpty()) return "请填写去世日期";
  // Built on the first call and kept. Month and day may have one digit or two, the year needs
  // four: "2024-3-5" matches, while "24-3-5" and "2024/3/5" do not and leave `day` null.
  static const QRegularExpression form(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)");
  const QRegularExpressionMatch m = form.match(t);
  const QDate day =
      m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
  // The pattern only checks the shape. "2024-02-30" matches it but makes an invalid QDate, and
  // "0999-01-01" is a real date that the year limit turns down.
  if (!day.isValid() || day.year() < 1000) return "去世日期无效，请按 YYYY-MM-DD 填写，例如 2024-03-05";
  // Today itself passes; tomorrow is the first day refused.
  if (day > today()) return "去世日期不能晚于今天";
  return {};
}

// The date goes out as typed, so "2024-3-5" is not padded to "2024-03-05". An empty cause or
// remark is sent as an empty string, not left out.
QJsonObject death_body(const DeathFields& f) {
  return {{"death_date", f.date->text().trimmed()},
          {"death_cause", f.cause->text().trimmed()},
          {"death_remark", f.remark->text().trimmed()}};
}

// The heads among a batch's dead: "原户主：甲(户#3)、乙(户#9)" and the reminder.
QStringList head_warning(const QJsonObject& answer) {
  // A missing or non-array "warn_heads" reads as an empty array, and the empty list returned for
  // it adds no lines to the caller's message.
  const QJsonArray heads = answer.value("warn_heads").toArray();
  if (heads.isEmpty()) return {};
  QStringList names;
  for (const auto& v : heads) {
    // Keeps the message short: with ten heads the first eight are named and the other two are left
    // out.
    if (names.size() == 8) break;
    const QJsonObject h = v.toObject();
    // Going through QVariant prints the household id whether the service sent it as a number or as
    // a string.
    names << QStringLiteral("%1(户#%2)")
                 .arg(h.value("name").toString(), h.value("household_id").toVariant().toString());
  }
  return {QStringLiteral("原户主：") + names.join("、"), QStringLiteral("请及时做户主变更")};
}

}  // namespace

void batch_move_dialog(const DialogOrigin& from, const QList<qint64>& resident_ids) {
  DialogShell shell = origin_dialog(from, "批量迁入 / 迁出", "460x360");
  QVBoxLayout* body = shell.layout;
  body->addWidget(body_note(QStringLiteral("已选 %1 人").arg(resident_ids.size()), "ink"));
  IdPickField* target_pick = add_id_pick(body, "目标户籍户ID（空=迁出）", "household_id", household_pick());
  target_pick->set_empty_text(kEmptyTargetMovesOut);
  // The handler needs the picker's inner entry, because the id is read from the typed text.
  QLineEdit* target = target_pick->entry();
  QComboBox* relation = add_relation_choice(body, "统一关系（可空，空则保持原关系）");
  QLineEdit* detail = add_entry(body, "备注", "detail");
  QPushButton* ok = primary_button(shell.footer, "确认");
  // The dialog is the connection's context, so the handler goes away with it. Ids and origin are
  // captured by value, since this function returns while the dialog is still open.
  QObject::connect(ok, &QPushButton::clicked, shell.win, [from, resident_ids, target, relation, detail, ok] {
    // Three outcomes: no value for text that is not a number, which stops here; JSON null for an
    // empty entry, which means moving out; a number, which means moving in.
    const auto household = whole_or_null(target);
    if (!household) return ui().error(ok->window(), "失败", "目标户籍户ID请填写数字");
    // Collected before the question is asked, so what gets sent is what the form held at the
    // click.
    const QJsonObject data{{"resident_ids", id_array(resident_ids)},
                           {"household_id", *household},
                           {"relation", relation->currentText()},
                           {"detail", detail->text().trimmed()}};
    // For three residents, target "12" asks "确认批量迁入 3 人？" and an empty target asks "确认批量迁出 3 人？".
    const QString question = QStringLiteral("确认批量%1 %2 人？")
                                 .arg(household->isNull() ? QStringLiteral("迁出") : QStringLiteral("迁入"))
                                 .arg(resident_ids.size());
    confirm_then_send(
        ok, question,
        [data](QObject* context, ApiCallback done) {
          api().post("/api/residents/batch-move", data, context, std::move(done));
        },
        [from, ok](const ApiResult& r) {
          const QJsonObject a = r.object();
          // One text for the whole batch: the counts first, then the errors, joined line by line.
          finish(from, ok->window(), (QStringList{batch_counts(a)} + batch_errors(a)).join("\n"),
                 {"residents", "households"});
        });
  });
  shell.win->show();
}

void batch_decease_dialog(const DialogOrigin& from, const QList<qint64>& resident_ids) {
  DialogShell shell = origin_dialog(from, "批量去世登记", "460x360");
  QVBoxLayout* body = shell.layout;
  body->addWidget(body_note(
      QStringLiteral("已选 %1 人\n登记后将移出户籍户，进入已故库").arg(resident_ids.size()), "ink"));
  const DeathFields fields = add_death_fields(body);
  QPushButton* ok = primary_button(shell.footer, "确认登记");
  QObject::connect(ok, &QPushButton::clicked, shell.win, [from, resident_ids, fields, ok] {
    // Checked before the question opens, so a bad date leaves the button enabled and the form
    // ready to correct.
    if (const QString problem = death_date_problem(fields.date->text()); !problem.isEmpty())
      return ui().error(ok->window(), "失败", problem);
    // One date, cause and remark serve the whole batch; only the ids are added to the body that
    // the single form sends as well.
    QJsonObject data = death_body(fields);
    data.insert("resident_ids", id_array(resident_ids));
    confirm_then_send(
        ok, QStringLiteral("确认批量登记 %1 人去世？").arg(resident_ids.size()),
        [data](QObject* context, ApiCallback done) {
          api().post("/api/residents/batch-decease", data, context, std::move(done));
        },
        [from, ok](const ApiResult& r) {
          const QJsonObject a = r.object();
          // The reminder about heads stands between counts and errors, and adds nothing when none
          // of the dead was a head.
          finish(from, ok->window(),
                 (QStringList{batch_counts(a)} + head_warning(a) + batch_errors(a)).join("\n"),
                 {"residents", "households"});
        });
  });
  shell.win->show();
}

void decease_resident_dialog(const DialogOrigin& from, qint64 resident_id, const QString& name) {
  DialogShell shell = origin_dialog(from, "去世登记", "440x360");
  QVBoxLayout* body = shell.layout;
  // Built once, so the label and the confirming question name the resident alike, as "#12"
  // followed by the name.
  const QString who = QStringLiteral("#%1 %2").arg(resident_id).arg(name);
  QLabel* label = body_note("居民：" + who, "ink");
  label->setObjectName("resident_label");
  body->addWidget(label);
  const DeathFields fields = add_death_fields(body);
  QPushButton* ok = primary_button(shell.footer, "确认登记");
  QObject::connect(ok, &QPushButton::clicked, shell.win, [from, resident_id, who, fields, ok] {
    if (const QString problem = death_date_problem(fields.date->text()); !problem.isEmpty())
      return ui().error(ok->window(), "失败", problem);
    const QJsonObject data = death_body(fields);
    confirm_then_send(
        ok, QStringLiteral("确认登记 %1 去世？\n\n登记后将移出户籍户，进入已故人员库。").arg(who),
        [resident_id, data](QObject* context, ApiCallback done) {
          api().post(QStringLiteral("/api/residents/%1/decease").arg(resident_id), data, context,
                     std::move(done));
        },
        [from, ok](const ApiResult& r) {
          // The service's own wording wins; the fixed text is used when the message is missing or
          // empty.
          const QString message = r.object().value("message").toString();
          finish(from, ok->window(), message.isEmpty() ? QStringLiteral("已登记去世并移出户籍户") : message,
                 {"residents", "households"});
        });
  });
  shell.win->show();
}

void revive_resident_dialog(const DialogOrigin& from, qint64 resident_id) {
  // There is no form here, so the origin's widget carries the question, serves as context of the
  // request and shows any error.
  QWidget* over = over_of(from);
  ui().confirm(
      over, "确认",
      QStringLiteral("确认撤销居民 #%1 的去世登记？\n将恢复在世，并尽量迁回原户籍户。").arg(resident_id),
      [from, over, resident_id](bool yes) {
        if (!yes) return;
        api().post(QStringLiteral("/api/residents/%1/revive").arg(resident_id), {}, over,
                   [from, over](const ApiResult& r) {
                     // With no button to hold, the request goes out directly rather than through
                     // send_from, so the refusal has to be handled here.
                     if (!r.ok) return ui().error(over, "失败", r.error);
                     const QJsonObject a = r.object();
                     const QString message = a.value("message").toString();
                     // A copy, because the captured origin is const inside this lambda and the
                     // copy's `after` may be set below.
                     DialogOrigin then = from;
                     // Without an opener of its own, the household the
                     // resident went back to is opened.
                     const qint64 restored = id_of(a, "household_id");
                     // An `after` given by the caller is kept. Otherwise a restored id of 7 opens
                     // household 7, while an id of zero or less opens nothing. The workspace is
                     // held by reference and must outlive this callback.
                     if (!then.after && restored > 0)
                       then.after = [&ws = from.ws, restored] { ws.open_household_dossier(restored); };
                     // Null stands where the other functions pass their dialog's window, as this
                     // one opened none.
                     finish(then, nullptr, message.isEmpty() ? QStringLiteral("已撤销去世登记") : message,
                            {"residents", "households"});
                   });
      });
}

void move_resident_dialog(const DialogOrigin& from) {
  DialogShell shell = origin_dialog(from, "迁入 / 迁出", "480x420");
  QVBoxLayout* body = shell.layout;
  QLineEdit* resident = add_id_pick(body, "居民ID*", "resident_id", resident_pick())->entry();
  IdPickField* target_pick = add_id_pick(body, "目标户籍户ID(空=迁出)", "household_id", household_pick());
  target_pick->set_empty_text(kEmptyTargetMovesOut);
  QLineEdit* target = target_pick->entry();
  QLineEdit* detail = add_entry(body, "说明", "detail");
  QComboBox* relation = add_relation_choice(body, "与户主关系");
  QPushButton* ok = primary_button(shell.footer, "确认");
  QObject::connect(ok, &QPushButton::clicked, shell.win, [from, resident, target, detail, relation, ok] {
    // An empty id and one that is not a number get different messages; unlike the target below,
    // the resident may not be left empty.
    const QString rid_text = resident->text().trimmed();
    if (rid_text.isEmpty()) return ui().error(ok->window(), "失败", "请填写居民ID");
    const auto rid = read_whole(rid_text);
    if (!rid) return ui().error(ok->window(), "失败", "居民ID请填写数字");
    const auto household = whole_or_null(target);
    if (!household) return ui().error(ok->window(), "失败", "目标户籍户ID请填写数字");
    const QJsonObject data{{"resident_id", *rid},
                           {"household_id", *household},
                           {"relation", relation->currentText()},
                           {"detail", detail->text().trimmed()}};
    // A single move is sent at once, without the confirming question that the batch form asks.
    send_from(
        ok,
        [data](QObject* context, ApiCallback done) {
          api().post("/api/residents/move", data, context, std::move(done));
        },
        [from, ok](const ApiResult&) {
          // The answer's content is not used, so the text is the same for moving in and out. This
          // is the one change here that also names "change_logs".
          finish(from, ok->window(), "已登记迁入/迁出", {"change_logs", "residents", "households"});
        });
  });
  shell.win->show();
}

}  // namespace tamsu::client
