/*
 * Turns an update manifest into a check result with the texts shown for it, and decides which
 * addresses may be fetched or opened. read_manifest is the main path: it parses the body, finds
 * the remote version, compares it with the local one and picks a download. The functions share no
 * changing state, and unusable input gives a fallback or an empty result.
 */
#include "client/update/update_rules.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <limits>

namespace tamsu::client {

namespace {

// isDigit also accepts digits of other scripts, so the bound of 128 limits the count to ASCII
// ones.
qint64 piece_value(const QString& piece) {
  const QString p = piece.trimmed();
  int digits = 0;
  while (digits < p.size() && p[digits].isDigit() && p[digits].unicode() < 128) ++digits;
  if (digits == 0) return 0;
  bool ok = false;
  const qint64 v = p.left(digits).toLongLong(&ok);
  // Digits that overflow 64 bits count as the largest value, so such a piece still sorts above
  // ordinary numbers instead of dropping to 0.
  return ok ? v : std::numeric_limits<qint64>::max();
}

// Lists compare element by element and a shorter one sorts before its own extension. Without equal
// lengths 1.2.3 would count as older than 1.2.3.0.
QList<qint64> padded(const QString& text) {
  QList<qint64> v = parse_version(text);
  while (v.size() < 4) v << 0;
  return v;
}

QString text_of(const QJsonValue& v) {
  if (v.isString()) return v.toString().trimmed();
  if (v.isDouble()) return QString::number(v.toDouble());
  return {};
}

bool has_url(const QJsonObject& entry) { return !entry.value("url").toString().trimmed().isEmpty(); }

}  // namespace

// Empty text still splits into one empty piece, so it reads as 0.0.0.
QList<qint64> parse_version(const QString& text) {
  QString t = text.trimmed();
  while (t.startsWith('v') || t.startsWith('V')) t.remove(0, 1);
  QList<qint64> v;
  for (const QString& piece : t.split('.')) v << piece_value(piece);
  while (v.size() < 3) v << 0;
  return v.mid(0, 4);
}

bool is_newer(const QString& remote, const QString& local) { return padded(remote) > padded(local); }

bool same_version(const QString& remote, const QString& local) { return padded(remote) == padded(local); }

std::optional<QJsonObject> pick_download(const QJsonObject& manifest, bool win7) {
  const QJsonValue items = manifest.value("items");
  if (!items.isArray()) return std::nullopt;
  QHash<QString, QJsonObject> by_id;
  // Of entries with the same id the last one wins, since insert replaces the earlier value. Items
  // that are not objects are skipped.
  for (const QJsonValue& v : items.toArray())
    if (v.isObject()) by_id.insert(text_of(v.toObject().value("id")), v.toObject());
  const QStringList order =
      win7 ? QStringList{"win7_setup", "win7_green", "setup", "green"}
           : QStringList{"setup", "green", "standalone-setup", "standalone-zip", "network-zip"};
  // The preference order decides here, not the manifest's: with green listed before setup, setup
  // is still taken if it has an address.
  for (const QString& id : order)
    if (auto it = by_id.constFind(id); it != by_id.constEnd() && has_url(*it)) return *it;
  for (const QJsonValue& v : items.toArray()) {
    if (!v.isObject()) continue;
    const QJsonObject e = v.toObject();
    if (!has_url(e)) continue;
    // On Windows 7 an entry of unknown id must carry "win7" in its id or name, so that a package
    // for another system is not offered.
    if (win7 && !text_of(e.value("id")).contains("win7", Qt::CaseInsensitive) &&
        !text_of(e.value("name")).contains("win7", Qt::CaseInsensitive))
      continue;
    return e;
  }
  return std::nullopt;
}

QString installer_file_name(const QUrl& url) {
  // Decoding first lets the checks see the real characters, such as a colon written as %3A.
  const QString name = url.fileName(QUrl::FullyDecoded);
  // Only a plain name of its own is used: nothing that Windows reads as a
  // folder, a device or a stream, and no hidden or trailing-dot names.
  static const QRegularExpression unsafe(R"([<>:"/\\|?*\x00-\x1F])");
  // Windows reserves these names whatever the extension, so "com1.exe" is refused as well as
  // "com1".
  static const QRegularExpression device(R"(^(con|prn|aux|nul|com\d|lpt\d)(\..*)?$)",
                                         QRegularExpression::CaseInsensitiveOption);
  const bool plain = !name.isEmpty() && !name.contains(unsafe) && !name.startsWith('.') &&
                     !name.startsWith(' ') && !device.match(name).hasMatch() && name.size() <= 120;
  if (plain && name.endsWith(".exe", Qt::CaseInsensitive) && name.size() > 4) return name;
  return QStringLiteral("tamsu-setup.exe");
}

