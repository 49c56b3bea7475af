/*
 * Starts the browser host as a child process and talks to it with small JSON requests over
 * loopback HTTP. A start runs from start() through launch() and read_output(), which learns the
 * port, to poll_health(), whose first good answer leads to became_healthy(). From then on two
 * timers push the anchor's bounds and pull page messages until on_exit() or shutdown() stops them.
 * port_, starting_ and healthy_ carry the state between these steps: call() needs only a port,
 * while the page commands need alive(). Everything is asynchronous on the object's thread, except
 * that shutdown() blocks while the process ends.
 */
#include "insurance/host_process.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "insurance/common/control_server.h"
#include "insurance/common/page_kinds.h"
#include "platform/gui/foreign_window.h"

namespace tamsu::insurance {

namespace {

// Periods and request limits in milliseconds. The limits are longer than the periods, so bounds
// and events each need an in-flight flag to keep to one request at a time.
constexpr int kHealthEveryMs = 200;
constexpr int kHealthLimitMs = 1500;
constexpr int kBoundsEveryMs = 250;
constexpr int kBoundsLimitMs = 1200;
constexpr int kEventsEveryMs = 300;
constexpr int kEventsLimitMs = 1000;
// Smallest width and height of an anchor worth following; one still without a layout, or squeezed
// flat, is below it.
constexpr int kMinAnchor = 80;

// Turns a finished reply into one answer. Status 0 means no HTTP response came, so the network's
// error text is used; a body that is not a JSON object becomes the error itself. Success needs
// both "ok": true and a status below 400: 200 with {"ok": false, "error": "busy"} gives ok = false
// and error = "busy", with the object still in json.
HostAnswer answer_of(QNetworkReply* reply) {
  HostAnswer a;
  a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray body = reply->readAll();
  if (a.status == 0) {
    a.error = reply->errorString();
    return a;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    a.error = QString::fromUtf8(body);
    return a;
  }
  if (!doc.isObject()) {
    a.error = QString::fromUtf8(body);
    return a;
  }
  a.json = doc.object();
  a.ok = a.json.value("ok").toBool() && a.status < 400;
  if (!a.ok) a.error = a.json.value("error").toString(QString::fromUtf8(body));
  return a;
}

}  // namespace

HostProcess::HostProcess(HostLaunch launch, QObject* parent)
    : BrowserHost(parent),
      launch_(std::move(launch)),
      net_(new QNetworkAccessManager(this)),
      health_timer_(new QTimer(this)),
      bounds_timer_(new QTimer(this)),
      events_timer_(new QTimer(this)) {
  net_->setProxy(QNetworkProxy::NoProxy);
  health_timer_->setInterval(kHealthEveryMs);
  bounds_timer_->setInterval(kBoundsEveryMs);
  events_timer_->setInterval(kEventsEveryMs);
  connect(health_timer_, &QTimer::timeout, this, &HostProcess::poll_health);
  connect(bounds_timer_, &QTimer::timeout, this, &HostProcess::tick_bounds);
  connect(events_timer_, &QTimer::timeout, this, &HostProcess::tick_events);
}

HostProcess::~HostProcess() { shutdown(); }

qint64 HostProcess::pid() const { return proc_ ? proc_->processId() : 0; }

bool HostProcess::alive() const { return proc_ && proc_->state() == QProcess::Running && healthy_; }

void HostProcess::start(QWidget* anchor, const QString& site_url, std::function<void(const QString&)> done) {
  // The window is watched as well as the anchor, because moving the window moves the anchor on
  // screen without a move event of its own. An anchor that is its own window gets one filter only.
  if (anchor_ != anchor) {
    if (anchor_) anchor_->removeEventFilter(this);
    if (anchor_window_) anchor_window_->removeEventFilter(this);
    anchor_ = anchor;
    anchor_window_ = anchor ? anchor->window() : nullptr;
    if (anchor_) anchor_->installEventFilter(this);
    if (anchor_window_ && anchor_window_ != anchor_) anchor_window_->installEventFilter(this);
  }
  const QString origin = origin_of(site_url);
  // The host is told its site once, at launch, so another origin needs a new process.
  if (alive() && origin != origin_) shutdown();
  if (alive()) {
    visible_ = true;
    sync_bounds();
    // Posted, so that done does not run inside start() even when the host is already up.
    QTimer::singleShot(0, this, [done] { done(QString()); });
    return;
  }
  // Callers that arrive during a start join the list and share its one outcome.
  start_waiters_ << std::move(done);
  if (starting_) return;
  origin_ = origin;
  launch();
}

void HostProcess::launch() {
  starting_ = true;
  healthy_ = false;
  port_ = 0;
  last_health_error_.clear();
  token_ = make_launch_token();
  // An object left here belongs to a process that has ended; shutdown() deletes the ones it stops
  // itself.
  delete proc_;
  proc_ = new QProcess(this);
  // Absolute: the host starts in its program's folder.
  const QString program =
      QFileInfo(launch_.program.isEmpty() ? QCoreApplication::applicationFilePath() : launch_.program)
          .absoluteFilePath();
  QStringList args = launch_.arguments;
  if (args.isEmpty()) {
    // Port 0 lets the system choose a free one; the real number comes back on the host's standard
    // output. Arguments given in launch_ replace this whole list, the owner window included.
    args = {"--yibao-webview-host", "--port", "0"};
    const QString platform = QGuiApplication::platformName();
    if (anchor_window_ && (platform == "xcb" || platform == "windows"))
      args << "--owner-hwnd" << QString::number(platform::native_window_handle(anchor_window_));
  }
  proc_->setProgram(program);
  proc_->setArguments(args);
  proc_->setWorkingDirectory(QFileInfo(program).absolutePath());
  proc_->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
  // Out of the terminal's process group: a Ctrl+C meant for the client does
  // not reach the host, which ends with its input instead.
  proc_->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
  // The lambdas below compare p with proc_, so that signals of a replaced process do not touch the
  // state of the current one.
  QProcess* p = proc_;
  connect(p, &QProcess::started, this, [this, p] {
    const QJsonObject hello{{"token", QString::fromLatin1(token_)}, {"site", origin_}};
    // Sent only once the process runs. The newline ends the one line the host waits for, and the
    // channel is left open on purpose.
    p->write(QJsonDocument(hello).toJson(QJsonDocument::Compact) + "\n");
  });
  connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
    if (p == proc_) read_output();
  });
  connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus) {
    if (p == proc_) on_exit(code);
  });
  connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
    if (p == proc_ && e == QProcess::FailedToStart) on_exit(-1);
  });
  start_clock_.start();
  proc_->start();
  health_timer_->start();
}

