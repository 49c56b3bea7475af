#include "client/pages/settings/quiet_backup.h"

#include <QJsonObject>
#include <QTimer>

#include "api/security/backup_crypto.h"
#include "client/core/api.h"

namespace tamsu::client {

namespace {
constexpr int kAutoBackupTimeoutMs = 120000;
}

BackupPasswordSource remembered_backup_password() {
  return []() -> std::optional<QString> {
    auto pw = backupcrypto::try_load_remembered_backup_password();
    if (!pw) return std::nullopt;
    return QString::fromStdString(*pw);
  };
}

void schedule_quiet_backup(QObject* context, int delay_ms, BackupPasswordSource password) {
  QTimer::singleShot(delay_ms, context, [context, password = std::move(password)] {
    const std::optional<QString> pw = password ? password() : std::nullopt;
    if (!pw || pw->isEmpty()) return;
    api().post(
        "/api/backups/auto", QJsonObject{{"password", *pw}}, context, [](const ApiResult&) {},
        kAutoBackupTimeoutMs);
  });
}

}  // namespace tamsu::client
