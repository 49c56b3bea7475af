/*
 * Builds the dialogs through which a single card record is created or changed. The picker searches
 * residents, turns the chosen one into a prefill and hands it to the record form. The form posts a
 * new record or puts a changed one, depending on whether the record it was given has a positive
 * id. The caller's `saved` callback travels from the picker into the form and runs after a
 * successful save.
 */
#include "client/pages/assistant/head_card_forms.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/record_form.h"

namespace tamsu::client {

namespace {

constexpr const char* kDefaultStatus = "正常";
constexpr const char* kDefaultBank = "农村信用社";

// The keys must match those in the record, the prefill and the request body, because values are
// looked up by these names when the form is filled and when it is sent. There is no field for
// `bank_account`; the number is edited as `card_no` alone.
QList<FormField> card_fields() {
  using Kind = FormField::Kind;
  return {{.label = "姓名*", .key = "head_name", .required = true, .max_length = 64},
          {.label = "村民小组", .key = "group_name", .max_length = 64},
          {.label = "身份证", .key = "id_card", .max_length = 32},
          {.label = "手机", .key = "phone", .max_length = 32},
          {.label = "银行账号（一卡通）", .key = "card_no", .max_length = 64},
          {.label = "开户行", .key = "bank_name", .max_length = 100},
          {.label = "状态(正常/未登记/挂失/注销)", .key = "status", .when_empty = QJsonValue(kDefaultStatus)},
          {.label = "关联户籍户ID(可空)", .key = "household_id", .kind = Kind::number},
          {.label = "关联居民ID(可空)", .key = "resident_id", .kind = Kind::number},
          {.label = "备注", .key = "remark", .max_length = 500}};
}

// What the form shows of a record: its non-empty values, the account from
// `card_no`, else `bank_account`.
QJsonObject shown_values(const QJsonObject& record) {
  QJsonObject out;
  for (auto it = record.begin(); it != record.end(); ++it)
    if (!value_text(it.value()).trimmed().isEmpty()) out.insert(it.key(), it.value());
  // Blank values were dropped above, so finding `bank_account` here means it holds text. A record
  // with a blank `card_no` and "123" as `bank_account` therefore shows "123", while a filled
  // `card_no` wins.
  if (value_text(out.value("card_no")).trimmed().isEmpty() && out.contains("bank_account"))
    out.insert("card_no", out.value("bank_account"));
  return out;
}

// The resident search window and its logic in one object. It becomes a child of the dialog it
// opens, so it is destroyed together with that window and no one else has to hold or delete it.
// Row i of the table stands for entry i of `found_`, which is how a click finds its resident.
class ResidentPicker : public QObject {
 public:
  ResidentPicker(Workspace& ws, std::function<void()> saved) : ws_(ws), saved_(std::move(saved)) {
    shell_ = dialog_shell(ws, "从居民新增一卡通", "580x520");
    setParent(shell_.win);
    QVBoxLayout* layout = shell_.layout;

    auto* hint = new QLabel("搜索并选择居民，再填写银行账号");
    hint->setFont(font_ui(12));
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
    hint->setContentsMargins(10, 8, 0, 4);
    layout->addWidget(hint);

    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit;
    search_->setObjectName("search");
    search_->setPlaceholderText("姓名/身份证/手机");
    search_->setFixedHeight(34);
    search_->setStyleSheet(entry_style());
    auto* find = new QPushButton("查询");
    find->setObjectName("find");
    find->setStyleSheet(light_button_style());
    find->setFixedHeight(34);
    line->addWidget(search_, 1);
    line->addWidget(find);
    layout->addWidget(row);
    connect(find, &QPushButton::clicked, this, [this] { search(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { search(); });

    table_ = new QTableWidget(0, 1);
    table_->setObjectName("pick_table");
    table_->setHorizontalHeaderLabels({"居民"});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(28);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setStyleSheet(table_style());
    // Eight rows of 28 pixels plus 40 more, 264 in all.
    table_->setMinimumHeight(8 * 28 + 40);
    layout->addWidget(table_, 1);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { take(); });

    primary_button(shell_.footer, "选中并填写", [this] { take(); });
    shell_.win->show();
    // The first search goes out with an empty text, so the user need not type anything before
    // results are requested.
    search();
  }

 private:
  Workspace& ws_;
  std::function<void()> saved_;
  DialogShell shell_;
  QLineEdit* search_ = nullptr;
  QTableWidget* table_ = nullptr;
  QJsonArray found_;
  LatestAnswer searches_;

  void search() {
    // Pressing Enter repeatedly can leave several searches running, so the callback goes through
    // `searches_`, which is there to let the newest answer count. A failed search returns before
    // touching `found_` or the table, and the earlier results stay usable.
    api().get("/api/residents", {{"q", search_->text().trimmed()}, {"page_size", "80"}, {"online", "true"}},
              this, searches_.newest([this](const ApiResult& r) {
                if (!r.ok) return ui().error(shell_.win, "错误", r.error);
                found_ = r.items();
                table_->setRowCount(0);
                for (qsizetype i = 0; i < found_.size(); ++i) {
                  table_->insertRow(static_cast<int>(i));
                  table_->setItem(static_cast<int>(i), 0,
                                  new QTableWidgetItem(
                                      resident_pick_line(static_cast<int>(i) + 1, found_.at(i).toObject())));
                }
              }));
  }

  void take() {
    const int row = table_->currentRow();
    // The current row can remain set after its selection is removed, so both are checked. The text
    // must also start with "[", as the lines from resident_pick_line do, and the row must lie
    // within `found_` before it is used as an index.
    const QTableWidgetItem* item =
        row >= 0 && table_->selectionModel()->isRowSelected(row, {}) ? table_->item(row, 0) : nullptr;
    if (!item || !item->text().startsWith('[') || row >= found_.size())
      return ui().info(shell_.win, "提示", "请先点选一行居民");
    const QJsonObject r = found_.at(row).toObject();
    const QJsonObject prefill{{"head_name", r.value("name")}, {"id_card", r.value("id_card")},
                              {"phone", r.value("phone")},    {"household_id", r.value("household_id")},
                              {"resident_id", id_of(r)},      {"group_name", r.value("group_name")},
                              {"status", kDefaultStatus},     {"bank_name", kDefaultBank}};
    // The callback and the workspace reference are taken into locals before the window closes.
    // This object belongs to the window, so nothing after close() should read its members.
    Workspace& ws = ws_;
    std::function<void()> saved = saved_;
    shell_.win->close();
    open_head_card_form(ws, {}, prefill, std::move(saved));
  }
};

}  // namespace

QString resident_pick_line(int position, const QJsonObject& r) {
  return "[" + QString::number(position) + "] #" + value_text(r.value("id")) + " " +
         value_text(r.value("name")) + " " + value_text(r.value("id_card")) + " " +
         value_text(r.value("phone"));
}

void open_head_card_form(Workspace& ws, const QJsonObject& record, const QJsonObject& prefill,
                         std::function<void()> saved) {
  const qint64 cid = id_of(record);
  DialogShell shell = dialog_shell(ws, cid > 0 ? "编辑一卡通" : "新增一卡通", "520x600");
  auto* form = new RecordForm(shell, card_fields());
  form->say_in_box(true);
  if (cid > 0) {
    form->fill(shown_values(record));
  } else {
    // The defaults go in first and the prefill second. shown_values has already removed blank
    // prefill values, so an empty status or bank is not passed to the second fill.
    form->fill({{"status", kDefaultStatus}, {"bank_name", kDefaultBank}});
    form->fill(shown_values(prefill));
  }
  QDialog* win = shell.win;
  form->add_submit(
      "保存",
      [cid](QJsonObject body, QObject* context, ApiCallback done) {
        // Both names carry the same number, so a reader that falls back from `card_no` to
        // `bank_account`, as shown_values does, finds the edited value in either.
        body.insert("bank_account", body.value("card_no"));
        if (cid > 0)
          api().put("/api/head-cards/" + QString::number(cid), body, context, std::move(done));
        else
          api().post("/api/head-cards", body, context, std::move(done));
      },
      [win, saved = std::move(saved)](const ApiResult&) {
        win->close();
        if (saved) saved();
      });
  form->set_read_only(!ws.user().can_write());
  win->show();
}

void pick_resident_for_head_card(Workspace& ws, std::function<void()> saved) {
  // The pointer is not kept because the constructor shows the window and attaches the picker to
  // it.
  new ResidentPicker(ws, std::move(saved));
}

}  // namespace tamsu::client
