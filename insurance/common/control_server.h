// The browser host's control server: HTTP/1.1 on 127.0.0.1, on a port the
// system picks. Only our client may drive it: every request carries the
// launch's token as a Bearer token (compared in constant time), names
// exactly 127.0.0.1:<port> as its Host (no other name can be rebound onto
// us) and carries no Origin (no web page is ever a caller); a POST body is
// a JSON object sent as application/json. Requests are handled on the
// thread that owns the server, one answer each, when the handler is ready.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>
#include <functional>

class QTcpSocket;

namespace tamsu::insurance {

struct ControlRequest {
  QString method;  // "GET", "POST"
  QString path;    // before any "?"
  QUrlQuery query;
  QJsonObject body;  // {} for a GET or an empty body
};

// Answers the request once; later calls and calls after the caller has gone
// do nothing.
using Respond = std::function<void(int status, const QJsonObject& answer)>;

// 64 hex digits of cryptographic randomness (256 bits).
QByteArray make_launch_token();
// Equal lengths and bytes, in time that depends on the length only.
bool same_token(const QByteArray& a, const QByteArray& b);

class ControlServer : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const ControlRequest& request, Respond respond)>;

  ControlServer(QByteArray token, Handler handler, QObject* parent = nullptr);
  ~ControlServer() override;

  // Listens on 127.0.0.1, port 0 unless one is given.
  bool listen(quint16 port = 0);
  quint16 port() const { return server_.serverPort(); }
  QString error() const { return server_.errorString(); }

  static constexpr qsizetype kMaxHead = 16 * 1024;
  static constexpr qsizetype kMaxBody = 1024 * 1024;
  static constexpr int kMaxConnections = 64;
  static constexpr int kRequestTimeoutMs = 10000;

 private:
  struct Pending {
    QByteArray buffer;
    bool answered_or_handling = false;
  };
  void accept();
  void read(QTcpSocket* s);
  void dispatch(QTcpSocket* s, const QByteArray& head, const QByteArray& body);

  QTcpServer server_;
  QByteArray token_;
  Handler handler_;
  QHash<QTcpSocket*, Pending> pending_;
};

// Writes one answer: JSON, UTF-8, Content-Length, and the connection closed.
void write_json_answer(QTcpSocket* socket, int status, const QJsonObject& answer);

}  // namespace tamsu::insurance
