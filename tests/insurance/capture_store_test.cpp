// The verification store over a file of its own in a temporary folder.
#include "insurance/capture_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/util/xlsx_reader.h"
#include "insurance/common/page_kinds.h"

namespace tamsu::insurance {
namespace {

QJsonObject insure_row(const QString& status, const QString& place = "长沙县") {
  return {{"险种名称", "城乡居民基本医疗保险"},
          {"人员类型", "普通居民"},
          {"人员参保状态", status},
          {"参保地", place},
          {"参保单位编号", "U001"},
          {"参保单位", "塔穗村委会"}};
}
QJsonObject fee_row(const QString& period, const QString& pay = "380") {
  return {{"费款所属期", period}, {"缴费状态", "已缴费"}, {"个人实缴金额", pay}, {"财政补助金额", "670"}};
}
QJsonObject national_row(const QString& status) {
  return {{"单位名称", "塔穗村委会"}, {"险种类型", "居民医保"}, {"参保状态", status}};
}

class CaptureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
  CaptureStore store{dir.path()};

  PersonFields person(const QString& idc, const QString& name = "张三", const QString& group = "一组") {
    return {"7", name, idc, group, "13800000000"};
  }
  std::string error_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const StoreError& e) {
      return e.what();
    }
    return "";
  }
  PersonSummary summary_of(const QString& idc) {
    for (const PersonSummary& p : store.list_persons())
      if (p.id_card == idc) return p;
    ADD_FAILURE() << "no person " << idc.toStdString();
    return {};
  }
};

TEST_F(CaptureStoreTest, OnlyNormalInsuranceRowsAreKeptAndACaptureAlwaysMarksThePersonCaptured) {
  QJsonObject pages{
      {"insure",
       QJsonArray{insure_row("暂停参保"), insure_row("正常参保（暂停待核）"), insure_row(" 正常 参保 "),
                  insure_row("参保中"), "not an object", QJsonObject{{"人员参保状态", ""}}}},
      {"resident_fee", QJsonArray{fee_row("2025"), fee_row("2026"), QJsonObject{{"无关", "x"}}}},
      {"national_insure", QJsonArray{national_row("暂停"), national_row("正常参保")}}};
  const CaptureResult r = store.save_capture_bundle(person("430124198001011234"), pages);
  EXPECT_EQ(r.counts.value("insure"), 1);
  EXPECT_EQ(r.counts.value("resident_fee"), 2);
  EXPECT_EQ(r.counts.value("national_insure"), 1);

  const PersonDetail d = store.get_person_detail(r.person_id);
  ASSERT_TRUE(d.found);
  EXPECT_EQ(d.person.value("status"), kCaptured);
  EXPECT_FALSE(d.person.value("captured_at").isEmpty());
  ASSERT_EQ(d.pages.value("insure").size(), 1);
  EXPECT_EQ(d.pages.value("insure")[0].values[2], "正常 参保");  // trimmed, inner blanks kept
  EXPECT_EQ(d.pages.value("resident_fee")[1].row_no, 1);

  // Everything suspended: no insurance rows, still captured.
  const CaptureResult all_suspended =
      store.save_capture_bundle(person("430124198001015678", "李四"),
                                {{"insure", QJsonArray{insure_row("暂停参保"), insure_row("暂停")}},
                                 {"resident_fee", QJsonArray{fee_row("2026")}}});
  EXPECT_EQ(all_suspended.counts.value("insure"), 0);
  EXPECT_EQ(all_suspended.counts.value("national_insure"), 0);
  EXPECT_EQ(summary_of("430124198001015678").status, kCaptured);
}

