// The verification tab against a real service, with the browser host played
// by an in-process stand-in.
#include "insurance/verification_tab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "api/util/xlsx_reader.h"
#include "tests/client/support/form_harness.h"
#include "tests/client/support/page_harness.h"
#include "tests/insurance/support/stand_in_host.h"

namespace tamsu::testing {
namespace {

using insurance::CaptureStore;
using insurance::VerificationTab;

QJsonObject pages_normal() {
  return {{"insure", QJsonArray{QJsonObject{
                         {"人员参保状态", "正常参保"}, {"参保地", "长沙县"}, {"险种名称", "居民医保"}}}},
          {"resident_fee", QJsonArray{QJsonObject{{"费款所属期", "2026"}, {"个人实缴金额", "380"}}}},
          {"national_insure", QJsonArray{}}};
}

class VerificationTabTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    household_id =
        created(service.post("/api/households", {{"household_no", "Y-1"}, {"head_name", "甲"}}, token));
  }
  void TearDown() override {
    tab.reset();
    FormTest::TearDown();
  }

  // A resident with the n-th test number (none for n < 0).
  QString resident(const std::string& name, int n) {
    json body{{"name", name}, {"household_id", household_id}, {"relation", "户主"}, {"gender", "男"}};
    if (n >= 0) body["id_card"] = valid_id_card(n);
    created(service.post("/api/residents", body, token));
    return n >= 0 ? QString::fromStdString(valid_id_card(n)) : QString();
  }
  VerificationTab& open_tab() {
    host = new StandInHost;
    tab = std::make_unique<VerificationTab>(*ws, host, CaptureStore(folder.path()));
    tab->pacing = {.open_ms = 5, .query_ms = 5, .next_ms = 5, .person_ms = 90000};
    tab->resize(1400, 800);
    tab->show();
    reload();
    return *tab;
  }
  void reload() {
    int seen = 0;
    auto c = QObject::connect(tab.get(), &VerificationTab::loaded, [&] { ++seen; });
    tab->on_shown();
    EXPECT_TRUE(wait_until([&] { return seen > 0; }));
    QObject::disconnect(c);
  }
  void select(const QString& name) {
    auto* model = tab->table()->model();
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 0).data().toString() == name) return select_rows(tab->table(), {r});
    ADD_FAILURE() << "no row " << name.toStdString();
  }
  QComboBox* combo(const char* name) { return tab->findChild<QComboBox*>(name); }
  bool summary_ends(const QString& tail, int timeout_ms = 10000) {
    return wait_until([&] { return tab->summary().endsWith(tail); }, timeout_ms);
  }
  QString status_of(const QString& id_card) {
    for (const auto& p : CaptureStore(folder.path()).list_persons())
      if (p.id_card == id_card) return p.status;
    return "";
  }

  QTemporaryDir folder;
  std::int64_t household_id = 0;
  StandInHost* host = nullptr;
  std::unique_ptr<VerificationTab> tab;
};

TEST_F(VerificationTabTest, TheListJoinsResidentsWithTheStoreAndCountsByStatus) {
  const QString a = resident("张一", 1);
  resident("张二", 2);
  CaptureStore(folder.path()).save_capture_bundle({"", "张一", a, "", ""}, pages_normal());
  open_tab();
  ASSERT_EQ(tab->rows().size(), 2);
  EXPECT_EQ(tab->summary(), "显示 2/2 · 待查 1 · 已收录 1");
  const auto* model = tab->table()->model();
  EXPECT_EQ(model->columnCount(), 12);
  EXPECT_EQ(model->headerData(11, Qt::Horizontal).toString(), "摘要");
  combo("status_filter")->setCurrentText("已收录");
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0, 3).data().toString(), "正常参保");
  EXPECT_EQ(model->index(0, 6).data().toString(), "2026");
  EXPECT_EQ(model->index(0, 11).data().toString(), "正常参保；2026；已收录");
  EXPECT_EQ(tab->summary(), "显示 1/2 · 待查 1 · 已收录 1");
}

