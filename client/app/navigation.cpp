/*
 * Keeps the menu of the main window as fixed data: groups, their items, feature cards, titles and
 * hints. The tables are function-local statics, built on first use and kept until the program
 * ends; nav_menus and kind_to_menu hand theirs out by reference. kind_to_menu is derived from
 * nav_menus, which takes its registry and archive items from the same two lists of definitions
 * that find_list_def searches. The kind string ties the tables together, so it must be spelled the
 * same in each of them.
 */
#include "client/app/navigation.h"

#include <QHash>

#include "client/pages/archives/special_archives.h"
#include "client/pages/registry/registry_lists.h"

namespace tamsu::client {

namespace {

// The order here is also the order of the items in the hukou group, because nav_menus walks this
// list.
QList<const ListDef*> registry_lists() {
  return {&residents_list(), &households_list(), &houses_list(), &groups_list()};
}

// Has the same double role for the special group: an archive added here gets a menu item and is
// found by find_list_def.
QList<const SpecialArchive*> special_archives() {
  return {&committee_members_archive(), &stationed_cadres_archive(), &finance_team_archive(),
          &grid_workers_archive(),      &veterans_archive(),         &party_members_archive(),
          &dibao_households_archive(),  &tekun_households_archive(), &disabled_persons_archive()};
}

}  // namespace

// Registry lists are tried first, so they would win over an archive of the same kind. The result
// points into the shared definition, for an archive at the list inside it, so the caller must not
// delete it.
const ListDef* find_list_def(const QString& kind) {
  for (const ListDef* d : registry_lists())
    if (d->kind == kind) return d;
  for (const SpecialArchive* a : special_archives())
    if (a->list.kind == kind) return &a->list;
  return nullptr;
}

// The names are spelled out and not derived from the definitions: find_list_def searches thirteen
// definitions, but eight names stand here, so a kind can have a definition and still answer false.
bool has_list_tab(const QString& kind) {
  static const QStringList kinds = {"residents", "households",       "houses",           "groups",
                                    "veterans",  "dibao_households", "tekun_households", "disabled_persons"};
  return kinds.contains(kind);
}

const QList<NavMenu>& nav_menus() {
  static const QList<NavMenu> menus = [] {
    QList<NavMenu> m;
    NavMenu office;
    office.id = "office";
    office.title = "日常办公";
    office.items = {{"workbench", "工作台"},  {"todos", "待办中心"},       {"notices", "通知公告"},
                    {"visits", "走访帮扶"},   {"buildings", "楼栋视图"},   {"grids", "网格分片"},
                    {"disputes", "调解诉求"}, {"change_logs", "变更历史"}, {"recycle", "回收站"}};
    m << office;
    NavMenu hukou;
    hukou.id = "hukou";
    hukou.title = "户籍基础";
    // Titles come from the definitions, so a list renamed there is renamed in the menu too.
    for (const ListDef* d : registry_lists()) hukou.items << qMakePair(d->kind, d->title);
    m << hukou;
    NavMenu special;
    special.id = "special";
    special.title = "专项档案";
    for (const SpecialArchive* a : special_archives())
      special.items << qMakePair(a->list.kind, a->list.title);
    m << special;
    NavMenu assistant;
    assistant.id = "assistant";
    assistant.title = "塔穗助手";
    assistant.card_home = true;
    // Seven items stand against six cards below, as assistant_home has no card. The cards keep an
    // order of their own: docs is the last item here but the fourth card.
    assistant.items = {{"assistant_home", "功能中心"},
                       {"farm_subsidy", "种田补贴助手"},
                       {"ledger", "塔穗账本"},
                       {"reimburse", "村账报账登记"},
                       {"head_card", "一卡通"},
                       {"yibao_check", "湘医保核对"},
                       {"docs", "文书"}};
    assistant.feature_cards = {
        {"farm_subsidy", "种田补贴助手", "导入耕地、标注种植人、分解面积，并查看数据分析", "#E7F5F0"},
        {"ledger", "塔穗账本", "单位收支记账、摘要说明、按月汇总与导出", "#F5F0E7"},
        {"reimburse", "村账报账登记", "待报账到已支付五库登记，费用项可设，支持组合开票", "#EAF1F8"},
        {"docs", "文书", "证明开具与起草存稿，可打印留存", "#F8F0E8"},
        {"head_card", "一卡通", "每人可登记银行账号与开户行", "#F0EAF5"},
        {"yibao_check", "湘医保核对", "半自动：打开湘医保查询，回填参保与2026缴费结论", "#EAF6F0"},
    };
    m << assistant;
    NavMenu analytics;
    analytics.id = "analytics";
    analytics.title = "分析质检";
    analytics.items = {{"dashboard", "数据看板"},
                       {"screen", "统计大屏"},
                       {"reports", "报表中心"},
                       {"duplicates", "智能查重"},
                       {"checkup", "数据质检"}};
    m << analytics;
    NavMenu system;
    system.id = "system";
    system.title = "系统管理";
    // Only a mark: the group is in the table whoever is signed in, and kind_to_menu maps its five
    // items like the others.
    system.admin_only = true;
    system.items = {{"op_logs", "操作日志"},
                    {"update_log", "更新记录"},
                    {"users", "账号权限"},
                    {"village", "村名设置"},
                    {"security", "安全备份"}};
    m << system;
    NavMenu personal;
    personal.id = "personal";
    personal.title = "个人设置";
    // The two kinds with a leading underscore have no entry in page_title_hint, so "_password"
    // comes back from it as its own title with an empty hint.
    personal.items = {{"theme", "界面风格"},
                      {"autostart", "开机启动"},
                      {"_check_update", "检查更新"},
                      {"_password", "修改密码"}};
    m << personal;
    return m;
  }();
  return menus;
}

const QMap<QString, QString>& kind_to_menu() {
  static const QMap<QString, QString> map = [] {
    QMap<QString, QString> m;
    // insert replaces an earlier value, so a kind listed in two groups would end up with the later
    // one. "ledger", for example, gives "assistant".
    for (const auto& menu : nav_menus())
      for (const auto& item : menu.items) m.insert(item.first, menu.id);
    return m;
  }();
  return map;
}

QPair<QString, QString> page_title_hint(const QString& kind) {
  static const QHash<QString, QPair<QString, QString>> table = {
      {"op_logs", {"操作日志", "仅管理员可查；记录登录与增删改导入导出"}},
      {"users", {"账号权限", "管理员 / 录入员 / 只读；只读账号不可写入且敏感字段脱敏"}},
      {"visits", {"走访帮扶", "登记走访、帮扶、核查；可关联户籍户或居民"}},
      {"buildings", {"楼栋视图", "按楼栋 → 单元 → 室号浏览，双击户籍户打开一户一档"}},
      {"change_logs", {"变更历史", "迁入迁出、关系变更、字段修改留痕"}},
      {"dashboard", {"数据看板", "点数字进入居民/户籍/专项等明细列表"}},
      {"screen", {"统计大屏", "全屏投屏用；人口、专项、趋势、网格热力"}},
      {"duplicates", {"智能查重", "身份证完全相同、同名同生日、同名同手机尾号、同址不同户同名"}},
      {"checkup", {"数据质检", "缺户主、空身份证、人户分离未填住址、专项未关联等"}},
      {"workbench", {"工作台", "待办与居民概况；点数字直接进入对应列表"}},
      {"todos", {"待办中心", "未办结调解、逾期走访、待指定户主、弱密码等汇总"}},
      {"notices", {"通知公告", "村委内部通知公告；手机端可同步查看"}},
      {"reports", {"报表中心", "专项报表一键导出；人口结构季报/年报（按楼栋或网格）"}},
      {"recycle", {"回收站", "软删除的居民/户籍户可恢复；彻底删除仅管理员"}},
      {"grids", {"网格分片", "按楼栋划分网格；显示走访覆盖率与未办结调解"}},
      {"disputes", {"调解诉求", "矛盾调解 / 诉求反映台账，可关联户籍户与网格"}},
      {"security", {"安全备份", "修改密码、库加密、JWT、加密备份 / 恢复 / 清空数据库"}},
      {"village", {"村名设置", "设置本村名称与村情介绍，显示在登录页、侧栏与工作台"}},
      {"update_log", {"更新记录", "查看本客户端各版本功能更新说明，并可检查在线更新"}},
      {"theme", {"界面风格", "自由选择界面风格，应用后自动重启客户端"}},
      {"autostart", {"开机启动", "Windows 登录后自动打开塔穗系统，本机接口随之启动，供其它电脑/手机连接"}},
      {"farm_subsidy",
       {"种田补贴助手", "种田补贴助手：按组填种植人、拆分耕地、稻作全种（方案对齐塔穗助手网站）"}},
      {"ledger", {"塔穗账本", "塔穗账本：记收入/支出，看资金结余与流水；可按月筛选导出"}},
      {"reimburse", {"村账报账登记", "村账报账：待报账→已开票→已统计→已报账→已支付；支持组合开票"}},
      {"docs", {"文书", "证明开具（居住、情况说明等）与起草存稿，可打印留存"}},
      {"head_card", {"一卡通", "一卡通：每位居民均可登记银行账号；可从居民批量同步"}},
      {"yibao_check",
       {"湘医保核对",
        "湘医保半自动核对：独立进程内嵌登录 → 加载名单 → 打开下一位 → 点查询自动收录；也可用外开+快捷回填"}},
      {"assistant_home", {"塔穗助手", "点选下方功能卡片进入对应业务"}},
  };
  // List kinds are not in the table either: "residents" gives the pair ("residents", "").
  return table.value(kind, qMakePair(kind, QString()));
}

}  // namespace tamsu::client
