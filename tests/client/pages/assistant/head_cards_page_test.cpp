// The one-card page against a real service: the list with its count and the
// summary's state buttons that show their state, the sync with its question
// and its answer, a new record from a resident, editing and deleting with
// their refusals, the export, what a viewer gets, the page at the office's
// screen size; and the accounts on the resident card and in the dossier.
#include "client/pages/assistant/head_cards_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "api/util/xlsx_reader.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/assistant/head_card_forms.h"
#include "client/pages/household/household_dossier.h"
#include "client/pages/household/person_card.h"
#include "client/pages/household/resident_card.h"
#include "tests/client/support/page_harness.h"
#include "tests/helpers/import_files.h"

namespace tamsu::testing {
namespace {

using client::HeadCardsPage;
using Answer = client::UiPort::Answer;

// Records are seeded in two ways: through the service, which applies its own rules and defaults,
// or straight into the table for states and accounts in an older form.
class HeadCardsPageTest : public FormTest {
 protected:
  std::int64_t card(const json& body) { return created(service.post("/api/head-cards", body, token)); }
  // A record as an older version left it.
  void stored(const std::string& name, const std::string& status, const std::string& bank_account = "") {
    // card_no is left empty on purpose, so that an account given here is found in bank_account
    // alone.
    db::write(service.db(), [&](db::Connection& c) {
      c.exec("INSERT INTO head_onecards (head_name, status, card_no, bank_account) VALUES (%s, %s, '', %s)",
             {name, status, bank_account});
    });
  }
  static bool load(HeadCardsPage& page) {
    return wait_for(&page, &HeadCardsPage::loaded, [&] { page.load(); });
  }
  // The texts come in the order of the page's buttons, so a comparison checks the order of the
  // states too.
  static QStringList button_texts(const HeadCardsPage& page) {
    QStringList out;
    for (const QPushButton* b : page.status_buttons()) out << b->text();
    return out;
  }
  static QString cell(const HeadCardsPage& page, int row, int col) {
    return page.model()->index(row, col).data().toString();
  }
  // Reads one column from top to bottom, which checks the filter and the sorting in one
  // comparison.
  static QStringList column(const HeadCardsPage& page, int col) {
    QStringList out;
    for (int r = 0; r < page.model()->rowCount(); ++r) out << cell(page, r, col);
    return out;
  }
  std::unique_ptr<HeadCardsPage> open_page() {
    auto page = std::make_unique<HeadCardsPage>(*ws);
    page->resize(1100, 640);
    // An EXPECT is used because a gtest ASSERT can only stand in a function returning void, and
    // this one returns the page.
    EXPECT_TRUE(load(*page));
    return page;
  }
  // Asks the table itself, so a record made or deleted by mistake is noticed even if the page has
  // not reloaded.
  std::int64_t count_cards() {
    return db::read(service.db(), [](db::Connection& c) {
      return c.query_one("SELECT COUNT(*) AS n FROM head_onecards")->at("n").get<std::int64_t>();
    });
  }
};

TEST_F(HeadCardsPageTest, TheStatusButtonsShowTheirStateAndAnEmptyStateIsNormal) {
  // No state is given here, and the record counts as 正常 below.
  card({{"head_name", "赵一"}, {"group_name", "一组"}, {"card_no", "6217001"}, {"bank_name", "农商行"}});
  card({{"head_name", "钱二"}, {"group_name", "二组"}, {"status", "挂失"}});
  stored("孙三", "", "6228003");  // no state: 正常
  stored("李四", "未发卡");       // the old word for 未登记
  card(
      {{"head_name", "周五"}, {"status", "未登记"}, {"id_card", valid_id_card(5)}, {"phone", "13900005555"}});

  auto page = open_page();
  EXPECT_EQ(page->total_text(), "共 5 人");
  // 赵一 and 孙三 are 正常, 李四 and 周五 未登记, 钱二 挂失. The empty state and the old word have joined the named
  // ones and get no buttons of their own.
  EXPECT_EQ(button_texts(*page), (QStringList{"正常 2", "未登记 2", "挂失 1"}));
  // The record added last comes first, which the row numbers below rely on.
  EXPECT_EQ(column(*page, 2), (QStringList{"周五", "李四", "孙三", "钱二", "赵一"}));
  // The account from either column; the state as answered.
  EXPECT_EQ(cell(*page, 2, 5), "6228003");
  EXPECT_EQ(cell(*page, 2, 7), "正常");
  EXPECT_EQ(cell(*page, 1, 7), "未登记");
  EXPECT_EQ(cell(*page, 0, 3), QString::fromStdString(valid_id_card(5)));
  EXPECT_EQ(cell(*page, 4, 6), "农商行");
  auto* groups = page->findChild<QComboBox*>("group_name");
  // The entry for all groups and the two groups in use; records without a group add no entry.
  ASSERT_EQ(groups->count(), 3);
  EXPECT_EQ(groups->itemText(0), "全部小组");
  EXPECT_EQ(groups->itemText(2), "二组");

  // A state's button shows as many records as it says.
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { page->status_buttons()[1]->click(); }));
  EXPECT_EQ(page->findChild<QComboBox*>("status")->currentText(), "未登记");
  EXPECT_EQ(column(*page, 2), (QStringList{"周五", "李四"}));
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { page->status_buttons()[0]->click(); }));
  EXPECT_EQ(column(*page, 2), (QStringList{"孙三", "赵一"}));
  // The count and the buttons are the register's whatever the filter.
  EXPECT_EQ(page->total_text(), "共 5 人");

  // The group keeps its choice over a reload; a search narrows it further.
  groups->setCurrentIndex(groups->findText("一组"));
  // The first entry stands for every state and removes the filter left by the button.
  page->findChild<QComboBox*>("status")->setCurrentIndex(0);
  ASSERT_TRUE(load(*page));
  EXPECT_EQ(groups->currentText(), "一组");
  EXPECT_EQ(column(*page, 2), QStringList{"赵一"});
  page->findChild<QLineEdit*>("search")->setText(" 6217 ");
  // The search text is trimmed, and the state is missing from the parameters because none is
  // chosen. The parameters are read from the fields, so no reload is needed first.
  EXPECT_EQ(
      page->filter_params(),
      (client::Params{{"q", "6217"}, {"page_size", "500"}, {"online", "true"}, {"group_name", "一组"}}));

  // A jump from elsewhere brings its state.
  groups->setCurrentIndex(0);
  page->findChild<QLineEdit*>("search")->clear();
  // The jump both sets the state and starts the load.
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { page->apply_jump({{"status", "挂失"}}); }));
  EXPECT_EQ(column(*page, 2), QStringList{"钱二"});

  // What a summary with an unnamed state says.
  EXPECT_EQ(client::status_button_text({{"status", ""}, {"count", 3}}), "正常 3");
  EXPECT_EQ(client::status_button_text({{"count", 4}}), "正常 4");
}

