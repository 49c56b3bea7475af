// The one HTTP client of the desktop program. Every screen talks to the
// service through `api()`; calls are asynchronous (the UI thread never waits on
// the network) and their results come back on the UI thread.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tamsu::client {

// The address the client uses while this computer is the server.
inline constexpr const char* kLocalApiUrl = "http://127.0.0.1:18765";
inline constexpr const char* kDefaultApi = kLocalApiUrl;

struct ApiResult {
  bool ok = false;
  int status = 0;                        // HTTP status; 0 when no answer came
  QString error;                         // the text to show the user when !ok
  QJsonValue json;                       // the decoded answer ({} for an empty body)
  QByteArray bytes;                      // the raw body
  QMap<QByteArray, QByteArray> headers;  // the answer's headers, names in lower case

  QJsonObject object() const { return json.toObject(); }
  QJsonArray items() const { return json.toObject().value("items").toArray(); }
};

using ApiCallback = std::function<void(const ApiResult&)>;
// Query parameters in the order they are sent.
using Params = QList<QPair<QString, QString>>;

class Api : public QObject {
  Q_OBJECT
 public:
  explicit Api(QObject* parent = nullptr);

  QString base = kLocalApiUrl;  // without a trailing slash
  QString token;                // bearer token; empty = not signed in
  QString portal_unlock;        // unlock token of the finance area

  // Each call delivers exactly one result to `done`, on the UI thread, unless
  // `context` has been destroyed by then (the answer is dropped). Time-outs in
  // milliseconds.
  void get(const QString& path, const Params& params, QObject* context, ApiCallback done);
  void get_bytes(const QString& path, const Params& params, QObject* context, ApiCallback done);
  void post(const QString& path, const QJsonObject& data, QObject* context, ApiCallback done,
            int timeout_ms = 30000);
  void put(const QString& path, const QJsonObject& data, QObject* context, ApiCallback done);
  void del(const QString& path, QObject* context, ApiCallback done);
  // One part named "file" with the file's base name.
  void post_file(const QString& path, const QString& file_path, QObject* context, ApiCallback done,
                 int timeout_ms = 120000, const QString& mime = QString());
  // `mime`: the file part's content type (that of a spreadsheet when empty).
  void post_multipart(const QString& path, const QMap<QString, QString>& fields, const QString& file_path,
                      QObject* context, ApiCallback done, const QString& file_field = "file",
                      const QString& mime = QString());

  // Requests still waiting for their answer (for tests).
  int pending_replies() const;

  // Closes idle keep-alive connections (before switching services, and so
  // that a stopping service need not wait for them).
  void drop_connections();

  // The error text of a failed answer: the JSON `detail` (a list in its text
  // form), otherwise the raw body.
  static QString error_text(const QByteArray& body, const QString& content_type);
  // The content type of an upload named `file_name`.
  static QString upload_mime(const QString& file_name, const QString& mime = QString());

 private:
  enum class Mode { json, bytes };
  QNetworkAccessManager* net_;
  void send(const QString& verb, const QString& path, const Params& params, const QByteArray& body,
            bool json_body, QObject* context, ApiCallback done, int timeout_ms, Mode mode);
  void send_multipart(const QString& path, const QMap<QString, QString>& fields, const QString& file_path,
                      const QString& file_field, const QString& mime, int timeout_ms, QObject* context,
                      ApiCallback done);
  void track(QNetworkReply* reply, QObject* context, Mode mode, ApiCallback done);
  void finish(QNetworkReply* reply, Mode mode, const ApiCallback& done);
};

// The process-wide instance.
Api& api();

// "The newest answer wins" for one kind of request of a page or dialog: two
// loads may overlap (a double click, a jump during a visit's load), and an
// answer that arrives after a newer request was sent must not show. Each
// request takes a ticket; only the ticket taken last is current. Keep it in
// the object that is the calls' context, so that it outlives their answers.
class LatestAnswer {
 public:
  using Ticket = quint64;

  Ticket next() { return ++last_; }
  bool current(Ticket ticket) const { return ticket == last_; }
  // No answer on its way is current any more (the window closes).
  void forget() { ++last_; }
  // `done` for a request sent now: it runs only while no newer request took
  // a ticket.
  ApiCallback newest(ApiCallback done) {
    return [this, ticket = next(), done = std::move(done)](const ApiResult& r) {
      if (current(ticket)) done(r);
    };
  }

 private:
  Ticket last_ = 0;
};

}  // namespace tamsu::client
