// The notice page (通知公告): search, the notices (drafts too, for writers),
// reading one, and for writers publishing, editing and deleting.
#pragma once

#include <QJsonArray>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QLineEdit;

namespace tamsu::client {

class RecordTable;

class NoticesPage : public Page {
  Q_OBJECT
 public:
  NoticesPage(Workspace& ws, QWidget* parent);
  void on_shown() override { load(); }
  void load();

  QJsonArray items() const { return items_; }
  RecordTable* table() const { return table_; }

 signals:
  void loaded();

 private:
  Workspace& ws_;
  QLineEdit* search_ = nullptr;
  RecordTable* table_ = nullptr;
  QJsonArray items_;
  LatestAnswer answers_;

  void show_items(const QJsonArray& items);
  // The id of the selected notice; 0 when none is selected.
  qint64 selected_id() const;
  // The notice of `id` among the loaded ones; {} when it is not.
  QJsonObject loaded_item(qint64 id) const;
  void edit_selected();
  void delete_selected();
};

Page* make_notices(const PageContext& context);

}  // namespace tamsu::client
