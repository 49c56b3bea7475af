// Asking the maker's site whether there is a newer release: the version
// manifest and its signature, fetched over HTTPS (plain http only to this
// computer), the signature checked before anything in the manifest is
// believed. The hosts are client settings (`update_host`, `portal_host` in
// client_settings.json) over the build's own.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "client/update/update_rules.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tamsu::client {

struct UpdateSite {
  QUrl manifest;   // …/downloads/tamsu.version.json; empty when no host is known
  QString portal;  // the built-in portal page (…/site/?k=tamsu)
};
UpdateSite update_site();

// Sends a GET that follows a redirect only to an address `fetch_allowed`
// admits, with the client's User-Agent.
QNetworkReply* checked_get(QNetworkAccessManager* net, QNetworkRequest request);
// The failure of a finished reply in our words; "" when it succeeded.
QString reply_failure(QNetworkReply* reply, const QString& what);

using CheckDone = std::function<void(const std::optional<UpdateCheck>& check, const QString& error)>;
// Checks `site` for a version newer than `local`; `done` runs once on the
// UI thread, unless `context` went first.
void check_update(const UpdateSite& site, const QString& local, bool win7, QObject* context, CheckDone done);

}  // namespace tamsu::client
