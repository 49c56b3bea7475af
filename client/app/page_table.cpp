/*
 * Describes the main window's pages as rows of data, so that a page is added or moved by editing
 * one row. Rows of plain lists come from list_page or admin_list_page, which copy kind, title and
 * hint from the list's definition; the other rows are written out with their own factory. Access,
 * refusal and admit are only recorded here, and the code that opens a page has to apply them. Both
 * tables are built on first call and never change afterwards, which is why find_page and
 * find_list_def can return plain pointers into them.
 */
#include "client/app/page_table.h"

#include "client/lists/list_tab.h"
#include "client/pages/analytics/quality_lists.h"
#include "client/pages/analytics/reports_page.h"
#include "client/pages/archives/party_page.h"
#include "client/pages/archives/special_archives.h"
#include "client/pages/assistant/assistant_home.h"
#include "client/pages/assistant/head_cards_page.h"
#include "client/pages/finance/finance_access.h"
#include "client/pages/finance/ledger_page.h"
#include "client/pages/finance/reimburse_page.h"
#include "client/pages/assistant/head_cards_page.h"
#include "client/pages/assistant/farm_page.h"
#include "client/pages/docs/docs_page.h"
#include "client/pages/household/building_tree_page.h"
#include "client/pages/household/household_lists.h"
#include "client/pages/office/analytics_screen.h"
#include "client/pages/office/dashboard_page.h"
#include "client/pages/office/dispute_lists.h"
#include "client/pages/office/grids_page.h"
#include "client/pages/office/notices_page.h"
#include "client/pages/office/recycle_lists.h"
#include "client/pages/office/todos_page.h"
#include "client/pages/office/workbench_page.h"
#include "client/pages/registry/registry_lists.h"
#include "client/pages/settings/autostart_page.h"
#include "client/pages/settings/password_dialog.h"
#include "client/pages/settings/theme_page.h"
#include "client/pages/settings/update_log_page.h"
#include "client/pages/system/security_page.h"
#include "client/pages/system/system_lists.h"
#include "client/pages/system/village_page.h"
#include "client/update/update_flow.h"
#include "insurance/verification_tab.h"

