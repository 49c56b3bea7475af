// The program's one top-level window: the login page first, then the main
// page for the signed-in user.
#pragma once

#include <QPointer>
#include <QWidget>

#include "client/app/login_page.h"
#include "client/app/main_page.h"
#include "client/core/session.h"

class QVBoxLayout;

namespace tamsu::client {

// Given to a restarted instance with the id of the one it replaces.
inline constexpr const char* kAfterExitOf = "--after-exit-of";

class AppWindow : public QWidget {
  Q_OBJECT
 public:
  explicit AppWindow(QWidget* parent = nullptr);

  void show_login();
  void show_main(const SignedInUser& user);
  void clear();
  // Starts a new instance of the program and closes this window; false (with
  // the error shown) when it could not start.
  bool restart_app();

  LoginPage* login_page() const { return login_; }
  MainPage* main_page() const { return main_; }

 private:
  QVBoxLayout* container_;
  QPointer<LoginPage> login_;
  QPointer<MainPage> main_;
};

}  // namespace tamsu::client
