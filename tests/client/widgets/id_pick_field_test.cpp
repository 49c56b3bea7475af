// The id fields with their pickers, against a real service: what a typed id
// is named, the paged search, picking, the declared form's id kind, and every
// form that asks for an internal id offering its picker.
#include "client/widgets/id_pick_field.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "client/core/api.h"
#include "client/pages/household/household_dialogs.h"
#include "client/pages/office/dispute_form.h"
#include "client/pages/office/grid_staff_dialog.h"
#include "client/pages/registry/household_form.h"
#include "client/pages/registry/resident_form.h"
#include "client/widgets/record_form.h"
#include "client/widgets/record_table.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using client::IdPicker;
using client::IdPickField;
using client::RecordTable;

// Records are posted to the service first, then a dialog with an id field is opened, and the tests
// type into the field or pick through its picker. Lookups and searches are answered later through
// the event loop, so the helpers wait for a text, a state or the shown signal before a test reads
// a widget. A record has to exist before the lookup or search that should find it. The service,
// token, workspace and message recorder come from FormTest.
class IdPickTest : public FormTest {
 protected:
  std::int64_t house(const std::string& address, const std::string& building = "3",
                     const std::string& unit = "2", const std::string& room = "101") {
    return created(service.post(
        "/api/houses", {{"address", address}, {"building", building}, {"unit", unit}, {"room_no", room}},
        token));
  }
  std::int64_t household(const std::string& no, const std::string& head, std::int64_t house_id = 0) {
    // A house_id of 0 means no house and is left out of the body, so such a household is later
    // named without an address.
    json body{{"household_no", no}, {"head_name", head}};
    if (house_id > 0) body["house_id"] = house_id;
    return created(service.post("/api/households", body, token));
  }
  std::int64_t resident(const std::string& name, std::int64_t hid, const std::string& id_card = "") {
    // Every resident is sent as 户主, and the card number goes along even when empty. A resident
    // without a household leaves the key out.
    json body{{"name", name}, {"relation", "户主"}, {"id_card", id_card}};
    if (hid > 0) body["household_id"] = hid;
    return created(service.post("/api/residents", body, token));
  }

  // A field of `kind` alone in a dialog.
  IdPickField* field_of(const client::PickKind& kind, const QString& key = "the_id") {
    client::DialogShell shell = client::dialog_shell(*ws, "表单", "520x400");
    IdPickField* f = client::add_id_pick(shell.layout, "编号", key, kind);
    shell.win->show();
    return f;
  }

  // Types `text` into the field and waits until it says what the id is.
  static QString typed(IdPickField* f, const QString& text) {
    f->entry()->setText(text);
    // The field has to show 查找中… as soon as its text is set, or this wait would end at once on the
    // old answer. Texts that need no lookup, such as "" or "12x", pass straight through. A timeout
    // is not reported here; the caller's comparison then fails on the text returned.
    wait_until([&] { return f->what() != "查找中…"; });
    return f->what();
  }

  // The picker over `f`, once its first page is in.
  static IdPicker* picker_of(IdPickField* f) {
    f->choose_button()->click();
    IdPicker* p = nullptr;
    // The picker has a window of its own, so all top-level windows are looked through. Hidden ones
    // are skipped, as a picker closed earlier may still exist. The wait goes on until the first
    // page is in; on a timeout the result is null or a picker still searching, hence the callers'
    // null checks.
    wait_until([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
          if (auto* found = w->findChild<IdPicker*>("id_picker")) p = found;
      return p != nullptr && !p->searching();
    });
    return p;
  }

  // Table, search box, page label and buttons are found by object name below the picker's window.
  // Renaming one in the picker makes findChild return null here.
  static RecordTable* table_of(IdPicker* p) { return p->window()->findChild<RecordTable*>("pick_table"); }

  // Runs a search in the picker and waits for its page.
  static void search(IdPicker* p, const QString& text) {
    p->window()->findChild<QLineEdit*>("pick_search")->setText(text);
    press_and_wait(p, "pick_query");
  }
  static void press_and_wait(IdPicker* p, const QString& button) {
    bool shown = false;
    // The signal is connected before the click, so an answer that arrives early is not missed.
    const auto c = QObject::connect(p, &IdPicker::shown, [&shown] { shown = true; });
    p->window()->findChild<QPushButton*>(button)->click();
    EXPECT_TRUE(wait_until([&] { return shown; })) << button.toStdString();
    // The lambda writes to a local variable, so the connection must end before this function
    // returns; a later page would otherwise write to a dead variable.
    QObject::disconnect(c);
  }
  static QString page_text(IdPicker* p) { return p->window()->findChild<QLabel*>("pick_page")->text(); }
};

