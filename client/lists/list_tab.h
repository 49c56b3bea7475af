// The list tab of the registry and special-archive kinds (residents,
// households, houses, groups, veterans, dibao/tekun households, disabled
// persons): search, filters, paging, export, printing and moving records to
// the recycle bin, over one page of the kind's list route.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "client/core/api.h"
#include "client/lists/list_model.h"
#include "client/lists/tab_defs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace tamsu::client {

class Workspace;

// Every list route is asked for pages of this size.
inline constexpr int kListPageSize = 200;
// Rows inserted per event-loop turn while a page fills.
inline constexpr int kFillChunk = 60;

// The add button of a list tab: the form or pick-and-fill dialog of the
// kind's definition; a viewer is refused with "只读账号无新增权限".
void add_item(Workspace& ws, const QString& kind);

class ListTab : public QWidget {
  Q_OBJECT
 public:
  ListTab(Workspace& ws, const TabDef& def, QWidget* parent = nullptr);

  const TabDef& def() const { return def_; }
  QString kind() const { return def_.kind; }

  // Loads one page. `q` stands in for the search text for this load only;
  // `page` becomes the current page (at least 1).
  void load(std::optional<QString> q = {}, std::optional<int> page = {});
  // One page back (-1) or forward (+1); capped at the last page once a total
  // is known.
  void list_page(int delta);
  // Refills the village-group filter from the service, keeping the choice
  // while that group still exists.
  void refresh_group_filter_options();
  // The query of the list route as the toolbar and filters stand.
  Params filter_params() const;
  // The statistics jumps' filters (age_min, age_max, death_from, death_to):
  // all four are cleared, then the non-blank ones given are kept and sent
  // with every later query of this tab.
  void set_jump_filters(const QMap<QString, QString>& filters);

  // Records per page (200 unless a measurement asks for larger pages).
  void set_page_size(int size) { page_size_ = std::max(1, size); }

  void export_kind();
  void print_kind();
  // Residents and households: the selected records go to the recycle bin.
  void soft_delete_selected();

  QJsonArray last_items() const { return last_items_; }
  // The total of the last answer; -1 before any answer.
  int total() const { return total_; }
  int current_page() const { return page_; }
  // ceil(total / 200), at least 1 (1 before any answer).
  int max_page() const;

  QTableView* table() const { return table_; }
  ListModel* model() const { return model_; }
  // The ids of the selected records, in row order, separators left out.
  QList<qint64> selected_ids() const;
  // The record of `id` among the last loaded items ({} when absent).
  QJsonObject record(qint64 id) const;

 signals:
  // The last chunk of a page is in the table.
  void loaded();

 private:
  Workspace& ws_;
  TabDef def_;
  ListModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* page_label_ = nullptr;
  QLineEdit* building_ = nullptr;
  QMap<QString, QComboBox*> combos_;  // filter name -> choice
  QPushButton* delete_button_ = nullptr;

  int page_ = 1;
  int page_size_ = kListPageSize;
  int total_ = -1;
  QJsonArray last_items_;
  QMap<QString, QString> jump_;
  quint64 load_seq_ = 0;
  quint64 groups_seq_ = 0;

  // The page being filled in chunks; a newer answer replaces it.
  QList<ListRow> pending_;
  qsizetype pending_at_ = 0;
  int pending_page_ = 1;
  QTimer fill_timer_;

  bool deleting_ = false;

  void build_toolbar(QVBoxLayout* root);
  void build_filter_bar(QVBoxLayout* root);
  void build_table(QVBoxLayout* root);
  QPushButton* button(const QString& text, const QString& name, const QString& style);
  QComboBox* combo(const QString& name, const QStringList& values);

  void show_answer(const ApiResult& r, int page);
  void fill_next_chunk();

  std::optional<qint64> single_selected_id() const;
  void open_selected_dossier();
  void open_selected_resident_card();
  void set_selected_household_group();
  void edit_selected_group();
  void delete_selected_group();
  void open_row(const QModelIndex& index);
  void delete_next(QList<qint64> ids, qsizetype at, QStringList notes);
};

}  // namespace tamsu::client
