// What every page of the main window is: built on its first visit, told on
// every visit, when it (re)loads its data.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace tamsu::client {

class Workspace;

class Page : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // The page has just been shown: it reloads what it shows.
  virtual void on_shown() {}
};

// What a page is built with.
struct PageContext {
  Workspace& ws;
  QWidget* parent = nullptr;
  // Restarts the client; false when it could not.
  std::function<bool()> restart;
  // Whether the signed-in user may open the page of `kind` on this computer.
  std::function<bool(const QString& kind)> may_open;
};

using PageFactory = std::function<Page*(const PageContext& context)>;

}  // namespace tamsu::client
