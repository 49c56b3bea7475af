#include "client/app/main_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "api/core/local_server.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/lists/list_tab.h"
#include "client/pages/settings/theme_page.h"

namespace tamsu::client {

namespace {

constexpr int kCardMin = 220;
constexpr int kCardMax = 320;
constexpr int kCardHeight = 148;
constexpr int kCardGap = 14;

const QStringList kAdminKinds = {"op_logs", "users", "security", "village", "update_log"};

// Pages whose features come with later versions: the navigation lists them,
// and they say so instead of showing anything made up.
const QStringList kLaterKinds = {"workbench",
                                 "todos",
                                 "notices",
                                 "dashboard",
                                 "screen",
                                 "duplicates",
                                 "checkup",
                                 "reports",
                                 "recycle",
                                 "grids",
                                 "disputes",
                                 "visits",
                                 "buildings",
                                 "change_logs",
                                 "farm_subsidy",
                                 "head_card",
                                 "ledger",
                                 "reimburse",
                                 "docs",
                                 "autostart",
                                 "party_members",
                                 "committee_members",
                                 "stationed_cadres",
                                 "finance_team",
                                 "grid_workers",
                                 "op_logs",
                                 "users",
                                 "security",
                                 "village",
                                 "update_log",
                                 "yibao_check"};

// Re-lays the feature cards 100 ms after the last size change.
class CardGrid : public QWidget {
 public:
  explicit CardGrid(QWidget* parent) : QWidget(parent) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(100);
    connect(&debounce_, &QTimer::timeout, this, [this] { reflow(); });
  }
  QList<QFrame*> cards;
  QList<QLabel*> descs;
  QWidget* page = nullptr;
  int columns = 0;
  int width_ = 0;
  bool busy = false;

  void reflow() {
    if (busy) return;
    busy = true;
    const auto layout = card_layout(width(), page ? page->width() : 0, cards.size());
    if (layout && !(layout->columns == columns && std::abs(layout->card_width - width_) < 6)) {
      columns = layout->columns;
      width_ = layout->card_width;
      for (int i = 0; i < cards.size(); ++i) {
        const int r = i / columns, c = i % columns;
        cards[i]->setFixedSize(width_, kCardHeight);
        cards[i]->move(kCardGap + c * (width_ + kCardGap), kCardGap + r * (kCardHeight + kCardGap));
        descs[i]->setFixedWidth(std::max(120, width_ - 40));
      }
      const int rows = (cards.size() + columns - 1) / columns;
      setMinimumHeight(kCardGap + rows * (kCardHeight + kCardGap));
    }
    busy = false;
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    debounce_.start();
  }

 private:
  QTimer debounce_;
};

QPushButton* flat_button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

std::optional<CardLayout> card_layout(int grid_width, int page_width, int cards) {
  int w = grid_width;
  if (w < 80) w = std::max(page_width - 40, kCardMin);
  if (w < 80 || cards <= 0) return std::nullopt;
  CardLayout l;
  l.columns = std::min(std::max(1, (w + kCardGap) / (kCardMin + kCardGap)), cards);
  l.card_width = std::clamp((w - kCardGap * (l.columns + 1)) / l.columns, kCardMin, kCardMax);
  return l;
}

QString not_in_version_text(const QString& title) {
  return QStringLiteral("「%1」不在本版本中，将随后续版本提供。").arg(title);
}

MainPage::MainPage(const SignedInUser& user, Options options, QWidget* parent)
    : QWidget(parent), user_(user), options_(std::move(options)) {
  setObjectName("MainPage");
  // Role gating of the groups, and of the assistant's finance and insurance items.
  QStringList removed;
  if (!user_.is_reimburse_clerk)
    removed << "ledger"
            << "reimburse";
  if (!options_.yibao_enabled) removed << "yibao_check";
  for (NavMenu m : nav_menus()) {
    if (m.admin_only && !user_.is_admin()) continue;
    if (m.id == "assistant") {
      QList<QPair<QString, QString>> items;
      for (const auto& it : m.items)
        if (!removed.contains(it.first)) items << it;
      m.items = items;
      QList<FeatureCard> cards;
      for (const auto& c : m.feature_cards)
        if (!removed.contains(c.kind)) cards << c;
      m.feature_cards = cards;
    }
    menus_ << m;
  }
  for (const auto& m : menus_)
    for (const auto& it : m.items) kind_menu_.insert(it.first, m.id);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(build_sidebar());
  row->addWidget(build_content(), 1);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("#MainPage{background:%1;}").arg(C("bg")));

