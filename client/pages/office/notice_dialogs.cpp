/*
 * Builds the two notice dialogs on the common dialog_shell: one shows a notice read only, the
 * other edits its fields and sends them to the service. Both fill their widgets from the JSON
 * object they are handed, then show the window and return it at once, without waiting for the
 * user. The form closes and calls back only after the service has accepted the save.
 */
#include "client/pages/office/notice_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

QPlainTextEdit* text_box(QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  box->setStyleSheet(
      QStringLiteral(
          "QPlainTextEdit{background:#FFFFFF;color:%1;border:1px solid %2;border-radius:8px;padding:6px;}")
          .arg(C("ink"), C("line")));
  box->setFont(font_ui(12));
  return box;
}

}  // namespace

QDialog* show_notice(Workspace& ws, const QJsonObject& notice, const QString& size) {
  const QString title = notice.value("title").toString().trimmed();
  DialogShell shell = dialog_shell(ws, title.isEmpty() ? "通知" : title, size);
  auto* meta = new QLabel(
      notice.value("author_name").toString() + QChar(0x3000) + notice.value("created_at").toString(),
      shell.body);
  meta->setObjectName("notice_meta");
  meta->setFont(font_ui(11));
  meta->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  meta->setContentsMargins(10, 0, 10, 8);
  shell.layout->addWidget(meta);
  auto* body = text_box(shell.body);
  body->setObjectName("notice_content");
  const QString content = notice.value("content").toString();
  // Content made only of blanks counts as empty and gets the placeholder; other content is shown
  // untrimmed, so its own indentation stays. Plain text keeps any markup in it literal.
  body->setPlainText(content.trimmed().isEmpty() ? "（无正文）" : content);
  body->setReadOnly(true);
  body->setMinimumHeight(220);
  shell.layout->addWidget(body, 1);
  QDialog* win = shell.win;
  primary_button(shell.footer, "关闭", [win] { win->close(); });
  win->show();
  return win;
}

QDialog* open_notice_form(Workspace& ws, const QJsonObject& notice, std::function<void()> after) {
  // The id alone chooses the mode, for the title here and for the request below: above 0 edits
  // that notice, anything else creates one.
  const qint64 nid = id_of(notice);
  DialogShell shell = dialog_shell(ws, nid > 0 ? "编辑通知" : "发布通知", "520x420");
  QLineEdit* title = add_entry(shell.layout, "标题*", "title", 440);
  title->setText(notice.value("title").toString());
  shell.layout->addWidget(field_label("内容"));
  QPlainTextEdit* content = text_box(shell.body);
  content->setObjectName("content");
  content->setFixedSize(440, 180);
  content->setPlainText(notice.value("content").toString());
  shell.layout->addWidget(content);
  auto* pinned = new QCheckBox("置顶", shell.body);
  pinned->setObjectName("is_pinned");
  // Going through QVariant reads a JSON number and a JSON boolean alike.
  pinned->setChecked(notice.value("is_pinned").toVariant().toInt() != 0);
  // A draft written elsewhere is not published by editing it unless asked.
  auto* draft = new QCheckBox("存为草稿（暂不发布）", shell.body);
  draft->setObjectName("draft");
  // Without the contains() check a missing status would convert to 0 and tick the box as if the
  // notice were a draft.
  draft->setChecked(nid > 0 && notice.contains("status") && notice.value("status").toVariant().toInt() == 0);
  for (auto* box : {pinned, draft}) {
    box->setFont(font_ui(12));
    box->setStyleSheet(QStringLiteral("color:%1;margin:8px 10px 0 10px;").arg(C("ink2")));
    shell.layout->addWidget(box);
  }
  QDialog* win = shell.win;
  QPushButton* save = primary_button(shell.footer, "保存");
  // The click comes after this function has returned, so everything is captured by value.
  QObject::connect(save, &QPushButton::clicked, win, [win, save, title, content, pinned, draft, nid, after] {
    const QString t = title->text().trimmed();
    if (t.isEmpty()) return ui().error(win, "失败", "请填写标题");
    const QJsonObject body{{"title", t},
                           {"content", content->toPlainText().trimmed()},
                           {"is_pinned", pinned->isChecked()},
                           {"status", draft->isChecked() ? 0 : 1}};
    // Off while the request runs, so a second click cannot send the notice twice. Only a failure
    // turns it on again, since success closes the dialog.
    save->setEnabled(false);
    auto done = [win, save, after](const ApiResult& r) {
      if (!r.ok) {
        save->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      win->close();
      if (after) after();
    };
    if (nid > 0)
      api().put("/api/notices/" + QString::number(nid), body, win, done);
    else
      api().post("/api/notices", body, win, done);
  });
  win->show();
  return win;
}

}  // namespace tamsu::client
