// The update dialog: the versions and the release note, the reminder to back
// up first, download-and-install (where this computer can run the
// installer), the browser links and the portal page. Links open in the
// browser only when they are https.
#pragma once

#include <QDialog>
#include <functional>

#include "client/update/update_rules.h"

class QLabel;

namespace tamsu::client {

struct UpdateActions {
  // The backup the reminder points to ("先去备份", "现在去备份").
  std::function<void()> backup;
  // Whether this computer runs the downloaded installer (Windows).
  bool can_install = false;
  // Ends the program after the installer has started.
  std::function<void(int code)> end_program;
};

class UpdateDialog : public QDialog {
  Q_OBJECT
 public:
  UpdateDialog(const UpdateCheck& check, UpdateActions actions, QWidget* parent);

  const UpdateCheck& check() const { return check_; }

 signals:
  // A text the progress window has just shown.
  void progress_shown(const QString& text);

 private:
  UpdateCheck check_;
  UpdateActions actions_;
  QDialog* progress_ = nullptr;
  QLabel* progress_label_ = nullptr;

  void go_backup();
  void open_link(const QString& url);
  void browser_download(const QString& url);
  void install();
  void show_progress(const QString& text);
  void close_progress();
  void launch(const QString& path);
};

}  // namespace tamsu::client
