/*
 * Each function here builds a dialog, or goes straight to a request, checks what was typed, and
 * then either posts to the service or works on this computer's database file. Service operations
 * follow one path: the handler copies the fields, closes the dialog, calls `begin`, posts with the
 * main widget as context, and the answer calls `end` before anything else is looked at. Errors
 * stop there; success shows a message and then runs `after` or signs out, while the drill only
 * reports. The encryption dialog differs: it calls dbcrypto directly, without a request or `Busy`,
 * and stays open on failure. The small text functions at the top hold no state.
 */
#include "client/pages/system/security_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/security/backup_crypto.h"
#include "api/security/db_crypto.h"
#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"
#include "platform/platform.h"

namespace tamsu::client {

namespace {

// Milliseconds: three minutes for a backup, the automatic check and clearing (which may back up
// first), five for a restore and its drill. The upload passes no limit of its own and runs with
// the default of `post_multipart`.
constexpr int kBackupTimeoutMs = 180000;
constexpr int kRestoreTimeoutMs = 300000;
constexpr const char* kWarning = "#8B3A3A";

QLabel* text_line(const QString& text, const QString& name, const QString& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setContentsMargins(10, 4, 0, 4);
  l->setStyleSheet(QStringLiteral("color:%1;").arg(color));
  return l;
}

QLineEdit* masked(QVBoxLayout* layout, const QString& label, const QString& key) {
  QLineEdit* e = add_entry(layout, label, key);
  // Only the display is masked; `text()` still returns what was typed, which the length and
  // equality checks rely on.
  e->setEchoMode(QLineEdit::Password);
  return e;
}

QCheckBox* check_box(const QString& text, const QString& name, bool checked, QWidget* parent) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setChecked(checked);
  c->setContentsMargins(10, 6, 0, 0);
  return c;
}

// The callers add the action: for "a.cbak" the restore posts to "/api/backups/a.cbak/restore" and
// the drill to "/api/backups/a.cbak/verify".
QString backup_path(const QString& name) { return "/api/backups/" + name; }

// Calling an empty std::function throws, so `begin` and `end` test it first; a default `Busy{}` is
// therefore a valid argument for a caller that shows no progress.
void begin(const Busy& busy, const QString& what) {
  if (busy.begin) busy.begin(what);
}
void end(const Busy& busy) {
  if (busy.end) busy.end();
}

// The remembered backup password's box: it cannot remember where this
// computer keeps no protected secrets.
QCheckBox* remember_box(const QString& text, bool checked, QVBoxLayout* layout, QWidget* parent) {
  // Without a protected store the box is both unticked and disabled, so `isChecked()` stays false
  // whatever the caller asked for. The callers need no second test: a successful backup then takes
  // its "clear" branch, and the encryption calls get false.
  const bool can = platform::has_protected_store();
  QCheckBox* box = check_box(text, "remember", can && checked, parent);
  box->setEnabled(can);
  layout->addWidget(box);
  if (!can)
    layout->addWidget(
        text_line("本机系统没有受保护的密码存储，无法记住密码", "remember_unavailable", C("muted"), parent));
  return box;
}

}  // namespace

QString backup_size_text(qint64 bytes) { return QString::number(bytes / 1024.0, 'f', 1) + " KB"; }

// `encrypted` has three outcomes: true, false, and no value for remote mode. Fields missing from
// `s` fall back to Qt's defaults, so an empty object reads as no password reminder, JWT not
// customized, no last backup and an interval of 0 hours.
QString security_status_line(const QJsonObject& s, std::optional<bool> encrypted) {
  const QString last = s.value("last_backup_at").toString();
  return "弱密码提醒：" + QString(s.value("must_change_password").toBool() ? "是（请立即修改）" : "否") +
         "　　JWT已自定义：" + QString(s.value("jwt_customized").toBool() ? "是" : "否（使用环境变量）") +
         "　　库加密：" +
         (encrypted ? QString(*encrypted ? "已开启" : "未开启") : QString("远程模式不适用")) +
         "　　上次备份：" + (last.isEmpty() ? QString("无") : last) + "　　自动间隔：" +
         QString::number(s.value("backup_interval_hours").toInt()) + " 小时";
}

