// The documents page offscreen against a real service: filling a template
// from a picked resident, issuing and printing, editing and re-issuing,
// drafts, the seal on the printed page, templates by hand and from a
// workbook, and the page's fit in a small main window.
#include "client/pages/docs/docs_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "api/util/xlsx_writer.h"
#include "client/app/main_page.h"
#include "client/pages/docs/docs_fill.h"
#include "client/pages/docs/docs_print.h"
#include "client/widgets/record_table.h"
#include "tests/api/assistant/doc_test_support.h"
#include "tests/client/support/form_harness.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::DocsPage;
using Mode = client::DocsPage::Mode;

// The service helpers speak `json` while the page takes Qt objects, so the value crosses over as
// serialized text. Input that is not a JSON object comes out as an empty QJsonObject.
QJsonObject to_qt(const json& j) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(j.dump())).object();
}

class DocsPageTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // Built after the base SetUp, because the page is constructed on `*ws`.
    page = std::make_unique<DocsPage>(*ws, nullptr);
    page->resize(1100, 620);
    page->show();
    // Tests read the current template and its fields straight away, so the setup does not end
    // before the first template list has arrived.
    ASSERT_TRUE(waits(&DocsPage::templates_loaded, [&] { page->on_shown(); }));
  }
  void TearDown() override {
    // The page goes before the base tears down, because it was built on the base's workspace.
    page.reset();
    FormTest::TearDown();
  }

  // Runs `act` and waits for `signal` of the page.
  template <class... Args>
  bool waits(void (DocsPage::*signal)(Args...), const std::function<void()>& act) {
    // Connected before `act` runs, so a signal emitted synchronously inside `act` is still seen.
    // The lambda takes no parameters, which lets it fit a signal with any arguments.
    bool seen = false;
    auto c = QObject::connect(page.get(), signal, [&] { seen = true; });
    act();
    const bool ok = wait_until([&] { return seen; });
    // The lambda holds a reference to the local `seen`; left connected, a later signal would write
    // to a variable that no longer exists.
    QObject::disconnect(c);
    return ok;
  }
  // Runs `act` and waits for the page to print; the printed page's HTML.
  QString printed_by(const std::function<void()>& act) {
    QString path;
    auto c = QObject::connect(page.get(), &DocsPage::printed, [&](const QString& p) { path = p; });
    act();
    // The wait's result is dropped. On a timeout `path` stays empty, the file does not open and
    // the caller gets an empty string, so a test that checks for absent text must also check that
    // the page is not empty.
    wait_until([&] { return !path.isEmpty(); });
    QObject::disconnect(c);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
  }
  void press(const QString& name) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next line.
    auto* b = page->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    b->click();
  }
  void type(const QString& key, const QString& text) {
    QWidget* w = page->field_widget(key);
    ASSERT_NE(w, nullptr) << key.toStdString();
    // The two editors have different setters, so both casts are tried and at most one matches. A
    // widget of another class would be left unchanged without a failure.
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    if (auto* b = qobject_cast<QPlainTextEdit*>(w)) b->setPlainText(text);
  }
  QString typed(const QString& key) {
    QWidget* w = page->field_widget(key);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QPlainTextEdit*>(w)) return b->toPlainText();
    return "<none>";
  }
  void choose_template(const QString& key) {
    auto* choice = page->findChild<QComboBox*>("template_choice");
    // An unknown key makes findData return -1, which clears the selection; the check below then
    // reports it.
    choice->setCurrentIndex(choice->findData(key));
    ASSERT_EQ(page->current_template_key(), key);
  }
  client::RecordTable* table(const QString& name) { return page->findChild<client::RecordTable*>(name); }
  std::vector<db::Row> documents() {
    // Reads the table directly, so the tests check what was stored and not what the page shows.
    // The query sets no order, and the callers expect at most one row.
    return db::read(service.db(), [](db::Connection& c) {
      return c.query("SELECT id, doc_no, party_name, body_text, status, kind, resident_id FROM village_docs");
    });
  }
  // A resident in a household of a house, as the registry has them.
  std::int64_t resident(const std::string& name, const std::string& id_card) {
    // Created from the outside in: the household needs the house's id and the resident needs the
    // household's. The fixed address and household number turn up again in the picker's row text.
    const auto house = created(service.post("/api/houses", {{"address", "塔穗路 9 号"}}, token));
    const auto hid = created(service.post(
        "/api/households", {{"household_no", "H-21"}, {"head_name", name}, {"house_id", house}}, token));
    return created(service.post(
        "/api/residents", {{"name", name}, {"id_card", id_card}, {"household_id", hid}, {"relation", "户主"}},
        token));
  }

  std::unique_ptr<DocsPage> page;
};

