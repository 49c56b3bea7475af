/*
 * Drives client::RecordForm through real widgets: a list of field descriptions becomes a dialog,
 * fill() puts a JSON record into it, and body() turns the widgets back into JSON or returns
 * nothing and leaves a message. The tests find widgets by field key, so what they set is what
 * body() must read. The fixture's open() gives each test its own form. The last test goes further
 * and sends the body to a running service, where a refusal has to come back into the same message
 * line that local checks use.
 */
#include "client/widgets/record_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using client::FormField;
using Kind = client::FormField::Kind;

// One field for each kind and option, shared by the tests so that body() is checked over all of
// them together. The marks and hints in the labels matter: messages are expected without them, so
// "金额(元)" is named as "金额".
QList<FormField> every_kind() {
  return {{.label = "姓名*", .key = "name", .required = true, .max_length = 10},
          {.label = "人数", .key = "count", .kind = Kind::number},
          {.label = "金额(元)", .key = "amount", .kind = Kind::number, .decimals = true},
          {.label = "日期(YYYY-MM-DD)", .key = "day", .kind = Kind::date},
          {.label = "类型", .key = "kind", .kind = Kind::choice, .choices = {"走访", "帮扶"}},
          {.label = "说明", .key = "note", .kind = Kind::multi_line, .max_length = 8},
          {.label = "在任", .key = "active", .kind = Kind::check},
          {.label = "排序", .key = "sort_order", .kind = Kind::number, .when_empty = QJsonValue(0)},
          {.label = "编号", .key = "code", .read_only = true}};
}

class RecordFormTest : public FormTest {
 protected:
  // Shows the window before returning, so the tests act on a dialog that is open. Calling it twice
  // in one test gives two independent forms.
  client::RecordForm* open(const QList<FormField>& fields) {
    client::DialogShell shell = client::dialog_shell(*ws, "表单", "480x600");
    auto* form = new client::RecordForm(shell, fields);
    shell.win->show();
    return form;
  }
  static QDialog* win(client::RecordForm* form) { return form->shell().win; }
  // Looked up by object name in the form's own window, so a second open form cannot be mistaken
  // for the first.
  static QLabel* message_line(client::RecordForm* form) {
    return win(form)->findChild<QLabel*>("form_message");
  }
};

TEST_F(RecordFormTest, FilledRecordComesBackAsTheBody) {
  auto* form = open(every_kind());
  // Nothing filled: texts are empty, numbers and dates null, unless a field
  // says what its empty value sends.
  field<QLineEdit>(win(form), "name")->setText("张三");
  // The choice sends "走访" although nobody picked it, because its first option is selected from the
  // start. The read-only code field is part of the body too.
  EXPECT_EQ(*form->body(), (QJsonObject{{"name", "张三"},
                                        {"count", QJsonValue::Null},
                                        {"amount", QJsonValue::Null},
                                        {"day", QJsonValue::Null},
                                        {"kind", "走访"},
                                        {"note", ""},
                                        {"active", false},
                                        {"sort_order", 0},
                                        {"code", ""}}));

  // Values arrive in looser shapes than the body sends: blanks around the name, a time after the
  // date, 1 for true, a number as text, and a key that no field has.
  const QJsonObject record{
      {"name", " 李四 "}, {"count", 3},           {"amount", 12.5}, {"day", "2024-05-06 00:00:00"},
      {"kind", "帮扶"},   {"note", "两行\n说明"}, {"active", 1},    {"sort_order", "7"},
      {"code", "G-01"},   {"other", "ignored"}};
  form->fill(record);
  EXPECT_EQ(field<QLineEdit>(win(form), "day")->text(), "2024-05-06");
  EXPECT_TRUE(field<QCheckBox>(win(form), "active")->isChecked());
  // The body is built from the fields and not from the record, so "other" is gone. Each value has
  // its field's type: "7" became the number 7 and 1 became true.
  EXPECT_EQ(*form->body(), (QJsonObject{{"name", "李四"},
                                        {"count", 3},
                                        {"amount", 12.5},
                                        {"day", "2024-05-06"},
                                        {"kind", "帮扶"},
                                        {"note", "两行\n说明"},
                                        {"active", true},
                                        {"sort_order", 7},
                                        {"code", "G-01"}}));

  // A value the choice does not offer leaves it; "0" is not ticked.
  form->fill({{"kind", "核查"}, {"active", "0"}});
  // "帮扶" is left from the fill before, since "核查" is not among the options.
  EXPECT_EQ(field<QComboBox>(win(form), "kind")->currentText(), "帮扶");
  EXPECT_FALSE(field<QCheckBox>(win(form), "active")->isChecked());
  EXPECT_TRUE(field<QLineEdit>(win(form), "code")->isReadOnly());
}

