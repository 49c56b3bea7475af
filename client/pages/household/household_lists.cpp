/*
 * Describes two lists as data: columns, search texts, a filter and the buttons that open household
 * operations. Both start from log_list(), which sets what they share, and then add their own
 * parts. Each definition is built on the first call and handed out by reference from then on, so
 * callers share one unchanging object.
 */
#include "client/pages/household/household_lists.h"

#include "client/core/labels.h"
#include "client/lists/list_tab.h"
#include "client/pages/household/household_dialogs.h"

namespace tamsu::client {

namespace {

constexpr int kLogPageSize = 100;

// The first of the fields that has a text.
std::function<QString(const QJsonObject&)> first_of(const QString& a, const QString& b) {
  // The names are captured by value because the returned function is kept in a column and outlives
  // the arguments. An absent field reads as an empty text, so it falls through to the second name
  // too.
  return [a, b](const QJsonObject& item) {
    const QString first = item.value(a).toString();
    return first.isEmpty() ? item.value(b).toString() : first;
  };
}

// A list of the latest records: the first page of 100, searched, no paging,
// export or printing.
ListDef log_list(const QString& kind, const QString& title, const QString& hint, const QString& placeholder) {
  ListDef d;
  d.kind = kind;
  d.title = title;
  d.hint = hint;
  d.search_placeholder = placeholder;
  d.jump_keys = {};
  d.page_size = kLogPageSize;
  d.print = false;
  return d;
}

}  // namespace

const ListDef& visits_list() {
  // The inner `d` is a local of the lambda that builds the value; the outer one is the static
  // whose address stays valid until the program ends.
  static const ListDef d = [] {
    ListDef d =
        log_list("visits", "走访帮扶", "登记走访、帮扶、核查；可关联户籍户或居民", "搜索事由/结果/户主/居民");
    d.columns = {column("visit_date", "日期", 110),   column("visit_type", "类型", 110),
                 column("head_name", "户主", 110),    column("resident_name", "居民", 110),
                 column("reason", "事由", 160),       column("result", "结果", 160),
                 column("staff_name", "经办人", 110), column("next_follow_date", "下次跟进", 110)};
    d.add_label = "登记走访";
    // Only the workspace is given, so the dialog has no window of its own to open over and no
    // `after` to run.
    d.add = [](Workspace& ws) { add_visit_dialog({.ws = ws}); };
    return d;
  }();
  return d;
}

const ListDef& change_logs_list() {
  static const ListDef d = [] {
    ListDef d = log_list("change_logs", "变更历史", "迁入迁出、关系变更、字段修改留痕", "搜索详情/操作人");
    // A column with just a key shows that field; those with a function compute their text from the
    // whole record. The operator column, for instance, shows display_name and falls back to
    // username when that is empty.
    d.columns = {
        column("created_at", "时间", 100),
        column("entity_type", "对象", 100, change_record_text),
        column("entity_id", "ID", 100),
        column("action", "动作", 100,
               [](const QJsonObject& item) { return change_action_label(item.value("action").toString()); }),
        column("field_name", "字段", 100, change_field_label),
        column("old_value", "旧值", 140),
        column("new_value", "新值", 140),
        column("detail", "说明", 140),
        column("display_name", "操作人", 100, first_of("display_name", "username"))};
    d.filters = {choice_filter(
        "action",
        {"全部动作", "create", "update", "move_in", "move_out", "decease", "revive", "relation_change"},
        "action", send_unless({"全部动作"}))};
    ListAction move;
    move.text = "迁入迁出";
    move.name = "move_resident";
    move.access = Access::writers;
    // The ids of the selected rows are ignored: they belong to log entries, not to residents, and
    // the dialog takes no resident.
    move.run = [](ListTab& tab, const QList<qint64>&) { move_resident_dialog({.ws = tab.workspace()}); };
    d.actions = {move};
    return d;
  }();
  return d;
}

}  // namespace tamsu::client
