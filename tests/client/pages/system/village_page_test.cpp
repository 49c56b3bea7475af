// The village page against a real service: the coordinate rules (one of the
// two → refused locally, both empty → null for both), a save that renames
// the brand, and the preview line.
#include "client/pages/system/village_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

class VillagePageTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    page = std::make_unique<client::VillagePage>(*ws);
    page->resize(1100, 640);
    page->show();
    page->load();
    // The loaded organisation has to arrive first; an answer coming in later could overwrite what
    // a test types into the fields.
    ASSERT_TRUE(wait_until([&] { return !ws->orgs.isEmpty(); }));
  }
  void type(const char* name, const QString& text) { page->findChild<QLineEdit*>(name)->setText(text); }
  // Clicks save and waits for one new message, be it a refusal or a success. Returns the number of
  // messages before the click, so the new one sits at that index.
  std::size_t save() {
    const auto shown = ui.messages.size();
    page->findChild<QPushButton*>("village_save")->click();
    EXPECT_TRUE(ui.wait_messages(shown + 1));
    return shown;
  }
  // The page goes before the workspace it works in.
  void TearDown() override {
    page.reset();
    FormTest::TearDown();
  }
  std::unique_ptr<client::VillagePage> page;
};

TEST_F(VillagePageTest, CoordinatesAreBothOrNeither) {
  type("village_name", "塔穗村");
  // A latitude without a longitude is refused as a whole: the name typed with it must not reach
  // the service either.
  type("office_lat", "28.1");
  type("office_lng", "");
  save();
  EXPECT_EQ(ui.messages.back().title, "失败");
  EXPECT_EQ(ui.messages.back().text, "村委会经纬度格式不正确");
  EXPECT_NE(service.get("/api/org").body["village_name"], "塔穗村") << "nothing was sent";
  // Both fields are filled now, but this one is not a number, and it gets the same refusal.
  type("office_lng", "东经112");
  save();
  EXPECT_EQ(ui.messages.back().text, "村委会经纬度格式不正确");

  type("office_lng", "112.95");
  save();
  EXPECT_EQ(ui.messages.back().title, "完成");
  EXPECT_EQ(ui.messages.back().text, "村名已更新为：塔穗村");
  json org = service.get("/api/org").body;
  EXPECT_DOUBLE_EQ(org["office_lat"].get<double>(), 28.1);
  EXPECT_EQ(ws->orgs.last().value("display_title").toString(), "塔穗村") << "the brand takes the saved name";
  // The preview follows the save on its own time, so its office part is awaited before the full
  // text is compared.
  ASSERT_TRUE(
      wait_until([&] { return page->findChild<QLabel*>("village_preview")->text().contains("村委会"); }));
  EXPECT_EQ(page->findChild<QLabel*>("village_preview")->text(), "预览：塔穗村 · 村委会 28.1, 112.95");

  // An empty field and one holding a space count alike as empty, so the pair is stored as null
  // instead of being refused as half filled.
  type("office_lat", "");
  type("office_lng", " ");
  page->findChild<QTextEdit*>("village_intro")->setPlainText("  本村概况  ");
  save();
  EXPECT_EQ(ui.messages.back().title, "完成");
  org = service.get("/api/org").body;
  EXPECT_TRUE(org["office_lat"].is_null());
  EXPECT_TRUE(org["office_lng"].is_null());
  EXPECT_EQ(org["village_intro"], "本村概况");
}

TEST_F(VillagePageTest, AnEmptyNameIsRefusedLocally) {
  type("village_name", "   ");
  save();
  EXPECT_EQ(ui.messages.back().text, "请填写村名");
}

TEST(VillageTexts, PreviewSaysTitleCodeAndOffice) {
  // Without a title the system's own name stands in. The code is added in brackets when present,
  // and the office needs both coordinates.
  EXPECT_EQ(client::village_preview(QJsonObject{}), "预览：塔穗系统");
  EXPECT_EQ(client::village_preview(QJsonObject{{"display_title", "塔穗村"}, {"village_code", "4301"}}),
            "预览：塔穗村（编码 4301）");
  EXPECT_EQ(client::village_preview(QJsonObject{{"display_title", "塔穗村"}, {"office_lat", 28.5}}),
            "预览：塔穗村")
      << "one coordinate is no position";
}

}  // namespace
}  // namespace tamsu::testing