  apply_org_brand(user_.org);
  QTimer::singleShot(1, this, [this] { show_kind("workbench"); });
  if (user_.must_change_password) QTimer::singleShot(600, this, [this] { prompt_weak_password(); });
}

const NavMenu* MainPage::menu(const QString& id) const {
  for (const auto& m : menus_)
    if (m.id == id) return &m;
  return nullptr;
}

QStringList MainPage::visible_menu_ids() const {
  QStringList ids;
  for (const auto& m : menus_) ids << m.id;
  return ids;
}

QStringList MainPage::top_tab_kinds() const {
  QStringList kinds;
  for (auto* b : top_tabs_) kinds << b->property("kind").toString();
  return kinds;
}

QString MainPage::page_title() const { return title_->text(); }
QString MainPage::page_hint() const { return hint_->text(); }
QString MainPage::brand_title() const { return brand_title_->text(); }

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

  for (const auto& m : menus_) {
    auto* b = flat_button(m.title, side);
    b->setObjectName("nav_" + m.id);
    b->setFixedHeight(44);
    b->setFont(font_ui(14));
    connect(b, &QPushButton::clicked, this, [this, id = m.id] { select_menu(id); });
    nav_btns_.insert(m.id, b);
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
    connect(pw, &QPushButton::clicked, this, [this] { run_action("_password"); });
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
  top_tabs_layout_ = new QHBoxLayout(top_bar_);
  top_tabs_layout_->setContentsMargins(20, 12, 20, 12);
  top_tabs_layout_->setSpacing(8);
  top_tabs_layout_->addStretch(1);
  top_bar_->setMinimumHeight(60);
  col->addWidget(top_bar_);

  auto* header = new QWidget(content);
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(24, 16, 24, 10);
  hrow->setSpacing(10);
  auto* accent = new QFrame(header);
  accent->setFixedSize(4, 28);
  accent->setStyleSheet(QStringLiteral("background:%1;").arg(C("accent")));
  title_ = new QLabel("工作台", header);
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
  for (auto* b : top_tabs_) {
    top_tabs_layout_->removeWidget(b);
    b->hide();
    b->deleteLater();
  }
  top_tabs_.clear();
  const NavMenu* m = menu(menu_id);
  if (!m) return;
  if (m->card_home && active_kind == "assistant_home") return;
  int pos = 0;
  if (m->card_home) {
    auto* back = flat_button("← 功能中心", top_bar_);
    back->setProperty("kind", "assistant_home");
    back->setObjectName("tab_back");
    back->setFixedHeight(34);
    back->setFont(font_ui(13));
    back->setStyleSheet(
        QStringLiteral(
            "QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:8px;padding:0 14px;}"
            "QPushButton:hover{background:#122824;}")
            .arg(C("ink")));
    connect(back, &QPushButton::clicked, this, [this] { show_kind("assistant_home"); });
    top_tabs_layout_->insertWidget(pos++, back);
    top_tabs_ << back;
  }
  for (const auto& [kind, title] : m->items) {
    if (m->card_home && kind == "assistant_home") continue;
    auto* b = flat_button(title, top_bar_);
    b->setObjectName("tab_" + kind);
    b->setProperty("kind", kind);
    b->setFixedHeight(36);
    const bool on = kind == active_kind;
    b->setFont(font_ui(12, on));
    b->setStyleSheet(
        on ? QStringLiteral(
                 "QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:10px;padding:0 16px;}")
                 .arg(C("accent"))
           : QStringLiteral("QPushButton{background:#FFFFFF;color:%1;border:1px solid %2;border-radius:10px;"
                            "padding:0 16px;}QPushButton:hover{background:%3;}")
                 .arg(C("ink2"), C("line"), C("accent_soft")));
    connect(b, &QPushButton::clicked, this, [this, kind = kind] { top_tab_click(kind); });
    top_tabs_layout_->insertWidget(pos++, b);
    top_tabs_ << b;
  }
}