TEST_F(HeadCardsPageTest, SyncAsksFirstThenSaysWhatItMadeAndReloads) {
  const auto hid =
      created(service.post("/api/households", {{"household_no", "H1"}, {"head_name", "王一"}}, token));
  created(service.post("/api/residents",
                       {{"name", "王一"}, {"household_id", hid}, {"id_card", valid_id_card(1)}}, token));
  created(service.post("/api/residents", {{"name", "王二"}, {"household_id", hid}}, token));
  auto page = open_page();
  EXPECT_EQ(page->total_text(), "共 0 人");
  // The buttons are made from the states found, so an empty register has none.
  EXPECT_TRUE(page->status_buttons().isEmpty());

  // The answer has to be queued before the press, since the question comes up during it.
  ui.answers = {Answer::no};
  press(*page, "sync");
  ASSERT_TRUE(ui.wait_messages(1));
  EXPECT_EQ(ui.messages[0].title, "确认");
  EXPECT_EQ(ui.messages[0].text,
            "按全部在世居民批量补建一卡通档案？\n（已有身份证/居民关联的会跳过，银行账号需自行填写）");
  // Time for a sync sent despite the no to create its records.
  pump(200);
  EXPECT_EQ(count_cards(), 0);

  ui.answers = {Answer::yes};
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { press(*page, "sync"); }));
  EXPECT_EQ(ui.messages.back().title, "完成");
  EXPECT_EQ(ui.messages.back().text, "新建 2 人，跳过 0 人");
  EXPECT_EQ(button_texts(*page), QStringList{"未登记 2"});
  // The sync fills in a bank name although the residents carry none.
  EXPECT_EQ(cell(*page, 0, 6), "农村信用社");

  ui.answers = {Answer::yes};
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { press(*page, "sync"); }));
  // 王二 has no identity number, so only the link to the resident keeps a second run from making a
  // duplicate.
  EXPECT_EQ(ui.messages.back().text, "新建 0 人，跳过 2 人");
}