TEST_F(IdPickTest, ATypedHouseholdIdIsNamedAndThePagedPickerFillsIt) {
  const auto home = household("0012", "张三", house("幸福路1号"));
  // These 25 households, P-01 to P-25, and the one above make 26 records: a full first page of 20
  // and 6 on the second.
  for (int i = 1; i <= 25; ++i) household(QString("P-%1").arg(i, 2, 10, QChar('0')).toStdString(), "户主");
  IdPickField* f = field_of(client::household_pick(), "household_id");

  // The four texts cover the field's answers: a record found, a number that no record has, a text
  // that is not a number, and an empty field, which says nothing.
  EXPECT_EQ(typed(f, QString::number(home)), "0012 户主 张三 · 幸福路1号");
  EXPECT_EQ(typed(f, "999999"), "未找到");
  EXPECT_EQ(typed(f, "12x"), "请填写数字编号");
  EXPECT_EQ(typed(f, ""), "");

  IdPicker* p = picker_of(f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->window()->windowTitle(), "选择户籍户");
  EXPECT_EQ(table_of(p)->rowCount(), IdPicker::kPageSize);
  EXPECT_EQ(page_text(p), "第 1/2 页 · 共 26 条");
  press_and_wait(p, "pick_next");
  EXPECT_EQ(table_of(p)->rowCount(), 6);
  EXPECT_EQ(page_text(p), "第 2/2 页 · 共 26 条");
  // Page 2 of 2 is the last, so there is nothing to go on to.
  EXPECT_FALSE(p->window()->findChild<QPushButton*>("pick_next")->isEnabled());

  // Enter in the search searches, and picks nothing (not the row selected).
  table_of(p)->selectRow(0);
  p->window()->findChild<QLineEdit*>("pick_search")->setText("0012");
  {
    bool shown = false;
    const auto c = QObject::connect(p, &IdPicker::shown, [&shown] { shown = true; });
    // A selected row and a key press sent straight to the search box set up the case that could go
    // wrong: Enter reaching the dialog's default button would pick the row and close the picker.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(p->window()->findChild<QLineEdit*>("pick_search"), &enter);
    EXPECT_TRUE(wait_until([&] { return shown; }));
    QObject::disconnect(c);
  }
  // The one match shows although the list stood on page 2, so a new query does not stay on the old
  // page.
  EXPECT_EQ(table_of(p)->rowCount(), 1);
  EXPECT_TRUE(p->window()->isVisible());
  // The entry was emptied before the picker opened, so any text here would mean that Enter had
  // picked.
  EXPECT_EQ(f->entry()->text(), "");

  // Two searches in a row: the table shows the later one's answer.
  p->window()->findChild<QLineEdit*>("pick_search")->setText("P-");
  // The first search is started without waiting, so the second begins while its answer may still
  // be on the way. "P-" matches 25 households and would fill a page, which makes a late first
  // answer easy to tell from the single row expected.
  p->search();
  search(p, "幸福路");
  // The shown signal awaited inside search may belong to either query, so the picker must also be
  // idle. Pumping on afterwards gives a late answer time to do its harm before the table is read.
  ASSERT_TRUE(wait_until([&] { return !p->searching(); }));
  pump(100);
  ASSERT_EQ(table_of(p)->rowCount(), 1);
  EXPECT_EQ(table_of(p)->cell_text(0, 2), "张三");

  // Nothing chosen is said; a double click picks.
  p->window()->findChild<QPushButton*>("primary_button")->click();
  // The new search left no row selected, so the button asks for a choice and the picker stays
  // open.
  EXPECT_EQ(ui.last("info"), "请先在列表中选择户籍户");
  qint64 picked = 0;
  QObject::connect(f, &IdPickField::picked, [&picked](qint64 id) { picked = id; });
  // The window is kept in a variable because picking closes it, and the picker should not be asked
  // for it afterwards.
  QDialog* win = p->window();
  // Emitting row_opened stands in for the double click on row 0.
  emit table_of(p)->row_opened(0);
  EXPECT_TRUE(closes(win));
  EXPECT_EQ(picked, home);
  EXPECT_EQ(f->entry()->text(), QString::number(home));
  EXPECT_EQ(f->what(), "0012 户主 张三 · 幸福路1号");
}

