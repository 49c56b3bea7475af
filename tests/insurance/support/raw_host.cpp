#include "tests/insurance/support/raw_host.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include "insurance/common/control_server.h"
#include "tests/insurance/support/waiting.h"

namespace tamsu::testing {

Probe http_request(quint16 port, const QByteArray& method, const QByteArray& path, const Headers& headers,
                   const QByteArray& body, int timeout_ms) {
  Probe p;
  QTcpSocket s;
  s.connectToHost("127.0.0.1", port);
  if (!wait_until([&] { return s.state() == QAbstractSocket::ConnectedState; }, 3000)) return p;
  QByteArray req = method + " " + path + " HTTP/1.1\r\n";
  for (const auto& h : headers) req += h.first + ": " + h.second + "\r\n";
  if (!body.isEmpty() || method == "POST")
    req += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  req += "\r\n" + body;
  s.write(req);
  QByteArray got;
  wait_until(
      [&] {
        got += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
      },
      timeout_ms);
  got += s.readAll();
  p.raw = got;
  const qsizetype end = got.indexOf("\r\n\r\n");
  if (!got.startsWith("HTTP/1.1 ") || end < 0) return p;
  p.status = got.mid(9, 3).toInt();
  p.json = QJsonDocument::fromJson(got.mid(end + 4)).object();
  return p;
}

QString host_program() { return QStringLiteral(TAMSU_PROGRAM); }

RawHost::RawHost(const QString& site, const std::optional<QByteArray>& hello)
    : token(insurance::make_launch_token()) {
  proc.setProgram(host_program());
  proc.setArguments({"--yibao-webview-host", "--port", "0"});
  // TAMSU_E2E_HOST_STDERR names a file for the hosts' own messages.
  const QString log = qEnvironmentVariable("TAMSU_E2E_HOST_STDERR");
  proc.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log, QIODevice::Append);
  proc.start();
  proc.waitForStarted(5000);
  proc.write(hello.value_or(QJsonDocument(QJsonObject{{"token", QString::fromLatin1(token)}, {"site", site}})
                                .toJson(QJsonDocument::Compact)) +
             "\n");
}

RawHost::~RawHost() {
  if (proc.state() == QProcess::NotRunning) return;
  proc.closeWriteChannel();
  if (!proc.waitForFinished(5000)) proc.kill();
  proc.waitForFinished(2000);
}

bool RawHost::listening(int timeout_ms) {
  return wait_until(
             [&] {
               while (proc.canReadLine()) {
                 const QJsonObject o = QJsonDocument::fromJson(proc.readLine().trimmed()).object();
                 if (o.value("port").isDouble()) port = static_cast<quint16>(o.value("port").toInt());
               }
               return port != 0 || proc.state() == QProcess::NotRunning;
             },
             timeout_ms) &&
         port != 0;
}

Probe RawHost::get(const QByteArray& path, int timeout_ms) {
  return http_request(
      port, "GET", path,
      {{"Host", "127.0.0.1:" + QByteArray::number(port)}, {"Authorization", "Bearer " + token}}, {},
      timeout_ms);
}

Probe RawHost::post(const QByteArray& path, const QJsonObject& body, int timeout_ms) {
  return http_request(port, "POST", path,
                      {{"Host", "127.0.0.1:" + QByteArray::number(port)},
                       {"Authorization", "Bearer " + token},
                       {"Content-Type", "application/json; charset=utf-8"}},
                      QJsonDocument(body).toJson(QJsonDocument::Compact), timeout_ms);
}

}  // namespace tamsu::testing
