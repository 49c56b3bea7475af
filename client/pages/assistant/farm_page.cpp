/*
 * Shows the farm plots of the chosen village, group and search text in a table, with toolbars for
 * exporting, filling, editing and importing. load() sends the filters, and show_answer refills the
 * choices, the summary line, `rows_` and the table model from the reply. `rows_` and the model
 * must keep the same order, because a table row number is used as an index into `rows_`. Changes
 * are not applied locally: an action sends its request and, on success, loads again. The callbacks
 * of these actions hold the page by QPointer, as it may be gone before an answer comes.
 */
#include "client/pages/assistant/farm_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_def.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/assistant/farm_dialogs.h"
#include "client/widgets/overflow_bar.h"

namespace tamsu::client {

namespace {

constexpr const char* kChooseRow = "请先选择一行";

// The `cells` of a FarmRow go into the model as they are, so these columns must stand in the same
// order as the cells that farm_rows produces.
const ListDef& farm_table_def() {
  static const ListDef def = [] {
    ListDef d;
    d.kind = "farm_subsidy";
    d.columns = {column("plot_id", "户ID", 50),      column("group_name", "组", 60),
                 column("household", "户", 90),      column("id_card", "身份证", 140),
                 column("land_area", "耕地", 70),    column("split_area", "已分解", 70),
                 column("left_area", "未分解", 70),  column("planter_name", "种植人", 90),
                 column("area", "本行面积", 70),     column("early_rice", "早稻", 60),
                 column("middle_rice", "中稻", 60),  column("late_rice", "晚稻", 60),
                 column("ratoon_rice", "再生稻", 70)};
    // The names take what width the page has beyond the columns' own.
    d.columns[2].stretch = true;
    // Positions count from 0: 2 is `household` and 7 is `planter_name`. A column inserted before
    // them shifts both numbers.
    d.columns[7].stretch = true;
    return d;
  }();
  return def;
}

// The toolbar's look, a little tighter than a form's: two rows of buttons
// must fit the page at 1280 × 720.
QString compact(QString style) {
  return style.replace("padding:6px 14px;", "padding:5px 10px;")
      .replace("padding:6px 12px;", "padding:5px 10px;");
}

QPushButton* bar_button(const QString& text, const QString& name, const QString& style, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setStyleSheet(compact(style));
  b->setFont(font_ui(10));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QComboBox* bar_choice(const QString& name, const QString& first, int width, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItem(first);
  c->setFixedWidth(width);
  c->setFont(font_ui(10));
  c->setStyleSheet(entry_style());
  return c;
}

// Refills a choice, keeping `keep` when it is offered, else `fallback`.
void refill(QComboBox* choice, const QStringList& items, const QString& keep, const QString& fallback) {
  // Emptying and refilling would otherwise emit change signals for entries nobody picked.
  const QSignalBlocker quiet(choice);
  choice->clear();
  choice->addItems(items);
  const int at = choice->findText(keep);
  // With items A and C and `keep` B, a `fallback` of C selects index 1; when neither is found,
  // findText gives -1 and the first entry is taken.
  choice->setCurrentIndex(at >= 0 ? at : std::max(0, choice->findText(fallback)));
}

QStringList texts_of(const QJsonArray& values) {
  QStringList out;
  for (const QJsonValue& v : values) out.append(v.toString());
  return out;
}

}  // namespace

// Builds the widgets only: the constructor sends no request, and the table stays empty until
// load() is called.
FarmPage::FarmPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("farm_page");
  model_ = new ListModel(farm_table_def(), this);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(8);
  root->addWidget(build_first_bar());
  // Users who cannot write get neither this bar nor the import and clear buttons, and the double
  // click below checks the same right.
  if (ws_.user().can_write()) root->addWidget(build_second_bar());

  summary_ = new QLabel("按组填写；双击行可编辑种植人与稻作", this);
  summary_->setObjectName("farm_summary");
  summary_->setFont(font_ui(10));
  summary_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("ink2")));
  root->addWidget(summary_);

  table_ = new ListTable(farm_table_def().columns, false, this);
  table_->setObjectName("farm_table");
  table_->setModel(model_);
  table_->fit_columns();
  root->addWidget(table_, 1);
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (ws_.user().can_write()) edit_row(index.row());
  });
}

