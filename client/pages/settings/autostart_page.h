// The "开机启动" page of the personal-settings menu: a switch for the
// start-up entry of this computer's user, and what it is now.
#pragma once

#include "client/widgets/page.h"
#include "platform/autostart.h"

class QCheckBox;
class QLabel;

namespace tamsu::client {

class AutostartPage : public Page {
  Q_OBJECT
 public:
  // `place`: where the entry goes (this user's and this program's unless a
  // test says otherwise).
  explicit AutostartPage(platform::AutostartPlace place, QWidget* parent = nullptr);
  void on_shown() override;

 private:
  platform::AutostartPlace place_;
  QCheckBox* toggle_ = nullptr;
  QLabel* state_ = nullptr;

  void show_state();
  void toggled(bool on);
};

Page* make_autostart_page(const PageContext& context);

}  // namespace tamsu::client
