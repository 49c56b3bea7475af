#include "client/app/app_window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "client/app/login_page.h"
#include "client/app/main_page.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "platform/platform.h"

namespace tamsu::client {

AppWindow::AppWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("App");
  setWindowTitle("塔穗系统");
  resize(1280, 780);
  setMinimumSize(1100, 680);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#App{background:%1;}").arg(C("bg")));
  setFont(font_ui(10));
  container_ = new QVBoxLayout(this);
  container_->setContentsMargins(0, 0, 0, 0);
  show_login();
}

// takeAt() gives up ownership of the item, so it is deleted here, while its widget waits for the
// event loop. login_ and main_ are QPointers and turn null once their widget is gone.
void AppWindow::clear() {
  while (auto* item = container_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

void AppWindow::show_login() {
  clear();
  setWindowTitle("塔穗系统");
  login_ = new LoginPage([this](const SignedInUser& user) { show_main(user); }, this);
  container_->addWidget(login_);
}

void AppWindow::show_main(const SignedInUser& user) {
  clear();
  auto* entering = new QLabel("正在进入…", this);
  entering->setAlignment(Qt::AlignCenter);
  entering->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  container_->addWidget(entering);
  // The main page replaces the note once the login page has gone.
  QTimer::singleShot(0, this, [this, user] {
    clear();
    MainPage::Options options;
    options.restart = [this] { return restart_app(); };
    options.yibao_enabled = !platform::is_win7_client();
    main_ = new MainPage(user, options, this);
    connect(main_, &MainPage::window_title_changed, this, &QWidget::setWindowTitle);
    // After the main page's own work of the moment (its signal) has ended.
    connect(main_, &MainPage::signed_out, this,
            [this] { QTimer::singleShot(0, this, [this] { show_login(); }); });
    setWindowTitle(main_->brand_title() == "塔穗系统" ? QStringLiteral("塔穗系统")
                                                      : main_->brand_title() + " · 塔穗系统");
    container_->addWidget(main_);
    if (isVisible()) showMaximized();
  });
}

bool AppWindow::restart_app() {
  const QString program = QCoreApplication::applicationFilePath();
  // The new instance waits for this one to end: until then this process
  // holds the service's port and the database files (and seals an encrypted
  // database on its way out).
  const QStringList args = {QString(kAfterExitOf), QString::number(QCoreApplication::applicationPid())};
  if (!ui().start_detached(program, args, QFileInfo(program).absolutePath())) {
    ui().error(this, "重启失败", "风格已保存，请手动重启。\n无法启动 " + program);
    return false;
  }
  QTimer::singleShot(200, this, &QWidget::close);
  return true;
}

}  // namespace tamsu::client
