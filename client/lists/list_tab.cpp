#include "client/lists/list_tab.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/print_page.h"
#include "client/pages/archives/pick_and_fill.h"
#include "client/pages/registry/group_form.h"
#include "client/pages/registry/group_households_dialog.h"
#include "client/pages/registry/house_form.h"
#include "client/pages/registry/household_form.h"
#include "client/pages/registry/household_group_dialog.h"
#include "client/pages/registry/resident_form.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tamsu::client {

namespace {

const QStringList& paged_kinds() {
  static const QStringList kinds = {"residents", "households", "groups", "houses"};
  return kinds;
}

const QStringList& jump_keys() {
  static const QStringList keys = {"age_min", "age_max", "death_from", "death_to"};
  return keys;
}

int column_width(const QString& c) {
  static const QMap<QString, int> widths = [] {
    QMap<QString, int> w;
    const auto set = [&w](int px, const QStringList& cols) {
      for (const auto& c : cols) w.insert(c, px);
    };
    set(60, {"id"});
    set(50, {"age", "gender"});
    set(70, {"life_status", "member_count"});
    set(80, {"relation", "head_name"});
    set(90, {"household_no", "household_count", "leader_name", "land_area", "monthly_amount",
             "service_status", "disability_level"});
    set(100, {"group_name", "name", "military_type", "rank_title", "disability_type", "category",
              "support_type", "flag_tags"});
    set(110, {"phone", "enlist_date", "discharge_date"});
    set(120, {"merit_info"});
    set(140, {"actual_address"});
    set(150, {"id_card", "special_tags", "house_address", "address"});
    return w;
  }();
  return widths.value(c, 100);
}

bool stretches(const QString& c) {
  static const QStringList cols = {"name",       "address", "house_address", "actual_address",
                                   "merit_info", "remark",  "special_tags"};
  return cols.contains(c);
}

// A table whose stretching columns share the width left over by the others,
// the way the columns of the list pages widen with the window.
class ListTable final : public QTableView {
 public:
  ListTable(const QStringList& columns, QWidget* parent) : QTableView(parent) {
    for (qsizetype i = 0; i < columns.size(); ++i) {
      widths_.append(column_width(columns[i]));
      stretch_.append(stretches(columns[i]) || i == columns.size() - 1);
    }
  }

  void fit_columns() {
    int fixed = 0, flexible = 0;
    for (qsizetype i = 0; i < widths_.size(); ++i) (stretch_[i] ? flexible : fixed) += widths_[i];
    const int extra = std::max(0, viewport()->width() - fixed - flexible);
    int given = 0;
    qsizetype last_stretch = -1;
    for (qsizetype i = 0; i < widths_.size(); ++i)
      if (stretch_[i]) last_stretch = i;
    for (qsizetype i = 0; i < widths_.size(); ++i) {
      int w = widths_[i];
      if (stretch_[i] && flexible > 0) {
        const int share = i == last_stretch ? extra - given : extra * widths_[i] / flexible;
        given += share;
        w += share;
      }
      setColumnWidth(static_cast<int>(i), w);
    }
  }

 protected:
  bool viewportEvent(QEvent* e) override {
    if (e->type() == QEvent::Resize) fit_columns();
    return QTableView::viewportEvent(e);
  }