TEST_F(VerificationTabTest, TheListReachesEveryResidentBeyondOnePage) {
  for (int i = 0; i < 305; ++i) resident("人" + std::to_string(i), i);
  open_tab();
  EXPECT_EQ(tab->rows().size(), 305);
}

TEST_F(VerificationTabTest, ABatchOfThreeWithTwoPendingStoresBothThenSaysSo) {
  const QString a = resident("张一", 1), b = resident("张二", 2), c = resident("张三", 3);
  CaptureStore(folder.path()).save_capture_bundle({"", "张三", c, "", ""}, pages_normal());
  open_tab();
  host->people = {{a, pages_normal()}, {b, pages_normal()}};
  combo("batch_size")->setCurrentText("3");
  combo("status_filter")->setCurrentText("已收录");
  press(*tab, "start_batch");
  EXPECT_TRUE(summary_ends("｜待查已空，本批实际完成 2 人"));
  EXPECT_EQ(host->queries, (QStringList{a, b}));
  EXPECT_EQ(status_of(a), "已收录");
  EXPECT_EQ(status_of(b), "已收录");
  EXPECT_EQ(combo("status_filter")->currentText(), "全部状态");  // the filter let the pending rows back in
  EXPECT_EQ(CaptureStore(folder.path()).load_prefs().auto_batch, 3);
}

TEST_F(VerificationTabTest, StopLetsTheCaptureUnderWayLandAndGoesNoFurther) {
  const QString a = resident("张一", 1);
  resident("张二", 2);
  resident("张三", 3);
  open_tab();
  host->people = {{a, pages_normal()}};
  host->hold = true;
  combo("batch_size")->setCurrentText("3");
  press(*tab, "start_batch");
  ASSERT_TRUE(wait_until([&] { return host->queries.size() == 1; }));
  press(*tab, "stop");
  EXPECT_TRUE(tab->summary().endsWith("｜已请求停止（当前人收完后不再下一位）"));
  host->play(a);
  EXPECT_TRUE(summary_ends("｜已收录「张一」参保1行·缴费1行·全国0行（已停止） · 本批 1/3"));
  pump(100);
  EXPECT_EQ(host->queries.size(), 1);
  EXPECT_EQ(status_of(a), "已收录");
}

TEST_F(VerificationTabTest, APendingResidentWithoutANumberHaltsTheBatch) {
  resident("无证", -1);
  resident("张二", 2);
  open_tab();
  combo("batch_size")->setCurrentText("3");
  press(*tab, "start_batch");
  EXPECT_TRUE(ui.wait_messages(1));
  EXPECT_EQ(ui.last("warning"), "无身份证号");
  pump(100);
  EXPECT_TRUE(host->queries.isEmpty());
}

TEST_F(VerificationTabTest, APersonWhoNeverAnswersIsSkippedAndTheBatchGoesOn) {
  const QString a = resident("张一", 1), b = resident("张二", 2);
  open_tab();
  tab->pacing.person_ms = 200;
  host->people = {{b, pages_normal()}};
  host->hold = true;
  combo("batch_size")->setCurrentText("3");
  press(*tab, "start_batch");
  ASSERT_TRUE(wait_until([&] { return host->queries.size() == 1; }));
  host->hold = false;  // the next person answers
  EXPECT_TRUE(wait_until([&] { return host->queries.size() == 2; }));
  EXPECT_EQ(host->queries, (QStringList{a, b}));
  EXPECT_TRUE(summary_ends("｜待查已空，本批实际完成 1 人"));
  EXPECT_EQ(tab->row(tab->rows()[0].id)->note, "查询超时（0 秒），已跳过");
  EXPECT_EQ(status_of(a), "");
}