TEST_F(HeadCardsPageTest, ANewRecordFromAResidentCarriesTheResidentAndTheAccount) {
  // The group hangs on the household and the household on the resident. The form must follow that
  // chain to show 三组, as the resident's own data do not name the group.
  const auto gid = created(service.post("/api/groups", {{"name", "三组"}}, token));
  const auto hid = created(service.post(
      "/api/households", {{"household_no", "H3"}, {"head_name", "陈大"}, {"group_id", gid}}, token));
  const std::string number = valid_id_card(7);
  const auto rid = created(service.post(
      "/api/residents",
      {{"name", "陈大"}, {"household_id", hid}, {"id_card", number}, {"phone", "13700007777"}}, token));
  auto page = open_page();

  press(*page, "add_from_resident");
  QDialog* picker = dialog_titled("从居民新增一卡通");
  ASSERT_NE(picker, nullptr);
  auto* found = field<QTableWidget>(picker, "pick_table");
  ASSERT_TRUE(wait_until([&] { return found->rowCount() == 1; }));
  EXPECT_EQ(found->item(0, 0)->text(),
            "[1] #" + QString::number(rid) + " 陈大 " + QString::fromStdString(number) + " 13700007777");
  // Without a selected row the picker only informs and stays open.
  click(picker, "选中并填写");
  EXPECT_EQ(ui.last("info"), "请先点选一行居民");
  found->selectRow(0);
  // The picker may be deleted as it closes, and the QPointer lets the wait below notice either
  // outcome.
  QPointer<QDialog> picking(picker);
  click(picker, "选中并填写");
  EXPECT_TRUE(wait_until([&] { return !picking || !picking->isVisible(); }));

  // The second form opens once a resident is taken, already filled with that resident's data and
  // the defaults for state and bank.
  QDialog* form = dialog_titled("新增一卡通");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "head_name")->text(), "陈大");
  EXPECT_EQ(field<QLineEdit>(form, "id_card")->text(), QString::fromStdString(number));
  EXPECT_EQ(field<QLineEdit>(form, "group_name")->text(), "三组");
  EXPECT_EQ(field<QLineEdit>(form, "status")->text(), "正常");
  EXPECT_EQ(field<QLineEdit>(form, "bank_name")->text(), "农村信用社");
  EXPECT_EQ(field<QLineEdit>(form, "household_id")->text(), QString::number(hid));
  EXPECT_EQ(field<QLineEdit>(form, "resident_id")->text(), QString::number(rid));
  set_text(form, "card_no", "6217000012345678");
  QPointer<QDialog> filling(form);
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { click(form, "保存"); }));
  EXPECT_TRUE(!filling || !filling->isVisible());
  // Read from the table, since the page shows one account column and cannot tell which of the two
  // stored columns holds the number.
  const auto row = db::read(service.db(), [](db::Connection& c) {
    return *c.query_one("SELECT resident_id, household_id, card_no, bank_account, status FROM head_onecards");
  });
  // The one number typed is written to card_no and bank_account alike.
  EXPECT_EQ(row, (json{{"resident_id", rid},
                       {"household_id", hid},
                       {"card_no", "6217000012345678"},
                       {"bank_account", "6217000012345678"},
                       {"status", "正常"}}));
  EXPECT_EQ(cell(*page, 0, 5), "6217000012345678");
}