 private:
  QList<int> widths_;
  QList<bool> stretch_;
};

// A user name fit for a folder name.
QString folder_user_name() {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  QString safe;
  for (const QChar ch : user)
    safe += (ch.isLetterOrNumber() || ch == '-' || ch == '_' || ch == '.') ? ch : QChar('_');
#ifdef Q_OS_UNIX
  if (safe.isEmpty() || safe.startsWith('.')) safe = QString::number(::getuid());
#else
  if (safe.isEmpty() || safe.startsWith('.')) safe = QStringLiteral("user");
#endif
  return safe;
}

// The folder the printouts go to: one per user under the temporary folder,
// readable by its owner only, so that another account on this computer can
// neither plant the file the browser opens nor read the list.
std::optional<QString> private_print_dir() {
  const QDir temp = QDir::temp();
  const QString path = temp.filePath(QStringLiteral("tamsu-print-") + folder_user_name());
  const auto owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  QFileInfo info(path);
  if (!info.exists() && !info.isSymLink() && !temp.mkdir(path, owner_only)) return std::nullopt;
  info.refresh();
  if (info.isSymLink() || !info.isDir()) return std::nullopt;
#ifdef Q_OS_UNIX
  if (info.ownerId() != ::getuid()) return std::nullopt;
  if (info.permissions() &
      ~(owner_only | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
    if (!QFile::setPermissions(path, owner_only)) return std::nullopt;
#endif
  return path;
}

}  // namespace

void add_item(Workspace& ws, const QString& kind) {
  if (!ws.user().can_write()) return ui().warning(ws.main_widget(), "提示", "只读账号无新增权限");
  const TabDef* def = find_tab_def(kind);
  if (!def) return;
  if (def->mode == "resident") return open_resident_form(ws);
  if (def->mode == "household") return open_household_form(ws);
  if (def->mode == "house") return open_house_form(ws);
  if (def->mode == "group") return open_group_form(ws);
  if (def->pick == "resident") return pick_resident_special(ws, *def);
  if (def->pick == "household") return pick_household_special(ws, *def);
}

ListTab::ListTab(Workspace& ws, const TabDef& def, QWidget* parent)
    : QWidget(parent), ws_(ws), def_(def), model_(new ListModel(def, this)) {
  setObjectName(QStringLiteral("list_tab_") + def.kind);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);
  build_toolbar(root);
  build_filter_bar(root);
  build_table(root);

  fill_timer_.setSingleShot(true);
  fill_timer_.setInterval(1);
  connect(&fill_timer_, &QTimer::timeout, this, &ListTab::fill_next_chunk);

  if (combos_.contains("group")) QTimer::singleShot(200, this, [this] { refresh_group_filter_options(); });
}

QPushButton* ListTab::button(const QString& text, const QString& name, const QString& style) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(name);
  b->setStyleSheet(style);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QComboBox* ListTab::combo(const QString& name, const QStringList& values) {
  auto* c = new QComboBox(this);
  c->setObjectName(name);
  c->addItems(values);
  c->setStyleSheet(entry_style());
  combos_.insert(name, c);
  return c;
}

void ListTab::build_toolbar(QVBoxLayout* root) {
  const QString& k = def_.kind;
  const bool writer = ws_.user().can_write();
  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);

  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setPlaceholderText("搜索关键字");
  search_->setFixedWidth(200);
  search_->setStyleSheet(entry_style());
  bar->addWidget(search_);
  auto* query = button("查询", "query", primary_button_style());
  connect(query, &QPushButton::clicked, this, [this] { load({}, 1); });
  bar->addWidget(query);

  if (paged_kinds().contains(k)) {
    auto* prev = button("上一页", "prev_page", light_button_style());
    auto* next = button("下一页", "next_page", light_button_style());
    connect(prev, &QPushButton::clicked, this, [this] { list_page(-1); });
    connect(next, &QPushButton::clicked, this, [this] { list_page(1); });
    page_label_ = new QLabel(this);
    page_label_->setObjectName("page_label");
    page_label_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
    bar->addWidget(prev);
    bar->addWidget(next);
    bar->addWidget(page_label_);
  }

  auto* exp = button("导出", "export", light_button_style());
  auto* prn = button("打印", "print", light_button_style());
  connect(exp, &QPushButton::clicked, this, &ListTab::export_kind);
  connect(prn, &QPushButton::clicked, this, &ListTab::print_kind);
  bar->addWidget(exp);
  bar->addWidget(prn);
  bar->addStretch(1);

  // Listed from the right edge inward.
  QList<QPushButton*> right;
  if (k == "households") {
    auto* dossier = button("一户一档", "dossier", dark_button_style());
    connect(dossier, &QPushButton::clicked, this, &ListTab::open_selected_dossier);
    right << dossier;
    if (writer) {
      auto* set_group = button("设小组", "set_group", light_button_style());
      connect(set_group, &QPushButton::clicked, this, &ListTab::set_selected_household_group);
      right << set_group;
    }
  }
  if (k == "residents") {
    auto* card = button("人员卡片", "resident_card", dark_button_style());
    connect(card, &QPushButton::clicked, this, &ListTab::open_selected_resident_card);
    right << card;
  }
  if ((k == "households" || k == "residents") && writer) {
    delete_button_ = button("删除", "delete", destructive_button_style());
    connect(delete_button_, &QPushButton::clicked, this, &ListTab::soft_delete_selected);
    right << delete_button_;
  }
  if (k == "groups" && writer) {
    auto* edit = button("编辑", "edit_group", light_button_style());
    auto* del = button("删除", "delete_group", destructive_button_style());
    connect(edit, &QPushButton::clicked, this, &ListTab::edit_selected_group);
    connect(del, &QPushButton::clicked, this, &ListTab::delete_selected_group);
    right << edit << del;
  }
  if (writer) {
    auto* add = button(def_.add_label, "add", dark_button_style());
    add->setFixedWidth(120);
    connect(add, &QPushButton::clicked, this, [this] { add_item(ws_, def_.kind); });
    right << add;
  }
  std::reverse(right.begin(), right.end());
  for (auto* b : right) bar->addWidget(b);
  root->addLayout(bar);
}