namespace tamsu::client {

namespace {

// Shared by the ledger and reimburse rows, so both refuse with the same words. It concerns the
// role; the PIN is asked separately, through admit_finance.
constexpr const char* kFinanceClerksOnly = "仅报账员可进入塔穗账本 / 村账报账登记";

// The finance pages open after the PIN.
void admit_finance(Workspace& ws, std::function<void()> open) { ensure_portal_unlocked(ws, std::move(open)); }

// A list tab: the kind, title and hint are the list's. A list that comes
// with a later version gets no page yet (the "not in this version" page).
PageDef list_page(const QString& menu, const ListDef& def) {
  PageDef p;
  p.kind = def.kind;
  p.menu = menu;
  p.title = def.title;
  p.hint = def.hint;
  // Set before the version check below, so find_list_def knows the list even while its page cannot
  // be built yet.
  p.list = &def;
  // Leaving here keeps `make` empty, which is how a row says that its function comes later. The
  // row still has its title and its place among the tabs.
  if (!def.in_this_version) return p;
  // The factory holds a reference to the definition, not a copy, and runs long after this function
  // has returned. The definition must therefore live as long as the page table; passing a
  // temporary would leave both this reference and p.list dangling.
  p.make = [&def](const PageContext& context) -> Page* {
    auto* tab = new ListTab(context.ws, def, context.parent);
    // Gives each list tab a name that can be looked up, such as "list_residents" for the kind
    // "residents".
    tab->setObjectName("list_" + def.kind);
    return tab;
  };
  return p;
}

// A list tab of the system-management group: administrators only.
PageDef admin_list_page(const ListDef& def) {
  // Sets no refusal, so a user who is not an administrator gets no message: the page just does not
  // open.
  PageDef p = list_page("system", def);
  p.access = Access::admins;
  return p;
}

}  // namespace

const QList<MenuDef>& menus() {
  // The ids must match the `menu` of the rows in page_table, and a home must be the kind of one of
  // them: "assistant_home" is the first row of its group there. An empty home lets the group open
  // on the page last shown.
  static const QList<MenuDef> groups = {
      {"office", "日常办公", ""},    {"hukou", "户籍基础", ""},
      {"special", "专项档案", ""},   {"assistant", "塔穗助手", "assistant_home"},
      {"analytics", "分析质检", ""}, {"system", "系统管理", ""},
      {"personal", "个人设置", ""},
  };
  return groups;
}

// Row order is tab order, so moving a row moves its tab. Designated members have to follow the
// order in which PageDef declares them, or the row does not compile. Two rows differ from their
// neighbours: party_members borrows title and hint from its archive's list but has its own factory
// and sets no `list`, and assistant_home has a `tab` text that differs from its title. The finance
// rows pass two gates, the role in `access` and then the PIN in `admit`. Rows with `action` set
// have `run` in place of `make`.
const QList<PageDef>& page_table() {
  static const QList<PageDef> pages = {
      {.kind = "workbench",
       .menu = "office",
       .title = "工作台",
       .hint = "待办与居民概况；点数字直接进入对应列表",
       .make = make_workbench},
      {.kind = "todos",
       .menu = "office",
       .title = "待办中心",
       .hint = "未办结调解、逾期走访、待指定户主、弱密码等汇总",
       .make = make_todos},
      {.kind = "notices",
       .menu = "office",
       .title = "通知公告",
       .hint = "村委内部通知公告；手机端可同步查看",
       .make = make_notices},
      list_page("office", visits_list()),
      {.kind = "buildings",
       .menu = "office",
       .title = "楼栋视图",
       .hint = "按楼栋 → 单元 → 室号浏览，双击户籍户打开一户一档",
       .make = make_building_tree},
      {.kind = "grids",
       .menu = "office",
       .title = "网格分片",
       .hint = "按楼栋划分网格；显示走访覆盖率与未办结调解",
       .make = make_grids_page},
      list_page("office", disputes_list()),
      list_page("office", change_logs_list()),
      list_page("office", recycle_list()),

      list_page("hukou", residents_list()),
      list_page("hukou", households_list()),
      list_page("hukou", houses_list()),
      list_page("hukou", groups_list()),

      list_page("special", committee_members_archive().list),
      list_page("special", stationed_cadres_archive().list),
      list_page("special", finance_team_archive().list),
      list_page("special", grid_workers_archive().list),
      list_page("special", veterans_archive().list),
      {.kind = "party_members",
       .menu = "special",
       .title = party_members_archive().list.title,
       .hint = party_members_archive().list.hint,
       .make = make_party_page},
      list_page("special", dibao_households_archive().list),
      list_page("special", tekun_households_archive().list),
      list_page("special", disabled_persons_archive().list),

      {.kind = "assistant_home",
       .menu = "assistant",
       .title = "塔穗助手",
       .hint = "点选下方功能卡片进入对应业务",
       .make = make_assistant_home,
       .tab = "功能中心"},
      {.kind = "farm_subsidy",
       .menu = "assistant",
       .title = "种田补贴助手",
       .hint = "种田补贴助手：按组填种植人、拆分耕地、稻作全种（方案对齐塔穗助手网站）",
       .make = make_farm_page},
      {.kind = "ledger",
       .menu = "assistant",
       .title = "塔穗账本",
       .hint = "塔穗账本：记收入/支出，看资金结余与流水；可按月筛选导出",
       .access = Access::finance_clerks,
       .refusal = kFinanceClerksOnly,
       .make = make_ledger_page,
       .admit = admit_finance},
      {.kind = "reimburse",
       .menu = "assistant",
       .title = "村账报账登记",
       .hint = "村账报账：待报账→已开票→已统计→已报账→已支付；支持组合开票",
       .access = Access::finance_clerks,
       .refusal = kFinanceClerksOnly,
       .make = make_reimburse_page,
       .admit = admit_finance},
      {.kind = "head_card",
       .menu = "assistant",
       .title = "一卡通",
       .hint = "一卡通：每位居民均可登记银行账号；可从居民批量同步",
       .make = make_head_cards_page},
      {.kind = "yibao_check",
       .menu = "assistant",
       .title = "湘医保核对",
       .hint =
           "湘医保半自动核对：独立进程内嵌登录 → 加载名单 → 打开下一位 → 点查询自动收录；也可用外开+快捷回填",
       .access = Access::where_available,
       .refusal = "Win7 版不含湘医保核对",
       .make = insurance::make_yibao_check_page},
      {.kind = "docs",
       .menu = "assistant",
       .title = "文书",
       .hint = "证明开具（居住、情况说明等）与起草存稿，可打印留存",
       .make = make_docs_page},

      {.kind = "dashboard",
       .menu = "analytics",
       .title = "数据看板",
       .hint = "点数字进入居民/户籍/专项等明细列表",
       .make = make_dashboard},
      {.kind = "screen",
       .menu = "analytics",
       .title = "统计大屏",
       .hint = "全屏投屏用；人口、专项、趋势、网格热力",
       .make = make_screen_page},
      {.kind = "reports",
       .menu = "analytics",
       .title = "报表中心",
       .hint = "专项报表一键导出；人口结构季报/年报（按楼栋或网格）",
       .make = make_reports_page},
      {.kind = "duplicates",
       .menu = "analytics",
       .title = "智能查重",
       .hint = "身份证完全相同、同名同生日、同名同手机尾号、同址不同户同名",
       .make = make_duplicates_page},
      {.kind = "checkup",
       .menu = "analytics",
       .title = "数据质检",
       .hint = "缺户主、空身份证、人户分离未填住址、专项未关联等",
       .make = make_checkup_page},

      admin_list_page(op_logs_list()),
      {.kind = "update_log",
       .menu = "system",
       .title = "更新记录",
       .hint = "查看本客户端各版本功能更新说明，并可检查在线更新",
       .access = Access::admins,
       .make = make_update_log_page},
      admin_list_page(users_list()),
      {.kind = "village",
       .menu = "system",
       .title = "村名设置",
       .hint = "设置本村名称与村情介绍，显示在登录页、侧栏与工作台",
       .access = Access::admins,
       .make = make_village_page},
      {.kind = "security",
       .menu = "system",
       .title = "安全备份",
       .hint = "修改密码、库加密、JWT、加密备份 / 恢复 / 清空数据库",
       .access = Access::admins,
       .make = make_security_page},

      {.kind = "theme",
       .menu = "personal",
       .title = "界面风格",
       .hint = "自由选择界面风格，应用后自动重启客户端",
       .make = make_theme_page},
      {.kind = "autostart",
       .menu = "personal",
       .title = "开机启动",
       .hint = "Windows 登录后自动打开塔穗系统，本机接口随之启动，供其它电脑/手机连接",
       .make = make_autostart_page},
      {.kind = "_check_update",
       .menu = "personal",
       .title = "检查更新",
       .action = true,
       .run = [](Workspace& ws) { check_for_updates(ws, false); }},
      {.kind = "_password",
       .menu = "personal",
       .title = "修改密码",
       .action = true,
       .run = open_password_dialog},
  };
  return pages;
}

const PageDef* find_page(const QString& kind) {
  // Taken by reference because the address is returned: a copy would be gone after the loop. A
  // kind entered twice would be found at its first row, and the second could never be reached.
  for (const auto& p : page_table())
    if (p.kind == kind) return &p;
  return nullptr;
}

// nullptr has two meanings here: the kind is unknown, or its row has no list, as with "workbench"
// and "party_members". Callers that must tell them apart should ask find_page.
const ListDef* find_list_def(const QString& kind) {
  const PageDef* p = find_page(kind);
  return p ? p->list : nullptr;
}

}  // namespace tamsu::client
