// The operations whose dialogs are not in this version yet say so.
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/household_dialogs.h"
#include "client/widgets/not_in_version_page.h"

namespace tamsu::client {

namespace {
// Takes the place of a whole operation: it shows one box built from `what` and returns. No request
// goes out and `from.after` isn't run, so the card or dossier that opened the operation stays as
// it was.
void pending(const DialogOrigin& from, const char* what) {
  // `over` is null when a list tab is the opener, as with `{.ws = ws}` in the lists, and the main
  // page then carries the box.
  ui().info(from.over ? from.over : from.ws.main_widget(), "提示", not_in_version_text(what));
}
}  // namespace

// The ids and records are left unnamed because the box needs only the operation's wording, while
// the parameter types must keep matching household_dialogs.h for callers to link.
void change_head_dialog(const DialogOrigin& f, qint64, const QJsonArray&) { pending(f, "户主变更"); }
void split_household_dialog(const DialogOrigin& f, qint64, const QJsonArray&) { pending(f, "分户"); }
void edit_household_flags_dialog(const DialogOrigin& f, qint64, const QJsonObject&) {
  pending(f, "空挂/分离");
}
void edit_household_land_dialog(const DialogOrigin& f, qint64, const QJsonObject&) { pending(f, "户主耕地"); }
void batch_move_dialog(const DialogOrigin& f, const QList<qint64>&) { pending(f, "批量迁入迁出"); }
void batch_decease_dialog(const DialogOrigin& f, const QList<qint64>&) { pending(f, "批量去世"); }
void decease_resident_dialog(const DialogOrigin& f, qint64, const QString&) { pending(f, "去世登记"); }
void revive_resident_dialog(const DialogOrigin& f, qint64) { pending(f, "撤销去世"); }
void move_resident_dialog(const DialogOrigin& f) { pending(f, "迁入迁出"); }
void family_link_dialog(const DialogOrigin& f, qint64, qint64) { pending(f, "手动关联"); }
void family_unlink(const DialogOrigin& f, qint64) { pending(f, "取消关联"); }
void family_smart_link_dialog(const DialogOrigin& f, qint64, qint64) { pending(f, "智能关联"); }
void add_benefit_dialog(const DialogOrigin& f, qint64, const QJsonObject&) { pending(f, "登记待遇"); }
void add_visit_dialog(const DialogOrigin& f, qint64, qint64) { pending(f, "登记走访"); }
void upload_attachment_dialog(const DialogOrigin& f, const QString&, qint64) { pending(f, "上传附件"); }
// Reached from the attachment records of the dossier, whose window is then `over`, so the box
// appears above the dossier and not behind it.
void preview_attachment(const DialogOrigin& f, qint64, const QString&) { pending(f, "附件预览"); }
void download_attachment(const DialogOrigin& f, qint64, const QString&) { pending(f, "附件下载"); }

}  // namespace tamsu::client
