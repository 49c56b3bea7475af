// The list tabs of the registry and the special archives: what each shows,
// how its add button works, and the headings of every column.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tamsu::client {

struct TabDef {
  QString kind;  // page kind and path word of the list route
  QString title;
  QString group;  // menu group title
  QStringList columns;
  QString add_label;
  QString mode;  // resident, household, house, group; empty for picks
  QString pick;  // resident, household; empty for forms
  QString hint;
  QString team_type;                            // team rosters only
  QList<QPair<QString, QString>> extra_fields;  // field, label

  // The extra-field label of a column, else its COL_LABELS heading.
  QString heading(const QString& column) const;
};

const QList<TabDef>& base_tabs();
const QList<TabDef>& special_tabs();
// base_tabs() followed by special_tabs().
const QList<TabDef>& tab_defs();
// nullptr for a kind without a list-tab definition.
const TabDef* find_tab_def(const QString& kind);

// The heading of a field in lists and printouts; the field itself when none.
QString col_label(const QString& field);

// Relations to the household head, in the order the choices show them.
const QStringList& head_relation_options();

// The kinds served by the generic list tab.
const QStringList& generic_list_kinds();

}  // namespace tamsu::client
