// Adding an existing resident (or household) to a special archive: search,
// pick one row, fill in the archive's own fields.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace tamsu::client {

class Workspace;
struct SpecialArchive;

// A field asked beside the picked record: an entry, or a fixed choice when
// `choices` is given (`initial` chosen at first, else the first).
struct PickField {
  QString key;
  QString label;
  QStringList choices{};
  QString initial{};
};

// A resident picker of a page's own: its texts, the fields it asks, the
// body it sends for the picked resident and what follows a success.
struct ResidentPick {
  QString title;
  QString size = "580x620";
  QString hint = "请先选择户籍对象，再填写专项信息";
  QString search_placeholder = "搜索后点查询";
  QString search_button = "查询户籍";
  QString table_heading = "可选对象";
  QString confirm = "确认加入专项";
  QString no_pick = "请先选择一条户籍记录";  // said ("提示") when no row is chosen
  QString not_found = "未找到所选对象";
  QList<PickField> fields;
  QString route;  // POSTed to
  // The body for the picked resident and the fields' trimmed texts; an error
  // in `error` ("失败") sends nothing.
  std::function<QJsonObject(const QJsonObject& resident, const QMap<QString, QString>& values,
                            QString* error)>
      body;
  QStringList reloads;  // list tabs reloaded after a success
  // After a success, once the picker has closed.
  std::function<void(const QJsonObject& resident)> after;
};

void pick_resident(Workspace& ws, const ResidentPick& pick);

// Files a picked resident (or household) in `archive` with the archive's own
// fields. `force_extra` holds values a caller imposes on the body (such as a
// Party status); they win over the fields. `after` runs after a success.
void pick_resident_special(Workspace& ws, const SpecialArchive& archive, const QJsonObject& force_extra = {},
                           std::function<void()> after = {});
void pick_household_special(Workspace& ws, const SpecialArchive& archive);

}  // namespace tamsu::client
