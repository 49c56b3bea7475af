/*
 * Checks how list definitions turn into what is shown, on screen through ListModel and list_rows
 * and on paper through print_html. No service or window is needed: the tests pass JSON rows
 * straight in and look at headings, cells and fragments of HTML. The two outputs share one
 * definition but may differ in their headings.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "client/lists/list_model.h"
#include "client/lists/print_page.h"
#include "client/pages/archives/special_archives.h"
#include "client/pages/registry/registry_lists.h"

namespace tamsu::testing {
namespace {

using client::ListDef;

TEST(ListColumns, ListsShowFormLabelsWherePrintoutsKeepTheUsualHeading) {
  struct Case {
    const ListDef& def;
    QString field, in_list, in_print;
  };
  const Case cases[] = {
      {client::veterans_archive().list, "enlist_date", "入伍时间(YYYY-MM-DD)", "入伍时间"},
      {client::dibao_households_archive().list, "id_card", "身份证", "身份证号"},
      {client::residents_list(), "name", "姓名", "姓名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field.toStdString());
    const int col = c.def.column_index(c.field);
    ASSERT_GE(col, 0);
    client::ListModel model(c.def);
    EXPECT_EQ(model.headerData(col, Qt::Horizontal).toString(), c.in_list);
    const QString html = client::print_html(c.def, {});
    EXPECT_TRUE(html.contains("<th>" + c.in_print + "</th>"));
    // Where both headings are the same text, this check would contradict the one above, so it is
    // made only when they differ.
    if (c.in_list != c.in_print) {
      EXPECT_FALSE(html.contains("<th>" + c.in_list + "</th>"));
    }
  }
}

TEST(ListColumns, HouseIsPlacedOnlyWithBothCoordinates) {
  struct Case {
    QJsonObject house;
    QString map_mark;
  };
  // A house counts as placed only if both values are usable. A missing longitude, a longitude of 0
  // and an empty latitude each make it unplaced, even when the other value is good.
  const Case cases[] = {
      {{{"id", 1}, {"lat", 28.2}, {"lng", 112.9}}, "已标注"},
      {{{"id", 2}, {"lat", 28.2}}, "未标注"},
      {{{"id", 3}, {"lat", 28.2}, {"lng", 0}}, "未标注"},
      {{{"id", 4}, {"lat", ""}, {"lng", "112.9"}}, "未标注"},
  };
  const ListDef& houses = client::houses_list();
  const int col = houses.column_index("map_mark");
  for (const auto& c : cases) {
    const auto rows = client::list_rows(houses, QJsonArray{c.house});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].cells.value(col), c.map_mark) << c.house.value("id").toInt();
    // The printout gets the raw JSON and not the row computed above, so the mark has to come out
    // the same on both ways.
    EXPECT_TRUE(client::print_html(houses, QJsonArray{c.house}).contains("<td>" + c.map_mark + "</td>"));
  }
}

TEST(ListPrintout, SaysWhatItPrintsOfHowMany) {
  const QJsonArray page{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}};
  const ListDef& houses = client::houses_list();
  // The third argument is the total over all pages. If it equals the number of rows passed, or is
  // left out, the short form without the current page is printed.
  EXPECT_TRUE(client::print_html(houses, page, 98081).contains("<p>当前页 2 条 / 共 98,081 条</p>"));
  EXPECT_TRUE(client::print_html(houses, page, 2).contains("<p>共 2 条</p>"));
  EXPECT_TRUE(client::print_html(houses, page).contains("<p>共 2 条</p>"));
  // 999 and 1000 lie on either side of the first separator. In -4500 the sign must not count as a
  // digit when the groups of three are formed.
  const std::pair<qint64, QString> counts[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
                                               {98081, "98,081"}, {1234567, "1,234,567"}, {-4500, "-4,500"}};
  for (const auto& [n, text] : counts) EXPECT_EQ(client::count_text(n), text) << n;
}

}  // namespace
}  // namespace tamsu::testing
