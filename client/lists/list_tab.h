// A list tab as its definition declares it: the toolbar (search, paging,
// export, printing, the add button and the list's own buttons), the filter
// bar and the table over one page of the list route, filled a few rows per
// event-loop turn; also moving records to the recycle bin or deleting them.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

#include "client/core/api.h"
#include "client/lists/list_def.h"
#include "client/lists/list_model.h"
#include "client/widgets/page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace tamsu::client {

class OverflowBar;
class Workspace;

// Rows inserted per event-loop turn while a page fills.
inline constexpr int kFillChunk = 60;

class ListTab : public Page {
  Q_OBJECT
 public:
  ListTab(Workspace& ws, const ListDef& def, QWidget* parent = nullptr);

  const ListDef& def() const { return def_; }
  QString kind() const { return def_.kind; }
  Workspace& workspace() const { return ws_; }

  // Every visit loads the current page again.
  void on_shown() override { load(); }

  // Loads one page. `q` stands in for the search text for this load only;
  // `page` becomes the current page (at least 1).
  void load(std::optional<QString> q = {}, std::optional<int> page = {});
  // One page back (-1) or forward (+1); capped at the last page once a total
  // is known.
  void list_page(int delta);
  // Refills the village-group filter from the service, keeping the choice
  // while that group still exists; nothing without a group filter.
  void refresh_group_filter_options();
  // The query of the list route as the toolbar and filters stand.
  Params filter_params() const;
  // The jumps' filters (the definition's jump keys): all are cleared, then
  // the non-blank ones given are kept and sent with every later query of
  // this tab.
  void set_jump_filters(const QMap<QString, QString>& filters);
  // A figure's jump: the jump filters as above; the given flag, life status,
  // special group and service type choose their values in the bar; gender
  // chooses the value given, else "全部性别"; then page 1 loads. Other
  // filters keep their values.
  void apply_jump(const JumpFilters& filters) override;

  // Records per page (the definition's unless a measurement asks for more).
  void set_page_size(int size) { page_size_ = std::max(1, size); }

  // Offers the two exports under the button: "导出前 500 条" (the service's
  // default) and "导出全部匹配" (scope=all).
  void export_kind();
  // Saves the first 500 matches of the tab's filters, or every match, to a
  // chosen file, and says how many rows it wrote of how many matched.
  void export_rows(bool all);
  void print_kind();
  // Where the definition allows it, the selected records go to the recycle
  // bin.
  void soft_delete_selected();
  // Where the definition allows it, the selected records are deleted for
  // good, one DELETE each, after "确认删除"; then the page reloads.
  void hard_delete_selected();

  QJsonArray last_items() const { return last_items_; }
  // The total of the last answer; -1 before any answer.
  int total() const { return total_; }
  int current_page() const { return page_; }
  // ceil(total / page size), at least 1 (1 before any answer).
  int max_page() const;

  QTableView* table() const { return table_; }
  ListModel* model() const { return model_; }
  // The ids of the selected records, in row order, separators left out.
  QList<qint64> selected_ids() const;
  // The records of the selected rows, in row order, separators left out
  // (for lists whose records of different kinds may share an id).
  QList<QJsonObject> selected_records() const;
  // The record of `id` among the last loaded items ({} when absent).
  QJsonObject record(qint64 id) const;

 signals:
  // The last chunk of a page is in the table.
  void loaded();

 private:
  // The selected rows in row order, separators left out.
  QList<const ListRow*> selected_rows() const;

  Workspace& ws_;
  const ListDef def_;
  ListModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* page_label_ = nullptr;
  // Every filter of the bar with its entry, choice or check box.
  QList<QPair<const Filter*, QWidget*>> filter_fields_;
  QComboBox* group_choice_ = nullptr;
  QPushButton* delete_button_ = nullptr;

  int page_ = 1;
  int page_size_ = kListPageSize;
  int total_ = -1;
  QJsonArray last_items_;
  QMap<QString, QString> jump_;
  LatestAnswer loads_;
  LatestAnswer group_options_;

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
  // The buttons of `actions` the user may use, left to right.
  void add_action_buttons(OverflowBar* bar, const QList<ListAction>& actions);

  void show_answer(const ApiResult& r, int page);
  void fill_next_chunk();

  void run_action(const ListAction& action);
  void open_row(const QModelIndex& index);
  // What a filter's field holds as its filter sends it.
  static QString filter_value(const QWidget* field);
  // DELETE <route>/{id} for each id in turn; `done` gets "#id error" for each
  // refusal, then the page reloads.
  void delete_all(const QList<qint64>& ids, std::function<void(const QStringList& notes)> done);
  void delete_next(QList<qint64> ids, qsizetype at, QStringList notes,
                   std::function<void(const QStringList& notes)> done);
};

}  // namespace tamsu::client
