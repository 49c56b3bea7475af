#include "client/widgets/input_habits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "client/widgets/dialog_shell.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

// A key pressed and released on `w` as the keyboard sends it.
void key(QWidget* w, int code, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

void type_into(QWidget* w, const QString& text) {
  for (const QChar ch : text) key(w, 0, QString(ch));
}

// A dialog shell as the forms build theirs: a hidden and a read-only entry
// before the first field a user can change, a "选择…" beside it, a choice, a
// box, a text box and a search entry.
class DialogHabits : public FormTest {
 public:
  QDialog* win = nullptr;
  QLineEdit* first = nullptr;
  QLineEdit* second = nullptr;
  QLineEdit* search = nullptr;
  QComboBox* choice = nullptr;
  QCheckBox* box = nullptr;
  QPlainTextEdit* text = nullptr;
  QPushButton* pick = nullptr;
  QPushButton* save = nullptr;
  int picks = 0;
  int saves = 0;

  void SetUp() override {
    FormTest::SetUp();
    build();
  }

  void build() {
    picks = saves = 0;
    client::DialogShell shell = client::dialog_shell(*ws, "习惯", "480x700");
    QVBoxLayout* body = shell.layout;
    client::add_entry(body, "旧编号", "hidden")->hide();
    client::add_entry(body, "编号", "fixed")->setReadOnly(true);
    first = client::add_entry(body, "姓名", "name");
    pick = new QPushButton("选择…");
    body->addWidget(pick);
    second = client::add_entry(body, "户号", "household_no");
    choice = client::add_choice(body, "类型", "kind", {"走访", "帮扶"});
    box = new QCheckBox("置顶");
    body->addWidget(box);
    text = new QPlainTextEdit;
    body->addWidget(text);
    search = client::add_entry(body, "搜索", "search");
    client::mark_search_field(search);
    save = client::primary_button(shell.footer, "保存");
    QObject::connect(pick, &QPushButton::clicked, [this] { ++picks; });
    QObject::connect(save, &QPushButton::clicked, [this] { ++saves; });
    win = shell.win;
    win->show();
  }

  // Esc on the dialog; whether it is still open once the question (if any)
  // was answered.
  bool open_after_esc() {
    QPointer<QDialog> alive(win);
    key(first, Qt::Key_Escape);
    pump(50);
    return alive && alive->isVisible();
  }
};

TEST_F(DialogHabits, OpensWithItsFirstChangeableFieldFocused) { EXPECT_EQ(win->focusWidget(), first); }

TEST_F(DialogHabits, EnterPressesTheFocusedButtonAndNoOtherOne) {
  // Qt pressed the first button after the entry ("选择…"), for every entry.
  key(first, Qt::Key_Return);
  key(second, Qt::Key_Enter);
  EXPECT_EQ(picks, 0);
  EXPECT_EQ(saves, 0);
  key(pick, Qt::Key_Return);
  EXPECT_EQ(picks, 1);
  key(save, Qt::Key_Return);
  EXPECT_EQ(saves, 1);
}

TEST_F(DialogHabits, TabLeavesTheMultiLineField) {
  EXPECT_TRUE(text->tabChangesFocus());
  key(text, Qt::Key_Tab, "\t");
  EXPECT_EQ(text->toPlainText(), "");
}

TEST_F(DialogHabits, EscClosesAnUntouchedFormAtOnce) {
  // What the form fills in itself is no change.
  first->setText("张三");
  text->setPlainText("原文");
  choice->setCurrentIndex(1);
  box->setChecked(true);
  type_into(search, "王");
  EXPECT_FALSE(client::has_unsaved_changes(win));
  EXPECT_FALSE(open_after_esc());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DialogHabits, EscAsksBeforeThrowingAwayWhatTheUserChanged) {
  const std::vector<std::pair<const char*, std::function<void(DialogHabits&)>>> changes = {
      {"typed into an entry", [](DialogHabits& t) { type_into(t.second, "0101"); }},
      {"picked a choice", [](DialogHabits& t) { choose(t.win, "kind", "帮扶"); }},
      {"ticked a box", [](DialogHabits& t) { t.box->click(); }},
      {"typed into the text box", [](DialogHabits& t) { type_into(t.text, "备注"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    if (!win) build();
    change(*this);
    EXPECT_TRUE(client::has_unsaved_changes(win));
    ui.messages.clear();
    ui.answers = {client::UiPort::Answer::no};
    EXPECT_TRUE(open_after_esc());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, "ask");
    EXPECT_EQ(ui.messages[0].title, "确认");
    EXPECT_EQ(ui.messages[0].text, "放弃未保存的修改？");
    ui.answers = {client::UiPort::Answer::yes};
    EXPECT_FALSE(open_after_esc());
    win = nullptr;
  }
}

// Outside dialogs Qt pressed no button on Enter: a list's "查询" or a page's
// "刷新" reached with Tab did nothing.
TEST(KeyHabits, EnterPressesAFocusedButtonOnAPage) {
  QWidget page;
  auto* button = new QPushButton("刷新", &page);
  int pressed = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
  page.show();
  key(button, Qt::Key_Return);
  key(button, Qt::Key_Enter);
  EXPECT_EQ(pressed, 2);
  button->setEnabled(false);
  key(button, Qt::Key_Return);
  EXPECT_EQ(pressed, 2);
}

}  // namespace
}  // namespace tamsu::testing