TEST_F(VerificationTabTest, ACaptureIsStoredForThePersonQueriedAndAManualOneForTheSelectedRow) {
  const QString a = resident("张一", 1), b = resident("张二", 2);
  open_tab();
  host->people = {{a, pages_normal()}, {b, pages_normal()}};
  host->hold = true;
  select("张一");
  press(*tab, "query_selected");
  ASSERT_TRUE(wait_until([&] { return host->queries == QStringList{a}; }));
  select("张二");  // the user looks at another row meanwhile
  host->play(a);
  EXPECT_TRUE(summary_ends("｜已收录「张一」参保1行·缴费1行·全国0行（停住）"));
  EXPECT_EQ(status_of(a), "已收录");
  EXPECT_EQ(status_of(b), "");

  select("张二");
  host->play("", a);  // a press of the site's own button
  EXPECT_TRUE(summary_ends("｜已收录「张二」参保1行·缴费1行·全国0行（停住）"));
  EXPECT_EQ(status_of(b), "已收录");
}

TEST_F(VerificationTabTest, WithoutTheEmbeddedBrowserTheNumberIsCopied) {
  const QString a = resident("张一", 1);
  open_tab();
  host->start_error = "内嵌宿主进程已退出（code=2）";
  select("张一");
  press(*tab, "query_selected");
  ASSERT_TRUE(ui.wait_messages(2));
  EXPECT_TRUE(ui.has_title("内嵌失败"));
  EXPECT_EQ(ui.clipboard, a);
  EXPECT_EQ(ui.last("warning"),
            "内嵌未就绪，已复制身份证：张一 " + a + "\n请先点「打开医保网站」登录后，再点「查询并收录」。");
}

TEST_F(VerificationTabTest, TheSiteOpensEmbeddedOrOutsideOverHttpsOnly) {
  resident("张一", 1);
  CaptureStore(folder.path()).save_prefs("https://example.org/hsa-gw/#/corp/query", std::nullopt);
  open_tab();
  press(*tab, "open_site");
  ASSERT_TRUE(wait_until([&] { return !host->loaded_urls.isEmpty(); }));
  EXPECT_EQ(host->loaded_urls.first(), "https://example.org/hsa-gw/#/corp/query");
  press(*tab, "open_outside");
  ASSERT_EQ(ui.opened_urls.size(), 1u);
  EXPECT_EQ(ui.opened_urls[0].toString(), "https://example.org/hsa-gw/#/corp/query");

  CaptureStore(folder.path()).save_prefs("http://example.org/hsa-gw/", std::nullopt);
  press(*tab, "open_outside");
  EXPECT_EQ(ui.opened_urls.size(), 1u);
  EXPECT_TRUE(ui.has_title("打开失败"));
}

xlsx::Reader read_book(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return xlsx::Reader(ss.str());
}

TEST_F(VerificationTabTest, ExportWritesTheTickedPagesAndColumnsOnly) {
  const QString a = resident("张一", 1);
  resident("张二", 2);
  CaptureStore(folder.path()).save_capture_bundle({"", "张一", a, "", ""}, pages_normal());
  open_tab();
  press(*tab, "export");
  EXPECT_EQ(ui.last("info"), "请先勾选/选中要导出的人员");
  select("张二");
  press(*tab, "export");
  EXPECT_EQ(ui.last("info"), "选中人员尚无收录数据，请先查询收录后再导出");

  select("张一");
  press(*tab, "export");
  QDialog* d = dialog_titled("导出医保收录");
  ASSERT_NE(d, nullptr);
  for (const char* name : {"page_resident_fee", "page_national_insure"})
    field<QCheckBox>(d, name)->setChecked(false);
  for (const char* col : {"险种名称", "人员类型", "参保开始时间", "暂停参保时间", "参保单位编号", "参保单位"})
    field<QCheckBox>(d, QString("column_insure_") + col)->setChecked(false);
  const QString path = folder.filePath("out.xlsx");
  ui.save_names.push_back(path);
  field<QPushButton>(d, "export_go")->click();
  EXPECT_EQ(ui.last("info"), "已导出：\n" + path);
  const xlsx::Reader book = read_book(path);
  ASSERT_EQ(book.sheets().size(), 2u);
  const xlsx::Sheet sheet = book.read_sheet(1);
  ASSERT_EQ(sheet.column_count(), 5u);
  EXPECT_EQ(sheet.at(0, 3).value, "人员参保状态");
  EXPECT_EQ(sheet.at(0, 4).value, "参保地");
  EXPECT_EQ(sheet.at(1, 4).value, "长沙县");
}

