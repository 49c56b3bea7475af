#include "client/core/client_settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <stdexcept>

#include "platform/platform.h"

namespace tamsu::client {

QString client_data_dir() {
  const auto root = platform::roaming_app_data_dir();
  return QDir(QString::fromStdU16String(root.u16string())).filePath(QStringLiteral("塔穗系统"));
}

QString client_settings_path() { return QDir(client_data_dir()).filePath("client_settings.json"); }

QJsonObject load_settings() {
  QFile f(client_settings_path());
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  return doc.isObject() ? doc.object() : QJsonObject{};
}

namespace {

// Qt indents by four spaces and has no setting for it. Its indented output
// puts nothing but indentation at the start of a line (newlines inside strings
// are escaped), so halving the leading spaces gives an indent of two.
QByteArray two_space_json(const QJsonObject& obj) {
  const QByteArray four = QJsonDocument(obj).toJson(QJsonDocument::Indented);
  QByteArray out;
  out.reserve(four.size());
  for (const QByteArray& line : four.split('\n')) {
    qsizetype lead = 0;
    while (lead < line.size() && line[lead] == ' ') ++lead;
    if (!out.isEmpty()) out += '\n';
    out += QByteArray(lead / 2, ' ');
    out += line.mid(lead);
  }
  return out;
}

}  // namespace

void save_settings(const QJsonObject& changes) {
  QJsonObject merged = load_settings();
  for (auto it = changes.begin(); it != changes.end(); ++it) merged.insert(it.key(), it.value());

  const QString dir = client_data_dir();
  if (!QDir().mkpath(dir)) throw std::runtime_error("无法创建设置目录：" + dir.toStdString());
  QSaveFile f(client_settings_path());
  if (!f.open(QIODevice::WriteOnly) || f.write(two_space_json(merged)) < 0 || !f.commit())
    throw std::runtime_error("无法写入设置文件：" + f.fileName().toStdString() + "（" +
                             f.errorString().toStdString() + "）");
}

}  // namespace tamsu::client
