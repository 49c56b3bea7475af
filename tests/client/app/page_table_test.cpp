/*
 * Checks that the page table and the menu list agree in both directions. One pass over the rows
 * gathers the kinds and the menu ids they name, and these are compared with the ids from menus().
 * A second pass follows each group's home back through find_page. No page is built: make is tested
 * only for being set.
 */
#include "client/app/page_table.h"

#include <gtest/gtest.h>

#include <QSet>

#include "client/lists/list_def.h"

namespace tamsu::testing {
namespace {

using client::find_page;
using client::menus;
using client::page_table;

TEST(PageTable, EveryRowHasOneKindAndAGroupThatShowsIt) {
  QSet<QString> kinds;
  QSet<QString> groups;
  for (const auto& m : menus()) groups.insert(m.id);
  QSet<QString> used;
  for (const auto& p : page_table()) {
    SCOPED_TRACE(p.kind.toStdString());
    EXPECT_FALSE(kinds.contains(p.kind)) << "a kind opens one page";
    kinds.insert(p.kind);
    EXPECT_TRUE(groups.contains(p.menu));
    used.insert(p.menu);
    EXPECT_FALSE(p.title.isEmpty());
    // Compares addresses, not contents: find_page has to return the very row of page_table(), not
    // an equal copy.
    EXPECT_EQ(find_page(p.kind), &p);
    if (p.action) {
      EXPECT_FALSE(p.make) << "an action has no page";
      EXPECT_EQ(p.list, nullptr);
    }
    if (p.list) {
      EXPECT_EQ(p.list->kind, p.kind) << "a list page loads its own route";
      EXPECT_EQ(client::find_list_def(p.kind), p.list);
    }
  }
  EXPECT_EQ(used, groups) << "every group has pages";
  for (const auto& m : menus()) {
    if (m.home.isEmpty()) continue;
    const auto* home = find_page(m.home);
    ASSERT_NE(home, nullptr) << m.id.toStdString();
    EXPECT_EQ(home->menu, m.id);
    EXPECT_TRUE(home->make) << "a group opens on a page that exists";
  }
}

}  // namespace
}  // namespace tamsu::testing
