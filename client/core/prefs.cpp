/*
 * Keeps the connection choices in a JSON file and the login password in a second file, as the blob
 * the platform's protection call returned. Loading turns whatever the JSON file holds into a
 * complete set of preferences, and saving takes from it the values the caller left out. When a
 * password blob is replaced or removed, the platform is told to forget the old one.
 */
#include "client/core/prefs.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "api/service/local_server.h"
#include "client/core/json_values.h"
#include "platform/platform.h"

namespace tamsu::client {

namespace {

QString data_dir() {
  const QString dir = QString::fromStdString(tamsu::local_server::data_dir().string());
  QDir().mkpath(dir);
  return dir;
}

// Only "remote" survives, whatever its case or outer spaces: " Remote " gives "remote", while ""
// or an unknown word gives "local".
QString normalise_mode(const QString& mode) {
  const QString m = mode.trimmed().toLower();
  return m == "remote" ? m : QStringLiteral("local");
}

// A missing file, broken JSON or a top-level array all give an empty object, which load_prefs
// turns into the defaults.
QJsonObject read_object() {
  QFile f(prefs_path());
  if (!f.open(QIODevice::ReadOnly)) return {};
  const auto doc = QJsonDocument::fromJson(f.readAll());
  return doc.isObject() ? doc.object() : QJsonObject{};
}

// Two-space indentation with non-ASCII text kept as it is.
QByteArray pretty(const QJsonObject& o) {
  QByteArray four = QJsonDocument(o).toJson(QJsonDocument::Indented);
  QByteArray out;
  for (const QByteArray& line : four.split('\n')) {
    int spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ') ++spaces;
    // Qt indents by four spaces a level, so halving the leading run gives two: 8 spaces become 4.
    // Spaces inside values are not counted.
    out += QByteArray(spaces / 2, ' ') + line.mid(spaces) + '\n';
  }
  return out.trimmed() + '\n';
}

}  // namespace

QString prefs_path() { return QDir(data_dir()).filePath("conn_prefs.json"); }
QString remembered_login_path() { return QDir(data_dir()).filePath("login_pass.remember"); }

ConnPrefs load_prefs() {
  const QJsonObject o = read_object();
  ConnPrefs p;
  // Going through QVariant keeps a number or boolean stored here as text, where
  // QJsonValue::toString would give an empty string.
  p.mode = normalise_mode(o.value("mode").toVariant().toString());
  p.remote_url = o.value("remote_url").toVariant().toString().trimmed();
  const QString user = o.value("username").toVariant().toString().trimmed();
  p.username = user.isEmpty() ? QStringLiteral("admin") : user;
  p.remember_password = truthy(o.value("remember_password"));
  return p;
}

void save_prefs(const QString& mode, const QString& remote_url, const std::optional<QString>& username,
                std::optional<bool> remember_password) {
  const ConnPrefs cur = load_prefs();
  QJsonObject o;
  o["mode"] = normalise_mode(mode);
  o["remote_url"] = remote_url.trimmed();
  QString user = username ? username->trimmed() : cur.username;
  o["username"] = user.isEmpty() ? QStringLiteral("admin") : user;
  o["remember_password"] = remember_password ? *remember_password : cur.remember_password;
  // QSaveFile replaces the old file only on commit, so a write that breaks off leaves the previous
  // preferences in place.
  QSaveFile f(prefs_path());
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(pretty(o));
  f.commit();
}

std::optional<QString> try_load_remembered_login_password() {
  QFile f(remembered_login_path());
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray blob = f.readAll();
  auto plain = tamsu::platform::unprotect_for_user(blob.toStdString());
  if (!plain) return std::nullopt;
  return QString::fromStdString(*plain);
}

namespace {
// The blob kept now, so that what it names in the store goes with it.
std::string kept_login_blob() {
  QFile f(remembered_login_path());
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}
}  // namespace

void save_remembered_login_password(const QString& password) {
  const std::string before = kept_login_blob();
  auto blob = tamsu::platform::protect_for_user(password.toStdString(), "tamsu-login");
  if (!blob) return;  // no protected store here: keep nothing
  QSaveFile f(remembered_login_path());
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(QByteArray::fromStdString(*blob));
  // The old blob is forgotten only once the new file is in place. An identical blob is left alone,
  // since forgetting it would also drop what was just saved.
  if (f.commit() && !before.empty() && before != *blob) tamsu::platform::forget_protected(before);
}

void clear_remembered_login_password() {
  // Read before the file is removed, because forget_protected needs the blob's contents.
  const std::string before = kept_login_blob();
  QFile::remove(remembered_login_path());
  if (!before.empty()) tamsu::platform::forget_protected(before);
}

void update_remembered_login_if_enabled(const QString& password) {
  if (!load_prefs().remember_password || password.trimmed().isEmpty()) return;
  save_remembered_login_password(password);
}

}  // namespace tamsu::client
