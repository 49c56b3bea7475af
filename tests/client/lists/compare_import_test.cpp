// "对比导入" on the list tabs against a real service: who gets the button,
// the template download, the comparison's counts in the confirmation, the
// replacement and its failures, and the list loaded again afterwards.
#include "client/lists/compare_import.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "api/util/xlsx_reader.h"
#include "client/app/page_table.h"
#include "client/lists/list_tab.h"
#include "tests/client/support/form_harness.h"
#include "tests/helpers/import_files.h"

namespace tamsu::testing {
namespace {

using client::ListTab;
using Answer = client::UiPort::Answer;

// Runs the import flow with scripted dialogs. A test fills ui.answers, ui.open_names and
// ui.save_names before the click that uses them, then reads from ui.messages what was shown.
// Questions are recorded there as well as notices, so the numbers given to wait_messages include
// both.
class CompareImportTab : public ClientTest {
 protected:
  std::string admin = service.admin_token();
  QTemporaryDir dir;

  std::unique_ptr<ListTab> open_tab(const QString& kind, const std::string& role = "admin") {
    // The tab is handed a reference to its workspace, so the fixture keeps the workspace: it
    // outlives the tab, which is a local of the test body. Each one sits behind its own pointer
    // and does not move when a second tab makes the vector grow.
    workspaces_.push_back(std::make_unique<StubWorkspace>(sign_in_as(service, role)));
    auto tab = std::make_unique<ListTab>(*workspaces_.back(), *client::find_list_def(kind));
    tab->resize(1200, 700);
    return tab;
  }
  // A filled workbook of the kind written where the open dialog will point.
  QString filled(const std::string& kind, const std::vector<FileRow>& rows) {
    // The path depends on the kind alone, so a second call for the same kind overwrites the first
    // workbook. The file is closed when f goes out of scope, before the flow opens it.
    const QString path = dir.filePath(QString::fromStdString(kind) + ".xlsx");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string bytes = filled_template(service, admin, kind, rows);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  static void click_import(ListTab& tab) {
    auto* b = tab.findChild<QPushButton*>("compare_import");
    ASSERT_NE(b, nullptr);
    b->click();
  }
  // The table name becomes part of the SQL text, since a name cannot be bound as a parameter. Pass
  // fixed names only.
  std::int64_t count(const std::string& table) {
    return db::read(service.db(), [&](db::Connection& c) {
      return c.query_one("SELECT COUNT(*) AS n FROM " + table)->at("n").get<std::int64_t>();
    });
  }

  // Both share household 001 and differ in id_card, so they are stored as two residents. The
  // counts below build on that.
  const std::vector<FileRow> two_residents = {
      {{"household_no", "001"}, {"name", "张甲"}, {"id_card", "430102199001010011"}, {"relation", "户主"}},
      {{"household_no", "001"}, {"name", "张乙"}, {"id_card", "430102199001010022"}, {"relation", "妻"}}};

 private:
  std::vector<std::unique_ptr<StubWorkspace>> workspaces_;
};

TEST_F(CompareImportTab, WritersGetTheButtonOnTheListsAWorkbookCanReplace) {
  for (const QString kind : {"residents", "households", "houses", "veterans", "disabled_persons",
                             "dibao_households", "tekun_households"}) {
    EXPECT_NE(open_tab(kind)->findChild<QPushButton*>("compare_import"), nullptr) << kind.toStdString();
    EXPECT_EQ(open_tab(kind, "viewer")->findChild<QPushButton*>("compare_import"), nullptr)
        << kind.toStdString();
  }
  // The admin gets the button on the lists above, so here it is missing because of the kind and
  // not the role.
  EXPECT_EQ(open_tab("groups")->findChild<QPushButton*>("compare_import"), nullptr);
  // The tab is a temporary that lives until the end of this statement, so the button can be read
  // here but its pointer must not be kept.
  EXPECT_EQ(open_tab("residents")->findChild<QPushButton*>("compare_import")->text(), "对比导入");

  // Started from elsewhere (the Party or one-card tab), a viewer is refused.
  QWidget parent;
  client::compare_import_kind(&parent, sign_in_as(service, "viewer"), "party_members", {});
  // The refusal is shown before the call returns, so nothing is waited for, and it comes instead
  // of the opening question.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, "warning");
  EXPECT_EQ(ui.messages[0].title, "提示");
  EXPECT_EQ(ui.messages[0].text, "只读账号无导入权限");
}

TEST_F(CompareImportTab, YesSavesTheKindsTemplate) {
  auto tab = open_tab("dibao_households");
  const QString path = dir.filePath("模板.xlsx");
  // Yes leads to the save dialog, which gets path. Two messages follow: the opening question and
  // the notice that the template was saved.
  ui.answers = {Answer::yes};
  ui.save_names = {path};
  click_import(*tab);
  ASSERT_TRUE(ui.wait_messages(2));
  EXPECT_EQ(ui.messages[0].title, "对比导入");
  EXPECT_TRUE(ui.messages[0].text.startsWith("「低保户」对比导入流程：\n1. 是 = 先下载模板\n"));
  EXPECT_TRUE(ui.messages[0].text.endsWith(
      "\n\n确认导入后会删除系统中该类原数据，再写入文件新数据，并记录居民待遇履历。"));
  EXPECT_EQ(ui.messages[1].kind, "info");
  EXPECT_EQ(ui.messages[1].title, "完成");
  EXPECT_EQ(ui.messages[1].text, "模板已保存：\n" + path + "\n填好后再次点「对比导入」并选「否」。");
  QFile saved(path);
  // Reads the file back from disk, so the check covers what was really written and not just the
  // notice.
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  xlsx::Reader book(bytes.toStdString());
  EXPECT_EQ(book.sheets()[0].name, "对比导入");
  EXPECT_EQ(book.read_sheet(0).at(0, 0).text(), "户主");

  // Cancelling either box ends the flow without a word.
  ui.messages.clear();
  ui.answers = {Answer::cancel};
  click_import(*tab);
  ui.answers = {Answer::yes};
  click_import(*tab);  // and the save dialog cancelled
  pump(200);
  // The two runs leave one opening question each. The pump before this gives a stray notice time
  // to appear; it would be a third message.
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST_F(CompareImportTab, NoComparesConfirmsReplacesAndReloadsTheList) {
  auto tab = open_tab("residents");
  int loads = 0;
  QObject::connect(tab.get(), &ListTab::loaded, [&] { ++loads; });
  // The first answer declines the template and goes on to choosing a file, the second agrees to
  // the replacement. With the closing notice that makes three messages.
  ui.answers = {Answer::no, Answer::yes};
  ui.open_names = {filled("residents", two_residents)};
  click_import(*tab);
  ASSERT_TRUE(ui.wait_messages(3));
  EXPECT_EQ(ui.messages[1].title, "确认全量替换");
  // The database holds no residents yet, so both rows of the file count as new and nothing is
  // changed or deleted.
  EXPECT_EQ(ui.messages[1].text,
            "「居民」对比结果\n文件 2 行 / 库中 0 行\n新增 2 · 变更 0 · 删除 0 · 不变 0\n\n"
            "确认后将删除系统内「居民」全部原数据，再写入文件中的新数据；并同步居民待遇履历。\n\n"
            "是否立即清空原数据并导入？");
  EXPECT_EQ(ui.messages[2].title, "导入完成");
  EXPECT_EQ(ui.messages[2].text, "已删除 0 条，写入 2 条");
  // The list is loaded asynchronously after the notice, so total() is read only once loaded has
  // been signalled.
  ASSERT_TRUE(wait_until([&] { return loads > 0; }));
  EXPECT_EQ(tab->total(), 2);
  EXPECT_EQ(count("residents"), 2);

  // Declining the replacement leaves the data as it was. (The file's blank
  // gender is compared as written against the stored "未知": a change.)
  ui.messages.clear();
  // The second answer now refuses the replacement, so no closing notice may follow and the count
  // stays at 2.
  ui.answers = {Answer::no, Answer::no};
  ui.open_names = {filled("residents", {two_residents[0]})};
  click_import(*tab);
  ASSERT_TRUE(ui.wait_messages(2));
  pump(200);
  EXPECT_EQ(ui.messages.size(), 2u);
  // The file holds only the first resident, who counts as changed. The second is in the database
  // but not in the file and counts as deleted.
  EXPECT_NE(ui.messages[1].text.indexOf("新增 0 · 变更 1 · 删除 1 · 不变 0"), -1)
      << ui.messages[1].text.toStdString();
  EXPECT_EQ(count("residents"), 2);
}

TEST_F(CompareImportTab, RowErrorsAndRefusedFilesAreShown) {
  auto tab = open_tab("houses");
  std::vector<FileRow> rows;
  // Twenty rows that must fail are followed by one good row, to show that bad rows do not keep the
  // good one from being written.
  for (int i = 0; i < 20; ++i) rows.push_back({{"unit", std::to_string(i)}});  // neither building nor address
  rows.push_back({{"building", "A栋"}, {"address", "村东"}});
  ui.answers = {Answer::no, Answer::yes};
  ui.open_names = {filled("houses", rows)};
  click_import(*tab);
  ASSERT_TRUE(ui.wait_messages(3));
  const QString text = ui.messages[2].text;
  // Rows are numbered from 1 at the first row of data, and the errors follow below the usual
  // result line.
  EXPECT_TRUE(text.startsWith("已删除 0 条，写入 1 条\n\n部分失败：\n第1行：楼栋或地址至少填一项\n"))
      << text.toStdString();
  // Twenty rows fail but the message lists only 15 of them, which keeps the box to a bounded
  // length.
  EXPECT_EQ(text.count("楼栋或地址至少填一项"), 15);

  ui.messages.clear();
  const QString junk = dir.filePath("junk.xlsx");
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a workbook");
  // Closed before the click, because the bytes could otherwise still sit in the buffer when the
  // flow reads the file.
  f.close();
  // One answer is enough: the file is refused during the comparison, so the question about
  // replacing is never reached.
  ui.answers = {Answer::no};
  ui.open_names = {junk};
  click_import(*tab);
  ASSERT_TRUE(ui.wait_messages(2));
  EXPECT_EQ(ui.messages[1].kind, "error");
  EXPECT_EQ(ui.messages[1].title, "对比失败");
  EXPECT_EQ(ui.messages[1].text, "无法读取 Excel 文件");
}

TEST_F(CompareImportTab, AYearScopedKindNamesItsYears) {
  QWidget parent;
  ui.answers = {Answer::no, Answer::no};
  ui.open_names = {
      filled("farm_subsidies", {{{"year", "2024"}, {"household_name", "农户"}, {"id_card", "1"}},
                                {{"year", "2023"}, {"household_name", "农户"}, {"id_card", "1"}}})};
  // The staff role gets past the check that stops a viewer, and the flow starts without a list
  // tab.
  client::compare_import_kind(&parent, sign_in_as(service, "staff"), "farm_subsidies", {});
  ASSERT_TRUE(ui.wait_messages(2));
  // The rows name 2024 first, yet the years are shown in ascending order. They are joined with a
  // comma and a space in the line of years, but with a bare comma in the sentence about deleting.
  EXPECT_NE(ui.messages[1].text.indexOf(
                "\n涉及年度：2023, 2024\n\n确认后将删除系统内「种田补贴」（年度 2023,2024）"),
            -1)
      << ui.messages[1].text.toStdString();
}

}  // namespace
}  // namespace tamsu::testing
