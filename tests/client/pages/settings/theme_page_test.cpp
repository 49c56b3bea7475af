#include "client/pages/settings/theme_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "client/core/palette.h"
#include "client/core/themes.h"
#include "tests/client/support/client_harness.h"
#include "tests/client/support/settings_sandbox.h"

namespace tamsu::testing {
namespace {

using namespace tamsu::client;

class ThemePageTest : public SettingsSandbox {
 protected:
  template <typename T>
  static T* find(QWidget& page, const QString& name) {
    auto* w = page.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  static void click_button(QWidget& page, const QString& text) {
    for (auto* b : page.findChildren<QPushButton*>())
      if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
  }

  RecordingUi ui;
};

TEST_F(ThemePageTest, SwitchingAsksStoresRecoloursAndRestarts) {
  int restarts = 0;
  ThemePage page([&] { return ++restarts, true; });
  page.show();
  EXPECT_EQ(find<QLabel>(page, "theme_current")->text(), "当前风格：政务朱红");
  EXPECT_TRUE(find<QRadioButton>(page, "theme_radio_yinxin")->isChecked());

  find<QRadioButton>(page, "theme_radio_haiyan")->click();
  ui.answers = {UiPort::Answer::no};
  click_button(page, "应用所选风格");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "确认");
  EXPECT_EQ(ui.messages[0].text, "将切换为「政务海蓝」并重启客户端，是否继续？");
  EXPECT_EQ(get_theme_id(), "yinxin");
  EXPECT_EQ(restarts, 0);

  click_button(page, "应用所选风格");
  EXPECT_EQ(get_theme_id(), "haiyan");
  EXPECT_EQ(C("accent"), "#1B6BDB");
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(ui.messages.size(), 2u);

  click_button(page, "恢复默认（政务朱红）");
  EXPECT_EQ(ui.messages.back().text, "将切换为「政务朱红」并重启客户端，是否继续？");
  EXPECT_EQ(get_theme_id(), "yinxin");
  EXPECT_TRUE(find<QRadioButton>(page, "theme_radio_yinxin")->isChecked());
  EXPECT_EQ(restarts, 2);
}

TEST_F(ThemePageTest, WithoutRestartReapplyingTheActiveThemeTellsToRestartByHand) {
  set_theme_id("chayan");
  ThemePage page({});
  page.show();
  click_button(page, "应用所选风格");
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "当前已是「茶褐公文」。仍要重新应用并重启吗？");
  EXPECT_EQ(ui.messages[1].kind, "info");
  EXPECT_EQ(ui.messages[1].title, "已保存");
  EXPECT_EQ(ui.messages[1].text, "风格已保存，请手动重启客户端后生效");
  EXPECT_EQ(C("accent"), "#6B5A3A");

  page.set_choice("");
  click_button(page, "应用所选风格");
  EXPECT_EQ(ui.messages.size(), 2u);
  auto* note = find<QLabel>(page, "theme_note");
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), "请选择一种风格");
}

}  // namespace
}  // namespace tamsu::testing
