// The records a form may point at by id, as a picker looks for them: which
// list route it searches, the columns of its table, the text that names one
// record, and where one record is read by its id.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "client/core/api.h"
#include "client/widgets/record_table.h"

namespace tamsu::client {

struct PickKind {
  QString noun;         // "户籍户": the picker is "选择户籍户"
  QString search_hint;  // the search entry's placeholder
  QString route;        // the list route searched
  // true: the route searches (`q`) and pages itself; false: it answers every
  // record at once (a village has a few grids and accounts), and the picker
  // looks in `search_keys` and pages here.
  bool searched_by_service = true;
  QStringList search_keys{};
  Params fixed_params{};  // sent with every search and lookup
  QList<TableColumn> columns{};
  std::function<QStringList(const QJsonObject&)> cells;
  // "0012 户主 张三 · 幸福路1号": what the field shows beside the id.
  std::function<QString(const QJsonObject&)> describe;
  // The route that answers one record by its id, and the answer's key that
  // holds it; an empty path looks the id up in the whole list.
  std::function<QString(qint64 id)> record_path{};
  QString record_key{};
};

const PickKind& household_pick();  // by 户号, 户主 and address
const PickKind& resident_pick();   // by name or identity number
const PickKind& house_pick();      // by address, building or room
const PickKind& grid_pick();       // by name
const PickKind& user_pick();       // by account or name (administrators only)

}  // namespace tamsu::client
