/*
 * Carries out the program's dialogs, clipboard access, link opening and program starts with Qt and
 * the platform layer, behind the UiPort interface. Code that asks ui() gets the port set by
 * set_ui, or the desktop one when none is set. The message and file dialogs hold the caller until
 * they are answered, except confirm, which returns at once and reports through its callback.
 */
#include "client/core/ui_port.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tamsu::client {

namespace {

class DesktopUi final : public UiPort {
 public:
  void info(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::information(parent, title, text);
  }
  void warning(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::warning(parent, title, text);
  }
  void error(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::critical(parent, title, text);
  }
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text) override {
    const auto b =
        QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (b == QMessageBox::Yes) return Answer::yes;
    if (b == QMessageBox::No) return Answer::no;
    // Closing the box with Escape counts as Cancel in Qt, so it ends up here too.
    return Answer::cancel;
  }
  void confirm(QWidget* parent, const QString& title, const QString& text,
               std::function<void(bool)> then) override {
    // The box is on the heap because it outlives this call: open() returns at once, and
    // WA_DeleteOnClose frees it when it closes.
    auto* box =
        new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, then = std::move(then)](int) {
      // Only a click on Yes passes true; No and closing the box both pass false.
      const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
      if (then) then(yes);
    });
    box->open();
  }
  QString save_file_name(QWidget* parent, const QString& title, const QString& default_name,
                         const QString& filter) override {
    // The dialog starts in the home folder with the name filled in; cancelling returns an empty
    // string.
    return QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(default_name), filter);
  }
  QString open_file_name(QWidget* parent, const QString& title, const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
  }
  bool set_clipboard(const QString& text) override {
    auto* cb = QApplication::clipboard();
    if (!cb) return false;
    cb->setText(text);
    return true;
  }
  bool open_url(const QUrl& url) override { return QDesktopServices::openUrl(url); }
  bool start_detached(const QString& program, const QStringList& args, const QString& work_dir) override {
    std::vector<std::string> list;
    for (const QString& a : args) list.push_back(a.toStdString());
    // The paths go through UTF-16 because a narrow string would be read in the local code page on
    // Windows, which can garble Chinese folder names.
    return platform::start_detached(std::filesystem::path(program.toStdU16String()), list,
                                    std::filesystem::path(work_dir.toStdU16String()));
  }
};

// Not owned: the port passed to set_ui must outlive its use, and a null pointer brings the desktop
// one back.
UiPort* installed = nullptr;

}  // namespace

UiPort& ui() {
  static DesktopUi desktop;
  return installed ? *installed : desktop;
}

void set_ui(UiPort* port) { installed = port; }

}  // namespace tamsu::client
