// This client's own version and what each version brought, newest first,
// for the update check and the "更新记录" page.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tamsu::client {

struct ReleaseNote {
  QString version;
  QString title;
  QString date;
  QStringList items;
};

// The version the build was made as (the project's version).
QString app_version();
const QList<ReleaseNote>& update_log();

}  // namespace tamsu::client
