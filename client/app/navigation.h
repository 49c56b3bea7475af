// The menu groups of the main window, their pages, and the titles and hints
// of the pages that are not list tabs.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace tamsu::client {

struct ListDef;

struct FeatureCard {
  QString kind;
  QString title;
  QString desc;
  QString tone;  // card background
};

struct NavMenu {
  QString id;
  QString title;
  QList<QPair<QString, QString>> items;  // kind, tab title
  bool admin_only = false;
  bool card_home = false;
  QList<FeatureCard> feature_cards;
};

const QList<NavMenu>& nav_menus();
// Every item kind to the id of its group.
const QMap<QString, QString>& kind_to_menu();

// The list definition of a kind; nullptr for a kind without one.
const ListDef* find_list_def(const QString& kind);
// Whether the kind's page is a list tab.
bool has_list_tab(const QString& kind);

// Title and hint of a page that is not a list tab; the kind itself and ""
// for an unknown kind.
QPair<QString, QString> page_title_hint(const QString& kind);

}  // namespace tamsu::client
