// What every page of the main window is: built on its first visit, told on
// every visit, when it (re)loads its data.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "client/core/workspace.h"

namespace tamsu::client {

class Page : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // The page has just been shown: it reloads what it shows.
  virtual void on_shown() {}
  // A jump has just shown the page (its on_shown load already started): the
  // page takes the filters it has and loads again; that load supersedes the
  // first. Pages without filters keep what on_shown loaded.
  virtual void apply_jump(const JumpFilters& filters) { Q_UNUSED(filters); }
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
