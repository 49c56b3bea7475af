/*
 * Builds the windows that edit, fill, clear and summarise farm planting data through the /api/farm
 * endpoints. The writing dialogs collect input, send it and, once it is accepted, close before
 * running the caller's `after`. The two summaries and the analysis work the other way round: they
 * fetch first and create a window only when the request succeeded. Both summaries share
 * show_summary and differ in their column definition, title and total line.
 */
#include "client/pages/assistant/farm_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/api.h"
#include "client/core/json_values.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_def.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/widgets/dialog_shell.h"
#include "client/widgets/record_form.h"

namespace tamsu::client {

namespace {

constexpr const char* kClearWord = "清空";

// The label has no parent yet: the caller must put it in a layout, which then gives it an owner.
QLabel* body_line(const QString& text, const QString& name = {}) {
  auto* label = new QLabel(text);
  if (!name.isEmpty()) label->setObjectName(name);
  label->setFont(font_ui(12));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(C("ink")));
  label->setContentsMargins(10, 6, 10, 2);
  return label;
}

// An area column of a summary table.
Column area_column(const QString& field, const QString& heading, int width = 80) {
  return column(field, heading, width,
                [field](const QJsonObject& item) { return farm_fmt(item.value(field)); });
}

// id_of serves as the integer reader here, for counts rather than ids. The byte array made by
// toUtf8 lives until the call ends, so the pointer stays valid that long; `field` is captured by
// copy because the column outlives this call.
Column count_column(const QString& field, const QString& heading, int width = 60) {
  return column(field, heading, width, [field](const QJsonObject& item) {
    return QString::number(id_of(item, field.toUtf8().constData()));
  });
}

// Built once, on the first call, and shared by the windows opened after that. The field names must
// match the keys of the objects in the answer's `groups` array.
const ListDef& village_group_def() {
  static const ListDef def = [] {
    ListDef d;
    d.kind = "farm_village_group";
    d.columns = {column("village", "村", 110),          column("group_name", "组", 80),
                 count_column("households", "户数"),    area_column("land_area", "耕地"),
                 area_column("split_area", "已分解"),   area_column("left_area", "未分解"),
                 area_column("early_rice", "早稻", 70), area_column("middle_rice", "中稻", 70),
                 area_column("late_rice", "晚稻", 70),  area_column("ratoon_rice", "再生稻", 70)};
    return d;
  }();
  return def;
}

const ListDef& planter_def() {
  static const ListDef def = [] {
    ListDef d;
    d.kind = "farm_planters";
    d.columns = {column("planter_name", "种植人", 110),
                 count_column("plots", "户数"),
                 count_column("groups_cnt", "组数"),
                 column("group_names", "组别", 160),
                 area_column("area", "面积"),
                 area_column("early_rice", "早稻", 70),
                 area_column("middle_rice", "中稻", 70),
                 area_column("late_rice", "晚稻", 70),
                 area_column("ratoon_rice", "再生稻", 70)};
    return d;
  }();
  return def;
}

// A summary window: its table over `items` and the total line under it.
void show_summary(Workspace& ws, const QString& title, const ListDef& def, const QJsonArray& items,
                  const QString& total) {
  DialogShell shell = dialog_shell(ws, title, "900x520");
  auto* model = new ListModel(def, shell.win);
  model->append(list_rows(def, items));
  auto* table = new ListTable(def.columns, false, shell.body);
  table->setObjectName("summary_table");
  table->setModel(model);
  table->setMinimumHeight(330);
  shell.layout->addWidget(table);
  shell.layout->addWidget(body_line(total, "summary_total"));
  auto* win = shell.win;
  primary_button(shell.footer, "关闭", [win] { win->close(); });
  win->show();
}

// A group fill's answer in "完成", or "失败".
void say_fill_answer(QWidget* over, const ApiResult& r) {
  if (!r.ok) return ui().error(over, "失败", r.error);
  const QString msg = r.object().value("msg").toString();
  ui().info(over, "完成", msg.isEmpty() ? "已处理" : msg);
}

}  // namespace

