#include "insurance/common/control_server.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace tamsu::insurance {

namespace {

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

QJsonObject refusal(const char* error) { return {{"ok", false}, {"error", error}}; }

}  // namespace

QByteArray make_launch_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the launch token");
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

bool same_token(const QByteArray& a, const QByteArray& b) {
  if (a.isEmpty() || a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

void write_json_answer(QTcpSocket* socket, int status, const QJsonObject& answer) {
  const QByteArray body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason_of(status) +
                    "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
  socket->write(head + body);
  socket->disconnectFromHost();
}

ControlServer::ControlServer(QByteArray token, Handler handler, QObject* parent)
    : QObject(parent), token_(std::move(token)), handler_(std::move(handler)) {
  connect(&server_, &QTcpServer::newConnection, this, &ControlServer::accept);
}

ControlServer::~ControlServer() {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) it.key()->disconnect(this);
}

bool ControlServer::listen(quint16 port) {
  server_.setMaxPendingConnections(kMaxConnections);
  return server_.listen(QHostAddress::LocalHost, port);
}

void ControlServer::accept() {
  while (QTcpSocket* s = server_.nextPendingConnection()) {
    if (pending_.size() >= kMaxConnections) {
      s->abort();
      s->deleteLater();
      continue;
    }
    pending_.insert(s, {});
    connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
      pending_.remove(s);
      s->deleteLater();
    });
    // A caller that never finishes its request does not hold a connection.
    QPointer<QTcpSocket> guard(s);
    QTimer::singleShot(kRequestTimeoutMs, this, [this, guard] {
      if (guard && pending_.contains(guard) && !pending_[guard].answered_or_handling) guard->abort();
    });
  }
}

void ControlServer::read(QTcpSocket* s) {
  auto it = pending_.find(s);
  if (it == pending_.end() || it->answered_or_handling) {
    s->readAll();
    return;
  }
  it->buffer += s->readAll();
  const qsizetype end = it->buffer.indexOf("\r\n\r\n");
  if (end < 0) {
    if (it->buffer.size() > kMaxHead) {
      it->answered_or_handling = true;
      write_json_answer(s, 431, refusal("header too large"));
    }
    return;
  }
  const QByteArray head = it->buffer.left(end);
  qsizetype length = 0;
  for (const QByteArray& line : head.split('\n').mid(1)) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
      bool ok = false;
      length = line.mid(colon + 1).trimmed().toLongLong(&ok);
      if (!ok || length < 0) length = kMaxBody + 1;
    }
  }
  if (length > kMaxBody) {
    it->answered_or_handling = true;
    write_json_answer(s, 413, refusal("body too large"));
    return;
  }
  if (it->buffer.size() < end + 4 + length) return;
  it->answered_or_handling = true;
  dispatch(s, head, it->buffer.mid(end + 4, length));
}

void ControlServer::dispatch(QTcpSocket* s, const QByteArray& head, const QByteArray& body) {
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
  if (start.size() != 3 || !start[2].startsWith("HTTP/1."))
    return write_json_answer(s, 400, refusal("bad request"));
  QHash<QByteArray, QByteArray> fields;
  for (const QByteArray& line : lines.mid(1)) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    if (fields.contains(name)) return write_json_answer(s, 400, refusal("repeated header"));
    fields.insert(name, line.mid(colon + 1).trimmed());
  }
  if (fields.value("host") != "127.0.0.1:" + QByteArray::number(port()))
    return write_json_answer(s, 403, refusal("bad host"));
  if (fields.contains("origin")) return write_json_answer(s, 403, refusal("origin refused"));
  const QByteArray auth = fields.value("authorization");
  if (!auth.startsWith("Bearer ") || !same_token(auth.mid(7).trimmed(), token_))
    return write_json_answer(s, 401, refusal("unauthorized"));

  ControlRequest req;
  req.method = QString::fromLatin1(start[0]);
  const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + start[1]);
  if (!start[1].startsWith('/') || !target.isValid())
    return write_json_answer(s, 400, refusal("bad request"));
  req.path = target.path();
  req.query = QUrlQuery(target);
  if (req.method == "POST") {
    if (!fields.value("content-type").toLower().startsWith("application/json"))
      return write_json_answer(s, 415, refusal("json only"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
      return write_json_answer(s, 400, refusal("body must be a JSON object"));
    req.body = doc.object();
  } else if (req.method != "GET") {
    return write_json_answer(s, 405, refusal("method not allowed"));
  }

  QPointer<QTcpSocket> socket(s);
  auto once = std::make_shared<bool>(false);
  handler_(req, [socket, once](int status, const QJsonObject& answer) {
    if (*once || !socket || socket->state() != QAbstractSocket::ConnectedState) return;
    *once = true;
    write_json_answer(socket, status, answer);
  });
}

}  // namespace tamsu::insurance
