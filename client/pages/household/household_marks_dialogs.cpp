// The household's marks (registered here but living elsewhere, living apart
// from the registered address) and the head's land area.
#include <QCheckBox>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/json_values.h"
#include "client/core/ui_port.h"
#include "client/pages/household/household_dialog_kit.h"

namespace tamsu::client {

namespace {

// "1.25", "3", "0.1": the fewest digits that read back as the same number.
QString area_text(const QJsonValue& v) {
  // The field may arrive as a number or as text. "1.250" gives "1.25", text that isn't a number
  // gives an empty entry, and a null or absent value reads as 0 and shows "0".
  bool ok = false;
  const double area = v.isString() ? v.toString().toDouble(&ok) : v.toDouble();
  if (v.isString() && !ok) return {};
  return QString::number(area, 'g', QLocale::FloatingPointShortest);
}

// Blanks alone count as empty, but a text with content is returned as it came, outer spaces
// included.
QString or_dash(const QString& s) { return s.trimmed().isEmpty() ? QStringLiteral("-") : s; }

}  // namespace

void edit_household_flags_dialog(const DialogOrigin& from, qint64 household_id,
                                 const QJsonObject& household) {
  DialogShell shell = origin_dialog(from, "空挂户 / 人户分离", "460x320");
  QVBoxLayout* body = shell.layout;
  QCheckBox* vacant =
      add_check(body, "空挂户（户籍在本地、人不在）", "is_vacant", truthy(household.value("is_vacant")));
  QCheckBox* separated = add_check(body, "人户分离（实际居住地址与户籍住址不同）", "is_separated",
                                   truthy(household.value("is_separated")));
  QLineEdit* address = add_entry(body, "实际居住地址", "actual_address");
  address->setText(household.value("actual_address").toString());
  QPushButton* save = primary_button(shell.footer, "保存");
  // The dialog is the context of the connection, so the handler goes away with the entries it
  // points to. `from` is copied because the caller's origin is usually a temporary, gone by the
  // time of the click.
  QObject::connect(
      save, &QPushButton::clicked, shell.win, [from, household_id, vacant, separated, address, save] {
        // Read at the click, so the request carries what is on screen then. All three fields are
        // sent each time, and an emptied address goes out as an empty text; the address is sent
        // whether or not the second box is checked.
        const QJsonObject data{{"is_vacant", vacant->isChecked()},
                               {"is_separated", separated->isChecked()},
                               {"actual_address", address->text().trimmed()}};
        send_from(
            save,
            [household_id, data](QObject* context, ApiCallback done) {
              // `data` is the handler's own copy, so the request doesn't touch the entries again.
              api().put(QStringLiteral("/api/households/%1/flags").arg(household_id), data, context,
                        std::move(done));
            },
            [from, save](const ApiResult&) { finish(from, save->window(), "已保存标记", {"households"}); });
      });
  shell.win->show();
}

void edit_household_land_dialog(const DialogOrigin& from, qint64 household_id, const QJsonObject& household) {
  DialogShell shell = origin_dialog(from, "户主耕地面积", "420x220");
  QVBoxLayout* body = shell.layout;
  QLineEdit* area = add_entry(body, "户主耕地面积（亩）*", "land_area");
  area->setText(area_text(household.value("land_area")));
  // For a head "张三" and number "12" this reads "户主：张三", the wide space, then "户号：12"; a missing
  // part shows as "-".
  QLabel* who = body_note(QStringLiteral("户主：%1%2户号：%3")
                              .arg(or_dash(household.value("head_name").toString()))
                              .arg(QChar(kWideSpace))
                              .arg(or_dash(household.value("household_no").toString())),
                          "muted", 11);
  who->setObjectName("household_label");
  body->addWidget(who);
  QPushButton* save = primary_button(shell.footer, "保存");
  QObject::connect(save, &QPushButton::clicked, shell.win, [from, household_id, area, save] {
    const QString text = area->text().trimmed();
    // An entry left empty keeps this 0, so clearing the field and saving sets the area to 0.
    double value = 0;
    if (!text.isEmpty()) {
      const auto read = read_decimal(text);
      // Both refusals return before send_from(), so nothing is sent, the dialog stays open with
      // the text as typed, and the button remains usable.
      if (!read) return ui().error(save->window(), "失败", "面积请填写数字：" + text);
      value = *read;
    }
    // A separate check because "-1" is a readable number; 0 itself passes.
    if (value < 0) return ui().error(save->window(), "失败", "面积不能为负");
    send_from(
        save,
        [household_id, value](QObject* context, ApiCallback done) {
          api().put(QStringLiteral("/api/households/%1/land-area").arg(household_id), {{"land_area", value}},
                    context, std::move(done));
        },
        [from, save](const ApiResult&) {
          // save->window() is the dialog holding the button. finish() closes it, reloads the
          // household list tabs and runs the opener's `after`, which is how an open dossier picks
          // up the new area.
          finish(from, save->window(), "已保存户主耕地面积", {"households"});
        });
  });
  shell.win->show();
}

}  // namespace tamsu::client