// Covers both ways of matching: the template's keys mean nothing to the page, so the values have
// to find their fields through the Chinese labels.
TEST_F(DocsPageTest, APickedResidentFillsFieldsByKeyAndByLabel) {
  const std::string number = valid_id_card(7);
  const std::int64_t rid = resident("韩梅", number);
  // A template of the village whose keys the page does not know.
  created(service.post("/api/portal/docs/templates",
                       {{"title", "户籍证明"},
                        {"fields",
                         {{{"key", "dsr"}, {"label", "当事人"}},
                          {{"key", "dsr_sfz"}, {"label", "当事人身份证号"}},
                          {{"key", "jzdz"}, {"label", "居住地址"}},
                          {{"key", "bz"}, {"label", "备注"}, {"required", false}}}},
                        {"body", "{{当事人}} {{当事人身份证号}} {{居住地址}}"}},
                       token));
  // The template was posted straight to the service, so the page has to load its list again before
  // it can offer it.
  ASSERT_TRUE(waits(&DocsPage::templates_loaded, [&] { page->load_templates(); }));
  choose_template("c1");
  // Typed before the pick, to show later that filling does not wipe a field the resident has no
  // value for.
  type("bz", "手写的备注");

  press("pick_resident");
  QDialog* pick = dialog_titled("从户籍选择当事人");
  ASSERT_NE(pick, nullptr);
  auto* rows = field<QTableWidget>(pick, "pick_table");
  // The dialog opens before its rows arrive, so the test waits for the one registered resident.
  ASSERT_TRUE(wait_until([&] { return rows->rowCount() == 1; }));
  EXPECT_EQ(rows->item(0, 0)->text(),
            QString("#%1 韩梅 %2 H-21 塔穗路 9 号").arg(rid).arg(QString::fromStdString(number)));
  // Confirming with no row selected gives a warning and keeps the dialog open, so the same dialog
  // is used for the real pick below.
  click(pick, "选中并回填");
  EXPECT_EQ(ui.last("warning"), "请先选择居民");
  rows->selectRow(0);
  click(pick, "选中并回填");
  ASSERT_TRUE(closes(pick));
  // The dialog closing does not yet mean the fields are filled; the linked id is what the test
  // waits for.
  ASSERT_TRUE(wait_until([&] { return page->linked_resident_id() == rid; }));
  EXPECT_EQ(page->link_text(), QString("已关联：#%1 韩梅").arg(rid));
  EXPECT_EQ(typed("dsr"), "韩梅");
  EXPECT_EQ(typed("dsr_sfz"), QString::fromStdString(number));
  EXPECT_EQ(typed("jzdz"), "塔穗路 9 号");
  EXPECT_EQ(typed("bz"), "手写的备注");  // no value of the resident: left as it was

  // Clearing the link resets the id to 0, the value that stands for no resident.
  press("clear_link");
  EXPECT_EQ(page->link_text(), "未关联户籍");
  EXPECT_EQ(page->linked_resident_id(), 0);
}

