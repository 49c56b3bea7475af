#include "client/app/main_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "api/service/local_server.h"
#include "client/app/page_table.h"
#include "client/core/api.h"
#include "client/core/lan_lookup.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/lists/list_tab.h"
#include "client/pages/household/household_dossier.h"
#include "client/pages/household/resident_card.h"
#include "client/pages/settings/quiet_backup.h"
#include "client/update/update_flow.h"
#include "client/widgets/not_in_version_page.h"
#include "client/widgets/overflow_bar.h"

namespace tamsu::client {

namespace {

// The row that changes the password, also offered beside the sidebar and
// after signing in with the initial password.
constexpr const char* kChangePassword = "_password";

// The back button and the tab shown stay in the top bar however narrow.
constexpr int kKeepTab = 1;

QString inactive_tab_style() {
  return QStringLiteral(
             "QPushButton{background:#FFFFFF;color:%1;border:1px solid %2;border-radius:10px;"
             "padding:0 16px;}QPushButton:hover{background:%3;}")
      .arg(C("ink2"), C("line"), C("accent_soft"));
}

QPushButton* flat_button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

MainPage::MainPage(const SignedInUser& user, Options options, QWidget* parent)
    : QWidget(parent), user_(user), options_(std::move(options)) {
  setObjectName("MainPage");
  const PageDef& start = page_table().first();
  current_kind_ = start.kind;
  current_menu_ = start.menu;
  // Only the groups with a page the user may open.
  for (const MenuDef& m : menus())
    if (!menu_pages(m.id).isEmpty()) menus_ << &m;
  for (const PageDef& p : page_table())
    if (may_open(p)) kind_menu_.insert(p.kind, p.menu);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(build_sidebar());
  row->addWidget(build_content(), 1);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("#MainPage{background:%1;}").arg(C("bg")));

  apply_org_brand(user_.org);
  QTimer::singleShot(1, this, [this] { show_kind(current_kind_); });
  if (user_.must_change_password) QTimer::singleShot(600, this, [this] { prompt_weak_password(); });
  if (options_.quiet_update_ms >= 0)
    QTimer::singleShot(options_.quiet_update_ms, this, [this] { check_for_updates(*this, true); });
  if (user_.is_admin())
    schedule_quiet_backup(this, options_.quiet_backup_ms,
                          options_.backup_password ? options_.backup_password : remembered_backup_password());
}

const MenuDef* MainPage::menu(const QString& id) const {
  for (const MenuDef* m : menus_)
    if (m->id == id) return m;
  return nullptr;
}

bool MainPage::may_open(const PageDef& page) const { return user_.may(page.access, options_.yibao_enabled); }

QList<const PageDef*> MainPage::menu_pages(const QString& menu_id) const {
  QList<const PageDef*> pages;
  for (const PageDef& p : page_table())
    if (p.menu == menu_id && may_open(p)) pages << &p;
  return pages;
}

QStringList MainPage::visible_menu_ids() const {
  QStringList ids;
  for (const MenuDef* m : menus_) ids << m->id;
  return ids;
}

QStringList MainPage::top_tab_kinds() const {
  QStringList kinds;
  for (auto* b : tab_buttons_) kinds << b->property("kind").toString();
  return kinds;
}

QString MainPage::page_title() const { return title_->text(); }
QString MainPage::page_hint() const { return hint_->text(); }
QString MainPage::brand_title() const { return brand_title_->text(); }

// Null both for a kind whose page has not been opened and for a page that is not a list. The
// callers below rely on this to skip such kinds.
ListTab* MainPage::list_tab(const QString& kind) const { return qobject_cast<ListTab*>(pages_.value(kind)); }

QWidget* MainPage::build_sidebar() {
  auto* side = new QFrame(this);
  side->setObjectName("Sidebar");
  side->setFixedWidth(176);
  side->setStyleSheet(
      QStringLiteral("#Sidebar{background:%1;border-right:3px solid %2;}").arg(C("sidebar"), C("accent")));
  auto* col = new QVBoxLayout(side);
  col->setContentsMargins(12, 20, 12, 16);
  col->setSpacing(6);

  auto* tag = new QLabel("数字乡村", side);
  tag->setFont(font_ui(10, true));
  tag->setStyleSheet(QStringLiteral("color:%1;").arg(C("accent_glow")));
  brand_title_ = new QLabel("塔穗系统", side);
  brand_title_->setObjectName("BrandTitle");
  brand_title_->setFont(font_display(16, true));
  brand_title_->setWordWrap(true);
  brand_title_->setStyleSheet("color:#F4FFF9;");
  brand_subtitle_ = new QLabel(side);
  brand_subtitle_->setFont(font_ui(10));
  brand_subtitle_->setWordWrap(true);
  brand_subtitle_->setStyleSheet(QStringLiteral("color:%1;").arg(C("side_muted")));
  auto* bar = new QFrame(side);
  bar->setFixedSize(40, 2);
  bar->setStyleSheet(QStringLiteral("background:%1;").arg(C("accent")));
  col->addWidget(tag);
  col->addWidget(brand_title_);
  col->addWidget(brand_subtitle_);
  col->addWidget(bar);
  col->addSpacing(14);

  for (const MenuDef* m : menus_) {
    auto* b = flat_button(m->title, side);
    b->setObjectName("nav_" + m->id);
    b->setFixedHeight(44);
    b->setFont(font_ui(14));
    connect(b, &QPushButton::clicked, this, [this, id = m->id] { select_menu(id); });
    nav_btns_.insert(m->id, b);
    col->addWidget(b);
  }
  highlight_primary(current_menu_);
  col->addStretch(1);

  auto* share = flat_button("复制手机地址", side);
  share->setObjectName("CopyShareAddress");
  share->setFixedHeight(30);
  share->setFont(font_ui(11));
  share->setStyleSheet(
      QStringLiteral("QPushButton{background:transparent;color:%1;border:none;}").arg(C("accent_glow")));
  connect(share, &QPushButton::clicked, this, [this] { copy_share_address(); });
  col->addWidget(share);
  if (user_.is_admin()) {
    auto* pw = flat_button("修改密码", side);
    pw->setObjectName("SidebarPassword");
    pw->setFixedHeight(34);
    pw->setFont(font_ui(12));
    pw->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;color:%1;border:none;}").arg(C("side_muted")));
    connect(pw, &QPushButton::clicked, this, [this] { run_action(kChangePassword); });
    col->addWidget(pw);
    col->addSpacing(24);
  }
  return side;
}

