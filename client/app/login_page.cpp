#include "client/app/login_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "api/service/local_server.h"
#include "client/core/api.h"
#include "client/core/palette.h"
#include "client/core/prefs.h"
#include "client/core/slogans.h"
#include "client/core/ui_port.h"
#include "platform/platform.h"

namespace tamsu::client {

namespace {

constexpr const char* kDefaultSubtitle = "一户一档 · 专项智治 · 内网办公";

// This computer's service; follows TAMSU_LOCAL_PORT like the service does.
QString local_url() { return QString::fromStdString(tamsu::local_server::local_api()); }

// Lets paths such as "/api/login" follow the address without a double slash: " host// " becomes
// "host". Input of slashes alone ends up empty, which submit() treats as no address.
QString strip_slash(QString s) {
  s = s.trimmed();
  while (s.endsWith('/')) s.chop(1);
  return s;
}

QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QString& colour) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(colour));
  return l;
}

}  // namespace

LoginPage::LoginPage(std::function<void(const SignedInUser&)> on_ok, QWidget* parent)
    : QWidget(parent), on_ok_(std::move(on_ok)) {
  setObjectName("LoginPage");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      QStringLiteral("#LoginPage{background:%1;border-top:3px solid %2;}").arg(C("bg"), C("accent")));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(build_brand_panel(), 42);
  auto* right = new QWidget(this);
  auto* rc = new QVBoxLayout(right);
  rc->addStretch(48);
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  centre->addWidget(build_card());
  centre->addStretch(1);
  rc->addLayout(centre);
  rc->addStretch(52);
  row->addWidget(right, 58);

  const ConnPrefs prefs = load_prefs();
  // set_mode() below may call fallback_remote_url(), which reads this copy, so it must be filled
  // first.
  stored_remote_url_ = prefs.remote_url;
  username_->setText(prefs.username.trimmed().isEmpty() ? QStringLiteral("admin") : prefs.username);
  // The box is ticked only when a password was really loaded. Otherwise it stays clear, and unless
  // the user ticks it the next submit() saves the preference as off and clears the stored
  // password.
  if (prefs.remember_password) {
    if (auto pw = try_load_remembered_login_password()) {
      password_->setText(*pw);
      remember_->setChecked(true);
    }
  }
  // In remote mode an empty stored address is filled by the same fallback
  // chain as a switch by hand.
  set_mode(prefs.mode == "remote");
  // Waits until after the constructor, so the page can appear with its default brand while the
  // request is on its way. The request goes to the address that is in the field when the timer
  // fires.
  QTimer::singleShot(80, this, [this] { fetch_brand(); });
}

QWidget* LoginPage::build_brand_panel() {
  auto* panel = new QFrame(this);
  panel->setObjectName("BrandPanel");
  panel->setStyleSheet(QStringLiteral("#BrandPanel{background:%1;}").arg(C("sidebar")));
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(40, 0, 40, 0);
  col->addStretch(42);
  auto* tag = label("数字乡村", panel, font_ui(11, true), C("accent_glow"));
  brand_title_ = label("塔穗系统", panel, font_display(36, true), "#F4FFF9");
  brand_title_->setObjectName("LoginBrandTitle");
  brand_subtitle_ = label(kDefaultSubtitle, panel, font_ui(13), C("side_muted"));
  brand_subtitle_->setObjectName("LoginBrandSubtitle");
  auto* bar = new QFrame(panel);
  bar->setFixedSize(64, 3);
  bar->setStyleSheet(QStringLiteral("background:%1;").arg(C("accent")));
  auto* slogan = label(random_slogan(), panel, font_ui(14, true), "#FFE8B0");
  slogan->setObjectName("LoginSlogan");
  slogan->setWordWrap(true);
  slogan->setFixedWidth(280);
  slogan->setAlignment(Qt::AlignCenter);
  for (QWidget* w :
       {static_cast<QWidget*>(tag), static_cast<QWidget*>(brand_title_),
        static_cast<QWidget*>(brand_subtitle_), static_cast<QWidget*>(bar), static_cast<QWidget*>(slogan)})
    col->addWidget(w, 0, Qt::AlignHCenter);
  col->addStretch(58);
  return panel;
}