TEST_F(HeadCardsPageTest, EditingAndDeletingNeedARowAndSayTheRefusals) {
  card({{"head_name", "甲"}, {"card_no", "111"}});
  stored("乙", "正常", "222");  // the account in bank_account only
  auto page = open_page();

  // Nothing is selected after a load, so both buttons have to ask for a row first.
  press(*page, "edit");
  EXPECT_EQ(ui.last("info"), "请先选择一条记录");
  press(*page, "delete");
  EXPECT_EQ(ui.last("info"), "请先选择一条记录");

  // 乙 was stored last and is therefore row 0.
  page->table()->selectRow(0);
  press(*page, "edit");
  QDialog* form = dialog_titled("编辑一卡通");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "head_name")->text(), "乙");
  // The form falls back on bank_account when card_no is empty.
  EXPECT_EQ(field<QLineEdit>(form, "card_no")->text(), "222");
  set_text(form, "head_name", "");
  // The name and the number fields are checked before sending, so these errors are there right
  // after the click.
  click(form, "保存");
  EXPECT_EQ(ui.last("error"), "请填写姓名");
  set_text(form, "head_name", "乙");
  set_text(form, "resident_id", "abc");
  click(form, "保存");
  EXPECT_EQ(ui.last("error"), "「关联居民ID」请填写整数：abc");
  // Emptied again, so that the next try gets past the form's own checks and reaches the service.
  set_text(form, "resident_id", "");
  // 111 is already the account of 甲. The refusal comes with the service's answer, so it is waited
  // for, and the form keeps its input.
  set_text(form, "card_no", "111");
  click(form, "保存");
  ASSERT_TRUE(wait_until([&] { return ui.last("error") == "该银行账号已存在"; }));
  EXPECT_TRUE(form->isVisible());
  set_text(form, "status", "冻结");
  // The account is made free of conflict here, which leaves the state as the only thing to refuse.
  set_text(form, "card_no", "333");
  click(form, "保存");
  ASSERT_TRUE(wait_until([&] { return ui.last("error") == "状态须为：正常/未登记/挂失/注销"; }));
  // An empty state is accepted and ends up as 正常.
  set_text(form, "status", "");
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { click(form, "保存"); }));
  EXPECT_EQ(cell(*page, 0, 5), "333");
  EXPECT_EQ(cell(*page, 0, 7), "正常");

  // A double click opens the same form.
  open_row(page->table(), 1);
  QDialog* other = dialog_titled("编辑一卡通");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(field<QLineEdit>(other, "head_name")->text(), "甲");
  other->close();

  // The reload after the save cleared nothing the test may rely on, so the row to delete is
  // selected explicitly.
  page->table()->selectRow(1);
  ui.answers = {Answer::no};
  press(*page, "delete");
  ASSERT_TRUE(wait_until([&] { return ui.last("ask") == "删除一卡通「甲」？"; }));
  // After a no both records must still be in the table once a stray request has had time to run.
  pump(100);
  EXPECT_EQ(count_cards(), 2);
  ui.answers = {Answer::yes};
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { press(*page, "delete"); }));
  EXPECT_EQ(column(*page, 2), QStringList{"乙"});
}

