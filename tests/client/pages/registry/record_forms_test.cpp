/*
 * Drives the dialogs for residents, houses, village groups and households through their widgets
 * and checks the outcome at the service. A test typically opens a form, finds it by its title,
 * fills the named fields, clicks 保存 and waits for the dialog to close, then reads the record back
 * over the API. Results that arrive through the event loop, such as late messages and choice
 * lists, are waited for. The fixture's ui keeps the message boxes and ws the list reloads and
 * dossiers asked for, so the tests can check those beside the stored data.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <map>

#include "api/shared/archive_fields.h"
#include "client/pages/registry/group_form.h"
#include "client/pages/registry/group_households_dialog.h"
#include "client/pages/registry/house_form.h"
#include "client/pages/registry/household_form.h"
#include "client/pages/registry/household_group_dialog.h"
#include "client/pages/registry/resident_form.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

// Key by key, as the user types.
void type_into(QLineEdit* e, const QString& text) {
  // The text goes in at the cursor and nothing is cleared first, so callers that reuse a field
  // call clear() before.
  e->setFocus();
  for (const QChar ch : text) {
    // The key code is 0 because QLineEdit inserts the event's text. Each character is an edit of
    // its own, so the form's checks also run on every incomplete number, which setText would skip.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(e, &press);
    QApplication::sendEvent(e, &release);
  }
}

void backspace(QLineEdit* e) {
  // Deletes the character before the cursor, which is the last one after type_into.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(e, &press);
  QApplication::sendEvent(e, &release);
}

int age_on(const QDate& birth, const QDate& today) {
  int age = today.year() - birth.year();
  // The birthday in the current year decides. For 1990-03-07 on 2024-03-06 the years differ by 34,
  // but that birthday is a day ahead, so the age is 33. addYears turns 29 February into the 28th
  // in common years, so such a birthday counts from the 28th.
  if (today < birth.addYears(age)) --age;
  return age;
}

using RecordForms = FormTest;

// A woman's number (the 17th digit is even), born 1990-03-07.
const QString kWomanId = "110101199003074522";

TEST_F(RecordForms, IdentityNumberFillsGenderAndAgeWhileTyped) {
  client::open_resident_form(*ws);
  QDialog* d = dialog_titled("新增居民");
  ASSERT_NE(d, nullptr);
  auto* gender = field<QComboBox>(d, "gender");
  auto* age = field<QLabel>(d, "age_label");
  EXPECT_EQ(gender->currentText(), "未知");
  EXPECT_EQ(age->text(), "年龄：—");

  auto* id_card = field<QLineEdit>(d, "id_card");
  type_into(id_card, kWomanId);
  EXPECT_EQ(gender->currentText(), "女");
  // The expected age is worked out from today's date, so the test does not fail as the years pass.
  const int years = age_on(QDate(1990, 3, 7), QDate::currentDate());
  EXPECT_EQ(age->text(), QString("年龄：%1岁（1990-03-07）").arg(years));

  // With 17 characters left the age can no longer be shown, but the gender already filled in stays
  // and does not fall back to 未知.
  backspace(id_card);
  EXPECT_EQ(age->text(), "年龄：—（证号无效或不完整）");
  EXPECT_EQ(gender->currentText(), "女");
}

TEST_F(RecordForms, ResidentFormWarnsOfAWrongIdentityOrMobileNumberAndStillSavesIt) {
  client::open_resident_form(*ws);
  QDialog* d = dialog_titled("新增居民");
  ASSERT_NE(d, nullptr);
  auto* id_card = field<QLineEdit>(d, "id_card");
  auto* phone = field<QLineEdit>(d, "phone");
  auto* id_warning = field<QLabel>(d, "id_card_warning");
  auto* phone_warning = field<QLabel>(d, "phone_warning");
  // A hidden line counts as no warning, even if it still holds the text of an earlier one.
  const auto shown = [](QLabel* line) { return line->isHidden() ? QString() : line->text(); };

  // Beside the field while it is typed; an incomplete number is left to the
  // age line ("证号无效或不完整").
  const QList<QPair<QString, QString>> numbers = {
      {kWomanId, ""},
      {"110101199003074523", "身份证校验位不符"},
      {"110101199002304525", "身份证出生日期无效"},  // 30 February, check character right
      {"1101011990", ""},
  };
  // The check character comes from a weighted sum of the first 17 digits. For the woman's number
  // that is 208, which leaves 10 when divided by 11 and calls for a 2, so the same number ending
  // in 3 is wrong. The February number sums to 194, remainder 7, which calls for its 5; the date
  // alone is at fault there.
  for (const auto& [number, warning] : numbers) {
    id_card->clear();
    type_into(id_card, number);
    EXPECT_EQ(shown(id_warning), warning) << number.toStdString();
  }
  const QList<QPair<QString, QString>> phones = {
      {"13800001111", ""},
      {"138 0000 1111", ""},
      {"", ""},
      {"1380000111", "手机号应为 1 开头的 11 位数字"},
      {"23800001111", "手机号应为 1 开头的 11 位数字"},
      {"0731-8888888", "手机号应为 1 开头的 11 位数字"},
  };
  // Spaces are ignored and an empty field gives no warning. The refused ones have ten digits, a
  // leading 2, or the form of a landline. The last entry stays in the field and is saved further
  // down.
  for (const auto& [number, warning] : phones) {
    phone->clear();
    type_into(phone, number);
    EXPECT_EQ(shown(phone_warning), warning) << number.toStdString();
  }

  // Saved all the same; the done box says what the service and the form
  // found.
  id_card->setText("110101199003074523");
  // The phone is not set here: it still holds 0731-8888888 from the loop, which is why the done
  // box names both problems.
  set_text(d, "name", "钱七");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  // The form closes first and the done box may follow later, so the message has a wait of its own.
  ASSERT_TRUE(wait_until([&] { return !ui.last("info").isEmpty(); }));
  EXPECT_EQ(ui.last("info"), "已保存\n身份证校验位不符\n手机号应为 1 开头的 11 位数字");
  const auto items = service.get("/api/residents", token).body["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id_card"], "110101199003074523");
  EXPECT_EQ(items[0]["phone"], "0731-8888888");

  // Editing the resident shows both at once.
  client::edit_resident_dialog(*ws, items[0]["id"].get<std::int64_t>());
  QDialog* edit = dialog_titled("编辑居民");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(shown(field<QLabel>(edit, "id_card_warning")), "身份证校验位不符");
  EXPECT_EQ(shown(field<QLabel>(edit, "phone_warning")), "手机号应为 1 开头的 11 位数字");
}

TEST_F(RecordForms, EthnicityEducationAndIdentityAreChoicesThatStillTakeATypedValue) {
  client::open_resident_form(*ws);
  QDialog* d = dialog_titled("新增居民");
  ASSERT_NE(d, nullptr);
  auto* ethnicity = field<QComboBox>(d, "ethnicity");
  EXPECT_TRUE(ethnicity->isEditable());
  const QStringList groups = options(d, "ethnicity");
  EXPECT_EQ(groups.size(), 56);
  // Going through a set shows that the 56 entries differ from one another.
  EXPECT_EQ(QSet<QString>(groups.begin(), groups.end()).size(), 56);
  EXPECT_EQ(groups.first(), "汉族");
  EXPECT_TRUE(groups.contains("土家族") && groups.contains("基诺族"));
  EXPECT_EQ(ethnicity->currentText(), "");  // nothing is assumed for a new resident
  EXPECT_EQ(options(d, "education"), (QStringList{"小学", "初中", "高中", "中专", "大专", "本科"}));
  EXPECT_EQ(options(d, "identity_info"), (QStringList{"农民", "工人", "学生", "干部"}));
  EXPECT_TRUE(field<QComboBox>(d, "education")->isEditable());
  // The relation is the fixed vocabulary.
  EXPECT_FALSE(field<QComboBox>(d, "relation")->isEditable());

  set_text(d, "name", "孙八");
  choose(d, "ethnicity", "苗族");
  choose(d, "education", "大专");
  // A value outside the four choices has to reach the record as typed, without being added to or
  // matched against the list.
  set_text(d, "identity_info", "个体户");  // not offered, typed
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();
  const auto items = service.get("/api/residents", token).body["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["ethnicity"], "苗族");
  EXPECT_EQ(items[0]["education"], "大专");
  EXPECT_EQ(items[0]["identity_info"], "个体户");
}

TEST_F(RecordForms, HouseGroupHouseholdAndResidentFormsCreateRecords) {
  // The records build on one another: the household takes the ids of the house and the group made
  // before it, and the resident takes the household's id.
  client::open_house_form(*ws);
  QDialog* house = dialog_titled("新增房屋");
  ASSERT_NE(house, nullptr);
  set_text(house, "building", "3栋");
  set_text(house, "address", "幸福路1号");
  click(house, "保存");
  ASSERT_TRUE(closes(house));
  const auto houses = service.get("/api/houses", token).body["items"];
  ASSERT_EQ(houses.size(), 1u);
  EXPECT_EQ(houses[0]["address"], "幸福路1号");
  const auto house_id = houses[0]["id"].get<std::int64_t>();

  client::open_group_form(*ws);
  QDialog* group = dialog_titled("新增村民小组");
  ASSERT_NE(group, nullptr);
  // A save without a name is refused and leaves the dialog open, so the same form is filled in and
  // saved next.
  click(group, "保存");
  EXPECT_EQ(ui.last("error"), "请填写小组名称");
  set_text(group, "name", "一组");
  set_text(group, "phone", "0731-8888888");  // an office line: warned of, kept
  EXPECT_EQ(field<QLabel>(group, "phone_warning")->text(), "手机号应为 1 开头的 11 位数字");
  click(group, "保存");
  ASSERT_TRUE(closes(group));
  const auto groups = service.get("/api/groups", token).body["items"];
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["sort_order"], 0);
  EXPECT_EQ(groups[0]["phone"], "0731-8888888");
  // The new group has to reach the group filters of the workspace, which are refreshed once for
  // this one save.
  EXPECT_EQ(ws->filter_refreshes, 1);

  client::open_household_form(*ws);
  QDialog* hh = dialog_titled("新增户籍户");
  ASSERT_NE(hh, nullptr);
  auto* group_choice = field<QComboBox>(hh, "group_id");
  // The groups arrive after the form has opened. Two entries are the one for no group and the
  // group just made, and index 1 cannot be chosen before that.
  ASSERT_TRUE(wait_until([&] { return group_choice->count() == 2; }));
  group_choice->setCurrentIndex(1);
  set_text(hh, "household_no", "H-001");
  set_text(hh, "head_name", "王芳");
  set_text(hh, "house_id", QString::number(house_id));
  set_text(hh, "land_area", "一亩");
  // Text in a number field stops the save, and the error quotes both the field's label and what
  // was typed. Left empty, the same field is stored as 0.
  click(hh, "保存");
  EXPECT_EQ(ui.last("error"), "「户主耕地面积(亩)」请填写数字：一亩");
  set_text(hh, "land_area", "");
  // With the box ticked, one save creates two records: the household and its entry in
  // dibao_households.
  field<QCheckBox>(hh, "is_dibao")->setChecked(true);
  set_text(hh, "dibao_category", "A类");
  EXPECT_EQ(options(hh, "tekun_support_type"), (QStringList{"", "集中", "分散"}));
  // Seven digits bring up the warning, but as with the other telephone fields the save goes
  // through.
  set_text(hh, "dibao_phone", "1380000");
  EXPECT_FALSE(field<QLabel>(hh, "dibao_phone_warning")->isHidden());
  click(hh, "保存");
  ASSERT_TRUE(closes(hh));
  const auto households = service.get("/api/households", token).body["items"];
  ASSERT_EQ(households.size(), 1u);
  EXPECT_EQ(households[0]["group_id"], groups[0]["id"]);
  EXPECT_EQ(households[0]["house_id"], house_id);
  EXPECT_EQ(households[0]["land_area"], 0);
  const auto household_id = households[0]["id"].get<std::int64_t>();
  const auto dibao = service.get("/api/dibao_households", token).body["items"];
  ASSERT_EQ(dibao.size(), 1u);
  // The household has no residents yet, but the member count is stored as 1. The amount was left
  // empty and becomes 0.
  EXPECT_EQ(dibao[0]["member_count"], 1);
  EXPECT_EQ(dibao[0]["monthly_amount"], 0.0);
  EXPECT_EQ(dibao[0]["category"], "A类");
  EXPECT_TRUE(ws->reloads.contains("dibao_households") && ws->reloads.contains("households"));

  // A new member of that household, opened from its dossier.
  client::open_resident_form(*ws, household_id, {}, household_id);
  QDialog* form = dialog_titled("新增居民");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(field<QLineEdit>(form, "household_id")->text(), QString::number(household_id));
  EXPECT_EQ(field<QComboBox>(form, "relation")->currentText(), "家属");
  set_text(form, "name", "王芳");
  set_text(form, "id_card", kWomanId);
  click(form, "保存");
  ASSERT_TRUE(closes(form));
  ASSERT_TRUE(wait_until([&] { return ui.last("info") == "已保存"; }));
  EXPECT_EQ(ws->dossiers, QList<qint64>{household_id});
  const auto residents = service.get("/api/residents", token).body["items"];
  ASSERT_EQ(residents.size(), 1u);
  const auto one =
      service.get("/api/residents/" + std::to_string(residents[0]["id"].get<std::int64_t>()), token)
          .body["item"];
  // Neither gender nor birth date was entered: both come from the identity number. The ethnicity
  // was left blank, and the stored record has 汉族.
  EXPECT_EQ(one["gender"], "女");
  EXPECT_EQ(one["birth_date"], "1990-03-07");
  EXPECT_EQ(one["ethnicity"], "汉族");
  EXPECT_EQ(one["household_id"], household_id);
}

TEST_F(RecordForms, DuplicateIdCardIsRefusedButOwnNumberStaysValid) {
  const auto first =
      created(service.post("/api/residents", {{"name", "张三"}, {"id_card", kWomanId.toStdString()}}, token));

  client::open_resident_form(*ws);
  QDialog* d = dialog_titled("新增居民");
  ASSERT_NE(d, nullptr);
  set_text(d, "name", "李四");
  set_text(d, "id_card", kWomanId);
  click(d, "保存");
  // The refusal names the resident who already has the number, by id and name, so the user can
  // look that record up.
  ASSERT_TRUE(wait_until([&] { return !ui.last("error").isEmpty(); }));
  EXPECT_EQ(ui.last("error"), QString("身份证号已存在：#%1 张三").arg(first));
  // After the refusal the form stays open with a working button under its usual text, so the
  // number can be corrected and saved again.
  EXPECT_TRUE(d->isVisible());
  auto* save = field<QPushButton>(d, "primary_button");
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(save->text(), "保存");
  d->close();

  client::edit_resident_dialog(*ws, first);
  QDialog* edit = dialog_titled("编辑居民");
  ASSERT_NE(edit, nullptr);
  // The number is sent back unchanged with the edit. The duplicate check has to leave out the
  // resident's own record, or no resident with a number could be edited.
  EXPECT_EQ(field<QLineEdit>(edit, "id_card")->text(), kWomanId);
  set_text(edit, "phone", "13800000000");
  click(edit, "保存");
  ASSERT_TRUE(closes(edit)) << ui.last("error").toStdString();
  EXPECT_EQ(ui.last("info"), "已保存");
  EXPECT_EQ(service.get("/api/residents/" + std::to_string(first), token).body["item"]["phone"],
            "13800000000");
}

TEST_F(RecordForms, PartyMembershipKeptOnEditAndClearedWhenUnticked) {
  const auto rid = created(service.post("/api/residents",
                                        {{"name", "赵六"},
                                         {"is_party_member", true},
                                         {"party_status", "预备党员"},
                                         {"party_branch", "第一党支部"},
                                         {"party_duty", "组织委员"}},
                                        token));
  // Asks the service anew on each call, so it can be used before and after an edit. Without a
  // Party record it returns null, which is what the test looks for after unticking.
  auto party_of = [&] {
    return service.get("/api/residents/" + std::to_string(rid), token)
        .body["specials"]
        .value("party_member", json());
  };

  // The branch list is not served yet: the stored branch is shown and kept.
  client::edit_resident_dialog(*ws, rid);
  QDialog* d = dialog_titled("编辑居民");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(field<QCheckBox>(d, "is_party_member")->isChecked());
  EXPECT_TRUE(field<QWidget>(d, "party_group")->isVisible());
  EXPECT_EQ(field<QComboBox>(d, "party_branch")->currentText(), "第一党支部");
  EXPECT_EQ(field<QComboBox>(d, "party_status")->currentText(), "预备党员");
  EXPECT_EQ(field<QLineEdit>(d, "party_duty")->text(), "组织委员");
  // Saved without touching a field: whatever the form failed to load would be lost from the record
  // here.
  click(d, "保存");
  ASSERT_TRUE(closes(d));
  EXPECT_EQ(party_of()["party_branch"], "第一党支部");
  EXPECT_EQ(party_of()["duty"], "组织委员");

  client::edit_resident_dialog(*ws, rid);
  d = dialog_titled("编辑居民");
  ASSERT_NE(d, nullptr);
  // Unticking hides the Party fields at once, but the record goes when the form is saved.
  field<QCheckBox>(d, "is_party_member")->setChecked(false);
  EXPECT_FALSE(field<QWidget>(d, "party_group")->isVisible());
  click(d, "保存");
  ASSERT_TRUE(closes(d));
  EXPECT_TRUE(party_of().is_null());
  EXPECT_TRUE(ws->reloads.contains("party_members"));

  // An activist, like any Party record, needs a branch.
  client::open_resident_form(*ws);
  d = dialog_titled("新增居民");
  ASSERT_NE(d, nullptr);
  set_text(d, "name", "钱七");
  field<QCheckBox>(d, "is_party_member")->setChecked(true);
  // The branch stays visible for this status too, and leaving it empty stops the save.
  field<QComboBox>(d, "party_status")->setCurrentText("入党积极分子");
  EXPECT_TRUE(field<QComboBox>(d, "party_branch")->isVisible());
  click(d, "保存");
  ASSERT_TRUE(wait_until([&] { return !ui.last("error").isEmpty(); }));
  EXPECT_EQ(ui.last("error"), "请选择所属党支部");
}

// Every field the resident update reads of the three per-resident archives,
// each with a value of its own (its type's, never the default), in the
// resident body's names.
struct ArchiveValues {
  // What is sent when the resident is created. The three archives share one flat object here, so
  // their field names carry a prefix.
  json body = json::object();
  std::map<std::string, json> stored;  // "veterans.remark" → the value stored
};
ArchiveValues every_archive_field(std::int64_t branch_id, const std::string& branch_name) {
  const std::map<std::string, std::pair<std::string, std::string>> kForm = {
      {"veterans", {"veteran_", "is_veteran"}},
      {"party_members", {"party_", "is_party_member"}},
      {"disabled_persons", {"disability_", "is_disabled"}}};
  ArchiveValues v;
  int n = 0;
  for (const auto& archive : archive_tables()) {
    // Archives that do not hang on a resident are passed over.
    if (archive.anchor != ArchiveAnchor::Resident) continue;
    // A new resident archive without an entry in kForm makes at() throw, so it cannot be left out
    // of the test unnoticed.
    const auto& [prefix, flag] = kForm.at(archive.table);
    v.body[flag] = true;
    for (const auto& f : archive.fields) {
      const std::string name = f.name;
      if (name == "resident_id" || name == "name" || name == "id_card" || name == "phone" || name == "gender")
        continue;  // copied from the resident
      // n counts on across the archives, so numbers, amounts and dates differ from field to field.
      // The fifth field would get 1985-06-06 as a date, 105.5 as an amount or 6 as a count.
      ++n;
      json value;
      switch (f.type) {
        case ArchiveFieldType::Date:
          // The day runs from 1 to 28 and the month from 1 to 12, so the date exists in any month
          // and year.
          value = QDate(1980 + n, n % 12 + 1, n % 28 + 1).toString(Qt::ISODate).toStdString();
          break;
        case ArchiveFieldType::Amount:
          // One half has an exact binary form, so the amount can be compared for equality after
          // its way through the service.
          value = 100.5 + n;
          break;
        case ArchiveFieldType::Count:
          value = n + 1;
          break;
        case ArchiveFieldType::Id:
          value = branch_id;  // the one identifier: the Party branch
          break;
        case ArchiveFieldType::Status:
          value = name == "service_status" ? "现役军人" : "预备党员";
          break;
        default:
          // Free text gets the first letter of its table, such as "v.remark", so fields of the
          // same name in two archives hold different values. The branch name has to be the real
          // one, to agree with the branch id.
          value = name == "party_branch" ? branch_name : std::string(1, archive.table[0]) + "." + name;
      }
      // A name that already starts with the prefix is kept: party_branch stays as it is, while
      // duty becomes party_duty.
      v.body[name.starts_with(prefix) ? name : prefix + name] = value;
      v.stored[std::string(archive.table) + "." + name] = value;
    }
  }
  return v;
}

TEST_F(RecordForms, EditingAResidentKeepsEveryArchiveFieldTheFormDoesNotShow) {
  const auto branch = created(service.post("/api/party-branches", {{"name", "第二党支部"}}, token));
  const ArchiveValues values = every_archive_field(branch, "第二党支部");
  json body = values.body;
  body["name"] = "孙老兵";
  body["id_card"] = kWomanId.toStdString();
  body["phone"] = "13900000000";
  const auto rid = created(service.post("/api/residents", body, token));
  const auto specials = [&] {
    return service.get("/api/residents/" + std::to_string(rid), token).body["specials"];
  };
  // The service answers under other keys than the table names, so veterans is looked up as
  // veteran.
  const std::map<std::string, std::string> kSpecialsKey = {
      {"veterans", "veteran"}, {"party_members", "party_member"}, {"disabled_persons", "disabled"}};
  const auto stored = [&](const json& now, const std::string& table_field) {
    // Splits a key at its dot: "party_members.duty" becomes the answer's party_member and the
    // field duty. An absent field reads as null and so fails the comparison.
    const auto dot = table_field.find('.');
    return now[kSpecialsKey.at(table_field.substr(0, dot))].value(table_field.substr(dot + 1), json());
  };
  // Checked before the edit, so that a later difference can only come from the edit, and stopped
  // at the first mismatch.
  for (const auto& [field, value] : values.stored)
    ASSERT_EQ(stored(specials(), field), value) << field;  // the fixture itself

  // Only the phone changes, and one Party field the form shows.
  client::edit_resident_dialog(*ws, rid);
  QDialog* d = dialog_titled("编辑居民");
  ASSERT_NE(d, nullptr);
  set_text(d, "phone", "13800001234");
  set_text(d, "party_duty", "宣传委员");
  click(d, "保存");
  ASSERT_TRUE(closes(d)) << ui.last("error").toStdString();

  const json now = specials();
  // Reads the answer fetched once after the save. The duty is left out because the edit changed it
  // on purpose.
  for (const auto& [field, value] : values.stored) {
    if (field == "party_members.duty") continue;
    EXPECT_EQ(stored(now, field), value) << field;
  }
  EXPECT_EQ(now["party_member"]["duty"], "宣传委员");
  for (const char* key : {"veteran", "party_member", "disabled"}) {
    EXPECT_EQ(now[key]["phone"], "13800001234") << key;  // the archives copy the resident
    EXPECT_EQ(now[key]["name"], "孙老兵") << key;
  }
}

TEST_F(RecordForms, GroupOperations) {
  const auto gid = created(service.post("/api/groups", {{"name", "二组"}}, token));
  const auto hid =
      created(service.post("/api/households", {{"household_no", "H-2"}, {"head_name", "周九"}}, token));

  client::set_household_group_dialog(*ws, {{"id", qint64(hid)}, {"head_name", "周九"}}, true);
  QDialog* d = dialog_titled("设置村民小组");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(field<QLabel>(d, "household_label")->text(), QString("户籍户 #%1  周九").arg(hid));
  auto* choice = field<QComboBox>(d, "group_id");
  // The choices arrive after the dialog has opened, and the group cannot be picked by its text
  // before that.
  ASSERT_TRUE(wait_until([&] { return choice->count() == 2; }));
  EXPECT_EQ(choice->currentText(), "未分组");
  choice->setCurrentText(QString("%1 · 二组").arg(gid));
  click(d, "保存");
  ASSERT_TRUE(closes(d));
  // The dossier of the household is opened once after the save, and the list further down opens it
  // a second time.
  EXPECT_EQ(ws->dossiers, QList<qint64>{hid});

  client::open_group_households(*ws, {{"id", qint64(gid)}, {"name", "二组"}});
  QDialog* members = dialog_titled("二组 · 户籍户（1）");
  ASSERT_NE(members, nullptr);
  auto* list = field<QListWidget>(members, "group_households");
  ASSERT_EQ(list->count(), 1);
  // The two blanks at the end belong to the text, so they have to stay in the comparison.
  EXPECT_EQ(list->item(0)->text(), QString("#%1  H-2  周九  ").arg(hid));
  list->setCurrentRow(0);
  click(members, "一户一档");
  ASSERT_TRUE(closes(members));
  EXPECT_EQ(ws->dossiers, (QList<qint64>{hid, hid}));

  client::delete_group(*ws, {{"id", qint64(gid)}, {"name", "二组"}});
  // The group still has the household put into it above, so the deletion is refused after the
  // question has been asked.
  ASSERT_TRUE(wait_until([&] { return !ui.last("error").isEmpty(); }));
  // front() is the question because no earlier step in this test brings up a message box. An added
  // step that shows one would break this line.
  EXPECT_EQ(ui.messages.front().text, "删除村民小组「二组」？\n（仍有户籍户挂靠时不可删）");
  EXPECT_EQ(ui.last("error"), "仍有 1 户归属该组别，请先改挂其他组别或清空后再删");
  EXPECT_EQ(service.get("/api/groups", token).body["total"], 1);
}

}  // namespace
}  // namespace tamsu::testing
