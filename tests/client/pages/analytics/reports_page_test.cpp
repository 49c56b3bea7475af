// The report centre against a real service: each download goes through the
// save dialog to the chosen file, the population report sends the chosen
// period and grouping, and bad years or unwritable places are said.
#include "client/pages/analytics/reports_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "api/db/connection.h"
#include "api/util/xlsx_reader.h"
#include "client/pages/analytics/special_report_download.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::ReportsPage;

// Exercises the report centre from the button to the file on disk. The names queued in
// ui.save_names answer the save dialog, the page announces the end of a download with its exported
// signal, and the tests then look at the messages, the saved file and the service's operation log.
// Every test has its own temporary folder, which goes away with the fixture.
class ReportsPageTest : public FormTest {
 protected:
  QTemporaryDir dir;
  // The newest entry tells which period and grouping the service really received, which the saved
  // file alone would not show. Empty when no population report was logged.
  std::string last_population_log() {
    return db::read(service.db(), [](db::Connection& c) {
      auto rows = c.query(
          "SELECT detail FROM op_logs WHERE target_type = 'report_population' ORDER BY id DESC LIMIT 1");
      return rows.empty() ? std::string() : rows.front()["detail"].get<std::string>();
    });
  }
  static bool is_workbook(const QString& path) {
    // An xlsx file is a zip archive and so begins with "PK". An error text saved under the same
    // name fails here, and so does a file that cannot be opened.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(2) == "PK";
  }
};

TEST_F(ReportsPageTest, SpecialReportIsSavedWhereTheUserChose) {
  // The day is passed in, so what the page fills in by default does not depend on when the test
  // runs.
  ReportsPage page(nullptr, QDate(2025, 5, 20));
  // Cancelling the save dialog asks nothing of the service.
  press(page, "special_veterans");
  // Nothing signals that a request was not sent, so events run for a moment to let a wrong one
  // show itself.
  pump(50);
  EXPECT_TRUE(ui.messages.empty());

  const QString path = dir.filePath("军人.xlsx");
  ui.save_names = {path};
  QPushButton* b = button_named(page, "special_veterans");
  ASSERT_TRUE(wait_for(&page, &ReportsPage::exported, [&] {
    b->click();
    // Looked at inside the start action, right after the click and before the reply is handled,
    // while the button must still be locked.
    EXPECT_FALSE(b->isEnabled());
  }));
  EXPECT_TRUE(b->isEnabled());
  EXPECT_EQ(ui.last("info"), "已导出\n" + path);
  EXPECT_TRUE(is_workbook(path));

  // A folder that is not there.
  ui.save_names = {dir.filePath("无此目录/all.xlsx")};
  // The exported signal comes after a failed save too, so the wait succeeds and only the message
  // tells the outcome.
  ASSERT_TRUE(wait_for(&page, &ReportsPage::exported, [&] { press(page, "special_all"); }));
  EXPECT_EQ(ui.messages.back().title, "导出失败");
}

