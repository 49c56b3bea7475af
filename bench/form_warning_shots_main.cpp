// The picture of the resident form warning of a wrong identity number (and
// of a mobile number that is not one) beside its fields, for the README.
// Usage: tamsu-form-shots BASE_URL ADMIN_PASSWORD OUT_DIR
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <cstdio>

#include "bench/client_bench_support.h"
#include "client/app/main_page.h"
#include "client/core/palette.h"
#include "client/core/themes.h"
#include "client/pages/registry/resident_form.h"

using namespace tamsu::client;

int main(int argc, char** argv) {
  if (!client_bench_args(argc, argv) || argc < 4) {
    std::fprintf(stderr, "usage: %s BASE_URL ADMIN_PASSWORD OUT_DIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  PrintingUi printing;
  apply_theme_to(palette(), "yinxin");
  setvbuf(stdout, nullptr, _IONBF, 0);
  const QDir out(argv[3]);
  QDir().mkpath(out.path());
  const auto login = sign_in_admin(argv[1], argv[2]);
  if (!login) return 1;
  MainPage::Options options;
  options.quiet_update_ms = -1;
  options.quiet_backup_ms = 3600000;
  MainPage main(SignedInUser::from_login_answer(*login), options);
  main.resize(1366, 768);
  main.show();
  pump(200);

  open_resident_form(main);
  QWidget* form = nullptr;
  wait_for(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "新增居民") form = w;
        return form != nullptr;
      },
      5000);
  if (!form) {
    std::fprintf(stderr, "the resident form did not open\n");
    return 1;
  }
  // A number typed with its last character wrong, and an office line typed
  // where the mobile number goes.
  form->findChild<QLineEdit*>("name")->setText("李桂兰");
  form->findChild<QLineEdit*>("id_card")->setText("430102195806150027");
  form->findChild<QLineEdit*>("phone")->setText("0731-8862215");
  auto* warning = form->findChild<QLabel*>("id_card_warning");
  if (!warning || warning->isHidden()) {
    std::fprintf(stderr, "the identity warning is not shown\n");
    return 1;
  }
  pump(300);
  const bool ok = form->grab().save(out.filePath("id_card_warning.png"));
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(out.filePath("id_card_warning.png")));
  form->close();
  return ok ? 0 : 1;
}
