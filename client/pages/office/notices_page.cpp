/*
 * Shows the notices in a table and keeps the JSON they came from, so that opening and editing work
 * without another request. Each load asks the service with the search text, then replaces the kept
 * items and the table rows together. Publishing, editing and deleting all end in a fresh load
 * instead of patching the table.
 */
#include "client/pages/office/notices_page.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/pages/office/figure_widgets.h"
#include "client/pages/office/notice_dialogs.h"
#include "client/widgets/record_table.h"

namespace tamsu::client {

NoticesPage::NoticesPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("notices");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setPlaceholderText("搜索标题/内容");
  search_->setFixedWidth(220);
  search_->setStyleSheet(entry_style());
  bar->addWidget(search_);
  auto* query = tool_button("查询", "query", primary_button_style(), this);
  connect(query, &QPushButton::clicked, this, &NoticesPage::load);
  connect(search_, &QLineEdit::returnPressed, this, &NoticesPage::load);
  bar->addWidget(query);
  bar->addStretch(1);
  // Users who cannot write get no such buttons at all; for them the page is search and reading.
  if (ws_.user().can_write()) {
    auto* add = tool_button("发布通知", "add", dark_button_style(), this);
    auto* edit = tool_button("编辑", "edit", light_button_style(), this);
    auto* del = tool_button("删除", "delete", destructive_button_style(), this);
    connect(add, &QPushButton::clicked, this, [this] { open_notice_form(ws_, {}, [this] { load(); }); });
    connect(edit, &QPushButton::clicked, this, &NoticesPage::edit_selected);
    connect(del, &QPushButton::clicked, this, &NoticesPage::delete_selected);
    bar->addWidget(add);
    bar->addWidget(edit);
    bar->addWidget(del);
  }
  root->addLayout(bar);

  table_ = new RecordTable({{"编号", 60}, {"置顶", 50}, {"标题", 360}, {"发布人", 100}, {"时间", 150}}, this);
  table_->setObjectName("table");
  connect(table_, &RecordTable::row_opened, this, [this](int row) {
    // Row numbers index items_ directly, which holds because show_items() makes one row per item
    // in the same order.
    if (row >= 0 && row < items_.size()) show_notice(ws_, items_.at(row).toObject(), "520x400");
  });
  root->addWidget(table_, 1);
}

void NoticesPage::load() {
  // The search text is trimmed, and one page of 100 is requested; there is no paging beyond it.
  // Drafts are requested only for users who can write.
  const Params params{{"q", search_->text().trimmed()},
                      {"include_draft", ws_.user().can_write() ? "true" : "false"},
                      {"page_size", "100"}};
  api().get("/api/notices", params, this, answers_.newest([this](const ApiResult& r) {
    // A failed load leaves the previous rows and items_ as they were.
    if (!r.ok) return ui().error(this, "错误", r.error);
    show_items(r.items());
  }));
}

void NoticesPage::show_items(const QJsonArray& items) {
  items_ = items;
  QList<QStringList> rows;
  for (const auto& v : items) {
    const QJsonObject n = v.toObject();
    // A copy of the title: the draft mark goes on the copy only, so the edit form is filled with
    // the stored title and never saves the mark.
    QString title = n.value("title").toString();
    // Writers see the drafts too; they are marked so.
    if (n.contains("status") && n.value("status").toVariant().toInt() == 0) title = "（草稿）" + title;
    rows << QStringList{n.value("id").toVariant().toString(),
                        n.value("is_pinned").toVariant().toInt() != 0 ? "是" : "", title,
                        n.value("author_name").toString(), n.value("created_at").toString()};
  }
  // items_ is already replaced by now, so rows and items agree again before loaded() is emitted.
  table_->set_rows(rows);
  emit loaded();
}

qint64 NoticesPage::selected_id() const {
  const int row = table_->selected_row();
  if (row < 0) return 0;
  // Column 0 holds the id as text. Text that is not a number converts to 0, which callers treat as
  // no selection.
  return table_->cell_text(row, 0).toLongLong();
}

QJsonObject NoticesPage::loaded_item(qint64 id) const {
  for (const auto& v : items_)
    if (id_of(v.toObject()) == id) return v.toObject();
  return {};
}

void NoticesPage::edit_selected() {
  const qint64 id = selected_id();
  if (id <= 0) return ui().info(this, "提示", "请先选择通知");
  const QJsonObject notice = loaded_item(id);
  // An empty object would open the form as a new notice, so an id that is not among the loaded
  // items stops here.
  if (notice.isEmpty()) return ui().info(this, "提示", "请刷新后重试");
  open_notice_form(ws_, notice, [this] { load(); });
}

void NoticesPage::delete_selected() {
  const qint64 id = selected_id();
  if (id <= 0) return ui().info(this, "提示", "请先选择通知");
  // The answer to the question may come after the page is gone; the guarded pointer is then null
  // and nothing is deleted.
  QPointer<NoticesPage> self(this);
  ui().confirm(this, "确认", "删除该通知？", [self, id](bool yes) {
    if (!yes || !self) return;
    api().del("/api/notices/" + QString::number(id), self, [self](const ApiResult& r) {
      if (!r.ok) return ui().error(self, "失败", r.error);
      self->load();
    });
  });
}

Page* make_notices(const PageContext& context) { return new NoticesPage(context.ws, context.parent); }

}  // namespace tamsu::client
