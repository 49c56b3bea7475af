// The security page ("安全备份"): the password, the token secret, the
// encryption of this computer's database file, the encrypted backups
// (now, automatic, download, upload, restore and its drill) and clearing the
// database, with a line of progress while a long operation runs.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

#include "client/core/api.h"
#include "client/pages/system/security_dialogs.h"
#include "client/widgets/page.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace tamsu::client {

class ListModel;
class ListTable;

class SecurityPage : public Page {
  Q_OBJECT
 public:
  SecurityPage(Workspace& ws, QWidget* parent = nullptr);
  void on_shown() override { load(); }
  void load();

  // The backup record of the selected row ({} when none).
  QJsonObject selected_backup() const;
  QTableView* table() const;
  bool busy() const { return busy_now_; }
  Busy busy_shown();

 signals:
  // Both the status and the backup list are shown.
  void loaded();

 private:
  Workspace& ws_;
  QLabel* status_ = nullptr;
  QLabel* snapshot_ = nullptr;
  QLabel* busy_text_ = nullptr;
  QProgressBar* busy_bar_ = nullptr;
  ListTable* table_ = nullptr;
  ListModel* model_ = nullptr;
  QJsonArray backups_;
  QJsonObject status_answer_;
  LatestAnswer loads_;
  int waiting_ = 0;
  bool busy_now_ = false;

  QPushButton* button(const QString& text, const QString& name, const QString& style);
  void rotate_secret();
  void download_selected();
  // The selected backup's name, or "" after telling the user to choose one.
  QString chosen(const QString& select_first);
};

Page* make_security_page(const PageContext& context);

}  // namespace tamsu::client
