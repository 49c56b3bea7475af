// The browser host started by hand, without the client's controller, so
// that a test speaks the control protocol itself: its own headers, its own
// timing, nobody else draining the events.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

namespace tamsu::testing {

struct Probe {
  int status = 0;  // 0: no answer
  QJsonObject json;
  QByteArray raw;
};
using Headers = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request over a fresh connection, with exactly these headers.
Probe http_request(quint16 port, const QByteArray& method, const QByteArray& path, const Headers& headers,
                   const QByteArray& body = {}, int timeout_ms = 20000);

// The `tamsu` program the tests start as the host.
QString host_program();

class RawHost {
 public:
  // Starts the host for the site at `site`; `hello` replaces the handshake
  // line when given.
  explicit RawHost(const QString& site, const std::optional<QByteArray>& hello = std::nullopt);
  ~RawHost();
  // Waits for the port line.
  bool listening(int timeout_ms = 20000);
  // A request as the client makes it (token, Host, JSON body).
  Probe get(const QByteArray& path, int timeout_ms = 20000);
  Probe post(const QByteArray& path, const QJsonObject& body = {}, int timeout_ms = 20000);
  // Closes the host's standard input, as a client that ends does.
  void close_input() { proc.closeWriteChannel(); }

  QProcess proc;
  QByteArray token;
  quint16 port = 0;
};

}  // namespace tamsu::testing