void ListTab::build_filter_bar(QVBoxLayout* root) {
  const QString& k = def_.kind;
  if (k != "residents" && k != "households" && k != "houses" && k != "veterans") return;
  auto* holder = new QWidget(this);
  holder->setObjectName("filter_bar");
  auto* bar = new QHBoxLayout(holder);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(8);
  if (k == "residents" || k == "households" || k == "houses") {
    building_ = new QLineEdit(holder);
    building_->setObjectName("building");
    building_->setPlaceholderText("楼栋");
    building_->setFixedWidth(100);
    building_->setStyleSheet(entry_style());
    bar->addWidget(building_);
  }
  const QStringList groups = {"全部小组", "未分组"};
  if (k == "residents") {
    bar->addWidget(combo("gender", {"全部性别", "男", "女", "未知"}));
    bar->addWidget(combo("special", {"全部专项", "军人", "党建", "残疾人"}));
    bar->addWidget(combo("relation", QStringList{"全部关系"} + head_relation_options()));
    bar->addWidget(combo("life_status", {"在世", "去世", "全部"}));
    bar->addWidget(combo("group", groups));
  } else if (k == "veterans") {
    bar->addWidget(combo("service_status", {"全部类型", "退役军人", "现役军人"}));
  } else if (k == "households") {
    bar->addWidget(combo("special", {"全部专项", "低保户", "特困户"}));
    bar->addWidget(combo("flag", {"全部标记", "空挂户", "人户分离", "正常户"}));
    bar->addWidget(combo("group", groups));
  }
  bar->addStretch(1);
  root->addWidget(holder);
}

void ListTab::build_table(QVBoxLayout* root) {
  auto* table = new ListTable(def_.columns, this);
  table_ = table;
  table_->setObjectName("table");
  table_->setModel(model_);
  table_->setStyleSheet(table_style());
  table_->setFont(font_ui(10));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(def_.kind == "residents" ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(36);
  auto* header = table_->horizontalHeader();
  header->setMinimumSectionSize(48);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setFont(font_ui(10, true));
  table->fit_columns();
  connect(table_, &QTableView::doubleClicked, this, &ListTab::open_row);
  root->addWidget(table_, 1);

  if (def_.kind == "residents") {
    auto* hint = new QLabel(
        "提示：列表按户籍户分组，户与户之间空行分隔；双击打开人员卡片；Ctrl/Shift "
        "多选后可批量迁入迁出或批量去世",
        this);
    hint->setObjectName("hint");
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    hint->setFont(font_ui(10));
    root->addWidget(hint);
  }
}

Params ListTab::filter_params() const {
  Params p;
  const auto add = [&p](const QString& key, const QString& value) { p.append(qMakePair(key, value)); };
  add("q", search_->text().trimmed());
  add("page", QString::number(page_));
  add("page_size", QString::number(page_size_));
  add("online", "true");
  if (building_) add("building", building_->text().trimmed());
  const auto chosen = [this](const QString& name) -> std::optional<QString> {
    if (!combos_.contains(name)) return std::nullopt;
    return combos_.value(name)->currentText();
  };
  if (auto v = chosen("relation"); v && !v->isEmpty() && *v != "全部关系") add("relation", *v);
  if (auto v = chosen("life_status")) add("life_status", v->isEmpty() ? QStringLiteral("在世") : *v);
  if (auto v = chosen("flag")) {
    static const QMap<QString, QString> flags = {
        {"空挂户", "vacant"}, {"人户分离", "separated"}, {"正常户", "normal"}};
    if (flags.contains(*v)) add("flag", flags.value(*v));
  }
  if (auto v = chosen("gender"); v && !v->isEmpty() && *v != "全部性别") add("gender", *v);
  if (auto v = chosen("special")) {
    static const QMap<QString, QString> specials = {{"军人", "veteran"}, {"退役军人", "veteran"},
                                                    {"党建", "party"},   {"残疾人", "disabled"},
                                                    {"低保户", "dibao"}, {"特困户", "tekun"}};
    if (specials.contains(*v)) add("special", specials.value(*v));
  }
  if (auto v = chosen("service_status"); v && (*v == "退役军人" || *v == "现役军人"))
    add("service_status", *v);
  if (auto v = chosen("group"); v && !v->isEmpty() && *v != "全部小组") {
    if (*v == "未分组") {
      add("group_id", "none");
    } else {
      const QString id = v->section(QChar(0x00B7), 0, 0).trimmed();
      const bool digits =
          !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar ch) { return ch >= '0' && ch <= '9'; });
      if (digits) add("group_id", id);
    }
  }
  for (const auto& key : jump_keys())
    if (jump_.contains(key)) p.append({key, jump_.value(key)});
  return p;
}

