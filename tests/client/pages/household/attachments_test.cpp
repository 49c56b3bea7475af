/*
 * Checks how the names of attachments become extensions and file names on disk, and how uploading,
 * previewing and downloading behave against a running service. The name rules are tested as plain
 * functions; the rest goes through a fixture that moves the temporary directory into a folder of
 * its own and creates a household to attach files to. Each of those tests uploads first, then
 * previews or downloads by the record's id. What the client would open, ask or report is recorded
 * by the interface stub, so a test compares those records with the files left on disk.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include "client/core/api.h"
#include "client/core/private_files.h"
#include "client/pages/household/attachment_files.h"
#include "client/pages/household/household_dialogs.h"
#include "tests/client/pages/household/household_fixture.h"

namespace tamsu::testing {
namespace {

TEST(AttachmentFiles, ExtensionsAreReducedAndOnlyDocumentsOpen) {
  struct Case {
    QString name;
    QString extension;
    bool opens;
  };
  const Case cases[] = {
      {"户口页.JPG", "jpg", true},   {"说明.pdf", "pdf", true},
      {"表.xlsx", "xlsx", true},     {"x.exe", "exe", false},
      {"x.hta", "hta", false},       {"x.lnk", "lnk", false},
      {"x.html", "html", false},     {"x.svg", "svg", false},
      {"x.docm", "docm", false},     {"photo.png.exe", "exe", false},
      {"x.p d\u202Ef", "pdf", true}, {"x.verylongextension", "verylong", false},
      {"x.exe.", "", false},         {"noextension", "", false},
      {"../../x.bat", "bat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(client::attachment_extension(c.name), c.extension);
    // The decision is made on the reduced extension, the same one that ends up in the file name,
    // so the two cannot disagree.
    EXPECT_EQ(client::opens_as_document(client::attachment_extension(c.name)), c.opens);
  }
  EXPECT_EQ(client::preview_file_name(7, "a.PNG"), "tamsu_preview_7.png");
  // Without an extension a preview is taken for a jpg, while the whole file falls back to bin,
  // which is not opened. In the last case "b/c" is reduced to "bc", so no folder separator gets
  // into the name.
  EXPECT_EQ(client::preview_file_name(7, "a"), "tamsu_preview_7.jpg");
  EXPECT_EQ(client::fetched_file_name(7, "a"), "tamsu_file_7.bin");
  EXPECT_EQ(client::fetched_file_name(7, "a.b/c"), "tamsu_file_7.bc");
}

// Folders and drive prefixes are dropped, control characters removed, forbidden characters
// replaced by "_" and trailing dots and spaces cut: "x.exe. . " ends as "x.exe". When nothing is
// left, as with ".." or "dir/", the name is built from the id.
TEST(AttachmentFiles, SaveNamesAreBaseNames) {
  const QPair<QString, QString> cases[] = {
      {"户口页.jpg", "户口页.jpg"},
      {"../../.ssh/authorized_keys", "authorized_keys"},
      {"C:\\Windows\\System32\\x.dll", "x.dll"},
      {"C:x.txt", "x.txt"},
      {"a\tb\n.txt", "ab.txt"},
      {"x.exe. . ", "x.exe"},
      {"what?.txt", "what_.txt"},
      {"..", "attachment_9"},
      {"dir/", "attachment_9"},
      {"", "attachment_9"},
  };
  for (const auto& [name, saved] : cases)
    EXPECT_EQ(client::attachment_save_name(9, name), saved) << name.toStdString();
}

class Attachments : public HouseholdTest {
 protected:
  void SetUp() override {
    HouseholdTest::SetUp();
    ASSERT_TRUE(temp_.isValid() && files_.isValid());
    // The flag is needed because qgetenv gives an empty value both for an unset and for an empty
    // variable, and TearDown has to restore the right one of the two.
    had_tmp_ = qEnvironmentVariableIsSet("TMPDIR");
    saved_tmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp_.path().toUtf8());
    hid_ = household("A-1", "蒋");
  }
  void TearDown() override {
    if (had_tmp_)
      qputenv("TMPDIR", saved_tmp_);
    else
      qunsetenv("TMPDIR");
    HouseholdTest::TearDown();
  }

  // The file is closed when f goes out of scope, so its bytes are written out before a caller
  // uploads the path.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(files_.path()).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Uploads as any LAN client may, with the content type it claims.
  std::int64_t upload(const QString& name, const QByteArray& bytes, const QString& mime) {
    // The callback fills these locals by reference, so the method waits for it before returning. A
    // refused upload leaves the id at 0.
    std::int64_t id = 0;
    bool done = false;
    client::api().post_multipart(
        "/api/attachments", {{"entity_type", "household"}, {"entity_id", QString::number(hid_)}},
        write(name, bytes), nullptr,
        [&](const client::ApiResult& r) {
          EXPECT_TRUE(r.ok) << r.error.toStdString();
          id = r.object().value("id").toInteger();
          done = true;
        },
        "file", mime);
    EXPECT_TRUE(wait_until([&] { return done; }));
    return id;
  }
  // Also checks that the folder lies below the fixture's own directory, so a test notices if the
  // changed TMPDIR is not followed.
  QString private_folder() const {
    const auto dir = client::private_temp_dir("tamsu-files");
    EXPECT_TRUE(dir && dir->startsWith(temp_.path()));
    return dir.value_or(QString());
  }

  // Two folders, so that the files a user picks or saves stay apart from those the client puts
  // into its temporary folder.
  QTemporaryDir temp_, files_;
  bool had_tmp_ = false;
  QByteArray saved_tmp_;
  std::int64_t hid_ = 0;
};

TEST_F(Attachments, UploadThenAPdfPreviewFallsBackToTheWholeFileAndOpens) {
  ui.open_names = {write("低保证.pdf", "%PDF-1.4 test")};
  int reopened = 0;
  client::upload_attachment_dialog({.ws = *ws, .after = [&] { ++reopened; }}, "household", hid_);
  QDialog* d = dialog_titled("上传附件");
  ASSERT_NE(d, nullptr);
  // The category is one of the four the form names.
  EXPECT_EQ(options(d, "category"), (QStringList{"户口页", "残疾证", "低保证", "其他"}));
  EXPECT_FALSE(field<QComboBox>(d, "category")->isEditable());
  EXPECT_EQ(field<QComboBox>(d, "category")->currentText(), "其他");
  EXPECT_EQ(field<QLabel>(d, "file_label")->text(), "文件：低保证.pdf");
  choose(d, "category", "低保证");
  click(d, "上传");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "附件已上传");
  EXPECT_EQ(reopened, 1);
  const auto items = get("/api/attachments?entity_type=household&entity_id=" + std::to_string(hid_))["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["file_name"], "低保证.pdf");
  EXPECT_EQ(items[0]["category"], "低保证");
  EXPECT_EQ(items[0]["mime_type"], "application/pdf");
  const auto aid = items[0]["id"].get<std::int64_t>();

  client::preview_attachment({.ws = *ws}, aid, "低保证.pdf");
  ASSERT_TRUE(wait_until([&] { return !ui.opened_urls.empty(); })) << ui.last("error").toStdString();
  const QString opened = ui.opened_urls.back().toLocalFile();
  // The name begins with tamsu_file_ and not tamsu_preview_, which shows that the whole file was
  // fetched after the service gave no preview for a PDF.
  EXPECT_EQ(opened, QDir(private_folder()).filePath(QString("tamsu_file_%1.pdf").arg(aid)));
  QFile f(opened);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "%PDF-1.4 test");
  // Neither the group nor others may read the folder, since it holds residents' documents.
  EXPECT_EQ(QFileInfo(private_folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

  // An image is previewed as it is.
  const auto image = upload("照片.JPG", "\xFF\xD8\xFF image", "image/jpeg");
  client::preview_attachment({.ws = *ws}, image, "照片.JPG");
  // The PDF is still in the record, so the image is the second entry.
  ASSERT_TRUE(wait_until([&] { return ui.opened_urls.size() == 2; }));
  EXPECT_EQ(QFileInfo(ui.opened_urls.back().toLocalFile()).fileName(),
            QString("tamsu_preview_%1.jpg").arg(image));
}

TEST_F(Attachments, ProgramsScriptsLinksAndPagesAreKeptClosed) {
  for (const QString name : {"x.exe", "x.hta", "x.lnk", "x.html"}) {
    SCOPED_TRACE(name.toStdString());
    // The upload claims to be a PNG although its name and bytes say otherwise: the claimed type
    // must not decide what is opened.
    const auto aid = upload(name, "MZ not an image", "image/png");
    // The count is taken before the preview, so the wait ends on a new message and not on one from
    // the round before.
    const auto messages = ui.messages.size();
    client::preview_attachment({.ws = *ws}, aid, name);
    ASSERT_TRUE(ui.wait_messages(messages + 1));
    EXPECT_EQ(ui.messages.back().title, "提示");
    EXPECT_EQ(ui.messages.back().text,
              QString("「%1」不是文档或图片，为安全起见不直接打开，请点「下载」保存后自行处理。").arg(name));
    EXPECT_TRUE(QFileInfo::exists(QDir(private_folder()).filePath(client::fetched_file_name(aid, name))))
        << "saved, never opened";
  }
  EXPECT_TRUE(ui.opened_urls.empty());

  // A service that previews whatever claims to be an image (another
  // version, on another computer of the LAN): the preview stays closed too.
  QTcpServer lenient;
  ASSERT_TRUE(lenient.listen(QHostAddress::LocalHost));
  QObject::connect(&lenient, &QTcpServer::newConnection, [&] {
    // One signal can stand for several waiting connections, so the loop takes them all.
    while (QTcpSocket* s = lenient.nextPendingConnection())
      QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
        s->readAll();
        // Answers any request with two bytes labelled as an image; the stated length of 2 matches
        // "MZ", so the client sees a complete reply.
        s->write(
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 2\r\nConnection: close\r\n\r\nMZ");
        s->disconnectFromHost();
      });
  });
  client::api().base = QString("http://127.0.0.1:%1").arg(lenient.serverPort());
  const auto messages = ui.messages.size();
  client::preview_attachment({.ws = *ws}, 41, "x.exe");
  ASSERT_TRUE(ui.wait_messages(messages + 1));
  // The client is shared by the whole run, so its address goes back to the real service.
  client::api().base = base_url(service);
  EXPECT_EQ(ui.messages.back().title, "提示");
  // The preview was stored under its true extension, and that is what kept it closed. The id 41
  // needs no record, as this server looks nothing up.
  EXPECT_TRUE(QFileInfo::exists(QDir(private_folder()).filePath("tamsu_preview_41.exe")));
  EXPECT_TRUE(ui.opened_urls.empty());
}

TEST_F(Attachments, DownloadWritesWhereTheUserChose) {
  const auto aid = upload("户口页.png", "PNGDATA", "image/png");
  const QString target = QDir(files_.path()).filePath("saved.png");
  ui.save_names = {target};
  client::download_attachment({.ws = *ws}, aid, "户口页.png");
  ASSERT_TRUE(wait_until([&] { return !ui.last("info").isEmpty(); })) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已保存\n" + target);
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "PNGDATA");
  EXPECT_TRUE(ui.opened_urls.empty());

  // Cancelling the save dialog fetches nothing; a missing record says why.
  client::download_attachment({.ws = *ws}, aid, "户口页.png");
  // The only queued name was used by the first download, so this one counts as cancelled, and no
  // request may be under way right after the call.
  EXPECT_EQ(client::api().pending_replies(), 0);
  ui.save_names = {target};
  client::download_attachment({.ws = *ws}, 999999, "x.png");
  ASSERT_TRUE(wait_until([&] { return ui.has_title("下载失败"); }));
  EXPECT_EQ(ui.last("error"), "附件不存在");
  client::preview_attachment({.ws = *ws}, 999999, "x.png");
  // The download has already left the same error text behind, so the title is what shows that the
  // preview failed too.
  ASSERT_TRUE(wait_until([&] { return ui.has_title("预览失败"); }));
  EXPECT_EQ(ui.last("error"), "附件不存在");
}

}  // namespace
}  // namespace tamsu::testing
