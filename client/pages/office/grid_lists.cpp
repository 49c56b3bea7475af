/*
 * Defines the columns of the grid page's two tables. Each definition is built once, on the first
 * call, and then shared by the table that shows the columns and the code that turns the service's
 * answer into rows. Plain columns name a field of the row; figures and staff get a function that
 * works the text out from the whole grid object.
 */
#include "client/pages/office/grid_lists.h"

#include <QJsonArray>

#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

// A figure of the grid's `stats`, 0 included.
Column figure(const QString& field, const QString& heading, int width) {
  // The field name is captured by value because the function is kept in the shared definition long
  // after this call. A grid without `stats` gives an empty object here, so the lookup simply finds
  // nothing.
  return column(field, heading, width, [field](const QJsonObject& grid) {
    const QString v = value_text(grid.value("stats").toObject().value(field));
    return v.isEmpty() ? QStringLiteral("0") : v;
  });
}

// Display names, else user names; "*" after a leader.
QString staff_text(const QJsonObject& grid) {
  QStringList names;
  for (const auto& v : grid.value("staff").toArray()) {
    const QJsonObject s = v.toObject();
    // Trimmed before the test, so a display name of spaces also gives way to the user name. A
    // leader a01 and a worker a02 read "a01*、a02".
    QString name = value_text(s.value("display_name")).trimmed();
    if (name.isEmpty()) name = value_text(s.value("username"));
    if (s.value("is_leader").toBool()) name += "*";
    names << name;
  }
  return names.join("、");
}

}  // namespace

const ListDef& grids_list() {
  static const ListDef d = [] {
    ListDef d;
    d.kind = "grids";
    d.title = "网格分片";
    d.hint = "按楼栋划分网格；显示走访覆盖率与未办结调解";
    d.columns = {column("name", "网格", 90),
                 column("buildings", "楼栋", 90),
                 figure("households", "户籍户", 60),
                 figure("visit_rate", "走访覆盖%", 80),
                 figure("visits_month", "本月走访", 70),
                 figure("disputes_open", "未办结", 60),
                 column("staff", "网格员", 120, staff_text)};
    return d;
  }();
  return d;
}

const ListDef& grid_households_list() {
  static const ListDef d = [] {
    ListDef d;
    d.kind = "grid_households";
    d.title = "网格户籍户";
    d.columns = {column("id", "编号", 90),
                 column("household_no", "户号", 90),
                 column("head_name", "户主", 90),
                 column("building", "楼栋", 90),
                 column("unit", "单元", 90),
                 column("room_no", "门牌", 90),
                 column("house_address", "地址", 160)};
    return d;
  }();
  return d;
}

}  // namespace tamsu::client
