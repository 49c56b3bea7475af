// The sign-in page: the brand panel, the choice between this computer's own
// service and another computer's, the LAN addresses to share, and sign-in.
#pragma once

#include <QWidget>
#include <functional>

#include "client/core/lan_lookup.h"
#include "client/core/session.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QFrame;
class QKeyEvent;
class QVBoxLayout;

namespace tamsu::client {

// The example address offered in remote mode when nothing better is known.
inline constexpr const char* kExampleRemoteUrl = "http://192.168.1.100:18765";

class LoginPage : public QWidget {
  Q_OBJECT
 public:
  LoginPage(std::function<void(const SignedInUser&)> on_ok, QWidget* parent = nullptr);

  bool remote_mode() const;
  void set_mode(bool remote);
  void submit();
  QString brand_title() const;
  QString tip_text() const;

 protected:
  // Enter anywhere on the page presses "进入系统", its default button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void(const SignedInUser&)> on_ok_;
  QLabel* brand_title_ = nullptr;
  QLabel* brand_subtitle_ = nullptr;
  QRadioButton* local_btn_ = nullptr;
  QRadioButton* remote_btn_ = nullptr;
  QLineEdit* address_ = nullptr;
  QFrame* lan_box_ = nullptr;
  QVBoxLayout* lan_layout_ = nullptr;
  QLineEdit* username_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* remember_ = nullptr;
  QPushButton* login_btn_ = nullptr;
  QLabel* tip_ = nullptr;
  QString stored_remote_url_;
  QString primary_lan_;

  QWidget* build_brand_panel();
  QWidget* build_card();
  void rebuild_lan_tips();
  void show_lan_tips(const LanInfo& info);
  int lan_round_ = 0;  // only the newest lookup fills the tips
  void copy_lan_address();
  void fetch_brand();
  QString fallback_remote_url() const;
  void show_tip(const QString& text, const QString& colour_key);
};

}  // namespace tamsu::client
