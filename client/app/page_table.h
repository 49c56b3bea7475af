// Every page of the main window in one table: its menu group, title and
// hint, who may open it, and how it is built. The navigation, the titles,
// the role gating and the placeholders of later functions all read it.
#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "client/core/session.h"
#include "client/widgets/page.h"

namespace tamsu::client {

struct ListDef;

// A group of the sidebar; its pages are the table's rows of that group, in
// table order. A group none of whose pages the user may open is hidden.
struct MenuDef {
  QString id;
  QString title;
  // The page the group always opens on (a card page), left out of its top
  // tabs; empty: the group opens on the page last shown in it.
  QString home;
};

// Members left out of a row take their defaults.
struct PageDef {
  QString kind{};
  QString menu{};   // the id of its group
  QString title{};  // the page title, and the text of its top tab
  QString hint{};
  Access access = Access::everyone;
  // Said ("提示") to a user the access keeps out, before anything changes;
  // when empty the page just does not open.
  QString refusal{};
  // Builds the page; when empty, the page says its function comes with a
  // later version.
  PageFactory make{};
  QString tab{};  // the top tab's text when it is not the title
  // A row that runs something instead of showing a page; an empty `run`
  // says it comes with a later version.
  bool action = false;
  std::function<void(Workspace& ws)> run{};
  const ListDef* list = nullptr;  // a list tab's definition
  // Asked before the page is shown: it calls `open` when the page may show
  // (at once, or after a dialog); otherwise the page shown before stays.
  // None: the page shows at once (the finance pages ask for the PIN).
  std::function<void(Workspace& ws, std::function<void()> open)> admit{};
};

// The sidebar's groups, top to bottom.
const QList<MenuDef>& menus();
// Every page, group by group, each group's in top-tab order.
const QList<PageDef>& page_table();
// nullptr for an unknown kind.
const PageDef* find_page(const QString& kind);
// The list definition of a kind; nullptr for a kind without one.
const ListDef* find_list_def(const QString& kind);

}  // namespace tamsu::client
