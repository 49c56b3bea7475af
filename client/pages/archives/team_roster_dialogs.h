// The team rosters' own dialogs (村委成员, 驻村干部, 理财小组, 网格员): adding a
// member picked from the residents, or a stationed cadre from outside by
// name; editing one; taking one out of office or back in. Each roster page
// passes its own team type, so no two pages share anything.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace tamsu::client {

class ListTab;
class Workspace;
struct SpecialArchive;

struct TeamRoles {
  QStringList roles;     // offered in this order
  QString default_role;  // sent when none is chosen
  QString title_word;    // what one member is called in titles and questions
};
// Committee, stationed, finance, grid; any other type gets the committee's
// roles and the title word "成员".
TeamRoles team_roles(const QString& team_type);

// ("（不挂网格）", null) and one (name, id) pair per grid of GET /api/grids;
// the first pair alone when the call fails.
using GridChoices = QList<QPair<QString, QJsonValue>>;
void fetch_grid_choices(QObject* context, std::function<void(const GridChoices& choices)> done);

// The add button of a team roster page.
void add_team_member(Workspace& ws, const SpecialArchive& team);
// "编辑" and a double click: the member's dialog over the page.
void edit_team_member(ListTab& tab, const QString& team_type, const QJsonObject& member);
// "卸任/复任": after a yes, the member's stored fields with the state
// inverted.
void toggle_team_term(ListTab& tab, const QString& team_type, const QJsonObject& member);

}  // namespace tamsu::client
