// For the client programs in bench/: message boxes would wait for a click
// that never comes, so they are printed and every question is answered "no";
// and waiting on the event loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "client/core/api.h"
#include "client/core/ui_port.h"

namespace tamsu::client {

class PrintingUi final : public UiPort {
 public:
  PrintingUi() { set_ui(this); }
  ~PrintingUi() override { set_ui(nullptr); }
  void info(QWidget*, const QString& t, const QString& x) override { say("info", t, x); }
  void warning(QWidget*, const QString& t, const QString& x) override { say("warning", t, x); }
  void error(QWidget*, const QString& t, const QString& x) override { say("error", t, x); }
  bool ask_yes_no(QWidget*, const QString& t, const QString& x) override { return say("ask", t, x), false; }
  Answer ask_yes_no_cancel(QWidget*, const QString& t, const QString& x) override {
    return say("ask", t, x), Answer::cancel;
  }
  void confirm(QWidget*, const QString& t, const QString& x, std::function<void(bool)> then) override {
    say("ask", t, x);
    if (then) then(false);
  }
  QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString open_file_name(QWidget*, const QString&, const QString&) override { return {}; }
  bool set_clipboard(const QString&) override { return false; }
  bool open_url(const QUrl&) override { return false; }
  bool start_detached(const QString&, const QStringList&, const QString&) override { return false; }

 private:
  static void say(const char* kind, const QString& title, const QString& text) {
    std::fprintf(stderr, "[%s] %s: %s\n", kind, qPrintable(title), qPrintable(text));
  }
};

// Runs the event loop until `done` holds (true) or the time passes (false).
inline bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

inline void pump(int ms) {
  wait_for([] { return false; }, ms);
}

// The arguments of the client benchmarks (BASE_URL ADMIN_PASSWORD), and the
// offscreen platform unless one is chosen; false after printing the usage.
inline bool client_bench_args(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD\n", argv[0]);
    return false;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

// Points api() at `base` and signs in as "admin"; the login answer, or
// nothing (the reason printed).
inline std::optional<QJsonObject> sign_in_admin(const QString& base, const QString& password) {
  api().base = base;
  QJsonObject answer;
  bool answered = false;
  QString error;
  api().post("/api/login", {{"username", "admin"}, {"password", password}}, QCoreApplication::instance(),
             [&](const ApiResult& r) {
               answered = true;
               answer = r.object();
               error = r.error;
             });
  if (!wait_for([&] { return answered; }, 30000) || answer.value("token").toString().isEmpty()) {
    std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
    return std::nullopt;
  }
  api().token = answer.value("token").toString();
  return answer;
}

// Records the longest gap between ticks of a 5-ms timer: how long the event
// loop was held (no repaint, no input) at a stretch.
class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
  }
  void start() {
    worst_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  double stop_ms() {
    timer_.stop();
    return worst_ / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, worst_ = 0;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace tamsu::client
