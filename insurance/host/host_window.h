// The browser host's window: borderless, outside the taskbar, holding the
// insurance website in Qt WebEngine. Our scripts run in the application
// world, beside the page's own; the channel back to us exists in that world
// only, and what arrives through it is kept only while the page is on the
// insurance site.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace tamsu::insurance {

class EventQueue;

class HostWindow : public QWidget {
  Q_OBJECT
 public:
  // `site_origin`: scheme://host[:port] of the insurance site.
  HostWindow(QString site_origin, EventQueue& events, QWidget* parent = nullptr);
  ~HostWindow() override;

  QWebEnginePage* page() const { return page_; }
  QString site_origin() const { return site_origin_; }
  // Whether the page shown now is on the insurance site.
  bool on_site() const;

  // Automatic capture: when on, every load of a site page gets the capture
  // script.
  void set_auto_capture(bool on) { auto_capture_ = on; }
  bool auto_capture() const { return auto_capture_; }
  void inject_capture_script();

  using ScriptDone = std::function<void(bool finished, const QVariant& value)>;
  // Runs `code` in our script world; `done(false, {})` when it has not
  // answered within `limit_ms`.
  void run_script(const QString& code, int limit_ms, ScriptDone done);

  // Takes one message from our channel.
  void take_message(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString site_origin_;
  EventQueue& events_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* view_ = nullptr;
  QWebEnginePage* page_ = nullptr;
  bool auto_capture_ = false;
};

// What the page's end of the channel calls.
class PageBridge : public QObject {
  Q_OBJECT
 public:
  explicit PageBridge(HostWindow* window) : QObject(window), window_(window) {}
 public slots:
  void post(const QString& text) { window_->take_message(text); }

 private:
  HostWindow* window_;
};

}  // namespace tamsu::insurance