TEST_F(HeadCardsPageTest, TheExportSavesTheFilteredRecords) {
  card({{"head_name", "甲"}, {"card_no", "111"}, {"status", "挂失"}});
  card({{"head_name", "乙"}, {"card_no", "222"}});
  auto page = open_page();
  QTemporaryDir dir;
  const QString path = dir.filePath("一卡通.xlsx");
  // The filter is set but the page is not reloaded: the export goes by the fields as they stand,
  // not by the rows on show.
  page->findChild<QComboBox*>("status")->setCurrentText("挂失");
  ui.save_names = {path};
  press(*page, "export");
  // Waits for whatever message comes, so that a wrong one is reported with its text by the next
  // check.
  ASSERT_TRUE(wait_until([&] { return !ui.last("info").isEmpty(); }));
  EXPECT_EQ(ui.last("info"), "已导出：" + path);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const xlsx::Sheet sheet = xlsx::Reader(saved.readAll().toStdString()).read_sheet(0);
  // Two rows stand above the single exported record, so 甲 is in the row with index 2 and 乙 has
  // been left out.
  ASSERT_EQ(sheet.row_count(), 3u);
  EXPECT_EQ(sheet.at(2, 2).text(), "甲");
}

TEST_F(HeadCardsPageTest, TheComparisonImportReplacesTheRegisterAndReloadsThePage) {
  // This record is not in the file, so the import has to delete it.
  card({{"head_name", "旧"}, {"card_no", "999"}});
  auto page = open_page();
  QTemporaryDir dir;
  const QString path = dir.filePath("一卡通.xlsx");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const std::string bytes =
      filled_template(service, token, "head_onecards",
                      {{{"head_name", "新甲"}, {"id_card", valid_id_card(11)}, {"card_no", "6217011"}},
                       {{"head_name", "新乙"}, {"id_card", valid_id_card(12)}, {"status", "未发卡"}}});
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  // The bytes must be on disk before the page opens the file.
  f.close();
  // The answers are used in order: the first question gets a no, and the comparison result, which
  // is the second message, a yes.
  ui.answers = {Answer::no, Answer::yes};
  ui.open_names = {path};
  ASSERT_TRUE(wait_for(page.get(), &HeadCardsPage::loaded, [&] { press(*page, "compare_import"); }));
  ASSERT_GE(ui.messages.size(), 3u);
  EXPECT_TRUE(ui.messages[1].text.startsWith("「一卡通」对比结果\n文件 2 行 / 库中 1 行"))
      << ui.messages[1].text.toStdString();
  EXPECT_EQ(ui.messages[2].text, "已删除 1 条，写入 2 条");
  EXPECT_EQ(column(*page, 2), (QStringList{"新乙", "新甲"}));
  // The file's old word 未发卡 has become 未登记, and the row without a state counts as 正常.
  EXPECT_EQ(button_texts(*page), (QStringList{"正常 1", "未登记 1"}));
}

TEST_F(HeadCardsPageTest, AViewerGetsNoWriteButtonsAndAReadOnlyForm) {
  card({{"head_name", "甲"}, {"id_card", valid_id_card(3)}, {"phone", "13900003333"}});
  StubWorkspace viewer(sign_in_as(service, "viewer"));
  HeadCardsPage page(viewer);
  ASSERT_TRUE(load(page));
  for (const char* name : {"compare_import", "sync", "add_from_resident", "edit", "delete"})
    EXPECT_EQ(page.findChild<QPushButton*>(name), nullptr) << name;
  for (const char* name : {"query", "export"}) EXPECT_NE(page.findChild<QPushButton*>(name), nullptr) << name;
  const QString number = QString::fromStdString(valid_id_card(3));
  // Four characters stay at each end and ten stars replace the middle, so the length is still 18.
  EXPECT_EQ(cell(page, 0, 3), number.left(4) + QString(10, '*') + number.right(4));
  // The phone keeps its first three and last four digits.
  EXPECT_EQ(cell(page, 0, 4), "139****3333");
  open_row(page.table(), 0);
  QDialog* form = dialog_titled("编辑一卡通");
  ASSERT_NE(form, nullptr);
  // A viewer may open the form to read it, but the fields take no input.
  EXPECT_TRUE(field<QLineEdit>(form, "head_name")->isReadOnly());
  // The save button may exist in the form as long as it is hidden, so its visibility is checked
  // and not its absence.
  for (const QPushButton* b : form->findChildren<QPushButton*>())
    EXPECT_FALSE(b->text() == "保存" && b->isVisible());
}