// The text must match the format exactly after trimming; an empty string or one with a "T" between
// date and time gives "无". Integer division rounds down within each unit: from 09:30:05 to
// 12:45:00 is 11695 seconds, and 11695 / 3600 = 3, so "3 小时前". Likewise 47 hours read as "1 天前".
QString snapshot_age_text(const QString& taken_at, const QDateTime& now) {
  const QDateTime at = QDateTime::fromString(taken_at.trimmed(), "yyyy-MM-dd HH:mm:ss");
  if (!at.isValid()) return "上次离线快照：无";
  // A snapshot stamped later than `now`, as when two clocks disagree, counts as 0 seconds old and
  // reads "刚刚" instead of a negative age.
  const qint64 secs = std::max<qint64>(0, at.secsTo(now));
  QString age;
  if (secs < 60)
    age = "刚刚";
  else if (secs < 3600)
    age = QString::number(secs / 60) + " 分钟前";
  else if (secs < 86400)
    age = QString::number(secs / 3600) + " 小时前";
  else
    age = QString::number(secs / 86400) + " 天前";
  return "上次离线快照：" + taken_at.trimmed() + "（" + age + "）";
}

// The password is checked and copied, the dialog closes, and the rest happens in the answer.
// Cancelling, a failed check or a failed request never reaches `after`, so the caller reloads only
// when there is a new backup to list.
void open_backup_now_dialog(Workspace& ws, const Busy& busy, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, "加密备份", "480x360");
  shell.layout->addWidget(text_line("备份将强制加密保存（.cbak）。\n没有密码无法打开，请牢记备份密码。",
                                    "backup_note", C("ink2"), shell.body));
  QLineEdit* pw = masked(shell.layout, "备份密码（至少6位）", "backup_password");
  QLineEdit* again = masked(shell.layout, "确认备份密码", "backup_password_again");
  QCheckBox* remember = remember_box("记住本机（自动备份可用）", true, shell.layout, shell.body);
  QDialog* win = shell.win;
  // The answer arrives when the dialog is already closed, so the request and its messages hang on
  // the main widget. Only the checks before closing use `win` as parent.
  QWidget* main = ws.main_widget();
  primary_button(shell.footer, "开始备份", [win, main, pw, again, remember, busy, after] {
    // Length is measured without outer spaces, but the password is compared and sent as typed:
    // "abc   " is refused with 3 characters, while "abcdef " passes and keeps its trailing space
    // as part of the password.
    if (pw->text().trimmed().size() < 6) return ui().error(win, "失败", "备份密码至少 6 位");
    if (pw->text() != again->text()) return ui().error(win, "失败", "两次密码不一致");
    // The password and the tick are taken before `close()`; the answer works on these copies and
    // never touches the dialog's widgets.
    const QString password = pw->text();
    const bool keep = remember->isChecked();
    win->close();
    begin(busy, "正在加密备份…");
    api().post(
        "/api/backups", QJsonObject{{"password", password}}, main,
        [main, password, keep, busy, after](const ApiResult& r) {
          // Ending the progress comes before the check of `r.ok`, so a failed request clears the
          // display too. The other answers below keep the same order.
          end(busy);
          if (!r.ok) return ui().error(main, "失败", r.error);
          // The store changes only after the service has made the backup, so a failed attempt
          // leaves the earlier remembered password in place. An unticked box erases that password,
          // and `run_auto_backup_check` then stops at its hint until a backup is made with the box
          // ticked.
          if (keep)
            backupcrypto::save_remembered_backup_password(password.toStdString());
          else
            backupcrypto::clear_remembered_backup_password();
          ui().info(main, "完成", "已生成加密备份：" + r.object().value("name").toString());
          if (after) after();
        },
        kBackupTimeoutMs);
  });
  win->show();
}

