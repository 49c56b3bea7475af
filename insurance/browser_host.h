// What the verification tab asks of the insurance website's browser: a
// window lying over the tab's pane, loading the site, running the capture
// and handing back the page's messages. The real one is a host process
// (host_process.h); tests stand in for it in-process.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace tamsu::insurance {

// An answer of the host: `ok` with the answer's fields in `json`, or the
// error to show.
struct HostAnswer {
  bool ok = false;
  int status = 0;  // HTTP status; 0 when none came
  QString error;
  QJsonObject json;
};
using HostDone = std::function<void(const HostAnswer& answer)>;

inline constexpr const char* kHostNotRunning = "内嵌宿主未运行";

class BrowserHost : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Lays the browser over `anchor` and starts a host for the site of
  // `site_url` (or reuses the live one); `done` gets "" once it answers, or
  // the error. Every callback comes later, on the UI thread.
  virtual void start(QWidget* anchor, const QString& site_url,
                     std::function<void(const QString& error)> done) = 0;
  virtual bool alive() const = 0;
  // Sends the pane's bounds again at once.
  virtual void sync_bounds() = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void load_url(const QString& url, HostDone done) = 0;
  // On: every page of the site gets the capture script.
  virtual void enable_auto_capture(bool enabled) = 0;
  virtual void trigger_full_auto_record(HostDone done) = 0;
  // `json["result"]`: "ok", "no_id", "busy", "no_input", "no_fn", "wrong_site" or an error text.
  virtual void query_and_capture(const QString& id_card, HostDone done) = 0;
  virtual void get_page_capture(int max_chars, HostDone done) = 0;
  virtual void shutdown() = 0;

 signals:
  // A message of the page's capture script (its status phases and capture
  // bundles), in order.
  void page_event(const QJsonValue& event);
  // The host process ended by itself.
  void exited(int code);
};

}  // namespace tamsu::insurance
