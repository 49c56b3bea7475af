/*
 * Defines the lists of residents, households, houses and village groups as data: columns, filters,
 * buttons and what a double click opens. The small functions at the top build single buttons,
 * registry_list() fills in what the lists share, and the public functions put these together. Each
 * definition is a static built on the first call and handed out by reference, so it holds no state
 * of an open tab. The handlers get the tab and the selected ids when they run, and reach the
 * records and the workspace through that tab.
 */
#include "client/pages/registry/registry_lists.h"

#include <QTableView>

#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_tab.h"
#include "client/pages/household/household_dialogs.h"
#include "client/pages/registry/group_form.h"
#include "client/pages/registry/group_households_dialog.h"
#include "client/pages/registry/house_form.h"
#include "client/pages/registry/house_map_window.h"
#include "client/pages/registry/household_form.h"
#include "client/pages/registry/household_group_dialog.h"
#include "client/pages/registry/relations.h"
#include "client/pages/registry/resident_form.h"

namespace tamsu::client {

namespace {

// The record of `id` as the tab last loaded it, or just its id.
QJsonObject record_or_id(const ListTab& tab, qint64 id) {
  // The dialogs read the id out of the record, so an empty one would leave them without a target.
  // For id 12 with no loaded record the result is {"id": 12}, and the other values are then
  // missing.
  QJsonObject record = tab.record(id);
  if (record.isEmpty()) record = {{"id", id}};
  return record;
}

ListAction resident_card_action() {
  ListAction a;
  a.text = "人员卡片";
  a.name = "resident_card";
  a.tone = ListAction::Tone::dark;
  a.selection = Selection::one;
  a.select_first = "请先选中一名居民";
  // Takes the first id without a check, so it must be run with at least one row selected;
  // Selection::one and the select_first text belong to that condition. The other handlers that
  // call ids.first() depend on it in the same way.
  a.run = [](ListTab& tab, const QList<qint64>& ids) { tab.workspace().open_resident_card(ids.first()); };
  return a;
}

ListAction dossier_action() {
  ListAction a;
  a.text = "一户一档";
  a.name = "dossier";
  a.tone = ListAction::Tone::dark;
  a.selection = Selection::one;
  a.select_first = "请先选中户籍户";
  a.run = [](ListTab& tab, const QList<qint64>& ids) { tab.workspace().open_household_dossier(ids.first()); };
  return a;
}

ListAction set_group_action() {
  ListAction a;
  a.text = "设小组";
  a.name = "set_group";
  a.access = Access::writers;
  a.selection = Selection::one;
  a.select_first = "请先选中户籍户";
  a.run = [](ListTab& tab, const QList<qint64>& ids) {
    set_household_group_dialog(tab.workspace(), record_or_id(tab, ids.first()));
  };
  return a;
}

ListAction edit_group_action() {
  ListAction a;
  a.text = "编辑";
  a.name = "edit_group";
  a.access = Access::writers;
  a.selection = Selection::one;
  a.select_first = "请先选择村民小组";
  a.run = [](ListTab& tab, const QList<qint64>& ids) {
    const QJsonObject group = tab.record(ids.first());
    // Editing needs the group's present values, and the record is the form's source for them. An
    // id alone is not enough here, unlike in delete_group_action(), so a missing record ends in a
    // message.
    if (group.isEmpty()) return ui().info(&tab, "提示", "未找到村民小组数据，请先刷新");
    open_group_form(tab.workspace(), group);
  };
  return a;
}

ListAction delete_group_action() {
  ListAction a;
  a.text = "删除";
  a.name = "delete_group";
  a.tone = ListAction::Tone::destructive;
  a.access = Access::writers;
  a.selection = Selection::one;
  a.select_first = "请先选择村民小组";
  a.run = [](ListTab& tab, const QList<qint64>& ids) {
    delete_group(tab.workspace(), record_or_id(tab, ids.first()));
  };
  return a;
}

// A writer's button of a household operation on the selected household, or
// of a batch over the selected residents.
ListAction writer_action(const QString& text, const QString& name, Selection selection,
                         std::function<void(ListTab& tab, const QList<qint64>& ids)> run) {
  ListAction a;
  a.text = text;
  a.name = name;
  a.access = Access::writers;
  a.selection = selection;
  // The wording follows the selection: many means residents, anything else a household. An action
  // on one resident or on a village group needs its own text, which is why those are not built
  // with this function.
  a.select_first = selection == Selection::many ? "请先多选居民（Ctrl/Shift）" : "请先选中户籍户";
  a.run = std::move(run);
  return a;
}

// The dialogs of the household operations, opened on the selected household
// (with its record as the list last loaded it) or on the selected residents.
using OnRecord = void (*)(const DialogOrigin&, qint64, const QJsonObject&);
using OnMembers = void (*)(const DialogOrigin&, qint64, const QJsonArray&);
using OnResidents = void (*)(const DialogOrigin&, const QList<qint64>&);

ListAction household_action(const QString& text, const QString& name, OnRecord open) {
  return writer_action(text, name, Selection::one, [open](ListTab& tab, const QList<qint64>& ids) {
    open({.ws = tab.workspace()}, ids.first(), record_or_id(tab, ids.first()));
  });
}

// Differs from household_action() in its third argument: these dialogs take an array of members,
// and an empty one is passed because the list holds households, not their members.
ListAction household_wizard(const QString& text, const QString& name, OnMembers open) {
  return writer_action(text, name, Selection::one, [open](ListTab& tab, const QList<qint64>& ids) {
    open({.ws = tab.workspace()}, ids.first(), {});
  });
}

ListAction residents_batch(const QString& text, const QString& name, ListAction::Tone tone,
                           OnResidents open) {
  ListAction a = writer_action(text, name, Selection::many, [open](ListTab& tab, const QList<qint64>& ids) {
    open({.ws = tab.workspace()}, ids);
  });
  // Set afterwards because writer_action() takes no tone; household actions keep the default one.
  a.tone = tone;
  return a;
}

// One death: the first selected row must be a resident's, and a living one.
ListAction decease_action() {
  // Sets neither `selection` nor `select_first`, because run checks the selection itself. That
  // lets it give a different message when the user has clicked a separator row.
  ListAction a;
  a.text = "去世登记";
  a.name = "decease";
  a.tone = ListAction::Tone::destructive;
  a.access = Access::writers;
  a.run = [](ListTab& tab, const QList<qint64>&) {
    // A separator row takes no selection; a click on it only moves the
    // current row there.
    const QModelIndex current = tab.table()->currentIndex();
    const bool on_gap = current.isValid() && tab.model()->row_at(current.row()).gap();
    // The selection decides whether to go on; the current row only picks the message. With several
    // residents selected, the first is used and the others are ignored.
    const QList<qint64> ids = tab.selected_ids();
    if (ids.isEmpty())
      return ui().info(&tab, "提示", on_gap ? "请选中居民行（空行分隔行为分组用）" : "请先选中一名居民");
    const qint64 id = ids.first();
    const QJsonObject resident = tab.record(id);
    // If the tab has no record for the id, life_status reads as an empty string, so this test does
    // not stop it and the dialog opens with an empty name.
    if (resident.value("life_status").toString() == "去世")
      return ui().info(&tab, "提示", "该居民已登记去世，可在「去世」筛选中查看");
    decease_resident_dialog({.ws = tab.workspace()}, id, resident.value("name").toString());
  };
  return a;
}

// The list route's common paging and export.
ListDef registry_list(const QString& kind, const QString& title, const QString& hint) {
  // One string serves as the list's kind and its export kind. The household dialogs pass the same
  // `households` to reload_list(), so a renamed kind has to be changed there as well.
  ListDef d;
  d.kind = kind;
  d.title = title;
  d.hint = hint;
  d.paged = true;
  d.export_kind = kind;
  return d;
}

}  // namespace

const ListDef& residents_list() {
  // The inner `d` is a separate, changeable object that is returned into the constant static
  // outside. The lambda runs once, so nothing in it may depend on the current user or tab.
  static const ListDef d = [] {
    ListDef d = registry_list(
        "residents", "居民",
        "按生产组排序；一页可加载较多记录。库中有多个生产组时，请用上方「生产组」筛选或点翻页查看全部");
    // Not part of registry_list(), because groups_list() leaves it unset.
    d.compare_import = d.kind;
    d.columns = columns({"id", "name", "age", "group_name", "household_no", "id_card", "phone", "gender",
                         "relation", "life_status", "special_tags", "house_address"});
    // Rows of one household stay together, with an empty row between households. These are the
    // separator rows that decease_action() has to recognise.
    d.separate_by = "household_id";
    // A choice's label appears twice on its line, once in the menu and once in the rule for
    // sending it, so both must be changed together. Some rules name the label that stands for no
    // filter, such as 全部性别; others pair a label with a code, such as 军人 with `veteran`.
    d.filters = {
        building_filter(),
        choice_filter("gender", {"全部性别", "男", "女", "未知"}, "gender", send_unless({"全部性别"})),
        choice_filter("special", {"全部专项", "军人", "党建", "残疾人"}, "special",
                      send_code({{"军人", "veteran"}, {"党建", "party"}, {"残疾人", "disabled"}})),
        choice_filter("relation", QStringList{"全部关系"} + head_relation_options(), "relation",
                      send_unless({"全部关系"})),
        choice_filter("life_status", {"在世", "去世", "全部"}, "life_status", send_or("在世")),
        group_filter(),
    };
    // Needed by the two batch buttons below, which hand the whole selection to their dialogs.
    d.multi_select = true;
    d.add_label = "新增居民";
    d.add = [](Workspace& ws) { open_resident_form(ws); };
    d.soft_delete = "居民";
    d.actions = {
        resident_card_action(),
        residents_batch("批量迁入迁出", "batch_move", ListAction::Tone::light, batch_move_dialog),
        residents_batch("批量去世", "batch_decease", ListAction::Tone::destructive, batch_decease_dialog)};
    d.filter_actions = {decease_action()};
    d.open_row = [](ListTab& tab, qint64 id) { tab.workspace().open_resident_card(id); };
    d.table_hint =
        "提示：列表按户籍户分组，户与户之间空行分隔；双击打开人员卡片；Ctrl/Shift "
        "多选后可批量迁入迁出或批量去世";
    return d;
  }();
  return d;
}

const ListDef& households_list() {
  static const ListDef d = [] {
    ListDef d =
        registry_list("households", "户籍户",
                      "可归属村民小组；可填户主耕地面积；可标记空挂户/人户分离；实际住址与户籍住址分开填写");
    d.compare_import = d.kind;
    d.columns = columns({"id", "household_no", "head_name", "member_count", "land_area", "group_name",
                         "special_tags", "flag_tags", "house_address", "actual_address", "room_no"});
    // 正常户 is a real condition with its own code, `normal`, whereas 全部专项 and 全部标记 have no code in
    // their tables.
    d.filters = {
        building_filter(),
        choice_filter("special", {"全部专项", "低保户", "特困户"}, "special",
                      send_code({{"低保户", "dibao"}, {"特困户", "tekun"}})),
        choice_filter("flag", {"全部标记", "空挂户", "人户分离", "正常户"}, "flag",
                      send_code({{"空挂户", "vacant"}, {"人户分离", "separated"}, {"正常户", "normal"}})),
        group_filter(),
    };
    d.add_label = "新增户籍户";
    d.add = [](Workspace& ws) { open_household_form(ws); };
    d.soft_delete = "户籍户";
    d.actions = {household_action("户主耕地", "land_area", edit_household_land_dialog),
                 household_action("空挂/分离", "flags", edit_household_flags_dialog),
                 household_wizard("分户", "split", split_household_dialog),
                 household_wizard("户主变更", "change_head", change_head_dialog),
                 set_group_action(),
                 dossier_action()};
    d.open_row = [](ListTab& tab, qint64 id) { tab.workspace().open_household_dossier(id); };
    return d;
  }();
  return d;
}

const ListDef& houses_list() {
  static const ListDef d = [] {
    ListDef d = registry_list("houses", "房屋", "维护楼栋、单元、门牌；可打开卫星地图标注位置");
    d.compare_import = d.kind;
    d.columns = columns({"id", "building", "unit", "room_no", "address", "map_mark"});
    // Whether the house is placed on the map.
    d.columns[d.column_index("map_mark")].text = [](const QJsonObject& item) {
      // Both coordinates are required: a house with a latitude but a blank longitude counts as
      // 未标注.
      const bool placed =
          !value_cell_text(item.value("lat")).isEmpty() && !value_cell_text(item.value("lng")).isEmpty();
      return placed ? QStringLiteral("已标注") : QStringLiteral("未标注");
    };
    d.filters = {building_filter()};
    d.add_label = "新增房屋";
    d.add = [](Workspace& ws) { open_house_form(ws); };
    // Needs no selected row and ignores the ids, since the map window loads the houses itself. No
    // access level is set here either; the window keeps its own `can_write_` and `is_admin_`.
    ListAction map;
    map.text = "卫星地图";
    map.name = "house_map";
    map.run = [](ListTab& tab, const QList<qint64>&) { open_house_map(tab.workspace()); };
    d.actions = {map};
    return d;
  }();
  return d;
}

const ListDef& groups_list() {
  static const ListDef d = [] {
    ListDef d = registry_list("groups", "村民小组", "村民小组管理；户籍户可挂到小组；双击查看本组成员户");
    d.columns =
        columns({"id", "name", "code", "leader_name", "phone", "household_count", "sort_order", "remark"});
    d.add_label = "新增村民小组";
    d.add = [](Workspace& ws) { open_group_form(ws); };
    // Groups have their own delete button in place of the `soft_delete` setting that residents and
    // households use.
    d.actions = {delete_group_action(), edit_group_action()};
    // The id is enough to open the member households, so a row without a loaded record still
    // opens.
    d.open_row = [](ListTab& tab, qint64 id) {
      open_group_households(tab.workspace(), record_or_id(tab, id));
    };
    return d;
  }();
  return d;
}

}  // namespace tamsu::client