void HostProcess::read_output() {
  // Half a line stays in the buffer until the rest arrives. The first numeric port counts; later
  // lines are read and dropped.
  while (proc_->canReadLine()) {
    const QJsonObject o = QJsonDocument::fromJson(proc_->readLine().trimmed()).object();
    if (o.value("port").isDouble() && port_ == 0) {
      port_ = static_cast<quint16>(o.value("port").toInt());
      // It listens now: ask at once rather than at the next tick.
      if (starting_) QTimer::singleShot(0, this, &HostProcess::poll_health);
    }
  }
}

void HostProcess::poll_health() {
  // Also reached through posted calls, which may arrive after the start has ended.
  if (!starting_) return health_timer_->stop();
  if (start_clock_.elapsed() > launch_.health_timeout_ms) {
    const QString reason = last_health_error_.isEmpty() ? QStringLiteral("timeout") : last_health_error_;
    health_timer_->stop();
    // Cleared before shutdown(), which would otherwise answer the waiters with "stopped" in place
    // of the real reason.
    starting_ = false;
    shutdown();
    return finish_start("内嵌宿主未就绪：" + reason);
  }
  if (port_ == 0) return;
  QProcess* p = proc_;
  call("GET", "/health", {}, kHealthLimitMs, [this, p](const HostAnswer& a) {
    // Probes leave every 200 ms but may take 1500 ms, so several can be under way. Only the first
    // good one completes the start; the rest find starting_ false and are dropped.
    if (p != proc_ || !starting_) return;
    if (a.ok) return became_healthy();
    last_health_error_ = a.error;
  });
}