TEST_F(CaptureStoreTest, KeysWithBlanksAreMatchedOnlyWhenNoExactKeyGaveAValue) {
  const QJsonArray rows{
      QJsonObject{{"人员 参保状态", "正常参保"}, {"参 保地", "长沙"}},  // only blank-carrying keys
      QJsonObject{{"人员参保状态", "正常参保"}, {"参 保地", "不取"}},   // an exact key gave a value
      QJsonObject{{"人员 参保状态", "暂停参保"}, {"险种名称", ""}}};    // matched, then suspended
  const QList<QStringList> kept = normalize_rows("insure", rows);
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0][2], "正常参保");
  EXPECT_EQ(kept[0][3], "长沙");
  EXPECT_EQ(kept[1][3], "");

  // The stored JSON keeps the columns, non-ASCII as is, and the row number.
  const qint64 id = store.upsert_person(person("430124198001011234"));
  store.save_page_rows(id, "insure", rows);
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
  {
    db.setDatabaseName(store.db_path());
    ASSERT_TRUE(db.open());
    QSqlQuery q("SELECT row_json FROM yibao_insure_row ORDER BY row_no", db);
    ASSERT_TRUE(q.next());
    const QJsonObject o = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    EXPECT_EQ(o.value("_row_no").toString(), "0");
    EXPECT_EQ(o.value("参保地").toString(), "长沙");
    EXPECT_TRUE(q.value(0).toString().contains("参保地"));
    db.close();
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("peek");
}

TEST_F(CaptureStoreTest, ACaptureReplacesEveryPageAndMissingPagesAreEmptied) {
  const PersonFields p = person("430124198001011234");
  store.save_capture_bundle(
      p, {{"insure", QJsonArray{insure_row("正常参保")}},
          {"resident_fee", QJsonArray{fee_row("2025")}},
          {"national_insure", QJsonArray{national_row("正常参保"), national_row("正常")}}});
  EXPECT_EQ(summary_of(p.id_card).national_rows, 2);
  store.save_capture_bundle(
      p, {{"insure", QJsonArray{insure_row("正常参保", "浏阳")}}, {"national_insure", QJsonArray{}}});
  const PersonSummary s = summary_of(p.id_card);
  EXPECT_EQ(s.national_rows, 0);
  EXPECT_EQ(s.fee_rows, 0);
  EXPECT_EQ(s.insure_rows, 1);
  EXPECT_EQ(s.insure_place, "浏阳");
  EXPECT_EQ(store.list_persons().size(), 1);
}

TEST_F(CaptureStoreTest, UpsertKeysOnTheTrimmedNumberAndKeepsTheStatusUnlessGiven) {
  EXPECT_EQ(error_of([&] { store.upsert_person(person("  ")); }), "缺少身份证号");
  EXPECT_EQ(error_of([&] { store.save_capture_bundle(person(""), {}); }), "缺少身份证号");
  const qint64 id = store.upsert_person(person(" 430124198001011234 "));
  EXPECT_EQ(summary_of("430124198001011234").status, kPending);
  store.save_page_rows(id, "resident_fee", QJsonArray{fee_row("2026")});
  EXPECT_EQ(store.upsert_person({"", "张三丰", "430124198001011234", "", ""}), id);
  const PersonSummary s = summary_of("430124198001011234");
  EXPECT_EQ(s.status, kCaptured);
  EXPECT_EQ(s.name, "张三丰");
  EXPECT_EQ(s.group_name, "");  // replaced, empty when not given
  EXPECT_EQ(s.resident_id, "");
  store.upsert_person(person("430124198001011234"), "待查");
  EXPECT_EQ(summary_of("430124198001011234").status, kPending);
}

TEST_F(CaptureStoreTest, AnUnknownPageIsRefusedByName) {
  const qint64 id = store.upsert_person(person("430124198001011234"));
  EXPECT_EQ(error_of([&] { store.save_page_rows(id, "insure\"; DROP TABLE yibao_person; --", {}); }),
            "未知页签: insure\"; DROP TABLE yibao_person; --");
  EXPECT_EQ(store.list_persons().size(), 1);
}