TEST_F(DocsPageTest, IssuingPrintsTheCertificateEscapedAndReissuingWhileEditingSendsItsId) {
  // The angle brackets in the name show whether values are escaped on the printed page yet kept
  // raw in the form.
  const std::int64_t rid = resident("李<雷>", valid_id_card(8));
  ASSERT_EQ(page->current_template_key(), "reside");
  // Skips the picker and hands over the resident's record as the service returns it.
  page->apply_resident(to_qt(service.get("/api/residents/" + std::to_string(rid), token).body["item"]));
  EXPECT_EQ(typed("name"), "李<雷>");
  type("purpose", "办理 \"低保\" & 医保");
  const QString html = printed_by([&] { press("issue_print"); });
  EXPECT_EQ(ui.last("info"), "证明已开具");
  EXPECT_TRUE(html.contains("李&lt;雷&gt;")) << html.toStdString();
  EXPECT_FALSE(html.contains("李<雷>"));
  EXPECT_TRUE(html.contains("办理 &quot;低保&quot; &amp; 医保"));
  // The database starts without documents, so the first certificate of the year takes number 0001.
  EXPECT_TRUE(html.contains("文号：JZ-" + QString::fromStdString(this_year()) + "-0001"));
  EXPECT_TRUE(html.contains("校验码"));
  ASSERT_EQ(ui.opened_urls.size(), 1u);
  EXPECT_TRUE(ui.opened_urls[0].isLocalFile());
  // The printed page is a local file named after the document's id, which is 1 for the first
  // document.
  EXPECT_TRUE(ui.opened_urls[0].toLocalFile().endsWith(QString("tamsu_doc_%1.html").arg(1)));
  auto docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["resident_id"], rid);
  EXPECT_EQ(docs[0]["status"], "issued");
  // Back in the list, with no resident linked.
  EXPECT_EQ(page->mode(), Mode::list);
  EXPECT_EQ(page->link_text(), "未关联户籍");
  // The list is loaded again after issuing, so its row may come later than the switch of mode.
  ASSERT_TRUE(wait_until([&] { return table("docs_table")->rowCount() == 1; }));
  EXPECT_EQ(table("docs_table")->cell_text(0, 7), "已关联");
  EXPECT_EQ(table("docs_table")->cell_text(0, 6), "已开具");

  // Editing the certificate: its template's form with its values.
  table("docs_table")->selectRow(0);
  press("list_edit");
  // The document is fetched before the form opens, so mode and id are awaited together.
  ASSERT_TRUE(wait_until([&] { return page->mode() == Mode::issue && page->editing_id() == 1; }));
  EXPECT_EQ(page->linked_resident_id(), rid);
  // The form gets the raw text back: escaping belongs to the printed page and not to the stored
  // values.
  EXPECT_EQ(typed("purpose"), "办理 \"低保\" & 医保");
  type("purpose", "入学");
  printed_by([&] { press("issue_print"); });
  docs = documents();
  // Still one row with id 1 and the same number: the second issue sent the id being edited and
  // updated the document. Without that id there would be a second row.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["id"], 1);
  EXPECT_EQ(docs[0]["doc_no"], "JZ-" + this_year() + "-0001");
  EXPECT_NE(docs[0]["body_text"].get<std::string>().find("用途：入学"), std::string::npos);
  EXPECT_EQ(page->mode(), Mode::list);
  // The id must return to 0, or the next certificate would overwrite this one.
  EXPECT_EQ(page->editing_id(), 0);
  EXPECT_EQ(page->linked_resident_id(), 0);
}

TEST_F(DocsPageTest, ADisabledSealIsAbsentFromThePrintedPage) {
  // The eight signature bytes of a PNG followed by plain text. It is no decodable picture, but the
  // upload takes it, and the test needs no more than an image address on the page.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "seal";
  ASSERT_EQ(post_form(service, "/api/portal/docs/seal", {{"file", png, "seal.png"}}, token).status, 200);
  // The seal was uploaded past the page, so the page has to ask for its state again.
  ASSERT_TRUE(waits(&DocsPage::seal_loaded, [&] { page->refresh_seal(); }));
  EXPECT_EQ(page->seal_text(), "印章：已上传 · 启用");
  const auto id = created(
      service.post("/api/portal/docs/issue",
                   {{"template_key", "reside"}, {"fields", reside_fields()}, {"use_seal", true}}, token));
  EXPECT_TRUE(printed_by([&] {
                page->print_document(id);
              }).contains("<img alt=\"公章\" src=\"data:image/png;base64,"));

  // Switches the seal off without removing it. The document was issued with `use_seal` true, so
  // printing the same id again shows that the setting at print time decides.
  ASSERT_EQ(service.put("/api/portal/docs/seal/settings?enabled=false", json::object(), token).status, 200);
  ASSERT_TRUE(waits(&DocsPage::seal_loaded, [&] { page->refresh_seal(); }));
  EXPECT_EQ(page->seal_text(), "印章：已上传 · 已关闭");
  const QString html = printed_by([&] { page->print_document(id); });
  // Guards the next check: an empty string from a failed print would also contain no image.
  EXPECT_FALSE(html.isEmpty());
  EXPECT_FALSE(html.contains("<img"));
}

