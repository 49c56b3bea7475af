// Files the client writes for another program to open (printouts, attachment
// previews): one folder per user under the temporary folder, readable by its
// owner only, so that another account on this computer can neither plant the
// file that gets opened nor read what it shows.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tamsu::client {

// The folder "<prefix>-<user>" under the temporary folder, made when
// missing; nothing when it cannot be made or is not this user's own.
std::optional<QString> private_temp_dir(const QString& prefix);

// Writes `bytes` beside `path` and renames the copy over it, so that a link
// planted in its place is replaced, never followed; on failure `error` says
// why.
bool write_file_whole(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace tamsu::client
