// The rules of the update check as plain functions: reading version texts
// and comparing them, choosing the download for this computer, naming the
// downloaded installer, the progress and status texts, and which addresses
// may be fetched or opened.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace tamsu::client {

// Three or four numbers: "v1.2" → 1.2.0, "1.2.3.4.5" → 1.2.3.4; a piece
// counts by its leading digits ("3b" → 3, "rc" → 0).
QList<qint64> parse_version(const QString& text);
// Whether `remote` is a later version than `local`. A missing fourth number
// counts as 0, so that 1.2.3.0 is the same release as 1.2.3.
bool is_newer(const QString& remote, const QString& local);
bool same_version(const QString& remote, const QString& local);

// The download entry for this computer: the first of the preference list
// (Windows 7 edition: win7_setup, win7_green, setup, green; otherwise
// setup, green, standalone-setup, standalone-zip, network-zip) that has an
// address, else the first entry with an address (on Windows 7 only one
// named for it); none when `items` is not a list or nothing fits.
std::optional<QJsonObject> pick_download(const QJsonObject& manifest, bool win7);

// The installer's file name: the address's last path segment when it is a
// plain ".exe" name (any case), else "tamsu-setup.exe".
QString installer_file_name(const QUrl& url);

// "正在下载… 42%（512 KB）", or without the share when the size is unknown
// (`total` ≤ 0).
QString download_progress_text(qint64 received, qint64 total);

// The address with the cache-busting key `t` (Unix seconds) appended.
QUrl with_time_key(const QUrl& url, qint64 unix_seconds);

// Where the check and the download may go: https, or plain http to this
// computer only (tests and a local mirror).
bool fetch_allowed(const QUrl& url);
// What may be handed to the browser: https only.
bool link_allowed(const QUrl& url);

// The entry's published SHA-256 (its `sha256`, 64 hex digits), as 32 bytes.
std::optional<QByteArray> entry_digest(const QJsonObject& entry);

// What the check hands to the dialog.
struct UpdateCheck {
  QString local;
  QString remote;
  bool newer = false;
  bool same = false;
  QString message;
  QString updated_at;
  std::optional<QJsonObject> preferred;
  QJsonArray items;  // the manifest's entries that are objects
  QString portal;
  QJsonObject raw;
  bool win7 = false;
};

struct ManifestReading {
  std::optional<UpdateCheck> check;
  QString error;  // when there is no check
};
// Reads a manifest body (UTF-8, bad bytes replaced) against the local
// version: "版本信息格式无效" when it is no JSON object, "远程未提供版本号"
// without a version.
ManifestReading read_manifest(const QByteArray& body, const QString& local, bool win7,
                              const QString& default_portal);

// The dialog's status text. `can_install`: this computer runs the installer
// itself (Windows); elsewhere the text points to the browser.
QString update_status_text(const UpdateCheck& c, bool can_install);

// An entry's button label: its `name`, else its `file`, else "下载".
QString entry_label(const QJsonObject& entry);
// The preferred entry's name, "推荐下载包" when it has none.
QString preferred_name(const QJsonObject& entry);

}  // namespace tamsu::client
