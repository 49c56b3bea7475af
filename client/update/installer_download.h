// Downloads the installer into a folder of this user's own, piece by piece,
// and hands it on only when it is the file the signed manifest describes:
// at least 1,024 bytes and of the published SHA-256. The file that was
// checked is the one handed on; a file that fails is removed.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tamsu::client {

class InstallerDownload : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kPiece = 262144;
  static constexpr qint64 kMinBytes = 1024;

  // `digest`: the 32 bytes of the published SHA-256 (empty: none was
  // published, and nothing will pass).
  InstallerDownload(const QUrl& url, const QByteArray& digest, QObject* parent = nullptr);
  ~InstallerDownload() override;

  void start();
  QString path() const { return path_; }

 signals:
  void progress(const QString& text);
  // The download failed; `text` says why.
  void failed(const QString& text);
  // The checked installer.
  void ready(const QString& path);

 private:
  QUrl url_;
  QByteArray digest_;
  QNetworkAccessManager* net_;
  QNetworkReply* reply_ = nullptr;
  QFile file_;
  QString path_;
  qint64 received_ = 0;
  bool done_ = false;

  void read_pieces(bool all);
  void finished();
  void fail(const QString& text);
};

}  // namespace tamsu::client
