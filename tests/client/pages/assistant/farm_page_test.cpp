// The farm page against a real service: the table's ditto rows, the row
// operations and their refusals, the group fills, the import, the clearing
// with its word, the exports and the summaries; and, without a service, the
// number format and the table rows of an answer.
#include "client/pages/assistant/farm_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include "api/util/xlsx_reader.h"
#include "client/core/api.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::FarmPage;
using client::FarmRow;

// Trailing zeros are dropped after rounding: 0.0000004 becomes 0 and 0.0000006 becomes 0.000001.
// Text holding a number is read as one, other text and null give 0, and a negative zero loses its
// sign.
TEST(FarmRowsRule, AreasShowWithAtMostSixDecimals) {
  const std::vector<std::pair<QJsonValue, QString>> cases = {
      {1.5, "1.5"},           {2.0, "2"},
      {1.0 / 3, "0.333333"},  {QJsonValue("1.50"), "1.5"},
      {QJsonValue("x"), "0"}, {QJsonValue(), "0"},
      {1e-13, "0"},           {-0.0, "0"},
      {-2.25, "-2.25"},       {1234567.5, "1234567.5"},
      {0.0000004, "0"},       {0.0000006, "0.000001"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(client::farm_fmt(value), text) << QJsonDocument(QJsonArray{value}).toJson().toStdString();
}

// The plantings are keyed by the plot's id written as text. Plot 7 has two, plot 8 has no entry
// and plot 9 has one, which makes 2 + 1 + 1 = 4 table rows.
TEST(FarmRowsRule, ASplitPlotsLaterRowsAreDittoed) {
  const QJsonObject answer = QJsonDocument::fromJson(R"({
    "items": [
      {"id": 7, "group_name": "1组", "household": "张家", "id_card": "430124198001011234",
       "land_area": 3, "split_area": 3, "left_area": 0},
      {"id": 8, "group_name": "1组", "household": "李家", "id_card": "", "land_area": 2.5, "split_area": 0},
      {"id": 9, "group_name": "2组", "household": "王家", "id_card": "", "land_area": 4, "split_area": 1,
       "left_area": 3}
    ],
    "plantings": {
      "7": [{"id": 21, "planter_name": "张三", "area": 1.5, "early_rice": 1.5, "middle_rice": 0,
             "late_rice": 1.5, "ratoon_rice": 0},
            {"id": 22, "planter_name": "大户刘", "area": 1.5, "early_rice": 0, "middle_rice": 1.5,
             "late_rice": 0, "ratoon_rice": 0.75}],
      "9": [{"id": 30, "planter_name": "", "area": 1, "early_rice": 0, "middle_rice": 0, "late_rice": 0,
             "ratoon_rice": 0}]
    },
    "filters": {"group_name": "1组"}})")
                                 .object();
  const QList<FarmRow> rows = client::farm_rows(answer);
  ASSERT_EQ(rows.size(), 4);
  // On a split plot the sixth cell is the row's own area, 1.5, and not the plot's split_area of 3.
  EXPECT_EQ(rows[0].cells, (QStringList{"7", "1组", "张家", "430124198001011234", "3", "1.5", "0", "张三",
                                        "1.5", "1.5", "0", "1.5", "0"}));
  // A later row leaves the id blank, dittoes the group, identity number and land, and puts a dash
  // for the area left, so the plot's figures are not read a second time.
  EXPECT_EQ(rows[1].cells, (QStringList{"", "〃", "张家 拆", "〃", "〃", "1.5", "—", "大户刘", "1.5", "0",
                                        "1.5", "0", "0.75"}));
  // The first row is marked as well, since operations on a whole household have to recognise a
  // split plot from either row.
  EXPECT_TRUE(rows[0].multi && rows[1].multi);
  // The visible id is blank on a dittoed row, so the row is told apart by its planting id.
  EXPECT_EQ(rows[1].planting_id, 22);
  // Without rows: no planter, no row area, and the left area reckoned when
  // the answer has none.
  EXPECT_EQ(rows[2].cells,
            (QStringList{"8", "1组", "李家", "", "2.5", "0", "2.5", "", "", "0", "0", "0", "0"}));
  // Zero stands for a plot without a planting. Its area left was reckoned as 2.5 - 0 = 2.5.
  EXPECT_EQ(rows[2].planting_id, 0);
  // One row only: nothing dittoed, not split.
  EXPECT_EQ(rows[3].cells, (QStringList{"9", "2组", "王家", "", "4", "1", "3", "", "1", "0", "0", "0", "0"}));
  EXPECT_FALSE(rows[3].multi);
  // Land is summed over plots and not over table rows: 3 + 2.5 + 4 = 9.5, with the split plot
  // counted once. The group in front comes from the answer's filters.
  EXPECT_EQ(client::farm_summary_line(answer),
            "1组 · 3 户 · 耕地 9.5 亩　｜　双击编辑；+拆分耕地；表头全种按组一键填稻作");
  // The entries that stand for no choice become an empty parameter; a real group is sent without
  // its surrounding spaces.
  EXPECT_EQ(client::farm_group_param("请选择组别"), "");
  EXPECT_EQ(client::farm_group_param("全部组别"), "");
  EXPECT_EQ(client::farm_group_param(" 2组 "), "2组");
  EXPECT_EQ(client::farm_village_param("全部村"), "");
}

class FarmPageTest : public FormTest {
 protected:
  // Writes the plot straight into the table and returns its id. No planting is made, so a new plot
  // starts out unsplit and without a planter.
  std::int64_t plot(const std::string& group, const std::string& household, double land,
                    const std::string& village = "东村") {
    return db::write(service.db(), [&](db::Connection& c) {
      return c
          .exec("INSERT INTO farm_plots (village, group_name, household, land_area) VALUES (%s, %s, %s, %s)",
                {village, group, household, land})
          .lastrowid;
    });
  }
  // Counts in the database itself, which shows whether a request changed anything whatever the
  // page displays.
  std::int64_t count(const std::string& table) {
    return db::read(service.db(), [&](db::Connection& c) {
      return c.query_one("SELECT COUNT(*) AS n FROM " + table)->at("n").get<std::int64_t>();
    });
  }
  // The load is started inside wait_for, so the signal cannot come before someone waits for it.
  static bool load(FarmPage& page) {
    return wait_for(&page, &FarmPage::loaded, [&] { page.load(); });
  }
  // Columns go by number, in the order of farm_rows' cells: 2 is the household, 7 the planter, 8
  // the row's area, 9 to 12 the four rice crops.
  static QString cell(FarmPage& page, int row, int column) {
    return page.model()->index(row, column).data().toString();
  }
  // Clicks a page button and waits for the reload it leads to.
  static bool press_and_reload(FarmPage& page, const QString& name) {
    return wait_for(&page, &FarmPage::loaded, [&] { press(page, name); });
  }
  // The page is built on a reference to the workspace, which therefore has to outlive the returned
  // page.
  std::unique_ptr<FarmPage> page_of(client::Workspace& w) {
    auto p = std::make_unique<FarmPage>(w);
    p->resize(1100, 640);
    p->show();
    return p;
  }
};

TEST_F(FarmPageTest, ASplitPlotShowsItsSecondRowAsADitto) {
  const auto split = plot("1组", "张家", 3);
  ASSERT_EQ(service.post("/api/farm/plots/" + std::to_string(split) + "/split", json::object(), token).status,
            200);
  plot("1组", "李家", 2);
  plot("2组", "王家", 1, "西村");
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  // Only the first group is loaded: two rows for 张家 and one for 李家. 王家 belongs to 2组 and is
  // absent.
  ASSERT_EQ(page->model()->rowCount(), 3);
  EXPECT_EQ(page->model()->headerData(8, Qt::Horizontal).toString(), "本行面积");
  EXPECT_EQ(cell(*page, 0, 0), QString::number(split));
  // The split shared the 3 evenly, so each of the two rows has 1.5.
  EXPECT_EQ(cell(*page, 0, 5), "1.5");
  EXPECT_EQ(cell(*page, 1, 0), "");
  EXPECT_EQ(cell(*page, 1, 1), "〃");
  EXPECT_EQ(cell(*page, 1, 2), "张家 拆");
  EXPECT_EQ(cell(*page, 1, 3), "〃");
  EXPECT_EQ(cell(*page, 1, 4), "〃");
  EXPECT_EQ(cell(*page, 1, 6), "—");
  EXPECT_EQ(cell(*page, 1, 8), "1.5");
  // 3 + 2 = 5 for two households, although the table has three rows.
  EXPECT_EQ(page->summary_line()->text(),
            "1组 · 2 户 · 耕地 5 亩　｜　双击编辑；+拆分耕地；表头全种按组一键填稻作");
  EXPECT_EQ(page->village_choice()->count(), 3);  // 全部村, 东村, 西村
  EXPECT_EQ(page->group_choice()->currentText(), "1组");

  // Another group is chosen and loaded.
  page->group_choice()->setCurrentText("2组");
  // Setting the text does not stand for a user's choice here, so the load is asked for explicitly.
  ASSERT_TRUE(load(*page));
  ASSERT_EQ(page->model()->rowCount(), 1);
  EXPECT_EQ(cell(*page, 0, 2), "王家");
  // Another village shows its own first group.
  page->group_choice()->setCurrentText("1组");
  ASSERT_TRUE(wait_for(page.get(), &FarmPage::loaded, [&] {
    page->village_choice()->setCurrentText("西村");
    // A combo box emits activated for a user's choice only, not for setCurrentText, so the test
    // emits it.
    emit page->village_choice()->activated(page->village_choice()->currentIndex());
  }));
  EXPECT_EQ(page->group_choice()->currentText(), "2组");
  EXPECT_EQ(page->group_choice()->count(), 1);
  ASSERT_EQ(page->model()->rowCount(), 1);
  EXPECT_EQ(cell(*page, 0, 2), "王家");
}

TEST_F(FarmPageTest, SameAsHouseholdIsRefusedOnASplitPlot) {
  const auto split = plot("1组", "张家", 3);
  service.post("/api/farm/plots/" + std::to_string(split) + "/split", json::object(), token);
  plot("1组", "李家", 2);
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  press(*page, "same_as_household");
  EXPECT_EQ(ui.last("info"), "请先选择一行");
  // Row 1 is the dittoed second row of 张家. The refusal must work from there too, not just from the
  // plot's first row.
  select_rows(page->table(), {1});
  press(*page, "same_as_household");
  EXPECT_EQ(ui.last("info"), "该户已拆分多行，请双击各行分别填写种植人");
  // No reply is outstanding: the page refused by itself and asked the service nothing.
  EXPECT_EQ(client::api().pending_replies(), 0);

  select_rows(page->table(), {2});
  ASSERT_TRUE(press_and_reload(*page, "same_as_household"));
  // The household becomes the planter and its whole land of 2 the row's area.
  EXPECT_EQ(cell(*page, 2, 7), "李家");
  EXPECT_EQ(cell(*page, 2, 8), "2");
}

TEST_F(FarmPageTest, AGroupFillWithoutAGroupSendsNothing) {
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  // Without plots there is no group to preselect, so the choice rests on its placeholder.
  EXPECT_EQ(page->group_choice()->currentText(), "请选择组别");
  const auto logs = count("op_logs");
  for (const char* name : {"fill_early_rice", "fill_ratoon_rice", "fill_empty_planters"}) {
    // All three buttons give the same text, so the number of messages is compared; the last
    // message alone could be one from the round before.
    const auto messages = ui.messages.size();
    press(*page, name);
    ASSERT_EQ(ui.messages.size(), messages + 1) << name;
    EXPECT_EQ(ui.messages.back().text, "请先选择组别") << name;
    EXPECT_EQ(client::api().pending_replies(), 0) << name;
  }
  // Gives a request sent by mistake the time to reach the service and leave a log entry before the
  // count is compared.
  pump(100);
  EXPECT_EQ(count("op_logs"), logs);
}

TEST_F(FarmPageTest, ACropFillAsksThenFillsTheGroup) {
  // Neither plot has a planting yet, so the fill has to make the rows as well as set the crop.
  plot("3组", "甲户", 2);
  plot("3组", "乙户", 1.5);
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  // No answer is queued for the question here, and the fill goes ahead.
  ASSERT_TRUE(press_and_reload(*page, "fill_late_rice"));
  EXPECT_EQ(ui.last("ask"), "将本组所有行「晚稻」设为各行面积？");
  EXPECT_EQ(ui.last("info"), "本组「晚稻」全种：已更新 2 条");
  // 乙 comes before 甲 in text order.
  EXPECT_EQ(cell(*page, 0, 11), "1.5");
  EXPECT_EQ(cell(*page, 1, 11), "2");
  // The row made by the fill names the household as its planter.
  EXPECT_EQ(cell(*page, 0, 7), "乙户");

  // A no to the question sends nothing.
  ui.answers.push_back(client::UiPort::Answer::no);
  press(*page, "fill_early_rice");
  // Any reload would have run by now, so the 0 checked below is a crop that was left alone.
  pump(100);
  EXPECT_EQ(cell(*page, 0, 9), "0");
  EXPECT_EQ(client::api().pending_replies(), 0);
}

TEST_F(FarmPageTest, ALargeGrowerTakesTheUnsplitPlots) {
  plot("1组", "甲户", 2);
  plot("1组", "乙户", 1);
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  press(*page, "fill_big_planter");
  QDialog* d = dialog_titled("种田大户批量填");
  ASSERT_NE(d, nullptr);
  // An empty name is refused and the dialog stays open for the next try.
  click(d, "确定");
  EXPECT_EQ(ui.last("info"), "请填写大户姓名");
  set_text(d, "planter_name", " 刘大户 ");
  // The dialog may be deleted when it closes. The QPointer then turns null, whereas d would
  // dangle.
  QPointer<QDialog> form(d);
  ASSERT_TRUE(wait_for(page.get(), &FarmPage::loaded, [&] { click(d, "确定"); }));
  EXPECT_TRUE(!form || !form->isVisible());
  EXPECT_EQ(ui.last("info"), "已填 2 户");
  // The spaces typed around the name are gone from the stored planter.
  EXPECT_EQ(cell(*page, 0, 7), "刘大户");
  EXPECT_EQ(cell(*page, 1, 7), "刘大户");
}

TEST_F(FarmPageTest, ARowIsEditedAddedAndDeleted) {
  plot("1组", "李家", 4);
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  open_row(page->table(), 0);
  QDialog* d = dialog_titled("编辑 · 李家");
  ASSERT_NE(d, nullptr);
  // The plot has no planting yet, so the form proposes the household as planter and the full land
  // of 4 as the area.
  EXPECT_EQ(field<QLineEdit>(d, "planter_name")->text(), "李家");
  EXPECT_EQ(field<QLineEdit>(d, "area")->text(), "4");
  // The text is refused with the typed word in the message, and the form keeps the rest for
  // another try.
  set_text(d, "early_rice", "abc");
  click(d, "保存");
  EXPECT_TRUE(ui.last("error").contains("abc"));
  EXPECT_TRUE(d->isVisible());
  set_text(d, "early_rice", "4");
  // Two crops of 4 each are accepted on an area of 4: every crop is held against the land
  // separately and they are not added up.
  set_text(d, "late_rice", "4");
  QPointer<QDialog> form(d);
  ASSERT_TRUE(wait_for(page.get(), &FarmPage::loaded, [&] { click(d, "保存"); }));
  EXPECT_TRUE(!form || !form->isVisible());
  EXPECT_EQ(cell(*page, 0, 9), "4");
  EXPECT_EQ(cell(*page, 0, 11), "4");

  // 加行+ halves the one row; 编辑行 opens the chosen row of the two.
  select_rows(page->table(), {0});
  ASSERT_TRUE(press_and_reload(*page, "add_row"));
  ASSERT_EQ(page->model()->rowCount(), 2);
  EXPECT_EQ(cell(*page, 1, 2), "李家 拆");
  // Both rows open under the same title, so the area of 2 and the empty planter are what show that
  // the second row was opened.
  select_rows(page->table(), {1});
  press(*page, "edit_row");
  d = dialog_titled("编辑 · 李家");
  ASSERT_NE(d, nullptr);
  bool several = false;
  // The form for a plot with several rows labels the area differently, since it is then a share of
  // the land.
  for (auto* label : d->findChildren<QLabel*>()) several = several || label->text() == "本行分解面积*";
  EXPECT_TRUE(several);
  EXPECT_EQ(field<QLineEdit>(d, "area")->text(), "2");
  EXPECT_EQ(field<QLineEdit>(d, "planter_name")->text(), "");
  // The other row holds 2 of the 4, which leaves 2 for this one; 3 would bring the sum to 5.
  set_text(d, "area", "3");
  click(d, "保存");
  EXPECT_TRUE(wait_until([&] { return ui.last("error") == "分解合计将超过耕地（剩余 2，户耕地总数不变）"; }));
  EXPECT_TRUE(d->isVisible());
  d->close();

  // 删行− asks, then the row left takes the whole land again.
  select_rows(page->table(), {1});
  ASSERT_TRUE(press_and_reload(*page, "delete_row"));
  EXPECT_EQ(ui.last("ask"), "删除本行种植记录？");
  ASSERT_EQ(page->model()->rowCount(), 1);
  // The single row goes from 2 back to 4, so no land is left unassigned by the deletion.
  EXPECT_EQ(cell(*page, 0, 8), "4");
}

TEST_F(FarmPageTest, AWrongClearWordIsRefusedHere) {
  const auto a = plot("1组", "张家", 3);
  // The split alone creates two plantings, which are what the clearing is to remove.
  service.post("/api/farm/plots/" + std::to_string(a) + "/split", json::object(), token);
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  press(*page, "clear");
  QDialog* d = dialog_titled("清空种田数据");
  ASSERT_NE(d, nullptr);
  // Nothing, a space between the characters and a longer text are all refused: the word has to
  // match exactly, and no request leaves the page before it does.
  for (const QString& word : {QString(""), QString("清 空"), QString("清空吧")}) {
    set_text(d, "confirm_text", word);
    click(d, "确认清空");
    EXPECT_EQ(ui.last("info"), "请输入「清空」二字确认");
    EXPECT_EQ(client::api().pending_replies(), 0);
  }
  // The three refused tries have deleted nothing.
  EXPECT_EQ(count("farm_plantings"), 2);
  set_text(d, "confirm_text", "清空");
  ASSERT_TRUE(wait_for(page.get(), &FarmPage::loaded, [&] { click(d, "确认清空"); }));
  EXPECT_EQ(ui.last("info"), "已清空种植与稻作 2 条，户耕地仍保留 1 户");
  EXPECT_EQ(count("farm_plots"), 1);
  // The plot outlives its plantings, so the split household shrinks to one plain row.
  EXPECT_EQ(page->model()->rowCount(), 1);
}

TEST_F(FarmPageTest, ImportExportAndSummaries) {
  QTemporaryDir dir;
  const QString csv = dir.filePath("耕地.csv");
  {
    // The file lives in its own block, so it is flushed and closed before the import reads it.
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("村,组,户,耕地数量\n东村,5组,赵家,2.5\n东村,5组,钱家,1\n");
  }
  auto page = page_of(*ws);
  ASSERT_TRUE(load(*page));
  // The name is queued before the press, because the page asks for a file as soon as the button is
  // clicked.
  ui.open_names.push_back(csv);
  ASSERT_TRUE(press_and_reload(*page, "import"));
  EXPECT_EQ(ui.last("info"), "新增 2 户，更新 0 户");
  EXPECT_EQ(page->model()->rowCount(), 2);

  const QString out = dir.filePath("明细.xlsx");
  ui.save_names.push_back(out);
  press(*page, "export_all");
  ASSERT_TRUE(wait_until([&] { return ui.last("info") == "已导出：" + out; }));
  QFile saved(out);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const auto sheet = xlsx::Reader(saved.readAll().toStdString()).read_sheet(0);
  // One heading row and two households. Row 1 is the first household and column 4 its land, as in
  // the page's table.
  EXPECT_EQ(sheet.row_count(), 3u);
  EXPECT_EQ(sheet.at(1, 4).text(), "2.5");

  press(*page, "village_group_summary");
  QDialog* s = dialog_titled("村组汇总");
  ASSERT_NE(s, nullptr);
  auto* table = s->findChild<client::ListTable*>("summary_table");
  ASSERT_NE(table, nullptr);
  // Both households are in 5组 of 东村, so the summary has a single row with 2.5 + 1 = 3.5.
  ASSERT_EQ(table->model()->rowCount(), 1);
  EXPECT_EQ(table->model()->index(0, 3).data().toString(), "3.5");
  EXPECT_EQ(s->findChild<QLabel*>("summary_total")->text(), "合计：1 组 · 2 户 · 耕地 3.5 亩");
  s->close();

  press(*page, "analysis");
  QDialog* a = dialog_titled("种田数据分析");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->findChild<QLabel*>("analysis_line_0")->text(), "户数：2");
  // The import brought land but no plantings, so the whole 3.5 is still undivided.
  EXPECT_EQ(a->findChild<QLabel*>("analysis_line_3")->text(), "未分解：3.5 亩");
  a->close();

  // The summary by planter needs planters. This fill gives each household's plot one, hence the
  // two people below.
  ASSERT_TRUE(wait_for(page.get(), &FarmPage::loaded, [&] { press(*page, "fill_empty_planters"); }));
  press(*page, "planter_summary");
  QDialog* p = dialog_titled("种植人汇总");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->findChild<client::ListTable*>("summary_table")->model()->rowCount(), 2);
  EXPECT_EQ(p->findChild<QLabel*>("summary_total")->text(), "合计：2 人 · 面积 3.5 亩");
  p->close();
}

TEST_F(FarmPageTest, AViewerGetsNoWriteButtons) {
  plot("1组", "张家", 3);
  StubWorkspace viewer(sign_in_as(service, "viewer"));
  auto page = page_of(viewer);
  ASSERT_TRUE(load(*page));
  EXPECT_EQ(page->model()->rowCount(), 1);
  // For a viewer the buttons are not built at all, so the lookup gives null instead of a disabled
  // button.
  for (const char* name : {"import", "clear", "fill_early_rice", "edit_row", "same_as_household", "add_row",
                           "delete_row", "fill_big_planter"})
    EXPECT_EQ(page->findChild<QPushButton*>(name), nullptr) << name;
  EXPECT_NE(page->findChild<QPushButton*>("export_all"), nullptr);
  // A double click must not get round the missing edit button; nothing is sent after it.
  open_row(page->table(), 0);
  pump(100);
  EXPECT_EQ(client::api().pending_replies(), 0);
}

}  // namespace
}  // namespace tamsu::testing
