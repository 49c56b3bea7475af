/*
 * Describes the recycle bin as a ListDef: its columns, one filter by kind and the restore and
 * purge actions. Both actions take the same path: the selected records are split by kind, one
 * request per kind is sent, each after the answer to the one before, and the results are gathered
 * into one message. The tab is held through a guarded pointer along the way, since it may be
 * closed between two answers.
 */
#include "client/pages/office/recycle_lists.h"

#include <QJsonArray>
#include <QPointer>
#include <QPushButton>

#include "client/core/api.h"
#include "client/core/labels.h"
#include "client/core/ui_port.h"
#include "client/lists/list_tab.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

constexpr QChar kIdeographicSpace(0x3000);

// The two kinds of record in the bin, in the order their calls are sent
// and their lines are reported.
constexpr const char* kBinKinds[] = {"resident", "household"};

// What one of the two buttons does to the selected records.
struct BinWork {
  QString route;
  QString done;   // " 恢复 " / " 清除 "
  QString count;  // the answer's count field
};

const BinWork kRestore{"/api/recycle/restore", " 恢复 ", "restored"};
const BinWork kPurge{"/api/recycle/purge", " 清除 ", "purged"};

// Both buttons wait while either call runs: a purge must not overtake a
// restore of the same records.
void set_bin_buttons_enabled(ListTab& tab, bool on) {
  // These names must stay equal to the `name` set in restore_action() and purge_action(). A button
  // that is not found is skipped.
  for (const char* name : {"restore", "purge"})
    if (auto* b = tab.findChild<QPushButton*>(name)) b->setEnabled(on);
}

// One request's worth of records. The ids belong to a single kind, because the request carries one
// entity_type for all of them.
struct BinCall {
  QString type;
  QJsonArray ids;
};

// Sends the calls one after the other, then says one line per kind and
// reloads the bin.
void send_bin_calls(QPointer<ListTab> tab, const BinWork& work, QList<BinCall> calls, qsizetype at,
                    QStringList lines, bool failed) {
  // Once the tab is gone the chain ends: no further call is sent and nothing is reported.
  if (!tab) return;
  if (at >= calls.size()) {
    set_bin_buttons_enabled(*tab, true);
    if (failed)
      ui().error(tab, "失败", lines.join("\n"));
    else
      ui().info(tab, "完成", lines.join("\n"));
    tab->load();
    return;
  }
  const BinCall call = calls.at(at);
  // The lambda copies its state because this call returns before the answer comes; it is mutable
  // since it adds to its own `lines` and `failed`.
  api().post(work.route, QJsonObject{{"entity_type", call.type}, {"ids", call.ids}}, tab,
             [tab, work, calls, at, lines, failed, call](const ApiResult& r) mutable {
               if (r.ok) {
                 lines << record_kind_label(call.type) + work.done + value_text(r.object().value(work.count));
               } else {
                 // A failure does not stop the next kind. The flag stays set, so if residents
                 // succeed and households fail, both lines appear in one error message.
                 lines << record_kind_label(call.type) + "：" + r.error;
                 failed = true;
               }
               send_bin_calls(tab, work, calls, at + 1, lines, failed);
             });
}

// Groups the selection by kind, whatever order it was made in. Household 7, resident 3 and
// resident 9 become resident [3, 9], then household [7]; a kind with no records sends no call.
void run_bin_work(ListTab& tab, const BinWork& work) {
  QList<BinCall> calls;
  const QList<QJsonObject> records = tab.selected_records();
  for (const char* kind : kBinKinds) {
    BinCall call{kind, {}};
    for (const QJsonObject& r : records)
      if (r.value("entity_type").toString() == kind) call.ids.append(r.value("id"));
    if (!call.ids.isEmpty()) calls.append(call);
  }
  // This must come before the buttons are disabled, as only the end of the chain enables them
  // again.
  if (calls.isEmpty()) return;
  set_bin_buttons_enabled(tab, false);
  send_bin_calls(&tab, work, calls, 0, {}, false);
}

ListAction restore_action() {
  ListAction a;
  a.text = "恢复选中";
  a.name = "restore";
  a.tone = ListAction::Tone::dark;
  a.access = Access::writers;
  a.selection = Selection::many;
  a.select_first = "请先选择要恢复的记录";
  // The ids passed in are not enough, since they do not tell the kind; run_bin_work() reads the
  // selected records itself.
  a.run = [](ListTab& tab, const QList<qint64>&) { run_bin_work(tab, kRestore); };
  return a;
}

ListAction purge_action() {
  ListAction a;
  a.text = "彻底删除";
  a.name = "purge";
  a.tone = ListAction::Tone::destructive;
  a.access = Access::admins;
  a.selection = Selection::many;
  a.select_first = "请先选择要彻底删除的记录";
  a.run = [](ListTab& tab, const QList<qint64>&) {
    QPointer<ListTab> guard(&tab);
    // The selection is read only after the user says yes, so the purge covers what is selected at
    // that moment.
    ui().confirm(&tab, "危险操作", "彻底删除后不可恢复，确认？", [guard](bool yes) {
      if (yes && guard) run_bin_work(*guard, kPurge);
    });
  };
  return a;
}

}  // namespace

const ListDef& recycle_list() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const ListDef d = [] {
    ListDef d;
    d.kind = "recycle";
    d.title = "回收站";
    d.hint = "软删除的居民/户籍户可恢复；彻底删除仅管理员";
    d.search = false;
    d.refresh = true;
    d.print = false;
    d.jump_keys = {};
    d.multi_select = true;
    d.columns = {
        column(
            "entity_type", "类型", 80,
            [](const QJsonObject& item) { return record_kind_label(item.value("entity_type").toString()); }),
        column("id", "编号", 70),
        column("name", "名称/户号", 360,
               [](const QJsonObject& item) {
                 // A household shows its number and head; other records show their name and
                 // identity card number.
                 if (item.value("entity_type").toString() == "household")
                   return value_text(item.value("household_no")) + kIdeographicSpace +
                          value_text(item.value("head_name"));
                 return value_text(item.value("name")) + kIdeographicSpace +
                        value_text(item.value("id_card"));
               }),
        column("deleted_at", "删除时间", 160),
    };
    // Index 2 is the name column; it has to follow if columns are added or moved before it.
    d.columns[2].stretch = true;
    Filter type = choice_filter("entity_type", {"全部", "居民", "户籍户"}, "entity_type",
                                send_code({{"全部", "all"}, {"居民", "resident"}, {"户籍户", "household"}}));
    type.reloads = true;
    d.filters = {type};
    d.actions = {restore_action(), purge_action()};
    return d;
  }();
  return d;
}

}  // namespace tamsu::client
