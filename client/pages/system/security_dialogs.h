// The dialogs and texts of the security page: backing up now, the automatic
// backup check, uploading, restoring and its drill, clearing the database,
// and the encryption of this computer's database file. The long operations
// run after their dialog closed and say so through `Busy` while they run.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace tamsu::client {

class Workspace;

// What the page shows while an operation runs ("正在恢复…") and when it ends.
struct Busy {
  std::function<void(const QString& what)> begin;
  std::function<void()> end;
};

// 1536 bytes → "1.5 KB": kilobytes to one decimal.
QString backup_size_text(qint64 bytes);
// The page's status line; `encrypted` is this computer's database file
// encryption, nothing when it is not this computer's to tell (remote mode).
QString security_status_line(const QJsonObject& status, std::optional<bool> encrypted);
// "上次离线快照：2025-03-14 09:30:05（3 小时前）", "上次离线快照：无".
QString snapshot_age_text(const QString& taken_at, const QDateTime& now);

// "立即备份": the "加密备份" dialog; `after` runs once a backup was made.
void open_backup_now_dialog(Workspace& ws, const Busy& busy, std::function<void()> after);
// "自动备份检查": with the backup password remembered on this computer.
void run_auto_backup_check(Workspace& ws, const Busy& busy, std::function<void()> after);
// "上传备份文件": choose a file, give its password, upload.
void open_upload_backup_dialog(Workspace& ws, const Busy& busy, std::function<void()> after);
// "恢复所选备份": ends on the login page after a restore.
void open_restore_dialog(Workspace& ws, const QString& name, const Busy& busy);
// "恢复演练": reads and checks the backup without changing anything.
void open_restore_drill_dialog(Workspace& ws, const QString& name, const Busy& busy);
// "清空数据库": ends on the login page after the clearing.
void open_clear_dialog(Workspace& ws, const Busy& busy);
// "数据库加密" of this computer's database file.
void open_encryption_dialog(Workspace& ws, std::function<void()> after);

}  // namespace tamsu::client
