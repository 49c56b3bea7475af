// Uploading an attachment, looking at one and saving one. What is fetched to
// look at goes to this user's private temporary folder and is handed to the
// desktop only when it is a document or an image.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "client/core/form_choices.h"
#include "client/core/private_files.h"
#include "client/core/ui_port.h"
#include "client/core/workspace.h"
#include "client/pages/household/attachment_files.h"
#include "client/pages/household/household_dialog_kit.h"

namespace tamsu::client {

namespace {

// 20 × 1024 × 1024 bytes. The test is "greater than", so a file of exactly this size is still
// accepted.
constexpr qint64 kMaxUpload = 20971520;  // what the service takes

// For id 7 and "preview" this gives /api/attachments/7/preview; "download" is the other ending
// used below.
QString attachment_path(qint64 id, const char* what) {
  return QStringLiteral("/api/attachments/%1/%2").arg(id).arg(what);
}

// The latest preview asked for each attachment: an earlier one answering
// late opens nothing.
LatestAnswer& previews_of(qint64 id) {
  // Kept per attachment and for the whole run, so a preview of one attachment does not cancel that
  // of another. operator[] makes the entry on first use. Inserting another id can move the
  // entries, so callers use the reference at once and don't keep it.
  static QHash<qint64, LatestAnswer> latest;
  return latest[id];
}

// Saves what was fetched under `name` in the private folder and opens it
// when its kind may be opened; anything else stays there, closed.
void keep_and_open(QWidget* over, qint64 id, const QString& name, const QString& file_name,
                   const QByteArray& bytes) {
  const auto dir = private_temp_dir("tamsu-files");
  if (!dir) return ui().error(over, "预览失败", "无法创建临时目录");
  const QString path = QDir(*dir).filePath(name);
  QString error;
  if (!write_file_whole(path, bytes, &error)) return ui().error(over, "预览失败", error);
  // The test is on the name the file has on disk, since that is what the desktop chooses a program
  // by. The message instead shows the uploader's name, cleaned by attachment_save_name, because
  // that is the one the user knows.
  if (!opens_as_document(attachment_extension(name)))
    return ui().info(
        over, "提示",
        QStringLiteral("「%1」不是文档或图片，为安全起见不直接打开，请点「下载」保存后自行处理。")
            .arg(attachment_save_name(id, file_name)));
  if (!ui().open_url(QUrl::fromLocalFile(path)))
    ui().error(over, "预览失败", "没有可打开该文件的程序：" + path);
}

}  // namespace

// Rights, choice of file and size are settled before the dialog is built, so a refusal or a
// cancelled picker leaves no half-filled form behind.
void upload_attachment_dialog(const DialogOrigin& from, const QString& entity_type, qint64 entity_id) {
  QWidget* over = over_of(from);
  if (!from.ws.user().can_write()) return ui().info(over, "提示", "只读账号无上传权限");
  const QString path = ui().open_file_name(over, "选择附件", "所有文件 (*)");
  if (path.isEmpty()) return;
  const QFileInfo file(path);
  if (file.size() > kMaxUpload) return ui().error(over, "失败", "文件不能超过 20MB");

  DialogShell shell = origin_dialog(from, "上传附件", "420x280");
  QVBoxLayout* body = shell.layout;
  QComboBox* category =
      add_choice(body, "类别(户口页/残疾证/低保证/其他)", "category", attachment_categories());
  category->setCurrentText("其他");
  QLineEdit* remark = add_entry(body, "备注", "remark");
  QLabel* name = body_note("文件：" + file.fileName(), "muted", 11);
  name->setObjectName("file_label");
  body->addWidget(name);
  QPushButton* upload = primary_button(shell.footer, "上传");
  // MatchExtension goes by the file name alone and does not read the contents.
  const QString mime = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
  // The fields are read at the click, so they hold what was typed last. The dialog is the
  // connection's context, which ties the handler to the widgets it captured.
  QObject::connect(upload, &QPushButton::clicked, shell.win, [=] {
    const QMap<QString, QString> fields{{"entity_type", entity_type},
                                        {"entity_id", QString::number(entity_id)},
                                        {"category", category->currentText()},
                                        {"remark", remark->text().trimmed()}};
    send_from(
        upload,
        [fields, path, mime](QObject* context, ApiCallback done) {
          api().post_multipart("/api/attachments", fields, path, context, std::move(done), "file", mime);
        },
        [from, upload](const ApiResult&) { finish(from, upload->window(), "附件已上传", {}); });
  });
  shell.win->show();
}

// Asks for the service's preview first and falls back to the whole file. The two routes name the
// file differently when it has no extension: "scan" with id 7 becomes tamsu_preview_7.jpg, which
// may open, or tamsu_file_7.bin, which stays closed.
void preview_attachment(const DialogOrigin& from, qint64 attachment_id, const QString& file_name) {
  QWidget* over = over_of(from);
  const LatestAnswer::Ticket ticket = previews_of(attachment_id).next();
  api().get_bytes(attachment_path(attachment_id, "preview"), {}, over, [=](const ApiResult& r) {
    // Tested here and again after the second request, because a newer preview of the same
    // attachment can be asked for during either wait.
    if (!previews_of(attachment_id).current(ticket)) return;
    if (r.ok)
      return keep_and_open(over, attachment_id, preview_file_name(attachment_id, file_name), file_name,
                           r.bytes);
    // The service shows images only; any other file is fetched whole.
    const QString first_error = r.error;
    // If this request fails too, the user sees the error of the first one, which is why it is
    // copied out of r beforehand.
    api().get_bytes(attachment_path(attachment_id, "download"), {}, over, [=](const ApiResult& whole) {
      if (!previews_of(attachment_id).current(ticket)) return;
      if (!whole.ok) return ui().error(over, "预览失败", first_error);
      keep_and_open(over, attachment_id, fetched_file_name(attachment_id, file_name), file_name, whole.bytes);
    });
  });
}

// The target is chosen before anything is fetched, so cancelling costs no request. Files of any
// kind can be saved this way, since nothing is opened afterwards.
void download_attachment(const DialogOrigin& from, qint64 attachment_id, const QString& file_name) {
  QWidget* over = over_of(from);
  const QString path =
      ui().save_file_name(over, "保存附件", attachment_save_name(attachment_id, file_name), "所有文件 (*)");
  if (path.isEmpty()) return;
  api().get_bytes(attachment_path(attachment_id, "download"), {}, over, [over, path](const ApiResult& r) {
    if (!r.ok) return ui().error(over, "下载失败", r.error);
    QString error;
    if (!write_file_whole(path, r.bytes, &error)) return ui().error(over, "下载失败", error);
    ui().info(over, "完成", "已保存\n" + path);
  });
}

}  // namespace tamsu::client