TEST_F(CaptureStoreTest, TheListSearchesFiltersOrdersAndSummarises) {
  const qint64 a = store.upsert_person(person("430124198001010001", "王五", "一组"));
  store.save_capture_bundle(
      person("430124198001010002", "赵六", "二组"),
      {{"insure", QJsonArray{insure_row("正常参保", "长沙县"), insure_row("正常参保", "浏阳")}},
       {"resident_fee",
        QJsonArray{fee_row("2023", "280"), fee_row(""), fee_row("2024"), fee_row("2025"), fee_row("2026")}},
       {"national_insure", QJsonArray{national_row("正常参保")}}});
  store.upsert_person(person("430124198001010003", "王七", "二组"));
  store.upsert_person(person("430124198001010004", "钱八", "三组"), "其他");

  QStringList order;
  for (const PersonSummary& p : store.list_persons()) order << p.name;
  EXPECT_EQ(order, (QStringList{"王五", "王七", "赵六", "钱八"}));

  const PersonSummary s = summary_of("430124198001010002");
  EXPECT_EQ(s.insure_status, "正常参保");
  EXPECT_EQ(s.insure_place, "长沙县");
  EXPECT_EQ(s.person_type, "普通居民");
  EXPECT_EQ(s.fee_periods, "2023、2024");  // the first three rows, blanks left out
  EXPECT_EQ(s.personal_pay, "280");
  EXPECT_EQ(s.fiscal_sub, "670");
  EXPECT_EQ(s.national_status, "正常参保");
  EXPECT_EQ(s.national_unit, "塔穗村委会");
  EXPECT_EQ(s.insure_rows, 2);
  EXPECT_EQ(s.fee_rows, 5);
  EXPECT_EQ(s.national_rows, 1);
  EXPECT_EQ(summary_of("430124198001010001").insure_rows, 0);
  EXPECT_EQ(summary_of("430124198001010001").id, a);

  struct Case {
    QString q, status;
    int count;
  };
  for (const Case& c :
       {Case{"王", "", 2}, Case{"二组", "", 2}, Case{"0003", "", 1}, Case{" 王 ", "全部", 2},
        Case{"", "已收录", 1}, Case{"", " 待查 ", 2}, Case{"王", "已收录", 0}, Case{"%", "", 0}})
    EXPECT_EQ(store.list_persons(c.q, c.status).size(), c.count)
        << c.q.toStdString() << "/" << c.status.toStdString();
}

TEST_F(CaptureStoreTest, PreviewJoinsWhatIsThereAndCutsLongText) {
  PersonSummary p;
  p.insure_status = "正常参保";
  p.status = "已收录";
  EXPECT_EQ(page_preview(p), "正常参保；已收录");
  p.fee_periods = " 2026 ";
  p.note = "备注";
  EXPECT_EQ(page_preview(p), "正常参保；2026；备注；已收录");
  EXPECT_EQ(page_preview(p, 6), "正常参保；…");
  EXPECT_EQ(page_preview(PersonSummary{}), "");
}

TEST_F(CaptureStoreTest, PrefsFallBackToDefaultsAndAreWrittenIndentedByTwo) {
  EXPECT_EQ(store.load_prefs().query_url, default_query_url());
  EXPECT_TRUE(default_query_url().endsWith("/hsa-gw/#/corp/query/synthesize/personSynthesizeInfo"));
  EXPECT_EQ(store.load_prefs().auto_batch, 1);

  struct Case {
    const char* file;
    int batch;
  };
  for (const Case& c : {Case{"not json", 1}, Case{"[1,2]", 1}, Case{R"({"auto_batch": "7"})", 7},
                        Case{R"({"auto_batch": 500})", 100}, Case{R"({"auto_batch": 0})", 1},
                        Case{R"({"auto_batch": "x"})", 1}, Case{R"({"auto_batch": 5.8})", 5}}) {
    QFile f(store.prefs_path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.file);
    f.close();
    EXPECT_EQ(store.load_prefs().auto_batch, c.batch) << c.file;
  }

  store.save_prefs("  https://example.org/hsa-gw/#/x  ", QString("20"));
  store.save_prefs("   ", QString("abc"));  // keeps both
  store.save_prefs("", std::nullopt);
  EXPECT_EQ(store.load_prefs().query_url, "https://example.org/hsa-gw/#/x");
  EXPECT_EQ(store.load_prefs().auto_batch, 20);
  store.save_prefs("https://例子.中国/hsa-gw/", QString("300"));
  EXPECT_EQ(store.load_prefs().auto_batch, 100);
  QFile f(store.prefs_path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.contains("\n  \"auto_batch\": 100")) << text.toStdString();
  EXPECT_TRUE(text.contains("例子.中国")) << text.toStdString();
}

