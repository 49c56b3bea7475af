/*
 * Runs one scan per button press and shows its findings in a table, with the wording, route and
 * row action taken from the ScanDef. scan() replaces the stored findings, the rows and the summary
 * together, and open_row() leads from a table row back to the stored finding.
 */
#include "client/pages/analytics/scan_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"

namespace tamsu::client {

// The model is built from def_ and not from the parameter, which has been moved from by then; def_
// must therefore stay declared before model_.
ScanPage::ScanPage(Workspace& ws, ScanDef def, QWidget* parent)
    : Page(parent), ws_(ws), def_(std::move(def)), model_(new ListModel(*def_.list, this)) {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 14, 16, 14);
  root->setSpacing(10);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(12);
  button_ = new QPushButton(def_.button, this);
  button_->setObjectName("scan");
  button_->setStyleSheet(primary_button_style());
  button_->setCursor(Qt::PointingHandCursor);
  connect(button_, &QPushButton::clicked, this, &ScanPage::scan);
  bar->addWidget(button_);
  summary_ = new QLabel(def_.idle, this);
  summary_->setObjectName("summary");
  summary_->setFont(font_ui(12));
  summary_->setWordWrap(true);
  summary_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  bar->addWidget(summary_, 1);
  root->addLayout(bar);

  table_ = new ListTable(def_.list->columns, false, this);
  table_->setObjectName("table");
  table_->setModel(model_);
  table_->fit_columns();
  connect(table_, &QTableView::doubleClicked, this, &ScanPage::open_row);
  root->addWidget(table_, 1);
}

QString ScanPage::summary() const { return summary_->text(); }

void ScanPage::scan() {
  button_->setEnabled(false);
  api().get(def_.route, {}, this, answers_.newest([this](const ApiResult& r) {
    button_->setEnabled(true);
    // A failed scan leaves the earlier findings, rows and summary in place.
    if (!r.ok) return ui().error(this, "错误", r.error);
    const QJsonObject answer = r.object();
    // The rows refer to findings by position, so this array and the model must change together.
    findings_ = answer.value(def_.items_key).toArray();
    model_->clear();
    model_->append(list_rows(*def_.list, findings_));
    summary_->setText(def_.summary(answer));
    emit scanned();
  }));
}

void ScanPage::open_row(const QModelIndex& index) {
  if (!index.isValid() || !def_.open) return;
  // The row carries the index of its finding; one that lies outside the array opens nothing.
  const qsizetype item = model_->row_at(index.row()).item;
  if (item >= 0 && item < findings_.size()) def_.open(ws_, findings_.at(item).toObject());
}

}  // namespace tamsu::client
