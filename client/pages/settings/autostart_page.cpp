#include "client/pages/settings/autostart_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "client/core/palette.h"
#include "client/core/ui_port.h"

namespace tamsu::client {

AutostartPage::AutostartPage(platform::AutostartPlace place, QWidget* parent)
    : Page(parent), place_(std::move(place)) {
  setObjectName("autostart_page");
  setStyleSheet(QStringLiteral("#autostart_page{background:%1;}").arg(C("bg")));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 20, 24, 20);
  root->setSpacing(12);

  auto* card = new QFrame(this);
  card->setObjectName("autostart_card");
  card->setStyleSheet(QStringLiteral("#autostart_card{background:%1;border:1px solid %2;border-radius:12px;}")
                          .arg(C("panel"), C("line")));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(20, 18, 20, 18);
  col->setSpacing(10);

  auto* lead = new QLabel("当服务器的这台电脑，建议打开此项。", card);
  lead->setFont(font_ui(13, true));
  lead->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  auto* why = new QLabel(
      "当前 Windows "
      "用户登录后会自动打开塔穗系统，内置数据库和接口一起起来。电脑未开机或未登录时，其它电脑仍无法连接。",
      card);
  why->setWordWrap(true);
  why->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  toggle_ = new QCheckBox("开机自动启动塔穗系统", card);
  toggle_->setObjectName("autostart_toggle");
  toggle_->setCursor(Qt::PointingHandCursor);
  toggle_->setStyleSheet(
      QStringLiteral("QCheckBox{color:%1;font-weight:bold;spacing:10px;}"
                     "QCheckBox::indicator{width:40px;height:22px;border-radius:11px;background:%2;}"
                     "QCheckBox::indicator:checked{background:%3;}")
          .arg(C("ink"), C("line"), C("accent")));
  state_ = new QLabel(card);
  state_->setObjectName("autostart_state");
  state_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  for (QWidget* w : {static_cast<QWidget*>(lead), static_cast<QWidget*>(why), static_cast<QWidget*>(toggle_),
                     static_cast<QWidget*>(state_)})
    col->addWidget(w);
  root->addWidget(card);
  root->addStretch(1);

  connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { toggled(on); });
  show_state();
}

void AutostartPage::on_shown() { show_state(); }

void AutostartPage::show_state() {
  const bool on = platform::autostart_enabled(place_);
  const QSignalBlocker quiet(toggle_);
  toggle_->setChecked(on);
  state_->setText(QStringLiteral("当前：") + (on ? "已开启" : "未开启"));
}

void AutostartPage::toggled(bool on) {
  const platform::AutostartResult r = platform::set_autostart(place_, on);
  const QString message = QString::fromStdString(r.message);
  show_state();
  if (r.ok)
    ui().info(this, "开机启动", message);
  else
    ui().error(this, "开机启动", message);
}

Page* make_autostart_page(const PageContext& context) {
  return new AutostartPage(platform::autostart_place(), context.parent);
}

}  // namespace tamsu::client
