// The start-up entry: where it goes on each system, the exact bytes of the
// Windows batch file and of the XDG desktop entry, enabling and disabling
// through the "开机启动" page, and the "更新记录" page.
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>

#include "client/pages/settings/autostart_page.h"
#include "client/pages/settings/update_log_page.h"
#include "client/update/release_notes.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

namespace fs = std::filesystem;
using platform::AutostartPlace;

const std::string kName = "塔穗系统";

TEST(Autostart, TheFolderOnEachSystem) {
  const auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<fs::path> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return fs::path(it->second);
    };
  };
  EXPECT_EQ(platform::autostart_folder(env({{"APPDATA", "R"}, {"USERPROFILE", "U"}}), true),
            fs::path("R") / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup");
  EXPECT_EQ(platform::autostart_folder(env({{"USERPROFILE", "U"}}), true),
            fs::path("U") / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                "Startup");
  EXPECT_EQ(platform::autostart_folder(env({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}}), false),
            fs::path("/x/cfg/autostart"));
  // A relative XDG folder is ignored, as the XDG rules say.
  EXPECT_EQ(platform::autostart_folder(env({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}}), false),
            fs::path("/h/.config/autostart"));
  EXPECT_TRUE(platform::autostart_folder(env({}), false).empty());
}

TEST(Autostart, TheBatchFileIsGbkWithCrLfAndItsPathIsData) {
  const auto bytes = platform::startup_batch_bytes("C:\\Program Files\\塔穗系统\\tamsu.exe");
  ASSERT_TRUE(bytes);
  const std::string gbk_name = "\xCB\xFE\xCB\xEB\xCF\xB5\xCD\xB3";
  EXPECT_EQ(*bytes, "@echo off\r\ncd /d \"C:\\Program Files\\" + gbk_name +
                        "\"\r\nstart \"\" \"C:\\Program Files\\" + gbk_name + "\\tamsu.exe\"\r\n");
  // "%" would start a variable inside the batch file.
  EXPECT_EQ(*platform::startup_batch_bytes("D:\\100% & more\\t.exe"),
            "@echo off\r\ncd /d \"D:\\100%% & more\"\r\nstart \"\" \"D:\\100%% & more\\t.exe\"\r\n");
  // Paths that the file could not name as they are: refused, not mangled.
  for (const std::string bad :
       {"C:\\用户\\한국\\t.exe", "C:\\a\"b\\t.exe", "C:\\a\r\nb\\t.exe", "tamsu.exe", ""})
    EXPECT_FALSE(platform::startup_batch_bytes(bad)) << bad;
}

TEST(Autostart, TheDesktopEntryQuotesTheProgram) {
  EXPECT_EQ(*platform::desktop_entry_text("/opt/塔穗 系统/bin/tamsu"),
            "[Desktop Entry]\nType=Application\nName=塔穗系统\nComment=塔穗系统（开机启动本机服务）\n"
            "Exec=\"/opt/塔穗 系统/bin/tamsu\"\nPath=/opt/塔穗 系统/bin\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // $, `, " and \ escaped inside the quotes, then \ once more as a string;
  // % doubled.
  const auto odd = platform::desktop_entry_text("/home/a$b/`x`/\"q\"/50%/back\\slash/tamsu");
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find("Exec=\"/home/a\\\\$b/\\\\`x\\\\`/\\\\\"q\\\\\"/50%%/back\\\\\\\\slash/tamsu\"\n"),
            std::string::npos)
      << *odd;
  EXPECT_FALSE(platform::desktop_entry_text("/home/a\nExec=evil/tamsu"));
}

TEST(Autostart, WindowsEntriesBothRemovedAndTheBatchFileAsTheLastResort) {
  QTemporaryDir dir;
  const AutostartPlace place{fs::path(dir.filePath("Startup").toStdString()), "C:\\塔穗\\tamsu.exe", true};
  EXPECT_FALSE(platform::autostart_enabled(place));
  // Off Windows there is no shell link: the batch file is what is written.
  const auto on = platform::enable_autostart(place);
  EXPECT_TRUE(on.ok);
  EXPECT_EQ(on.message, "已设为开机自动启动塔穗系统");
  const fs::path bat = place.folder / (kName + ".bat");
  ASSERT_TRUE(fs::exists(bat));
  std::ifstream in(bat, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, *platform::startup_batch_bytes("C:\\塔穗\\tamsu.exe"));
  std::ofstream(place.folder / (kName + ".lnk")) << "link";
  EXPECT_TRUE(platform::autostart_enabled(place));
  const auto off = platform::disable_autostart(place);
  EXPECT_TRUE(off.ok);
  EXPECT_EQ(off.message, "已取消开机自动启动");
  EXPECT_FALSE(fs::exists(bat));
  EXPECT_FALSE(fs::exists(place.folder / (kName + ".lnk")));
  EXPECT_FALSE(platform::autostart_enabled(place));
}

class AutostartPageTest : public FormTest {};

TEST_F(AutostartPageTest, TheSwitchWritesAndRemovesTheDesktopEntry) {
  QTemporaryDir dir;
  const AutostartPlace place{fs::path(dir.filePath("autostart").toStdString()), "/opt/tamsu/bin/tamsu",
                             false};
  client::AutostartPage page(place);
  auto* toggle = page.findChild<QCheckBox*>("autostart_toggle");
  auto* state = page.findChild<QLabel*>("autostart_state");
  ASSERT_TRUE(toggle && state);
  EXPECT_EQ(toggle->text(), "开机自动启动塔穗系统");
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(state->text(), "当前：未开启");

  toggle->click();
  const fs::path entry = place.folder / (kName + ".desktop");
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(state->text(), "当前：已开启");
  EXPECT_EQ(ui.messages.back().kind, "info");
  EXPECT_EQ(ui.messages.back().title, "开机启动");
  EXPECT_EQ(ui.messages.back().text, "已设为开机自动启动塔穗系统");

  toggle->click();
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(state->text(), "当前：未开启");
  EXPECT_EQ(ui.messages.back().text, "已取消开机自动启动");

  // A folder that cannot be made: the error, and the switch back off.
  QFile blocker(dir.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  client::AutostartPage stuck(
      {fs::path(dir.filePath("blocked").toStdString()) / "autostart", "/opt/t", false});
  auto* t2 = stuck.findChild<QCheckBox*>("autostart_toggle");
  t2->click();
  EXPECT_FALSE(t2->isChecked());
  EXPECT_EQ(ui.messages.back().kind, "error");
  EXPECT_EQ(ui.messages.back().text, "写入启动项失败，请检查权限");
  EXPECT_EQ(stuck.findChild<QLabel*>("autostart_state")->text(), "当前：未开启");
}

TEST_F(AutostartPageTest, TheUpdateLogShowsTheVersionAndItsNotes) {
  client::UpdateLogPage page(*ws);
  EXPECT_EQ(page.findChild<QLabel*>("update_version")->text(), "当前版本 v" + client::app_version());
  const auto badges = page.findChildren<QLabel*>("update_badge");
  ASSERT_EQ(badges.size(), client::update_log().size());
  EXPECT_EQ(badges.first()->text(), "v" + client::update_log().first().version);
  EXPECT_EQ(page.findChildren<QLabel*>("update_title").first()->text(), client::update_log().first().title);
}

}  // namespace
}  // namespace tamsu::testing