QWidget* LoginPage::build_card() {
  auto* card = new QFrame(this);
  card->setObjectName("LoginCard");
  card->setStyleSheet(QStringLiteral("#LoginCard{background:%1;border:1px solid %2;border-radius:12px;}")
                          .arg(C("panel"), C("line")) +
                      entry_style());
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(36, 28, 36, 28);
  col->setSpacing(8);

  col->addWidget(label("登录", card, font_display(28, true), C("ink")));
  col->addWidget(label("使用工作人员账号进入管理端", card, font_ui(12), C("muted")));
  col->addWidget(label("工作人员专用 · 请勿外传账号", card, font_ui(12, true), C("accent")));
  col->addSpacing(6);

  col->addWidget(label("数据连接", card, font_ui(12), C("ink2")));
  auto* modes = new QWidget(card);
  modes->setFixedSize(320, 36);
  auto* mrow = new QHBoxLayout(modes);
  mrow->setContentsMargins(0, 0, 0, 0);
  local_btn_ = new QRadioButton("本机当服务器", modes);
  local_btn_->setObjectName("ModeLocal");
  remote_btn_ = new QRadioButton("连接其他电脑", modes);
  remote_btn_->setObjectName("ModeRemote");
  auto* group = new QButtonGroup(modes);
  group->addButton(local_btn_);
  group->addButton(remote_btn_);
  mrow->addWidget(local_btn_);
  mrow->addWidget(remote_btn_);
  col->addWidget(modes);
  connect(local_btn_, &QRadioButton::clicked, this, [this] { set_mode(false); });
  connect(remote_btn_, &QRadioButton::clicked, this, [this] { set_mode(true); });

  col->addWidget(label("服务地址", card, font_ui(12), C("ink2")));
  address_ = new QLineEdit(card);
  address_->setObjectName("ServiceAddress");
  address_->setFixedSize(320, 42);
  col->addWidget(address_);

  lan_box_ = new QFrame(card);
  lan_box_->setObjectName("LanTips");
  lan_layout_ = new QVBoxLayout(lan_box_);
  lan_layout_->setContentsMargins(0, 0, 0, 0);
  col->addWidget(lan_box_);

  col->addWidget(label("账号", card, font_ui(12), C("ink2")));
  username_ = new QLineEdit(card);
  username_->setObjectName("Username");
  username_->setFixedSize(320, 42);
  col->addWidget(username_);
  col->addWidget(label("密码", card, font_ui(12), C("ink2")));
  password_ = new QLineEdit(card);
  password_->setObjectName("Password");
  password_->setEchoMode(QLineEdit::Password);
  password_->setPlaceholderText("请输入密码");
  password_->setFixedSize(320, 42);
  col->addWidget(password_);
  remember_ = new QCheckBox("记住密码（仅本机，改密后会同步更新）", card);
  remember_->setObjectName("RememberPassword");
  col->addWidget(remember_);
  if (!tamsu::platform::has_protected_store()) {
    // Where the system keeps no protected secrets a remembered password could
    // only lie in clear text, so nothing is remembered.
    remember_->setEnabled(false);
    auto* why = label("本机系统没有受保护的密码存储，无法记住密码", card, font_ui(9), C("muted"));
    why->setObjectName("RememberUnavailable");
    col->addWidget(why);
  }

  login_btn_ = new QPushButton("进入系统", card);
  login_btn_->setObjectName("LoginButton");
  login_btn_->setFixedSize(320, 44);
  login_btn_->setFont(font_ui(14, true));
  login_btn_->setStyleSheet(primary_button_style());
  col->addWidget(login_btn_);
  tip_ = label("", card, font_ui(11), C("danger"));
  tip_->setObjectName("LoginTip");
  tip_->setWordWrap(true);
  tip_->setMaximumWidth(320);
  col->addWidget(tip_);

  login_btn_->setDefault(true);
  connect(login_btn_, &QPushButton::clicked, this, [this] { submit(); });
  return card;
}

bool LoginPage::remote_mode() const { return remote_btn_->isChecked(); }

QString LoginPage::brand_title() const { return brand_title_->text(); }
QString LoginPage::tip_text() const { return tip_->text(); }

// Takes the first that is known: the stored address, then this computer's LAN address, then the
// example. primary_lan_ is filled only by rebuild_lan_tips(), so a page that starts in remote mode
// with nothing stored offers the example, while one that has been in local mode can offer the LAN
// address.
QString LoginPage::fallback_remote_url() const {
  if (!stored_remote_url_.trimmed().isEmpty()) return stored_remote_url_.trimmed();
  if (!primary_lan_.isEmpty()) return primary_lan_;
  return kExampleRemoteUrl;
}

// Ticks the button itself, so a call from code and a click end in the same state. Going to local
// mode overwrites whatever was typed in the address field.
void LoginPage::set_mode(bool remote) {
  (remote ? remote_btn_ : local_btn_)->setChecked(true);
  if (!remote) {
    address_->setText(local_url());
    address_->setEnabled(false);
    lan_box_->show();
    rebuild_lan_tips();
    return;
  }
  address_->setEnabled(true);
  const QString cur = address_->text().trimmed();
  // Replaces only an empty or loopback address, such as one left behind by local mode; the address
  // of another computer already in the field survives a repeated click on the remote button.
  if (cur.isEmpty() || cur.startsWith("http://127.0.0.1") || cur.startsWith("http://localhost"))
    address_->setText(fallback_remote_url());
  lan_box_->hide();
}

