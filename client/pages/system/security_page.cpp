/*
 * The page shows the security status and the list of backups, and sends each button either to a
 * dialog, to a request of its own or to the workspace. Opening it, refreshing and most finished
 * operations lead to `load()`, which asks for the status and the list at once and emits `loaded`
 * when both have answered. The backup actions look up the selected row in `backups_`, the array
 * the shown rows were built from, so the two are replaced together. Long operations report through
 * the `Busy` pair from `busy_shown()`, which drives the progress line.
 */
#include "client/pages/system/security_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/security/db_crypto.h"
#include "client/core/palette.h"
#include "client/core/prefs.h"
#include "client/core/private_files.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/widgets/dialog_shell.h"

namespace tamsu::client {

namespace {

// Built once and kept for the life of the program. The model, the table and `list_rows` all take
// this same definition, so columns and row contents stay in step.
const ListDef& backups_table() {
  static const ListDef d = [] {
    ListDef d;
    d.kind = "backups";
    d.columns = {column("name", "备份文件", 200),
                 column("size", "大小", 120,
                        [](const QJsonObject& b) {
                          // Read through a variant because `toInt()` yields 0 beyond the int
                          // range: a backup of 3221225472 bytes shows as "3145728.0 KB" and not
                          // "0.0 KB".
                          return backup_size_text(b.value("size").toVariant().toLongLong());
                        }),
                 // 120 px as laid out cut the seconds off; the time is shown whole.
                 column("mtime", "时间", 150), column("encrypted", "加密", 70, [](const QJsonObject& b) {
                   // A missing `encrypted` field reads as false and is marked "旧", like a plain
                   // zip.
                   return b.value("encrypted").toBool() ? "是" : "旧";
                 })};
    d.columns[0].stretch = true;
    return d;
  }();
  return d;
}

// The encryption and its dialog act on this computer's database file: in
// remote mode that is not the service's, so they are not offered there.
bool remote_mode() { return load_prefs().mode == "remote"; }

}  // namespace

// The order matters: the widgets are created first, then the handlers are attached by looking the
// buttons up by object name. No data is requested here; that waits for `on_shown()`.
SecurityPage::SecurityPage(Workspace& ws, QWidget* parent) : Page(parent), ws_(ws) {
  setObjectName("security_page");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(8);

  auto* top = new QHBoxLayout;
  top->addWidget(button("刷新", "refresh", light_button_style()));
  top->addWidget(button("修改密码", "change_password", light_button_style()));
  top->addWidget(button("轮换JWT密钥", "rotate_jwt", light_button_style()));
  if (!remote_mode()) top->addWidget(button("数据库加密", "encryption", light_button_style()));
  top->addStretch(1);
  top->addWidget(button("立即备份", "backup_now", primary_button_style()));
  top->addWidget(button("自动备份检查", "auto_backup", dark_button_style()));
  top->addWidget(button("清空数据库", "clear_database", destructive_button_style()));
  root->addLayout(top);

  status_ = new QLabel(this);
  status_->setObjectName("security_status");
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
  root->addWidget(status_);
  snapshot_ = new QLabel(this);
  snapshot_->setObjectName("snapshot_age");
  snapshot_->setStyleSheet(QStringLiteral("color:%1;").arg(C("muted")));
  root->addWidget(snapshot_);

  auto* busy_row = new QHBoxLayout;
  busy_text_ = new QLabel(this);
  busy_text_->setObjectName("busy_text");
  busy_text_->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;").arg(C("accent")));
  busy_bar_ = new QProgressBar(this);
  busy_bar_->setObjectName("busy_bar");
  busy_bar_->setRange(0, 0);  // no measure of its own: it moves while the service works
  busy_bar_->setFixedWidth(240);
  busy_bar_->setTextVisible(false);
  busy_row->addWidget(busy_text_);
  busy_row->addWidget(busy_bar_);
  busy_row->addStretch(1);
  root->addLayout(busy_row);
  // The progress line stays hidden until an operation calls `begin`.
  busy_text_->hide();
  busy_bar_->hide();

  model_ = new ListModel(backups_table(), this);
  table_ = new ListTable(backups_table().columns, false, this);
  table_->setObjectName("backup_table");
  table_->setModel(model_);
  root->addWidget(table_, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(button("上传备份文件", "upload_backup", light_button_style()));
  bottom->addStretch(1);
  bottom->addWidget(button("恢复演练", "restore_drill", light_button_style()));
  bottom->addWidget(button("下载所选备份", "download_backup", light_button_style()));
  bottom->addWidget(button("恢复所选备份", "restore_backup", destructive_button_style()));
  root->addLayout(bottom);

  // The lookup relies on `button()` having set the object name and made the page the parent. A
  // misspelled name finds nothing, and `connect` then only logs a warning, leaving the button
  // dead.
  auto on = [this](const char* name, auto fn) {
    connect(findChild<QPushButton*>(name), &QPushButton::clicked, this, fn);
  };
  on("refresh", [this] { load(); });
  on("change_password", [this] { ws_.open_change_password(); });
  on("rotate_jwt", [this] { rotate_secret(); });
  // Same condition as where the button is created: in remote mode there is no such button to find.
  if (!remote_mode()) on("encryption", [this] { open_encryption_dialog(ws_, [this] { load(); }); });
  on("backup_now", [this] { open_backup_now_dialog(ws_, busy_shown(), [this] { load(); }); });
  on("auto_backup", [this] { run_auto_backup_check(ws_, busy_shown(), [this] { load(); }); });
  on("clear_database", [this] {
    // Asked before the dialog opens, so a user who is not an administrator never gets to fill it
    // in. The restore button asks this even before it looks at the selection.
    if (!ws_.user().is_admin()) return ui().info(this, "提示", "仅管理员可清空数据库");
    open_clear_dialog(ws_, busy_shown());
  });
  on("upload_backup", [this] { open_upload_backup_dialog(ws_, busy_shown(), [this] { load(); }); });
  on("download_backup", [this] { download_selected(); });
  on("restore_drill", [this] {
    // `chosen` has already told the user when it returns an empty name, so the handler only has to
    // stop.
    const QString name = chosen("请先选择备份文件");
    if (!name.isEmpty()) open_restore_drill_dialog(ws_, name, busy_shown());
  });
  on("restore_backup", [this] {
    if (!ws_.user().is_admin()) return ui().info(this, "提示", "仅管理员可恢复备份");
    const QString name = chosen("请先选择要恢复的备份文件");
    if (!name.isEmpty()) open_restore_dialog(ws_, name, busy_shown());
  });
}

QPushButton* SecurityPage::button(const QString& text, const QString& name, const QString& style) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(style);
  return b;
}

QTableView* SecurityPage::table() const { return table_; }

Busy SecurityPage::busy_shown() {
  // The dialogs tie their requests to the main widget, so an answer can arrive after this page is
  // gone. The guarded pointer turns null then, and both functions do nothing.
  QPointer<SecurityPage> self(this);
  return Busy{[self](const QString& what) {
                if (!self) return;
                self->busy_now_ = true;
                self->busy_text_->setText(what);
                self->busy_text_->show();
                self->busy_bar_->show();
              },
              [self] {
                if (!self) return;
                self->busy_now_ = false;
                self->busy_text_->hide();
                self->busy_bar_->hide();
              }};
}

// Both requests start together and may answer in either order. A failed one shows its error and
// still counts as arrived, so `loaded` is emitted after failures too, with the old content left in
// place for the part that failed.
void SecurityPage::load() {
  // Set anew for each load. If a second load starts while the first is under way, the count is 2
  // again, and the first load's answers are dropped by the ticket check before they can lower it;
  // only the second load's two answers bring it to 0, so `loaded` comes once.
  waiting_ = 2;
  auto arrived = [this] {
    if (--waiting_ == 0) emit loaded();
  };
  const auto ticket = loads_.next();
  api().get("/api/security/status", {}, this, [this, ticket, arrived](const ApiResult& r) {
    if (!loads_.current(ticket)) return;
    if (!r.ok) {
      ui().error(this, "错误", r.error);
      return arrived();
    }
    status_answer_ = r.object();
    // Left without a value in remote mode, which the status line words as not applicable; the
    // local file is not even read then.
    std::optional<bool> encrypted;
    if (!remote_mode()) {
      try {
        encrypted = dbcrypto::status().value("enabled", false);
      } catch (const std::exception&) {
        encrypted = false;  // the status of this computer's file is shown only when it can be read
      }
    }
    status_->setText(security_status_line(status_answer_, encrypted));
    // The age is worked out when the answer arrives and does not tick on; it is renewed by the
    // next load.
    snapshot_->setText(snapshot_age_text(status_answer_.value("last_offline_snapshot_at").toString(),
                                         QDateTime::currentDateTime()));
    arrived();
  });
  api().get("/api/backups", {}, this, [this, ticket, arrived](const ApiResult& r) {
    if (!loads_.current(ticket)) return;
    if (!r.ok) {
      ui().error(this, "错误", r.error);
      return arrived();
    }
    // Array and rows change together, because each row refers to its record by position in
    // `backups_`. Replacing one without the other would make `selected_backup()` return a
    // different backup.
    backups_ = r.items();
    model_->clear();
    model_->append(list_rows(backups_table(), backups_));
    table_->fit_columns();
    arrived();
  });
}

// The table row leads to a `ListRow`, and its `item` leads to the record in `backups_`. No
// selection, or an `item` outside the array, gives an empty object, which callers recognize by its
// empty name. Only the first selected row counts.
QJsonObject SecurityPage::selected_backup() const {
  const auto rows = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) return {};
  const ListRow& row = model_->row_at(rows.first().row());
  if (row.item < 0 || row.item >= backups_.size()) return {};
  return backups_.at(row.item).toObject();
}

