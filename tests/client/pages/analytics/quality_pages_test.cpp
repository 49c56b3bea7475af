// The duplicate finder and the data check-up against a real service: their
// rows and summary lines, and every finding opening the record it is about
// (a household's dossier, a resident's card, an archive's page).
#include <gtest/gtest.h>

#include "api/db/connection.h"
#include "client/lists/list_model.h"
#include "client/lists/list_table.h"
#include "client/pages/analytics/quality_lists.h"
#include "client/pages/analytics/scan_page.h"
#include "tests/client/support/page_harness.h"

namespace tamsu::testing {
namespace {

using client::ScanPage;

// Drives the two scan pages, the check-up and the duplicate finder, from the button press to the
// record a finding opens. Each test writes its rows straight into the service's database, builds a
// page over the stub workspace, scans, and reads the model and the summary. Opening a row leaves
// its trace in the lists of the workspace, which all the pages of a test share.
class QualityPages : public FormTest {
 protected:
  // Goes past the service's own endpoints, so a test can store rows in just the faulty state a
  // scan must find. Returns the id of the new row for later comparison.
  std::int64_t insert(const std::string& sql, const db::Params& args) {
    return db::write(service.db(), [&](db::Connection& c) { return c.exec(sql, args).lastrowid; });
  }
  std::int64_t household(const std::string& no, const std::string& head) {
    return insert("INSERT INTO households (household_no, head_name) VALUES (%s, %s)", {no, head});
  }
  // The household and the birth date are db::Value so that nullptr can be stored as NULL: a
  // resident in no household, or one with no birth date.
  std::int64_t resident(const std::string& name, const db::Value& household_id, const std::string& relation,
                        const std::string& id_card, const db::Value& birth = nullptr) {
    return insert(
        "INSERT INTO residents (name, household_id, relation, id_card, birth_date) VALUES (%s, %s, %s, %s, "
        "%s)",
        {name, household_id, relation, id_card, birth});
  }

  // The cast is unchecked, so only a factory that really builds a ScanPage may be passed. The
  // caller owns the page returned.
  std::unique_ptr<ScanPage> page(client::Page* (*make)(const client::PageContext&)) {
    client::PageContext context{*ws, nullptr, {}, {}};
    auto* p = static_cast<ScanPage*>(make(context));
    p->resize(1200, 700);
    return std::unique_ptr<ScanPage>(p);
  }
  // The press is handed to wait_for as its start action, so the wait covers the scan from its
  // beginning. False means that the scanned signal did not come.
  static bool scan(ScanPage& p) {
    return wait_for(&p, &ScanPage::scanned, [&] { press(p, "scan"); });
  }
  // The first row of that type label (-1 when none).
  static int row_of(const ScanPage& p, const QString& label) {
    for (int r = 0; r < p.model()->rowCount(); ++r)
      if (p.model()->index(r, 1).data().toString() == label) return r;
    return -1;
  }