QWidget* FarmPage::build_first_bar() {
  // A row that keeps to the page's width: buttons that do not fit go under
  // "更多", the filters and "查询" stay.
  auto* bar = new OverflowBar(this, 6);
  village_ = bar_choice("village", kAllVillages, 110, bar);
  group_ = bar_choice("group", kChooseGroup, 110, bar);
  search_ = new QLineEdit(bar);
  search_->setObjectName("search");
  search_->setPlaceholderText("户名/身份证/种植人");
  search_->setFixedWidth(150);
  search_->setFont(font_ui(10));
  search_->setStyleSheet(entry_style());
  // Another village has groups of its own: the service chooses its first.
  connect(village_, &QComboBox::activated, this, [this] {
    // Dropped before loading so that filter_params does not send a group of the previous village.
    refill(group_, {kChooseGroup}, kChooseGroup, kChooseGroup);
    load();
  });
  // `activated` reports only the user's own picks, so the refills done by fill_choices do not
  // start another load.
  connect(group_, &QComboBox::activated, this, [this] { load(); });
  connect(search_, &QLineEdit::returnPressed, this, &FarmPage::load);
  bar->add(village_);
  bar->add(group_);
  bar->add(search_);
  const QString light = light_button_style();
  auto add = [&](const QString& text, const QString& name, const QString& style, auto slot, int keep = 0) {
    auto* b = bar_button(text, name, style, bar);
    connect(b, &QPushButton::clicked, this, slot);
    bar->add(b, keep);
    return b;
  };
  add(
      "查询", "query", primary_button_style(), [this] { load(); }, 2);
  add("导出当前", "export_current", light, [this] { export_details(false); });
  add("导出全部", "export_all", light, [this] { export_details(true); });
  add("村组汇总", "village_group_summary", light, [this] { open_village_group_summary(ws_); });
  add("种植人汇总", "planter_summary", light, [this] { open_planter_summary(ws_); });
  add("数据分析", "analysis", light, [this] { open_farm_analysis(ws_); });
  bar->add_stretch();
  if (ws_.user().can_write()) {
    import_ = add(
        "导入耕地", "import", dark_button_style(), [this] { import_plots(); }, 1);
    add("清空", "clear", destructive_button_style(), [this] { clear_data(); });
  }
  return bar;
}

QWidget* FarmPage::build_second_bar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const QString light = light_button_style();
  auto add = [&](const QString& text, const QString& name, const QString& style, auto slot) {
    auto* b = bar_button(text, name, style, bar);
    connect(b, &QPushButton::clicked, this, slot);
    row->addWidget(b);
  };
  add("空种植人填户名", "fill_empty_planters", light, [this] { fill_empty_planters(); });
  add("种田大户批量填", "fill_big_planter", light, [this] { fill_big_planter(); });
  add("早稻全种", "fill_early_rice", light, [this] { fill_crop("early_rice", "早稻"); });
  add("中稻全种", "fill_middle_rice", light, [this] { fill_crop("middle_rice", "中稻"); });
  add("晚稻全种", "fill_late_rice", light, [this] { fill_crop("late_rice", "晚稻"); });
  add("再生稻全种", "fill_ratoon_rice", light, [this] { fill_crop("ratoon_rice", "再生稻"); });
  row->addStretch(1);
  add("编辑行", "edit_row", light, [this] {
    // Turns the pointer back into a row number: the third row gives 2. selected_row and constData
    // both read `rows_` without detaching it, so the two pointers share one buffer.
    if (const FarmRow* r = row_or_hint()) edit_row(static_cast<int>(r - rows_.constData()));
  });
  add("同户主", "same_as_household", light, [this] { same_as_household(); });
  add("加行+", "add_row", light, [this] { add_row(); });
  add("删行−", "delete_row", destructive_button_style(), [this] { delete_row(); });
  return bar;
}

// Read from the controls at the moment of the call, so exporting the current view uses whatever is
// typed now, queried or not. Empty values are left out instead of being sent blank.
Params FarmPage::filter_params() const {
  Params p;
  const QString q = search_->text().trimmed();
  if (!q.isEmpty()) p.append({"q", q});
  const QString village = farm_village_param(village_->currentText());
  if (!village.isEmpty()) p.append({"village", village});
  const QString group = farm_group_param(group_->currentText());
  if (!group.isEmpty()) p.append({"group_name", group});
  return p;
}

void FarmPage::load() {
  api().get("/api/farm/plots", filter_params(), this, answers_.newest([this](const ApiResult& r) {
    if (!r.ok) return ui().error(this, "错误", r.error);
    show_answer(r.object());
  }));
}

