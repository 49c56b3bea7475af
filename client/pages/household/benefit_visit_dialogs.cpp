// Recording a benefit a resident receives, and a visit to a household or a
// resident.
#include <QComboBox>
#include <QDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/field_warnings.h"
#include "client/core/form_choices.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/household_dialog_kit.h"
#include "client/widgets/id_pick_field.h"

namespace tamsu::client {

namespace {

// The benefit kinds offered, with the service's type of each.
const QList<QPair<QString, QString>>& benefit_types() {
  // The order is that of the choice box. Types are looked up by label, so two entries must not
  // share one.
  static const QList<QPair<QString, QString>> types = {
      {"低保", "dibao"},
      {"特困救助", "tekun"},
      {"种田补贴", "farm_subsidy"},
      {"退役军人优待", "veteran"},
      {"残疾人保障", "disabled"},
      {"护理补贴", "disabled_nursing"},
      {"生活补贴", "disabled_living"},
      {"党内身份", "party"},
      {"一卡通", "head_card"},
      {"其他待遇", "other"},
  };
  return types;
}

// Turns the chosen label back into the service's type: "低保" gives "dibao". A label that isn't in
// the list becomes "other" instead of stopping the save.
QString benefit_type_of(const QString& label) {
  for (const auto& [l, type] : benefit_types())
    if (l == label) return type;
  return "other";
}

}  // namespace

// Opens a form filled from the resident's name and identity number. Both can be changed before
// saving, but the benefit stays tied to the resident_id passed in, which the form does not show.
void add_benefit_dialog(const DialogOrigin& from, qint64 resident_id, const QJsonObject& person) {
  DialogShell shell = origin_dialog(from, "登记待遇", "480x520");
  QVBoxLayout* body = shell.layout;
  QLineEdit* name = add_entry(body, "姓名", "name");
  name->setText(person.value("name").toString());
  QLineEdit* id_card = add_entry(body, "身份证", "id_card");
  id_card->setText(person.value("id_card").toString());
  // This only advises while the number is typed; the save handler below does not consult it.
  add_field_warning(body, id_card, id_card_warning_of);
  QStringList labels;
  for (const auto& [label, type] : benefit_types()) labels << label;
  QComboBox* type = add_choice(body, "待遇类型", "benefit_type", labels);
  // The text has to equal one of the labels above, or the box would not move to this entry.
  type->setCurrentText("其他待遇");
  QLineEdit* category = add_entry(body, "类别/明细", "category");
  QLineEdit* amount = add_entry(body, "金额", "amount");
  QLineEdit* start = add_entry(body, "开始日期(YYYY-MM-DD)", "start_date");
  QLineEdit* end = add_entry(body, "结束日期(空=仍在享受)", "end_date");
  QLineEdit* year = add_entry(body, "年度(种田补贴)", "year");
  QLineEdit* remark = add_entry(body, "备注", "remark");
  QPushButton* save = primary_button(shell.footer, "保存");
  // Captures by value because the dialog is opened with show(), which returns at once: the
  // function's locals are gone by the time the button is clicked.
  QObject::connect(save, &QPushButton::clicked, shell.win, [=] {
    // The result is tested before it is unpacked: a false one means the text could not be read as
    // a number. The save then stops with the dialog still open and the typed text quoted in the
    // message.
    const auto amount_value = decimal_or_null(amount);
    if (!amount_value)
      return ui().error(save->window(), "失败", "金额请填写数字：" + amount->text().trimmed());
    const auto year_value = whole_or_null(year);
    if (!year_value) return ui().error(save->window(), "失败", "年度请填写整数：" + year->text().trimmed());
    // The type and its label are both sent, taken from the same choice, so they agree. The dates
    // go through text_or_null because a blank end date has its own meaning, a benefit still being
    // received; the other text fields are sent trimmed, even when blank.
    const QJsonObject data{{"resident_id", resident_id},
                           {"name", name->text().trimmed()},
                           {"id_card", id_card->text().trimmed()},
                           {"benefit_type", benefit_type_of(type->currentText())},
                           {"benefit_label", type->currentText()},
                           {"category", category->text().trimmed()},
                           {"amount", *amount_value},
                           {"start_date", text_or_null(start)},
                           {"end_date", text_or_null(end)},
                           {"year", *year_value},
                           {"remark", remark->text().trimmed()}};
    // The body is built before sending and copied into the request, so later typing in the form
    // does not change what is posted.
    send_from(
        save,
        [data](QObject* context, ApiCallback done) {
          api().post("/api/benefits", data, context, std::move(done));
        },
        [from, save](const ApiResult&) { finish(from, save->window(), "已登记待遇", {}); });
  });
  shell.win->show();
}

// Either id may be passed as 0 when it isn't known; only positive ones are filled in, so the user
// never starts from a "0" in the field. A read-only user is turned away before any form appears.
void add_visit_dialog(const DialogOrigin& from, qint64 household_id, qint64 resident_id) {
  const SignedInUser& user = from.ws.user();
  if (!user.can_write()) return ui().info(over_of(from), "提示", "只读账号无登记权限");
  DialogShell shell = origin_dialog(from, "登记走访帮扶", "520x620");
  QVBoxLayout* body = shell.layout;
  // Only the entry of the pick field is kept. The id is read back as text when saving, so a picked
  // id and a typed one take the same path.
  QLineEdit* household = add_id_pick(body, "户籍户ID", "household_id", household_pick())->entry();
  if (household_id > 0) household->setText(QString::number(household_id));
  QLineEdit* resident = add_id_pick(body, "居民ID(可空)", "resident_id", resident_pick())->entry();
  if (resident_id > 0) resident->setText(QString::number(resident_id));
  QLineEdit* date = add_entry(body, "日期*(YYYY-MM-DD)", "visit_date");
  date->setText(today_text());
  QComboBox* type = add_choice(body, "类型(走访/帮扶/核查/其他)", "visit_type", visit_types());
  QLineEdit* reason = add_entry(body, "事由", "reason");
  QLineEdit* result = add_entry(body, "结果", "result");
  QLineEdit* next = add_entry(body, "下次跟进日期", "next_follow_date");
  QLineEdit* staff = add_entry(body, "经办人", "staff_name");
  // Starts with the signed-in user, by display name or, when that is empty, by user name. It
  // remains an ordinary field, so the visit can be booked for someone else.
  staff->setText(user.display_name.isEmpty() ? user.username : user.display_name);
  QLineEdit* remark = add_entry(body, "备注", "remark");
  QPushButton* save = primary_button(shell.footer, "保存");
  QObject::connect(save, &QPushButton::clicked, shell.win, [=] {
    // The checks follow the order of the fields, and the first that fails ends the save with its
    // own message, leaving the input in place.
    const auto household_value = whole_or_null(household);
    if (!household_value) return ui().error(save->window(), "失败", "户籍户ID请填写数字");
    const auto resident_value = whole_or_null(resident);
    if (!resident_value) return ui().error(save->window(), "失败", "居民ID请填写数字");
    // The date starts as today, so this catches one that was cleared; blanks alone count as empty.
    if (date->text().trimmed().isEmpty()) return ui().error(save->window(), "失败", "请填写日期");
    // A blank type is sent as "走访", so the service gets a kind with each visit.
    const QString kind = type->currentText().trimmed();
    const QJsonObject data{{"household_id", *household_value},
                           {"resident_id", *resident_value},
                           {"visit_date", date->text().trimmed()},
                           {"visit_type", kind.isEmpty() ? QStringLiteral("走访") : kind},
                           {"reason", reason->text().trimmed()},
                           {"result", result->text().trimmed()},
                           {"next_follow_date", text_or_null(next)},
                           {"staff_name", staff->text().trimmed()},
                           {"remark", remark->text().trimmed()}};
    // Success closes through the same finish as the benefit form, but passes "visits" along, where
    // that form passes an empty list.
    send_from(
        save,
        [data](QObject* context, ApiCallback done) {
          api().post("/api/visits", data, context, std::move(done));
        },
        [from, save](const ApiResult&) { finish(from, save->window(), "已登记", {"visits"}); });
  });
  shell.win->show();
}

}  // namespace tamsu::client