void ListTab::set_jump_filters(const QMap<QString, QString>& filters) {
  jump_.clear();
  for (const auto& key : jump_keys()) {
    const QString v = filters.value(key).trimmed();
    if (!v.isEmpty()) jump_.insert(key, v);
  }
}

int ListTab::max_page() const {
  if (total_ <= 0) return 1;
  return std::max(1, (total_ + page_size_ - 1) / page_size_);
}

void ListTab::load(std::optional<QString> q, std::optional<int> page) {
  if (page) page_ = std::max(1, *page);
  Params params = filter_params();
  if (q)
    for (auto& [key, value] : params)
      if (key == "q") value = q->trimmed();
  const quint64 seq = ++load_seq_;
  const int requested_page = page_;
  api().get("/api/" + def_.kind, params, this, [this, seq, requested_page](const ApiResult& r) {
    // Only the load started last may touch the table.
    if (seq != load_seq_) return;
    show_answer(r, requested_page);
  });
}

void ListTab::show_answer(const ApiResult& r, int page) {
  if (!r.ok) {
    ui().error(this, "错误", r.error);
    return;
  }
  const QJsonObject answer = r.object();
  const QJsonArray items = answer.value("items").toArray();
  int total = answer.value("total").toInt();
  if (total <= 0) total = static_cast<int>(items.size());

  fill_timer_.stop();
  model_->clear();
  last_items_ = items;
  total_ = total;
  pending_ = list_rows(def_, items);
  pending_at_ = 0;
  pending_page_ = page;
  fill_next_chunk();
}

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

void ListTab::list_page(int delta) {
  int next = std::max(1, page_ + delta);
  if (total_ >= 0) next = std::min(next, max_page());
  page_ = next;
  load();
}

void ListTab::refresh_group_filter_options() {
  if (!combos_.contains("group")) return;
  const quint64 seq = ++groups_seq_;
  api().get("/api/groups/options", {}, this, [this, seq](const ApiResult& r) {
    if (seq != groups_seq_ || !r.ok) return;
    QStringList values = {"全部小组", "未分组"};
    for (const auto& v : r.items()) {
      const QJsonObject g = v.toObject();
      values << QStringLiteral("%1 · %2").arg(g.value("id").toVariant().toString(),
                                              g.value("name").toString());
    }
    QComboBox* box = combos_.value("group");
    const QString current = box->currentText();
    box->clear();
    box->addItems(values);
    box->setCurrentIndex(std::max<qsizetype>(0, values.indexOf(current)));
  });
}