QString SecurityPage::chosen(const QString& select_first) {
  const QString name = selected_backup().value("name").toString();
  // A record without a name is handled like no selection, so callers never build a request path
  // from an empty name.
  if (name.isEmpty()) ui().info(this, "提示", select_first);
  return name;
}

void SecurityPage::rotate_secret() {
  ui().confirm(this, "确认", "轮换 JWT 后，所有人需要重新登录。继续？", [this](bool yes) {
    if (!yes) return;
    auto* b = findChild<QPushButton*>("rotate_jwt");
    // Disabled while the request runs, so that a second click cannot rotate the key again. It is
    // enabled before the result is checked, which keeps it usable after a failure.
    b->setEnabled(false);
    api().post("/api/security/jwt/rotate", {}, this, [this, b](const ApiResult& r) {
      b->setEnabled(true);
      if (!r.ok) return ui().error(this, "失败", r.error);
      ui().info(this, "完成",
                "新的 JWT 密钥已生效（密钥不显示）。\n本机的登录也已失效。请重新登录各客户端。");
      // This sign-in's token was signed with the old key: it is refused now.
      ws_.sign_out();
    });
  });
}

void SecurityPage::download_selected() {
  const QString name = chosen("请先选择备份文件");
  if (name.isEmpty()) return;
  const QString path =
      ui().save_file_name(this, "下载备份", name, "加密备份 (*.cbak);;ZIP (*.zip);;所有文件 (*)");
  // An empty path means the save dialog was cancelled; it is tested before `begin`, so no progress
  // line is left showing.
  if (path.isEmpty()) return;
  const Busy busy = busy_shown();
  // Called without a test for emptiness, since `busy_shown()` fills both functions.
  busy.begin("正在下载备份…");
  api().get_bytes("/api/backups/" + name, {}, this, [this, path, busy](const ApiResult& r) {
    busy.end();
    if (!r.ok) return ui().error(this, "失败", r.error);
    QString error;
    // The whole backup arrives in memory and is written in one call; on failure the text in
    // `error` is shown and the success message is skipped.
    if (!write_file_whole(path, r.bytes, &error)) return ui().error(this, "失败", error);
    ui().info(this, "完成", "已下载到\n" + path + "\n（加密备份需密码才能恢复）");
  });
}

Page* make_security_page(const PageContext& context) { return new SecurityPage(context.ws, context.parent); }

}  // namespace tamsu::client
