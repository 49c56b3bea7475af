/*
 * Provides a per-user folder under the temporary directory and writes files by whole replacement.
 * The folder's name can be predicted, so whatever already stands there is checked before its path
 * is returned.
 */
#include "client/core/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tamsu::client {

namespace {

// A user name fit for a folder name.
QString folder_user_name() {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  QString safe;
  for (const QChar ch : user)
    safe += (ch.isLetterOrNumber() || ch == '-' || ch == '_' || ch == '.') ? ch : QChar('_');
#ifdef Q_OS_UNIX
  if (safe.isEmpty() || safe.startsWith('.')) safe = QString::number(::getuid());
#else
  if (safe.isEmpty() || safe.startsWith('.')) safe = QStringLiteral("user");
#endif
  return safe;
}

}  // namespace

std::optional<QString> private_temp_dir(const QString& prefix) {
  const QDir temp = QDir::temp();
  const QString path = temp.filePath(prefix + '-' + folder_user_name());
  const auto owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  QFileInfo info(path);
  // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
  if (!info.exists() && !info.isSymLink() && !temp.mkdir(path, owner_only)) return std::nullopt;
  // QFileInfo caches what it read, so without this a folder just made would still look missing.
  info.refresh();
  if (info.isSymLink() || !info.isDir()) return std::nullopt;
#ifdef Q_OS_UNIX
  if (info.ownerId() != ::getuid()) return std::nullopt;
  // Qt reports the current user's access in separate User bits, which are allowed here; a group or
  // other bit triggers the reset.
  if (info.permissions() &
      ~(owner_only | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
    if (!QFile::setPermissions(path, owner_only)) return std::nullopt;
#endif
  return path;
}

bool write_file_whole(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
  if (error) *error = file.errorString();
  return false;
}

}  // namespace tamsu::client