TEST_F(DocsPageTest, DraftsAreComposedListedAndEditedInPlace) {
  page->set_mode(Mode::compose);
  page->findChild<QLineEdit*>("compose_title")->setText("关于秋收的通知");
  page->findChild<QPlainTextEdit*>("compose_body")->setPlainText("各组：\n九月十日起收割。");
  // Saving a draft reports through `saved` and prints nothing, hence no `printed_by` here and no
  // opened file below.
  ASSERT_TRUE(waits(&DocsPage::saved, [&] { press("compose_draft"); }));
  EXPECT_EQ(ui.last("info"), "草稿已保存");
  EXPECT_TRUE(ui.opened_urls.empty());
  ASSERT_TRUE(wait_until([&] { return table("docs_table")->rowCount() == 1; }));
  EXPECT_EQ(table("docs_table")->cell_text(0, 2), "起草");
  EXPECT_EQ(table("docs_table")->cell_text(0, 6), "草稿");

  // Filters: only certificates, then all again.
  page->findChild<QComboBox*>("list_kind")->setCurrentIndex(1);
  // The changed filter is applied by the query button. The single document is a draft, so asking
  // for certificates gives no rows.
  ASSERT_TRUE(waits(&DocsPage::list_loaded, [&] { press("list_query"); }));
  EXPECT_EQ(table("docs_table")->rowCount(), 0);
  page->findChild<QComboBox*>("list_kind")->setCurrentIndex(0);
  ASSERT_TRUE(waits(&DocsPage::list_loaded, [&] { press("list_query"); }));

  // The reloaded table has no selected row, so editing asks for one first.
  press("list_edit");
  EXPECT_EQ(ui.last("info"), "请先选中一条文书");
  table("docs_table")->selectRow(0);
  press("list_edit");
  ASSERT_TRUE(wait_until([&] { return page->mode() == Mode::compose && page->editing_id() > 0; }));
  EXPECT_EQ(page->findChild<QPlainTextEdit*>("compose_body")->toPlainText(), "各组：\n九月十日起收割。");
  page->findChild<QLineEdit*>("compose_title")->setText("关于秋收的通知（定稿）");
  // Printing the opened draft issues it in place: the row count stays 1, the status becomes
  // issued, the kind stays draft and the document carries a QS number.
  printed_by([&] { press("compose_print"); });
  EXPECT_EQ(ui.last("info"), "文书已开具");
  const auto docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["status"], "issued");
  EXPECT_EQ(docs[0]["kind"], "draft");
  EXPECT_EQ(docs[0]["doc_no"], "QS-" + this_year() + "-0001");

  // Deleting asks first.
  ASSERT_TRUE(wait_until([&] { return table("docs_table")->rowCount() == 1; }));
  table("docs_table")->selectRow(0);
  // The answer is queued before the click, because the question is asked while the click is being
  // handled.
  ui.answers = {client::UiPort::Answer::yes};
  ASSERT_TRUE(waits(&DocsPage::list_loaded, [&] { press("list_delete"); }));
  EXPECT_EQ(table("docs_table")->rowCount(), 0);
  EXPECT_TRUE(documents().empty());
}

TEST_F(DocsPageTest, BuiltInTemplatesAreNeitherEditedNorDeleted) {
  // Entering this mode loads the templates again, so the wait wraps the switch of mode.
  ASSERT_TRUE(waits(&DocsPage::templates_loaded, [&] { page->set_mode(Mode::templates); }));
  // A fresh database holds just the five built-in templates. Own ones are listed after them, which
  // is why the new template is looked for at row 5 further down.
  ASSERT_EQ(table("template_table")->rowCount(), 5);
  EXPECT_EQ(table("template_table")->cell_text(0, 0), "reside");
  EXPECT_EQ(table("template_table")->cell_text(0, 3), "内置");
  EXPECT_EQ(table("template_table")->cell_text(0, 4), "4");
  // Makes sure nothing is selected, to reach the message that asks for a template.
  table("template_table")->clearSelection();
  press("template_edit");
  EXPECT_EQ(ui.last("info"), "请先选中模板");
  table("template_table")->selectRow(0);
  press("template_edit");
  EXPECT_EQ(ui.last("info"), "内置模板不可编辑；可新建自制模板，或用 Excel 导入");
  press("template_delete");
  EXPECT_EQ(ui.last("info"), "内置模板不可删除");

  // An own template, made in the form with its defaults.
  press("template_add");
  QDialog* form = dialog_titled("自制文书模板");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "prefix")->text(), "ZM");
  EXPECT_EQ(field<QPlainTextEdit>(form, "field_labels")->toPlainText(), "姓名，身份证号，住址，用途");
  set_text(form, "title", "在读证明");
  // An emptied prefix is accepted: the saved row shows the default ZM again.
  field<QLineEdit>(form, "prefix")->clear();
  ASSERT_TRUE(waits(&DocsPage::templates_loaded, [&] { click(form, "保存模板"); }));
  EXPECT_EQ(ui.last("info"), "模板已保存");
  ASSERT_EQ(table("template_table")->rowCount(), 6);
  EXPECT_EQ(table("template_table")->cell_text(5, 1), "在读证明");
  EXPECT_EQ(table("template_table")->cell_text(5, 2), "ZM");
  EXPECT_EQ(table("template_table")->cell_text(5, 3), "自制");

  table("template_table")->selectRow(5);
  ui.answers = {client::UiPort::Answer::yes};
  ASSERT_TRUE(waits(&DocsPage::templates_loaded, [&] { press("template_delete"); }));
  EXPECT_EQ(table("template_table")->rowCount(), 5);
}