void run_auto_backup_check(Workspace& ws, const Busy& busy, std::function<void()> after) {
  QWidget* main = ws.main_widget();
  const auto pw = backupcrypto::try_load_remembered_backup_password();
  // No stored password and an empty one are treated alike: the user is told how to store one, and
  // neither `busy` nor the service is involved.
  if (!pw || pw->empty()) return ui().info(main, "提示", "自动备份需要先「立即备份」并勾选「记住本机」。");
  begin(busy, "正在检查自动备份…");
  api().post(
      "/api/backups/auto", QJsonObject{{"password", QString::fromStdString(*pw)}}, main,
      [main, busy, after](const ApiResult& r) {
        end(busy);
        if (!r.ok) return ui().error(main, "失败", r.error);
        const QJsonObject o = r.object();
        // Skipping because the interval has not passed is a successful answer, not an error;
        // `after` runs in both cases, so the page reloads even when no backup was made.
        if (o.value("skipped").toBool())
          ui().info(main, "自动备份", "未到间隔，跳过。上次：" + o.value("last_backup_at").toString());
        else
          ui().info(main, "自动备份", "已自动加密备份：" + o.value("name").toString());
        if (after) after();
      },
      kBackupTimeoutMs);
}

void open_upload_backup_dialog(Workspace& ws, const Busy& busy, std::function<void()> after) {
  QWidget* main = ws.main_widget();
  const QString path =
      ui().open_file_name(main, "上传备份文件", "加密备份 (*.cbak);;ZIP (*.zip);;所有文件 (*)");
  // An empty path means the file choice was cancelled; the password dialog is not built at all.
  if (path.isEmpty()) return;
  DialogShell shell = dialog_shell(ws, "上传备份", "460x280");
  shell.layout->addWidget(text_line("加密备份请填写密码以校验；旧版明文 zip 可填任意≥6位占位。",
                                    "upload_note", C("ink2"), shell.body));
  QLineEdit* pw = masked(shell.layout, "备份密码", "backup_password");
  QDialog* win = shell.win;
  primary_button(shell.footer, "上传", [win, main, pw, path, busy, after] {
    if (pw->text().trimmed().size() < 6) return ui().error(win, "失败", "密码至少 6 位");
    const QString password = pw->text();
    win->close();
    begin(busy, "正在上传备份…");
    // The content type follows the last extension, in any letter case: "db.old.CBAK" counts as
    // encrypted, and every other name, including one without an extension, is sent as a zip. The
    // file's contents are not looked at here.
    const bool sealed = QFileInfo(path).suffix().compare("cbak", Qt::CaseInsensitive) == 0;
    api().post_multipart(
        "/api/backups/upload", {{"password", password}}, path, main,
        [main, busy, after](const ApiResult& r) {
          end(busy);
          if (!r.ok) return ui().error(main, "失败", r.error);
          const QJsonObject o = r.object();
          const QString exported = o.value("exported_at").toString();
          // The answer describes the stored backup; a missing export time is shown as "-" and a
          // missing table count as 0.
          ui().info(main, "完成",
                    "已上传：" + o.value("name").toString() + "\n导出时间：" +
                        (exported.isEmpty() ? QString("-") : exported) + "\n表数量：" +
                        QString::number(o.value("table_count").toInt()));
          if (after) after();
        },
        "file", sealed ? "application/octet-stream" : "application/zip");
  });
  win->show();
}

