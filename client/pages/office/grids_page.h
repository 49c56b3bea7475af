// The grid page (网格分片): the grids with their figures and workers on the
// left, the households of the chosen grid on the right; administrators add
// grids and assign workers.
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include "client/core/api.h"
#include "client/widgets/page.h"

class QCheckBox;
class QPushButton;

namespace tamsu::client {

class ListModel;
class ListTable;
class Workspace;

class GridsPage : public Page {
  Q_OBJECT
 public:
  GridsPage(Workspace& ws, QWidget* parent = nullptr);

  void on_shown() override { load_grids(); }

  // Reloads the grids, keeping the chosen one while it is still there.
  void load_grids();
  // The chosen grid's id; 0 when none.
  qint64 selected_grid() const;
  void select_grid(qint64 gid);

  ListTable* grids_table() const { return grids_table_; }
  ListTable* households_table() const { return households_table_; }
  ListModel* grids_model() const { return grids_model_; }
  ListModel* households_model() const { return households_model_; }

 signals:
  void grids_loaded();
  void households_loaded();

 private:
  Workspace& ws_;
  QCheckBox* mine_ = nullptr;
  ListTable* grids_table_ = nullptr;
  ListTable* households_table_ = nullptr;
  ListModel* grids_model_ = nullptr;
  ListModel* households_model_ = nullptr;
  QJsonArray grids_;
  LatestAnswer grid_answers_;
  LatestAnswer household_answers_;

  void show_grids(const QJsonArray& items);
  void load_households(qint64 gid);
  void open_household(const QModelIndex& index);
  void assign_staff();
};

Page* make_grids_page(const PageContext& context);

}  // namespace tamsu::client