TEST_F(DocsPageTest, AWorkbookBecomesATemplateWithTheTitleAndPrefixTyped) {
  QTemporaryDir dir;
  const QString path = dir.filePath("入学证明.xlsx");
  {
    // The inner scope closes the file before the page opens it, so the buffered bytes are on disk
    // by then.
    xlsx::Writer book;
    auto& sheet = book.add_sheet("模板");
    // The first row gives the field labels, three here. The second starts with the marker 正文, and
    // its other cells become the body, joined by a line break.
    sheet.row(0, {"姓名", "学校", "事由说明"});
    sheet.row(1, {"正文", "兹证明 {{姓名}} 就读于 {{学校}}。", "{{事由说明}}"});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string bytes = book.finish();
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  ASSERT_TRUE(waits(&DocsPage::templates_loaded, [&] { page->set_mode(Mode::templates); }));
  // Answers the file chooser in advance, since it is asked for while the click runs.
  ui.open_names = {path};
  press("template_excel");
  QDialog* form = dialog_titled("从表格创建模板");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLabel>(form, "file_name")->text(), "入学证明.xlsx");
  set_text(form, "title", "学籍证明");
  // The hyphen is dropped on the way to the service's record: "xj-1" is stored as "xj1".
  set_text(form, "prefix", "xj-1");
  ASSERT_TRUE(waits(&DocsPage::templates_loaded, [&] { click(form, "创建"); }));
  EXPECT_EQ(ui.last("info"), "已创建模板「学籍证明」\n字段 3 个\n可在「模板管理」里改正文");
  // Index 5 is the first place after the five built-in templates.
  const json t = service.get("/api/portal/docs/templates", token).body["items"][5];
  EXPECT_EQ(t["title"], "学籍证明");
  EXPECT_EQ(t["prefix"], "xj1");
  EXPECT_EQ(t["body"], "兹证明 {{姓名}} 就读于 {{学校}}。\n{{事由说明}}");
  // The third label, 事由说明, gets a multi-line field although the workbook names no types.
  EXPECT_EQ(t["fields"][2]["type"], "textarea");
}

TEST(DocsPrint, EveryValueIsEscapedAndOnlyImagesBecomeTheSeal) {
  // The seal is enabled and present, so its address alone can keep it off the page; the quote in
  // it would otherwise end the `src` attribute. The empty village name brings out the general
  // heading 村（社区）.
  const QJsonObject doc{{"id", 3},
                        {"title", "证明<script>"},
                        {"doc_no", "JZ-2025-0003"},
                        {"verify_code", "ABCDE-12345"},
                        {"village_name", ""},
                        {"doc_date", "2025-05-01"},
                        {"body_text", "第一行 <b>\"甲\" & 乙</b>\n第二行"},
                        {"seal", QJsonObject{{"enabled", true},
                                             {"has_seal", true},
                                             {"data_url", "data:image/png;base64,\" onerror=\"alert(1)"}}}};
  const QString html = client::document_print_html(doc);
  EXPECT_TRUE(html.contains("<h1>证明&lt;script&gt;</h1>"));
  // The line break stays a plain newline in the HTML and is not turned into a tag.
  EXPECT_TRUE(html.contains("第一行 &lt;b&gt;&quot;甲&quot; &amp; 乙&lt;/b&gt;\n第二行"));
  EXPECT_TRUE(html.contains("<div class=\"org\">村（社区）</div>"));
  EXPECT_TRUE(html.contains("文号：JZ-2025-0003"));
  EXPECT_TRUE(html.contains("校验码 ABCDE-12345"));
  EXPECT_TRUE(html.contains("size:A4;margin:18mm"));
  EXPECT_FALSE(html.contains("<img"));
  EXPECT_FALSE(html.contains("onerror"));

  // The accepted addresses are base64 PNG, JPEG, WebP and GIF with some data after the comma. SVG
  // is refused although it is an image type, and so is a PNG prefix with nothing behind it.
  for (const auto& [url, ok] :
       std::vector<std::pair<QString, bool>>{{"data:image/png;base64,iVBORw0KGgo=", true},
                                             {"data:image/jpeg;base64,/9j/4AAQ", true},
                                             {"data:image/webp;base64,UklGRg==", true},
                                             {"data:image/gif;base64,R0lGOD", true},
                                             {"data:image/svg+xml;base64,PHN2Zz4=", false},
                                             {"data:text/html;base64,PGI+", false},
                                             {"javascript:alert(1)", false},
                                             {"data:image/png;base64,", false},
                                             {"", false}})
    EXPECT_EQ(client::is_seal_image(url), ok) << url.toStdString();
}

