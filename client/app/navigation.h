// The menu groups of the main window, their pages, and the titles and hints
// of the pages that are not list tabs.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace tamsu::client {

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

// Title and hint of a page that is not a list tab; the kind itself and ""
// for an unknown kind.
QPair<QString, QString> page_title_hint(const QString& kind);

}  // namespace tamsu::client
