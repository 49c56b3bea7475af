// Everything that leaves the widgets for the desktop around them: message
// boxes, file dialogs, the clipboard, opening addresses and files, starting
// programs. It goes through one object so that tests can answer the modal
// steps of a flow and read what the user would have been told.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

namespace tamsu::client {

class UiPort {
 public:
  enum class Answer { yes, no, cancel };

  virtual ~UiPort() = default;
  virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text) = 0;
  // Asks without waiting: the box is modal to `parent`, but nothing waits
  // in a nested event loop; `then(true)` runs after "是", `then(false)`
  // after anything else, on the UI thread.
  virtual void confirm(QWidget* parent, const QString& title, const QString& text,
                       std::function<void(bool)> then) = 0;
  // Empty when cancelled. `filter` is a Qt file-dialog filter such as "Excel (*.xlsx)".
  virtual QString save_file_name(QWidget* parent, const QString& title, const QString& default_name,
                                 const QString& filter) = 0;
  virtual QString open_file_name(QWidget* parent, const QString& title, const QString& filter) = 0;
  // Throws nothing; false when the clipboard could not be set.
  virtual bool set_clipboard(const QString& text) = 0;
  virtual bool open_url(const QUrl& url) = 0;
  virtual bool start_detached(const QString& program, const QStringList& args, const QString& work_dir) = 0;
};

// The port in use; the desktop one unless a test installed its own.
UiPort& ui();
// Installs `port` (not owned); nullptr restores the desktop port.
void set_ui(UiPort* port);

}  // namespace tamsu::client
