/*
 * Sends the client's HTTP requests and turns each answer into one ApiResult for a callback. JSON
 * and byte calls go through send, uploads through send_multipart; both hand the reply to track,
 * which ties it to the asking object, and then to finish, which sorts it into success, an error
 * from the service or no answer. base, token and portal_unlock are read when a request is made, so
 * a change reaches the next request and not those under way. Callbacks run later from the event
 * loop, even when a file cannot be opened.
 */
#include "client/core/api.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QUrlQuery>
#include <algorithm>

#include "client/core/labels.h"

namespace tamsu::client {

namespace {

// The time-out a request was sent with, kept on its reply.
constexpr const char* kTimeoutProperty = "tamsu_timeout_ms";

// The field a complaint is about: the last name in its location, past the
// part of the request ("body", "query", "path") and a list's positions.
QString complaint_field(const QJsonArray& loc) {
  // Walks from the end because the innermost name is the useful one: ["body", "items", 0, "name"]
  // gives "name", and ["body", 0] gives an empty string.
  for (qsizetype i = loc.size() - 1; i >= 0; --i) {
    const QJsonValue v = loc.at(i);
    if (!v.isString()) continue;
    const QString name = v.toString();
    bool number = false;
    name.toLongLong(&number);
    // A position in a list may also arrive as text, such as "3", and is passed over like a real
    // number.
    if (number) continue;
    // Only the first element can be the part of the request, so ["body", "path"] still gives
    // "path" as a field name.
    if (i == 0 && (name == "body" || name == "query" || name == "path")) return {};
    return name;
  }
  return {};
}

QString validation_text(const QJsonArray& list) {
  // One line per complaint, the field by its label: "姓名：不能超过 64 个字符".
  QStringList lines;
  for (const auto& v : list) {
    if (v.isObject()) {
      const auto o = v.toObject();
      const QString field = complaint_field(o.value("loc").toArray());
      const QString msg = o.value("msg").toString();
      lines << (field.isEmpty() ? msg : label_of_field(field) + QStringLiteral("：") + msg);
    } else if (v.isString()) {
      lines << v.toString();
    } else {
      // A JSON document holds only an array or an object, so the value is wrapped first; a bare 5
      // is shown as "[5]".
      lines << QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    }
  }
  return lines.join("\n");
}

// "host:port" of the service a request went to.
QString service_address(const QUrl& url) {
  QString host = url.host();
  // QUrl gives an IPv6 host without its brackets; they are put back so that the port stays
  // readable, as in "[::1]:8000".
  if (host.contains(':')) host = "[" + host + "]";
  return host + ":" + QString::number(url.port(url.scheme() == "https" ? 443 : 80));
}

// Why no answer came, in our words: Qt's texts are English and name
// sockets, not the service.
QString failure_text(const QNetworkReply& reply, int timeout_ms) {
  const QUrl url = reply.url();
  const QString cannot = QStringLiteral("无法连接到 %1：").arg(service_address(url));
  switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
      return cannot + "连接被拒绝";
    case QNetworkReply::RemoteHostClosedError:
      return cannot + "连接被中断";
    case QNetworkReply::HostNotFoundError:
      return cannot + "找不到主机";
    case QNetworkReply::TimeoutError:
      return cannot + "连接超时";
    case QNetworkReply::OperationCanceledError:
      // Only the transfer time-out cancels a request whose answer is read.
      return cannot + QStringLiteral("连接超时（%1 秒内没有回应）").arg(timeout_ms / 1000);
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
      return cannot + "网络不可用";
    case QNetworkReply::SslHandshakeFailedError:
      return cannot + "安全连接（SSL）失败";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
      return cannot + "代理服务器出错";
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
      return cannot + "服务地址被转到了别处";
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
      return QStringLiteral("服务地址无效：%1（应以 http:// 开头）")
          .arg(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString());
    case QNetworkReply::NoError:
      return cannot + "没有收到回应";
    default:
      // The number is Qt's error code, kept in the text so that an unlisted error can still be
      // told from another.
      return cannot + QStringLiteral("通信出错（代码 %1）").arg(static_cast<int>(reply.error()));
  }
}

}  // namespace

Api::Api(QObject* parent) : QObject(parent), net_(new QNetworkAccessManager(this)) {
  // Loopback and office LAN only: never route through a system proxy.
  net_->setProxy(QNetworkProxy::NoProxy);
}

// The next request has to open a new connection instead of reusing one kept alive from before.
void Api::drop_connections() { net_->clearConnectionCache(); }