void FarmPage::fill_choices(const QJsonObject& filters) {
  QStringList villages = {kAllVillages};
  villages += texts_of(filters.value("villages").toArray());
  refill(village_, villages, village_->currentText(), kAllVillages);
  QStringList groups = texts_of(filters.value("groups").toArray());
  // Keeps the list from being empty, which `groups.first()` below needs. When the service offers
  // groups, the placeholder is not among them, so one of the offered groups ends up selected.
  if (groups.isEmpty()) groups = {kChooseGroup};
  // The group the service chose, else the one chosen while still offered,
  // else the first.
  const QString chosen = filters.value("group_name").toString();
  refill(group_, groups, groups.contains(chosen) ? chosen : group_->currentText(), groups.first());
}

void FarmPage::show_answer(const QJsonObject& answer) {
  fill_choices(answer.value("filters").toObject());
  summary_->setText(farm_summary_line(answer));
  // Replaces the list that selected_row points into; a FarmRow pointer taken earlier is no longer
  // valid after this.
  rows_ = farm_rows(answer);
  QList<ListRow> cells;
  cells.reserve(rows_.size());
  for (qsizetype i = 0; i < rows_.size(); ++i)
    cells.append({QString::number(rows_[i].plot_id), rows_[i].cells, i});
  model_->clear();
  model_->append(cells);
  // Comes last, when choices, summary, rows and model agree; a failed load does not get here.
  emit loaded();
}

// The pointer lasts only until the next answer replaces `rows_`. Callers therefore use it at once
// and copy what a later callback needs, as delete_row does with the id. Null when nothing is
// selected.
const FarmRow* FarmPage::selected_row() const {
  const QModelIndexList picked = table_->selectionModel()->selectedRows();
  if (picked.isEmpty()) return nullptr;
  const int row = picked.first().row();
  return row >= 0 && row < rows_.size() ? &rows_[row] : nullptr;
}

const FarmRow* FarmPage::row_or_hint() {
  const FarmRow* r = selected_row();
  if (!r) ui().info(this, "提示", kChooseRow);
  return r;
}

// Gives the common ending of the single-row actions: an error box on failure, otherwise a fresh
// load. The callback does nothing once the page is gone.
ApiCallback FarmPage::then_reload() {
  QPointer<FarmPage> self(this);
  return [self](const ApiResult& r) {
    if (!self) return;
    if (!r.ok) return ui().error(self, "失败", r.error);
    self->load();
  };
}

void FarmPage::edit_row(int index) {
  if (index < 0 || index >= rows_.size()) return ui().info(this, "提示", kChooseRow);
  // Copied, because a load may replace `rows_` before the plantings arrive. They are fetched
  // afresh so the form works on the service's present records, not on the table's cells.
  const FarmRow row = rows_[index];
  QPointer<FarmPage> self(this);
  api().get("/api/farm/plots/" + QString::number(row.plot_id) + "/plantings", {}, this,
            [self, row](const ApiResult& r) {
              if (!self) return;
              if (!r.ok) return ui().error(self, "失败", r.error);
              open_planting_form(self->ws_, row, r.object(), [self] {
                if (self) self->load();
              });
            });
}

void FarmPage::same_as_household() {
  const FarmRow* r = row_or_hint();
  if (!r) return;
  // The request below names a plot, not a planting row, so it has no way to say which part of a
  // split plot is meant.
  if (r->multi) return ui().info(this, "提示", "该户已拆分多行，请双击各行分别填写种植人");
  api().post("/api/farm/plots/" + QString::number(r->plot_id) + "/planter", {{"planter_name", r->household}},
             this, then_reload());
}

void FarmPage::add_row() {
  const FarmRow* r = row_or_hint();
  if (!r) return;
  api().post("/api/farm/plots/" + QString::number(r->plot_id) + "/split", QJsonObject(), this, then_reload());
}

void FarmPage::delete_row() {
  const FarmRow* r = row_or_hint();
  if (!r) return;
  // A row can stand for a plot with no planting record; there is then no id to delete.
  if (r->planting_id <= 0) return ui().info(this, "提示", "请选择要删除的种植行");
  const qint64 id = r->planting_id;
  QPointer<FarmPage> self(this);
  ui().confirm(this, "确认", "删除本行种植记录？", [self, id](bool yes) {
    if (!yes || !self) return;
    api().del("/api/farm/plantings/" + QString::number(id), self, self->then_reload());
  });
}

