/*
 * Fetches one installer into a private temporary folder, checks it and reports the outcome by
 * signal. Data goes from the reply in pieces into a ".part" file, which gets its final name once
 * the transfer is complete and is then hashed. `done_` marks the end: whichever of `failed` and
 * `ready` comes first is the only one. Connect to the signals and call `start` once per object.
 */
#include "client/update/installer_download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "client/core/private_files.h"
#include "client/update/update_check.h"
#include "client/update/update_rules.h"

namespace tamsu::client {

namespace {

constexpr int kDownloadTimeoutMs = 120000;
constexpr const char* kInvalid = "下载文件无效，请改用浏览器下载";

// Feeds the file to the hash as a stream, so a large installer is not held in memory whole. A file
// that cannot be opened or read gives no digest, which the caller treats as a mismatch.
std::optional<QByteArray> file_sha256(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return std::nullopt;
  return h.result();
}

}  // namespace

InstallerDownload::InstallerDownload(const QUrl& url, const QByteArray& digest, QObject* parent)
    : QObject(parent), url_(url), digest_(digest), net_(new QNetworkAccessManager(this)) {}

InstallerDownload::~InstallerDownload() {
  if (reply_) {
    // `abort` emits `finished` before it returns; without the disconnect that would call into an
    // object being destroyed.
    reply_->disconnect(this);
    reply_->abort();
  }
}

void InstallerDownload::fail(const QString& text) {
  if (done_) return;
  done_ = true;
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    // Deleted later because `fail` can run inside a signal of this very reply.
    reply_->deleteLater();
    reply_ = nullptr;
  }
  file_.close();
  emit failed(text);
}

void InstallerDownload::start() {
  if (!fetch_allowed(url_)) {
    // Queued, so that the caller has connected to the signals by then.
    QTimer::singleShot(0, this, [this] { fail("下载地址必须使用 https：" + url_.toString()); });
    return;
  }
  const std::optional<QString> dir = private_temp_dir("tamsu-update");
  if (!dir) {
    QTimer::singleShot(0, this, [this] { fail("无法创建临时文件夹"); });
    return;
  }
  path_ = QDir(*dir).filePath(installer_file_name(url_));
  QFile::remove(path_);
  file_.setFileName(path_ + ".part");
  // NewOnly refuses to open an existing file, so a part left by an earlier run has to go first.
  file_.remove();
  if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    QTimer::singleShot(0, this, [this] { fail("无法写入安装包：" + file_.errorString()); });
    return;
  }
  QNetworkRequest req(url_);
  req.setTransferTimeout(kDownloadTimeoutMs);
  reply_ = checked_get(net_, req);
  connect(reply_, &QNetworkReply::readyRead, this, [this] { read_pieces(false); });
  connect(reply_, &QNetworkReply::finished, this, [this] { finished(); });
}

void InstallerDownload::read_pieces(bool all) {
  if (!reply_ || done_) return;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 400) return;  // the body of an error is no installer
  const qint64 total = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
  // While data flows, only whole pieces are taken; `all` also takes the rest. If 600,000 bytes
  // arrive, two pieces of 262,144 are written and the last 75,712 wait for the call from
  // `finished`.
  while (reply_->bytesAvailable() >= kPiece || (all && reply_->bytesAvailable() > 0)) {
    const QByteArray piece = reply_->read(kPiece);
    if (file_.write(piece) != piece.size()) {
      fail("无法写入安装包：" + file_.errorString());
      return;
    }
    received_ += piece.size();
    emit progress(download_progress_text(received_, total));
  }
}

void InstallerDownload::finished() {
  if (done_ || !reply_) return;
  const QString failure = reply_failure(reply_, "下载");
  if (!failure.isEmpty()) {
    fail(failure);
    return;
  }
  read_pieces(true);
  // The last write may have failed, in which case `fail` has already reported it and cleared
  // `reply_`.
  if (done_) return;
  reply_->deleteLater();
  reply_ = nullptr;
  file_.close();
  if (received_ < kMinBytes) {
    fail(kInvalid);
    return;
  }
  // QFile::rename does not replace an existing file, so the target is cleared first.
  QFile::remove(path_);
  if (!file_.rename(path_)) {
    fail("无法保存安装包：" + file_.errorString());
    return;
  }
  // The file as it lies on disk is what must match the published digest.
  const std::optional<QByteArray> got = file_sha256(path_);
  // The digest is compared as 32 raw bytes; 64 hex characters would fail on the size alone.
  if (digest_.size() != 32 || !got || *got != digest_) {
    QFile::remove(path_);
    fail(kInvalid);
    return;
  }
  // Set before the signal, so that a later `fail` does nothing.
  done_ = true;
  emit ready(path_);
}

}  // namespace tamsu::client
