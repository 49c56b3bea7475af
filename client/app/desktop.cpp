#include "client/app/desktop.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "api/service/local_server.h"
#include "client/app/app_window.h"
#include "client/app/qt_translations.h"
#include "client/app/unlock_prompt.h"
#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/prefs.h"
#include "client/core/themes.h"
#include "client/pages/settings/theme_page.h"
#include "client/widgets/input_habits.h"
#include "platform/platform.h"

namespace tamsu::client {

namespace {

// Starts the service; after "DB_LOCKED" asks for the database password once.
// Returns false after the user closed the prompt; throws on other failures.
bool start_service() {
  try {
    const std::string base = tamsu::local_server::start_local_api();
    api().base = QString::fromStdString(base.empty() ? tamsu::local_server::local_api() : base);
    return true;
  } catch (const std::exception& e) {
    if (std::string(e.what()) != "DB_LOCKED") throw;
  }
  if (!prompt_db_unlock()) return false;
  const std::string base = tamsu::local_server::start_local_api();
  api().base = QString::fromStdString(base.empty() ? tamsu::local_server::local_api() : base);
  return true;
}

// After a restart: the previous instance's id, to wait for.
long previous_instance(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (QString(argv[i]) == kAfterExitOf) return QString(argv[i + 1]).toLong();
  return 0;
}

// The desktop test's stand-in for a clerk on the theme page: the first id
// of TAMSU_TEST_APPLY_THEMES (comma-separated) is applied as "应用所选风格"
// followed by "是" applies it, restart included; the rest of the list goes
// on to the restarted instance, which applies the next one.
void apply_test_themes(AppWindow& window) {
  QStringList ids = qEnvironmentVariable("TAMSU_TEST_APPLY_THEMES").split(',', Qt::SkipEmptyParts);
  if (ids.isEmpty()) return;
  const QString id = ids.takeFirst().trimmed();
  qputenv("TAMSU_TEST_APPLY_THEMES", ids.join(',').toUtf8());
  QTimer::singleShot(300, &window, [&window, id] {
    auto* page = new ThemePage([&window] { return window.restart_app(); }, &window);
    page->hide();
    page->set_choice(id);
    page->apply_chosen();
  });
}

}  // namespace

int run_desktop(int argc, char** argv) {
  // Until the previous instance has gone its service still holds the port
  // and the database files; after 20 s the start goes ahead and reports
  // whatever stands in its way.
  if (const long pid = previous_instance(argc, argv); pid > 0)
    tamsu::platform::wait_for_process_exit(pid, 20000);

  QApplication app(argc, argv);
  QApplication::setApplicationName("塔穗系统");
  // Before the first box: its buttons read 是/否/确定/取消.
  if (!install_qt_translations(app))
    std::fprintf(stderr, "未找到 Qt 的中文翻译（%s），系统按钮将显示英文。\n",
                 qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  // A settings folder that cannot be written must not keep the program from
  // starting: the default look serves until it can be.
  install_key_habits(app);
  const QString theme_error = apply_stored_theme(palette());
  app.setFont(font_ui(10));
  if (!theme_error.isEmpty())
    QMessageBox::warning(nullptr, "提示",
                         QStringLiteral("界面设置无法保存，本次使用默认界面风格。\n") + theme_error);

  try {
    if (!start_service()) return 1;
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "启动失败",
                          QStringLiteral("本机服务未能启动：\n") + QString::fromUtf8(e.what()));
    return 1;
  }

  const ConnPrefs prefs = load_prefs();
  if (prefs.mode == "remote" && !prefs.remote_url.isEmpty()) api().base = prefs.remote_url;

  AppWindow window;
  window.showMaximized();
  apply_test_themes(window);
  return app.exec();
}

}  // namespace tamsu::client
