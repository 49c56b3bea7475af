// The layout rules and texts of resident cards and dossiers, as plain
// functions: window sizes in, widths, columns and lines out.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "client/pages/household/card_layout.h"
#include "client/pages/household/card_texts.h"

namespace tamsu::testing {
namespace {

using namespace tamsu::client;

TEST(CardLayout, WindowSizesGiveOwnCardBoxAndGridShapes) {
  // The own card's width follows the window from 400 px on.
  struct OwnCase {
    int window;
    std::optional<int> own;
  };
  for (const OwnCase& c : std::vector<OwnCase>{
           {1000, 320}, {399, std::nullopt}, {400, 300}, {900, 300}, {1100, 352}, {1600, 400}})
    EXPECT_EQ(own_card_width(c.window), c.own) << c.window;

  // The box: columns and their width from the width left for it (or from
  // the window's when that cannot be read yet).
  struct BoxCase {
    int right, window, own;
    int columns, column_width;  // 0 columns: no flow
  };
  for (const BoxCase& c : std::vector<BoxCase>{
           {600, 1000, 320, 2, 284},  // the edge case: two columns of 284
           {700, 1200, 384, 3, 220},  // three from 700 px
           {699, 1200, 384, 2, 333},  //
           {440, 900, 300, 2, 204},   // two from 440 px
           {439, 900, 300, 1, 380},   // one column, never wider than 380
           {200, 900, 300, 1, 180},   // never narrower than 180
           {-1, 1000, 320, 2, 294},   // unread: window − own − 60 = 620
           {-1, -1, -1, 2, 284},      // nothing readable: 600
           {100, 1000, -1, 2, 284},   // own unknown counts 340: 600
           {-1, 520, 320, 0, 0},      // 140 px is too little
       }) {
    BoxInput in;
    in.requested_height = 400;
    in.right_width = c.right;
    in.window_width = c.window;
    in.own_width = c.own;
    const auto flow = plan_box_flow(in);
    if (c.columns == 0) {
      EXPECT_FALSE(flow) << c.right << " " << c.window;
      continue;
    }
    ASSERT_TRUE(flow) << c.right << " " << c.window;
    EXPECT_EQ(flow->columns, c.columns) << c.right << " " << c.window;
    EXPECT_EQ(flow->column_width, c.column_width) << c.right << " " << c.window;
    EXPECT_EQ(flow->height, 400);
    EXPECT_EQ(flow->column_height, 372);
  }

  // The box is as tall as the own card's requested height, its current one
  // when that cannot be read, and 360 for anything under 120.
  BoxInput in;
  in.right_width = 600;
  in.requested_height = -1;
  in.current_height = 500;
  EXPECT_EQ(plan_box_flow(in)->height, 500);
  in.current_height = 119;
  EXPECT_EQ(plan_box_flow(in)->height, 360);
  in.requested_height = 90;
  EXPECT_EQ(plan_box_flow(in)->column_height, 332);

  // The grid's columns and card width.
  struct GridCase {
    int host, window;
    int columns, card;  // 0 columns: no layout
  };
  for (const GridCase& c : std::vector<GridCase>{
           {1200, -1, 4, 290},  // the edge case: (1200 − 40) // 4
           {600, -1, 2, 288},
           {567, -1, 1, 400},   // one column, at most 400 wide
           {2000, -1, 4, 400},  // never more than four
           {30, 1000, 3, 296},  // host not laid out yet: window − 80
           {30, 200, 1, 280},   // but at least 280
           {30, -1, 0, 0},
       }) {
    const auto g = plan_grid(c.host, c.window);
    if (c.columns == 0) {
      EXPECT_FALSE(g) << c.host;
      continue;
    }
    ASSERT_TRUE(g) << c.host;
    EXPECT_EQ(g->columns, c.columns) << c.host << " " << c.window;
    EXPECT_EQ(g->card_width, c.card) << c.host << " " << c.window;
  }
  EXPECT_TRUE(grid_needs_layout(std::nullopt, {4, 290}));
  EXPECT_FALSE(grid_needs_layout(GridShape{4, 290}, {4, 298}));
  EXPECT_TRUE(grid_needs_layout(GridShape{4, 290}, {4, 299}));
  EXPECT_TRUE(grid_needs_layout(GridShape{4, 290}, {3, 290}));

  // Windows ask for 92 % × 90 % of a main page of at least 1100 × 700.
  EXPECT_EQ(card_window_size({1366, 768}), QSize(1256, 691));
  EXPECT_EQ(card_window_size({800, 600}), QSize(1012, 630));
  EXPECT_EQ(card_window_size({}), QSize(1177, 702));
}

TEST(CardLayout, ChunksFillEachColumnAndTheLastTakesTheRest) {
  // An own card 400 px high: 12 chunks of 30 px per column ((400 − 28) / 30).
  const QList<int> forty(40, kChunkHeight);
  const QList<int> cols = flow_chunks(forty, 3, 372);
  EXPECT_EQ(cols.count(0), 12);
  EXPECT_EQ(cols.count(1), 12);
  EXPECT_EQ(cols.count(2), 16);
  EXPECT_TRUE(std::is_sorted(cols.begin(), cols.end()));
  // One column takes everything; a chunk taller than a column still goes in
  // the empty column it meets.
  EXPECT_EQ(flow_chunks(forty, 1, 372), QList<int>(40, 0));
  EXPECT_EQ(flow_chunks({500, 30, 30}, 2, 372), (QList<int>{0, 1, 1}));
  EXPECT_EQ(flow_chunks({}, 3, 372), QList<int>{});
}

TEST(CardTexts, RelationLabelsByLinkOrByGroupAndGender) {
  const auto rel = [](const char* relation, const char* gender) {
    QJsonObject o{{"gender", gender}};
    if (*relation) o["link_relation"] = relation;
    return o;
  };
  struct Case {
    const char* relation;
    const char* gender;
    const char* group;
    const char* label;
  };
  for (const Case& c : std::vector<Case>{
           {"孙", "男", "孙子女", "孙子女"},
           {"", "女", "配偶", "妻子"},
           {"", "男", "配偶", "丈夫"},
           {"", "", "父母", "父母"},
           {"", "女", "子女", "女儿"},
           {"", "男", "兄弟姐妹", "兄弟"},
           {"", "女", "孙子女", "孙女"},
           {"", "男", "其他", "其他"},
           {"", "男", "", "亲属"},
           {"父", "", "父母", "父亲"},
           {"妻", "", "配偶", "妻子"},
           {"外孙女", "", "孙子女", "外孙女"},
           {"儿媳", "女", "其他", "儿媳"},
       })
    EXPECT_EQ(relation_label(rel(c.relation, c.gender), c.group), c.label) << c.relation << c.group;

  // Fathers before mothers before the rest; otherwise the service's order.
  const QJsonArray parents{QJsonObject{{"name", "继母"}, {"link_relation", "继母"}},
                           QJsonObject{{"name", "母"}, {"link_relation", "母"}},
                           QJsonObject{{"name", "父"}, {"gender", "男"}}};
  QStringList order;
  for (const QJsonObject& p : ordered_relatives(parents, "父母")) order << p["name"].toString();
  EXPECT_EQ(order, (QStringList{"父", "母", "继母"}));
  order.clear();
  for (const QJsonObject& p : ordered_relatives(parents, "其他")) order << p["name"].toString();
  EXPECT_EQ(order, (QStringList{"继母", "母", "父"}));

  // How a relative is known.
  EXPECT_EQ(relative_heading(QJsonObject{{"link_relation", "子"}, {"name", "王伟"}}, "子女"), "儿子　王伟");
  EXPECT_EQ(relative_heading(
                QJsonObject{{"link_relation", "孙子"}, {"name", "王小"}, {"inferred", true}, {"via", "王伟"}},
                "孙子女"),
            "孙子　王小　经王伟推断");
  EXPECT_EQ(
      relative_heading(
          QJsonObject{
              {"link_relation", "妻"}, {"inferred", true}, {"via", "与户主关系"}, {"life_status", "去世"}},
          "配偶"),
      "妻子　-　推断　已故");
}

TEST(CardTexts, AgesFromBirthDatesAndIdentityNumbers) {
  const CivilDate feb28{2023, 2, 28}, mar1{2023, 3, 1};
  // A birthday on 29 February is complete from 1 March in other years.
  EXPECT_EQ(age_text("2000-02-29", "", feb28), "22岁");
  EXPECT_EQ(age_text("2000-02-29", "", mar1), "23岁");
  EXPECT_EQ(age_text("2000-02-29 00:00:00", "", mar1), "23岁");
  // A malformed date falls back to the identity number (born 1990-03-07).
  EXPECT_EQ(age_text("1990-13-45", "110101199003074524", mar1), "32岁");
  EXPECT_EQ(age_text("", "110101199003074524", {2023, 3, 7}), "33岁");
  EXPECT_EQ(age_text("不详", "", mar1), "");
  EXPECT_EQ(age_text("2030-01-01", "110101199003074524", mar1), "");
  EXPECT_EQ(age_text("", "", mar1), "");

  EXPECT_EQ(gender_text(QJsonObject{{"gender", "未知"}, {"id_card", "110101199003074524"}}), "女");
  EXPECT_EQ(gender_text(QJsonObject{{"gender", "未知"}}), "未知");
  EXPECT_EQ(gender_text(QJsonObject{}), "-");
  EXPECT_EQ(birth_text(QJsonObject{{"id_card", "110101199003074524"}}), "1990-03-07");
  EXPECT_EQ(birth_text(QJsonObject{{"birth_date", QJsonValue::Null}}), "-");

  EXPECT_EQ(decimal_text(2.5), "2.5");
  EXPECT_EQ(decimal_text(3.0), "3");
  EXPECT_EQ(decimal_text(QJsonValue::Null), "0");
  EXPECT_EQ(decimal_text("6.650"), "6.65");
}

TEST(CardTexts, WarningsOfThePersonsNumbers) {
  const QString phone = "手机号应为 1 开头的 11 位数字";
  struct Case {
    QJsonObject person;
    QStringList warnings;
  };
  const Case cases[] = {
      // The service's judgement of the identity number is taken as it is.
      {{{"id_card", "4301****0027"}, {"id_card_warning", "身份证校验位不符"}}, {"身份证校验位不符"}},
      {{{"id_card", "110105194912310021"}, {"id_card_warning", ""}}, {}},
      // A record without it is judged here, unless masked.
      {{{"id_card", "110105194912310021"}}, {"身份证校验位不符"}},
      {{{"id_card", "1101****0021"}}, {}},
      {{{"phone", "0731-8862215"}}, {phone}},
      {{{"phone", "073****2215"}}, {}},  // masked: not judged
      {{{"phone", "138 0013 8000"}}, {}},
      {{{"phone", ""}}, {}},
      {{{"id_card_warning", "身份证出生日期无效"}, {"phone", "12"}}, {"身份证出生日期无效", phone}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(person_warnings(c.person), c.warnings) << c.person.value("phone").toString().toStdString();
}

TEST(CardTexts, CopyingAndComposedLines) {
  EXPECT_FALSE(copyable_text(" - "));
  EXPECT_FALSE(copyable_text("无"));
  EXPECT_FALSE(copyable_text("  "));
  EXPECT_TRUE(copyable_text("王芳"));
  const QString address = QString("幸福路").repeated(13) + "1号";  // 41 characters
  EXPECT_EQ(copied_toast("地址", " " + address + " "), "已复制地址：" + address.left(36) + "…");
  EXPECT_EQ(copied_toast("姓名", "王芳"), "已复制姓名：王芳");

  // No null marker ever shows; the Part's dashes where it says so.
  const QJsonObject visit{{"visit_date", "2024-05-01"},
                          {"visit_type", "入户走访"},
                          {"resident_name", QJsonValue::Null},
                          {"reason", "慰问"},
                          {"result", QJsonValue::Null}};
  EXPECT_EQ(visit_line(visit), "2024-05-01　入户走访　　慰问 → ");
  EXPECT_EQ(attachment_line(QJsonObject{{"id", 7}, {"category", ""}, {"file_name", "户口本.jpg"}}),
            "#7 [其他] 户口本.jpg");
  const QJsonObject change{
      {"created_at", "2024-05-01 10:00:00"}, {"action", "update"}, {"field_name", "phone"},
      {"old_value", QJsonValue::Null},       {"new_value", "138"}, {"detail", "手机"}};
  // The action and the field as a clerk names them; an action the program
  // has no word for keeps its own.
  EXPECT_EQ(change_line(change), "2024-05-01 10:00:00　修改　手机号 →138");
  EXPECT_EQ(change_line(change, true), "2024-05-01 10:00:00　修改　手机号 →138　手机");
  QJsonObject moved = change;
  moved["action"] = "move_in";
  moved["field_name"] = "member";
  EXPECT_EQ(change_line(moved), "2024-05-01 10:00:00　迁入　成员 →138");
  moved["action"] = "merge";
  EXPECT_EQ(change_line(moved), "2024-05-01 10:00:00　merge　成员 →138");
  // The household marks by their names.
  const QJsonObject marks{{"created_at", "2024-05-01"},
                          {"action", "update"},
                          {"field_name", "flags"},
                          {"old_value", "vacant=0 sep=0"},
                          {"new_value", "vacant=1 sep=1"}};
  EXPECT_EQ(change_line(marks), "2024-05-01　修改　标记 无标记→空挂户、人户分离");

  const QJsonObject h{{"household_no", "H-1"},
                      {"head_name", QJsonValue::Null},
                      {"member_count", QJsonValue::Null},
                      {"land_area", 2.5},
                      {"is_vacant", 1},
                      {"is_separated", 1}};
  EXPECT_EQ(
      dossier_household_lines(h, QJsonArray{QJsonObject{}, QJsonObject{}}),
      (QStringList{"户号：H-1　　户主：-　　人口数：2", "户主耕地：2.5 亩　　村民小组：未分组　　专项：无",
                   "标记：空挂户、人户分离　　实际住址：-", "备注：-"}));
  const QJsonObject house{{"building", "3"}, {"unit", "2"}, {"room_no", "301"}, {"address", ""}};
  EXPECT_EQ(dossier_house_lines(QJsonObject{{"house_address", "幸福路1号"}}, house),
            (QStringList{"3栋 2单元 301", "地址：幸福路1号"}));
  EXPECT_EQ(dossier_house_lines(QJsonObject{}, QJsonValue::Null), QStringList{"未关联房屋"});
  EXPECT_EQ(box_house_line(QJsonObject{{"house_address", "幸福路1号"}}, house),
            "房屋：3 2单元 301　幸福路1号");
  EXPECT_EQ(box_house_line(QJsonObject{}, QJsonValue::Null), "房屋：未关联");
  EXPECT_EQ(household_marks(QJsonObject{{"is_vacant", 0}}), "无");
}

TEST(CardTexts, IdentityAndBenefitFactsInTheirOrder) {
  CardExtras extras;
  extras.given = true;
  extras.specials = {
      {"veteran", QJsonObject{{"service_status", ""}, {"military_type", "陆军"}, {"rank_title", ""}}},
      {"party_member", QJsonObject{{"party_status", "正式党员"}, {"party_branch", "第一支部"}, {"duty", ""}}},
      {"disabled", QJsonObject{{"disability_type", "肢体"},
                               {"disability_level", "二级"},
                               {"certificate_no", "C-1"},
                               {"nursing_amount", 80},
                               {"living_amount", ""}}},
  };
  extras.benefits = {
      QJsonObject{{"benefit_type", "dibao"},
                  {"category", "A类"},
                  {"amount", 450},
                  {"unit", ""},
                  {"end_date", QJsonValue::Null}},
      QJsonObject{
          {"benefit_type", "disabled_living"}, {"amount", QJsonValue::Null}, {"end_date", QJsonValue::Null}},
      QJsonObject{{"benefit_type", "pension"},
                  {"benefit_label", "养老金"},
                  {"category", "城乡居民"},
                  {"amount", 150},
                  {"unit", "元/月"},
                  {"end_date", QJsonValue::Null}},
      QJsonObject{{"benefit_type", "pension"}, {"benefit_label", "已结束的"}, {"end_date", "2020-01-01"}},
  };
  // The household's tekun record stands in when no open tekun benefit exists.
  extras.tekun = QJsonObject{{"support_type", "分散供养"}, {"monthly_amount", 0}};
  EXPECT_EQ(identity_facts(QJsonObject{}, extras),
            (QStringList{"军人：退役军人　陆军", "党员：正式党员　第一支部", "低保：A类　450元/月",
                         "特困：分散供养", "残疾：肢体　二级　证号 C-1",
                         "护理补贴 80 元/月　生活补贴 0 元/月", "养老金 / 城乡居民 / 150元/月"}));

  // Special tags alone say "残疾"; no allowance line without a record.
  EXPECT_EQ(identity_facts(QJsonObject{{"special_tags", "残疾人"}}, CardExtras{}), QStringList{"残疾"});
  EXPECT_TRUE(identity_facts(QJsonObject{}, CardExtras{}).isEmpty());
  EXPECT_TRUE(is_party_member_status("预备"));
  EXPECT_FALSE(is_party_member_status("入党积极分子"));
}

}  // namespace
}  // namespace tamsu::testing