TEST_F(IdPickTest, EveryKindIsSearchedNamedAndPicked) {
  // Most records get a near neighbour, such as 王二 beside 王秀英 or 西片网格 beside 东片网格, so a search that
  // ignored its text would return more than one row.
  const auto home = household("0007", "李四");
  const std::string number = "430124198001011235";
  const auto person = resident("王秀英", home, number);
  resident("王二", home);
  const auto place = house("人民路8号", "5栋", "1", "302");
  house("人民路9号");
  const auto grid = created(service.post("/api/grids", {{"name", "东片网格"}, {"buildings", "5"}}, token));
  created(service.post("/api/grids", {{"name", "西片网格"}}, token));
  const auto account = created(service.post(
      "/api/users",
      {{"username", "liuclerk"}, {"password", "secret123"}, {"role", "staff"}, {"display_name", "刘会计"}},
      token));

  struct Case {
    // The kind is held by reference, so the object behind each pick function must outlive this
    // table.
    const client::PickKind& kind;
    std::int64_t id;
    QString named;   // what the field says of the id
    QString search;  // finds that record alone
  };
  // The resident appears twice to cover both ways of searching: by the first ten digits of the
  // card number and by name. The building "5栋" is shown as it stands, while unit "1" gains its 单元,
  // and the role staff is shown as 录入员.
  const std::vector<Case> cases = {
      {client::resident_pick(), person, "王秀英 · " + QString::fromStdString(number) + " · 户号 0007",
       "4301241980"},
      {client::resident_pick(), person, "王秀英 · " + QString::fromStdString(number) + " · 户号 0007",
       "王秀英"},
      {client::house_pick(), place, "人民路8号 · 5栋 1单元 302", "人民路8"},
      {client::grid_pick(), grid, "东片网格 · 楼栋 5", "东片"},
      {client::user_pick(), account, "刘会计（liuclerk） · 录入员", "刘会计"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.noun.toStdString() + " " + c.search.toStdString());
    IdPickField* f = field_of(c.kind);
    EXPECT_EQ(typed(f, QString::number(c.id)), c.named);
    EXPECT_EQ(typed(f, "987654"), "未找到");
    // The field is emptied first, so the id checked below can come from the picker alone.
    f->entry()->clear();
    IdPicker* p = picker_of(f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->window()->windowTitle(), "选择" + c.kind.noun);
    search(p, c.search);
    ASSERT_EQ(table_of(p)->rowCount(), 1);
    table_of(p)->selectRow(0);
    QDialog* win = p->window();
    p->window()->findChild<QPushButton*>("primary_button")->click();
    EXPECT_TRUE(closes(win));
    EXPECT_EQ(f->id(), c.id);
    EXPECT_EQ(f->what(), c.named);
    // The dialog is closed before the next row opens its own, so they do not pile up on the
    // screen.
    f->window()->close();
  }
}

TEST_F(IdPickTest, TheDeclaredFormHasAnIdKind) {
  const auto home = household("0031", "赵六");
  client::DialogShell shell = client::dialog_shell(*ws, "表单", "480x400");
  auto* form = new client::RecordForm(shell, {{.label = "户籍户ID(可空)",
                                               .key = "household_id",
                                               .kind = client::FormField::Kind::id,
                                               .pick = &client::household_pick()}});
  shell.win->show();
  auto* f = shell.win->findChild<IdPickField*>("household_id_pick");
  ASSERT_NE(f, nullptr);

  // An empty id field is sent as an explicit null; the key is neither left out nor set to 0.
  EXPECT_EQ(*form->body(), (QJsonObject{{"household_id", QJsonValue::Null}}));
  form->fill({{"household_id", qint64(home)}});
  // Filling sets the id at once, but the name comes from a lookup, hence the wait. This household
  // has no house, so no address follows the name.
  EXPECT_TRUE(wait_until([&] { return f->what() == "0031 户主 赵六"; })) << f->what().toStdString();
  EXPECT_EQ(*form->body(), (QJsonObject{{"household_id", qint64(home)}}));
  f->entry()->setText("三号");
  // A text that is not a number stops the whole body, so nothing can be sent. The message quotes
  // what was typed and drops "(可空)" from the label.
  EXPECT_FALSE(form->body());
  EXPECT_EQ(form->message(), "「户籍户ID」请填写数字编号：三号");
  // Read-only has to close both ways of changing the id: the picker's button goes and the entry
  // takes no typing.
  form->set_read_only(true);
  EXPECT_FALSE(f->choose_button()->isVisible());
  EXPECT_TRUE(f->entry()->isReadOnly());
}

