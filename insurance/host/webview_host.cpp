/*
 * Runs the browser host as a process that its client drives over local HTTP. Start-up keeps a
 * fixed order: arguments, one handshake line from standard input, engine flags, the application,
 * the window, the server, and then the port on standard output. From there Routes turns each
 * request into work on the window or a read of the event queue, answering at once or when a page
 * script returns. The run ends on a quit request or when standard input closes.
 */
#include "insurance/host/webview_host.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "insurance/common/control_server.h"
#include "insurance/common/event_queue.h"
#include "insurance/common/page_kinds.h"
#include "insurance/host/capture_scripts.h"
#include "insurance/host/host_log.h"
#include "insurance/host/host_window.h"
#include "platform/gui/foreign_window.h"

namespace tamsu::insurance {

namespace {

constexpr int kCaptureLimitMs = 12000;
constexpr int kTriggerLimitMs = 5000;
constexpr int kQueryLimitMs = 8000;

struct Options {
  quint16 port = 0;
  quintptr owner = 0;
};

Options parse_args(int argc, char** argv) {
  Options o;
  // Options are name and value pairs, so a trailing "--port" without a value is ignored. A value
  // that is not a number becomes 0, which means a port picked by the system, or no owner.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port") o.port = static_cast<quint16>(QString(argv[i + 1]).toUInt());
    if (a == "--owner-hwnd") o.owner = static_cast<quintptr>(QString(argv[i + 1]).toULongLong());
  }
  return o;
}

QJsonObject ok(QJsonObject more = {}) {
  // Inserted last, so it replaces any "ok" already in `more`, such as one in the object a page
  // script returned.
  more.insert("ok", true);
  return more;
}
QJsonObject failed(const QString& error) { return {{"ok", false}, {"error", error}}; }

int int_of(const QJsonObject& o, const char* key, int fallback) {
  const QJsonValue v = o.value(key);
  // Takes JSON numbers only: 12.9 becomes 12, while the string "12" gives the fallback.
  return v.isDouble() ? static_cast<int>(v.toDouble()) : fallback;
}
bool bool_of(const QJsonObject& o, const char* key, bool fallback) {
  const QJsonValue v = o.value(key);
  if (v.isBool()) return v.toBool();
  // Numbers count too: 0 is false and 1 is true.
  if (v.isDouble()) return v.toDouble() != 0;
  return fallback;
}

// The routes of the control protocol, all on the UI thread.
class Routes {
 public:
  Routes(HostWindow& window, EventQueue& events) : window_(window), events_(events) {}

  void handle(const ControlRequest& r, const Respond& respond) {
    // Method and path must both match exactly, so "POST /health" ends in the 404.
    const QString route = r.method + " " + r.path;
    if (route == "GET /health") return health(respond);
    // Events leave the queue here, whether or not the answer reaches the caller. With 120 waiting,
    // three requests fetch 50, 50 and 20.
    if (route == "GET /events") return respond(200, ok({{"events", events_.take(EventQueue::kPerRead)}}));
    if (route == "GET /capture") return capture(r, respond);
    if (route == "POST /navigate") return navigate(r, respond);
    if (route == "POST /bounds") return bounds(r, respond);
    if (route == "POST /visible") return visible(r, respond);
    if (route == "POST /inject_auto") return inject_auto(respond);
    if (route == "POST /trigger_auto") return trigger_auto(respond);
    if (route == "POST /query_and_capture") return query_and_capture(r, respond);
    if (route == "POST /quit") return quit(respond);
    respond(404, failed("not found"));
  }

  bool ready = false;

 private:
  void health(const Respond& respond) {
    const QRect g = window_.geometry();
    respond(200, ok({{"ready", ready},
                     {"core", window_.page() != nullptr},
                     {"window", QJsonObject{{"x", g.x()},
                                            {"y", g.y()},
                                            {"w", g.width()},
                                            {"h", g.height()},
                                            {"visible", window_.isVisible()}}}}));
  }

  // Nothing is typed into or read from a page that is not the insurance site.
  bool refuse_off_site(const Respond& respond) {
    // True means the request has already been answered, so the caller must return at once. The
    // status is 200, and the client has to look at "result".
    if (window_.on_site()) return false;
    respond(200, ok({{"result", "wrong_site"}, {"url", window_.page()->url().toString()}}));
    return true;
  }

