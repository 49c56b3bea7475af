// The desktop client's own settings: one JSON object per Windows user in the
// roaming application-data folder, shared by every module that remembers a
// choice (theme, ...). Each module owns its keys; a write never drops the
// keys of the others.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tamsu::client {

// The folder "塔穗系统" under the roaming application-data folder (not created).
QString client_data_dir();
// client_settings.json in that folder.
QString client_settings_path();

// The stored object; {} when the file is missing, unreadable or not an object.
QJsonObject load_settings();
// Merges `changes` into the stored object and writes the whole object back
// (UTF-8, indent 2, non-ASCII kept as is), creating the folder when absent.
// Throws std::runtime_error when the file cannot be written.
void save_settings(const QJsonObject& changes);

}  // namespace tamsu::client