// Ends like then_reload but also shows the service's `msg`, or 已处理 when that is empty.
// fill_empty_planters and fill_crop share it.
void FarmPage::send_fill(const QString& path, const QJsonObject& body) {
  QPointer<FarmPage> self(this);
  api().post(path, body, this, [self](const ApiResult& r) {
    if (!self) return;
    if (!r.ok) return ui().error(self, "失败", r.error);
    const QString msg = r.object().value("msg").toString();
    ui().info(self, "完成", msg.isEmpty() ? "已处理" : msg);
    self->load();
  });
}

void FarmPage::fill_empty_planters() {
  const QString group = farm_group_param(group_->currentText());
  if (group.isEmpty() && search_->text().trimmed().isEmpty()) return ui().info(this, "提示", "请先选择组别");
  // An empty planter_name with only_empty true sets this request apart from the large grower's
  // fill on the same path, which sends a typed name and false.
  send_fill("/api/farm/fill-planters", {{"village", farm_village_param(village_->currentText())},
                                        {"group_name", group},
                                        {"planter_name", ""},
                                        {"only_empty", true}});
}

void FarmPage::fill_big_planter() {
  const QJsonObject filters = {{"village", farm_village_param(village_->currentText())},
                               {"group_name", farm_group_param(group_->currentText())}};
  QPointer<FarmPage> self(this);
  open_big_planter_dialog(ws_, filters, [self] {
    if (self) self->load();
  });
}

void FarmPage::fill_crop(const QString& crop, const QString& label) {
  const QString group = farm_group_param(group_->currentText());
  if (group.isEmpty()) return ui().info(this, "提示", "请先选择组别");
  // Built before the question is asked, so the request covers the group that was chosen at that
  // time. `crop` is the field name for the service, `label` only the wording of the question.
  const QJsonObject body = {
      {"village", farm_village_param(village_->currentText())}, {"group_name", group}, {"crop", crop}};
  QPointer<FarmPage> self(this);
  ui().confirm(this, "确认", "将本组所有行「" + label + "」设为各行面积？", [self, body](bool yes) {
    if (yes && self) self->send_fill("/api/farm/fill-crops-group", body);
  });
}

void FarmPage::import_plots() {
  const QString path = ui().open_file_name(this, "导入耕地（村/组/户/耕地数量）",
                                           "表格文件 (*.xlsx *.csv *.txt);;所有文件 (*)");
  if (path.isEmpty()) return;
  // The upload runs while the page stays usable; the button waits for it.
  import_->setEnabled(false);
  // A range of 0 to 0 shows a busy bar without percentages, and the null button text leaves out a
  // cancel button. The dialog deletes itself when closed, hence the QPointer `bar` in the
  // callback.
  auto* progress = new QProgressDialog("正在导入耕地…", QString(), 0, 0, this);
  progress->setObjectName("import_progress");
  progress->setWindowTitle("导入耕地");
  progress->setMinimumDuration(0);
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->show();
  QPointer<FarmPage> self(this);
  QPointer<QProgressDialog> bar(progress);
  api().post_file("/api/farm/import", path, this, [self, bar](const ApiResult& r) {
    if (bar) bar->close();
    if (!self) return;
    // Enabled before the result is looked at, so a failed import can be tried again.
    self->import_->setEnabled(true);
    if (!r.ok) return ui().error(self, "失败", r.error);
    const QString msg = r.object().value("msg").toString();
    ui().info(self, "完成", msg.isEmpty() ? "导入完成" : msg);
    self->load();
  });
}

void FarmPage::clear_data() {
  QPointer<FarmPage> self(this);
  open_clear_dialog(ws_, [self] {
    if (self) self->load();
  });
}

void FarmPage::export_details(bool all) {
  const QString path = ui().save_file_name(this, "导出种田补贴", "种田补贴明细.xlsx", "Excel (*.xlsx)");
  if (path.isEmpty()) return;
  // Exporting everything ignores village, group and search, and sends only scope=all.
  const Params params = all ? Params{{"scope", "all"}} : filter_params();
  QPointer<FarmPage> self(this);
  api().get_bytes("/api/farm/export", params, this, [self, path](const ApiResult& r) {
    if (!self) return;
    if (!r.ok) return ui().error(self, "失败", r.error);
    // QSaveFile writes to a temporary file and replaces the target at commit(). The conditions
    // stop at the first failure, so after a short write commit() is not reached and an existing
    // file keeps its old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(r.bytes) != r.bytes.size() || !file.commit())
      return ui().error(self, "失败", file.errorString());
    ui().info(self, "完成", "已导出：" + path);
  });
}

Page* make_farm_page(const PageContext& context) { return new FarmPage(context.ws, context.parent); }

}  // namespace tamsu::client