void open_planting_form(Workspace& ws, const FarmRow& row, const QJsonObject& rows_answer,
                        std::function<void()> after) {
  const QJsonArray plantings = rows_answer.value("plantings").toArray();
  // The row edited: the one chosen, or the only row of a plot that has one.
  QJsonObject edited;
  for (const QJsonValue& v : plantings)
    if (row.planting_id > 0 && id_of(v.toObject(), "id") == row.planting_id) edited = v.toObject();
  // A row with planting_id 0 adopts the plot's single planting, so saving changes it instead of
  // adding a second. With two or more plantings, or an id absent from the answer, `edited` stays
  // empty and the form starts from the plot's values.
  if (edited.isEmpty() && row.planting_id == 0 && plantings.size() == 1) edited = plantings.at(0).toObject();
  const qint64 planting_id = id_of(edited, "id");

  using Kind = FormField::Kind;
  auto number = [](const QString& label, const QString& key) {
    return FormField{
        .label = label, .key = key, .kind = Kind::number, .decimals = true, .when_empty = QJsonValue(0)};
  };
  DialogShell shell = dialog_shell(ws, "编辑 · " + row.household, "480x560");
  auto* form = new RecordForm(shell, {{.label = "种植人*", .key = "planter_name", .max_length = 120},
                                      number(row.multi ? "本行分解面积*" : "种植面积*", "area"),
                                      number("早稻", "early_rice"),
                                      number("中稻", "middle_rice"),
                                      number("晚稻", "late_rice"),
                                      number("再生稻", "ratoon_rice"),
                                      {.label = "备注", .key = "remark", .max_length = 255}});
  form->say_in_box(true);
  if (!edited.isEmpty()) {
    form->fill(edited);
  } else {
    // A new planting starts as the household growing on its own whole plot; a land area that is
    // not positive becomes 0.
    form->fill({{"planter_name", row.household}, {"area", row.land_area > 0 ? row.land_area : 0.0}});
  }
  // Copied out of `row` because the submit handler runs long after this call, when the reference
  // may no longer be valid.
  const qint64 plot_id = row.plot_id;
  QDialog* win = shell.win;
  form->add_submit(
      "保存",
      [planting_id, plot_id](const QJsonObject& body, QObject* context, ApiCallback done) {
        // A planting that was found is updated under its own id; otherwise a new one is created
        // under the plot.
        if (planting_id > 0)
          api().put("/api/farm/plantings/" + QString::number(planting_id), body, context, std::move(done));
        else
          api().post("/api/farm/plots/" + QString::number(plot_id) + "/plantings", body, context,
                     std::move(done));
      },
      [win, after = std::move(after)](const ApiResult&) {
        win->close();
        if (after) after();
      });
  win->show();
}

void open_big_planter_dialog(Workspace& ws, const QJsonObject& filters, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, "种田大户批量填", "420x220");
  QLineEdit* name = add_entry(shell.layout, "大户姓名*", "planter_name", 360);
  name->setMaxLength(120);
  shell.layout->addWidget(body_line("将当前组未拆分户的种植人统一填为大户姓名"));
  QDialog* win = shell.win;
  QPushButton* ok = primary_button(shell.footer, "确定");
  // `after` is captured by copy and copied again into each request, so a second try after a
  // failure still has it.
  QObject::connect(ok, &QPushButton::clicked, win, [win, name, filters, after, button = ok] {
    const QString planter = name->text().trimmed();
    if (planter.isEmpty()) return ui().info(win, "提示", "请填写大户姓名");
    // The typed name joins the caller's village and group in a copy of `filters`, leaving them
    // unchanged for the next click. only_empty is false here, whereas
    // FarmPage::fill_empty_planters sends true.
    QJsonObject body = filters;
    body["planter_name"] = planter;
    body["only_empty"] = false;
    // Disabled until the answer comes, so a second click cannot send the same fill twice; only a
    // failure enables it again, as success closes the window.
    button->setEnabled(false);
    api().post("/api/farm/fill-planters", body, win, [win, button, after](const ApiResult& r) {
      if (!r.ok) {
        button->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      // Taken before closing, so that the result is shown over the window behind rather than over
      // one that is going away.
      QWidget* over = win->parentWidget();
      win->close();
      say_fill_answer(over, r);
      if (after) after();
    });
  });
  win->show();
  name->setFocus();
}

