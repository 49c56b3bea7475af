/*
 * Describes five sorts of record in enough detail for a picker to search, list and name them. Each
 * accessor builds one constant description on its first call and returns the same object from then
 * on, so a form field can keep a pointer to it. The small helpers above the accessors turn JSON
 * fields into trimmed text, leave out blank parts and fall back to the id. The lambdas in the
 * descriptions use these helpers to make a table row or a one-line name out of a record.
 */
#include "client/widgets/pick_kinds.h"

#include <QJsonArray>

#include "client/core/session.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

// Trimming here lets the callers' isEmpty() tests treat a value of spaces as blank.
QString text_of(const QJsonObject& o, const char* key) { return value_text(o.value(key)).trimmed(); }

// The non-empty parts joined by `sep`.
QString joined(const QStringList& parts, const QString& sep) {
  // Order is kept and blank parts leave no stray separator. When all the parts are blank the
  // result is empty, which is what or_id tests for.
  QStringList kept;
  for (const QString& p : parts)
    if (!p.trimmed().isEmpty()) kept << p.trimmed();
  return kept.join(sep);
}

// "3", "3栋" → "3栋": stored building and unit names come with or without
// their word.
QString with_word(const QString& value, const QString& word) {
  // An empty value stays empty, so joined() drops it; otherwise a house without a building would
  // show a lone "栋".
  if (value.isEmpty() || value.endsWith(word)) return value;
  return value + word;
}

// Building "3", unit "2单元" and room "301" give "3栋 2单元 301"; without a building it is "2单元 301".
QString house_place(const QJsonObject& h) {
  return joined(
      {with_word(text_of(h, "building"), "栋"), with_word(text_of(h, "unit"), "单元"), text_of(h, "room_no")},
      " ");
}

// Keeps a record from showing as an empty line: with no text and id 12 the result is "#12".
QString or_id(const QString& text, const QJsonObject& o) {
  return text.isEmpty() ? "#" + value_text(o.value("id")) : text;
}

QString staff_names(const QJsonObject& grid) {
  QStringList names;
  // A "staff" value that is missing or not an array reads as an empty array, so the cell is then
  // empty.
  for (const auto& v : grid.value("staff").toArray()) {
    const QJsonObject s = v.toObject();
    const QString name = text_of(s, "display_name");
    names << (name.isEmpty() ? text_of(s, "username") : name);
  }
  return names.join("、");
}

}  // namespace

const PickKind& household_pick() {
  static const PickKind kind{
      .noun = "户籍户",
      .search_hint = "户号 / 户主 / 地址",
      .route = "/api/households",
      .columns =
          {{"编号", 60}, {"户号", 90}, {"户主", 90}, {"人口数", 60}, {"村民小组", 90}, {"房屋地址", 150}},
      .cells =
          [](const QJsonObject& h) {
            // The cells are matched to the columns by position, so a change to one list needs the
            // same change in the other.
            return QStringList{text_of(h, "id"),         text_of(h, "household_no"),
                               text_of(h, "head_name"),  text_of(h, "member_count"),
                               text_of(h, "group_name"), text_of(h, "house_address")};
          },
      .describe =
          [](const QJsonObject& h) {
            const QString head = text_of(h, "head_name");
            // The word "户主" is added only with a name. A household "0012" with no head, at
            // "幸福路1号", reads "0012 · 幸福路1号".
            const QString who =
                joined({text_of(h, "household_no"), head.isEmpty() ? "" : "户主 " + head}, " ");
            QString where = text_of(h, "house_address");
            // The actual address stands in only when the house address is blank; the two are never
            // shown together.
            if (where.isEmpty()) where = text_of(h, "actual_address");
            return or_id(joined({who, where}, " · "), h);
          },
      .record_path = [](qint64 id) { return "/api/households/" + QString::number(id) + "/dossier"; },
      .record_key = "household",
  };
  return kind;
}

