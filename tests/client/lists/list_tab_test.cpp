/*
 * Drives a ListTab as a user would, by clicking buttons, filling fields and selecting rows, and
 * checks the table, the request parameters and the messages that result. Most tests create records
 * over HTTP in the test service, open a tab through the ListTabTest fixture, call query() and then
 * compare names, labels or ids. Where the answer itself matters, client::api().base is pointed at
 * a CannedServer, which has to happen after the tab is opened because opening signs in against the
 * real service. Loads finish in the event loop, so tests wait for the loaded signal or a condition
 * before they look at the table.
 */
#include "client/lists/list_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <memory>

#include "api/db/connection.h"
#include "api/util/xlsx_reader.h"
#include "client/app/page_table.h"
#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/pages/archives/special_archives.h"
#include "client/widgets/overflow_bar.h"
#include "tests/client/support/canned_server.h"
#include "tests/client/support/form_harness.h"
#include "tests/client/support/layout_checks.h"

namespace tamsu::testing {
namespace {

using client::ListTab;
using client::Params;

// Rows carry only the id, household_no and head_name, with ids counting from 1. A nullopt total
// leaves the key out altogether, which is how a test plays a service that does not report a total.
QByteArray page_answer(int items, std::optional<int> total) {
  QJsonArray list;
  for (int i = 1; i <= items; ++i)
    list.append(QJsonObject{{"id", i}, {"household_no", QStringLiteral("H%1").arg(i)}, {"head_name", "某"}});
  QJsonObject o{{"items", list}};
  if (total) o.insert("total", *total);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Holds what the tests share: an admin token for their own requests, helpers that create records,
// and the workspaces of the tabs they open. The messages, file names and answers that tests read
// or queue go through the inherited ui.
class ListTabTest : public ClientTest {
 protected:
  // Used for requests the test makes itself, whatever role the tab under test is signed in with.
  std::string admin = service.admin_token();

  // The status check does not stop the test: a refused request is reported with its path and raw
  // answer, and the helper still returns the id, or 0 if the answer has none.
  std::int64_t post_id(const std::string& path, const json& body) {
    const auto r = service.post(path, body, admin);
    EXPECT_EQ(r.status, 200) << path << " " << r.raw;
    return r.body.value("id", std::int64_t{0});
  }
  std::int64_t group(const std::string& name) { return post_id("/api/groups", {{"name", name}}); }
  // A group_id of 0 means no group, and the field is then left out of the body instead of being
  // sent as 0.
  std::int64_t household(const std::string& no, const std::string& head, std::int64_t group_id = 0) {
    json body{{"household_no", no}, {"head_name", head}};
    if (group_id) body["group_id"] = group_id;
    return post_id("/api/households", body);
  }
  std::int64_t resident(const std::string& name, std::int64_t household_id, const std::string& relation,
                        const std::string& gender = "男") {
    return post_id(
        "/api/residents",
        {{"name", name}, {"household_id", household_id}, {"relation", relation}, {"gender", gender}});
  }

  // The definition is dereferenced without a check, so kind must be one that find_list_def knows.
  std::unique_ptr<ListTab> open_tab(const QString& kind, const std::string& role = "admin") {
    return open_def(*client::find_list_def(kind), role);
  }
  // Each call signs in anew with the given role and adds a workspace, so ws() refers to the tab
  // opened last. Open a second tab and the first one's workspace can no longer be reached through
  // ws().
  std::unique_ptr<ListTab> open_def(const client::ListDef& def, const std::string& role = "admin") {
    workspaces_.push_back(std::make_unique<StubWorkspace>(sign_in_as(service, role)));
    auto tab = std::make_unique<ListTab>(ws(), def);
    tab->resize(1200, 700);
    // A tab with a group choice refills it from the service 200 ms after it
    // opens: wait for that answer now, so that a test's own requests are alone.
    const auto group = std::find_if(def.filters.begin(), def.filters.end(), [](const client::Filter& f) {
      return f.type == client::Filter::Type::group;
    });
    if (group != def.filters.end()) {
      // The filter's name is also the object name of its combo box.
      auto* choice = tab->findChild<QComboBox*>(group->name);
      EXPECT_NE(choice, nullptr);
      if (!choice) return tab;
      bool refilled = false;
      // Listening to the model rather than checking the count works for any number of groups,
      // including none.
      const auto filled = QObject::connect(choice->model(), &QAbstractItemModel::rowsInserted,
                                           [&refilled] { refilled = true; });
      EXPECT_TRUE(wait_until([&] { return refilled; })) << "the group choice was refilled";
      // The slot writes to a local variable by reference, so it must be gone before this block
      // ends; the tab lives on and may refill the choice again later.
      QObject::disconnect(filled);
    }
    return tab;
  }
  StubWorkspace& ws() { return *workspaces_.back(); }

  // Clicks "查询" and waits until the page is in the table.
  static void query(ListTab& tab) {
    // The slot is connected before the click, so no loaded signal can be missed, and disconnected
    // afterwards because it refers to this local counter.
    int done = 0;
    auto c = QObject::connect(&tab, &ListTab::loaded, [&] { ++done; });
    click(tab, "query");
    EXPECT_TRUE(wait_until([&] { return done > 0; }));
    QObject::disconnect(c);
  }
  // Finds the button by object name. A failed ASSERT here leaves only this helper, so the calling
  // test carries on after reporting it.
  static void click(ListTab& tab, const QString& name) {
    auto* b = tab.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    b->click();
  }
  static void choose(ListTab& tab, const QString& combo, const QString& text) {
    auto* c = tab.findChild<QComboBox*>(combo);
    ASSERT_NE(c, nullptr) << combo.toStdString();
    // setCurrentText on a combo box that cannot be edited ignores a text it does not hold, so a
    // misspelt choice would otherwise go unnoticed and the old one stay in force.
    ASSERT_GE(c->findText(text), 0) << text.toStdString();
    c->setCurrentText(text);
  }
  // The name column of every row; separators read "--".
  static QStringList names(const ListTab& tab) {
    // Needs a list whose definition has a "name" column; the households list, for one, is read
    // through head_name instead.
    const int col = tab.def().column_index("name");
    QStringList out;
    for (int r = 0; r < tab.model()->rowCount(); ++r)
      out << (tab.model()->row_at(r).gap() ? QStringLiteral("--")
                                           : tab.model()->index(r, col).data().toString());
    return out;
  }
  static QString page_label(const ListTab& tab) { return tab.findChild<QLabel*>("page_label")->text(); }
  // Replaces the selection with whole rows. The numbers are model rows, so separator rows count:
  // with 甲, a gap and 乙 in the table, 乙 is row 2.
  static void select_rows(ListTab& tab, const QList<int>& rows) {
    auto* sel = tab.table()->selectionModel();
    sel->clearSelection();
    for (int r : rows)
      sel->select(tab.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

 private:
  // Tabs keep a reference to theirs: every one lives to the end of the test.
  std::vector<std::unique_ptr<StubWorkspace>> workspaces_;
};

TEST_F(ListTabTest, ResidentsPageSeparatesHouseholdsWithInertGapRows) {
  // Households of 2, 1 and 2 residents give 5 records and a separator between each pair of
  // neighbouring households, so 7 rows with the gaps at rows 2 and 4.
  const auto g = group("一组");
  const auto h1 = household("001", "甲", g), h2 = household("002", "乙", g), h3 = household("003", "丙", g);
  const auto a = resident("甲", h1, "户主");
  resident("甲妻", h1, "妻", "女");
  resident("乙", h2, "户主");
  resident("丙", h3, "户主");
  resident("丙子", h3, "子");

  auto tab = open_tab("residents");
  query(*tab);
  EXPECT_EQ(names(*tab), (QStringList{"甲", "甲妻", "--", "乙", "--", "丙", "丙子"}));
  EXPECT_EQ(page_label(*tab), "共 5 条 · 第 1/1 页");
  // Separators have text ids numbered from 1 in the order they appear, which cannot be confused
  // with a record's numeric id.
  EXPECT_EQ(tab->model()->row_at(2).id, "__gap__1");
  EXPECT_EQ(tab->model()->row_at(4).id, "__gap__2");
  EXPECT_EQ(tab->model()->index(2, 1).data(Qt::BackgroundRole).value<QBrush>().color(), client::color("bg"));
  EXPECT_NE(tab->findChild<QLabel*>("hint"), nullptr);

  // Several residents at once, separators never among them.
  tab->table()->selectAll();
  // All 7 rows are selected in the table, yet only the 5 residents are returned.
  EXPECT_EQ(tab->selected_ids().size(), 5);

  // The signal is emitted directly, first on the gap and then on 甲. Only 甲's id may be recorded,
  // which shows that the gap opened nothing.
  tab->table()->doubleClicked(tab->model()->index(2, 1));
  tab->table()->doubleClicked(tab->model()->index(0, 1));
  EXPECT_EQ(ws().cards, (QList<qint64>{a}));

  // Households open their dossier.
  auto households = open_tab("households");
  query(*households);
  households->table()->doubleClicked(households->model()->index(1, 0));
  // ws() now means the workspace of the households tab, since opening it added a new one. Row ids
  // are text and are converted for the comparison.
  EXPECT_EQ(ws().dossiers, (QList<qint64>{households->model()->row_at(1).id.toLongLong()}));
}

TEST_F(ListTabTest, FiltersShapeTheQueryAndTheList) {
  const auto g = group("一组");
  // 乙's household is left without a group so that the "未分组" choice has something to find.
  const auto h1 = household("001", "甲", g), h2 = household("002", "乙");
  resident("甲", h1, "户主");
  resident("甲妻", h1, "妻", "女");
  resident("乙", h2, "户主");
  resident("乙女", h2, "女", "女");

  auto tab = open_tab("residents");
  auto* groups = tab->findChild<QComboBox*>("group");
  // Three entries are two fixed ones, "全部小组" and "未分组", followed by the one group at index 2.
  ASSERT_TRUE(wait_until([&] { return groups->count() == 3; }));
  const QString one = QStringLiteral("%1 · 一组").arg(g);
  EXPECT_EQ(groups->itemText(2), one);

  struct Case {
    QString combo, choice, param, sent;
    QStringList shown;
  };
  // Each case names the combo box, the text chosen, the parameter and value that must be sent, and
  // the rows expected. A separator shows only where two households meet: 乙 and 乙女 share one and
  // have none between them.
  const Case cases[] = {
      {"gender", "女", "gender", "女", {"甲妻", "--", "乙女"}},
      {"group", "未分组", "group_id", "none", {"乙", "乙女"}},
      {"group", one, "group_id", QString::number(g), {"甲", "甲妻"}},
      {"relation", "户主", "relation", "户主", {"甲", "--", "乙"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice.toStdString());
    // Puts every choice back to its first entry, so that the filter of one case does not narrow
    // the next.
    for (auto* box : tab->findChildren<QComboBox*>()) box->setCurrentIndex(0);
    choose(*tab, c.combo, c.choice);
    const Params p = tab->filter_params();
    EXPECT_TRUE(p.contains({c.param, c.sent}));
    query(*tab);
    EXPECT_EQ(names(*tab), c.shown);
  }

  // The whole query of a households tab, in order, with the jump filters last.
  auto hh = open_tab("households");
  // The spaces around both texts must be gone from the parameters.
  hh->findChild<QLineEdit*>("search")->setText("  张 ");
  hh->findChild<QLineEdit*>("building")->setText(" 3 ");
  choose(*hh, "special", "低保户");
  choose(*hh, "flag", "空挂户");
  // A jump filter that holds only spaces is dropped: death_to does not appear in the expected list
  // below.
  hh->set_jump_filters({{"age_min", "60"}, {"death_to", " "}});
  // Params is compared as an ordered list. The group choice, left on its first entry, sends
  // nothing, and flag comes before special although the test sets them the other way round.
  const Params want = {{"q", "张"},       {"page", "1"},      {"page_size", "200"}, {"online", "true"},
                       {"building", "3"}, {"flag", "vacant"}, {"special", "dibao"}, {"age_min", "60"}};
  EXPECT_EQ(hh->filter_params(), want);
  // A second call replaces the earlier jump filters instead of adding to them, so age_min has to
  // disappear.
  hh->set_jump_filters({{"death_from", "2024-01-01"}});
  EXPECT_EQ(hh->filter_params().last(), (QPair<QString, QString>{"death_from", "2024-01-01"}));
  EXPECT_FALSE(hh->filter_params().contains({"age_min", "60"}));

  // Residents default to the living; "全部" is sent as it is.
  tab->findChild<QComboBox*>("life_status")->setCurrentText("全部");
  EXPECT_TRUE(tab->filter_params().contains({"life_status", "全部"}));
}

TEST_F(ListTabTest, EnterInTheSearchBoxOrATypedFilterSearches) {
  resident("甲", household("001", "甲"), "户主");
  resident("乙", household("002", "乙"), "户主");
  auto tab = open_tab("households");
  // Sends the Return key straight to the field, so the tab needs neither focus nor a visible
  // window. The wait for loaded is the proof that the key started a search.
  const auto enter_in = [&](const QString& name, const QString& text) {
    auto* entry = tab->findChild<QLineEdit*>(name);
    ASSERT_NE(entry, nullptr) << name.toStdString();
    entry->setText(text);
    int done = 0;
    auto c = QObject::connect(tab.get(), &ListTab::loaded, [&] { ++done; });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(entry, &press);
    EXPECT_TRUE(wait_until([&] { return done > 0; }));
    QObject::disconnect(c);
  };
  const int head = tab->def().column_index("head_name");
  enter_in("search", "乙");
  ASSERT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(tab->model()->index(0, head).data().toString(), "乙");
  // An empty search text lifts the restriction and both households come back.
  enter_in("search", "");
  EXPECT_EQ(tab->model()->rowCount(), 2);
  enter_in("building", "9");  // no house stands in building 9
  EXPECT_EQ(tab->model()->rowCount(), 0);
}

TEST_F(ListTabTest, GroupChoiceFallsBackWhenItsGroupIsDeleted) {
  const auto g1 = group("一组"), g2 = group("二组");
  auto tab = open_tab("households");
  auto* groups = tab->findChild<QComboBox*>("group");
  // Two fixed entries and two groups.
  ASSERT_TRUE(wait_until([&] { return groups->count() == 4; }));

  groups->setCurrentText(QStringLiteral("%1 · 二组").arg(g2));
  ASSERT_EQ(service.del("/api/groups/" + std::to_string(g1), admin).status, 200);
  // Refilling the choice must keep the selected group as long as it still exists, here with the
  // other group gone from the list.
  tab->refresh_group_filter_options();
  ASSERT_TRUE(wait_until([&] { return groups->count() == 3; }));
  EXPECT_EQ(groups->currentText(), QStringLiteral("%1 · 二组").arg(g2));

  // Now the chosen group itself is deleted. With nothing left to keep, the choice returns to its
  // first entry, which means no restriction.
  ASSERT_EQ(service.del("/api/groups/" + std::to_string(g2), admin).status, 200);
  tab->refresh_group_filter_options();
  ASSERT_TRUE(wait_until([&] { return groups->count() == 2; }));
  EXPECT_EQ(groups->currentText(), "全部小组");
}

TEST_F(ListTabTest, PagingCapsOnlyOnceATotalIsKnown) {
  CannedServer canned;
  auto tab = open_tab("houses");
  // Switched only once the tab is open, so signing in uses the real service and every load after
  // this line gets the canned answer.
  client::api().base = canned.base();
  // Called after the click that starts the load. This relies on the answer arriving through the
  // event loop, which runs again only inside wait_until.
  const auto loaded_once = [&] {
    int done = 0;
    auto c = QObject::connect(tab.get(), &ListTab::loaded, [&] { ++done; });
    EXPECT_TRUE(wait_until([&] { return done > 0; }));
    QObject::disconnect(c);
  };

  // Before any answer there is no last page to stop at.
  canned.body = page_answer(150, std::nullopt);
  // The tab has not loaded anything yet, so its total is unknown and page 1 may move on to page 2.
  click(*tab, "next_page");
  EXPECT_EQ(tab->current_page(), 2);
  loaded_once();
  EXPECT_EQ(canned.last_param("page"), "2");
  // No total: the items count.
  EXPECT_EQ(tab->total(), 150);

  // 401 records at 200 a page make three pages: 200, 200 and 1. The canned body is the same for
  // every page, so the table holds 200 rows throughout.
  canned.body = page_answer(200, 401);
  click(*tab, "query");
  loaded_once();
  EXPECT_EQ(tab->model()->rowCount(), 200);
  // More clicks than there are pages to move on to, so the page number must stop at 3. A click at
  // the limit still loads, or loaded_once would report a failure.
  for (int i = 0; i < 3; ++i) {
    click(*tab, "next_page");
    loaded_once();
  }
  EXPECT_EQ(tab->current_page(), 3);
  EXPECT_EQ(canned.last_param("page"), "3");
  EXPECT_EQ(page_label(*tab), "共 401 条 · 第 3/3 页");
  // From page 3 the clicks lead to 2 and then 1, and the last two stay at 1.
  for (int i = 0; i < 4; ++i) {
    click(*tab, "prev_page");
    loaded_once();
  }
  EXPECT_EQ(tab->current_page(), 1);

  // A failing load says so and keeps the rows.
  canned.status = 500;
  // The message shown to the user is the "detail" text of the error answer.
  canned.body = R"({"detail":"库忙"})";
  click(*tab, "query");
  ASSERT_TRUE(ui.wait_messages(1));
  EXPECT_EQ(ui.messages.back().title, "错误");
  EXPECT_EQ(ui.messages.back().text, "库忙");
  EXPECT_EQ(tab->model()->rowCount(), 200);
}

TEST_F(ListTabTest, LateAnswerOfAnOlderLoadIsDropped) {
  // The real service holds one group and the held answer three, so the row count tells which of
  // the two answers the table shows.
  group("一组");
  CannedServer slow;
  slow.hold = true;
  slow.body = page_answer(3, 3);
  auto tab = open_tab("groups");
  client::api().base = slow.base();
  tab->load();
  // The older request must have reached the slow server before the newer one is sent, otherwise
  // there would be no late answer to drop.
  ASSERT_TRUE(wait_until([&] { return slow.requests.size() == 1; }));

  client::api().base = base_url(service);
  query(*tab);
  ASSERT_EQ(tab->model()->rowCount(), 1);

  // The late answer should change nothing, so there is no condition to wait for; the pump gives it
  // 300 ms to do harm before the checks.
  slow.release();
  pump(300);
  EXPECT_EQ(tab->model()->rowCount(), 1);
  EXPECT_EQ(tab->total(), 1);
  EXPECT_EQ(page_label(*tab), "共 1 条 · 第 1/1 页");

  // A newer answer that lands while an older page is still filling replaces
  // it: no row of the older page is added afterwards.
  CannedServer canned;
  client::api().base = canned.base();
  // Large enough that its filling takes many event-loop turns.
  canned.body = page_answer(3000, 3000);
  bool reloaded = false;
  // Fires when the first rows of the large page go in and starts the second load from there. The
  // flag keeps the rows of the second answer from starting a third, and passing the tab as context
  // ties the connection to its life.
  QObject::connect(tab->model(), &QAbstractItemModel::rowsInserted, tab.get(), [&] {
    if (reloaded) return;
    reloaded = true;
    canned.body = page_answer(2, 2);
    tab->load();
  });
  tab->load();
  ASSERT_TRUE(wait_until([&] { return reloaded && tab->total() == 2 && tab->model()->rowCount() == 2; }));
  // Leaves time for any remaining rows of the 3000 to turn up, which the count below would then
  // reveal.
  pump(100);
  EXPECT_EQ(tab->model()->rowCount(), 2);
}

TEST_F(ListTabTest, ExportOffersTheFirst500OrEveryMatchAndSaysWhatItWrote) {
  // Written straight into the database in one go instead of by 520 requests. 520 is just above the
  // limit of 500, so the two exports must differ by 20 rows.
  db::write(service.db(), [](db::Connection& c) {
    for (int i = 1; i <= 520; ++i)
      c.exec("INSERT INTO households (household_no, head_name) VALUES (%s, '某')",
             {QStringLiteral("H%1").arg(i, 4, 10, QChar('0')).toStdString()});
  });
  QTemporaryDir dir;
  auto tab = open_tab("households");
  tab->show();
  // Chooses one of the two exports under the button.
  auto choose = [&](const QString& action) {
    click(*tab, "export");
    auto* menu = tab->findChild<QMenu*>("export_menu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"导出前 500 条", "导出全部匹配"}));
    menu->findChild<QAction*>(action)->trigger();
    menu->close();
  };

  // No file name is queued in ui.save_names, and that is what stands for a cancelled dialog.
  choose("export_first");  // the save dialog cancelled: nothing happens
  pump(100);
  EXPECT_TRUE(ui.messages.empty());

  const struct {
    QString action;
    std::size_t rows;
    QString message;
  } cases[] = {
      {"export_first", 500, "已导出 500 条（共 520 条）到\n"},
      {"export_all", 520, "已导出全部 520 条到\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.toStdString());
    // Emptied for each case so that messages[0] is the one this export produced.
    ui.messages.clear();
    const QString path = dir.filePath(c.action + ".xlsx");
    ui.save_names.push_back(path);
    choose(c.action);
    ASSERT_TRUE(ui.wait_messages(1));
    EXPECT_EQ(ui.messages[0].title, "完成");
    EXPECT_EQ(ui.messages[0].text, c.message + path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const xlsx::Sheet sheet = xlsx::Reader(f.readAll().toStdString()).read_sheet(0);
    // The sheet has four rows more than the records: 504 for the first export and 524 for the full
    // one.
    EXPECT_EQ(sheet.row_count(), 2 + c.rows + 2);
    // The button must be usable again once the export is finished.
    EXPECT_TRUE(tab->findChild<QPushButton*>("export")->isEnabled());
  }

  // A service that does not say what it wrote: the file, and the plain message.
  CannedServer canned;
  // The body is not a workbook at all, yet the export still completes and reports the chosen path,
  // only without any counts.
  canned.body = "PK-bytes";
  client::api().base = canned.base();
  ui.messages.clear();
  const QString path = dir.filePath("plain.xlsx");
  ui.save_names.push_back(path);
  choose("export_all");
  ASSERT_TRUE(ui.wait_messages(1));
  EXPECT_EQ(ui.messages[0].text, "已导出到\n" + path);
  ASSERT_EQ(canned.requests.size(), 1);
  // The entry chosen in the menu decides the scope that is sent to the service.
  EXPECT_EQ(QUrlQuery(canned.requests[0]).queryItemValue("scope"), "all");
}

TEST_F(ListTabTest, PrintoutEscapesMarkupAndStaysPrivate) {
  const auto h1 = household("001", "甲"), h2 = household("002", "乙");
  // The name holds angle brackets, quotes and an ampersand, so each of these has to be escaped in
  // the page.
  resident("<b>\"甲&乙\"</b>", h1, "户主");
  resident("乙", h2, "户主");
  auto tab = open_tab("residents");
  query(*tab);
  click(*tab, "print");
  // Checked right after the click, with no wait: the printout is made from the rows already in the
  // table, and its address goes to the ui port.
  ASSERT_EQ(ui.opened_urls.size(), 1u);
  const QString path = ui.opened_urls[0].toLocalFile();
  EXPECT_EQ(QFileInfo(path).fileName(), "tamsu_print_residents.html");
  // This looks at the folder that holds the file, not the file itself: neither the group nor
  // others may read it.
  EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(html.contains("<td>&lt;b&gt;&quot;甲&amp;乙&quot;&lt;/b&gt;</td>"));
  EXPECT_FALSE(html.contains("<b>"));
  EXPECT_TRUE(html.contains("<h1>塔穗系统 · 居民名单</h1>"));
  // The count covers the two residents only; the separator between their households is printed as
  // a row of its own class but not counted.
  EXPECT_TRUE(html.contains("<p>共 2 条</p>"));
  EXPECT_EQ(html.count("<tr class=\"gap\">"), 1);
}

TEST_F(ListTabTest, PrintoutOfAPageSaysHowManyTheListHas) {
  db::write(service.db(), [](db::Connection& c) {
    for (int i = 1; i <= 1234; ++i)
      c.exec("INSERT INTO households (household_no, head_name) VALUES (%s, '某')", {"P" + std::to_string(i)});
  });
  auto tab = open_tab("households");
  // Set before the query, so that one page holds 200 of the 1234 records.
  tab->set_page_size(200);
  query(*tab);
  click(*tab, "print");
  ASSERT_EQ(ui.opened_urls.size(), 1u);
  QFile f(ui.opened_urls[0].toLocalFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // When the page holds fewer records than the list, the line gives both numbers, the total with a
  // thousands separator. A list that fits on one page has the short form "共 2 条" instead.
  EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("<p>当前页 200 条 / 共 1,234 条</p>"));
}

TEST_F(ListTabTest, SoftDeleteMovesToRecycleBinAndListsFailures) {
  const auto h1 = household("001", "甲"), h2 = household("002", "乙"), h3 = household("003", "丙");
  resident("甲", h1, "户主");
  const auto b = resident("乙", h2, "户主");
  resident("丙", h3, "户主");
  auto tab = open_tab("residents");
  query(*tab);
  ASSERT_EQ(names(*tab), (QStringList{"甲", "--", "乙", "--", "丙"}));

  // Nothing is selected yet, so the click may only lead to the hint.
  click(*tab, "delete");
  EXPECT_EQ(ui.last("info"), "请先选中要删除的记录");

  // Declined: nothing goes.
  select_rows(*tab, {0});
  // The answer is queued for the next question. The later deletions in this test queue none and go
  // ahead, so an empty queue counts as consent.
  ui.answers.push_back(client::UiPort::Answer::no);
  click(*tab, "delete");
  pump(200);
  // Asks the service and not the table, since the table would look the same until its next load.
  EXPECT_EQ(service.get("/api/residents", admin).body["total"], 3);

  // 乙 goes elsewhere meanwhile: its deletion fails, 甲's succeeds.
  ASSERT_EQ(service.del("/api/residents/" + std::to_string(b), admin).status, 200);
  // Rows 0 to 2 are 甲, the separator and 乙. The question must speak of 2 residents, so the gap is
  // not counted; 乙 is still listed because the table has not been reloaded since the deletion
  // above.
  select_rows(*tab, {0, 1, 2});
  int loads = 0;
  QObject::connect(tab.get(), &ListTab::loaded, [&] { ++loads; });
  // One click produces two messages, the question and later the result. The question is found by
  // its position, the result as the last one.
  const auto before = ui.messages.size();
  click(*tab, "delete");
  EXPECT_EQ(ui.messages[before].title, "确认软删除");
  EXPECT_EQ(ui.messages[before].text, "将 2 条居民移入回收站？\n可在「回收站」恢复。");
  ASSERT_TRUE(wait_until([&] { return loads > 0; }));
  EXPECT_EQ(ui.messages.back().title, "部分失败");
  EXPECT_EQ(ui.messages.back().text, QStringLiteral("#%1 居民不存在或已在回收站").arg(b));
  // The page is reloaded even though one deletion failed, and the separators go along with their
  // households.
  EXPECT_EQ(names(*tab), (QStringList{"丙"}));

  select_rows(*tab, {0});
  click(*tab, "delete");
  // Loads are counted over the whole test, so the second deletion has to bring the count to 2.
  ASSERT_TRUE(wait_until([&] { return loads > 1; }));
  EXPECT_EQ(ui.messages.back().title, "完成");
  EXPECT_EQ(ui.messages.back().text, "已移入回收站");
  EXPECT_EQ(tab->model()->rowCount(), 0);
}

TEST_F(ListTabTest, ViewerSeesNoWriteButtons) {
  const QStringList write_buttons = {"add", "delete", "set_group", "edit_group", "delete_group"};
  for (const char* kind : {"residents", "households", "groups", "veterans"}) {
    SCOPED_TRACE(kind);
    auto viewer = open_tab(kind, "viewer");
    for (const auto& name : write_buttons)
      EXPECT_EQ(viewer->findChild<QPushButton*>(name), nullptr) << name.toStdString();
    // The counterpart: staff do get the add button for the same kind, so its absence above is due
    // to the role.
    auto staff = open_tab(kind, "staff");
    EXPECT_NE(staff->findChild<QPushButton*>("add"), nullptr);
  }
  auto viewer = open_tab("households", "viewer");
  // Buttons that only read stay available to a viewer.
  EXPECT_NE(viewer->findChild<QPushButton*>("dossier"), nullptr);
  EXPECT_NE(viewer->findChild<QPushButton*>("export"), nullptr);
}

TEST_F(ListTabTest, ViewerCannotAdd) {
  StubWorkspace viewer(sign_in_as(service, "viewer"));
  // Calls the action directly, without a button, to show that it checks the role itself and does
  // not depend on the button being absent.
  client::add_item(viewer, *client::find_list_def("residents"));
  EXPECT_EQ(ui.last("warning"), "只读账号无新增权限");
  EXPECT_TRUE(ui.has_title("提示"));
}

// The buttons of a tab's toolbar from left to right, by object name, on a
// window wide enough for all of them.
QStringList buttons_in_order(ListTab& tab) {
  tab.resize(2400, 700);
  tab.show();
  // Forces the layout to be computed now; without it the x positions used for sorting could still
  // be those from before the resize.
  tab.layout()->activate();
  QList<QPushButton*> found;
  for (auto* b : tab.findChild<QWidget*>("toolbar")->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (!b->isHidden()) found << b;
  // findChildren returns widgets in the order of the object tree, which need not be the order on
  // the screen, so they are sorted by position.
  std::sort(found.begin(), found.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  QStringList names;
  for (auto* b : found) names << b->objectName();
  return names;
}

// The filter bar's fields and buttons from left to right: the name, and for
// a choice the value it starts on.
QStringList filters_in_order(ListTab& tab) {
  auto* bar = tab.findChild<QWidget*>("filter_bar");
  // A list without filters may have no filter bar; the result is then empty, as the cases for
  // groups expect.
  if (!bar) return {};
  tab.show();
  tab.layout()->activate();
  QList<QWidget*> fields;
  // Other widgets on the bar, such as labels, are passed over. Buttons are included, which is how
  // "decease" can appear among the residents' filters for staff.
  for (auto* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->isHidden() &&
        (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPushButton*>(w)))
      fields << w;
  std::sort(fields.begin(), fields.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
  QStringList out;
  for (auto* w : fields) {
    auto* c = qobject_cast<QComboBox*>(w);
    out << (c ? w->objectName() + "=" + c->currentText() : w->objectName());
  }
  return out;
}

TEST_F(ListTabTest, EachKindHasItsToolbarFiltersAndSelection) {
  struct Case {
    QString kind;
    std::string role;
    QStringList buttons;
    QStringList filters;
    bool several_rows, hint;
  };
  // The two basic sets differ only in the paging buttons. The expected lists are built by adding
  // to them, and their order matters because the comparison is from left to right.
  const QStringList paged = {"query", "prev_page", "next_page", "export", "print"};
  const QStringList plain = {"query", "export", "print"};
  const QStringList imports = {"compare_import"};  // writers, on the lists a workbook can replace
  const QStringList resident_filters = {"building",          "gender=全部性别",  "special=全部专项",
                                        "relation=全部关系", "life_status=在世", "group=全部小组"};
  const QStringList household_filters = {"building", "special=全部专项", "flag=全部标记", "group=全部小组"};
  const Case cases[] = {
      {"residents", "staff",
       paged + imports + QStringList{"add", "delete", "resident_card", "batch_move", "batch_decease"},
       resident_filters + QStringList{"decease"}, true, true},
      {"residents", "viewer", paged + QStringList{"resident_card"}, resident_filters, true, true},
      {"households", "staff",
       paged + imports +
           QStringList{"add", "delete", "land_area", "flags", "split", "change_head", "set_group", "dossier"},
       household_filters, false, false},
      {"households", "viewer", paged + QStringList{"dossier"}, household_filters, false, false},
      {"houses", "staff", paged + imports + QStringList{"add", "house_map"}, {"building"}, false, false},
      {"houses", "viewer", paged + QStringList{"house_map"}, {"building"}, false, false},
      {"groups", "staff", paged + QStringList{"add", "delete_group", "edit_group"}, {}, false, false},
      {"groups", "viewer", paged, {}, false, false},
      {"veterans", "staff", plain + imports + QStringList{"add"}, {"service_status=全部类型"}, false, false},
      {"dibao_households", "staff", plain + imports + QStringList{"add"}, {}, false, false},
      {"tekun_households", "staff", plain + imports + QStringList{"add"}, {}, false, false},
      {"disabled_persons", "viewer", plain, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.toStdString() + " " + c.role);
    auto tab = open_tab(c.kind, c.role);
    EXPECT_EQ(buttons_in_order(*tab), c.buttons);
    EXPECT_EQ(filters_in_order(*tab), c.filters);
    // The page label belongs to the paging buttons: a list has both or neither.
    EXPECT_EQ(tab->findChild<QLabel*>("page_label") != nullptr, c.buttons.contains("next_page"));
    EXPECT_EQ(tab->table()->selectionMode() == QAbstractItemView::ExtendedSelection, c.several_rows);
    EXPECT_EQ(tab->findChild<QLabel*>("hint") != nullptr, c.hint);
  }
}

TEST_F(ListTabTest, ActionsOnARecordAskForOneFirst) {
  struct Case {
    QString kind, button, says;
  };
  const Case cases[] = {
      {"residents", "resident_card", "请先选中一名居民"},
      {"households", "dossier", "请先选中户籍户"},
      {"households", "set_group", "请先选中户籍户"},
      {"groups", "edit_group", "请先选择村民小组"},
      {"households", "change_head", "请先选中户籍户"},
      {"households", "split", "请先选中户籍户"},
      {"households", "land_area", "请先选中户籍户"},
      {"residents", "batch_move", "请先多选居民（Ctrl/Shift）"},
      {"groups", "delete_group", "请先选择村民小组"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button.toStdString());
    // Opened without a query, so the table has no rows and nothing can be selected.
    auto tab = open_tab(c.kind);
    // Messages pile up across the cases, so each case checks that exactly one was added. There is
    // no wait, as the hint must appear during the click.
    const auto before = ui.messages.size();
    click(*tab, c.button);
    ASSERT_EQ(ui.messages.size(), before + 1);
    EXPECT_EQ(ui.messages.back().title, "提示");
    EXPECT_EQ(ui.messages.back().text, c.says);
  }
  EXPECT_TRUE(ws().cards.isEmpty());
  EXPECT_TRUE(ws().dossiers.isEmpty());
}

TEST_F(ListTabTest, DoubleClickOpensWhatTheKindOpens) {
  const auto g = group("一组");
  const auto h = household("001", "甲", g);
  const auto r = resident("甲", h, "户主");
  // Gives the houses list a row to double-click, which is expected to open nothing.
  ASSERT_EQ(service.post("/api/houses", {{"building", "1栋"}}, admin).status, 200);

  struct Case {
    QString kind;
    QList<qint64> cards, dossiers;
    QString dialog;  // the title of the window it opens
  };
  // Exactly one of card, dossier and window is expected for a kind, or none at all for houses. The
  // window title of a group includes its number of households, 1 here.
  const Case cases[] = {
      {"residents", {r}, {}, ""},
      {"households", {}, {h}, ""},
      {"groups", {}, {}, "一组 · 户籍户（1）"},
      {"houses", {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.toStdString());
    auto tab = open_tab(c.kind);
    query(*tab);
    ASSERT_GE(tab->model()->rowCount(), 1);
    tab->table()->doubleClicked(tab->model()->index(0, 1));
    EXPECT_EQ(ws().cards, c.cards);
    EXPECT_EQ(ws().dossiers, c.dossiers);
    QWidget* opened = nullptr;
    // The window may open only after an answer from the service, so it is looked for repeatedly by
    // title. The result of the wait is not needed, because the check below tests opened itself.
    if (!c.dialog.isEmpty())
      wait_until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == c.dialog) opened = w;
        return opened != nullptr;
      });
    EXPECT_EQ(opened != nullptr, !c.dialog.isEmpty());
    if (opened) opened->close();
  }
}

// A list over another kind's route, narrowed by a fixed value and a check box.
client::ListDef heads_list() {
  // The kind "heads" is made up for this test, so the route and the export kind are given
  // explicitly: loads go to /api/residents and exports to /api/export/residents.
  client::ListDef d;
  d.kind = "heads";
  d.route = "/api/residents";
  d.title = "户主";
  d.columns = client::columns({"id", "name"});
  d.fixed_params = {{"relation", "户主"}};
  // Ticked, the box adds gender=男 to the query; unticked, it adds nothing.
  d.filters = {client::check_filter("men", "仅男性", "gender", "男")};
  d.export_kind = "residents";
  return d;
}

TEST_F(ListTabTest, RouteFixedValuesAndCheckBoxShapeEveryLoadAndExport) {
  const auto h1 = household("001", "甲"), h2 = household("002", "乙");
  resident("甲", h1, "户主");
  resident("甲妻", h1, "妻", "女");
  // A female head of household passes the fixed relation but not the check box, so the box changes
  // the result from two rows to one.
  resident("乙", h2, "户主", "女");
  resident("乙子", h2, "子");

  auto tab = open_def(heads_list());
  query(*tab);
  // There is no separator here, although 甲 and 乙 belong to different households.
  EXPECT_EQ(names(*tab), (QStringList{"甲", "乙"}));
  // The search text is sent even when empty, and the fixed value follows the general parameters.
  const Params unticked = {
      {"q", ""}, {"page", "1"}, {"page_size", "200"}, {"online", "true"}, {"relation", "户主"}};
  EXPECT_EQ(tab->filter_params(), unticked);

  auto* men = tab->findChild<QCheckBox*>("men");
  ASSERT_NE(men, nullptr);
  EXPECT_EQ(men->text(), "仅男性");
  EXPECT_FALSE(men->isChecked());
  men->setChecked(true);
  EXPECT_EQ(names(*tab), (QStringList{"甲", "乙"})) << "ticking alone does not load";
  query(*tab);
  EXPECT_EQ(names(*tab), (QStringList{"甲"}));
  // Joining the lists puts gender at the very end, after the fixed value.
  EXPECT_EQ(tab->filter_params(), (unticked + Params{{"gender", "男"}}));

  // The export asks with the same values.
  CannedServer canned;
  client::api().base = canned.base();
  QTemporaryDir dir;
  ui.save_names.push_back(dir.filePath("heads.xlsx"));
  click(*tab, "export");
  auto* menu = tab->findChild<QMenu*>("export_menu");
  ASSERT_NE(menu, nullptr);
  menu->findChild<QAction*>("export_first")->trigger();
  menu->close();
  // The request counts as soon as it reaches the server. Waiting for the pending replies as well
  // makes sure the client has dealt with the answer before the test goes on.
  ASSERT_TRUE(
      wait_until([&] { return canned.requests.size() == 1 && client::api().pending_replies() == 0; }));
  EXPECT_EQ(canned.requests.last().path(), "/api/export/residents");
  EXPECT_EQ(canned.last_param("relation"), "户主");
  EXPECT_EQ(canned.last_param("gender"), "男");
}

TEST_F(ListTabTest, TeamRostersShareOneRouteEachWithItsTeam) {
  CannedServer canned;
  canned.body = R"({"items":[],"total":0})";
  // The four definitions differ in the team they send as team_type, while all of them ask
  // /api/committee_members.
  const struct {
    const client::SpecialArchive& archive;
    QString team;
  } cases[] = {{client::committee_members_archive(), "committee"},
               {client::stationed_cadres_archive(), "stationed"},
               {client::finance_team_archive(), "finance"},
               {client::grid_workers_archive(), "grid"}};
  for (const auto& c : cases) {
    const client::ListDef& def = c.archive.list;
    SCOPED_TRACE(def.kind.toStdString());
    const client::PageDef* page = client::find_page(def.kind);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->make);
    // Compares addresses: the page table must refer to this very definition, not to an equal copy.
    EXPECT_EQ(page->list, &def);

    auto tab = open_def(def, "staff");
    // Repeated in each round, after open_def has signed in with the real service.
    client::api().base = canned.base();
    tab->load();
    ASSERT_TRUE(wait_until([&] { return tab->total() == 0; }));
    EXPECT_EQ(canned.requests.last().path(), "/api/committee_members");
    EXPECT_EQ(canned.last_param("team_type"), c.team);
    // The box starts ticked, so a first load asks for current members only.
    EXPECT_EQ(canned.last_param("current_only"), "true");
    auto* current = tab->findChild<QCheckBox*>("current_only");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), "仅看在任");
    current->setChecked(false);
    // Unticking sends "false" explicitly, unlike a box that simply leaves its parameter out.
    EXPECT_TRUE(tab->filter_params().contains({"current_only", "false"}));
    EXPECT_NE(tab->findChild<QPushButton*>("delete"), nullptr);
  }
}

TEST_F(ListTabTest, ListsOfThisVersionAskRoutesTheServiceServes) {
  for (const client::PageDef& page : client::page_table()) {
    // Pages that have no list, or that cannot be made, have no route to check.
    if (!page.list || !page.make) continue;
    const client::ListDef& def = *page.list;
    SCOPED_TRACE(def.kind.toStdString());
    std::string query = "?page=1&page_size=10";
    for (const auto& [key, value] : def.fixed_params)
      query += "&" + key.toStdString() + "=" + QUrl::toPercentEncoding(value).toStdString();
    EXPECT_EQ(service.get(def.list_route().toStdString() + query, admin).status, 200);
  }
}

TEST_F(ListTabTest, HardDeleteAsksThenDeletesEachSelectedRecord) {
  client::ListDef def;
  def.kind = "house_rows";
  def.route = "/api/houses";
  def.title = "房屋";
  def.columns = client::columns({"id", "address"});
  // The word for the records, used in the questions asked before deleting. Together with
  // name_field it gives "确定删除房屋「幸福路1号」？" for a single record.
  def.hard_delete = "房屋";
  def.name_field = "address";
  def.print = false;
  const auto first = post_id("/api/houses", {{"address", "幸福路1号"}});
  post_id("/api/houses", {{"address", "幸福路2号"}});
  post_id("/api/houses", {{"address", "幸福路3号"}});
  // Counts in the service rather than in the table, so a deletion shows at once, with or without a
  // reload.
  auto remaining = [&] { return service.get("/api/houses", admin).body["total"].get<int>(); };

  EXPECT_EQ(open_def(def, "viewer")->findChild<QPushButton*>("delete"), nullptr);
  auto tab = open_def(def, "staff");
  query(*tab);
  ASSERT_EQ(tab->model()->rowCount(), 3);
  const int address = def.column_index("address");
  // Looks the row up by its address so that the test does not depend on the sort order; -1 means
  // that it is not in the table.
  auto row_of = [&](const QString& text) {
    for (int r = 0; r < tab->model()->rowCount(); ++r)
      if (tab->model()->index(r, address).data().toString() == text) return r;
    return -1;
  };
  int loads = 0;
  QObject::connect(tab.get(), &ListTab::loaded, [&] { ++loads; });

  click(*tab, "delete");
  EXPECT_EQ(ui.last("info"), "请先选中要删除的记录");

  // One record is named; declining keeps it.
  select_rows(*tab, {row_of("幸福路1号")});
  ui.answers.push_back(client::UiPort::Answer::no);
  click(*tab, "delete");
  EXPECT_EQ(ui.messages.back().title, "确认删除");
  EXPECT_EQ(ui.messages.back().text, "确定删除房屋「幸福路1号」？");
  pump(200);
  EXPECT_EQ(remaining(), 3);

  // Two at once, one of them gone meanwhile: the other goes for good, the
  // refusal is said, the page reloads.
  ASSERT_EQ(service.del("/api/houses/" + std::to_string(first), admin).status, 200);
  select_rows(*tab, {row_of("幸福路1号"), row_of("幸福路2号")});
  const auto before = ui.messages.size();
  click(*tab, "delete");
  // With several records selected, the question gives their number instead of a name.
  EXPECT_EQ(ui.messages[before].text, "确定删除 2 条房屋？");
  ASSERT_TRUE(wait_until([&] { return loads > 0; }));
  EXPECT_EQ(ui.messages.back().title, "失败");
  // The refusal starts with the id of the record it concerns.
  EXPECT_TRUE(ui.messages.back().text.startsWith(QStringLiteral("#%1 ").arg(first)));
  EXPECT_EQ(remaining(), 1);
  EXPECT_EQ(tab->model()->rowCount(), 1);

  // A success says nothing more and reloads.
  select_rows(*tab, {0});
  // Taken before the click: the question is the single message to be added, as a success is not
  // announced.
  const auto asked = ui.messages.size();
  click(*tab, "delete");
  ASSERT_TRUE(wait_until([&] { return loads > 1; }));
  EXPECT_EQ(ui.messages.size(), asked + 1);
  EXPECT_EQ(remaining(), 0);
  EXPECT_EQ(tab->model()->rowCount(), 0);
}

// The names of a toolbar's buttons now under "更多", and of its menu's
// entries.
QStringList names_in_menu(const client::OverflowBar& bar) {
  // The bar's own account of which buttons it has moved, to be compared with what the menu really
  // shows.
  QStringList out;
  for (const QAbstractButton* b : bar.in_menu()) out << b->objectName();
  return out;
}
QStringList menu_entries(const client::OverflowBar& bar) {
  QStringList out;
  for (const QAction* a : bar.more_menu()->actions()) out << a->objectName();
  return out;
}

TEST_F(ListTabTest, ButtonsThatDoNotFitGoUnderMoreAndWorkFromThere) {
  auto tab = open_tab("residents", "staff");
  auto* bar = tab->findChild<client::OverflowBar*>("toolbar");
  ASSERT_NE(bar, nullptr);
  // Lets the resize take effect in the event loop and then checks the layout for faults at that
  // width, before the caller looks at single buttons.
  const auto at_width = [&](int width) {
    tab->resize(width, 700);
    tab->show();
    pump(30);
    EXPECT_TRUE(layout_faults(tab.get()).isEmpty()) << layout_faults(tab.get()).join("\n").toStdString();
  };

  // Wide enough for every button, so the menu is empty and its button is not shown.
  at_width(2400);
  EXPECT_TRUE(bar->in_menu().isEmpty());
  EXPECT_FALSE(bar->more_button()->isVisible());

  // From the end of the row; the search, paging, the add button and the
  // card stay longest.
  at_width(1000);
  const QStringList parked = names_in_menu(*bar);
  ASSERT_FALSE(parked.isEmpty());
  // batch_decease is the last button of the residents toolbar, so it is among the first that have
  // to give way.
  EXPECT_EQ(parked.last(), "batch_decease");
  EXPECT_TRUE(bar->more_button()->isVisible());
  EXPECT_EQ(bar->more_button()->text(), "更多");
  EXPECT_EQ(menu_entries(*bar), parked) << "the entries keep the buttons' names and order";
  // A button moved to the menu still exists in the tab and is merely not visible; its menu entry
  // acts through it.
  for (const QString& name : parked) EXPECT_FALSE(tab->findChild<QPushButton*>(name)->isVisible());
  at_width(760);
  for (const char* kept : {"query", "prev_page", "next_page", "add", "resident_card"})
    EXPECT_TRUE(tab->findChild<QPushButton*>(kept)->isVisible()) << kept;
  EXPECT_TRUE(names_in_menu(*bar).contains("export"));
  EXPECT_TRUE(tab->findChild<QLineEdit*>("search")->isVisible());

  // An entry runs its button with the button's own checks.
  const auto before = ui.messages.size();
  // Nothing is selected, so the entry must lead to the same hint as a click on the button.
  bar->more_menu()->findChild<QAction*>("batch_move")->trigger();
  ASSERT_EQ(ui.messages.size(), before + 1);
  EXPECT_EQ(ui.messages.back().text, "请先多选居民（Ctrl/Shift）");
  // A button held while its work runs is held in the menu too.
  tab->findChild<QPushButton*>("delete")->setEnabled(false);
  // Emitted by hand in place of opening the menu: by then the entries must have taken over whether
  // their buttons are enabled.
  emit bar->more_menu()->aboutToShow();
  EXPECT_FALSE(bar->more_menu()->findChild<QAction*>("delete")->isEnabled());
  tab->findChild<QPushButton*>("delete")->setEnabled(true);

  // A longer page label takes its room from the buttons, never from itself
  // (the width the list has in a 1280-px window).
  at_width(1056);
  // Counted at the same width just before the label grows, so any further buttons in the menu are
  // due to the longer text.
  const qsizetype parked_before = bar->in_menu().size();
  tab->findChild<QLabel*>("page_label")->setText("共 98081 条 · 第 1/491 页");
  pump(30);
  EXPECT_TRUE(layout_faults(tab.get()).isEmpty()) << layout_faults(tab.get()).join("\n").toStdString();
  EXPECT_GT(bar->in_menu().size(), parked_before);

  // Whoever may not use a button does not find it under "更多" either.
  auto viewer = open_tab("residents", "viewer");
  // Narrow enough to push buttons into the menu, where an entry that a viewer may not use would
  // show up.
  viewer->resize(640, 700);
  viewer->show();
  pump(30);
  for (const QString& name : menu_entries(*viewer->findChild<client::OverflowBar*>("toolbar")))
    EXPECT_FALSE(
        QStringList({"add", "delete", "batch_move", "batch_decease", "compare_import"}).contains(name))
        << name.toStdString();
}

}  // namespace
}  // namespace tamsu::testing