void MainPage::top_tab_click(const QString& kind) {
  if (kind == "_password" || kind == "_check_update")
    run_action(kind);
  else
    show_kind(kind);
}

void MainPage::run_action(const QString& kind) {
  // Both actions come with later versions (the password dialog and the
  // update check); say so rather than pretend.
  const QString title = kind == "_password" ? QStringLiteral("修改密码") : QStringLiteral("检查更新");
  ui().info(this, "提示", not_in_version_text(title));
}

void MainPage::select_menu(const QString& menu_id) {
  const NavMenu* m = menu(menu_id);
  if (!m || m->items.isEmpty()) return;
  bool has_home = false;
  for (const auto& it : m->items) has_home |= it.first == "assistant_home";
  if (m->id == "assistant" && has_home) {
    show_kind("assistant_home");
    return;
  }
  QString kind = m->items.first().first;
  const QString last = menu_last_kind_.value(menu_id);
  for (const auto& it : m->items)
    if (it.first == last) kind = last;
  if (kind == "_password" || kind == "_check_update") {
    current_menu_ = menu_id;
    highlight_primary(menu_id);
    rebuild_top_tabs(menu_id, kind);
    run_action(kind);
    return;
  }
  show_kind(kind);
}

void MainPage::show_kind(const QString& kind) {
  if (kind == "yibao_check" && !options_.yibao_enabled) {
    ui().info(this, "提示", "Win7 版不含湘医保核对");
    return;
  }
  if ((kind == "ledger" || kind == "reimburse") && !user_.is_reimburse_clerk) {
    ui().info(this, "提示", "仅报账员可进入塔穗账本 / 村账报账登记");
    return;
  }
  current_kind_ = kind;
  if (const ListDef* d = find_list_def(kind)) {
    title_->setText(d->title);
    hint_->setText(d->hint);
  } else {
    const auto [t, h] = page_title_hint(kind);
    title_->setText(t);
    hint_->setText(h);
  }
  if (!ensure_page(kind)) return;
  body_->setCurrentWidget(pages_.value(kind));
  const QString menu_id = kind_menu_.value(kind, current_menu_);
  if (menu(menu_id)) {
    current_menu_ = menu_id;
    menu_last_kind_.insert(menu_id, kind);
    highlight_primary(menu_id);
    rebuild_top_tabs(menu_id, kind);
  }
  load_page(kind);
}

bool MainPage::ensure_page(const QString& kind) {
  if (kind.startsWith('_')) return false;
  if (pages_.contains(kind)) return true;
  if (kAdminKinds.contains(kind) && !user_.is_admin()) return false;
  QWidget* page = build_page(kind);
  if (!page) return false;
  pages_.insert(kind, page);
  body_->addWidget(page);
  return true;
}

QWidget* MainPage::build_page(const QString& kind) {
  if (has_list_tab(kind)) {
    auto* tab = new ListTab(*this, *find_list_def(kind), body_);
    tab->setObjectName("list_" + kind);
    return tab;
  }
  if (kind == "assistant_home") return build_assistant_home();
  if (kind == "theme") {
    auto* page = new ThemePage(options_.restart, body_);
    page->setObjectName("theme");
    return page;
  }
  if (kLaterKinds.contains(kind)) return build_not_in_version(kind);
  return nullptr;
}

QWidget* MainPage::build_not_in_version(const QString& kind) {
  auto* page = new QFrame(body_);
  page->setObjectName("later_" + kind);
  page->setStyleSheet(QStringLiteral("#later_%1{background:%2;border:1px solid %3;border-radius:18px;}")
                          .arg(kind, C("panel"), C("line")));
  auto* col = new QVBoxLayout(page);
  QString title = page_title_hint(kind).first;
  if (const ListDef* d = find_list_def(kind)) title = d->title;
  auto* label = new QLabel(not_in_version_text(title), page);
  label->setObjectName("NotInVersion");
  label->setAlignment(Qt::AlignCenter);
  label->setFont(font_ui(14));
  label->setStyleSheet(QStringLiteral("color:%1;border:none;").arg(C("muted")));
  col->addWidget(label);
  return page;
}

