// A stand-in for the three satellite tile services on 127.0.0.1, for the
// client tests, the map benchmark and the README pictures: it answers each
// source's URL form with a generated 256-px PNG (fields and lanes drawn from
// world coordinates, so neighbouring tiles join, and the tile's z/x/y),
// logs every request, answers 404 for the tiles a test declares missing and
// after a short delay, so that requests overlap as they would on a network.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace tamsu::testing {

class FakeTileServer {
 public:
  struct Hit {
    QString source;  // "autonavi", "esri", "google", or "" for a path of none
    int z = 0, x = 0, y = 0;
    int status = 0;
  };

  FakeTileServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { on_data(s); });
      }
    });
  }

  QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  // The settings object that points every source at this server.
  QJsonObject settings() const {
    return {{"map_tile_hosts", QJsonObject{{"autonavi", host()}, {"esri", host()}, {"google", host()}}}};
  }

  // Tiles answered with 404.
  std::function<bool(const QString& source, int z, int x, int y)> missing;
  int delay_ms = 15;
  QList<Hit> hits;
  int most_open = 0;  // requests waiting for their answer at once, at most

  int count(const QString& source) const {
    int n = 0;
    for (const Hit& h : hits) n += h.source == source;
    return n;
  }

  // The tile image this server sends (also for pictures made without it).
  static QByteArray tile_png(const QString& source, int z, int x, int y) {
    QImage img(256, 256, QImage::Format_RGB32);
    const quint32 salt = source == "autonavi" ? 11u : source == "esri" ? 23u : 37u;
    // Fields of 24 px at this zoom, in world coordinates.
    constexpr int kCell = 24;
    for (int py = 0; py < 256; ++py) {
      const int wy = y * 256 + py;
      for (int px = 0; px < 256; ++px) {
        const int wx = x * 256 + px;
        const quint32 cell =
            hash(static_cast<quint32>(wx / kCell), static_cast<quint32>(wy / kCell), salt + z);
        const bool lane = (wx % (kCell * 4)) < 2 || (wy % (kCell * 5)) < 2;
        QColor c;
        if (lane)
          c = QColor(196, 186, 160);
        else
          switch (cell % 5) {
            case 0:
              c = QColor(58, 92, 48);
              break;
            case 1:
              c = QColor(84, 118, 58);
              break;
            case 2:
              c = QColor(122, 134, 74);
              break;
            case 3:
              c = QColor(70, 104, 88);
              break;
            default:
              c = QColor(140, 122, 86);
              break;
          }
        const int grain = static_cast<int>(hash(wx, wy, salt) % 15) - 7;
        img.setPixel(px, py,
                     qRgb(std::clamp(c.red() + grain, 0, 255), std::clamp(c.green() + grain, 0, 255),
                          std::clamp(c.blue() + grain, 0, 255)));
      }
    }
    QPainter p(&img);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawRect(0, 0, 255, 255);
    p.setPen(QColor(255, 255, 255, 150));
    QFont f = p.font();
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(4, 4, 248, 16), Qt::AlignLeft,
               QStringLiteral("%1 %2/%3/%4").arg(source).arg(z).arg(x).arg(y));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
  }

  // Reads a tile request of any of the three forms.
  static Hit parse(const QString& target) {
    static const QRegularExpression autonavi(R"(^/appmaptile\?style=6&x=(\d+)&y=(\d+)&z=(\d+)$)");
    static const QRegularExpression esri(
        R"(^/ArcGIS/rest/services/World_Imagery/MapServer/tile/(\d+)/(\d+)/(\d+)$)");
    static const QRegularExpression google(R"(^/vt/lyrs=s&hl=zh-CN&x=(\d+)&y=(\d+)&z=(\d+)&s=Ga$)");
    Hit h;
    if (auto m = autonavi.match(target); m.hasMatch())
      h = {"autonavi", m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt()};
    else if (auto m2 = esri.match(target); m2.hasMatch())
      h = {"esri", m2.captured(1).toInt(), m2.captured(3).toInt(), m2.captured(2).toInt()};
    else if (auto m3 = google.match(target); m3.hasMatch())
      h = {"google", m3.captured(3).toInt(), m3.captured(1).toInt(), m3.captured(2).toInt()};
    return h;
  }

 private:
  static quint32 hash(quint32 a, quint32 b, quint32 c) {
    quint32 h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
  }

  void on_data(QTcpSocket* s) {
    QByteArray& buf = pending_[s];
    buf += s->readAll();
    if (!buf.contains("\r\n\r\n")) return;
    const QString target = QString::fromLatin1(buf.split(' ').value(1));
    pending_.remove(s);
    Hit h = parse(target);
    const bool known = !h.source.isEmpty();
    h.status = known && !(missing && missing(h.source, h.z, h.x, h.y)) ? 200 : 404;
    hits.append(h);
    ++open_;
    most_open = std::max(most_open, open_);
    QTimer::singleShot(delay_ms, &server_, [this, s = QPointer<QTcpSocket>(s), h] {
      --open_;
      if (!s) return;
      QByteArray body;
      QByteArray type = "text/plain";
      if (h.status == 200) {
        const QString k = QStringLiteral("%1/%2/%3/%4").arg(h.source).arg(h.z).arg(h.x).arg(h.y);
        if (!made_.contains(k)) made_.insert(k, tile_png(h.source, h.z, h.x, h.y));
        body = made_.value(k);
        type = "image/png";
      } else {
        body = "not found";
      }
      s->write("HTTP/1.1 " + QByteArray::number(h.status) + (h.status == 200 ? " OK" : " Not Found") +
               "\r\nContent-Type: " + type + "\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body);
      s->disconnectFromHost();
    });
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
  QHash<QString, QByteArray> made_;
  int open_ = 0;
};

}  // namespace tamsu::testing