// Three gates come before the request: the password length, the typed phrase and a second yes/no
// question. There is no `after`, because success ends in `sign_out()` and the page is left.
void open_restore_dialog(Workspace& ws, const QString& name, const Busy& busy) {
  DialogShell shell = dialog_shell(ws, "恢复备份", "520x440");
  shell.layout->addWidget(
      text_line("将用备份覆盖当前全部数据：\n" + name +
                    "\n\n加密备份必须输入正确密码。\n当前数据会被替换；默认会先再备份一份当前库。\n"
                    "恢复后需重新登录。",
                "restore_warning", kWarning, shell.body));
  QCheckBox* first = check_box("恢复前先加密备份当前数据（强烈建议）", "backup_first", true, shell.body);
  shell.layout->addWidget(first);
  QLineEdit* pw = masked(shell.layout, "备份密码*", "backup_password");
  QLineEdit* confirm = add_entry(shell.layout, "输入「恢复备份」确认*", "confirm_text");
  QDialog* win = shell.win;
  // The pointer is used again when the answer arrives, long after this function has returned, so
  // the workspace has to outlive the request.
  Workspace* w = &ws;
  primary_button(shell.footer, "确认恢复", [win, w, name, first, pw, confirm, busy] {
    if (pw->text().trimmed().size() < 6) return ui().error(win, "失败", "请填写备份密码（至少 6 位）");
    // The comparison is exact and untrimmed: a trailing space is refused. The same phrase is sent
    // as `confirm_text` in the body, so the two literals must be changed together.
    if (confirm->text() != "恢复备份") return ui().error(win, "失败", "请输入「恢复备份」四字确认");
    ui().confirm(
        win, "再次确认", "确定用所选备份覆盖当前数据库？", [win, w, name, first, pw, busy](bool yes) {
          // Answering no leaves the dialog open with its entries, so the user can correct them or
          // close it.
          if (!yes) return;
          // The body is built before `close()`, as it reads the tick and the password from the
          // dialog's widgets.
          const QJsonObject body{
              {"confirm_text", "恢复备份"}, {"backup_first", first->isChecked()}, {"password", pw->text()}};
          win->close();
          QWidget* main = w->main_widget();
          begin(busy, "正在恢复，请勿关闭程序…");
          api().post(
              backup_path(name) + "/restore", body, main,
              [w, main, busy](const ApiResult& r) {
                end(busy);
                if (!r.ok) return ui().error(main, "失败", r.error);
                const QJsonObject o = r.object();
                const QString msg = o.value("msg").toString();
                const QString safety = o.value("safety_backup").toString();
                // A missing message falls back to "已恢复", and an empty `safety_backup` reads "无",
                // as it would when no backup was made first.
                ui().info(main, "完成",
                          (msg.isEmpty() ? QString("已恢复") : msg) + "\n来源：" +
                              o.value("restored_from").toString() + "\n安全备份：" +
                              (safety.isEmpty() ? QString("无") : safety));
                // Reached only on success; a failed restore returned above and leaves the user
                // signed in.
                w->sign_out();
              },
              kRestoreTimeoutMs);
        });
  });
  win->show();
}

// Follows the restore's path but without its confirmations, admin phrase or sign-out, since
// nothing is replaced. It shares the restore's longer time limit.
void open_restore_drill_dialog(Workspace& ws, const QString& name, const Busy& busy) {
  DialogShell shell = dialog_shell(ws, "恢复演练", "460x300");
  shell.layout->addWidget(
      text_line("演练只读取并检查所选备份：" + name + "\n能否完整恢复到当前库，不改动任何数据。",
                "drill_note", C("ink2"), shell.body));
  QLineEdit* pw = masked(shell.layout, "备份密码*", "backup_password");
  QDialog* win = shell.win;
  QWidget* main = ws.main_widget();
  primary_button(shell.footer, "开始演练", [win, main, name, pw, busy] {
    if (pw->text().trimmed().size() < 6) return ui().error(win, "失败", "请填写备份密码（至少 6 位）");
    const QJsonObject body{{"password", pw->text()}};
    win->close();
    begin(busy, "正在演练恢复…");
    api().post(
        backup_path(name) + "/verify", body, main,
        [main, busy](const ApiResult& r) {
          end(busy);
          if (!r.ok) return ui().error(main, "失败", r.error);
          const QJsonObject o = r.object();
          const QString exported = o.value("exported_at").toString();
          // A missing `all_tables_fit` reads as false, so an incomplete answer is reported as a
          // problem and not as a pass.
          QString text = o.value("all_tables_fit").toBool() ? "演练通过：所选备份可以完整恢复。"
                                                            : "演练发现问题：以下表无法完整恢复：";
          if (!o.value("all_tables_fit").toBool())
            for (const auto& v : o.value("tables").toArray()) {
              const QJsonObject t = v.toObject();
              // Only tables that do not fit are listed; one without a `fits` field counts as not
              // fitting. With a table A that fits and a table B that does not, the text gains the
              // single line "· B".
              if (!t.value("fits").toBool()) text += "\n· " + t.value("table").toString();
            }
          // The row count goes through a variant because `toInt()` yields 0 for numbers beyond the
          // int range; 3000000000 rows would otherwise be shown as 0.
          text += "\n导出时间：" + (exported.isEmpty() ? QString("-") : exported) + "\n表数量：" +
                  QString::number(o.value("table_count").toInt()) + "\n记录数：" +
                  QString::number(o.value("total_rows").toVariant().toLongLong());
          ui().info(main, "恢复演练", text);
        },
        kRestoreTimeoutMs);
  });
  win->show();
}