// Every form asking for an internal id offers a picker beside it; what it
// picks is what the form sends.
TEST_F(IdPickTest, FormsAskingForAnIdOfferAPicker) {
  const auto home = household("0050", "孙七", house("和平路3号"));
  const auto person = resident("孙七", home);
  const auto grid = created(service.post("/api/grids", {{"name", "北片网格"}}, token));
  const auto clerk = created(service.post(
      "/api/users", {{"username", "zhouclerk"}, {"password", "secret123"}, {"role", "staff"}}, token));
  const auto place = house("和平路5号");

  struct Case {
    // Opening is stored as a function, so each dialog appears in its own turn of the loop. The
    // lambdas refer to locals such as grid and person, which live until the test ends.
    std::function<void()> open;
    QString title;
    QString key;
    QString search;
    std::int64_t id;
  };
  // A form with several id fields has one row for each, and is opened anew every time: the dispute
  // form appears three times, for household, resident and grid.
  const std::vector<Case> cases = {
      {[&] { client::open_resident_form(*ws); }, "新增居民", "household_id", "孙七", home},
      {[&] { client::open_household_form(*ws); }, "新增户籍户", "house_id", "和平路5", place},
      {[&] { client::add_visit_dialog({.ws = *ws}); }, "登记走访帮扶", "household_id", "0050", home},
      {[&] { client::add_visit_dialog({.ws = *ws}); }, "登记走访帮扶", "resident_id", "孙七", person},
      {[&] { client::open_dispute_form(*ws); }, "登记调解/诉求", "household_id", "孙七", home},
      {[&] { client::open_dispute_form(*ws); }, "登记调解/诉求", "resident_id", "孙七", person},
      {[&] { client::open_dispute_form(*ws); }, "登记调解/诉求", "grid_id", "北片", grid},
      {[&] { client::move_resident_dialog({.ws = *ws}); }, "迁入 / 迁出", "resident_id", "孙七", person},
      {[&] { client::move_resident_dialog({.ws = *ws}); }, "迁入 / 迁出", "household_id", "0050", home},
      {[&] { client::batch_move_dialog({.ws = *ws}, {person}); }, "批量迁入 / 迁出", "household_id", "0050",
       home},
      {[&] { client::open_grid_staff_dialog(*ws, grid, {}); }, "分配网格员", "user_id", "zhouclerk", clerk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString() + " " + c.key.toStdString());
    c.open();
    QDialog* d = dialog_titled(c.title);
    ASSERT_NE(d, nullptr);
    // The names follow a pattern that the forms must keep: the field is the key with "_pick"
    // added, and the entry inside it bears the key itself.
    auto* f = d->findChild<IdPickField*>(c.key + "_pick");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->entry()->objectName(), c.key);
    EXPECT_EQ(f->choose_button()->text(), "选择…");
    IdPicker* p = picker_of(f);
    ASSERT_NE(p, nullptr);
    search(p, c.search);
    // More than one match is allowed here, but row 0 is the one picked, so the wanted record has
    // to come first.
    ASSERT_GE(table_of(p)->rowCount(), 1);
    emit table_of(p)->row_opened(0);
    EXPECT_EQ(f->id(), c.id);
    d->close();
    // The next row may open a dialog with the same title, and dialog_titled looks by title; the
    // closed one gets time to go first.
    pump(20);
  }
}

TEST_F(IdPickTest, AnEmptyTargetSaysItMovesOut) {
  const auto home = household("0060", "周八");
  const auto person = resident("周八", home);
  client::batch_move_dialog({.ws = *ws}, {person});
  QDialog* d = dialog_titled("批量迁入 / 迁出");
  ASSERT_NE(d, nullptr);
  auto* f = d->findChild<IdPickField*>("household_id_pick");
  ASSERT_NE(f, nullptr);
  // Leaving this field empty has a meaning of its own, so it shows that instead of nothing.
  EXPECT_EQ(f->what(), "目标户籍户留空 = 迁出本村");
  EXPECT_EQ(typed(f, QString::number(home)), "0060 户主 周八");
  // A blank text counts as empty, so the note comes back after a household had been named.
  EXPECT_EQ(typed(f, " "), "目标户籍户留空 = 迁出本村");

  // The move dialog says the same; a picked resident is sent by id.
  client::move_resident_dialog({.ws = *ws});
  QDialog* move = dialog_titled("迁入 / 迁出");
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->findChild<IdPickField*>("household_id_pick")->what(), "目标户籍户留空 = 迁出本村");
  auto* who = move->findChild<IdPickField*>("resident_id_pick");
  // This resident has no card number, so that part is left out between the name and the household
  // number.
  EXPECT_EQ(typed(who, QString::number(person)), "周八 · 户号 0060");
  // The household field is still empty, so confirming moves the resident out.
  click(move, "确认");
  ASSERT_TRUE(closes(move)) << ui.last("error").toStdString();
  // The record is read back from the service: the resident was created in a household, so a null
  // household_id shows that the move was stored.
  EXPECT_TRUE(
      service.get("/api/residents/" + std::to_string(person), token).body["item"]["household_id"].is_null());
}

}  // namespace
}  // namespace tamsu::testing