const PickKind& resident_pick() {
  static const PickKind kind{
      .noun = "居民",
      .search_hint = "姓名 / 身份证号",
      .route = "/api/residents",
      .fixed_params = {{"online", "true"}},
      .columns =
          {{"编号", 60}, {"姓名", 80}, {"身份证号", 160}, {"与户主关系", 80}, {"户号", 80}, {"户主", 150}},
      .cells =
          [](const QJsonObject& r) {
            // Same order as the columns above: the last two cells are the household's number and
            // its head, not the resident's own data.
            return QStringList{text_of(r, "id"),       text_of(r, "name"),         text_of(r, "id_card"),
                               text_of(r, "relation"), text_of(r, "household_no"), text_of(r, "head_name")};
          },
      .describe =
          [](const QJsonObject& r) {
            // Kept apart so that the "户号" label is left out along with a blank number, as with the
            // head of a household.
            const QString no = text_of(r, "household_no");
            QString text =
                joined({text_of(r, "name"), text_of(r, "id_card"), no.isEmpty() ? "" : "户号 " + no}, " · ");
            // The two marks are independent and go after the joined text without a separator, so a
            // record may carry both, this one first.
            if (text_of(r, "life_status") == "去世") text += "（已故）";
            if (!text_of(r, "deleted_at").isEmpty()) text += "（在回收站）";
            return or_id(text, r);
          },
      .record_path = [](qint64 id) { return "/api/residents/" + QString::number(id); },
      .record_key = "item",
  };
  return kind;
}

const PickKind& house_pick() {
  static const PickKind kind{
      .noun = "房屋",
      .search_hint = "地址 / 楼栋 / 门牌",
      .route = "/api/houses",
      .columns = {{"编号", 60}, {"楼栋", 80}, {"单元", 70}, {"门牌", 80}, {"地址", 200}},
      .cells =
          [](const QJsonObject& h) {
            return QStringList{text_of(h, "id"), text_of(h, "building"), text_of(h, "unit"),
                               text_of(h, "room_no"), text_of(h, "address")};
          },
      .describe =
          [](const QJsonObject& h) {
            // The stored address comes first, then the place built from building, unit and room.
            // If one of them is blank the other stands alone, without the dot.
            return or_id(joined({text_of(h, "address"), house_place(h)}, " · "), h);
          },
      .record_path = [](qint64 id) { return "/api/houses/" + QString::number(id); },
      .record_key = "item",
  };
  return kind;
}

const PickKind& grid_pick() {
  // Neither record_path nor record_key is set, so a grid's id is looked up in the whole list that
  // the route answers.
  static const PickKind kind{
      .noun = "网格",
      .search_hint = "网格名称",
      .route = "/api/grids",
      .searched_by_service = false,
      .search_keys = {"name", "code"},
      .columns = {{"编号", 60}, {"网格", 120}, {"网格编号", 90}, {"楼栋", 120}, {"网格员", 120}},
      .cells =
          [](const QJsonObject& g) {
            // The staff array is flattened to one cell of names, while the other cells are plain
            // fields.
            return QStringList{text_of(g, "id"), text_of(g, "name"), text_of(g, "code"),
                               text_of(g, "buildings"), staff_names(g)};
          },
      .describe =
          [](const QJsonObject& g) {
            const QString buildings = text_of(g, "buildings");
            return or_id(joined({text_of(g, "name"), buildings.isEmpty() ? "" : "楼栋 " + buildings}, " · "),
                         g);
          },
  };
  return kind;
}

const PickKind& user_pick() {
  // Like the grids, accounts are matched on search_keys by the picker and have no route for a
  // single record.
  static const PickKind kind{
      .noun = "用户",
      .search_hint = "用户名 / 姓名",
      .route = "/api/users",
      .searched_by_service = false,
      .search_keys = {"username", "display_name"},
      .columns = {{"编号", 60}, {"用户名", 120}, {"姓名", 120}, {"角色", 80}},
      .cells =
          [](const QJsonObject& u) {
            // The role is shown through role_label, here and in the description, rather than as
            // the stored value.
            return QStringList{text_of(u, "id"), text_of(u, "username"), text_of(u, "display_name"),
                               role_label(text_of(u, "role"))};
          },
      .describe =
          [](const QJsonObject& u) {
            const QString name = text_of(u, "display_name");
            const QString account = text_of(u, "username");
            // A display name is followed by its account in brackets, as in "张三（zs）"; an account
            // without a display name stands without brackets.
            const QString who = name.isEmpty() ? account : name + "（" + account + "）";
            return or_id(joined({who, role_label(text_of(u, "role"))}, " · "), u);
          },
  };
  return kind;
}

}  // namespace tamsu::client