QWidget* MainPage::build_content() {
  auto* content = new QWidget(this);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  top_bar_ = new QFrame(content);
  top_bar_->setObjectName("TopBar");
  top_bar_->setStyleSheet(
      QStringLiteral("#TopBar{background:%1;border-bottom:1px solid %2;}").arg(C("topbar"), C("line")));
  auto* top_row = new QHBoxLayout(top_bar_);
  top_row->setContentsMargins(20, 12, 20, 12);
  // A group with more tabs than the window is wide keeps the rest, and
  // never the tab shown, under "更多".
  top_tabs_ = new OverflowBar(top_bar_, 8);
  top_tabs_->setObjectName("TopTabs");
  QPushButton* more = top_tabs_->more_button();
  more->setFixedHeight(36);
  more->setFont(font_ui(12));
  more->setStyleSheet(inactive_tab_style());
  top_row->addWidget(top_tabs_);
  top_bar_->setMinimumHeight(60);
  col->addWidget(top_bar_);

  auto* header = new QWidget(content);
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(24, 16, 24, 10);
  hrow->setSpacing(10);
  auto* accent = new QFrame(header);
  accent->setFixedSize(4, 28);
  accent->setStyleSheet(QStringLiteral("background:%1;").arg(C("accent")));
  title_ = new QLabel(page_table().first().title, header);
  title_->setObjectName("PageTitle");
  title_->setFont(font_display(26, true));
  title_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink")));
  hint_ = new QLabel(header);
  hint_->setObjectName("PageHint");
  hint_->setFont(font_ui(12));
  hint_->setWordWrap(true);
  hint_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  hrow->addWidget(accent);
  hrow->addWidget(title_);
  hrow->addWidget(hint_, 1);
  col->addWidget(header);

  auto* body_wrap = new QWidget(content);
  auto* bl = new QVBoxLayout(body_wrap);
  bl->setContentsMargins(24, 0, 24, 20);
  body_ = new QStackedWidget(body_wrap);
  bl->addWidget(body_);
  col->addWidget(body_wrap, 1);
  return content;
}

void MainPage::apply_org(const QJsonObject& org) {
  user_.org = org;
  apply_org_brand(org);
}

