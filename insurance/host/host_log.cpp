/*
 * Appends time-stamped lines to a text file that is opened and closed again for each line, so
 * callers share no open handle; asking for the path also creates the folder.
 */
#include "insurance/host/host_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "platform/platform.h"

namespace tamsu::insurance {

QString host_log_path() {
  const auto base = platform::app_data_base(platform::AppFolder::local_data);
  const QString dir =
      QDir(QString::fromStdU16String(base.u16string())).filePath(QStringLiteral("塔穗系统/data"));
  QDir().mkpath(dir);
  return QDir(dir).filePath("yibao_host.log");
}

void host_log(const QString& line) {
  QFile f(host_log_path());
  if (!f.open(QIODevice::Append | QIODevice::Text)) return;
  f.write((QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss ") + line + "\n").toUtf8());
}

}  // namespace tamsu::insurance
