/*
 * Describes the dispute register as data for the shared list tab: its columns, search, filters,
 * extra request parameters and actions. The tab calls back through the stored lambdas, which open
 * the register dialog or the update dialog. The definition is built once, on the first call, and
 * shared from then on, so it must not hold anything that belongs to one user or one tab.
 */
#include "client/pages/office/dispute_lists.h"

#include "client/core/form_choices.h"
#include "client/core/ui_port.h"
#include "client/lists/list_tab.h"
#include "client/pages/office/dispute_form.h"

namespace tamsu::client {

namespace {

ListAction update_action() {
  ListAction a;
  a.text = "更新状态";
  a.name = "update_dispute";
  a.access = Access::writers;
  a.selection = Selection::one;
  a.select_first = "请先选择一条记录";
  // Taking the first id relies on Selection::one above. An empty record means the tab no longer
  // has that row, and the user is asked to refresh.
  a.run = [](ListTab& tab, const QList<qint64>& ids) {
    const QJsonObject record = tab.record(ids.first());
    if (record.isEmpty()) return ui().info(&tab, "提示", "未找到记录，请刷新后再试");
    open_dispute_update(tab.workspace(), record);
  };
  return a;
}

}  // namespace

const ListDef& disputes_list() {
  static const ListDef d = [] {
    ListDef d;
    d.kind = "disputes";
    d.title = "调解诉求";
    d.hint = "矛盾调解 / 诉求反映台账，可关联户籍户与网格";
    d.search_placeholder = "搜索标题/内容/户主";
    d.print = false;
    d.jump_keys = {};
    d.page_size = 100;
    d.columns = {column("id", "编号", 90),         column("occur_date", "发生日", 90),
                 column("category", "类别", 90),   column("status", "状态", 90),
                 column("title", "标题", 150),     column("head_name", "关联户主", 90),
                 column("grid_name", "网格", 90),  column("handler_name", "经办人", 90),
                 column("result", "处理结果", 150)};
    // Looks the column up by its key, so the columns have to be set before this.
    d.columns[d.column_index("title")].stretch = true;
    // The "all" entry stands in the options and again in send_unless; the two spellings have to
    // match.
    d.filters = {
        choice_filter("status", QStringList{"全部状态"} + dispute_statuses(), "status",
                      send_unless({"全部状态"})),
        choice_filter("category", QStringList{"全部类别"} + dispute_categories(), "category",
                      send_unless({"全部类别"})),
    };
    // Other users see the disputes they registered and those of their grids.
    d.user_params = [](const SignedInUser& user) -> QList<QPair<QString, QString>> {
      if (user.is_admin()) return {};
      return {{"mine", "true"}};
    };
    d.add_label = "登记";
    d.add = [](Workspace& ws) { open_dispute_form(ws); };
    d.actions = {update_action()};
    return d;
  }();
  return d;
}

}  // namespace tamsu::client
