#include "client/app/qt_translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <string>

#include "client/core/ui_port.h"
#include "tests/client/support/client_harness.h"

namespace tamsu::testing {
namespace {

// Qt's catalogue stays installed for one test only: the other tests see the
// program as it was before.
class QtTranslations : public ::testing::Test {
 protected:
  void SetUp() override {
    translator_ = client::install_qt_translations(*QCoreApplication::instance());
    ASSERT_NE(translator_, nullptr) << "Qt's Chinese catalogue (qt6-translations-l10n) is missing";
  }
  void TearDown() override {
    if (!translator_) return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }

 private:
  QTranslator* translator_ = nullptr;
};

// The shown text of a button without its keyboard mark: "是(&Y)" → "是".
std::string shown(const QAbstractButton* b) {
  QString t = b->text();
  t.remove('&');
  if (const auto open = t.indexOf('('); open > 0) t.truncate(open);
  return t.trimmed().toStdString();
}

TEST_F(QtTranslations, TheProgramsBoxesSayYesNoOkCancelInChinese) {
  // The question the program asks without waiting, as the desktop shows it.
  client::set_ui(nullptr);
  bool answered = false, yes = true;
  client::ui().confirm(nullptr, "确认", "删除该通知？", [&](bool y) { answered = true, yes = y; });
  QMessageBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    return box != nullptr;
  }));
  EXPECT_EQ(shown(box->button(QMessageBox::Yes)), "是");
  EXPECT_EQ(shown(box->button(QMessageBox::No)), "否");
  box->button(QMessageBox::No)->click();
  ASSERT_TRUE(wait_until([&] { return answered; }));
  EXPECT_FALSE(yes);

  QMessageBox plain(QMessageBox::Information, "完成", "已导出", QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(shown(plain.button(QMessageBox::Ok)), "确定");
  EXPECT_EQ(shown(plain.button(QMessageBox::Cancel)), "取消");
}

TEST_F(QtTranslations, QtsOwnFileDialogIsChinese) {
  // Where the desktop offers no dialog of its own (Linux without a platform
  // theme, as here), the file dialogs are Qt's widgets.
  QFileDialog dialog(nullptr, "导出");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const auto* name = dialog.findChild<QLabel*>("fileNameLabel");
  const auto* type = dialog.findChild<QLabel*>("fileTypeLabel");
  ASSERT_TRUE(name && type);
  for (const QString& text : {name->text(), type->text()}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]{3,}")));
  }
  const auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_TRUE(box);
  EXPECT_EQ(shown(box->button(QDialogButtonBox::Cancel)), "取消");
}

}  // namespace
}  // namespace tamsu::testing
