// What a list tab shows and offers, declared by the area that owns the list:
// its columns, filters, buttons and their needs, what a double-click opens,
// its route and fixed query values, paging, selection, export, printing,
// moving records to the recycle bin or deleting them. The list tab itself
// knows no particular list.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

#include "client/core/session.h"
#include "client/lists/columns.h"
#include "client/lists/filters.h"

namespace tamsu::client {

class ListTab;
class Workspace;

// Every list route is asked for pages of this size.
inline constexpr int kListPageSize = 200;

// The records a button works on.
enum class Selection {
  none,  // it needs none
  one,   // the first selected record
  many,  // every selected record
};

struct ListAction {
  enum class Tone { light, dark, destructive };

  QString text;
  QString name;  // object name
  Tone tone = Tone::light;
  Access access = Access::everyone;
  Selection selection = Selection::none;
  // Said ("提示") instead when the records it needs are not selected.
  QString select_first;
  // The ids of the selected records (none for Selection::none).
  std::function<void(ListTab& tab, const QList<qint64>& ids)> run;
};

struct ListDef {
  QString kind;  // the page kind
  // GET answers a page; DELETE <route>/{id} deletes one record. "/api/<kind>"
  // when empty.
  QString route;
  // Query values sent with every load and export whatever the bar shows (a
  // team roster's `team_type`), after the paging values.
  QList<QPair<QString, QString>> fixed_params;
  // False while the page comes with a later version: the page table shows
  // the "not in this version" page, and the declaration waits ready.
  bool in_this_version = true;
  QString title;
  QString hint;  // the page's hint

  QList<Column> columns;
  // A blank row goes between consecutive records whose value of this field
  // differs; none when empty.
  QString separate_by;

  bool search = true;
  QString search_placeholder = "搜索关键字";
  // "刷新" in the toolbar, for a list without a search.
  bool refresh = false;
  QList<Filter> filters;  // the filter bar, left to right
  // Query values that depend on who is signed in (sent last); none when empty.
  std::function<QList<QPair<QString, QString>>(const SignedInUser& user)> user_params;
  // Query values without a widget that jumps from elsewhere may set.
  QStringList jump_keys = statistics_jump_keys();
  bool paged = false;  // "上一页", "下一页" and the page label
  int page_size = kListPageSize;
  bool multi_select = false;

  // The add button (writers; dark, 120 px wide, leftmost of the right-hand
  // buttons); none when `add` is empty.
  QString add_label;
  std::function<void(Workspace& ws)> add;
  // What the records are called in "将 N 条…移入回收站？"; when set, writers
  // get "删除", which moves the selected records to the recycle bin.
  QString soft_delete;
  // What one record is called in "确定删除…？" (not with `soft_delete`); when
  // set, writers get "删除", which deletes the selected records for good.
  QString hard_delete;
  // The field that names one record in that question.
  QString name_field = "name";
  // The right-hand buttons after those, left to right.
  QList<ListAction> actions;
  // Buttons after the filters of the filter bar, left to right.
  QList<ListAction> filter_actions;
  // A double-click on a record's row; nothing when empty.
  std::function<void(ListTab& tab, qint64 id)> open_row;

  QString export_kind;  // GET /api/export/{export_kind}; no "导出" when empty
  // The comparison import's kind: writers get "对比导入"; none when empty.
  QString compare_import;
  bool print = true;
  QString table_hint;  // a muted line under the table; none when empty

  // `route`, else "/api/<kind>".
  QString list_route() const;
  // The position of `field` among the columns; -1 when it is not shown.
  int column_index(const QString& field) const;
  bool separates(const QJsonObject& previous, const QJsonObject& next) const;
};

// The add button's work: `def`'s form or picker; a viewer is refused with
// "只读账号无新增权限".
void add_item(Workspace& ws, const ListDef& def);

}  // namespace tamsu::client