// The workbook is written here from the service's pages; it holds what the
// service's own workbook holds, sheet by sheet and cell by cell, also for an
// archive of several pages.
TEST_F(ReportsPageTest, SpecialReportFromPagesEqualsTheServicesWorkbook) {
  db::write(service.db(), [](db::Connection& c) {
    std::vector<db::Params> rows;
    // Two full pages and 7 rows more, so a third, partly filled page is needed. Every third
    // enlistment date is NULL and the level runs from 0 to 4, which brings empty and zero cells
    // into the comparison.
    for (int i = 0; i < 2 * client::SpecialReportDownload::kPageSize + 7; ++i)
      rows.push_back({"老兵" + std::to_string(i), "4301241950010" + std::to_string(10000 + i), "13812345678",
                      i % 3 ? db::Value("1968-03-01") : db::Value(nullptr), i % 5});
    c.cursor()->executemany(
        "INSERT INTO veterans (name, id_card, phone, enlist_date, disability_level) VALUES (%s, %s, %s, %s, %s)",
        rows);
    c.exec(
        "INSERT INTO dibao_households (household_id, head_name, member_count, monthly_amount) "
        "VALUES (3, '低保甲', 2, 700.5)");
  });
  ReportsPage page(nullptr, QDate(2025, 5, 20));
  const QString path = dir.filePath("all.xlsx");
  ui.save_names = {path};
  ASSERT_TRUE(wait_for(&page, &ReportsPage::exported, [&] { press(page, "special_all"); }));
  EXPECT_EQ(ui.last("info"), "已导出\n" + path);

  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const xlsx::Reader mine(saved.readAll().toStdString());
  const auto theirs = service.get("/api/reports/special", token);
  ASSERT_EQ(theirs.status, 200);
  const xlsx::Reader book(theirs.raw);
  // Sizes are asserted because the loops below index both books by the size of one. The cells use
  // EXPECT, so one run lists every difference.
  ASSERT_EQ(mine.sheets().size(), book.sheets().size());
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    const xlsx::Sheet a = mine.read_sheet(i), b = book.read_sheet(i);
    EXPECT_EQ(a.name(), b.name());
    ASSERT_EQ(a.row_count(), b.row_count()) << b.name();
    for (std::size_t r = 0; r < b.row_count(); ++r) {
      const auto ra = a.row(r), rb = b.row(r);
      ASSERT_EQ(ra.size(), rb.size()) << b.name() << " row " << r;
      for (std::size_t col = 0; col < rb.size(); ++col) {
        // The type is compared as well, since a number written as text could carry the same value.
        EXPECT_EQ(ra[col].type, rb[col].type) << b.name() << " " << r << ":" << col;
        EXPECT_EQ(ra[col].value, rb[col].value) << b.name() << " " << r << ":" << col;
      }
    }
  }
  // One row more than the 2 * kPageSize + 7 veterans. It rules out that both books agree only
  // because both were cut short.
  EXPECT_EQ(book.read_sheet(0).row_count(), 2u * client::SpecialReportDownload::kPageSize + 8);
}

TEST_F(ReportsPageTest, PopulationReportSendsThePeriodAndGrouping) {
  ReportsPage page(nullptr, QDate(2025, 5, 20));
  auto* year = page.findChild<QLineEdit*>("year");
  auto* quarter = page.findChild<QComboBox*>("quarter");
  // Taken from the given day: 20 May 2025 lies in the second quarter.
  EXPECT_EQ(year->text(), "2025");
  EXPECT_EQ(quarter->currentText(), "2");

  // Only the year is wrong here. The warning is there as soon as the press returns, and no file
  // name has been queued.
  year->setText("二〇二五");
  press(page, "population");
  EXPECT_EQ(ui.last("warning"), "年份无效");

  year->setText("2024");
  page.findChild<QComboBox*>("period")->setCurrentText("季报");
  quarter->setCurrentText("4");
  page.findChild<QComboBox*>("group_by")->setCurrentText("按网格");
  const QString path = dir.filePath("population_2024.xlsx");
  ui.save_names = {path};
  ASSERT_TRUE(wait_for(&page, &ReportsPage::exported, [&] { press(page, "population"); }));
  EXPECT_EQ(ui.last("info"), "已导出\n" + path);
  EXPECT_TRUE(is_workbook(path));
  // The quarter joins the year and the grouping is logged by its code: 季报 with 4 and 按网格 become
  // "2024年Q4/grid".
  EXPECT_EQ(last_population_log(), "2024年Q4/grid");

  // The quarter box still stands at 4, yet the yearly report must leave it out: "2024年/building".
  page.findChild<QComboBox*>("period")->setCurrentText("年报");
  page.findChild<QComboBox*>("group_by")->setCurrentText("按楼栋");
  ui.save_names = {path};
  ASSERT_TRUE(wait_for(&page, &ReportsPage::exported, [&] { press(page, "population"); }));
  EXPECT_EQ(last_population_log(), "2024年/building");
}

}  // namespace
}  // namespace tamsu::testing