// The manager is the parent of its replies, so they can be counted without a list kept by hand.
int Api::pending_replies() const {
  // A reply that has its answer waits only for its deletion, which a test's
  // own pumping of events may never reach.
  const QList<QNetworkReply*> replies = net_->findChildren<QNetworkReply*>();
  return static_cast<int>(
      std::count_if(replies.begin(), replies.end(), [](const QNetworkReply* r) { return !r->isFinished(); }));
}

QString Api::error_text(const QByteArray& body, const QString& content_type) {
  // Compares only the start, because the type may go on with a character set, as in
  // "application/json; charset=utf-8".
  if (content_type.startsWith("application/json")) {
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(body, &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
      const auto detail = doc.object().value("detail");
      if (detail.isArray()) return validation_text(detail.toArray());
      if (detail.isString() && !detail.toString().isEmpty()) return detail.toString();
      // A number or boolean is shown as its text. A missing, null or empty detail falls through to
      // the whole body below.
      if (!detail.isNull() && !detail.isUndefined() && !detail.isString())
        return detail.toVariant().toString();
    }
  }
  return QString::fromUtf8(body);
}

// A type given by the caller wins. Otherwise the ending decides between zip and xlsx, so any other
// kind of file needs its type passed in.
QString Api::upload_mime(const QString& file_name, const QString& mime) {
  if (!mime.isEmpty()) return mime;
  if (file_name.endsWith(".zip", Qt::CaseInsensitive)) return "application/zip";
  return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
}

void Api::send(const QString& verb, const QString& path, const Params& params, const QByteArray& body,
               bool json_body, QObject* context, ApiCallback done, int timeout_ms, Mode mode) {
  // The two are joined as they stand, so the slash between them has to come from one of them.
  QUrl url(base + path);
  if (!params.isEmpty()) {
    QUrlQuery q;
    // QUrlQuery leaves a plus sign as it is, and services commonly read it as a space in a query.
    // "A+B" is therefore sent as "A%2BB".
    for (const auto& [k, v] : params) q.addQueryItem(k, QString(v).replace('+', "%2B"));
    url.setQuery(q);
  }
  QNetworkRequest req(url);
  if (json_body) req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  if (!portal_unlock.isEmpty()) req.setRawHeader("X-Portal-Unlock", portal_unlock.toUtf8());
  // Counts time without any transfer, not the whole duration: a long download that keeps moving is
  // not cut off.
  req.setTransferTimeout(timeout_ms);
  QNetworkReply* reply = nullptr;
  // The body is used only in the last branch, so GET and DELETE drop whatever was passed. Verbs
  // must be in capitals to match.
  if (verb == "GET")
    reply = net_->get(req);
  else if (verb == "DELETE")
    reply = net_->deleteResource(req);
  else
    reply = net_->sendCustomRequest(req, verb.toUtf8(), body);
  // finish receives only the reply, and failure_text needs this value to name the seconds waited:
  // 30000 is shown as 30.
  reply->setProperty(kTimeoutProperty, timeout_ms);
  track(reply, context, mode, std::move(done));
}

void Api::track(QNetworkReply* reply, QObject* context, Mode mode, ApiCallback done) {
  // When the asking widget goes first, the request is aborted and its reply
  // freed: nobody is left to read the answer.
  auto wanted = std::make_shared<bool>(true);
  if (context)
    connect(context, &QObject::destroyed, reply, [reply, wanted] {
      *wanted = false;
      // abort() emits finished() at once, so the flag has to be cleared before it; otherwise the
      // callback would run for an object that is being destroyed.
      reply->abort();
    });
  connect(reply, &QNetworkReply::finished, this, [this, reply, mode, done = std::move(done), wanted]() {
    // Deletion is deferred because the reply is still emitting its signal. Asking for it before
    // the check frees the reply on both paths.
    reply->deleteLater();
    if (!*wanted) return;
    finish(reply, mode, done);
  });
}

