/*
 * Builds one list page from its ListDef and runs it. Search text, page number, filters and jump
 * values meet in filter_params(), which load() and export_rows() both send. An answer goes through
 * show_answer(), which keeps the raw items in last_items_ and hands rows to fill_next_chunk(),
 * which feeds them to the model in portions. The selection methods read rows back from the model
 * and map them to ids or to records in last_items_. Deletes send one request after another and
 * finish with load().
 */
#include "client/lists/list_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/private_files.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/compare_import.h"
#include "client/lists/list_table.h"
#include "client/lists/print_page.h"
#include "client/widgets/overflow_bar.h"

namespace tamsu::client {

// def_ is the tab's own const copy, declared before model_. The model, the pointers in
// filter_fields_ and the action references held by button handlers refer to that copy, so they do
// not depend on the caller's object.
ListTab::ListTab(Workspace& ws, const ListDef& def, QWidget* parent)
    : Page(parent), ws_(ws), def_(def), model_(new ListModel(def_, this)), page_size_(def.page_size) {
  setObjectName(QStringLiteral("list_tab_") + def_.kind);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);
  build_toolbar(root);
  build_filter_bar(root);
  build_table(root);

  fill_timer_.setSingleShot(true);
  fill_timer_.setInterval(1);
  connect(&fill_timer_, &QTimer::timeout, this, &ListTab::fill_next_chunk);

  if (group_choice_) QTimer::singleShot(200, this, [this] { refresh_group_filter_options(); });
}

QPushButton* ListTab::button(const QString& text, const QString& name, const QString& style) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(name);
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// How long a button stays in the toolbar when the row is too narrow (see
// OverflowBar): searching, paging, adding and opening records go last.
constexpr int kKeepLongest = 1;

