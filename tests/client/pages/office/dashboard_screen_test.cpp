/*
 * Checks the figures of the dashboard and of the full-screen analytics window against a small
 * known population, and follows clicks on them into the filtered lists. FiguresTest seeds the
 * people and opens the dashboard; ScreenTest builds on it and opens the window from its page.
 * Since figures arrive asynchronously, the helpers return only after a load or a timeout. The last
 * test checks the bar length calculation alone, without pages or data.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QKeyEvent>
#include <QLabel>
#include <QPieSeries>
#include <QPointer>
#include <QPushButton>

#include "client/core/api.h"
#include "client/core/clock.h"
#include "client/lists/list_tab.h"
#include "client/pages/office/analytics_screen.h"
#include "client/pages/office/dashboard_page.h"
#include "client/pages/office/figure_widgets.h"
#include "tests/client/pages/office/office_harness.h"

namespace tamsu::testing {
namespace {

using client::AnalyticsScreen;
using client::ClickableFrame;
using client::DashboardPage;
using client::ListTab;
using client::MainPage;

QString value_of(QWidget* w) {
  auto* v = w ? w->findChild<QLabel*>("value") : nullptr;
  return v ? v->text() : QString("<none>");
}

class FiguresTest : public OfficeTest {
 protected:
  // Three living residents and one dead one. On the pinned day of the dashboard test, 9 July 2026,
  // the living are 76, 36 and 6 years old. The grid has an empty name on purpose, to show what is
  // displayed instead.
  void SetUp() override {
    add_resident("甲", "男", "1950-05-01");
    add_resident("乙", "女", "1990-05-01");
    add_resident("丙", "女", "2020-05-01");
    add_resident("丁", "男", "1930-01-01", "去世", "2020-01-01");
    sql_insert("INSERT INTO dibao_households (head_name) VALUES ('甲')");
    const std::int64_t gid = sql_insert("INSERT INTO grids (name) VALUES ('')");
    sql_insert("INSERT INTO grid_buildings (grid_id, building) VALUES (%s, '1')", {gid});
  }

  // Brings the dashboard forward and waits for its next load. Null means that the page is missing
  // or did not load in time, so callers check the result before relying on it.
  DashboardPage* dashboard(MainPage& main) {
    main.show_kind("dashboard");
    auto* page = qobject_cast<DashboardPage*>(main.page("dashboard"));
    if (!page) return nullptr;
    bool done = false;
    auto c = QObject::connect(page, &DashboardPage::loaded, [&] { done = true; });
    const bool ok = wait_until([&] { return done; });
    // The lambda refers to the local flag, so it must be disconnected before this function
    // returns; a later load would otherwise write to a dead variable.
    QObject::disconnect(c);
    return ok ? page : nullptr;
  }
};

TEST_F(FiguresTest, DashboardFiguresAndWhereTheyLead) {
  // The day is fixed before the window opens, because the ages and the month's range depend on it.
  client::pin_today(QDate(2026, 7, 9));
  MainPage& main = open_main();
  DashboardPage* page = dashboard(main);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->as_of_line().startsWith("统计日 "));
  // The character before the hint is an ideographic space, written by its code because it is hard
  // to tell from ordinary spaces.
  EXPECT_TRUE(page->as_of_line().endsWith(QString(QChar(0x3000)) + "点数字查看明细"));
  EXPECT_EQ(value_of(page->clickable("card_totals_在世居民")), "3");
  EXPECT_EQ(value_of(page->clickable("card_totals_累计已故")), "1");
  EXPECT_EQ(value_of(page->clickable("card_totals_网格")), "1");
  // A special group shows its share of the living: 1 of 3.
  EXPECT_EQ(value_of(page->clickable("bar_低保户")), "1  33.3%");
  EXPECT_EQ(value_of(page->clickable("bar_网格1")), "0.0% / 未办结0") << "an unnamed grid is named by its id";
  EXPECT_EQ(value_of(page->clickable("bar_诉求·已办结")), "<none>") << "no disputes, no status bars";

  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(page->clickable("card_death_本月去世")); }));
  ListTab* residents = main.list_tab("residents");
  // "This month" runs from the first of the month to the pinned day, not to the month's end.
  EXPECT_EQ(param(*residents, "death_from"), "2026-07-01");
  EXPECT_EQ(param(*residents, "death_to"), "2026-07-09");
  EXPECT_EQ(param(*residents, "life_status"), "去世");

  page = dashboard(main);
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(page->clickable("bar_0-17")); }));
  EXPECT_EQ(param(*residents, "age_max"), "17");
  EXPECT_EQ(residents->total(), 1);
  page = dashboard(main);
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(page->clickable("bar_女")); }));
  EXPECT_EQ(param(*residents, "gender"), "女");
  // The age limit of the previous jump must be gone. Had it stayed, only the child would match
  // instead of both women.
  EXPECT_FALSE(has_param(*residents, "age_max"));
  EXPECT_EQ(residents->total(), 2);
  page = dashboard(main);
  ASSERT_TRUE(
      list_loads(main, "residents", [&] { click_widget(page->clickable("card_elderly_70岁及以上")); }));
  EXPECT_EQ(param(*residents, "age_min"), "70");
  // Only the resident born in 1950 counts; the one born in 1930 is older but dead.
  EXPECT_EQ(residents->total(), 1);

  page = dashboard(main);
  ASSERT_TRUE(list_loads(main, "dibao_households", [&] { click_widget(page->clickable("bar_低保户")); }));
  EXPECT_EQ(main.list_tab("dibao_households")->total(), 1);
  page = dashboard(main);
  click_widget(page->clickable("bar_网格1"));
  EXPECT_EQ(main.current_kind(), "grids");
}

class ScreenTest : public FiguresTest {
 protected:
  AnalyticsScreen* open_screen(MainPage& main) {
    main.show_kind("screen");
    EXPECT_EQ(main.page_hint(), "点「打开全屏大屏」进入投屏模式（Esc 退出）");
    auto* page = qobject_cast<client::ScreenPage*>(main.page("screen"));
    if (!page) return nullptr;
    page->findChild<QPushButton*>("open_screen")->click();
    AnalyticsScreen* screen = page->screen();
    // Cells show "-" until figures arrive, so a changed value marks the first load.
    if (screen) wait_until([&] { return value_of(screen->cell("在世居民")) != "-"; });
    return screen;
  }
};

TEST_F(ScreenTest, ShowsTheFiguresAndChartsAndStopsCallingAfterEscape) {
  MainPage& main = open_main();
  // QPointer becomes null when the window is destroyed, which lets the end of the test check that
  // it is really gone.
  QPointer<AnalyticsScreen> screen = open_screen(main);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->windowTitle(), "塔穗系统 · 统计分析大屏");
  EXPECT_TRUE(screen->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(screen->refresh_text().startsWith("刷新 20"));
  EXPECT_EQ(value_of(screen->cell("在世居民")), "3");
  EXPECT_EQ(value_of(screen->cell("已故档案")), "1");
  // Ages as bars over their groups, genders as a ring, six months of visits.
  auto* ages = qobject_cast<QBarSeries*>(screen->age_chart()->chart()->series().value(0));
  ASSERT_NE(ages, nullptr);
  // Five groups for three living residents: groups without anyone keep their place in the chart.
  EXPECT_EQ(ages->barSets().value(0)->count(), 5);
  EXPECT_EQ(ages->barSets().value(0)->at(0), 1);
  auto* genders = qobject_cast<QPieSeries*>(screen->gender_chart()->chart()->series().value(0));
  ASSERT_NE(genders, nullptr);
  EXPECT_EQ(genders->count(), 2);
  auto* trend = qobject_cast<QBarSeries*>(screen->trend_chart()->chart()->series().value(0));
  ASSERT_NE(trend, nullptr);
  // No visits were seeded, yet all six months have an entry.
  EXPECT_EQ(trend->barSets().value(0)->count(), 6);
  // Opening it again brings the same window forward.
  EXPECT_EQ(qobject_cast<client::ScreenPage*>(main.page("screen"))->open_screen(), screen.data());

  // Refreshing on its pace while open...
  int calls = 0;
  QObject::connect(screen, &AnalyticsScreen::load_started, [&] { ++calls; });
  screen->set_refresh_interval(30);
  // Two calls show that the refresh repeats; a single one could be a one-off.
  ASSERT_TRUE(wait_until([&] { return calls >= 2; }));
  // ...and never again once Escape closed it.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(screen, &esc);
  // sendEvent returns only after the key was handled, so this count already includes everything up
  // to the close.
  const int at_close = calls;
  pump(300);  // ten of its intervals
  EXPECT_EQ(calls, at_close);
  EXPECT_TRUE(screen.isNull());
}

TEST_F(ScreenTest, AFigureClosesTheScreenAndOpensItsList) {
  MainPage& main = open_main();
  QPointer<AnalyticsScreen> screen = open_screen(main);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(list_loads(main, "residents", [&] { click_widget(screen->cell("已故档案")); }));
  EXPECT_EQ(param(*main.list_tab("residents"), "life_status"), "去世");
  EXPECT_EQ(main.list_tab("residents")->total(), 1);
  // The window may be destroyed a little after it closes, so this waits for it.
  EXPECT_TRUE(wait_until([&] { return screen.isNull(); }));
}

TEST_F(ScreenTest, AFailedRefreshShowsInTheHeaderAndKeepsTrying) {
  MainPage& main = open_main();
  QPointer<AnalyticsScreen> screen = open_screen(main);
  ASSERT_NE(screen, nullptr);
  // The token is spoiled only after the first load, so there are good figures to keep while every
  // later refresh is refused.
  client::api().token = "not-a-token";
  int shown = 0;
  QObject::connect(screen, &AnalyticsScreen::loaded, [&] { ++shown; });
  screen->set_refresh_interval(30);
  // The signal also follows a failed refresh; a second one shows that the timer went on after the
  // first failure.
  ASSERT_TRUE(wait_until([&] { return shown >= 2; }));
  EXPECT_TRUE(screen->refresh_text().startsWith("加载失败：")) << screen->refresh_text().toStdString();
  EXPECT_EQ(value_of(screen->cell("在世居民")), "3") << "the last figures stay";
  // Closing ends the refreshes before the counter they write to goes out of scope.
  screen->close();
}

TEST(Bars, TheLargestSpansTheBarAndNoneIsShorterThanTheFloor) {
  struct Case {
    double value, largest;
    int span, shortest, length;
  };
  // 50 of 100 on a span of 120 gives 60. 1 of 200 on 220 would be 1.1 and is raised to the floor
  // of 8. With a largest value of 0 there is no division to trip over: 0 gives the floor of 6, and
  // 1 fills the whole 240.
  const Case cases[] = {
      {50, 100, 120, 8, 60}, {100, 100, 120, 8, 120}, {0, 100, 120, 8, 8}, {1, 200, 220, 8, 8},
      {0, 0, 240, 6, 6},     {1, 0, 240, 6, 240},     {2, 3, 240, 6, 160},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client::bar_length(c.value, c.largest, c.span, c.shortest), c.length)
        << c.value << "/" << c.largest;
}

}  // namespace
}  // namespace tamsu::testing
