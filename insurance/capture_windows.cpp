#include "insurance/capture_windows.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/core/ui_port.h"
#include "insurance/capture_store.h"
#include "insurance/common/page_kinds.h"

namespace tamsu::insurance {

namespace {

using client::ui;

int column_width(const QString& column) {
  static const QStringList widest = {"参保单位", "单位名称", "参保地", "统筹区"};
  static const QStringList wide = {"医保区划",           "单位编号",           "特殊身份",     "险种名称",
                                   "险种类型",           "乡镇医保区划",       "参保单位编号", "基层医保区划",
                                   "对应费款所属期结束", "对应费款所属期起始", "费款所属期"};
  if (widest.contains(column)) return 220;
  if (wide.contains(column)) return 160;
  return 118;
}

}  // namespace

QWidget* show_capture_detail(QWidget* parent, const CaptureStore& store, const QString& id_card,
                             const QString& name) {
  const QString idc = id_card.trimmed();
  if (idc.isEmpty()) {
    ui().info(parent, "医保结果", "无身份证号，无法查看医保结果");
    return nullptr;
  }
  PersonDetail d;
  try {
    d = store.get_person_by_id_card(idc);
  } catch (const StoreError& e) {
    ui().error(parent, "错误", e.text());
    return nullptr;
  }
  if (!d.found) {
    ui().info(parent, "医保结果",
              (name.trimmed().isEmpty() ? QString("此人") : name.trimmed()) +
                  " 尚未收录医保查询结果。\n请到「湘医保核对」加载名单后查询收录。");
    return nullptr;
  }

  auto* dlg = new QDialog(parent);
  dlg->setObjectName("capture_detail");
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(QString("医保收录明细 · %1 %2").arg(name, idc));
  const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const int sw = screen ? screen->availableGeometry().width() : 1600;
  dlg->setMinimumSize(1100, 520);
  dlg->resize(std::min(std::max(sw * 88 / 100, 1280), sw - 40), 680);

  auto* layout = new QVBoxLayout(dlg);
  const auto& p = d.person;
  auto* head = new QLabel(QStringList{p.value("name"), p.value("id_card"), p.value("group_name"),
                                      "状态：" + p.value("status"), "收录：" + p.value("captured_at")}
                              .join("\u3000"),
                          dlg);
  head->setObjectName("detail_header");
  layout->addWidget(head);
  auto* tabs = new QTabWidget(dlg);
  bool any = false;
  for (const PageKind& k : page_kinds()) {
    const QList<StoredRow> rows = d.pages.value(k.key);
    any = any || !rows.isEmpty();
    auto* table = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(k.columns.size()), tabs);
    table->setObjectName("detail_" + k.key);
    table->setHorizontalHeaderLabels(k.columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < k.columns.size(); ++c) table->setColumnWidth(c, column_width(k.columns[c]));
    for (int r = 0; r < rows.size(); ++r)
      for (int c = 0; c < k.columns.size(); ++c)
        table->setItem(r, c, new QTableWidgetItem(rows[r].values.value(c)));
    tabs->addTab(table, k.label);
  }
  layout->addWidget(tabs, 1);
  if (!any) {
    auto* note = new QLabel("已收录此人，但三页均无「正常参保」行（可能全部为暂停）。", dlg);
    note->setObjectName("detail_note");
    layout->addWidget(note);
  }
  dlg->setModal(true);
  dlg->show();
  return dlg;
}

QWidget* show_export_dialog(QWidget* parent, const CaptureStore& store, const QList<qint64>& person_ids) {
  auto* dlg = new QDialog(parent);
  dlg->setObjectName("capture_export");
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle("导出医保收录");
  dlg->resize(520, 420);
  auto* layout = new QVBoxLayout(dlg);
  layout->addWidget(new QLabel("选择要导出的页签与列", dlg));
  auto* scroll = new QScrollArea(dlg);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget(scroll);
  auto* list = new QVBoxLayout(body);
  struct PageChoice {
    QString key;
    QCheckBox* page;
    QList<QCheckBox*> columns;
  };
  auto choices = std::make_shared<QList<PageChoice>>();
  for (const PageKind& k : page_kinds()) {
    PageChoice c{k.key, new QCheckBox(k.label, body), {}};
    c.page->setObjectName("page_" + k.key);
    c.page->setChecked(true);
    QFont bold = c.page->font();
    bold.setBold(true);
    c.page->setFont(bold);
    list->addWidget(c.page);
    for (const QString& col : k.columns) {
      auto* box = new QCheckBox(col, body);
      box->setObjectName("column_" + k.key + "_" + col);
      box->setChecked(true);
      box->setContentsMargins(24, 0, 0, 0);
      box->setStyleSheet("margin-left: 24px;");
      list->addWidget(box);
      c.columns << box;
    }
    choices->append(c);
  }
  list->addStretch(1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);
  auto* go = new QPushButton("导出", dlg);
  go->setObjectName("export_go");
  layout->addWidget(go, 0, Qt::AlignRight);
  QObject::connect(go, &QPushButton::clicked, dlg, [dlg, choices, store, person_ids] {
    QStringList pages;
    QMap<QString, QStringList> columns;
    for (const PageChoice& c : *choices) {
      if (!c.page->isChecked()) continue;
      pages << c.key;
      for (QCheckBox* box : c.columns)
        if (box->isChecked()) columns[c.key] << box->text();
    }
    if (pages.isEmpty()) return ui().warning(dlg, "提示", "请至少选择一个页签");
    const QString path = ui().save_file_name(dlg, "导出 Excel", "湘医保收录导出.xlsx", "Excel (*.xlsx)");
    if (path.isEmpty()) return;
    try {
      store.export_selected(person_ids, pages, columns, path);
    } catch (const std::exception& e) {
      return ui().error(dlg, "导出失败", QString::fromUtf8(e.what()));
    }
    ui().info(dlg, "完成", "已导出：\n" + path);
    dlg->accept();
  });
  dlg->setModal(true);
  dlg->show();
  return dlg;
}

}  // namespace tamsu::insurance