  // Double-clicks the row and returns what the workspace was asked for.
  struct Opened {
    QStringList shown;
    QList<qint64> dossiers, cards;
  };
  Opened open(ScanPage& p, int row) {
    // The workspace keeps adding to these lists, so without clearing them the second case of a
    // loop would still see the "households" of the first.
    ws->shown.clear();
    ws->dossiers.clear();
    ws->cards.clear();
    EXPECT_GE(row, 0);
    // EXPECT_GE does not stop the test, so this check keeps a missing row (-1) from being clicked;
    // the lists then come back empty.
    if (row >= 0) open_row(p.table(), row);
    return {ws->shown, ws->dossiers, ws->cards};
  }
};

// One fault of each kind is planted. The line lists five kinds with one each but speaks of 3
// problems: the missing head, the resident without a household and the unlinked veteran.
TEST_F(QualityPages, EveryCheckupIssueOpensItsRecord) {
  const auto headless = household("0101", "");
  resident("李子", headless, "子", valid_id_card(1));
  const auto two_heads = household("0102", "甲");
  const auto first_head = resident("甲", two_heads, "户主", valid_id_card(2));
  resident("甲", two_heads, "户主", valid_id_card(3));
  const auto checked = household("0103", "丙");
  std::string wrong = valid_id_card(4);
  // Changes only the last character, and to a different one in every case: '0' becomes '1',
  // anything else, an 'X' too, becomes '0'.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const auto bad_check = resident("丙", checked, "户主", wrong);
  const auto orphan = resident("无户", nullptr, "", valid_id_card(5));
  // A veteran tied to no resident has neither card nor dossier, so its finding is expected to open
  // just the veterans list.
  insert("INSERT INTO veterans (name) VALUES ('老兵')", {});

  auto p = page(client::make_checkup_page);
  EXPECT_EQ(p->summary().toStdString(), "点击「开始体检」检查数据完整性");
  ASSERT_TRUE(scan(*p));

  struct Case {
    QString label;
    QStringList shown;
    QList<qint64> dossiers, cards;
  };
  const Case cases[] = {
      {"缺户主", {"households"}, {headless}, {}},
      {"未挂户", {"residents"}, {}, {orphan}},
      {"身份证校验位不符", {"residents"}, {}, {bad_check}},
      {"家庭关系矛盾", {"residents"}, {}, {first_head}},
      {"专项未关联", {"veterans"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label.toStdString());
    const Opened o = open(*p, row_of(*p, c.label));
    EXPECT_EQ(o.shown, c.shown);
    // As standard vectors: Qt compares two empty lists through null pointers.
    EXPECT_EQ(std::vector<qint64>(o.dossiers.begin(), o.dossiers.end()),
              std::vector<qint64>(c.dossiers.begin(), c.dossiers.end()));
    EXPECT_EQ(std::vector<qint64>(o.cards.begin(), o.cards.end()),
              std::vector<qint64>(c.cards.begin(), c.cards.end()));
  }
  // A finding names its record as a person knows it, never by its code.
  const std::pair<const char*, const char*> records[] = {
      {"身份证校验位不符", "居民 丙"}, {"缺户主", "户籍户 0101"}, {"专项未关联", "军人 老兵"}};
  for (const auto& [type, record] : records)
    EXPECT_EQ(p->model()->index(row_of(*p, type), 3).data().toString().toStdString(), record) << type;
  // The check character and the family records inform only: they leave the
  // score alone but are counted in the line.
  EXPECT_EQ(p->summary().toStdString(),
            "健康分 94　问题 3 项　缺户主 1　未挂户 1　专项未关联 1　身份证校验位不符 1　家庭关系矛盾 1");
}

TEST_F(QualityPages, CheckupOfACleanRegistrySaysSo) {
  // The head name is as empty as in the household 0101 above, but that one has a resident in it
  // and is reported.
  household("0201", "");  // no member: nothing to find
  auto p = page(client::make_checkup_page);
  ASSERT_TRUE(scan(*p));
  EXPECT_EQ(p->model()->rowCount(), 0);
  EXPECT_EQ(p->summary().toStdString(), "数据较完整");
}

// The 张三 pair shares one identity card, the 王五 pair only a name and a birth date, so each pair
// must be found by a different rule.
TEST_F(QualityPages, DuplicateGroupsOpenTheHouseholdOrThePerson) {
  const auto home = household("0301", "张三");
  const auto a = resident("张三", home, "户主", valid_id_card(7));
  const auto b = resident("张三", home, "子", valid_id_card(7));
  const auto c = resident("王五", nullptr, "", valid_id_card(8), "1990-02-03");
  resident("王五", nullptr, "", valid_id_card(9), "1990-02-03");

  auto p = page(client::make_duplicates_page);
  EXPECT_EQ(p->summary().toStdString(), "点击「开始扫描」查找疑似同一人");
  ASSERT_TRUE(scan(*p));
  ASSERT_EQ(p->model()->rowCount(), 2);
  EXPECT_EQ(p->summary().toStdString(), "共 2 组　身份证完全相同 1　同名同生日 1");
  const int same = row_of(*p, "身份证完全相同");
  EXPECT_EQ(p->model()->index(same, 0).data().toString(), "1");
  EXPECT_EQ(p->model()->index(same, 3).data().toString(), "张三、张三");
  // The ids of the group stand in one cell in the order of insertion, joined by a comma without a
  // space.
  EXPECT_EQ(p->model()->index(same, 4).data().toString(), QString("%1,%2").arg(a).arg(b));

  // Both 张三 belong to the same household, so its dossier opens. The 王五 pair has none, and the card
  // of the first of the two opens instead.
  Opened o = open(*p, same);
  EXPECT_EQ(o.shown, QStringList{"households"});
  EXPECT_EQ(o.dossiers, QList<qint64>{home});
  o = open(*p, row_of(*p, "同名同生日"));
  EXPECT_EQ(o.shown, QStringList{"residents"});
  EXPECT_EQ(o.cards, QList<qint64>{c});
}

TEST_F(QualityPages, NoDuplicatesSaysSoAndAFailedScanSaysWhy) {
  resident("独一", nullptr, "", valid_id_card(10));
  auto p = page(client::make_duplicates_page);
  ASSERT_TRUE(scan(*p));
  EXPECT_EQ(p->summary().toStdString(), "未发现疑似重复");

  // Without its token the next request is refused, which makes the second scan fail.
  client::api().token.clear();
  press(*p, "scan");
  // Checked before the reply is waited for: the button is locked while a scan runs, and the
  // failure must unlock it again.
  EXPECT_FALSE(button_named(*p, "scan")->isEnabled());
  ASSERT_TRUE(ui.wait_messages(1));
  EXPECT_EQ(ui.messages[0].title, "错误");
  EXPECT_TRUE(button_named(*p, "scan")->isEnabled());
  // A failed scan leaves the line of the last good one in place.
  EXPECT_EQ(p->summary().toStdString(), "未发现疑似重复");
}

}  // namespace
}  // namespace tamsu::testing