QWidget* MainPage::build_assistant_home() {
  auto* scroll = new QScrollArea(body_);
  scroll->setObjectName("assistant_home");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet("QScrollArea{background:transparent;}");
  auto* inner = new QWidget(scroll);
  inner->setStyleSheet("background:transparent;");
  auto* col = new QVBoxLayout(inner);
  auto* lead = new QLabel("选择一项业务功能进入", inner);
  lead->setFont(font_ui(13));
  lead->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  col->addWidget(lead);
  auto* grid = new CardGrid(inner);
  grid->setObjectName("CardGrid");
  grid->page = scroll;
  const NavMenu* m = menu("assistant");
  for (const auto& card : m ? m->feature_cards : QList<FeatureCard>{}) {
    auto* f = new QFrame(grid);
    f->setObjectName("card_" + card.kind);
    f->setStyleSheet(QStringLiteral("#card_%1{background:%2;border:1px solid %3;border-radius:16px;}")
                         .arg(card.kind, card.tone, C("line")));
    auto* fc = new QVBoxLayout(f);
    auto* t = new QLabel(card.title, f);
    t->setFont(font_ui(18, true));
    t->setStyleSheet(QStringLiteral("color:%1;border:none;").arg(C("ink")));
    auto* d = new QLabel(card.desc, f);
    d->setWordWrap(true);
    d->setFont(font_ui(12));
    d->setStyleSheet(QStringLiteral("color:%1;border:none;").arg(C("ink2")));
    auto* go = new QPushButton("进入 →", f);
    go->setFixedSize(88, 30);
    go->setStyleSheet(primary_button_style());
    connect(go, &QPushButton::clicked, this, [this, kind = card.kind] { show_kind(kind); });
    fc->addWidget(t);
    fc->addWidget(d);
    fc->addStretch(1);
    fc->addWidget(go);
    f->setFixedSize(kCardMin, kCardHeight);
    grid->cards << f;
    grid->descs << d;
  }
  col->addWidget(grid);
  col->addStretch(1);
  scroll->setWidget(inner);
  QTimer::singleShot(0, grid, [grid] { grid->reflow(); });
  return scroll;
}

void MainPage::load_page(const QString& kind) {
  if (auto* tab = list_tab(kind)) tab->load();
}

void MainPage::reload_list(const QString& kind) {
  if (auto* tab = list_tab(kind)) tab->load();
}

void MainPage::refresh_group_filters() {
  for (const QString kind : {"residents", "households"})
    if (auto* tab = list_tab(kind)) tab->refresh_group_filter_options();
}

QJsonArray MainPage::last_items(const QString& kind) const {
  if (auto* tab = list_tab(kind)) return tab->last_items();
  return {};
}

void MainPage::open_household_dossier(qint64 household_id) {
  Q_UNUSED(household_id);
  ui().info(this, "提示", not_in_version_text("一户一档"));
}

void MainPage::open_resident_card(qint64 resident_id) {
  Q_UNUSED(resident_id);
  ui().info(this, "提示", not_in_version_text("人员卡片"));
}

void MainPage::copy_share_address() {
  try {
    const QString address = QString::fromStdString(tamsu::local_server::primary_lan_api());
    if (!ui().set_clipboard(address)) throw std::runtime_error("剪贴板不可用");
    ui().info(this, "分享地址",
              "已复制：\n" + address + "\n\n手机或其他电脑连同一 WiFi，服务地址填此地址即可共用本机数据。");
  } catch (const std::exception& e) {
    ui().error(this, "失败", QString::fromUtf8(e.what()));
  }
}

void MainPage::prompt_weak_password() {
  if (ui().ask_yes_no(this, "安全提示",
                      "当前账号仍在使用默认的初始弱密码，存在安全风险。\n是否现在修改密码？"))
    run_action("_password");
}

}  // namespace tamsu::client