QList<qint64> ListTab::selected_ids() const {
  QList<int> rows;
  for (const auto& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  QList<qint64> ids;
  for (int row : rows) {
    const ListRow& r = model_->row_at(row);
    if (r.gap()) continue;
    bool ok = false;
    const qint64 id = r.id.toLongLong(&ok);
    if (ok) ids.append(id);
  }
  return ids;
}

std::optional<qint64> ListTab::single_selected_id() const {
  const auto ids = selected_ids();
  if (ids.isEmpty()) return std::nullopt;
  return ids.first();
}

QJsonObject ListTab::record(qint64 id) const {
  for (const auto& v : last_items_) {
    const QJsonObject o = v.toObject();
    if (o.value("id").toVariant().toLongLong() == id) return o;
  }
  return {};
}

void ListTab::open_selected_dossier() {
  const auto id = single_selected_id();
  if (!id) return ui().info(this, "提示", "请先选中户籍户");
  ws_.open_household_dossier(*id);
}

void ListTab::open_selected_resident_card() {
  const auto id = single_selected_id();
  if (!id) return ui().info(this, "提示", "请先选中一名居民");
  ws_.open_resident_card(*id);
}

void ListTab::set_selected_household_group() {
  const auto id = single_selected_id();
  if (!id) return ui().info(this, "提示", "请先选中户籍户");
  QJsonObject household = record(*id);
  if (household.isEmpty()) household = {{"id", *id}};
  set_household_group_dialog(ws_, household);
}

void ListTab::edit_selected_group() {
  const auto id = single_selected_id();
  if (!id) return ui().info(this, "提示", "请先选择村民小组");
  const QJsonObject group = record(*id);
  if (group.isEmpty()) return ui().info(this, "提示", "未找到村民小组数据，请先刷新");
  open_group_form(ws_, group);
}

void ListTab::delete_selected_group() {
  const auto id = single_selected_id();
  if (!id) return ui().info(this, "提示", "请先选择村民小组");
  QJsonObject group = record(*id);
  if (group.isEmpty()) group = {{"id", *id}};
  delete_group(ws_, group);
}

void ListTab::open_row(const QModelIndex& index) {
  if (!index.isValid()) return;
  const ListRow& row = model_->row_at(index.row());
  if (row.gap()) return;
  bool ok = false;
  const qint64 id = row.id.toLongLong(&ok);
  if (!ok) return;
  if (def_.kind == "households") {
    ws_.open_household_dossier(id);
  } else if (def_.kind == "residents") {
    ws_.open_resident_card(id);
  } else if (def_.kind == "groups") {
    QJsonObject group = record(id);
    if (group.isEmpty()) group = {{"id", id}};
    open_group_households(ws_, group);
  }
}

void ListTab::export_kind() {
  const QString path = ui().save_file_name(this, "导出", def_.kind + ".xlsx", "Excel (*.xlsx)");
  if (path.isEmpty()) return;
  api().get_bytes("/api/export/" + def_.kind, filter_params(), this, [this, path](const ApiResult& r) {
    if (!r.ok) return ui().error(this, "导出失败", r.error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(r.bytes) != r.bytes.size() || !file.commit())
      return ui().error(this, "导出失败", file.errorString());
    ui().info(this, "完成", "已导出到\n" + path);
  });
}

void ListTab::print_kind() {
  const auto dir = private_print_dir();
  if (!dir) return ui().error(this, "错误", "无法创建打印临时目录");
  const QString path = QDir(*dir).filePath(QStringLiteral("tamsu_print_%1.html").arg(def_.kind));
  // Written beside and renamed over: an existing link in its place is
  // replaced, never followed.
  QSaveFile file(path);
  const QByteArray html = print_html(def_, last_items_).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size() || !file.commit())
    return ui().error(this, "错误", file.errorString());
  ui().open_url(QUrl::fromLocalFile(path));
}

void ListTab::soft_delete_selected() {
  if (def_.kind != "residents" && def_.kind != "households") return;
  if (deleting_) return;
  const QList<qint64> ids = selected_ids();
  if (ids.isEmpty()) return ui().info(this, "提示", "请先选中要删除的记录");
  const QString noun = def_.kind == "residents" ? "居民" : "户籍户";
  if (!ui().ask_yes_no(
          this, "确认软删除",
          QStringLiteral("将 %1 条%2移入回收站？\n可在「回收站」恢复。").arg(ids.size()).arg(noun)))
    return;
  deleting_ = true;
  if (delete_button_) delete_button_->setEnabled(false);
  delete_next(ids, 0, {});
}

void ListTab::delete_next(QList<qint64> ids, qsizetype at, QStringList notes) {
  if (at >= ids.size()) {
    deleting_ = false;
    if (delete_button_) delete_button_->setEnabled(true);
    if (!notes.isEmpty())
      ui().warning(this, "部分失败", notes.mid(0, 8).join("\n"));
    else
      ui().info(this, "完成", "已移入回收站");
    load();
    return;
  }
  const qint64 id = ids.at(at);
  api().del(QStringLiteral("/api/%1/%2").arg(def_.kind).arg(id), this,
            [this, ids, at, notes, id](const ApiResult& r) mutable {
              if (!r.ok) notes << QStringLiteral("#%1 %2").arg(id).arg(r.error);
              delete_next(ids, at + 1, notes);
            });
}

}  // namespace tamsu::client
