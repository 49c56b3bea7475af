// A stand-in for the maker's release site on 127.0.0.1: the version manifest
// and its Ed25519 signature (made with a key pair of the test's own), and
// installer files, sent whole with their length or in timed chunks without
// one. Every request is logged with its head.
#pragma once

#include <openssl/evp.h>

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

namespace tamsu::testing {

// An Ed25519 key pair for signing manifests in tests.
class SigningKey {
 public:
  // Each object makes a fresh pair, so what one SigningKey signs does not verify under the public
  // key of another.
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  // The destructor frees key_, so a copy would free the same key twice.
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  QByteArray public_key() const {
    // A raw Ed25519 public key is 32 bytes; n goes in as the room in the buffer.
    QByteArray raw(32, '\0');
    size_t n = 32;
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &n);
    return raw;
  }
  // The Base64 signature text of `body`.
  QByteArray sign(const QByteArray& body) const {
    // An Ed25519 signature is 64 bytes, which become 88 Base64 characters before the line feed.
    QByteArray sig(64, '\0');
    size_t n = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes inside the algorithm, so the digest argument has to be null and the message
    // is passed whole in a single call.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(body.constData()),
                   static_cast<size_t>(body.size()));
    EVP_MD_CTX_free(ctx);
    return sig.toBase64() + "\n";
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

class FakeUpdateSite {
 public:
  static constexpr const char* kManifestPath = "/downloads/tamsu.version.json";

  struct Request {
    QString target;
    QByteArray head;
  };

  FakeUpdateSite() {
    // With no port given the system picks a free one, which host() reads back from the server.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One newConnection signal may stand for several waiting connections, hence the loop.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { on_data(s); });
      }
    });
  }

  QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  QString url(const QString& path) const { return host() + path; }

  SigningKey key;
  QByteArray manifest = "{}";
  // The signature file's body; the manifest signed with `key` when unset,
  // and a 404 when set to an empty text.
  std::optional<QByteArray> signature;
  QHash<QString, QByteArray> files;  // by path
  QSet<QString> chunked;             // paths sent in timed chunks
  int chunk_bytes = 300 * 1024;
  int chunk_ms = 40;
  QList<Request> requests;

  int count(const QString& path) const {
    int n = 0;
    // Parsing behind a dummy host strips the query, so a request for kManifestPath with ?t=5 after
    // it still counts for kManifestPath.
    for (const Request& r : requests) n += QUrl("http://x" + r.target).path() == path;
    return n;
  }

 private:
  void on_data(QTcpSocket* s) {
    // A request head can arrive in several reads; the bytes are gathered per socket until the
    // blank line that ends it.
    QByteArray& buf = pending_[s];
    buf += s->readAll();
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buf.left(end);
    // buf refers into pending_, so head has to be copied out before this.
    pending_.remove(s);
    const QString target = QString::fromLatin1(head.split(' ').value(1));
    requests.append({target, head});
    const QString path = QUrl("http://x" + target).path();
    if (path == kManifestPath) return reply(s, 200, manifest);
    if (path == QString(kManifestPath) + ".sig") {
      // Signing at request time keeps the default signature in step with a manifest that a test
      // has just changed.
      const QByteArray sig = signature ? *signature : key.sign(manifest);
      return sig.isEmpty() ? reply(s, 404, "not found") : reply(s, 200, sig);
    }
    if (!files.contains(path)) return reply(s, 404, "not found");
    if (!chunked.contains(path)) return reply(s, 200, files.value(path), "application/octet-stream");
    s->write(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n");
    send_chunks(QPointer<QTcpSocket>(s), files.value(path), 0);
  }

  void send_chunks(QPointer<QTcpSocket> s, QByteArray body, int from) {
    // The client may hang up between two chunks; the guarded pointer is then null and the sending
    // stops.
    if (!s) return;
    if (from >= body.size()) {
      // A chunk of length zero tells the client that the body is complete.
      s->write("0\r\n\r\n");
      s->disconnectFromHost();
      return;
    }
    const QByteArray piece = body.mid(from, chunk_bytes);
    // Each chunk is led by its length in hex: 307,200 bytes go out behind 4b000.
    s->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
    // With server_ as context the timer is dropped when the site is destroyed, so it cannot call
    // into a dead object.
    QTimer::singleShot(chunk_ms, &server_,
                       [this, s, body, from, n = piece.size()] { send_chunks(s, body, from + n); });
  }

  void reply(QTcpSocket* s, int status, const QByteArray& body, const QByteArray& type = "application/json") {
    s->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
             "\r\nContent-Type: " + type + "\r\nConnection: close\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n" + body);
    s->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace tamsu::testing
