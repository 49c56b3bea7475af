/*
 * Shows a modal password dialog and keeps it open until an unlock attempt succeeds or the user
 * closes it. The dialog knows nothing about the database: it passes the typed text and the
 * remember choice to a callback, and prompt_db_unlock() supplies the one that does the real work.
 */
#include "client/app/unlock_prompt.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/security/db_crypto.h"
#include "client/core/palette.h"
#include "client/core/ui_port.h"

namespace tamsu::client {

UnlockPrompt::UnlockPrompt(UnlockFn unlock, QWidget* parent) : QDialog(parent), unlock_(std::move(unlock)) {
  setObjectName("UnlockPrompt");
  setWindowTitle("解锁数据库");
  setFixedSize(420, 220);
  auto* col = new QVBoxLayout(this);
  auto* heading = new QLabel("数据库已加密", this);
  heading->setFont(font_ui(14, true));
  auto* lead = new QLabel("请输入库密码后继续（与登录密码可以不同）", this);
  lead->setStyleSheet("color:#555555;");
  password_ = new QLineEdit(this);
  password_->setObjectName("DbPassword");
  password_->setEchoMode(QLineEdit::Password);
  password_->setMinimumWidth(36 * fontMetrics().averageCharWidth());
  remember_ = new QCheckBox("记住本机（仅此电脑）", this);
  remember_->setObjectName("RememberDbPassword");
  remember_->setChecked(true);
  auto* go = new QPushButton("解锁并启动", this);
  go->setObjectName("UnlockButton");
  // As the default button it also reacts to Enter in the password field.
  go->setDefault(true);
  col->addWidget(heading);
  col->addWidget(lead);
  col->addWidget(password_);
  col->addWidget(remember_);
  col->addWidget(go);
  connect(go, &QPushButton::clicked, this, &UnlockPrompt::submit);
  password_->setFocus();
}

void UnlockPrompt::submit() {
  try {
    unlock_(password_->text(), remember_->isChecked());
  } catch (const std::exception& e) {
    ui().error(this, "解锁失败", QString::fromUtf8(e.what()));
    // Returning without accept() leaves the dialog open with the typed text in place, so the user
    // can correct it and retry.
    return;
  }
  accept();
}

bool prompt_db_unlock() {
  UnlockPrompt prompt([](const QString& password, bool remember) {
    tamsu::dbcrypto::unlock_database(password.toStdString(), remember);
  });
  // Accepted is reached only through submit() after the callback returned without throwing;
  // closing the dialog gives false.
  return prompt.exec() == QDialog::Accepted;
}

}  // namespace tamsu::client