TEST_F(HeadCardsPageTest, EveryButtonFitsBesideTheSidebarOfA1280WideWindow) {
  HeadCardsPage page(*ws);
  // 1280 less the 176-px sidebar and its 3-px edge.
  page.resize(1280 - 179, 720 - 120);
  page.show();
  pump(50);
  // If the layout needed more than this width, the page could not be shrunk to fit beside the
  // sidebar.
  EXPECT_LE(page.minimumSizeHint().width(), page.width());
  for (QPushButton* b : page.findChildren<QPushButton*>()) {
    // A button's position is relative to its own parent, so it is mapped to the page before the
    // comparison.
    const QRect r(b->mapTo(&page, QPoint(0, 0)), b->size());
    EXPECT_TRUE(page.rect().contains(r)) << b->text().toStdString();
    // A button inside the page may still be squeezed; below its size hint its text would be cut
    // off.
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
  }
}

TEST_F(HeadCardsPageTest, TheResidentCardAndTheDossierShowTheAccounts) {
  const auto hid =
      created(service.post("/api/households", {{"household_no", "H9"}, {"head_name", "刘大"}}, token));
  const std::string wife_number = valid_id_card(9);
  // The head has no identity number, so the record's resident_id is the only way to find his
  // account.
  const auto head = created(
      service.post("/api/residents", {{"name", "刘大"}, {"household_id", hid}, {"relation", "户主"}}, token));
  created(service.post(
      "/api/residents",
      {{"name", "刘妻"}, {"household_id", hid}, {"relation", "妻"}, {"id_card", wife_number}}, token));
  // The head's record is linked to him; the wife's is known by her number.
  card({{"head_name", "刘大"},
        {"resident_id", head},
        {"household_id", hid},
        {"card_no", "6217111"},
        {"bank_name", "邮储银行"},
        {"status", "挂失"}});
  card({{"head_name", "刘妻"}, {"id_card", wife_number}, {"household_id", hid}, {"card_no", "6217222"}});

  // Collects the values of all chips under a widget, at whatever depth they sit.
  const auto chips = [](QWidget* w) {
    QStringList out;
    for (const client::Chip* c : w->findChildren<client::Chip*>()) out << c->value();
    return out;
  };
  client::HouseholdDossier* dossier = client::show_household_dossier(*ws, hid);
  QPointer<client::HouseholdDossier> alive(dossier);
  // The wait runs the event loop, during which the window could go away; the QPointer is tested
  // before each use.
  ASSERT_TRUE(wait_until([&] { return alive && alive->settled(); }));
  const auto cards = dossier->members_grid()->cards();
  ASSERT_EQ(cards.size(), 2);
  // Each account is looked for on its own member's card, the head's first, so swapped accounts
  // would fail.
  EXPECT_TRUE(chips(cards[0]).contains("6217111"));
  EXPECT_TRUE(chips(cards[1]).contains("6217222"));
  dossier->window()->close();

  client::ResidentCard* card_window = client::show_resident_card(*ws, head);
  QPointer<client::ResidentCard> card_alive(card_window);
  ASSERT_TRUE(wait_until([&] { return card_alive && card_alive->settled(); }));
  QStringList lines;
  // The labels are gathered from all chunks, since the test does not depend on which of them holds
  // the account.
  for (const QWidget* chunk : card_window->chunks())
    for (const QLabel* l : chunk->findChildren<QLabel*>()) lines << l->text();
  EXPECT_TRUE(lines.contains("一卡通"));
  EXPECT_TRUE(lines.contains("开户行：邮储银行"));
  EXPECT_TRUE(lines.contains("状态：挂失"));
  // The number itself is a chip and not a plain label, so it is searched for in the whole window.
  EXPECT_TRUE(chips(card_window->window()).contains("6217111"));
}

}  // namespace
}  // namespace tamsu::testing
