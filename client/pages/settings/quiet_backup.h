// The administrator's quiet automatic backup after signing in: with the
// backup password remembered on this computer the service is asked for an
// automatic backup (it takes one only when one is due). Nothing is shown:
// every answer and failure is left alone.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace tamsu::client {

// Where the remembered password comes from (this computer's protected
// store unless a caller says otherwise).
using BackupPasswordSource = std::function<std::optional<QString>()>;
BackupPasswordSource remembered_backup_password();

// Asks for the backup after `delay_ms`; dropped when `context` goes first.
void schedule_quiet_backup(QObject* context, int delay_ms, BackupPasswordSource password);

}  // namespace tamsu::client
