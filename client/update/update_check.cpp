/*
 * Finds out whether a newer release exists by fetching a manifest and its signature in parallel
 * and reading the manifest only once the signature holds. `update_site` works out the addresses,
 * `checked_get` sends requests under the redirect rule, and `reply_failure` words what went wrong.
 * The two replies share one small record, and whichever finishes last decides the outcome. The
 * result reaches the caller through a callback.
 */
#include "client/update/update_check.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

#include "client/core/client_settings.h"
#include "client/update/manifest_signature.h"
#include "client/update/release_config.h"

namespace tamsu::client {

namespace {

constexpr int kManifestTimeoutMs = 12000;
// A manifest is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxManifestBytes = 1 << 20;

QString host_setting(const QJsonObject& settings, const char* key, const QString& built_in) {
  QString h = settings.value(key).toString().trimmed();
  // A missing, blank or non-string setting falls back to the built-in host. Trailing slashes are
  // then cut, because the paths added later begin with one.
  if (h.isEmpty()) h = built_in;
  while (h.endsWith('/')) h.chop(1);
  return h;
}

QNetworkRequest manifest_request(const QUrl& url) {
  QNetworkRequest req(url);
  req.setRawHeader("Cache-Control", "no-cache");
  req.setRawHeader("Pragma", "no-cache");
  req.setTransferTimeout(kManifestTimeoutMs);
  return req;
}

}  // namespace

UpdateSite update_site() {
  const QJsonObject s = load_settings();
  const QString host = host_setting(s, "update_host", TAMSU_UPDATE_HOST);
  QString portal = host_setting(s, "portal_host", TAMSU_PORTAL_HOST);
  // Without a portal host of its own, the portal is taken to be on the update host. If both are
  // empty, both fields of the site stay empty.
  if (portal.isEmpty()) portal = host;
  UpdateSite site;
  if (!host.isEmpty()) site.manifest = QUrl(host + "/downloads/tamsu.version.json");
  if (!portal.isEmpty()) site.portal = portal + "/site/?k=tamsu";
  return site;
}

QNetworkReply* checked_get(QNetworkAccessManager* net, QNetworkRequest request) {
  request.setHeader(QNetworkRequest::UserAgentHeader, "TamsuClient/1.0");
  // Under this policy Qt holds each redirect until `redirectAllowed` is emitted, which gives the
  // handler below the decision at every hop.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = net->get(request);
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
    // The target is resolved against the current address, so a relative redirect is judged by the
    // full address it leads to.
    if (fetch_allowed(reply->url().resolved(to)))
      emit reply->redirectAllowed();
    else
      reply->abort();
  });
  return reply;
}

QString reply_failure(QNetworkReply* reply, const QString& what) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Checked before the Qt error, since Qt reports an error for these answers too; a 404 thus reads
  // "HTTP 404" instead of Qt's own text.
  if (status >= 400) return QStringLiteral("%1失败（HTTP %2）").arg(what).arg(status);
  // This error stands for any abort: a refused redirect, the transfer timeout, or a manifest that
  // grew too large.
  if (reply->error() == QNetworkReply::OperationCanceledError)
    return QStringLiteral("%1失败：连接超时或被拒绝跳转").arg(what);
  if (reply->error() != QNetworkReply::NoError)
    return QStringLiteral("%1失败：%2").arg(what, reply->errorString());
  return {};
}

void check_update(const UpdateSite& site, const QString& local, bool win7, QObject* context, CheckDone done) {
  // The guarded pointer drops the result if `context` has been destroyed. The early exits below
  // call `done` before `check_update` returns, so the caller must be ready for that.
  auto finish = [context = QPointer<QObject>(context), done](const std::optional<UpdateCheck>& c,
                                                             const QString& e) {
    if (context) done(c, e);
  };
  if (site.manifest.isEmpty()) {
    finish(std::nullopt, QStringLiteral("未设置更新站点，无法检查更新"));
    return;
  }
  if (!fetch_allowed(site.manifest)) {
    finish(std::nullopt, QStringLiteral("更新站点必须使用 https：") + site.manifest.toString());
    return;
  }
  // Without a key no manifest could be accepted, so nothing is fetched at all.
  const std::optional<QByteArray> key = update_public_key();
  if (!key) {
    finish(std::nullopt, QStringLiteral("本程序未配置更新签名公钥，无法校验版本信息"));
    return;
  }
  // As a child of `context` the manager goes with it, and so do its replies and the handlers tied
  // to them.
  auto* net = new QNetworkAccessManager(context);
  // One timestamp serves both addresses, so the manifest and its signature are asked for with the
  // same time key.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const QUrl manifest_url = with_time_key(site.manifest, now);
  const QUrl signature_url = with_time_key(QUrl(site.manifest.toString() + ".sig"), now);

  struct Parts {
    std::optional<QByteArray> body, signature;
    QString error;
    int open = 2;
  };
  auto parts = std::make_shared<Parts>();
  auto settle = [=] {
    // `open` starts at 2; the first reply to finish brings it to 1 and returns, the second brings
    // it to 0 and goes on.
    if (--parts->open > 0) return;
    net->deleteLater();
    if (!parts->error.isEmpty()) {
      finish(std::nullopt, parts->error);
      return;
    }
    // Both parts are present here, because a reply that stored nothing has left an error. The
    // check must stay ahead of `read_manifest`, so that unsigned content is not interpreted.
    if (!signature_valid(*parts->body, *parts->signature, *key)) {
      finish(std::nullopt, QStringLiteral("版本信息签名无效，已拒绝"));
      return;
    }
    const ManifestReading r = read_manifest(*parts->body, local, win7, site.portal);
    finish(r.check, r.error);
  };
  auto fetch = [=](const QUrl& url, std::optional<QByteArray> Parts::*into, const QString& what) {
    QNetworkReply* reply = checked_get(net, manifest_request(url));
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 got, qint64) {
      // Stops the transfer as soon as more than 1,048,576 bytes have come in; the abort then ends
      // in the `finished` handler like other failures.
      if (got > kMaxManifestBytes) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, net, [=] {
      reply->deleteLater();
      const QString failure = reply_failure(reply, what);
      if (!failure.isEmpty()) {
        // If both requests fail, the message of the first to finish is kept.
        if (parts->error.isEmpty()) parts->error = failure;
      } else {
        (*parts).*into = reply->readAll();
      }
      // Runs after success and failure alike; a path that skipped it would leave the count above 0
      // and the caller without a result.
      settle();
    });
  };
  fetch(manifest_url, &Parts::body, QStringLiteral("获取版本信息"));
  fetch(signature_url, &Parts::signature, QStringLiteral("获取版本签名"));
}

}  // namespace tamsu::client