void HostProcess::became_healthy() {
  starting_ = false;
  healthy_ = true;
  health_timer_->stop();
  // A successful start resets the wish to visible, so a caller that wants the window hidden must
  // call set_visible(false) after its done.
  visible_ = true;
  // The new window knows nothing of the bounds sent to an earlier one, so the first send must not
  // be skipped as unchanged.
  last_sent_.reset();
  force_bounds_ = true;
  bounds_timer_->start();
  QTimer::singleShot(200, this, [this] {
    if (alive()) {
      tick_events();
      events_timer_->start();
    }
  });
  // The wish for auto capture outlives a process; each new host has to be told again.
  if (auto_capture_) call("POST", "/inject_auto", {}, 8000, [](const HostAnswer&) {});
  tick_bounds();
  finish_start(QString());
}

void HostProcess::finish_start(const QString& error) {
  // The list is emptied first, so a waiter that calls start() again joins a fresh list instead of
  // the one being walked.
  const auto waiters = std::exchange(start_waiters_, {});
  for (const auto& w : waiters) w(error);
}

void HostProcess::on_exit(int code) {
  const bool was_starting = starting_;
  starting_ = false;
  healthy_ = false;
  health_timer_->stop();
  bounds_timer_->stop();
  events_timer_->stop();
  port_ = 0;
  // An end during the start goes to the waiters, a later one to the exited signal, not to both.
  if (was_starting) return finish_start(QStringLiteral("内嵌宿主进程已退出（code=%1）").arg(code));
  emit exited(code);
}

void HostProcess::shutdown() {
  health_timer_->stop();
  bounds_timer_->stop();
  events_timer_->stop();
  if (proc_ && proc_->state() != QProcess::NotRunning) {
    QProcess* p = proc_;
    proc_ = nullptr;  // its end is no longer news
    p->disconnect(this);
    // Needs port_, which is therefore cleared only further down. Closing the input is the second
    // way to ask for the end; a host that heeds neither is killed after 2 seconds, and the wait is
    // at most about 3 seconds in all.
    if (port_) call("POST", "/quit", {}, 1500, [](const HostAnswer&) {});
    p->closeWriteChannel();
    if (!p->waitForFinished(2000)) {
      p->kill();
      p->waitForFinished(1000);
    }
    delete p;
  }
  healthy_ = false;
  port_ = 0;
  last_sent_.reset();
  if (starting_) {
    starting_ = false;
    finish_start("内嵌宿主未就绪：stopped");
  }
}

void HostProcess::call(const QString& verb, const QString& path, const QJsonObject& body, int timeout_ms,
                       HostDone done) {
  // Tests the port and not alive(), because the health probes must get through before healthy_ is
  // set.
  if (!port_) return fail_later(done, kHostNotRunning);
  QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
  req.setRawHeader("Accept", "application/json");
  req.setRawHeader("Authorization", "Bearer " + token_);
  req.setTransferTimeout(timeout_ms);
  QNetworkReply* reply = nullptr;
  if (verb == "POST") {
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
    reply = net_->post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
  } else {
    reply = net_->get(req);
  }
  connect(reply, &QNetworkReply::finished, this, [reply, done] {
    // Deletion waits for the event loop, so the reply can still be read on the next line.
    reply->deleteLater();
    done(answer_of(reply));
  });
}

// Reports a failure from the event loop, so callers see the same order as with a real answer: the
// call returns first, done runs later.
void HostProcess::fail_later(const HostDone& done, const QString& error) {
  QTimer::singleShot(0, this, [done, error] {
    HostAnswer a;
    a.error = error;
    done(a);
  });
}

void HostProcess::health(HostDone done) { call("GET", "/health", {}, kHealthLimitMs, std::move(done)); }