QString download_progress_text(qint64 received, qint64 total) {
  const qint64 kb = received / 1024;
  // Division rounds down: 430080 of 1024000 bytes shows 42% and 420 KB, and 100% appears only once
  // received reaches the total.
  if (total > 0) return QStringLiteral("正在下载… %1%（%2 KB）").arg(received * 100 / total).arg(kb);
  return QStringLiteral("正在下载… %1 KB").arg(kb);
}

QUrl with_time_key(const QUrl& url, qint64 unix_seconds) {
  // The encoded text keeps existing escapes intact. "latest.json" gains "?t=1700000000", while
  // "latest.json?a=1" gains "&t=1700000000".
  const QString text = url.toString(QUrl::FullyEncoded);
  return QUrl(text + (text.contains('?') ? "&t=" : "?t=") + QString::number(unix_seconds), QUrl::StrictMode);
}

bool fetch_allowed(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  if (url.scheme() == "https") return true;
  if (url.scheme() != "http") return false;
  const QString host = url.host();
  if (host == "localhost") return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

bool link_allowed(const QUrl& url) {
  return url.isValid() && url.scheme() == "https" && !url.host().isEmpty() && url.userInfo().isEmpty();
}

std::optional<QByteArray> entry_digest(const QJsonObject& entry) {
  static const QRegularExpression hex("^[0-9A-Fa-f]{64}$");
  const QString text = entry.value("sha256").toString().trimmed();
  // fromHex silently skips characters that are not hex digits, so the pattern must be checked
  // first to be sure of exactly 32 bytes.
  if (!hex.match(text).hasMatch()) return std::nullopt;
  return QByteArray::fromHex(text.toLatin1());
}

ManifestReading read_manifest(const QByteArray& body, const QString& local, bool win7,
                              const QString& default_portal) {
  ManifestReading r;
  // Qt's parser rejects invalid UTF-8, so the round trip through QString keeps one bad byte in a
  // message from costing the whole manifest.
  const QJsonDocument doc = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8());
  if (!doc.isObject()) {
    r.error = QStringLiteral("版本信息格式无效");
    return r;
  }
  const QJsonObject m = doc.object();
  QString remote = text_of(m.value("versionName"));
  if (remote.isEmpty()) remote = text_of(m.value("version"));
  if (remote.isEmpty()) {
    r.error = QStringLiteral("远程未提供版本号");
    return r;
  }
  UpdateCheck c;
  c.local = local;
  c.remote = remote;
  // Both flags are false when the remote version is older than the local one.
  c.newer = is_newer(remote, local);
  c.same = same_version(remote, local);
  c.message = text_of(m.value("message"));
  c.updated_at = text_of(m.value("updatedAt"));
  c.preferred = pick_download(m, win7);
  if (m.value("items").isArray())
    for (const QJsonValue& v : m.value("items").toArray())
      if (v.isObject()) c.items.append(v);
  c.portal = text_of(m.value("portalUrl"));
  if (c.portal.isEmpty()) c.portal = default_portal;
  c.raw = m;
  c.win7 = win7;
  // Set only after the early returns, so a reading holds either a check or an error, not both.
  r.check = c;
  return r;
}

QString update_status_text(const UpdateCheck& c, bool can_install) {
  QStringList lines = {"当前版本：v" + c.local, "门户最新：v" + c.remote};
  if (!c.updated_at.isEmpty()) lines << "发布时间：" + c.updated_at;
  lines << "";
  // An older remote version gets the same "无需更新" text as an equal one.
  if (c.newer) {
    if (can_install)
      lines << "请点「下载并安装」：会先下载安装包，然后关闭本程序再覆盖安装。"
            << "若程序未关闭，旧文件无法替换，装完仍会提示更新。";
    else
      lines << "本机不能自动安装：请在浏览器中下载新版本，或打开门户资料页。";
    lines << "更新前建议先做一次加密备份。";
  } else {
    lines << "无需更新。若仍反复提示，请确认是从桌面快捷方式打开的已安装版本。";
  }
  if (!c.message.isEmpty())
    lines << ""
          << "说明：" + c.message;
  return lines.join('\n');
}

QString entry_label(const QJsonObject& entry) {
  for (const char* k : {"name", "file"})
    if (const QString t = text_of(entry.value(k)); !t.isEmpty()) return t;
  return QStringLiteral("下载");
}

QString preferred_name(const QJsonObject& entry) {
  const QString t = text_of(entry.value("name"));
  return t.isEmpty() ? QStringLiteral("推荐下载包") : t;
}

}  // namespace tamsu::client
