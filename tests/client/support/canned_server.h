// A stand-in for the service where a test needs answers it cannot produce
// (a total of 401, no total at all) or an answer held back until released.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace tamsu::testing {

class CannedServer {
 public:
  CannedServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          QByteArray& buf = pending_[s];
          buf += s->readAll();
          if (!buf.contains("\r\n\r\n")) return;
          const QByteArray target = buf.split(' ').value(1);
          buf.clear();
          requests.append(QUrl::fromEncoded("http://x" + target));
          if (hold)
            held_.append(s);
          else
            answer(s);
        });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  void release() {
    for (QTcpSocket* s : held_) answer(s);
    held_.clear();
  }
  // A query value of the last request.
  QString last_param(const QString& key) const {
    return requests.isEmpty() ? QString()
                              : QUrlQuery(requests.last()).queryItemValue(key, QUrl::FullyDecoded);
  }

  int status = 200;
  QByteArray body = "{}";
  bool hold = false;
  QList<QUrl> requests;

 private:
  void answer(QTcpSocket* s) {
    s->write("HTTP/1.1 " + QByteArray::number(status) +
             " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n" + body);
    s->disconnectFromHost();
  }
  QTcpServer server_;
  QMap<QTcpSocket*, QByteArray> pending_;
  QList<QTcpSocket*> held_;
};

}  // namespace tamsu::testing
