/*
 * Drives the notice page and the to-do page inside a real main window, with a real service behind
 * them. Notices go through the form, the table and the stored database row, so both what is shown
 * and what is kept are checked. To-dos are produced by creating the conditions that cause them,
 * then listed, summed up and opened. Since loads finish later in the event loop, the steps wait
 * for the page's `loaded` signal or poll for the expected state. The summary text and its labels
 * are also checked on their own, without a window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "client/pages/office/notices_page.h"
#include "client/pages/office/todos.h"
#include "client/pages/office/todos_page.h"
#include "client/widgets/not_in_version_page.h"
#include "client/widgets/record_table.h"
#include "tests/client/pages/office/office_harness.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using client::NoticesPage;
using client::RecordTable;
using client::TodosPage;

class NoticesTest : public OfficeTest {
 protected:
  // The notice page of `role` after its first load.
  NoticesPage* notices(const std::string& role = "admin") {
    // Opening the page starts its first load, and the empty action below then waits for that load
    // without asking for another. The page is null if the main window has none of that type, so
    // callers check it first.
    client::MainPage& main = open_main(role);
    main.show_kind("notices");
    auto* page = qobject_cast<NoticesPage*>(main.page("notices"));
    if (page) reloads(page, [] {});
    return page;
  }
  // Connects before `act` runs, so that even a signal raised during the action is seen. The
  // connection must be cut before returning, because its lambda writes to the local `done`, which
  // is gone afterwards.
  static bool reloads(NoticesPage* page, const std::function<void()>& act) {
    bool done = false;
    auto c = QObject::connect(page, &NoticesPage::loaded, [&] { done = true; });
    act();
    const bool ok = wait_until([&] { return done; });
    QObject::disconnect(c);
    return ok;
  }
  static void select(RecordTable* t, int row) { t->selectRow(row); }
  // Reads the row from the database and not through the page, so a value that is merely displayed
  // correctly does not pass. The notice must exist, as the result is unwrapped without a check.
  json stored(std::int64_t id) {
    return db::read(service.db(), [&](db::Connection& c) {
      return c.query_one("SELECT title, content, is_pinned, status FROM notices WHERE id=%s", {id}).value();
    });
  }
};

TEST_F(NoticesTest, PublishEditAsDraftAndDeleteRoundTrip) {
  NoticesPage* page = notices();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->table()->rowCount(), 0);

  // Publishing needs a title; the refused form stays open.
  page->findChild<QPushButton*>("add")->click();
  QDialog* form = dialog_titled("发布通知");
  ASSERT_NE(form, nullptr);
  // The title takes the focus; Tab leaves the content instead of typing a
  // tab into it.
  EXPECT_EQ(form->focusWidget(), field<QLineEdit>(form, "title"));
  {
    auto* content = field<QPlainTextEdit>(form, "content");
    // The event carries the text "\t", which a plain text edit would insert by default. It is
    // delivered synchronously, so the content can be checked on the next line.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
    QApplication::sendEvent(content, &tab);
    EXPECT_EQ(content->toPlainText(), "");
  }
  click(form, "保存");
  EXPECT_EQ(ui.last("error"), "请填写标题");
  EXPECT_TRUE(form->isVisible());
  // Title and content are entered with spaces around them; the stored row below has neither, so
  // both are trimmed before they are kept.
  set_text(form, "title", "  秋收安排 ");
  field<QPlainTextEdit>(form, "content")->setPlainText("  九月十日起收割  ");
  field<QCheckBox>(form, "is_pinned")->setChecked(true);
  EXPECT_FALSE(field<QCheckBox>(form, "draft")->isChecked());
  // The form may be deleted once it closes, so it is watched through a QPointer and the raw
  // pointer is not used again until it has been set to a new dialog.
  QPointer<QDialog> saved(form);
  ASSERT_TRUE(reloads(page, [&] { click(form, "保存"); }));
  EXPECT_TRUE(saved.isNull() || !saved->isVisible());
  ASSERT_EQ(page->table()->rowCount(), 1);
  EXPECT_EQ(page->table()->cell_text(0, 1), "是");
  EXPECT_EQ(page->table()->cell_text(0, 2), "秋收安排");
  const std::int64_t id = page->table()->cell_text(0, 0).toLongLong();
  // Status 1 is a published notice and 0 a draft: the unticked draft box gives 1 here, and ticking
  // it during the edit gives 0.
  EXPECT_EQ(stored(id),
            (json{{"title", "秋收安排"}, {"content", "九月十日起收割"}, {"is_pinned", 1}, {"status", 1}}));

  // Editing needs a selection; the form comes prefilled.
  page->table()->clearSelection();
  // With the selection cleared there is no notice to edit, so a message appears in place of the
  // form.
  page->findChild<QPushButton*>("edit")->click();
  EXPECT_EQ(ui.last("info"), "请先选择通知");
  select(page->table(), 0);
  page->findChild<QPushButton*>("edit")->click();
  form = dialog_titled("编辑通知");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "title")->text(), "秋收安排");
  EXPECT_EQ(field<QPlainTextEdit>(form, "content")->toPlainText(), "九月十日起收割");
  EXPECT_TRUE(field<QCheckBox>(form, "is_pinned")->isChecked());
  set_text(form, "title", "秋收安排（改）");
  field<QCheckBox>(form, "is_pinned")->setChecked(false);
  field<QCheckBox>(form, "draft")->setChecked(true);
  ASSERT_TRUE(reloads(page, [&] { click(form, "保存"); }));
  EXPECT_EQ(
      stored(id),
      (json{{"title", "秋收安排（改）"}, {"content", "九月十日起收割"}, {"is_pinned", 0}, {"status", 0}}));
  // Writers see the draft, marked; opening it again keeps it a draft.
  EXPECT_EQ(page->table()->cell_text(0, 2), "（草稿）秋收安排（改）");
  EXPECT_EQ(page->table()->cell_text(0, 1), "");
  select(page->table(), 0);
  page->findChild<QPushButton*>("edit")->click();
  form = dialog_titled("编辑通知");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(field<QCheckBox>(form, "draft")->isChecked());
  // Unticking the box publishes the draft: the status goes from 0 back to 1.
  field<QCheckBox>(form, "draft")->setChecked(false);
  ASSERT_TRUE(reloads(page, [&] { click(form, "保存"); }));
  EXPECT_EQ(stored(id)["status"], 1);

  // A double click reads it.
  emit page->table()->row_opened(0);
  // The signal is raised by hand in place of a double click. The reading dialog is found by the
  // notice's title, which no longer has the draft mark because the notice was published just
  // before.
  QDialog* view = dialog_titled("秋收安排（改）");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(field<QPlainTextEdit>(view, "notice_content")->toPlainText(), "九月十日起收割");
  click(view, "关闭");
  EXPECT_TRUE(closes(view));

  // Deleting asks first; "否" keeps it.
  select(page->table(), 0);
  ui.answers = {client::UiPort::Answer::no};
  page->findChild<QPushButton*>("delete")->click();
  // A wrongly sent delete would need time to be answered, so events run for a moment before the
  // row is counted.
  pump(50);
  EXPECT_EQ(ui.messages.back().text, "删除该通知？");
  EXPECT_EQ(page->table()->rowCount(), 1);
  ASSERT_TRUE(reloads(page, [&] { page->findChild<QPushButton*>("delete")->click(); }));
  EXPECT_EQ(page->table()->rowCount(), 0);
}

// Three notices are stored, one of them a draft, and the viewer gets two rows. The draft's title
// contains "防汛" like the first notice's, so it could easily be mistaken for it if it did appear.
TEST_F(NoticesTest, SearchAndAViewerWhoSeesNoDraftsAndNoWriteButtons) {
  const std::string admin = service.admin_token();
  service.post("/api/notices", {{"title", "防汛值班"}, {"content", "轮流值守"}}, admin);
  service.post("/api/notices", {{"title", "疫苗接种"}}, admin);
  service.post("/api/notices", {{"title", "草稿：防汛"}, {"status", 0}}, admin);
  NoticesPage* page = notices("viewer");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->findChild<QPushButton*>("add"), nullptr);
  EXPECT_EQ(page->findChild<QPushButton*>("edit"), nullptr);
  EXPECT_EQ(page->table()->rowCount(), 2);
  // "值守" occurs in the content of the first notice and in no title, so the match shows that the
  // search looks into the content too.
  page->findChild<QLineEdit*>("search")->setText("值守");
  ASSERT_TRUE(reloads(page, [&] { page->findChild<QPushButton*>("query")->click(); }));
  ASSERT_EQ(page->table()->rowCount(), 1);
  EXPECT_EQ(page->table()->cell_text(0, 2), "防汛值班");
}

TEST_F(OfficeTest, ToDoPageListsSummarisesAndOpens) {
  const std::string admin = service.admin_token();
  service.post("/api/disputes", {{"title", "噪音扰民"}}, admin);
  // The household names a head, but its one resident is entered as "子". No resident is its head,
  // which is what puts it on the to-do list next to the open dispute.
  const std::int64_t hid = sql_insert("INSERT INTO households (household_no, head_name) VALUES ('H9', '钱')");
  sql_insert(
      "INSERT INTO residents (name, household_id, relation, life_status) VALUES ('钱一', %s, '子', '在世')",
      {hid});
  client::MainPage& main = open_main();
  main.show_kind("todos");
  auto* page = qobject_cast<TodosPage*>(main.page("todos"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(wait_until([&] { return page->table()->rowCount() == 2; }));
  const QChar gap(0x3000);
  // The total is the sum of the kinds, 1 + 0 + 1 = 2. A kind the service reports with zero is
  // still listed; the parts are separated by an ideographic space, U+3000.
  EXPECT_EQ(page->summary(),
            QString("共 2 项") + gap + "调解未办结 1" + gap + "走访逾期 0" + gap + "待指定户主 1");
  // Priority 1 first: the household without a head.
  EXPECT_EQ(page->table()->cell_text(0, 0), "1");
  EXPECT_EQ(page->table()->cell_text(0, 1), "待指定户主");
  // Column 3 holds the id of the record the to-do refers to, here the household's.
  EXPECT_EQ(page->table()->cell_text(0, 3), QString::number(hid));
  EXPECT_EQ(page->table()->cell_text(1, 1), "调解未办结");

  // Its dossier opens over the households list.
  emit page->table()->row_opened(0);
  EXPECT_EQ(main.current_kind(), "households");
  QWidget* dossier = nullptr;
  // The dossier is a window of its own, not a child to be looked up in the page, and it may appear
  // some time after the row was opened. Each poll therefore goes through the top-level windows
  // again.
  ASSERT_TRUE(wait_until([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "一户一档 · 钱") dossier = w;
    return dossier != nullptr;
  }));
  dossier->close();
}

// The item has neither a target page nor a record id: the type alone decides that the password
// dialog opens.
TEST_F(OfficeTest, AWeakPasswordToDoOpensTheChangePasswordDialog) {
  client::MainPage& main = open_main();
  client::open_todo(main, {{"type", "weak_password"}, {"title", "弱密码"}});
  QDialog* d = dialog_titled("修改密码");
  ASSERT_NE(d, nullptr);
  d->close();
}

TEST(ToDoTexts, SummaryInTheServicesOrderWithLabels) {
  const QChar gap(0x3000);
  // The total is passed in and not computed, here 5 = 3 + 1 + 1. Kinds missing from the object are
  // left out, and one without a label, "zz_new", is shown under its raw key at the end.
  EXPECT_EQ(client::todo_summary_text(5, {{"need_head", 1}, {"dispute", 3}, {"zz_new", 1}}),
            QString("共 5 项") + gap + "调解未办结 3" + gap + "待指定户主 1" + gap + "zz_new 1");
  EXPECT_EQ(client::todo_summary_text(0, {}), "共 0 项");
  EXPECT_EQ(client::todo_type_label("visit_overdue"), "走访逾期");
  EXPECT_EQ(client::todo_type_label("weak_password"), "弱密码");
}

}  // namespace
}  // namespace tamsu::testing