  void capture(const ControlRequest& r, const Respond& respond) {
    if (refuse_off_site(respond)) return;
    // Limits the characters of "text": absent gives 30000, 5 is raised to 1000, 99999 is lowered
    // to 60000, and a word that is no number reads as 0 and so gives 1000.
    const int max =
        std::clamp(r.query.hasQueryItem("max") ? r.query.queryItemValue("max").toInt() : 30000, 1000, 60000);
    // `respond` is captured by copy because the script answers after this method has returned.
    window_.run_script(
        page_capture_script(), kCaptureLimitMs, [respond, max](bool finished, const QVariant& v) {
          if (!finished) return respond(500, failed("读取页面超时"));
          const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
          // A value that is not a JSON object goes back as raw text, with "tab" and "url" present
          // but empty.
          if (!doc.isObject())
            return respond(200, ok({{"text", v.toString().left(max)}, {"tab", ""}, {"url", ""}}));
          QJsonObject o = doc.object();
          QStringList lines;
          const QJsonArray tables = o.value("tables").toArray();
          // Sums the page up in text: the first 12 headings of up to three tables, one line each,
          // then the first mapped row as JSON. The script's whole object is sent as well, with
          // "text" set to this summary, and the final cut makes the headings count towards `max`.
          for (int i = 0; i < tables.size() && i < 3; ++i) {
            QStringList heads;
            for (const QJsonValue& h : tables[i].toObject().value("headers").toArray())
              if (heads.size() < 12) heads << h.toString();
            lines << heads.join(" | ");
          }
          const QJsonArray mapped = o.value("mapped").toArray();
          if (!mapped.isEmpty())
            lines << QString::fromUtf8(
                         QJsonDocument(mapped.first().toObject()).toJson(QJsonDocument::Compact))
                         .left(max);
          o.insert("text", lines.join("\n").left(max));
          respond(200, ok(o));
        });
  }

  void navigate(const ControlRequest& r, const Respond& respond) {
    const QString url = r.body.value("url").toString().trimmed();
    if (url.isEmpty()) return respond(400, failed("missing url"));
    if (!is_allowed_site_url(url)) return respond(400, failed("https only"));
    // The answer says that loading has started, not that it has finished. The address need not be
    // on the insurance site; if it is not, the routes that work in the page answer "wrong_site".
    window_.page()->load(QUrl(url));
    respond(200, ok());
  }

  void bounds(const ControlRequest& r, const Respond& respond) {
    const QJsonObject& b = r.body;
    if (!bool_of(b, "visible", true)) {
      window_.hide();
      return respond(200, ok());
    }
    // Missing fields give 400 by 300 at 0,0, and a width or height under 120 is raised to 120. The
    // position is not limited, so negative coordinates pass through.
    const QRect rect(int_of(b, "x", 0), int_of(b, "y", 0), std::max(120, int_of(b, "w", 400)),
                     std::max(120, int_of(b, "h", 300)));
    platform::place_window(&window_, rect, bool_of(b, "activate", false));
    respond(200, ok());
  }

  void visible(const ControlRequest& r, const Respond& respond) {
    if (bool_of(r.body, "visible", true)) {
      window_.show();
      if (bool_of(r.body, "activate", false)) {
        window_.raise();
        window_.activateWindow();
      }
    } else {
      window_.hide();
    }
    respond(200, ok());
  }

  void inject_auto(const Respond& respond) {
    // Switched on before the site check, so even after a "wrong_site" answer the next load that
    // finishes on the site gets the capture script.
    window_.set_auto_capture(true);
    if (refuse_off_site(respond)) return;
    window_.inject_capture_script();
    respond(200, ok({{"result", "ok"}}));
  }

  void trigger_auto(const Respond& respond) {
    if (refuse_off_site(respond)) return;
    // The capture script is sent ahead of the call below. If the function is still not there, the
    // typeof test yields 'no' instead of an exception; otherwise the comma expression starts the
    // sweep and yields 'ok' whatever the sweep returns.
    window_.inject_capture_script();
    window_.run_script(
        "typeof window.__tamsuYibaoRunAutoSweep === 'function' ? (window.__tamsuYibaoRunAutoSweep('manual'), "
        "'ok') "
        ": 'no'",
        kTriggerLimitMs, [respond](bool finished, const QVariant& v) {
          if (!finished) return respond(500, failed("读取页面超时"));
          respond(200, ok({{"result", v.toString()}}));
        });
  }

  void query_and_capture(const ControlRequest& r, const Respond& respond) {
    const QString id_card = r.body.value("id_card").toString().trimmed();
    if (id_card.isEmpty()) return respond(400, failed("missing id_card"));
    if (id_card.size() > 64) return respond(400, failed("bad id_card"));
    if (refuse_off_site(respond)) return;
    window_.inject_capture_script();
    // Encoding as JSON escapes the text, and cutting the brackets leaves a quoted script literal.
    // An input of a"b becomes "a\"b", so it stays one string argument and cannot end the call
    // early.
    const QByteArray literal = QJsonDocument(QJsonArray{id_card}).toJson(QJsonDocument::Compact);
    const QString call =
        "typeof window.__tamsuYibaoQueryAndCapture === 'function' ? "
        "window.__tamsuYibaoQueryAndCapture(" +
        QString::fromUtf8(literal.mid(1, literal.size() - 2)) + ") : 'no_fn'";
    // A 500 here says only that no value came back in time; the query may still be running in the
    // page.
    window_.run_script(call, kQueryLimitMs, [respond](bool finished, const QVariant& v) {
      if (!finished) return respond(500, failed("读取页面超时"));
      respond(200, ok({{"result", v.toString()}}));
    });
  }

