/*
 * Lists the to-dos the service computes, with a summary line beside the refresh button. One answer
 * supplies the items, the total and the counts per type, and they are shown together. Opening a
 * row hands its item to open_todo(), which decides where to go.
 */
#include "client/pages/office/todos_page.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/pages/office/figure_widgets.h"
#include "client/pages/office/todos.h"
#include "client/widgets/record_table.h"

namespace tamsu::client {

TodosPage::TodosPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("todos");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(12);
  auto* refresh = tool_button("刷新", "refresh", primary_button_style(), this);
  connect(refresh, &QPushButton::clicked, this, &TodosPage::load);
  summary_ = new QLabel(this);
  summary_->setObjectName("summary");
  summary_->setFont(font_ui(12));
  summary_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  bar->addWidget(refresh);
  bar->addWidget(summary_, 1);
  root->addLayout(bar);

  table_ = new RecordTable({{"优先级", 70}, {"类型", 100}, {"事项", 520}, {"关联ID", 80}}, this);
  table_->setObjectName("table");
  connect(table_, &RecordTable::row_opened, this, [this](int row) {
    // The row number is used as an index into items_, so the table must keep the order in which
    // load() added the rows.
    if (row >= 0 && row < items_.size()) open_todo(ws_, items_.at(row).toObject());
  });
  root->addWidget(table_, 1);
}

QString TodosPage::summary() const { return summary_->text(); }

void TodosPage::load() {
  api().get("/api/todos", {}, this, answers_.newest([this](const ApiResult& r) {
    // On failure the old rows, items and summary stay, and loaded() is not emitted.
    if (!r.ok) return ui().error(this, "错误", r.error);
    const QJsonObject answer = r.object();
    items_ = answer.value("items").toArray();
    QList<QStringList> rows;
    for (const auto& v : items_) {
      const QJsonObject t = v.toObject();
      // Kept as a JSON value because a to-do may have no reference; a null one leaves the cell
      // blank.
      const QJsonValue ref = t.value("ref_id");
      rows << QStringList{t.value("priority").toVariant().toString(),
                          todo_type_label(t.value("type").toString()), t.value("title").toString(),
                          ref.isNull() ? QString() : ref.toVariant().toString()};
    }
    table_->set_rows(rows);
    // The total comes from the answer and is not counted from the items.
    summary_->setText(todo_summary_text(answer.value("total").toInt(), answer.value("summary").toObject()));
    // Emitted last, so a listener finds the items, the table and the summary all updated.
    emit loaded();
  }));
}

Page* make_todos(const PageContext& context) { return new TodosPage(context.ws, context.parent); }

}  // namespace tamsu::client