xlsx::Reader read_book(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return xlsx::Reader(ss.str());
}

TEST_F(CaptureStoreTest, ExportWritesTheOverviewThenThePagesWithTheChosenColumnsAsText) {
  const CaptureResult a = store.save_capture_bundle(
      person("430124198001010002", "赵六"),
      {{"insure", QJsonArray{insure_row("正常参保"), insure_row("正常参保", "=1+1")}},
       {"resident_fee", QJsonArray{fee_row("2026")}}});
  const qint64 b = store.upsert_person(person("430124198001010003", "王七", "二组"));
  const QString path = dir.filePath("out.xlsx");

  store.export_selected({b, 99999, a.person_id}, {}, {}, path);
  {
    const xlsx::Reader book = read_book(path);
    ASSERT_EQ(book.sheets().size(), 4u);
    EXPECT_EQ(book.sheets()[0].name, "人员总览");
    EXPECT_EQ(book.sheets()[1].name, "参保信息");
    EXPECT_EQ(book.sheets()[2].name, "居民缴费信息");
    EXPECT_EQ(book.sheets()[3].name, "全国参保信息");
    const xlsx::Sheet overview = book.read_sheet(0);
    EXPECT_EQ(overview.row_count(), 3u);  // the unknown id is skipped
    EXPECT_EQ(overview.at(1, 0).value, "王七");
    EXPECT_EQ(overview.at(2, 6).type, xlsx::CellType::Text);
    EXPECT_EQ(overview.at(2, 6).value, "2");
    const xlsx::Sheet insure = book.read_sheet(1);
    EXPECT_EQ(insure.column_count(), 3u + 8u);
    EXPECT_EQ(insure.row_count(), 1u + 1u + 2u);  // 王七's empty line, then 赵六's two rows
    EXPECT_EQ(insure.at(1, 0).value, "王七");
    EXPECT_TRUE(insure.at(1, 3).empty());
    EXPECT_EQ(insure.at(3, 6).type, xlsx::CellType::Text);
    EXPECT_EQ(insure.at(3, 6).value, "=1+1");
  }

  store.export_selected({a.person_id}, {"national_insure", "bogus", "insure"},
                        {{"insure", {"参保地", "不是列", "险种名称"}}, {"national_insure", {"不是列"}}},
                        path);
  const xlsx::Reader book = read_book(path);
  ASSERT_EQ(book.sheets().size(), 3u);
  EXPECT_EQ(book.sheets()[1].name, "全国参保信息");
  EXPECT_EQ(book.read_sheet(1).column_count(), 3u + 9u);  // none of the asked columns: all of them
  const xlsx::Sheet insure = book.read_sheet(2);
  ASSERT_EQ(insure.column_count(), 5u);
  EXPECT_EQ(insure.at(0, 3).value, "参保地");
  EXPECT_EQ(insure.at(0, 4).value, "险种名称");
  EXPECT_EQ(insure.at(1, 3).value, "长沙县");
}

TEST_F(CaptureStoreTest, ThePersonsRowsGoWithThePerson) {
  const CaptureResult r = store.save_capture_bundle(person("430124198001010002"),
                                                    {{"insure", QJsonArray{insure_row("正常参保")}}});
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "delete");
  {
    db.setDatabaseName(store.db_path());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("PRAGMA foreign_keys=ON"));
    ASSERT_TRUE(q.exec("DELETE FROM yibao_person WHERE id = " + QString::number(r.person_id)));
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM yibao_insure_row"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    db.close();
  }
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("delete");
}

TEST_F(CaptureStoreTest, CapturesFromSeveralThreadsAllLand) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        try {
          store.save_capture_bundle(person(QString("43012419800101%1%2").arg(t).arg(i, 3, 10, QChar('0'))),
                                    {{"resident_fee", QJsonArray{fee_row("2026")}}});
          store.list_persons();
        } catch (const StoreError&) {
          ++failures;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(store.list_persons("", "已收录").size(), 60);
}

}  // namespace
}  // namespace tamsu::insurance