void MainPage::sign_out() {
  api().token.clear();
  api().portal_unlock.clear();
  emit signed_out();
}

// The title falls back from display_title to village_name to the built-in name, with blanks
// counted as missing. The window title adds the built-in name after any other title, and shows it
// just once when the two are equal.
void MainPage::apply_org_brand(const QJsonObject& org) {
  QString title = org.value("display_title").toString().trimmed();
  if (title.isEmpty()) title = org.value("village_name").toString().trimmed();
  if (title.isEmpty()) title = "塔穗系统";
  QString subtitle = org.value("subtitle").toString().trimmed();
  if (subtitle.isEmpty()) subtitle = "数字乡村 · 智治";
  brand_title_->setText(title);
  brand_subtitle_->setText(subtitle);
  org_ = org;
  emit window_title_changed(title == "塔穗系统" ? title : title + " · 塔穗系统");
}

// Restyles every button, so the one highlighted before loses its look without having to be
// remembered. An id that matches none leaves all of them plain.
void MainPage::highlight_primary(const QString& menu_id) {
  for (auto it = nav_btns_.begin(); it != nav_btns_.end(); ++it) {
    const bool on = it.key() == menu_id;
    it.value()->setStyleSheet(
        QStringLiteral("QPushButton{text-align:left;padding-left:14px;border:none;border-radius:12px;"
                       "background:%1;color:%2;}"
                       "QPushButton:hover{background:%3;}")
            .arg(on ? C("sidebar2") : "transparent", on ? "#FFFFFF" : C("side_text"), C("sidebar2")));
  }
}

void MainPage::rebuild_top_tabs(const QString& menu_id, const QString& active_kind) {
  // Off the bar at once; the buttons themselves go when control returns to
  // the event loop (one of them may be the sender of this very click).
  top_tabs_->clear();
  tab_buttons_.clear();
  const MenuDef* m = menu(menu_id);
  if (!m) return;
  const QString& home = m->home;
  if (!home.isEmpty() && active_kind == home) return;
  if (const PageDef* h = home.isEmpty() ? nullptr : find_page(home)) {
    auto* back = flat_button("← " + (h->tab.isEmpty() ? h->title : h->tab), top_bar_);
    back->setProperty("kind", home);
    back->setObjectName("tab_back");
    back->setFixedHeight(34);
    back->setFont(font_ui(13));
    back->setStyleSheet(
        QStringLiteral(
            "QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:8px;padding:0 14px;}"
            "QPushButton:hover{background:#122824;}")
            .arg(C("ink")));
    connect(back, &QPushButton::clicked, this, [this, home] { show_kind(home); });
    top_tabs_->add(back, kKeepTab);
    tab_buttons_ << back;
  }
  for (const PageDef* p : menu_pages(menu_id)) {
    if (p->kind == home) continue;
    const QString& kind = p->kind;
    auto* b = flat_button(p->tab.isEmpty() ? p->title : p->tab, top_bar_);
    b->setObjectName("tab_" + kind);
    b->setProperty("kind", kind);
    b->setFixedHeight(36);
    const bool on = kind == active_kind;
    b->setFont(font_ui(12, on));
    b->setStyleSheet(
        on ? QStringLiteral(
                 "QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:10px;padding:0 16px;}")
                 .arg(C("accent"))
           : inactive_tab_style());
    connect(b, &QPushButton::clicked, this, [this, kind] { top_tab_click(kind); });
    top_tabs_->add(b, on ? kKeepTab : 0);
    tab_buttons_ << b;
  }
}

void MainPage::top_tab_click(const QString& kind) {
  const PageDef* p = find_page(kind);
  if (p && p->action)
    run_action(kind);
  else
    show_kind(kind);
}

void MainPage::run_action(const QString& kind) {
  const PageDef* p = find_page(kind);
  if (!p) return;
  // Opening the password dialog, however it ends, answers the reminder.
  if (kind == kChangePassword) user_.must_change_password = false;
  if (p->run)
    p->run(*this);
  else
    ui().info(this, "提示", not_in_version_text(p->title));
}

