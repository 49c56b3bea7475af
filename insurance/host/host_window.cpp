/*
 * Embeds a web page that runs our scripts and reports back through a web channel. Each new
 * document gets the channel script, and when a load finishes on the site with automatic capture
 * on, the capture script follows. What the page posts comes through PageBridge into take_message
 * and on to the shared event queue, while run_script hands a value straight to its caller. The
 * page's current origin is checked anew each time, so moving to another site stops both the
 * injection and the keeping of messages.
 */
#include "insurance/host/host_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QJsonDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

#include "insurance/common/event_queue.h"
#include "insurance/common/page_kinds.h"
#include "insurance/host/capture_scripts.h"
#include "insurance/host/host_log.h"
#include "platform/gui/foreign_window.h"

namespace tamsu::insurance {

namespace {

constexpr qsizetype kMaxMessage = 8 * 1024 * 1024;

QString profile_folder() { return QDir(QFileInfo(host_log_path()).absolutePath()).filePath("yibao_webview"); }

}  // namespace

HostWindow::HostWindow(QString site_origin, EventQueue& events, QWidget* parent)
    : QWidget(parent, platform::satellite_window_flags()),
      site_origin_(std::move(site_origin)),
      events_(events) {
  setWindowTitle("湘医保（塔穗系统内嵌）");
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Nothing shows before the client's first bounds.
  setGeometry(-32000, -32000, 800, 600);

  // The user signs in to the site by hand; the sign-in outlives the host.
  profile_ = new QWebEngineProfile("yibao", this);
  profile_->setPersistentStoragePath(profile_folder());
  profile_->setCachePath(QDir(profile_folder()).filePath("cache"));

  view_ = new QWebEngineView(this);
  // As a child of the view, the page goes when the destructor deletes the view; the profile is the
  // window's child and goes later.
  page_ = new QWebEnginePage(profile_, view_);
  page_->setBackgroundColor(Qt::white);
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::DefaultContextMenu);

  auto* channel = new QWebChannel(page_);
  // The bridge belongs to the window and the channel to the page, so the channel is gone before
  // the object it exposes.
  channel->registerObject("tamsuHost", new PageBridge(this));
  page_->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
  QWebEngineScript bootstrap;
  bootstrap.setName("tamsu-channel");
  bootstrap.setSourceCode(channel_script());
  bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
  bootstrap.setWorldId(QWebEngineScript::ApplicationWorld);
  bootstrap.setRunsOnSubFrames(false);
  page_->scripts().insert(bootstrap);

  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
    if (auto_capture_ && on_site()) inject_capture_script();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

HostWindow::~HostWindow() {
  // A page must go before its profile.
  delete view_;
  view_ = nullptr;
  page_ = nullptr;
}

bool HostWindow::on_site() const {
  // Both sides must be in the form origin_of gives, lower case and without a default port, or the
  // comparison fails.
  return page_ && !site_origin_.isEmpty() && origin_of(page_->url().toString()) == site_origin_;
}

void HostWindow::inject_capture_script() {
  if (!on_site()) return;
  page_->runJavaScript(auto_capture_script(site_origin_), QWebEngineScript::ApplicationWorld);
}

void HostWindow::run_script(const QString& code, int limit_ms, ScriptDone done) {
  // The timer and the script's answer share this flag, and whichever comes first calls `done`.
  // With a limit of 5000 ms, an answer after 6000 ms is dropped; the script itself is not stopped.
  auto finished = std::make_shared<bool>(false);
  auto callback = std::make_shared<ScriptDone>(std::move(done));
  QTimer::singleShot(limit_ms, this, [finished, callback] {
    if (*finished) return;
    *finished = true;
    (*callback)(false, {});
  });
  // The timer dies with the window, but the page's callback has no such tie, so it checks this
  // pointer instead.
  QPointer<HostWindow> self(this);
  page_->runJavaScript(code, QWebEngineScript::ApplicationWorld,
                       [self, finished, callback](const QVariant& v) {
                         if (*finished || !self) return;
                         *finished = true;
                         (*callback)(true, v);
                       });
}

void HostWindow::take_message(const QString& text) {
  // Kept only from the insurance site: nothing another site's page shows us
  // is taken as a capture.
  if (!on_site() || text.size() > kMaxMessage) return;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  // Text that does not parse as JSON is still queued, wrapped as a "text" event.
  if (error.error != QJsonParseError::NoError)
    events_.push(QJsonObject{{"type", "text"}, {"text", text}});
  else
    events_.push(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

void HostWindow::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, so the page and its state remain for a later show request.
  event->ignore();
  hide();
}

}  // namespace tamsu::insurance