void LoginPage::rebuild_lan_tips() {
  while (auto* item = lan_layout_->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  auto* lead =
      label("本机已开服务。手机/其他电脑填下面地址（同一 WiFi）：", lan_box_, font_ui(11), C("muted"));
  lead->setWordWrap(true);
  lead->setMaximumWidth(320);
  lan_layout_->addWidget(lead);
  const int round = ++lan_round_;
  lookup_lan(this, [this, round](const LanInfo& info) {
    if (round == lan_round_) show_lan_tips(info);
  });
}

void LoginPage::show_lan_tips(const LanInfo& info) {
  if (!info.ok) {
    while (auto* item = lan_layout_->takeAt(0)) {
      if (auto* w = item->widget()) w->deleteLater();
      delete item;
    }
    lan_layout_->addWidget(
        label("本机服务已启动；手机可填本机局域网地址", lan_box_, font_ui(11), C("muted")));
    return;
  }
  primary_lan_ = info.primary;
  if (!info.urls.isEmpty()) {
    auto* addr = label(primary_lan_, lan_box_, font_ui(12, true), C("accent"));
    addr->setObjectName("PrimaryLanAddress");
    addr->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lan_layout_->addWidget(addr);
    auto* copy = new QPushButton("复制给手机/其他电脑", lan_box_);
    copy->setObjectName("CopyLanAddress");
    copy->setFixedSize(180, 30);
    copy->setStyleSheet(light_button_style());
    connect(copy, &QPushButton::clicked, this, [this] { copy_lan_address(); });
    lan_layout_->addWidget(copy);
  }
  if (!info.firewall_note.isEmpty()) {
    auto* n = label(info.firewall_note, lan_box_, font_ui(10), C("danger"));
    n->setWordWrap(true);
    n->setMaximumWidth(320);
    lan_layout_->addWidget(n);
  }
}

void LoginPage::copy_lan_address() {
  if (primary_lan_.isEmpty()) return;
  if (ui().set_clipboard(primary_lan_))
    show_tip("已复制：" + primary_lan_, "accent");
  else
    show_tip("复制失败：剪贴板不可用", "danger");
}

void LoginPage::show_tip(const QString& text, const QString& colour_key) {
  tip_->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(C(colour_key)));
  tip_->setText(text);
}

// An empty field leaves api().base as it was, and the request then goes there. A failed request
// keeps the texts shown; an answer with blank fields puts the defaults back.
void LoginPage::fetch_brand() {
  const QString address = strip_slash(address_->text());
  if (!address.isEmpty()) api().base = address;
  api().get("/api/org", {}, this, [this](const ApiResult& r) {
    if (!r.ok) return;  // the defaults stay
    const QJsonObject o = r.object();
    const QString title = o.value("display_title").toString().trimmed();
    const QString subtitle = o.value("subtitle").toString().trimmed();
    brand_title_->setText(title.isEmpty() ? QStringLiteral("塔穗系统") : title);
    brand_subtitle_->setText(subtitle.isEmpty() ? QString(kDefaultSubtitle) : subtitle);
  });
}

void LoginPage::keyPressEvent(QKeyEvent* event) {
  // The entries and boxes leave Enter to the page.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (login_btn_->isEnabled()) login_btn_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void LoginPage::submit() {
  if (!login_btn_->isEnabled()) return;
  const bool remote = remote_mode();
  const QString address = remote ? strip_slash(address_->text()) : local_url();
  if (address.isEmpty()) {
    show_tip(QStringLiteral("请填写服务地址，例如 ") + fallback_remote_url(), "danger");
    return;
  }
  api().base = address;
  const QString username = username_->text().trimmed();
  const QString password = password_->text();
  const bool remember = remember_->isChecked();
  save_prefs(remote ? "remote" : "local", remote ? address : QString(), username, remember);
  if (remember)
    save_remembered_login_password(password);
  else
    clear_remembered_login_password();

  login_btn_->setEnabled(false);
  login_btn_->setText("登录中…");
  show_tip("", "danger");
  QJsonObject body{{"username", username}, {"password", password}};
  api().post("/api/login", body, this, [this, password, remember](const ApiResult& r) {
    if (!r.ok) {
      login_btn_->setEnabled(true);
      login_btn_->setText("进入系统");
      show_tip(r.error, "danger");
      return;
    }
    const QJsonObject answer = r.object();
    api().token = answer.value("token").toString();
    api().portal_unlock.clear();  // an unlock belongs to the main page it was given in
    if (remember)
      save_remembered_login_password(password);
    else
      clear_remembered_login_password();
    const SignedInUser user = SignedInUser::from_login_answer(answer);
    if (on_ok_) on_ok_(user);
  });
}

}  // namespace tamsu::client