void open_clear_dialog(Workspace& ws, std::function<void()> after) {
  DialogShell shell = dialog_shell(ws, "清空种田数据", "440x280");
  // The order matters: the submit handler maps index 0 to `plantings` and the other entry to
  // `all`, without looking at the texts.
  QComboBox* mode = add_choice(shell.layout, "清空方式", "mode",
                               {"只清种植稻作（保留户耕地）", "全部清空（户+种植）"}, 380);
  // The comparison in the submit handler is exact, so a space before or after the word is refused,
  // unlike the grower's name, which is trimmed.
  QLineEdit* word = add_entry(shell.layout, "输入「清空」确认*", "confirm_text", 380);
  QLabel* warning = body_line("建议先导出备份。此操作不可撤销。", "warning");
  warning->setStyleSheet(QStringLiteral("color:#8B3A3A;background:transparent;"));
  shell.layout->addWidget(warning);
  QDialog* win = shell.win;
  QPushButton* ok = primary_button(shell.footer, "确认清空");
  ok->setStyleSheet(destructive_button_style());
  QObject::connect(ok, &QPushButton::clicked, win, [win, mode, word, ok, after = std::move(after)] {
    // The word is checked here: a wrong one never reaches the service.
    if (word->text() != kClearWord) return ui().info(win, "提示", "请输入「清空」二字确认");
    const QJsonObject body = {{"mode", mode->currentIndex() == 0 ? "plantings" : "all"},
                              {"confirm_text", kClearWord}};
    ok->setEnabled(false);
    api().post("/api/farm/clear", body, win, [win, ok, after](const ApiResult& r) {
      if (!r.ok) {
        ok->setEnabled(true);
        return ui().error(win, "失败", r.error);
      }
      QWidget* over = win->parentWidget();
      win->close();
      const QString msg = r.object().value("msg").toString();
      ui().info(over, "完成", msg.isEmpty() ? "已清空" : msg);
      if (after) after();
    });
  });
  win->show();
}

void open_village_group_summary(Workspace& ws) {
  QWidget* main = ws.main_widget();
  Workspace* w = &ws;
  // Nothing opens until the answer arrives. The callback keeps only the workspace's address, so
  // the workspace must still exist by then.
  api().get("/api/farm/summary/village-group", {}, main, [w, main](const ApiResult& r) {
    if (!r.ok) return ui().error(main, "失败", r.error);
    const QJsonObject total = r.object().value("total").toObject();
    // `groups` occurs twice in the answer: at the top level it is the array of table rows, inside
    // `total` it is a count.
    show_summary(*w, "村组汇总", village_group_def(), r.object().value("groups").toArray(),
                 "合计：" + QString::number(id_of(total, "groups")) + " 组 · " +
                     QString::number(id_of(total, "households")) + " 户 · 耕地 " +
                     farm_fmt(total.value("land_area")) + " 亩");
  });
}

void open_planter_summary(Workspace& ws) {
  QWidget* main = ws.main_widget();
  Workspace* w = &ws;
  api().get("/api/farm/summary/planters", {}, main, [w, main](const ApiResult& r) {
    if (!r.ok) return ui().error(main, "失败", r.error);
    const QJsonObject total = r.object().value("total").toObject();
    show_summary(*w, "种植人汇总", planter_def(), r.object().value("rows").toArray(),
                 "合计：" + QString::number(id_of(total, "planters")) + " 人 · 面积 " +
                     farm_fmt(total.value("area")) + " 亩");
  });
}

void open_farm_analysis(Workspace& ws) {
  QWidget* main = ws.main_widget();
  Workspace* w = &ws;
  api().get("/api/farm/dashboard", {}, main, [w, main](const ApiResult& r) {
    if (!r.ok) return ui().error(main, "失败", r.error);
    const QJsonObject d = r.object();
    // Captures `d` by reference, which holds because it is called only while this callback runs.
    // The keys here are short ones such as `land` and `early`, not the `land_area` and
    // `early_rice` of the summaries.
    auto f = [&d](const char* key) { return farm_fmt(d.value(key)); };
    DialogShell shell = dialog_shell(*w, "种田数据分析", "560x420");
    const QStringList lines = {
        "户数：" + QString::number(id_of(d, "plots")),
        "耕地：" + f("land") + " 亩",
        "已分解：" + f("split") + " 亩",
        "未分解：" + f("unsplit") + " 亩",
        "种植人数：" + QString::number(id_of(d, "planters")),
        "早稻：" + f("early") + "　中稻：" + f("middle"),
        "晚稻：" + f("late") + "　再生稻：" + f("ratoon"),
    };
    // The lines are named analysis_line_0 to analysis_line_6 by position, so inserting one renames
    // those after it.
    for (qsizetype i = 0; i < lines.size(); ++i)
      shell.layout->addWidget(body_line(lines[i], "analysis_line_" + QString::number(i)));
    auto* win = shell.win;
    primary_button(shell.footer, "关闭", [win] { win->close(); });
    win->show();
  });
}

}  // namespace tamsu::client
