// The page a signed-in user works in: the sidebar with the menu groups, the
// top tabs of the chosen group, the page title and hint, and one page at a
// time in the body. Groups, pages, titles, who may open what and how each
// page is built all come from the page table; pages are built on their
// first visit and told on every visit (Page::on_shown).
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "client/core/workspace.h"
#include "client/widgets/page.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace tamsu::client {

class ListTab;
class OverflowBar;
struct MenuDef;
struct PageDef;

class MainPage : public QWidget, public Workspace {
  Q_OBJECT
 public:
  struct Options {
    // Whether the medical-insurance check can run on this computer: the
    // pages offered only where available.
    bool yibao_enabled = false;
    // Restarts the program after a theme change; false when it could not.
    std::function<bool()> restart;
    // An administrator's quiet automatic backup, this long after the main
    // page opens, with the backup password remembered on this computer.
    int quiet_backup_ms = 90000;
    std::function<std::optional<QString>()> backup_password;
    // The quiet update check, this long after the main page opens; none
    // when negative.
    int quiet_update_ms = 20000;
  };

  MainPage(const SignedInUser& user, Options options, QWidget* parent = nullptr);

  // Workspace
  const SignedInUser& user() const override { return user_; }
  QWidget* main_widget() override { return this; }
  void show_kind(const QString& kind) override;
  void reload_list(const QString& kind) override;
  void refresh_group_filters() override;
  QJsonArray last_items(const QString& kind) const override;
  void open_household_dossier(qint64 household_id, qint64 focus_resident_id = 0) override;
  void open_resident_card(qint64 resident_id) override;
  void jump(const QString& kind, const JumpFilters& filters) override;
  void set_hint(const QString& hint) override;
  void open_change_password() override;
  void apply_org(const QJsonObject& org) override;
  void sign_out() override;

  void select_menu(const QString& menu_id);
  bool ensure_page(const QString& kind);
  void apply_org_brand(const QJsonObject& org);

  // For the window title, tests and the screenshots.
  QString current_kind() const { return current_kind_; }
  QString current_menu() const { return current_menu_; }
  QStringList visible_menu_ids() const;
  QStringList top_tab_kinds() const;
  QString page_title() const;
  QString page_hint() const;
  QWidget* page(const QString& kind) const { return pages_.value(kind); }
  ListTab* list_tab(const QString& kind) const;
  QString brand_title() const;

 signals:
  void window_title_changed(const QString& title);
  // The sign-in was dropped (sign_out): the window shows the login page.
  void signed_out();

 private:
  SignedInUser user_;
  Options options_;
  QList<const MenuDef*> menus_;       // the groups with a page the user may open
  QMap<QString, QString> kind_menu_;  // kind -> group id, of the pages the user may open
  QString current_kind_;
  QString current_menu_;
  QHash<QString, QString> menu_last_kind_;
  QHash<QString, Page*> pages_;
  QHash<QString, QPushButton*> nav_btns_;
  QList<QPushButton*> tab_buttons_;
  QJsonObject org_;
  int last_card_columns_ = 0;
  int last_card_width_ = 0;

  QLabel* brand_title_ = nullptr;
  QLabel* brand_subtitle_ = nullptr;
  QWidget* top_bar_ = nullptr;
  OverflowBar* top_tabs_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* hint_ = nullptr;
  QStackedWidget* body_ = nullptr;

  const MenuDef* menu(const QString& id) const;
  bool may_open(const PageDef& page) const;
  // The pages of a group the user may open, in top-tab order.
  QList<const PageDef*> menu_pages(const QString& menu_id) const;
  PageContext page_context();
  QWidget* build_sidebar();
  QWidget* build_content();
  void rebuild_top_tabs(const QString& menu_id, const QString& active_kind);
  void highlight_primary(const QString& menu_id);
  void top_tab_click(const QString& kind);
  // Shows a page its admission let through.
  void show_admitted(const QString& kind);
  void run_action(const QString& kind);
  void copy_share_address();
  void prompt_weak_password();
};

}  // namespace tamsu::client
