// The farm subsidy page (种田补贴助手): per village group, each household's
// land and its planting rows in one table, the row edits, the group-wide
// fills, the import, the clearing, the exports and the summaries.
#pragma once

#include <QJsonObject>
#include <QList>

#include "client/core/api.h"
#include "client/pages/assistant/farm_rows.h"
#include "client/widgets/page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamsu::client {

class ListModel;
class ListTable;

class FarmPage : public Page {
  Q_OBJECT
 public:
  FarmPage(Workspace& ws, QWidget* parent = nullptr);

  void on_shown() override { load(); }
  // Loads the plots of the filters; the newest load wins.
  void load();

  // The query of the filters as the bar shows them.
  Params filter_params() const;
  // The table row chosen, or nullptr.
  const FarmRow* selected_row() const;

  ListTable* table() const { return table_; }
  ListModel* model() const { return model_; }
  const QList<FarmRow>& rows() const { return rows_; }
  QComboBox* village_choice() const { return village_; }
  QComboBox* group_choice() const { return group_; }
  QLineEdit* search() const { return search_; }
  QLabel* summary_line() const { return summary_; }

 signals:
  void loaded();

 private:
  Workspace& ws_;
  QComboBox* village_ = nullptr;
  QComboBox* group_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* import_ = nullptr;
  ListTable* table_ = nullptr;
  ListModel* model_ = nullptr;
  QList<FarmRow> rows_;
  LatestAnswer answers_;

  QWidget* build_first_bar();
  QWidget* build_second_bar();
  void show_answer(const QJsonObject& answer);
  void fill_choices(const QJsonObject& filters);

  // Row operations: the selected row, else "请先选择一行".
  const FarmRow* row_or_hint();
  void edit_row(int row);
  void same_as_household();
  void add_row();
  void delete_row();
  // Group operations.
  void fill_empty_planters();
  void fill_big_planter();
  void fill_crop(const QString& crop, const QString& label);
  void import_plots();
  void clear_data();
  void export_details(bool all);
  // Sends a group fill and shows its message.
  void send_fill(const QString& path, const QJsonObject& body);
  // A row or group operation's answer: "失败", or a reload.
  ApiCallback then_reload();
};

Page* make_farm_page(const PageContext& context);

}  // namespace tamsu::client