// Built like the restore: typed phrase, second question, request, sign-out. The password, however,
// belongs to the backup taken first and not to the clearing itself.
void open_clear_dialog(Workspace& ws, const Busy& busy) {
  DialogShell shell = dialog_shell(ws, "清空数据库", "500x420");
  shell.layout->addWidget(
      text_line("将删除户籍、专项、种田、一卡通、日志等全部业务数据。\n保留：当前管理员账号、JWT 密钥。\n"
                "此操作不可撤销，建议勾选「先备份」。",
                "clear_warning", kWarning, shell.body));
  QCheckBox* first = check_box("清空前先加密备份（强烈建议）", "backup_first", true, shell.body);
  shell.layout->addWidget(first);
  QLineEdit* pw = masked(shell.layout, "备份密码（勾选备份时必填）", "backup_password");
  QLineEdit* confirm = add_entry(shell.layout, "输入「清空数据库」确认*", "confirm_text");
  QDialog* win = shell.win;
  Workspace* w = &ws;
  primary_button(shell.footer, "确认清空", [win, w, first, pw, confirm, busy] {
    if (confirm->text() != "清空数据库") return ui().error(win, "失败", "请输入「清空数据库」四字确认");
    // The password matters only while the backup box is ticked. Unticked, an empty field passes,
    // and the body still carries `password` with whatever the field holds.
    if (first->isChecked() && pw->text().trimmed().size() < 6)
      return ui().error(win, "失败", "勾选备份时请填写至少 6 位备份密码");
    ui().confirm(win, "再次确认", "确定清空全部业务数据？清空后无法恢复（除非有备份）。",
                 [win, w, first, pw, busy](bool yes) {
                   if (!yes) return;
                   const QJsonObject body{{"confirm_text", "清空数据库"},
                                          {"backup_first", first->isChecked()},
                                          {"password", pw->text()}};
                   win->close();
                   QWidget* main = w->main_widget();
                   begin(busy, "正在清空数据库，请勿关闭程序…");
                   api().post(
                       "/api/security/clear-database", body, main,
                       [w, main, busy](const ApiResult& r) {
                         end(busy);
                         if (!r.ok) return ui().error(main, "失败", r.error);
                         const QJsonObject o = r.object();
                         const QString msg = o.value("msg").toString();
                         const QString name = o.value("backup_name").toString();
                         QString text = (msg.isEmpty() ? QString("已清空") : msg) + "\n备份文件：" +
                                        (name.isEmpty() ? QString("无") : name);
                         // The line about moved upload files appears only when the service names
                         // an archive; the backup line is always there, with "无" when no backup
                         // was made.
                         const QString archive = o.value("upload_archive").toString();
                         if (!archive.isEmpty()) text += "\n上传文件已移到：" + archive;
                         ui().info(main, "完成", text);
                         w->sign_out();
                       },
                       kBackupTimeoutMs);
                 });
  });
  win->show();
}

