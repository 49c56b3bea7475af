#include "client/pages/archives/pick_and_fill.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTableWidget>

#include "client/pages/archives/special_archives.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using PickAndFillForms = FormTest;

TEST_F(PickAndFillForms, HouseholdPickKeepsTheHouseholdsOwnValuesWhenLeftEmpty) {
  const auto house = created(service.post("/api/houses", {{"address", "幸福路1号"}}, token));
  const auto hid = created(service.post(
      "/api/households", {{"household_no", "H-9"}, {"head_name", "孙八"}, {"house_id", house}}, token));

  client::pick_household_special(*ws, client::dibao_households_archive());
  QDialog* d = dialog_titled("从户籍户选择 → 低保户");
  ASSERT_NE(d, nullptr);
  click(d, "确认加入专项");
  EXPECT_EQ(ui.last("warning"), "请先选择一条户籍记录");
  auto* table = field<QTableWidget>(d, "pick_table");
  ASSERT_TRUE(wait_until([&] { return table->rowCount() == 1; }));
  EXPECT_EQ(table->item(0, 0)->text(), QString("#%1 H-9 孙八 幸福路1号").arg(hid));
  table->selectRow(0);
  set_text(d, "monthly_amount", "三百");
  click(d, "确认加入专项");
  EXPECT_EQ(ui.last("error"), "「月保障金」请填写数字：三百");
  set_text(d, "monthly_amount", "350.5");
  click(d, "确认加入专项");
  ASSERT_TRUE(closes(d));

  const auto rows = service.get("/api/dibao_households", token).body["items"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["household_id"], hid);
  EXPECT_EQ(rows[0]["head_name"], "孙八");
  EXPECT_EQ(rows[0]["id_card"], "");
  EXPECT_EQ(rows[0]["address"], "幸福路1号");
  EXPECT_EQ(rows[0]["monthly_amount"], 350.5);
  EXPECT_EQ(rows[0]["member_count"], 1);
  EXPECT_EQ(ws->reloads, QStringList({"dibao_households", "residents", "households"}));
}

}  // namespace
}  // namespace tamsu::testing
