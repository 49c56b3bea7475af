#include "client/widgets/overflow_bar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>

#include "tests/client/support/client_harness.h"

namespace tamsu::testing {
namespace {

QStringList in_menu(const client::OverflowBar& bar) {
  QStringList out;
  for (const QAbstractButton* b : bar.in_menu()) out << b->objectName();
  return out;
}

TEST(OverflowBar, ButtonsLeaveByKeepThenFromTheEndAndOwnersHidingHolds) {
  client::OverflowBar bar;
  QList<QPushButton*> buttons;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    auto* b = new QPushButton(QStringLiteral("按钮按钮"));
    b->setObjectName(name);
    b->setFixedWidth(100);
    buttons << b;
  }
  bar.add(buttons[0], 1);
  bar.add(buttons[1]);
  bar.add_stretch();
  bar.add(buttons[2], 1);
  bar.add(buttons[3]);
  bar.add(buttons[4]);
  bar.show();
  const auto at = [&](int width) {
    bar.resize(width, 40);
    pump(10);
    return in_menu(bar);
  };
  EXPECT_EQ(at(600), QStringList{});
  EXPECT_FALSE(bar.more_button()->isVisible());
  // 100 each, 8 apart, "更多" at the end: the lowest keep first, the row's
  // end first among equals; the menu keeps the row's order.
  EXPECT_EQ(at(400), QStringList({"d", "e"}));
  EXPECT_EQ(at(290), QStringList({"b", "d", "e"}));
  EXPECT_TRUE(bar.more_button()->isVisible());
  EXPECT_GE(bar.more_button()->x(), buttons[2]->x() + 100) << "更多 ends the row";

  // A button its owner hides is in neither the row nor the menu, until
  // shown again; one under "更多" is hidden through the row.
  bar.set_shown(buttons[3], false);
  EXPECT_EQ(at(290), QStringList({"b", "e"}));
  EXPECT_FALSE(buttons[3]->isVisible());
  EXPECT_EQ(at(600), QStringList{});
  EXPECT_FALSE(buttons[3]->isVisible());
  buttons[1]->hide();  // in the row: its own hide() is seen
  EXPECT_EQ(at(290), QStringList({"e"}));
  buttons[1]->show();
  bar.set_shown(buttons[3], true);
  EXPECT_EQ(at(600), QStringList{});
  EXPECT_TRUE(buttons[1]->isVisible());
  EXPECT_TRUE(buttons[3]->isVisible());
  // One its owner deletes leaves the row.
  delete buttons[4];
  EXPECT_EQ(at(290), QStringList({"b", "d"}));
}

}  // namespace
}  // namespace tamsu::testing