TEST_F(VerificationTabTest, TheDetailWindowShowsThePagesOrSaysWhyNot) {
  const QString a = resident("张一", 1);
  const QString b = resident("张二", 2);
  CaptureStore(folder.path()).save_capture_bundle({"", "张一", a, "", ""}, pages_normal());
  CaptureStore(folder.path()).save_capture_bundle({"", "张二", b, "", ""}, {});
  resident("张三", 3);
  open_tab();
  select("张三");
  press(*tab, "detail");
  EXPECT_EQ(ui.last("info"), "张三 尚未收录医保查询结果。\n请到「湘医保核对」加载名单后查询收录。");

  select("张一");
  open_row(tab->table(), tab->table()->selectionModel()->selectedRows().first().row());
  QDialog* d = dialog_titled("医保收录明细 · 张一 " + a);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->findChild<QLabel*>("detail_header")->text().contains("状态：已收录"));
  EXPECT_EQ(d->findChild<QTableWidget*>("detail_insure")->rowCount(), 1);
  EXPECT_EQ(d->findChild<QLabel*>("detail_note"), nullptr);
  d->close();

  select("张二");
  press(*tab, "detail");
  d = dialog_titled("医保收录明细 · 张二 " + b);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QLabel*>("detail_note")->text(),
            "已收录此人，但三页均无「正常参保」行（可能全部为暂停）。");
}

TEST_F(VerificationTabTest, CopyTakesTheNumberOfTheSelectedRow) {
  const QString a = resident("张一", 1);
  open_tab();
  press(*tab, "copy_id");
  EXPECT_EQ(ui.last("info"), "请先选中一行");
  select("张一");
  press(*tab, "copy_id");
  EXPECT_EQ(ui.clipboard, a);
  EXPECT_TRUE(ui.has_title("已复制"));
}

TEST_F(VerificationTabTest, ALargeBatchAsksFirst) {
  resident("张一", 1);
  open_tab();
  combo("batch_size")->setCurrentText("20");
  ui.answers.push_back(client::UiPort::Answer::no);
  press(*tab, "start_batch");
  ASSERT_TRUE(ui.wait_messages(1));
  EXPECT_TRUE(ui.messages[0].text.startsWith("本批将自动查询 20 人。\n\n"));
  pump(50);
  EXPECT_TRUE(host->queries.isEmpty());
}

TEST_F(VerificationTabTest, TheBrowserShowsOnlyWhileTheTabIsShown) {
  resident("张一", 1);
  open_tab();
  press(*tab, "open_site");
  ASSERT_TRUE(wait_until([&] { return host->alive() && host->visible; }));
  tab->hide();
  EXPECT_FALSE(host->visible);
  tab->show();
  EXPECT_TRUE(host->visible);
}

TEST_F(VerificationTabTest, TheWindows7EditionShowsOnlyItsNotice) {
  qputenv("TAMSU_WIN7", " Yes ");
  auto* stand_in = new StandInHost;
  VerificationTab win7(*ws, stand_in, CaptureStore(folder.path()));
  qunsetenv("TAMSU_WIN7");
  ASSERT_NE(win7.findChild<QLabel*>("win7_notice"), nullptr);
  EXPECT_EQ(win7.findChild<QLabel*>("win7_notice")->text(),
            "Win7 版不含湘医保核对。请使用 Win10/11 标准版。");
  EXPECT_EQ(win7.findChild<QPushButton*>("open_site"), nullptr);
  win7.on_shown();  // nothing to load
  EXPECT_EQ(stand_in->parent(), &win7);
}

}  // namespace
}  // namespace tamsu::testing