  void quit(const Respond& respond) {
    window_.hide();
    respond(200, ok());
    // The answer leaves before the loop ends.
    QTimer::singleShot(200, qApp, &QCoreApplication::quit);
  }

  HostWindow& window_;
  EventQueue& events_;
};

struct Handshake {
  QByteArray token;
  QString origin;
};

// Blocks until the client sends a line or closes the stream, and reads that one line only, since
// later input belongs to the watching thread. Malformed JSON becomes an empty object, which the
// length check then turns down like a token under 32 bytes. The site is reduced to its origin, so
// a path after the host is dropped.
std::optional<Handshake> read_handshake() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
  Handshake h{o.value("token").toString().toLatin1(), origin_of(o.value("site").toString())};
  if (h.token.size() < 32 || h.origin.isEmpty()) return std::nullopt;
  return h;
}

}  // namespace

// Returns 0 after a normal end, 2 when anything fails before the event loop starts, and 3 when the
// loop ends with a non-zero code.
int run_webview_host(int argc, char** argv) {
  const Options options = parse_args(argc, argv);
  host_log(QString("start host port=%1 owner=%2").arg(options.port).arg(options.owner));
  const std::optional<Handshake> handshake = read_handshake();
  if (!handshake) {
    host_log("no handshake on standard input");
    return 2;
  }

  // A batch goes on at its pace while the window is hidden (another tab of
  // the client is shown): no throttling of a hidden page's timers.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // The leading space separates these from flags already in the environment. They have to be in
  // place before the web engine starts, because it reads the variable then.
  flags +=
      " --disable-background-timer-throttling --disable-renderer-backgrounding"
      " --disable-backgrounding-occluded-windows";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
  // Qt requires this attribute to be set before the application object is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // A closed or hidden window must leave the host running and reachable.
  app.setQuitOnLastWindowClosed(false);

  EventQueue events;
  std::unique_ptr<HostWindow> window;
  try {
    window = std::make_unique<HostWindow>(handshake->origin, events);
    // Forces the native window into being while nothing is shown yet, so that there is a handle to
    // give an owner.
    window->winId();
  } catch (const std::exception& e) {
    host_log(QString("build form failed: %1").arg(QString::fromUtf8(e.what())));
    return 2;
  }
  if (options.owner) {
    QString error;
    // A failure here is only logged, and the host goes on without the owner.
    if (!platform::set_foreign_owner(window.get(), options.owner, &error))
      host_log("set owner err: " + error);
  }

  // Declared before the server, whose handler refers to it, and therefore destroyed after it.
  Routes routes(*window, events);
  ControlServer server(handshake->token,
                       [&routes](const ControlRequest& r, Respond respond) { routes.handle(r, respond); });
  if (!server.listen(options.port)) {
    host_log("listen failed: " + server.error());
    return 2;
  }
  host_log(QString("http listening %1").arg(server.port()));
  // With port 0 this line is how the client learns the real one, for example {"port": 50123}.
  // Standard output is buffered when it is a pipe, so without the flush the client could wait for
  // it indefinitely.
  std::printf("{\"port\": %u}\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  // Runs once the event loop is turning; until then /health would report "ready" as false.
  QTimer::singleShot(0, &app, [&routes] {
    routes.ready = true;
    host_log("core ready");
  });

  // The client holds our standard input open for as long as it lives. Its
  // end ends us, also when the window's thread is stuck.
  std::thread([] {
    // Lines after the handshake are read and discarded; only the failure of getline at the end of
    // input matters.
    std::string rest;
    while (std::getline(std::cin, rest)) {
    }
    // Queued, because quit has to run on the application's thread and not on this one. If the
    // process has not ended five seconds later, _Exit ends it without running destructors, which
    // could hang on the stuck thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    host_log("host exit (input closed, loop did not end)");
    std::_Exit(0);
  }).detach();

  const int rc = app.exec();
  // Takes the web view down while the application object still exists, as widgets require, and
  // before the closing log line.
  window.reset();
  host_log("host exit");
  if (rc != 0) {
    host_log(QString("Application.Run err: %1").arg(rc));
    return 3;
  }
  return 0;
}

}  // namespace tamsu::insurance