void Api::finish(QNetworkReply* reply, Mode mode, const ApiCallback& done) {
  ApiResult r;
  // Stays 0 when no HTTP answer came. The status decides the branch below and not the reply's
  // error, since Qt also reports an error for a 404, where the service's own text is wanted.
  r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  r.bytes = reply->readAll();
  // Names are lowered because their case is up to the sender; look them up as
  // "content-disposition", for instance.
  for (const auto& [name, value] : reply->rawHeaderPairs()) r.headers.insert(name.toLower(), value);
  const QString content_type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  if (r.status == 0) {
    r.error = failure_text(*reply, reply->property(kTimeoutProperty).toInt());
  } else if (r.status >= 400) {
    r.error = error_text(r.bytes, content_type);
    // An error answer without a body would otherwise leave the user with an empty message.
    if (r.error.isEmpty()) r.error = QStringLiteral("HTTP %1").arg(r.status);
  } else if (mode == Mode::bytes) {
    // Tested after the errors, so a failed download still gets its error text, and before any
    // parsing, so file contents are never read as JSON.
    r.ok = true;
  } else if (r.bytes.trimmed().isEmpty()) {
    r.ok = true;
    // An answer without content counts as success, and callers can read fields from the empty
    // object without a special case.
    r.json = QJsonObject{};
  } else {
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(r.bytes, &err);
    if (err.error != QJsonParseError::NoError) {
      r.error = QStringLiteral("服务返回的内容无法读取（第 %1 个字节处有误）").arg(err.offset);
    } else {
      r.ok = true;
      r.json = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
  }
  if (done) done(r);
}

void Api::get(const QString& path, const Params& params, QObject* context, ApiCallback done) {
  send("GET", path, params, {}, true, context, std::move(done), 30000, Mode::json);
}

void Api::get_bytes(const QString& path, const Params& params, QObject* context, ApiCallback done) {
  // Downloads may stall for 60 seconds, twice the limit of get, and their bytes are passed on
  // unparsed.
  send("GET", path, params, {}, false, context, std::move(done), 60000, Mode::bytes);
}

void Api::post(const QString& path, const QJsonObject& data, QObject* context, ApiCallback done,
               int timeout_ms) {
  send("POST", path, {}, QJsonDocument(data).toJson(QJsonDocument::Compact), true, context, std::move(done),
       timeout_ms, Mode::json);
}

void Api::put(const QString& path, const QJsonObject& data, QObject* context, ApiCallback done) {
  send("PUT", path, {}, QJsonDocument(data).toJson(QJsonDocument::Compact), true, context, std::move(done),
       30000, Mode::json);
}

void Api::del(const QString& path, QObject* context, ApiCallback done) {
  send("DELETE", path, {}, {}, true, context, std::move(done), 30000, Mode::json);
}

namespace {

QHttpPart file_part(const QString& field, const QString& file_path, const QString& mime, QFile* file) {
  QHttpPart part;
  // Sends the bare file name, without the folders of this computer.
  const QString name = QFileInfo(file_path).fileName();
  part.setHeader(QNetworkRequest::ContentTypeHeader, mime);
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(field, name));
  // The part only borrows the device: the file must stay open and alive until the upload has
  // ended.
  part.setBodyDevice(file);
  return part;
}

}  // namespace

void Api::post_file(const QString& path, const QString& file_path, QObject* context, ApiCallback done,
                    int timeout_ms, const QString& mime) {
  send_multipart(path, {}, file_path, "file", upload_mime(file_path, mime), timeout_ms, context,
                 std::move(done));
}

void Api::post_multipart(const QString& path, const QMap<QString, QString>& fields, const QString& file_path,
                         QObject* context, ApiCallback done, const QString& file_field, const QString& mime) {
  send_multipart(path, fields, file_path, file_field, upload_mime(file_path, mime), 120000, context,
                 std::move(done));
}

void Api::send_multipart(const QString& path, const QMap<QString, QString>& fields, const QString& file_path,
                         const QString& file_field, const QString& mime, int timeout_ms, QObject* context,
                         ApiCallback done) {
  auto* file = new QFile(file_path);
  if (!file->open(QIODevice::ReadOnly)) {
    ApiResult r;
    r.error = QStringLiteral("无法读取文件：") + file_path;
    delete file;
    // The failure is queued so that the callback never runs inside the caller's own call, just as
    // with a network error. The guard turns null if the asking object goes first.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        this,
        [done, r, guard, had = context != nullptr]() {
          // A null guard alone could also mean that no context was given, in which case the
          // callback must still run; `had` tells the two apart.
          if (had && !guard) return;
          if (done) done(r);
        },
        Qt::QueuedConnection);
    return;
  }
  auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(it.key()));
    part.setBody(it.value().toUtf8());
    multi->append(part);
  }
  multi->append(file_part(file_field, file_path, mime, file));
  // Starts a chain of ownership: the multipart owns the file and, further down, the reply owns the
  // multipart. The deleteLater in track then frees all three once the upload is over.
  file->setParent(multi);

  QNetworkRequest req(QUrl(base + path));
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  if (!portal_unlock.isEmpty()) req.setRawHeader("X-Portal-Unlock", portal_unlock.toUtf8());
  req.setTransferTimeout(timeout_ms);
  // No content type is set by hand, because Qt writes the multipart header itself with the
  // boundary it chose.
  QNetworkReply* reply = net_->post(req, multi);
  reply->setProperty(kTimeoutProperty, timeout_ms);
  multi->setParent(reply);
  track(reply, context, Mode::json, std::move(done));
}

Api& api() {
  // Never deleted, so the network manager is not torn down during static destruction, after the
  // application object has gone.
  static Api* instance = new Api();
  return *instance;
}

}  // namespace tamsu::client