TEST_F(RecordFormTest, FailedCheckIsSaidUnderTheFieldsAndSendsNothing) {
  struct Case {
    QString key, text, says;
  };
  // 2024-02-30 has the right shape but is no calendar day, while 2024/05/06 is a real day in the
  // wrong shape. Both must give the same message.
  const Case cases[] = {
      {"name", " ", "请填写姓名"},
      {"count", "3.5", "「人数」请填写整数：3.5"},
      {"amount", "十元", "「金额」请填写数字：十元"},
      {"day", "2024-02-30", "「日期」请按 YYYY-MM-DD 填写日期：2024-02-30"},
      {"day", "2024/05/06", "「日期」请按 YYYY-MM-DD 填写日期：2024/05/06"},
  };
  auto* form = open(every_kind());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    // Restores a valid record each round, so exactly one field is wrong when the message is
    // compared.
    form->fill({{"name", "张三"}, {"count", ""}, {"amount", ""}, {"day", ""}});
    // This successful check also has to hide the line that the previous round's failure left
    // showing.
    ASSERT_TRUE(form->body());
    EXPECT_TRUE(message_line(form)->isHidden());
    field<QLineEdit>(win(form), c.key)->setText(c.text);
    EXPECT_FALSE(form->body());
    EXPECT_EQ(form->message(), c.says);
    EXPECT_FALSE(message_line(form)->isHidden());
  }
  // A text box is held to its length when checked (an entry stops typing).
  form->fill({{"day", ""}});
  // Nine characters against a max_length of 8.
  field<QPlainTextEdit>(win(form), "note")->setPlainText("一二三四五六七八九");
  EXPECT_FALSE(form->body());
  EXPECT_EQ(form->message(), "「说明」最多 8 个字");
  EXPECT_TRUE(ui.messages.empty()) << "the line, not a box";

  // A field's own refusal text.
  auto* own = open({{.label = "排序(数字越小越靠前)",
                     .key = "sort_order",
                     .kind = Kind::number,
                     .bad_value = "排序请填写整数：%1"},
                    {.label = "户籍户ID",
                     .key = "household_id",
                     .kind = Kind::number,
                     .bad_value = "户籍户ID请填写数字"}});
  // From here failures go to a message box, which is why the line is expected to stay hidden at
  // the end.
  own->say_in_box(true);
  field<QLineEdit>(win(own), "sort_order")->setText("前");
  EXPECT_FALSE(own->body());
  EXPECT_EQ(ui.last("error"), "排序请填写整数：前");
  // Emptied so that household_id is the only wrong field left. Its text has no %1, so the typed
  // "x" does not appear.
  field<QLineEdit>(win(own), "sort_order")->clear();
  field<QLineEdit>(win(own), "household_id")->setText("x");
  EXPECT_FALSE(own->body());
  EXPECT_EQ(ui.last("error"), "户籍户ID请填写数字");
  EXPECT_TRUE(message_line(own)->isHidden());
}

TEST_F(RecordFormTest, ReadOnlyFormShowsTheRecordAndOffersNoSubmit) {
  auto* form = open(every_kind());
  // The sender must never run in this test; it reports a failure if it does.
  form->add_submit(
      "保存", [](const QJsonObject&, QObject*, client::ApiCallback) { ADD_FAILURE() << "sent"; },
      [](const client::ApiResult&) {});
  form->fill({{"name", "张三"}, {"note", "说明"}, {"active", true}});
  form->set_read_only(true);
  EXPECT_TRUE(form->read_only());
  EXPECT_TRUE(field<QLineEdit>(win(form), "name")->isReadOnly());
  EXPECT_TRUE(field<QPlainTextEdit>(win(form), "note")->isReadOnly());
  // QComboBox and QCheckBox have no read-only mode as the text widgets do, so they are disabled
  // instead.
  EXPECT_FALSE(field<QComboBox>(win(form), "kind")->isEnabled());
  EXPECT_FALSE(field<QCheckBox>(win(form), "active")->isEnabled());
  EXPECT_TRUE(field<QPushButton>(win(form), "primary_button")->isHidden());
  EXPECT_EQ(field<QLineEdit>(win(form), "name")->text(), "张三");

  // Writable again: a field declared read-only stays so.
  form->set_read_only(false);
  EXPECT_FALSE(field<QLineEdit>(win(form), "name")->isReadOnly());
  EXPECT_TRUE(field<QLineEdit>(win(form), "code")->isReadOnly());
  EXPECT_FALSE(field<QPushButton>(win(form), "primary_button")->isHidden());
}

TEST_F(RecordFormTest, ServiceRefusalShowsInTheLineAndTheFormStays) {
  const auto hid =
      created(service.post("/api/households", {{"household_no", "F-1"}, {"head_name", "冯"}}, token));
  auto* form =
      open({{.label = "户籍户ID", .key = "household_id", .kind = Kind::number},
            {.label = "日期*(YYYY-MM-DD)", .key = "visit_date", .kind = Kind::date, .required = true},
            {.label = "事由", .key = "reason"}});
  // household_id stays empty and is sent as null. The form accepts that, because the field is not
  // required, so the refusal has to come from the service.
  form->fill({{"visit_date", "2024-05-06"}, {"reason", "慰问"}});
  int done = 0;
  QPushButton* save = form->add_submit(
      "保存",
      [](const QJsonObject& body, QObject* context, client::ApiCallback answer) {
        client::api().post("/api/visits", body, context, std::move(answer));
      },
      [&](const client::ApiResult& r) {
        EXPECT_TRUE(r.ok);
        ++done;
      });
  save->click();
  // The answer is delivered by the event loop, which has not run since the click, so the button is
  // still held here.
  EXPECT_FALSE(save->isEnabled()) << "held while the request runs";
  ASSERT_TRUE(wait_until([&] { return !form->message().isEmpty(); }));
  EXPECT_EQ(form->message(), "请选择户籍户或居民");
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(win(form)->isVisible());
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(ui.messages.empty());

  field<QLineEdit>(win(form), "household_id")->setText(QString::number(hid));
  save->click();
  ASSERT_TRUE(wait_until([&] { return done == 1; }));
  EXPECT_TRUE(form->message().isEmpty());
  const auto visits = service.get("/api/visits", token).body["items"];
  // Exactly one visit: the refused attempt stored nothing.
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0]["reason"], "慰问");
  EXPECT_EQ(visits[0]["household_id"], hid);
}

}  // namespace
}  // namespace tamsu::testing
