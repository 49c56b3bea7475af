// The insurance browser as a second process of this program
// (`--yibao-webview-host`), driven over its loopback control protocol. The
// launch's token and the site go to the host on its standard input, which
// stays open for the host's life: when this process ends, however it ends,
// the host sees the end of its input and quits. A timer keeps the host's
// window over the anchor (4 times a second) and another drains the page's
// messages (every 300 ms).
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <optional>

#include "insurance/browser_host.h"

class QNetworkAccessManager;
class QProcess;
class QTimer;

namespace tamsu::insurance {

struct HostLaunch {
  QString program;        // empty: this program
  QStringList arguments;  // empty: --yibao-webview-host --port 0 [--owner-hwnd H]
  int health_timeout_ms = 20000;
};

class HostProcess final : public BrowserHost {
  Q_OBJECT
 public:
  explicit HostProcess(HostLaunch launch = {}, QObject* parent = nullptr);
  ~HostProcess() override;

  void start(QWidget* anchor, const QString& site_url,
             std::function<void(const QString& error)> done) override;
  bool alive() const override;
  void sync_bounds() override;
  void set_visible(bool visible) override;
  void load_url(const QString& url, HostDone done) override;
  void enable_auto_capture(bool enabled) override;
  void trigger_full_auto_record(HostDone done) override;
  void query_and_capture(const QString& id_card, HostDone done) override;
  void get_page_capture(int max_chars, HostDone done) override;
  void shutdown() override;

  // For tests and the benchmark.
  qint64 pid() const;
  quint16 port() const { return port_; }
  void health(HostDone done);
  // Any route, with the launch's token.
  void call(const QString& verb, const QString& path, const QJsonObject& body, int timeout_ms, HostDone done);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bounds {
    QRect rect;
    bool visible = true;
    bool operator==(const Bounds&) const = default;
  };
  void launch();
  void read_output();
  void poll_health();
  void finish_start(const QString& error);
  void on_exit(int code);
  void became_healthy();
  std::optional<Bounds> anchor_bounds() const;
  void tick_bounds();
  void tick_events();
  void fail_later(const HostDone& done, const QString& error);

  HostLaunch launch_;
  QNetworkAccessManager* net_;
  QProcess* proc_ = nullptr;
  QByteArray token_;
  QString origin_;
  quint16 port_ = 0;
  bool healthy_ = false;
  bool starting_ = false;
  QString last_health_error_;
  QElapsedTimer start_clock_;
  QList<std::function<void(const QString&)>> start_waiters_;
  QTimer* health_timer_;
  QTimer* bounds_timer_;
  QTimer* events_timer_;

  QPointer<QWidget> anchor_;
  QPointer<QWidget> anchor_window_;
  bool visible_ = true;
  bool auto_capture_ = false;
  std::optional<Bounds> last_sent_;
  bool force_bounds_ = false;
  bool bounds_in_flight_ = false;
  bool events_in_flight_ = false;
};

}  // namespace tamsu::insurance