// Import, add and delete buttons also need can_write(), read once while the bar is built. search_,
// page_label_ and delete_button_ stay null where the definition has no use for them, so other
// methods test them first.
void ListTab::build_toolbar(QVBoxLayout* root) {
  const SignedInUser& user = ws_.user();
  auto* bar = new OverflowBar(this);
  bar->setObjectName("toolbar");

  if (def_.search) {
    search_ = new QLineEdit(this);
    search_->setObjectName("search");
    search_->setPlaceholderText(def_.search_placeholder);
    search_->setFixedWidth(200);
    search_->setStyleSheet(entry_style());
    bar->add(search_);
    auto* query = button("查询", "query", primary_button_style());
    // A new search starts at page 1, as the current page may lie beyond the end of the new result;
    // refresh calls load() without a page and stays put.
    connect(query, &QPushButton::clicked, this, [this] { load({}, 1); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { load({}, 1); });
    bar->add(query, kKeepLongest);
  }
  if (def_.refresh) {
    auto* refresh = button("刷新", "refresh", light_button_style());
    connect(refresh, &QPushButton::clicked, this, [this] { load(); });
    bar->add(refresh, kKeepLongest);
  }

  if (def_.paged) {
    auto* prev = button("上一页", "prev_page", light_button_style());
    auto* next = button("下一页", "next_page", light_button_style());
    connect(prev, &QPushButton::clicked, this, [this] { list_page(-1); });
    connect(next, &QPushButton::clicked, this, [this] { list_page(1); });
    page_label_ = new QLabel(this);
    page_label_->setObjectName("page_label");
    page_label_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
    bar->add(prev, kKeepLongest);
    bar->add(next, kKeepLongest);
    bar->add(page_label_);
  }

  if (!def_.export_kind.isEmpty()) {
    auto* exp = button("导出", "export", light_button_style());
    connect(exp, &QPushButton::clicked, this, &ListTab::export_kind);
    bar->add(exp);
  }
  if (def_.print) {
    auto* prn = button("打印", "print", light_button_style());
    connect(prn, &QPushButton::clicked, this, &ListTab::print_kind);
    bar->add(prn);
  }
  if (!def_.compare_import.isEmpty() && user.can_write()) {
    auto* imp = button("对比导入", "compare_import", light_button_style());
    connect(imp, &QPushButton::clicked, this,
            [this] { compare_import_kind(this, ws_.user(), def_.compare_import, [this] { load(); }); });
    bar->add(imp);
  }
  bar->add_stretch();

  if (def_.add && user.can_write()) {
    auto* add = button(def_.add_label, "add", dark_button_style());
    // 120 px as the other lists have it, wider for a longer label
    // ("添加理财小组成员").
    add->setFixedWidth(std::max(120, add->sizeHint().width()));
    connect(add, &QPushButton::clicked, this, [this] { add_item(ws_, def_); });
    bar->add(add, kKeepLongest);
  }
  if (!def_.soft_delete.isEmpty() && user.can_write()) {
    delete_button_ = button("删除", "delete", destructive_button_style());
    connect(delete_button_, &QPushButton::clicked, this, &ListTab::soft_delete_selected);
    bar->add(delete_button_);
  } else if (!def_.hard_delete.isEmpty() && user.can_write()) {
    delete_button_ = button("删除", "delete", destructive_button_style());
    connect(delete_button_, &QPushButton::clicked, this, &ListTab::hard_delete_selected);
    bar->add(delete_button_);
  }
  add_action_buttons(bar, def_.actions);
  root->addWidget(bar);
}

void ListTab::add_action_buttons(OverflowBar* bar, const QList<ListAction>& actions) {
  for (const ListAction& action : actions) {
    if (!ws_.user().may(action.access)) continue;
    const QString style = action.tone == ListAction::Tone::dark          ? dark_button_style()
                          : action.tone == ListAction::Tone::destructive ? destructive_button_style()
                                                                         : light_button_style();
    auto* b = button(action.text, action.name, style);
    // The handler keeps a reference to the action, so the list passed in must outlive the button;
    // both callers pass lists inside def_.
    connect(b, &QPushButton::clicked, this, [this, &action] { run_action(action); });
    // The dark buttons open the selected record: the list's main use.
    bar->add(b, action.tone == ListAction::Tone::dark ? kKeepLongest : 0);
  }
}

// Records each input beside its definition in filter_fields_, which filter_params() and
// apply_jump() walk. Initial values are set before the change signals are connected: filling an
// empty QComboBox moves its index from -1 to 0, which would otherwise start a load while the tab
// is being built.
void ListTab::build_filter_bar(QVBoxLayout* root) {
  if (def_.filters.isEmpty() && def_.filter_actions.isEmpty()) return;
  auto* holder = new OverflowBar(this);
  holder->setObjectName("filter_bar");
  for (const Filter& f : def_.filters) {
    QWidget* field = nullptr;
    if (f.type == Filter::Type::text) {
      auto* entry = new QLineEdit(holder);
      entry->setPlaceholderText(f.placeholder);
      if (f.width > 0) entry->setFixedWidth(f.width);
      // A typed filter searches on Enter, as the search box does.
      connect(entry, &QLineEdit::returnPressed, this, [this] { load({}, 1); });
      field = entry;
    } else if (f.type == Filter::Type::check) {
      auto* box = new QCheckBox(f.label, holder);
      box->setChecked(f.checked);
      if (f.reloads) connect(box, &QCheckBox::toggled, this, [this] { load({}, 1); });
      field = box;
    } else {
      auto* choice = new QComboBox(holder);
      choice->addItems(f.values);
      if (f.type == Filter::Type::group) group_choice_ = choice;
      if (f.reloads) connect(choice, &QComboBox::currentIndexChanged, this, [this] { load({}, 1); });
      field = choice;
    }
    field->setObjectName(f.name);
    if (f.type != Filter::Type::check) field->setStyleSheet(entry_style());
    filter_fields_.append({&f, field});
    holder->add(field);
  }
  add_action_buttons(holder, def_.filter_actions);
  root->addWidget(holder);
}

void ListTab::build_table(QVBoxLayout* root) {
  auto* table = new ListTable(def_.columns, def_.multi_select, this);
  table_ = table;
  table_->setObjectName("table");
  table_->setModel(model_);
  // Must follow setModel(): the header has no sections before that, and QHeaderView ignores widths
  // for sections it lacks.
  table->fit_columns();
  connect(table_, &QTableView::doubleClicked, this, &ListTab::open_row);
  root->addWidget(table_, 1);

  if (!def_.table_hint.isEmpty()) {
    auto* hint = new QLabel(def_.table_hint, this);
    hint->setObjectName("hint");
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    hint->setFont(font_ui(10));
    root->addWidget(hint);
  }
}

// A filter whose send() returns nothing leaves its parameter out altogether. Parameters are
// appended, not merged, so a key supplied by two sources appears twice.
Params ListTab::filter_params() const {
  Params p;
  const auto add = [&p](const QString& key, const QString& value) { p.append(qMakePair(key, value)); };
  if (search_) add("q", search_->text().trimmed());
  add("page", QString::number(page_));
  add("page_size", QString::number(page_size_));
  add("online", "true");
  p += def_.fixed_params;
  Params filters;
  for (const auto& [filter, field] : filter_fields_)
    if (const auto sent = filter->send(filter_value(field))) filters.append({filter->param, *sent});
  p += in_query_order(filters);
  for (const auto& key : def_.jump_keys)
    if (jump_.contains(key)) p.append({key, jump_.value(key)});
  if (def_.user_params) p += def_.user_params(ws_.user());
  return p;
}

// The final cast is unchecked and relies on build_filter_bar() creating nothing but line edits,
// check boxes and combo boxes; a new field type needs its own branch ahead of it.
QString ListTab::filter_value(const QWidget* field) {
  if (const auto* entry = qobject_cast<const QLineEdit*>(field)) return entry->text();
  if (const auto* box = qobject_cast<const QCheckBox*>(field)) return box->isChecked() ? "1" : "";
  return static_cast<const QComboBox*>(field)->currentText();
}

void ListTab::set_jump_filters(const QMap<QString, QString>& filters) {
  jump_.clear();
  for (const auto& key : def_.jump_keys) {
    const QString v = filters.value(key).trimmed();
    if (!v.isEmpty()) jump_.insert(key, v);
  }
}

// Changing the index of a choice that reloads starts a load of its own, with the filters only
// partly set. The load() at the end has them all in place and, being the newest, supplies the
// table; it also covers jumps that change no choice.
void ListTab::apply_jump(const JumpFilters& filters) {
  set_jump_filters(filters);
  for (const auto& [filter, field] : filter_fields_) {
    auto* choice = qobject_cast<QComboBox*>(field);
    if (!choice) continue;
    const QString& param = filter->param;
    // Gender is reset even when the jump does not name it. If the choice lacks the wanted text,
    // findText() gives -1, which max() turns into the first entry.
    if (param == "gender") {
      const QString g = filters.value("gender");
      choice->setCurrentIndex(
          std::max(0, choice->findText(QStringList{"男", "女", "未知"}.contains(g) ? g : "全部性别")));
      continue;
    }
    // Every choice the jump names (a flag, a life status, a dispute status…);
    // the others keep what the user chose.
    if (!filters.contains(param)) continue;
    const int at = choice->findText(filters.value(param));
    if (at >= 0) choice->setCurrentIndex(at);
  }
  load({}, 1);
}

int ListTab::max_page() const {
  if (total_ <= 0) return 1;
  // Rounds up in integers: 201 records at 100 a page give (201 + 99) / 100 = 3, while 200 give 299
  // / 100 = 2.
  return std::max(1, (total_ + page_size_ - 1) / page_size_);
}

// page_ is set first because filter_params() reads it. The override in q replaces an existing "q"
// entry in this request's parameters and never adds one; the search box keeps its text.
void ListTab::load(std::optional<QString> q, std::optional<int> page) {
  if (page) page_ = std::max(1, *page);
  Params params = filter_params();
  if (q)
    for (auto& [key, value] : params)
      if (key == "q") value = q->trimmed();
  const int requested_page = page_;
  // Only the load started last may touch the table.
  api().get(def_.list_route(), params, this,
            loads_.newest([this, requested_page](const ApiResult& r) { show_answer(r, requested_page); }));
}

// A failed load returns before anything is touched, so the previous rows, total and page label
// stay, and a fill still under way carries on.
void ListTab::show_answer(const ApiResult& r, int page) {
  if (!r.ok) {
    ui().error(this, "错误", r.error);
    return;
  }
  const QJsonObject answer = r.object();
  const QJsonArray items = answer.value("items").toArray();
  int total = answer.value("total").toInt();
  // Without a usable total the items received are counted: 40 items and no total give 40.
  if (total <= 0) total = static_cast<int>(items.size());

  // If the new page fits in one chunk, a tick left from the old page would run the finishing steps
  // again and emit loaded() twice.
  fill_timer_.stop();
  model_->clear();
  // Rows refer to their records by position in this array (ListRow::item, read by
  // selected_records()), so items and rows must be replaced together from the same answer.
  last_items_ = items;
  total_ = total;
  pending_ = list_rows(def_, items);
  pending_at_ = 0;
  pending_page_ = page;
  fill_next_chunk();
}

// Adds at most kFillChunk rows, then returns to the event loop so the window stays responsive: 150
// rows arrive as 60, 60 and 30. An empty answer goes straight to the end, so the label is still
// updated and loaded() still emitted.
void ListTab::fill_next_chunk() {
  const qsizetype n = std::min<qsizetype>(kFillChunk, pending_.size() - pending_at_);
  if (n > 0) {
    model_->append(pending_.mid(pending_at_, n));
    pending_at_ += n;
  }
  if (pending_at_ < pending_.size()) {
    fill_timer_.start();
    return;
  }
  pending_.clear();
  pending_at_ = 0;
  if (page_label_)
    page_label_->setText(
        QStringLiteral("共 %1 条 · 第 %2/%3 页").arg(total_).arg(pending_page_).arg(max_page()));
  emit loaded();
}

// At the first or last page the number stays put but the page is still reloaded. Before any answer
// total_ is -1 and forward steps have no cap.
void ListTab::list_page(int delta) {
  int next = std::max(1, page_ + delta);
  if (total_ >= 0) next = std::min(next, max_page());
  page_ = next;
  load();
}

void ListTab::refresh_group_filter_options() {
  if (!group_choice_) return;
  api().get("/api/groups/options", {}, this, group_options_.newest([this](const ApiResult& r) {
    // A failed request keeps the existing entries, without a message.
    if (!r.ok) return;
    QStringList values = {"全部小组", "未分组"};
    for (const auto& v : r.items()) {
      const QJsonObject g = v.toObject();
      values << QStringLiteral("%1 · %2").arg(g.value("id").toVariant().toString(),
                                              g.value("name").toString());
    }
    QComboBox* box = group_choice_;
    // Read before clear(), which empties it. The choice is found again by its whole "id · name"
    // text, so a group renamed in the meantime falls back to the first entry, "全部小组".
    const QString current = box->currentText();
    box->clear();
    box->addItems(values);
    box->setCurrentIndex(std::max<qsizetype>(0, values.indexOf(current)));
  }));
}

// selectedRows() promises no order, hence the sort. The pointers lead into the model's own rows,
// so use them at once and do not keep them past a clear or append.
QList<const ListRow*> ListTab::selected_rows() const {
  QList<int> rows;
  for (const auto& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  QList<const ListRow*> out;
  for (int row : rows)
    if (!model_->row_at(row).gap()) out.append(&model_->row_at(row));
  return out;
}

// Rows whose id is not a whole number are dropped, so this can be shorter than selected_records()
// for the same selection.
QList<qint64> ListTab::selected_ids() const {
  QList<qint64> ids;
  for (const ListRow* r : selected_rows()) {
    bool ok = false;
    const qint64 id = r->id.toLongLong(&ok);
    if (ok) ids.append(id);
  }
  return ids;
}

QList<QJsonObject> ListTab::selected_records() const {
  QList<QJsonObject> records;
  for (const ListRow* r : selected_rows())
    if (r->item >= 0 && r->item < last_items_.size()) records.append(last_items_.at(r->item).toObject());
  return records;
}

QJsonObject ListTab::record(qint64 id) const {
  for (const auto& v : last_items_) {
    const QJsonObject o = v.toObject();
    if (id_of(o) == id) return o;
  }
  return {};
}

// With id 7 selected above id 9, Selection::one passes {7}; Selection::none passes an empty list
// whatever is selected.
void ListTab::run_action(const ListAction& action) {
  QList<qint64> ids;
  if (action.selection != Selection::none) {
    ids = selected_ids();
    if (ids.isEmpty()) return ui().info(this, "提示", action.select_first);
    if (action.selection == Selection::one) ids = {ids.first()};
  }
  action.run(*this, ids);
}

void ListTab::open_row(const QModelIndex& index) {
  if (!index.isValid() || !def_.open_row) return;
  const ListRow& row = model_->row_at(index.row());
  if (row.gap()) return;
  bool ok = false;
  const qint64 id = row.id.toLongLong(&ok);
  if (ok) def_.open_row(*this, id);
}

// The button is looked up by the object name build_toolbar() gives it, so the two must agree.
// While an export runs it is disabled and no second menu opens. popup() returns at once; the menu
// deletes itself when closed.
void ListTab::export_kind() {
  auto* exp = findChild<QPushButton*>("export");
  if (!exp || !exp->isEnabled()) return;
  auto* menu = new QMenu(this);
  menu->setObjectName("export_menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* first = menu->addAction("导出前 500 条");
  first->setObjectName("export_first");
  QAction* all = menu->addAction("导出全部匹配");
  all->setObjectName("export_all");
  connect(first, &QAction::triggered, this, [this] { export_rows(false); });
  connect(all, &QAction::triggered, this, [this] { export_rows(true); });
  menu->popup(exp->mapToGlobal(QPoint(0, exp->height())));
}

// Reads the filters as they stand now, not as last loaded. The button is disabled only after a
// path has been chosen, because the early return for an empty path would leave it off.
void ListTab::export_rows(bool all) {
  const QString path = ui().save_file_name(this, "导出", def_.export_kind + ".xlsx", "Excel (*.xlsx)");
  if (path.isEmpty()) return;
  Params params = filter_params();
  if (all) params.append(qMakePair(QStringLiteral("scope"), QStringLiteral("all")));
  // Every match of a township takes a few seconds: one export at a time.
  QPointer<QPushButton> exp = findChild<QPushButton*>("export");
  if (exp) exp->setEnabled(false);
  api().get_bytes("/api/export/" + def_.export_kind, params, this, [this, path, exp](const ApiResult& r) {
    // Comes before every return below, so a failed export gives the button back too.
    if (exp) exp->setEnabled(true);
    if (!r.ok) return ui().error(this, "导出失败", r.error);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a short or
    // failed write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(r.bytes) != r.bytes.size() || !file.commit())
      return ui().error(this, "导出失败", file.errorString());
    bool counted = false, totalled = false;
    const qint64 rows = r.headers.value("x-export-rows").toLongLong(&counted);
    const qint64 total = r.headers.value("x-export-total").toLongLong(&totalled);
    // A service that does not say what it wrote gets the plain message.
    if (!counted || !totalled) return ui().info(this, "完成", "已导出到\n" + path);
    const QString what =
        rows < total ? QStringLiteral("已导出 %1 条（共 %2 条）").arg(count_text(rows), count_text(total))
                     : QStringLiteral("已导出全部 %1 条").arg(count_text(rows));
    ui().info(this, "完成", what + "到\n" + path);
  });
}

// Prints last_items_ without a new query, so the page holds all rows of the last answer even while
// the table is still filling.
void ListTab::print_kind() {
  const auto dir = private_temp_dir("tamsu-print");
  if (!dir) return ui().error(this, "错误", "无法创建打印临时目录");
  const QString path = QDir(*dir).filePath(QStringLiteral("tamsu_print_%1.html").arg(def_.kind));
  QString error;
  if (!write_file_whole(path, print_html(def_, last_items_, total_).toUtf8(), &error))
    return ui().error(this, "错误", error);
  ui().open_url(QUrl::fromLocalFile(path));
}

// deleting_ blocks a second run while requests are outstanding. Ids are taken before the question
// is asked, so the number confirmed is the number sent.
void ListTab::soft_delete_selected() {
  if (def_.soft_delete.isEmpty() || deleting_) return;
  const QList<qint64> ids = selected_ids();
  if (ids.isEmpty()) return ui().info(this, "提示", "请先选中要删除的记录");
  if (!ui().ask_yes_no(this, "确认软删除",
                       QStringLiteral("将 %1 条%2移入回收站？\n可在「回收站」恢复。")
                           .arg(ids.size())
                           .arg(def_.soft_delete)))
    return;
  delete_all(ids, [this](const QStringList& notes) {
    if (!notes.isEmpty())
      ui().warning(this, "部分失败", notes.mid(0, 8).join("\n"));
    else
      ui().info(this, "完成", "已移入回收站");
  });
}

void ListTab::hard_delete_selected() {
  if (def_.hard_delete.isEmpty() || deleting_) return;
  const QList<QJsonObject> records = selected_records();
  const QList<qint64> ids = selected_ids();
  if (ids.isEmpty()) return ui().info(this, "提示", "请先选中要删除的记录");
  const QString name =
      records.size() == 1 ? value_cell_text(records.first().value(def_.name_field)) : QString();
  // The name appears only for a single record with a non-empty name and a numeric id; otherwise
  // the question gives the count.
  const QString question = ids.size() == 1 && !name.isEmpty()
                               ? QStringLiteral("确定删除%1「%2」？").arg(def_.hard_delete, name)
                               : QStringLiteral("确定删除 %1 条%2？").arg(ids.size()).arg(def_.hard_delete);
  if (!ui().ask_yes_no(this, "确认删除", question)) return;
  delete_all(ids, [this](const QStringList& notes) {
    if (!notes.isEmpty()) ui().error(this, "失败", notes.mid(0, 8).join("\n"));
  });
}

// The flag and the disabled button last until delete_next() has passed the last id, the one place
// that resets them.
void ListTab::delete_all(const QList<qint64>& ids, std::function<void(const QStringList& notes)> done) {
  deleting_ = true;
  if (delete_button_) delete_button_->setEnabled(false);
  delete_next(ids, 0, {}, std::move(done));
}

// Handles one id per call; the answer's handler calls it again with at + 1, so requests never
// overlap. ids, notes and done travel by value because no stack frame survives between answers.
// For ids {4, 9} with 9 refused, the third call, at = 2, hands done one note starting "#9".
void ListTab::delete_next(QList<qint64> ids, qsizetype at, QStringList notes,
                          std::function<void(const QStringList& notes)> done) {
  if (at >= ids.size()) {
    // State is released before done, which may show a message; the reload comes last.
    deleting_ = false;
    if (delete_button_) delete_button_->setEnabled(true);
    done(notes);
    load();
    return;
  }
  const qint64 id = ids.at(at);
  api().del(QStringLiteral("%1/%2").arg(def_.list_route()).arg(id), this,
            [this, ids, at, notes, id, done = std::move(done)](const ApiResult& r) mutable {
              // A refusal is noted and the run goes on to the next id.
              if (!r.ok) notes << QStringLiteral("#%1 %2").arg(id).arg(r.error);
              delete_next(ids, at + 1, notes, std::move(done));
            });
}

}  // namespace tamsu::client