void open_encryption_dialog(Workspace& ws, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, "数据库加密", "520x460");
  QDialog* win = shell.win;
  nlohmann::json status;
  // When the status cannot be read, the dialog shows the reason and returns before any field or
  // action button is added, so nothing can be changed from an unknown state.
  try {
    status = dbcrypto::status();
  } catch (const std::exception& e) {
    shell.layout->addWidget(text_line("不可用", "encryption_state", kWarning, shell.body));
    shell.layout->addWidget(
        text_line(QString("加密模块加载失败：") + e.what(), "encryption_error", C("muted"), shell.body));
    win->show();
    return;
  }
  const bool enabled = status.value("enabled", false);
  shell.layout->addWidget(
      text_line("开启后，库文件会加密存放。别人拷走打不开。\n运行中会临时解密；退出程序时自动封存。\n"
                "请务必牢记库密码，忘记将无法打开数据。",
                "encryption_note", C("ink2"), shell.body));
  shell.layout->addWidget(text_line(QString("当前状态：") + (enabled ? "已开启" : "未开启"),
                                    "encryption_state", C("accent"), shell.body));
  QLineEdit* pw = masked(shell.layout, "库密码（至少6位）", "db_password");
  QLineEdit* again = masked(shell.layout, "确认库密码 / 新密码", "db_password_again");
  // The old password's field exists only when encryption is on; otherwise the pointer is null.
  // Only the handlers of the enabled branch may read it.
  QLineEdit* old_pw =
      enabled ? masked(shell.layout, "原库密码（改密/关闭时填）", "db_old_password") : nullptr;
  QCheckBox* remember = remember_box(platform::is_windows() ? "记住本机（用 Windows 保护，仅本电脑免输）"
                                                            : "记住本机（用系统密钥环保护，仅本电脑免输）",
                                     status.value("remembered", false), shell.layout, shell.body);
  QWidget* main = ws.main_widget();
  // Each success closes the dialog and reloads the page; a failure keeps it.
  auto run = [win, main, after](const std::function<void()>& op, const QString& done) {
    try {
      op();
    } catch (const std::exception& e) {
      return ui().error(win, "失败", QString::fromUtf8(e.what()));
    }
    win->close();
    ui().info(main, "完成", done);
    if (after) after();
  };
  if (!enabled) {
    // The handler outlives this function, so it copies the widget pointers and `run`; capturing by
    // reference here would leave it with dead locals.
    primary_button(shell.footer, "开启加密", [=] {
      if (pw->text() != again->text()) return ui().error(win, "失败", "两次密码不一致");
      run([&] { dbcrypto::enable_encryption(pw->text().toStdString(), remember->isChecked()); },
          "数据库加密已开启。\n下次若未勾选「记住本机」，启动时需输入库密码。");
    });
  } else {
    // Both new entries must agree before dbcrypto is called; the old password is passed along
    // unchecked, and a refusal comes back as an exception that `run` shows.
    primary_button(shell.footer, "修改库密码", [=] {
      if (pw->text() != again->text()) return ui().error(win, "失败", "两次新密码不一致");
      run(
          [&] {
            dbcrypto::change_encryption_password(old_pw->text().toStdString(), pw->text().toStdString(),
                                                 remember->isChecked());
          },
          "库密码已修改");
    });
    auto* off = new QPushButton("关闭加密", shell.footer);
    off->setObjectName("disable_encryption");
    off->setStyleSheet(destructive_button_style());
    if (shell.footer->layout()) shell.footer->layout()->addWidget(off);
    // `win` as context ends the connection together with the dialog. The nested lambda copies
    // `run` and `old_pw` again, because the answer to the question may come after the click
    // handler has returned.
    QObject::connect(off, &QPushButton::clicked, win, [=] {
      ui().confirm(win, "确认", "关闭后库文件将以明文存放，确定？", [=](bool yes) {
        if (!yes) return;
        // Closing needs only the old password; the two new-password fields and the remember box
        // are ignored.
        run([&] { dbcrypto::disable_encryption(old_pw->text().toStdString()); }, "已关闭数据库加密");
      });
    });
  }
  win->show();
}

}  // namespace tamsu::client