TEST(DocsFill, ResidentValuesGoToFieldsByKeyOrLabel) {
  // Chosen to need conversion: the birth date loses its time, the number 45 becomes text, and the
  // empty house address makes 住址 fall back to the actual address.
  const QJsonObject r{{"name", "张三"},
                      {"id_card", "430124198001011234"},
                      {"phone", "13800001111"},
                      {"birth_date", "1980-01-01 00:00:00"},
                      {"age", 45},
                      {"house_address", ""},
                      {"actual_address", "实住地"},
                      {"household_no", "H-1"},
                      {"group_name", "一组"},
                      {"relation", "户主"}};
  const std::vector<std::pair<QString, QString>> cases = {{"name", "张三"},
                                                          {"当事人", "张三"},
                                                          {"当事人姓名", "张三"},
                                                          {"当事人身份证号", "430124198001011234"},
                                                          {"身份证", "430124198001011234"},
                                                          {"手机号", "13800001111"},
                                                          {"生日", "1980-01-01"},
                                                          {"年龄", "45"},
                                                          {"住址", "实住地"},
                                                          {"address", "实住地"},
                                                          {"户号", "H-1"},
                                                          {"生产组", "一组"},
                                                          {"与户主关系", "户主"}};
  for (const auto& [name, value] : cases)
    EXPECT_EQ(client::resident_value(r, name).value_or("<none>"), value) << name.toStdString();
  EXPECT_FALSE(client::resident_value(r, "学历").has_value());  // no value
  EXPECT_FALSE(client::resident_value(r, "备注").has_value());  // not in the map
  // The key is unknown, so the label decides which value is used.
  EXPECT_EQ(client::resident_value_for_field(r, "xyz", "身份证号").value_or(""), "430124198001011234");
}

// The page in the main window of a small screen: every panel fits.
TEST_F(DocsPageTest, EveryPanelFitsAMainWindowOf1280By720) {
  // The main window makes its own documents page, and that one is measured here instead of the
  // fixture's.
  client::MainPage main(user, client::MainPage::Options{});
  main.resize(1280, 720);
  main.show();
  main.show_kind("docs");
  auto* docs = qobject_cast<DocsPage*>(main.page("docs"));
  ASSERT_NE(docs, nullptr);
  // Gives the event loop time to lay the window out; sizes read earlier would not be the final
  // ones.
  pump(100);
  for (const Mode m : {Mode::issue, Mode::compose, Mode::list, Mode::templates}) {
    docs->set_mode(m);
    pump(50);
    // If the page needed more room than the window gives it, the minimum hint would exceed its
    // actual size.
    const QSize need = docs->minimumSizeHint();
    EXPECT_LE(need.width(), docs->width()) << static_cast<int>(m);
    EXPECT_LE(need.height(), docs->height()) << static_cast<int>(m);
    for (auto* b : docs->findChildren<QPushButton*>()) {
      // Buttons of the panels not being shown are hidden and have no meaningful place in this
      // mode.
      if (!b->isVisible()) continue;
      // The buttons sit in nested containers, so their corners are mapped to the page's
      // coordinates before the comparison.
      EXPECT_TRUE(docs->rect().contains(QRect(b->mapTo(docs, QPoint(0, 0)), b->size())))
          << b->text().toStdString() << " in mode " << static_cast<int>(m);
    }
  }
}

}  // namespace
}  // namespace tamsu::testing
