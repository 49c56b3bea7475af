/*
 * Shows the grids on the left and the households of the chosen grid on the right. load_grids
 * fetches the grids and show_grids fills the table and restores the earlier choice; a change of
 * the current row then leads to load_households. Answers may arrive out of order, so both loads
 * let only their latest request fill a table. A grid id of 0 stands for "no grid" throughout, and
 * passing it to load_households empties the right-hand table. After a grid is created or a worker
 * assigned, the grids are loaded again.
 */
#include "client/pages/office/grids_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/office/figure_widgets.h"
#include "client/pages/office/grid_form.h"
#include "client/pages/office/grid_lists.h"
#include "client/pages/office/grid_staff_dialog.h"

namespace tamsu::client {

namespace {

ListTable* table_of(const ListDef& def, ListModel* model, const QString& name, QWidget* parent) {
  auto* t = new ListTable(def.columns, false, parent);
  t->setObjectName(name);
  // The model comes before anything that asks for the table's selection model, since Qt replaces
  // that one in setModel.
  t->setModel(model);
  t->fit_columns();
  return t;
}

// Gives 0 for a row outside the model, such as the -1 of an invalid index, and for an id that is
// not a number. Callers take 0 as "none".
qint64 row_id(const ListModel* model, int row) {
  if (row < 0 || row >= model->rowCount()) return 0;
  return model->row_at(row).id.toLongLong();
}

}  // namespace

GridsPage::GridsPage(Workspace& ws, QWidget* parent)
    : Page(parent),
      ws_(ws),
      grids_model_(new ListModel(grids_list(), this)),
      households_model_(new ListModel(grid_households_list(), this)) {
  setObjectName("grids_page");
  const SignedInUser& user = ws_.user();
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  auto* refresh = tool_button("刷新", "refresh", light_button_style(), this);
  connect(refresh, &QPushButton::clicked, this, &GridsPage::load_grids);
  bar->addWidget(refresh);
  mine_ = new QCheckBox("只看我的网格", this);
  mine_->setObjectName("mine");
  // Set before the signal is connected, so building the page does not start a load. Administrators
  // begin with all grids, other users with their own.
  mine_->setChecked(!user.is_admin());
  connect(mine_, &QCheckBox::toggled, this, &GridsPage::load_grids);
  bar->addWidget(mine_);
  bar->addStretch(1);
  if (user.is_admin()) {
    auto* add = tool_button("新建网格", "add_grid", dark_button_style(), this);
    // The dialog's callback may run after the page is gone; the guarded pointer is null by then
    // and the reload is skipped.
    QPointer<GridsPage> self(this);
    connect(add, &QPushButton::clicked, this, [this, self] {
      open_grid_form(ws_, [self] {
        if (self) self->load_grids();
      });
    });
    bar->addWidget(add);
    auto* staff = tool_button("分配网格员", "assign_staff", light_button_style(), this);
    connect(staff, &QPushButton::clicked, this, &GridsPage::assign_staff);
    bar->addWidget(staff);
  }
  root->addLayout(bar);

  auto* panes = new QHBoxLayout;
  panes->setSpacing(12);
  grids_table_ = table_of(grids_list(), grids_model_, "grids", this);
  households_table_ = table_of(grid_households_list(), households_model_, "grid_households", this);
  panes->addWidget(grids_table_, 1);
  panes->addWidget(households_table_, 2);
  root->addLayout(panes, 1);

  // An invalid current index has row -1, which becomes grid 0 and empties the households.
  connect(grids_table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { load_households(row_id(grids_model_, current.row())); });
  connect(households_table_, &QTableView::doubleClicked, this, &GridsPage::open_household);
}

void GridsPage::load_grids() {
  const Params params = {{"mine", mine_->isChecked() ? "true" : "false"}};
  // Only the load started last may fill the table.
  api().get("/api/grids", params, this, grid_answers_.newest([this](const ApiResult& r) {
    if (!r.ok) return ui().error(this, "错误", r.error);
    show_grids(r.items());
  }));
}

void GridsPage::show_grids(const QJsonArray& items) {
  // Read before the model is cleared, because clearing it loses the selection.
  const qint64 keep = selected_grid();
  grids_ = items;
  grids_model_->clear();
  grids_model_->append(list_rows(grids_list(), items));
  // Sent while the new rows are in place but the earlier choice is not yet restored.
  emit grids_loaded();
  select_grid(keep);
  // The chosen grid is gone (or none was chosen): its households go too.
  if (selected_grid() == 0) load_households(0);
}

qint64 GridsPage::selected_grid() const {
  const QModelIndexList rows = grids_table_->selectionModel()->selectedRows();
  return rows.isEmpty() ? 0 : row_id(grids_model_, rows.first().row());
}

void GridsPage::select_grid(qint64 gid) {
  for (int row = 0; gid > 0 && row < grids_model_->rowCount(); ++row)
    if (row_id(grids_model_, row) == gid) {
      // Choosing a row loads its households (the reload cleared the choice).
      grids_table_->selectRow(row);
      return;
    }
}

void GridsPage::load_households(qint64 gid) {
  // A grid chosen before may still be loading: its answer must not land.
  const LatestAnswer::Ticket ticket = household_answers_.next();
  if (gid <= 0) {
    households_model_->clear();
    emit households_loaded();
    return;
  }
  api().get("/api/grids/" + QString::number(gid) + "/households", {{"page", "1"}, {"page_size", "200"}}, this,
            [this, ticket](const ApiResult& r) {
              // Tested before the error, so that a failure of an outdated request shows no message
              // either.
              if (!household_answers_.current(ticket)) return;
              if (!r.ok) return ui().error(this, "错误", r.error);
              households_model_->clear();
              households_model_->append(list_rows(grid_households_list(), r.items()));
              emit households_loaded();
            });
}

void GridsPage::open_household(const QModelIndex& index) {
  // Row 0 or an id of 0 is no special case: row_id gives 0 only where there is no usable
  // household, and then nothing opens.
  const qint64 hid = row_id(households_model_, index.row());
  if (hid > 0) ws_.open_household_dossier(hid);
}

void GridsPage::assign_staff() {
  // The choice is read once, at the click, and the dialog keeps working on that grid.
  const qint64 gid = selected_grid();
  if (gid <= 0) return ui().info(this, "提示", "请先选择网格");
  QPointer<GridsPage> self(this);
  open_grid_staff_dialog(ws_, gid, [self] {
    if (self) self->load_grids();
  });
}

// The page is handed its parent, which owns it in the usual Qt way.
Page* make_grids_page(const PageContext& context) { return new GridsPage(context.ws, context.parent); }

}  // namespace tamsu::client
