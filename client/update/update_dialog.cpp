/*
 * Shows the result of an update check and carries the user from there to a backup, a browser
 * download or an installation. The constructor lays out the buttons according to whether a newer
 * version exists, whether there is a preferred download and whether the program may install it.
 * Installing runs from the question through the digest check and `InstallerDownload` to `launch`,
 * which starts the file and ends the program. What lies outside the dialog is reached through the
 * callbacks in `actions_` and the `ui()` port.
 */
#include "client/update/update_dialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/palette.h"
#include "client/core/ui_port.h"
#include "client/update/installer_download.h"
#include "client/widgets/flow_layout.h"

namespace tamsu::client {

namespace {

constexpr const char* kInvalidDownload = "下载文件无效，请改用浏览器下载";

QPushButton* button(const QString& text, const QString& name, const QString& style, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(style);
  return b;
}

QString url_of(const QJsonObject& entry) { return entry.value("url").toString().trimmed(); }

}  // namespace

UpdateDialog::UpdateDialog(const UpdateCheck& check, UpdateActions actions, QWidget* parent)
    : QDialog(parent), check_(check), actions_(std::move(actions)) {
  setObjectName("update_dialog");
  // Closing deletes the dialog, so it has to be created with `new`, and no pointer to it may be
  // used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(check_.newer ? "发现新版本" : "已是最新版本");
  if (check_.newer)
    resize(540, 560);
  else
    resize(520, 420);
  // Selecting by object name keeps the background on the dialog itself instead of passing it on to
  // its child widgets.
  setStyleSheet(QStringLiteral("#update_dialog{background:%1;}").arg(C("bg")));

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(22, 18, 22, 18);
  col->setSpacing(10);
  auto* heading = new QLabel(windowTitle(), this);
  heading->setFont(font_ui(16, true));
  heading->setStyleSheet(QStringLiteral("color:%1;").arg(C("accent")));
  col->addWidget(heading);

  auto* status = new QLabel(update_status_text(check_, actions_.can_install), this);
  status->setObjectName("update_status");
  status->setWordWrap(true);
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status->setStyleSheet(
      QStringLiteral("color:%1;background:%2;border:1px solid %3;border-radius:8px;padding:10px;")
          .arg(C("ink"), C("panel"), C("line")));
  col->addWidget(status);

  if (check_.newer) {
    auto* row = new QHBoxLayout;
    auto* warn = new QLabel("⚠ 更新前请先备份：系统管理 → 安全备份 → 立即备份", this);
    warn->setObjectName("update_warning");
    warn->setWordWrap(true);
    warn->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;").arg(C("danger")));
    row->addWidget(warn, 1);
    auto* backup = button("先去备份", "update_backup", dark_button_style(), this);
    connect(backup, &QPushButton::clicked, this, [this] { go_backup(); });
    row->addWidget(backup);
    col->addLayout(row);
  }

  const std::optional<QJsonObject>& preferred = check_.preferred;
  if (preferred) {
    const QString name = preferred_name(*preferred);
    const QString url = url_of(*preferred);
    auto* row = new QHBoxLayout;
    if (check_.newer) {
      // Without the ability to install, only the browser download is offered.
      if (actions_.can_install) {
        auto* install = button("下载并安装（会关闭本程序）", "update_install", primary_button_style(), this);
        // `this->` is needed because the local button `install` hides the method of the same name.
        connect(install, &QPushButton::clicked, this, [this] { this->install(); });
        row->addWidget(install);
      }
      auto* only = button("仅下载：" + name, "update_browser", light_button_style(), this);
      // `url` is captured by value, since the click comes long after the constructor's locals are
      // gone. This path asks about a backup first; the one for an up-to-date program opens the
      // link directly.
      connect(only, &QPushButton::clicked, this, [this, url] { browser_download(url); });
      row->addWidget(only);
    } else {
      auto* again = button("重新下载：" + name, "update_browser", light_button_style(), this);
      connect(again, &QPushButton::clicked, this, [this, url] { open_link(url); });
      row->addWidget(again);
    }
    row->addStretch(1);
    col->addLayout(row);
  }

  auto* portal = button("打开门户资料页", "update_portal", light_button_style(), this);
  connect(portal, &QPushButton::clicked, this, [this] { open_link(check_.portal); });
  auto* portal_row = new QHBoxLayout;
  portal_row->addWidget(portal);
  portal_row->addStretch(1);
  col->addLayout(portal_row);

  QList<QJsonObject> with_url;
  for (const QJsonValue& v : check_.items)
    if (!url_of(v.toObject()).isEmpty()) with_url << v.toObject();
  // A single entry with an address gets no section of its own; from two on, those other than the
  // preferred one are listed.
  if (with_url.size() > 1) {
    auto* others_label = new QLabel("其他下载：", this);
    others_label->setStyleSheet(QStringLiteral("color:%1;").arg(C("ink2")));
    col->addWidget(others_label);
    auto* others = new QWidget(this);
    auto* flow = new FlowLayout(others, 6);
    int n = 0;
    for (const QJsonObject& e : with_url) {
      // Compares the whole JSON object, so an identical duplicate of the preferred entry is left
      // out as well.
      if (preferred && e == *preferred) continue;
      // `n` grows only for buttons that are made: with three entries of which the second is
      // preferred, the names end in 0 and 1.
      auto* b =
          button(entry_label(e), QStringLiteral("update_other_%1").arg(n++), light_button_style(), others);
      const QString url = url_of(e);
      connect(b, &QPushButton::clicked, this, [this, url] { open_link(url); });
      flow->addWidget(b);
    }
    col->addWidget(others);
  }
  col->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* close = button(check_.newer ? "稍后" : "关闭", "update_close", light_button_style(), this);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  bottom->addWidget(close);
  col->addLayout(bottom);
}

void UpdateDialog::go_backup() {
  // The dialog goes away first, so it does not cover the backup. Deletion is only deferred by
  // `close`, so `actions_` can still be read on the next line.
  close();
  if (actions_.backup) actions_.backup();
}

void UpdateDialog::open_link(const QString& url) {
  // Strict mode makes a malformed address invalid instead of letting Qt repair it into something
  // the manifest did not say.
  const QUrl u(url, QUrl::StrictMode);
  if (!link_allowed(u)) {
    ui().error(this, "打开失败", "只能在浏览器中打开 https 链接：" + url);
    return;
  }
  if (!ui().open_url(u)) ui().error(this, "打开失败", "无法打开浏览器：" + url);
}

void UpdateDialog::browser_download(const QString& url) {
  const auto a =
      ui().ask_yes_no_cancel(this, "更新前请备份",
                             "下载完成后，请先关闭本程序，再运行安装包。\n\n"
                             "「是」= 已完成备份，继续下载\n「否」= 现在去备份\n「取消」= 暂不更新");
  // Cancel matches neither branch and leaves the dialog open as it was.
  if (a == UiPort::Answer::yes)
    open_link(url);
  else if (a == UiPort::Answer::no)
    go_backup();
}

void UpdateDialog::install() {
  const auto a = ui().ask_yes_no_cancel(this, "下载并安装",
                                        "将下载安装包，然后关闭本程序并启动安装。\n"
                                        "安装程序会自动关闭仍在运行的塔穗系统，再覆盖更新。\n\n"
                                        "「是」= 已备份，继续\n「否」= 现在去备份\n「取消」= 暂不更新");
  if (a == UiPort::Answer::no) {
    go_backup();
    return;
  }
  // Cancelling ends here without a message. `preferred` is tested too, because the lines below
  // dereference it.
  if (a != UiPort::Answer::yes || !check_.preferred) return;
  // Only an installer whose digest the signed manifest publishes can pass
  // the check after the download: without one, nothing is fetched.
  const std::optional<QByteArray> digest = entry_digest(*check_.preferred);
  if (!digest) {
    ui().error(this, "下载失败", kInvalidDownload);
    return;
  }
  show_progress("正在连接下载…");
  // The dialog owns the download, so deleting the dialog runs the download's destructor, which
  // aborts the transfer.
  auto* download = new InstallerDownload(QUrl(url_of(*check_.preferred)), *digest, this);
  connect(download, &InstallerDownload::progress, this, [this](const QString& t) { show_progress(t); });
  connect(download, &InstallerDownload::failed, this, [this, download](const QString& text) {
    // Deleted later, because this handler runs inside a signal the download is still emitting.
    download->deleteLater();
    // The modal progress window is taken down before the error appears, so that it does not block
    // the message.
    close_progress();
    ui().error(this, "下载失败", text);
  });
  connect(download, &InstallerDownload::ready, this, [this, download](const QString& path) {
    download->deleteLater();
    close_progress();
    launch(path);
  });
  // Comes last, with the progress window up and all three signals connected.
  download->start();
}

void UpdateDialog::show_progress(const QString& text) {
  // The window is built on the first call; later calls only change its text.
  if (!progress_) {
    progress_ = new QDialog(this);
    progress_->setObjectName("update_progress");
    progress_->setWindowTitle("正在下载更新");
    progress_->setFixedSize(420, 140);
    // While it is shown, the buttons of the update dialog cannot be clicked, so a second download
    // cannot be started beside the first.
    progress_->setModal(true);
    auto* col = new QVBoxLayout(progress_);
    progress_label_ = new QLabel(progress_);
    progress_label_->setObjectName("update_progress_text");
    progress_label_->setAlignment(Qt::AlignCenter);
    col->addWidget(progress_label_);
    progress_->show();
  }
  progress_label_->setText(text);
  emit progress_shown(text);
}

void UpdateDialog::close_progress() {
  if (progress_) progress_->deleteLater();
  // Cleared at once, although the window is deleted later, so that another attempt builds a new
  // window instead of writing to the old one.
  progress_ = nullptr;
  progress_label_ = nullptr;
}

void UpdateDialog::launch(const QString& path) {
  // The very file that was checked, started as a program of its own (no
  // shell reads its name).
  if (!ui().start_detached(path, {}, QFileInfo(path).absolutePath())) {
    // The program keeps running and the dialog stays open. The path is shown so that the user can
    // start the installer by hand.
    ui().error(this, "无法启动安装包", "安装程序未能启动。\n文件已保存到：" + path);
    return;
  }
  // The notice comes before the program ends, and only after the installer has started, so a
  // failed start never closes the program.
  ui().info(this, "即将关闭", "安装包已启动。本程序将关闭，请在安装窗口点「开始安装 / 更新」。");
  close();
  // Ending the program is left to the callback; if none was given, only the dialog closes.
  if (actions_.end_program) actions_.end_program(0);
}

}  // namespace tamsu::client