std::optional<HostProcess::Bounds> HostProcess::anchor_bounds() const {
  // No value means there is no place to put the window: an anchor of 640 x 60 fails on its height,
  // and the last bounds sent stay in force.
  if (!anchor_ || anchor_->width() < kMinAnchor || anchor_->height() < kMinAnchor) return std::nullopt;
  return Bounds{QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size()), visible_ && anchor_->isVisible()};
}

bool HostProcess::eventFilter(QObject* watched, QEvent* event) {
  // Only watches: the event goes on unchanged. The send is posted so that the geometry is read
  // after the event has taken effect.
  const auto t = event->type();
  if (alive() && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide))
    QTimer::singleShot(0, this, &HostProcess::tick_bounds);
  return BrowserHost::eventFilter(watched, event);
}

void HostProcess::sync_bounds() {
  // With a request under way tick_bounds() returns at once, but the flag stays set and the next
  // tick sends.
  force_bounds_ = true;
  tick_bounds();
}

// Sends the anchor's bounds when they changed (or a send is forced), one
// request at a time; a failed send is tried again on the next tick.
void HostProcess::tick_bounds() {
  if (!alive()) return bounds_timer_->stop();
  if (bounds_in_flight_) return;
  const std::optional<Bounds> b = anchor_bounds();
  if (!b) return;
  if (!force_bounds_ && last_sent_ && *last_sent_ == *b) return;
  // Cleared before the send, so that a force asked for while the request is under way survives its
  // success.
  force_bounds_ = false;
  bounds_in_flight_ = true;
  const QJsonObject body{{"x", b->rect.x()},      {"y", b->rect.y()},      {"w", b->rect.width()},
                         {"h", b->rect.height()}, {"visible", b->visible}, {"activate", false}};
  call("POST", "/bounds", body, kBoundsLimitMs, [this, b](const HostAnswer& a) {
    bounds_in_flight_ = false;
    if (a.ok)
      last_sent_ = *b;
    else
      force_bounds_ = true;
  });
}

void HostProcess::tick_events() {
  if (!alive()) return events_timer_->stop();
  if (events_in_flight_) return;
  events_in_flight_ = true;
  call("GET", "/events", {}, kEventsLimitMs, [this](const HostAnswer& a) {
    events_in_flight_ = false;
    if (!a.ok) return;
    // Each message goes out in the order of the array. After a failed request nothing is emitted
    // and the next tick asks again.
    for (const QJsonValue& e : a.json.value("events").toArray()) emit page_event(e);
  });
}

void HostProcess::set_visible(bool visible) {
  visible_ = visible;
  if (!alive()) return;
  // With a usable anchor the visibility travels inside the bounds; without one it needs a request
  // of its own.
  if (anchor_bounds()) return sync_bounds();
  call("POST", "/visible", {{"visible", visible}, {"activate", visible}}, kBoundsLimitMs,
       [](const HostAnswer&) {});
}

void HostProcess::load_url(const QString& url, HostDone done) {
  if (!alive()) return fail_later(done, kHostNotRunning);
  call("POST", "/navigate", {{"url", url}}, 10000, std::move(done));
}

void HostProcess::enable_auto_capture(bool enabled) {
  auto_capture_ = enabled;
  if (enabled && alive()) call("POST", "/inject_auto", {}, 8000, [](const HostAnswer&) {});
}

void HostProcess::trigger_full_auto_record(HostDone done) {
  if (!alive()) return fail_later(done, kHostNotRunning);
  call("POST", "/trigger_auto", {}, 12000, std::move(done));
}

void HostProcess::query_and_capture(const QString& id_card, HostDone done) {
  if (!alive()) return fail_later(done, kHostNotRunning);
  call("POST", "/query_and_capture", {{"id_card", id_card.trimmed()}}, 12000, std::move(done));
}

void HostProcess::get_page_capture(int max_chars, HostDone done) {
  if (!alive()) return fail_later(done, kHostNotRunning);
  call("GET", QStringLiteral("/capture?max=%1").arg(max_chars), {}, 15000, std::move(done));
}

}  // namespace tamsu::insurance