void MainPage::select_menu(const QString& menu_id) {
  const MenuDef* m = menu(menu_id);
  const QList<const PageDef*> pages = menu_pages(menu_id);
  if (!m || pages.isEmpty()) return;
  const auto has = [&pages](const QString& kind) {
    return std::any_of(pages.begin(), pages.end(), [&kind](const PageDef* p) { return p->kind == kind; });
  };
  if (!m->home.isEmpty() && has(m->home)) {
    show_kind(m->home);
    return;
  }
  const QString last = menu_last_kind_.value(menu_id);
  const PageDef* p = pages.first();
  for (const PageDef* candidate : pages)
    if (candidate->kind == last) p = candidate;
  if (p->action) {
    current_menu_ = menu_id;
    highlight_primary(menu_id);
    rebuild_top_tabs(menu_id, p->kind);
    run_action(p->kind);
    return;
  }
  show_kind(p->kind);
}

void MainPage::show_kind(const QString& kind) {
  const PageDef* p = find_page(kind);
  if (p && !may_open(*p) && !p->refusal.isEmpty()) {
    ui().info(this, "提示", p->refusal);
    return;
  }
  if (p && p->admit && may_open(*p)) {
    QPointer<MainPage> self(this);
    p->admit(*this, [self, kind] {
      if (self) self->show_admitted(kind);
    });
    return;
  }
  show_admitted(kind);
}

void MainPage::show_admitted(const QString& kind) {
  const PageDef* p = find_page(kind);
  current_kind_ = kind;
  title_->setText(p ? p->title : kind);
  hint_->setText(p ? p->hint : QString());
  if (!ensure_page(kind)) return;
  Page* page = pages_.value(kind);
  body_->setCurrentWidget(page);
  const QString menu_id = kind_menu_.value(kind, current_menu_);
  if (menu(menu_id)) {
    current_menu_ = menu_id;
    menu_last_kind_.insert(menu_id, kind);
    highlight_primary(menu_id);
    rebuild_top_tabs(menu_id, kind);
  }
  page->on_shown();
}

PageContext MainPage::page_context() {
  return {*this, body_, options_.restart, [this](const QString& kind) {
            const PageDef* p = find_page(kind);
            return p && may_open(*p);
          }};
}

bool MainPage::ensure_page(const QString& kind) {
  if (pages_.contains(kind)) return true;
  const PageDef* p = find_page(kind);
  if (!p || p->action || !may_open(*p)) return false;
  Page* page = p->make ? p->make(page_context()) : not_in_version_page(kind, p->title, body_);
  if (!page) return false;
  pages_.insert(kind, page);
  body_->addWidget(page);
  return true;
}

void MainPage::reload_list(const QString& kind) {
  if (auto* tab = list_tab(kind)) tab->load();
}

void MainPage::refresh_group_filters() {
  for (Page* page : std::as_const(pages_))
    if (auto* tab = qobject_cast<ListTab*>(page)) tab->refresh_group_filter_options();
}

QJsonArray MainPage::last_items(const QString& kind) const {
  if (auto* tab = list_tab(kind)) return tab->last_items();
  return {};
}

void MainPage::open_household_dossier(qint64 household_id, qint64 focus_resident_id) {
  show_household_dossier(*this, household_id, focus_resident_id);
}

void MainPage::open_resident_card(qint64 resident_id) { show_resident_card(*this, resident_id); }

void MainPage::jump(const QString& kind, const JumpFilters& filters) {
  show_kind(kind);
  // A page that could not be shown (refused, not built) takes nothing.
  if (current_kind_ != kind) return;
  if (Page* page = pages_.value(kind)) page->apply_jump(filters);
}

void MainPage::set_hint(const QString& hint) { hint_->setText(hint); }

void MainPage::open_change_password() { run_action(kChangePassword); }

void MainPage::copy_share_address() {
  lookup_lan(this, [this](const LanInfo& info) {
    if (!info.ok || info.primary.isEmpty()) {
      ui().error(this, "失败", "未能取得本机局域网地址");
      return;
    }
    if (!ui().set_clipboard(info.primary)) {
      ui().error(this, "失败", "剪贴板不可用");
      return;
    }
    ui().info(
        this, "分享地址",
        "已复制：\n" + info.primary + "\n\n手机或其他电脑连同一 WiFi，服务地址填此地址即可共用本机数据。");
  });
}

void MainPage::prompt_weak_password() {
  if (ui().ask_yes_no(this, "安全提示",
                      "当前账号仍在使用默认的初始弱密码，存在安全风险。\n是否现在修改密码？"))
    run_action(kChangePassword);
}

}  // namespace tamsu::client
