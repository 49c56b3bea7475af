/*
 * Builds four windows on top of dialog_shell that collect input, call the service and hand control
 * back through a callback or a message. The resident search keeps its state in an object owned by
 * its window, while the other three work with lambdas that hold the window pointer. Where a window
 * closes itself after success, the callback or the parent is taken out first, because the window
 * may be gone afterwards. Both template windows run `after` before they report success, so the
 * caller's reload has already been started when the message appears.
 */
#include "client/pages/docs/docs_dialogs.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/record_form.h"

namespace tamsu::client {

namespace {

QString text_of(const QJsonObject& o, const char* key) {
  return value_text(o.value(QLatin1String(key))).trimmed();
}

// One row of the search: "#12 张三 4301… 一组 H-09 塔穗路 3 号".
QString resident_row_text(const QJsonObject& r) {
  QStringList parts{"#" + text_of(r, "id")};
  for (const char* key : {"name", "id_card", "group_name", "household_no", "house_address"}) {
    const QString v = text_of(r, key);
    // Empty values are left out instead of joined, so a resident 12 named 张三 with nothing else
    // filled in reads "#12 张三" without trailing spaces.
    if (!v.isEmpty()) parts << v;
  }
  return parts.join(' ');
}

// Search and choice share one answer: search() keeps the rows in items_ and stores an id in each
// cell, and confirm() finds the row again by that id. The full record is fetched on confirming,
// and `apply` runs after the window has been closed.
class ResidentPick : public QObject {
 public:
  ResidentPick(Workspace& ws, std::function<void(const QJsonObject&)> apply) : apply_(std::move(apply)) {
    shell_ = dialog_shell(ws, "从户籍选择当事人", "580x520");
    // As a child of the window this object is destroyed together with it, which is why
    // pick_docs_resident can create it without keeping the pointer.
    setParent(shell_.win);
    shell_.win->setObjectName("docs_resident_pick");
    QVBoxLayout* layout = shell_.layout;

    auto* hint = new QLabel("搜索户籍居民后选中，将自动回填文书字段并关联户籍编号");
    hint->setFont(font_ui(12));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    hint->setContentsMargins(10, 8, 0, 4);
    layout->addWidget(hint);

    auto* row = new QWidget;
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit;
    search_->setObjectName("search");
    search_->setPlaceholderText("姓名 / 身份证 / 手机");
    search_->setFixedHeight(34);
    search_->setStyleSheet(entry_style());
    auto* find = new QPushButton("查询户籍");
    find->setObjectName("find");
    find->setFixedHeight(34);
    find->setStyleSheet(light_button_style());
    row_layout->addWidget(search_, 1);
    row_layout->addWidget(find);
    layout->addWidget(row);
    connect(find, &QPushButton::clicked, this, [this] { search(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { search(); });

    table_ = new QTableWidget(0, 1);
    table_->setObjectName("pick_table");
    table_->setHorizontalHeaderLabels({"户籍居民"});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(28);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setStyleSheet(table_style());
    // Room for eight rows at the section size of 28 set above, plus 40: 264 pixels.
    table_->setMinimumHeight(8 * 28 + 40);
    layout->addWidget(table_, 1);

    confirm_ = primary_button(shell_.footer, "选中并回填");
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { confirm(); });
    shell_.win->show();
    // The first search runs at once with an empty box, so rows can appear before anything is
    // typed.
    search();
  }

 private:
  std::function<void(const QJsonObject&)> apply_;
  DialogShell shell_;
  QLineEdit* search_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QJsonArray items_;
  LatestAnswer searches_;

  void search() {
    // Only the answer to the latest search is used, so a slow earlier one cannot replace newer
    // rows. One page of up to 80 residents is requested and no further page follows; a longer
    // result has to be narrowed by the search text.
    api().get("/api/residents",
              {{"q", search_->text().trimmed()}, {"page", "1"}, {"page_size", "80"}, {"online", "true"}},
              this, searches_.newest([this](const ApiResult& r) {
                // A failed search returns before items_ or the table is touched, so the two stay
                // in step and the earlier rows can still be picked.
                if (!r.ok) return ui().error(shell_.win, "错误", r.error);
                items_ = r.items();
                table_->setRowCount(0);
                for (const auto& v : items_) {
                  const QJsonObject item = v.toObject();
                  const int at = table_->rowCount();
                  table_->insertRow(at);
                  auto* cell = new QTableWidgetItem(resident_row_text(item));
                  // The id travels with the cell, so confirm() does not have to read it back out
                  // of the displayed text.
                  cell->setData(Qt::UserRole, id_of(item));
                  table_->setItem(at, 0, cell);
                }
              }));
  }

  void confirm() {
    const QList<QTableWidgetItem*> picked = table_->selectedItems();
    if (picked.isEmpty()) return ui().warning(shell_.win, "提示", "请先选择居民");
    const qint64 id = picked.first()->data(Qt::UserRole).toLongLong();
    QJsonObject row;
    for (const auto& v : items_)
      if (id_of(v.toObject()) == id) row = v.toObject();
    if (row.isEmpty()) return ui().warning(shell_.win, "提示", "未找到所选居民");
    // The button is not switched on again, because the answer closes the window whether or not the
    // record could be read.
    confirm_->setEnabled(false);
    api().get("/api/residents/" + QString::number(id), {{"online", "true"}}, this,
              [this, row](const ApiResult& r) {
                // The search row has what the fields need when the record cannot be read.
                const QJsonObject full = r.ok ? r.object().value("item").toObject() : QJsonObject();
                // An answer without an `item` is treated like a failed one: `full` is empty and
                // the search row takes its place.
                const QJsonObject resident = full.isEmpty() ? row : full;
                // Copied to a local before closing, because this object, and apply_ with it, goes
                // when the window is destroyed. No member may be used after close().
                auto apply = apply_;
                shell_.win->close();
                if (apply) apply(resident);
              });
  }
};

// Its four placeholders are the four labels that a new template starts with in
// open_doc_template_form; change the two together, or the sample body will name fields the
// template lacks.
const char* kExampleBody =
    "兹证明 {{姓名}}（身份证号：{{身份证号}}）相关情况如下。\n\n住址：{{住址}}\n用途：{{用途}}\n\n特此证明。";

}  // namespace

void pick_docs_resident(Workspace& ws, std::function<void(const QJsonObject& resident)> apply) {
  new ResidentPick(ws, std::move(apply));
}

// A positive id in `tpl` decides three things together: the caption, whether the boxes start from
// the template or from the samples, and whether saving updates or creates.
void open_doc_template_form(Workspace& ws, const QJsonObject& tpl, std::function<void()> after) {
  const qint64 id = id_of(tpl);
  DialogShell shell = dialog_shell(ws, id > 0 ? "编辑文书模板" : "自制文书模板", "640x560");
  shell.win->setObjectName("docs_template_form");
  auto* form =
      new RecordForm(shell, {{.label = "模板名称", .key = "title", .max_length = 200, .width = 560},
                             {.label = "文号前缀（如 ZM）", .key = "prefix", .max_length = 16, .width = 200},
                             {.label = "字段名（逗号或换行分隔）",
                              .key = "field_labels",
                              .kind = FormField::Kind::multi_line,
                              .width = 560},
                             {.label = "正文模板（用 {{字段名}} 占位）",
                              .key = "body",
                              .kind = FormField::Kind::multi_line,
                              .width = 560}});
  form->say_in_box(true);
  QStringList labels;
  // The form works with labels alone, joined by the Chinese comma: fields labelled 姓名 and 住址 show
  // as "姓名，住址".
  for (const auto& f : tpl.value("fields").toArray()) labels << f.toObject().value("label").toString();
  QString prefix = tpl.value("prefix").toString();
  form->fill({{"title", tpl.value("title").toString()},
              {"prefix", prefix.isEmpty() ? "ZM" : prefix},
              {"field_labels", id > 0 ? labels.join("，") : QStringLiteral("姓名，身份证号，住址，用途")},
              {"body", id > 0 ? tpl.value("body").toString() : QString::fromUtf8(kExampleBody)}});
  if (auto* body = form->widget("body")) body->setFixedHeight(170);
  if (auto* names = form->widget("field_labels")) names->setFixedHeight(70);
  QDialog* win = shell.win;
  form->add_submit(
      "保存模板",
      [id](const QJsonObject& body, QObject* context, ApiCallback done) {
        QJsonObject sent = body;
        // The same default as when the form is filled, needed again here because the user may have
        // emptied the box.
        if (sent.value("prefix").toString().isEmpty()) sent["prefix"] = "ZM";
        if (id > 0)
          api().put("/api/portal/docs/templates/" + QString::number(id), sent, context, std::move(done));
        else
          api().post("/api/portal/docs/templates", sent, context, std::move(done));
      },
      [win, after = std::move(after)](const ApiResult&) {
        // Read before close(), since the message below needs a living parent once this window is
        // gone.
        QWidget* parent = win->parentWidget();
        win->close();
        if (after) after();
        ui().info(parent, "完成", "模板已保存");
      });
  win->show();
}

void open_excel_template_form(Workspace& ws, const QString& path, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, "从表格创建模板", "460x220");
  shell.win->setObjectName("docs_excel_template");
  // A blank name is sent as it is; nothing here puts the file name in its place.
  QLineEdit* title = add_entry(shell.layout, "模板名称（可空=用文件名）", "title", 400);
  QLineEdit* prefix = add_entry(shell.layout, "文号前缀", "prefix", 200);
  prefix->setText("ZM");
  auto* file = field_label(QFileInfo(path).fileName());
  file->setObjectName("file_name");
  shell.layout->addWidget(file);
  QDialog* win = shell.win;
  QPushButton* create = primary_button(shell.footer, "创建");
  QObject::connect(create, &QPushButton::clicked, win, [win, create, title, prefix, path, after] {
    // Off while the upload runs, so a second click cannot create the template twice. Only a
    // failure switches it on again for another try; success closes the window.
    create->setEnabled(false);
    api().post_multipart("/api/portal/docs/templates/from-excel",
                         {{"title", title->text().trimmed()}, {"prefix", prefix->text().trimmed()}}, path,
                         win, [win, create, after](const ApiResult& r) {
                           if (!r.ok) {
                             create->setEnabled(true);
                             return ui().error(win, "失败", r.error);
                           }
                           const QJsonObject made = r.object();
                           QWidget* parent = win->parentWidget();
                           win->close();
                           if (after) after();
                           // Name and count are taken from the answer, not from the boxes, so a
                           // name left blank still shows as the service stored it. Three entries
                           // in `fields` read "字段 3 个".
                           ui().info(parent, "完成",
                                     QStringLiteral("已创建模板「%1」\n字段 %2 个\n可在「模板管理」里改正文")
                                         .arg(made.value("title").toString())
                                         .arg(made.value("fields").toArray().size()));
                         });
  });
  win->show();
}

void open_verify_dialog(Workspace& ws) {
  DialogShell shell = dialog_shell(ws, "核验文书", "460x320");
  shell.win->setObjectName("docs_verify");
  auto* form = new RecordForm(shell, {{.label = "文号", .key = "doc_no", .required = true, .width = 400},
                                      {.label = "校验码", .key = "code", .required = true, .width = 400}});
  QDialog* win = shell.win;
  form->add_submit(
      "核验",
      [](const QJsonObject& body, QObject* context, ApiCallback done) {
        api().get("/api/portal/docs/verify",
                  {{"doc_no", body.value("doc_no").toString()}, {"code", body.value("code").toString()}},
                  context, std::move(done));
      },
      [win](const ApiResult& r) {
        const QJsonObject a = r.object();
        QString text = a.value("message").toString();
        // A code that does not match still comes as a normal answer with `valid` unset: then the
        // message stands alone under "提示", without title and date.
        if (truthy(a.value("valid")))
          text += QStringLiteral("\n标题：%1\n日期：%2")
                      .arg(a.value("title").toString(), a.value("doc_date").toString());
        ui().info(win, truthy(a.value("valid")) ? "完成" : "提示", text);
      });
  win->show();
}

}  // namespace tamsu::client
