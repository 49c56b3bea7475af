// Resident cards and household dossiers opened against a real service: what
// they show for heads, members, three generations, residents without a
// household and deceased ones, the box's flow and the grids, copying, and
// where their buttons lead.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include "client/app/main_page.h"
#include "client/core/api.h"
#include "client/core/workspace.h"
#include "client/lists/list_tab.h"
#include "client/pages/household/household_dossier.h"
#include "client/pages/household/person_card.h"
#include "client/pages/household/resident_card.h"
#include "common/id_card.h"
#include "tests/client/support/form_harness.h"

namespace tamsu::testing {
namespace {

using client::HouseholdDossier;
using client::PersonGrid;
using client::ResidentCard;

// Every label text under `w`, in creation order, joined by newlines.
QString texts_of(const QWidget* w) {
  // findChildren looks through the whole subtree and also returns hidden labels, so a text found
  // here need not be visible. When `w` is a label itself, its own text is not included.
  QStringList out;
  for (const QLabel* l : w->findChildren<QLabel*>()) out << l->text();
  return out.join("\n");
}

// Entry i is the text of card.chunks()[i], so an index found here can be used on the chunks
// themselves. A chunk with several labels gives one string with line breaks in it.
QStringList chunk_texts(const ResidentCard& card) {
  QStringList out;
  for (const QWidget* c : card.chunks()) out << texts_of(c);
  return out;
}

// Gives null when nothing below `w` has that object name, and the tests use this to check that a
// button was not made at all. Chained clicks rely on the button being there.
QPushButton* button_named(QWidget* w, const QString& name) { return w->findChild<QPushButton*>(name); }

// The whole text must match, so "编辑" is not found in a button reading "编辑本人". Hidden buttons count
// too, which makes a false result the stronger one: no such button exists under `w`.
bool has_button(QWidget* w, const QString& text) {
  for (const QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return true;
  return false;
}

// The helpers write to the service with the fixture's `token` and open windows on `ws`. A test
// that looks through other eyes first makes its data, then replaces `user` and `ws`; `token` is
// not touched by that.
class CardWindows : public FormTest {
 protected:
  // Numbers the identity cards made in one test. GoogleTest builds a new fixture object for each
  // test, so it starts from 0 every time.
  int serial_ = 0;

  // A valid identity number born in `year`, of that gender.
  std::string id_card(int year, bool male) {
    char digits[32];
    // Gives 17 digits: six fixed ones, the year, 0101 for 1 January, two serial digits and one
    // digit that is odd for a man, even for a woman. The first call for a man born in 1960 gives
    // 43012419600101011. The serial wraps at 100, so the 101st call would repeat the first if year
    // and gender were the same.
    std::snprintf(digits, sizeof digits, "430124%04d0101%02d%d", year % 10000, ++serial_ % 100, male ? 1 : 2);
    const std::string first17(digits);
    // The eighteenth character is computed from the other 17, so the number passes the check; a
    // test that needs a bad one alters this last character.
    return first17 + *tamsu::id_card_check_char(first17);
  }

  // The head is only a name here. The resident who is the head is made separately with the
  // relation "户主", and the tests use the same name for both. An empty `tok` means the fixture's
  // own token.
  std::int64_t household(const std::string& no, const std::string& head, const std::string& tok = "") {
    return created(service.post("/api/households", {{"household_no", no}, {"head_name", head}},
                                tok.empty() ? token : tok));
  }

  std::int64_t resident(const std::string& name, std::int64_t hid, const std::string& relation, int year,
                        bool male) {
    json body{{"name", name}, {"relation", relation}, {"id_card", id_card(year, male)}};
    // A `hid` of 0 leaves the field out of the body instead of sending 0, which is how the tests
    // make a resident without a household.
    if (hid > 0) body["household_id"] = hid;
    return created(service.post("/api/residents", body, token));
  }

  // `relation` says what `b` is to `a`: link(head, son, "子") shows the son as "儿子" on the head's
  // card and the head as "父亲" on the son's. One call serves both directions.
  void link(std::int64_t a, std::int64_t b, const std::string& relation) {
    const auto r = service.post("/api/residents/" + std::to_string(a) + "/family-links",
                                {{"related_id", b}, {"relation", relation}}, token);
    // A fatal assertion in a helper leaves the helper only. The test goes on after a failed link,
    // and its later checks will fail as well.
    ASSERT_EQ(r.status, 200) << r.raw;
  }

  // The window fills from the service while events run, so the card is handed back only once it
  // has settled or the wait has ended. Callers check for null before using it.
  ResidentCard* open_card(std::int64_t rid) {
    ResidentCard* card = client::show_resident_card(*ws, rid);
    // The card may be destroyed while the wait runs events. The QPointer turns null then, which
    // ends the wait at once and makes the helper return null rather than a dangling pointer.
    QPointer<ResidentCard> alive(card);
    EXPECT_TRUE(wait_until([&] { return !alive || alive->settled(); })) << "card " << rid;
    return alive;
  }

  // Works as open_card does, with the same guard against a dossier destroyed during the wait. A
  // `focus` of 0 puts no member first.
  HouseholdDossier* open_dossier(std::int64_t hid, std::int64_t focus = 0) {
    HouseholdDossier* d = client::show_household_dossier(*ws, hid, focus);
    QPointer<HouseholdDossier> alive(d);
    EXPECT_TRUE(wait_until([&] { return !alive || alive->settled(); })) << "dossier " << hid;
    return alive;
  }

  // The card or dossier window that opens next (other than `old`).
  template <class W>
  W* next_window(QObject* old = nullptr) {
    // Kept outside the wait so that a window found in one round is still there when it settles in
    // a later one. A window that is found but not settled keeps the wait going.
    W* found = nullptr;
    wait_until([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
          if (auto* w = top->findChild<W*>(); w && w != old) found = w;
      return found && found->settled();
    });
    // Running out of time is no failure here: the result is then null, or a window that has not
    // settled. Callers assert that it is not null.
    return found;
  }
};

TEST_F(CardWindows, HeadAndMemberCardsShowTheirHouseholdAndEachOther) {
  const auto hid = household("H-01", "王建国");
  const auto head = resident("王建国", hid, "户主", 1960, true);
  const auto son = resident("王伟", hid, "子", 1985, true);
  // The only link in this test, written once from the head's side. Both cards are checked against
  // it below, the son's for the reverse relation.
  link(head, son, "子");

  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);
  QDialog* win = card->window();
  EXPECT_EQ(win->windowTitle(), "人员卡片 · 王建国");
  EXPECT_EQ(card->household_id(), hid);
  QFrame* own = card->own_card();
  EXPECT_EQ(own->property("look").toString(), "own_head");
  EXPECT_NE(own->findChild<QLabel*>("head_badge"), nullptr);
  EXPECT_TRUE(texts_of(own).contains("【当前】人员信息"));
  EXPECT_TRUE(texts_of(own).contains("户主耕地"));
  EXPECT_FALSE(has_button(own, "查看卡片"));

  const QStringList chunks = chunk_texts(*card);
  // Stops the test before the fixed indexes below could run past the end of the list.
  ASSERT_GE(chunks.size(), 10);
  EXPECT_EQ(chunks[0], "本户信息");
  EXPECT_EQ(chunks[1], "户号：H-01");
  EXPECT_EQ(chunks[3], "村民小组：未分组");
  EXPECT_EQ(chunks[5], "标记：无");
  EXPECT_EQ(chunks[7], "房屋：未关联");
  EXPECT_TRUE(chunks.join("\n").contains("全家人信息（1）"));
  EXPECT_TRUE(chunks.join("\n").contains("儿子　王伟"));

  // The two numbers differ in what they count: one card in the grid, since the card's own resident
  // is left out, and two people in the household.
  EXPECT_EQ(win->findChild<QLabel*>("others_heading")->text(), "本户其他成员卡片（1 / 共 2 人）");
  auto* others = win->findChild<PersonGrid*>("others_grid");
  ASSERT_NE(others, nullptr);
  ASSERT_EQ(others->card_count(), 1);
  EXPECT_EQ(others->cards()[0]->property("look").toString(), "member");
  EXPECT_EQ(win->findChild<QLabel*>("record_heading")->text(), "走访帮扶（0）");
  for (const char* name : {"open_dossier", "edit_self", "add_benefit", "close_card"})
    EXPECT_NE(button_named(win, name), nullptr) << name;

  // "查看卡片" on the son's card closes this card and opens his.
  QPointer<QDialog> old(win);
  others->cards()[0]->findChild<QPushButton*>("view_card")->click();
  // The head's card may still be visible while it closes, and it is of the same type. Passing it
  // as `old` keeps the search from returning it in place of the son's.
  ResidentCard* son_card = next_window<ResidentCard>(card);
  ASSERT_NE(son_card, nullptr);
  EXPECT_TRUE(wait_until([&] { return !old || !old->isVisible(); }));
  EXPECT_EQ(son_card->window()->windowTitle(), "人员卡片 · 王伟");
  EXPECT_EQ(son_card->own_card()->property("look").toString(), "own");
  EXPECT_EQ(son_card->own_card()->findChild<QLabel*>("head_badge"), nullptr);
  auto* head_grid = son_card->window()->findChild<PersonGrid*>("others_grid");
  ASSERT_EQ(head_grid->card_count(), 1);
  QFrame* head_card = head_grid->cards()[0];
  EXPECT_EQ(head_card->property("look").toString(), "head");
  EXPECT_NE(head_card->findChild<QLabel*>("head_badge"), nullptr);
  EXPECT_TRUE(chunk_texts(*son_card).join("\n").contains("父亲　王建国"));
}

// The head's land area is the household's, whichever window shows the
// head's card and whoever it was opened for.
TEST_F(CardWindows, TheHeadsLandAreaIsTheHouseholdsWherever) {
  const auto hid = household("H-09", "周大山");
  // The area is set on the household before any resident exists, so the value the head's card
  // shows cannot have come from the resident's own record.
  ASSERT_EQ(service.put("/api/households/" + std::to_string(hid) + "/land-area", {{"land_area", 0.89}}, token)
                .status,
            200);
  const auto head = resident("周大山", hid, "户主", 1962, true);
  const auto wife = resident("吴桂芳", hid, "妻", 1964, false);
  resident("周亮", hid, "子", 1988, true);
  // value(0) gives null for a chip without labels, so the text is read only when there is a first
  // label. "(none)" stands for a card with no such chip, which is what the wife's own card must
  // give.
  const auto land_chip = [](QFrame* card) -> QString {
    // A chip's first label names it.
    for (auto* chip : card->findChildren<client::Chip*>())
      if (chip->findChildren<QLabel*>().value(0) && chip->findChildren<QLabel*>()[0]->text() == "户主耕地")
        return chip->value();
    return "(none)";
  };
  // Finds the head by the resident id kept on each card. His position cannot be used, because the
  // focus member is moved to the front of the grid.
  const auto head_card_of = [&](PersonGrid* grid) -> QFrame* {
    for (QFrame* c : grid->cards())
      if (c->property("resident_id").toLongLong() == head) return c;
    return nullptr;
  };

  // The three rounds draw the head differently: with no focus, as one of the others behind his
  // focused wife, and as the focused own card. The area must be the same in each.
  for (const std::int64_t focus : {std::int64_t{0}, std::int64_t{wife}, std::int64_t{head}}) {
    SCOPED_TRACE("dossier focused on " + std::to_string(focus));
    HouseholdDossier* d = open_dossier(hid, focus);
    ASSERT_NE(d, nullptr);
    QFrame* card = head_card_of(d->members_grid());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(land_chip(card), "0.89 亩");
    // Asking for a household whose dossier is open gives back that same window, so each round
    // closes its own and lets events run before the next focus is tried.
    d->window()->close();
    pump(20);
  }
  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(land_chip(card->own_card()), "0.89 亩");
  card->window()->close();
  card = open_card(wife);
  ASSERT_NE(card, nullptr);
  QFrame* in_grid = head_card_of(card->window()->findChild<PersonGrid*>("others_grid"));
  ASSERT_NE(in_grid, nullptr);
  EXPECT_EQ(land_chip(in_grid), "0.89 亩");
  // The counterpart to the checks above: the area belongs to the head's card alone, so the wife's
  // own card has no chip for it although she lives in the same household.
  EXPECT_EQ(land_chip(card->own_card()), "(none)");
}

TEST_F(CardWindows, ThreeGenerationsWithContradictionsAndRelativesCards) {
  const auto hid = household("H-02", "李德明");
  const auto head = resident("李德明", hid, "户主", 1950, true);
  const auto wife = resident("张秀兰", hid, "妻", 1952, false);
  const auto son = resident("李强", hid, "子", 1975, true);
  const auto daughter_in_law = resident("陈静", hid, "儿媳", 1977, false);
  const auto grandson = resident("李小龙", hid, "孙子", 2002, true);
  // No link joins the head and the grandson. The path goes through the son, by this link and the
  // next, and that is what the card has to infer from.
  link(son, grandson, "子");
  link(head, son, "子");
  // Recorded as the head's wife, linked as his mother: a contradiction.
  link(head, wife, "母");

  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);
  const QStringList chunks = chunk_texts(*card);
  const QString all = chunks.join("\n");
  // Parents, spouse, children and grandchildren in that order; the
  // grandson known through his father.
  const auto at = [&](const QString& text) {
    for (qsizetype i = 0; i < chunks.size(); ++i)
      if (chunks[i].contains(text)) return static_cast<int>(i);
    return -1;
  };
  // `at` gives -1 for a missing text, and -1 would pass a "less than" check on its left side. Once
  // this one is known to be 0 or more, the two checks below also fail if the son or the grandson
  // is missing.
  EXPECT_GE(at("母亲　张秀兰"), 0) << all.toStdString();
  EXPECT_LT(at("母亲　张秀兰"), at("儿子　李强"));
  EXPECT_LT(at("儿子　李强"), at("孙子　李小龙　经李强推断"));
  EXPECT_GE(at("推断"), 0);
  Q_UNUSED(daughter_in_law);
  // The contradiction in plain words, before the relatives.
  const int conflict = at("关系矛盾：");
  // Must hold before `conflict` is used as an index, since -1 would reach outside the list.
  ASSERT_GE(conflict, 0) << all.toStdString();
  EXPECT_TRUE(chunks[conflict].contains("张秀兰")) << chunks[conflict].toStdString();
  EXPECT_LT(conflict, at("母亲　张秀兰"));

  // Linked relatives can be unlinked, inferred ones cannot.
  int unlinks = 0;
  for (QWidget* c : card->chunks())
    if (c->objectName() == "chunk_relative" && c->findChild<QPushButton*>("unlink_relative")) ++unlinks;
  // The head has two links of his own, to the son and to the wife. The grandson's chunk is
  // inferred and the daughter-in-law has no link, so neither adds to the count.
  EXPECT_EQ(unlinks, 2);

  // Every chunk sits in a shown column of the box; the box is the own card's
  // height.
  const auto flow = card->last_flow();
  // The flow is an empty value until the box has been laid out, and the lines below read through
  // it.
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->column_of.size(), card->chunks().size());
  for (QWidget* c : card->chunks()) EXPECT_TRUE(c->parentWidget()->isVisible());
  EXPECT_EQ(card->window()->findChild<QFrame*>("family_box")->height(), flow->height);

  // "看卡片" opens the grandson's card.
  for (QWidget* c : card->chunks())
    if (texts_of(c).contains("李小龙")) c->findChild<QPushButton*>("view_relative")->click();
  // The head's card is passed as `old` because it is a ResidentCard too and may still be on screen
  // when the grandson's opens.
  ResidentCard* next = next_window<ResidentCard>(card);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->resident_id(), grandson);
}

TEST_F(CardWindows, ResidentWithoutHouseholdHasNoHouseholdSections) {
  // The 0 leaves the household out of the request, and the empty relation goes with it.
  const auto rid = resident("赵六", 0, "", 1990, true);
  ResidentCard* card = open_card(rid);
  ASSERT_NE(card, nullptr);
  const QStringList chunks = chunk_texts(*card);
  ASSERT_GE(chunks.size(), 3);
  EXPECT_EQ(chunks[0], "本户信息");
  EXPECT_EQ(chunks[1], "暂未归属户籍户。");
  EXPECT_TRUE(chunks.last().contains("暂无关联亲属。可点「手动关联」或「按户主关系生成」。"));
  QDialog* win = card->window();
  EXPECT_EQ(win->findChild<QLabel*>("others_heading"), nullptr);
  EXPECT_EQ(win->findChild<QWidget*>("record_columns"), nullptr);
  // Both missing buttons lead to a dossier, "edit_self" after its form is saved, and without a
  // household there is none to open. A benefit is recorded for the person, so that button stays.
  EXPECT_EQ(button_named(win, "open_dossier"), nullptr);
  EXPECT_EQ(button_named(win, "edit_self"), nullptr);
  EXPECT_NE(button_named(win, "add_benefit"), nullptr);
  EXPECT_EQ(card->own_card()->property("look").toString(), "own");
}

TEST_F(CardWindows, DeceasedResidentKnownByLastHouseholdShowsIt) {
  const auto hid = household("H-03", "孙大海");
  const auto head = resident("孙大海", hid, "户主", 1958, true);
  const auto father = resident("孙老根", hid, "父", 1930, true);
  // Recording the death also takes the father out of the household, which the next assertion
  // confirms. His card can then only name the household as his last one.
  ASSERT_EQ(service
                .post("/api/residents/" + std::to_string(father) + "/decease",
                      {{"death_date", "2023-01-02"}, {"death_cause", "病故"}}, token)
                .status,
            200);
  ASSERT_TRUE(
      service.get("/api/residents/" + std::to_string(father), token).body["item"]["household_id"].is_null());

  ResidentCard* card = open_card(father);
  ASSERT_NE(card, nullptr);
  // The resident's own household_id is null by now, so this value has to come from the household
  // he last belonged to.
  EXPECT_EQ(card->household_id(), hid);
  EXPECT_EQ(card->own_card()->property("look").toString(), "deceased");
  EXPECT_TRUE(texts_of(card->own_card()).contains("【当前】人员信息　已故"));
  EXPECT_TRUE(texts_of(card->own_card()).contains("去世日 2023-01-02　原因 病故"));
  EXPECT_NE(button_named(card->own_card(), "revive"), nullptr);
  EXPECT_EQ(chunk_texts(*card)[1], "户号：H-03");
  QDialog* win = card->window();
  // The total counts living members only. The father has left the household, so his son is both
  // the one other card and the one person: 1 of 1.
  EXPECT_EQ(win->findChild<QLabel*>("others_heading")->text(), "本户其他成员卡片（1 / 共 1 人）");
  auto* others = win->findChild<PersonGrid*>("others_grid");
  ASSERT_EQ(others->card_count(), 1);
  EXPECT_EQ(others->cards()[0]->property("resident_id").toLongLong(), head);
  EXPECT_EQ(win->findChild<QLabel*>("deceased_heading")->text(), "已故成员（1）");
  // He is the household's only deceased member, so the first card of this grid is the father
  // himself, shown a second time below his own card.
  EXPECT_EQ(win->findChild<PersonGrid*>("deceased_grid")->cards()[0]->property("look").toString(),
            "deceased");
}

TEST_F(CardWindows, ViewersGetNoWriteButtonsAndFailuresAreShown) {
  const auto hid = household("H-04", "周一");
  const auto head = resident("周一", hid, "户主", 1970, true);
  const auto wife = resident("吴二", hid, "妻", 1972, false);
  link(head, wife, "妻");
  // The household, the residents and the link were written before this with the fixture's token.
  // Only the windows opened from here on work as the viewer, through the new workspace.
  user = sign_in_as(service, "viewer");
  ws = std::make_unique<StubWorkspace>(user);

  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);
  QDialog* win = card->window();
  // Both relatives' buttons and the card's own are covered, since the search takes in the whole
  // window. The link made above matters: without a relative there would be no "取消" or "编辑" to
  // miss.
  for (const char* text : {"编辑本人", "打开一户一档", "登记待遇", "手动关联", "智能关联", "取消", "编辑"})
    EXPECT_FALSE(has_button(win, text)) << text;
  EXPECT_TRUE(has_button(win, "看卡片"));
  EXPECT_TRUE(has_button(win, "关闭"));
  // Viewers see masked numbers, copied as shown.
  EXPECT_TRUE(texts_of(card->own_card()).contains("****"));
  win->close();

  // A missing resident: the error in the body and "错误".
  ResidentCard* missing = client::show_resident_card(*ws, 999999);
  // The call above bypasses open_card because the thing to wait for is the message, not a filled
  // card.
  ASSERT_TRUE(wait_until([&] { return ui.has_title("错误"); }));
  EXPECT_EQ(ui.last("error"), "居民不存在");
  EXPECT_EQ(missing->window()->findChild<QLabel*>("card_status")->text(), "居民不存在");
  // The window stays open with the error in its body, so the user can still read it after the
  // message is dismissed; the test closes it itself.
  EXPECT_TRUE(missing->window()->isVisible());
  missing->window()->close();

  HouseholdDossier* gone = client::show_household_dossier(*ws, 999999);
  // Waits for a second message by count. The title "错误" is already there from the missing
  // resident, so looking for it again would succeed at once.
  ASSERT_TRUE(wait_until([&] { return ui.messages.size() >= 2; }));
  EXPECT_EQ(ui.messages.back().title, "错误");
  EXPECT_EQ(gone->window()->findChild<QLabel*>("dossier_status")->text(), ui.messages.back().text);
}

TEST_F(CardWindows, CardsSayWhatIsWrongWithAnIdentityOrMobileNumber) {
  const auto hid = household("H-09", "韩一");
  std::string wrong = id_card(1966, true);
  // Swaps the check character for one that is sure to differ: a 1 becomes 2, and anything else
  // becomes 1. The first 17 digits stay valid, so the check character is the only thing wrong.
  wrong.back() = wrong.back() == '1' ? '2' : '1';
  const auto head = created(service.post("/api/residents",
                                         {{"name", "韩一"},
                                          {"household_id", hid},
                                          {"relation", "户主"},
                                          {"id_card", wrong},
                                          {"phone", "0731-8888888"}},
                                         token));
  // The son's numbers are both valid. He is the control: his cards must carry no warning, so the
  // text cannot come from the household or from the head.
  const auto son = created(service.post("/api/residents",
                                        {{"name", "韩二"},
                                         {"household_id", hid},
                                         {"relation", "子"},
                                         {"id_card", id_card(1990, true)},
                                         {"phone", "13800001111"}},
                                        token));
  // A card without the warning label gives an empty string, the same as a label with no text, so
  // one comparison covers both.
  const auto warning_of = [](QFrame* card) {
    auto* line = card->findChild<QLabel*>("card_warning");
    return line ? line->text() : QString();
  };
  // Both faults share one line, identity number first, joined by a full-width semicolon. The
  // viewer's check at the end expects the first half alone.
  const QString both = "身份证校验位不符；手机号应为 1 开头的 11 位数字";

  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(warning_of(card->own_card()), both);
  auto* others = card->window()->findChild<PersonGrid*>("others_grid");
  // The grid reports for itself when all its cards are made, so the test waits for that before it
  // takes the first one.
  ASSERT_TRUE(wait_until([&] { return others->complete(); }));
  EXPECT_EQ(warning_of(others->cards()[0]), "");
  card->window()->close();

  // The dossier's member cards say it too.
  HouseholdDossier* d = open_dossier(hid);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(wait_until([&] { return d->members_grid()->complete(); }));
  for (QFrame* member : d->members_grid()->cards())
    EXPECT_EQ(warning_of(member), member->property("resident_id").toLongLong() == son ? "" : both);
  d->window()->close();

  // A viewer sees the numbers masked: the service still judged the identity
  // number; a masked mobile number is not judged.
  user = sign_in_as(service, "viewer");
  ws = std::make_unique<StubWorkspace>(user);
  card = open_card(head);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(warning_of(card->own_card()), "身份证校验位不符");
}

TEST_F(CardWindows, ChipsCopyTheirValueWithAToast) {
  const auto rid = resident("钱七", 0, "", 1990, true);
  ResidentCard* card = open_card(rid);
  ASSERT_NE(card, nullptr);
  client::Chip* name = nullptr;
  client::Chip* phone = nullptr;
  for (auto* chip : card->own_card()->findChildren<client::Chip*>()) {
    if (texts_of(chip).startsWith("姓名")) name = chip;
    if (texts_of(chip).startsWith("电话")) phone = chip;
  }
  ASSERT_TRUE(name && phone);
  // A chip can be clicked only when it holds a value. The resident was made without a phone
  // number, so these two chips show both cases.
  EXPECT_TRUE(name->clickable());
  EXPECT_EQ(name->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(phone->clickable());  // shows "-"
  // Sends a press and a release straight to `w`, without the real pointer. The release carries
  // NoButton as the buttons still held, as a real one would. Inside this test the name hides the
  // harness's click, which takes a button text.
  const auto click = [](QWidget* w) {
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  };
  // Done before the name is clicked, while the clipboard is still empty, so anything in it could
  // only come from this chip.
  click(phone);
  EXPECT_TRUE(ui.clipboard.isEmpty());
  // A click on the value label reaches the chip too.
  click(name->findChild<QLabel*>("chip_value"));
  EXPECT_EQ(ui.clipboard, "钱七");
  auto* toast = card->window()->findChild<QLabel*>("copy_toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->text(), "已复制姓名：钱七");
  // The toast goes away by itself. The wait allows 3000 ms for it, and the checks on its text have
  // to come before.
  EXPECT_TRUE(wait_until([&] { return !toast->isVisible(); }, 3000));
}

TEST_F(CardWindows, ResizingMovesTheOwnCardAndReflowsTheBox) {
  const auto hid = household("H-05", "郑一");
  const auto head = resident("郑一", hid, "户主", 1960, true);
  // Eight linked sons give the box enough chunks to spread over its columns and make a new flow
  // visible.
  for (int i = 0; i < 8; ++i)
    link(head, resident("郑子" + std::to_string(i), hid, "子", 1990 + i, true), "子");
  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);
  QDialog* win = card->window();

  win->resize(1000, 700);
  EXPECT_TRUE(wait_until([&] { return card->own_width() == 320 && card->own_card()->width() == 320; }));
  const auto* right = win->findChild<QWidget*>("family_column");
  // After the debounce the box has flowed for its new width.
  ASSERT_TRUE(wait_until([&] {
    const auto f = card->last_flow();
    // Only the width is filled in. The comparison therefore keeps to the column count and column
    // width and leaves out the height, which depends on the chunks.
    client::BoxInput in;
    in.right_width = right->width();
    const auto want = client::plan_box_flow(in);
    return f && want && f->columns == want->columns && f->column_width == want->column_width;
  }));
  // States the steps in plain numbers next to the planner's own answer: 700 px or more gives three
  // columns, 440 to 699 two, and 439 or less one.
  EXPECT_EQ(card->last_flow()->columns, right->width() >= 700 ? 3 : right->width() >= 440 ? 2 : 1);
  // Chunks fill the columns in order.
  const QList<int> cols = card->last_flow()->column_of;
  // Column numbers may repeat or rise but not fall along the chunks: 0, 0, 1, 2 passes, while 0,
  // 1, 0 would mean a later chunk was put back into an earlier column.
  EXPECT_TRUE(std::is_sorted(cols.begin(), cols.end()));

  // A change under 20 px leaves the own card as it is.
  win->resize(1040, 700);
  // Nothing is expected to change, so there is no condition to wait for. The pause gives a wrong
  // resize time to happen before the width is read.
  pump(300);
  EXPECT_EQ(card->own_width(), 320);
  win->resize(1400, 700);
  EXPECT_TRUE(wait_until([&] { return card->own_width() == 400; }));
}

TEST_F(CardWindows, GridMakesEveryCardAndLaysThemOutForItsWidth) {
  // 23 members in a host 1200 px wide: four columns of 290 px, all 23 cards,
  // the window never resized while they are made.
  QWidget window;
  window.resize(1300, 800);
  QList<PersonGrid::Entry> people;
  for (int i = 0; i < 23; ++i)
    people << PersonGrid::Entry{QJsonObject{{"id", i + 1}, {"name", QString("成员%1").arg(i)}}, {}};
  client::CardHost host;
  host.ws = ws.get();
  host.win = &window;
  // The window is the parent and deletes the grid when it goes out of scope. The host holds plain
  // pointers, so the window and the workspace have to outlive the grid's work.
  auto* grid = new PersonGrid(&window, people, host);
  // The height of 10 is only a start. The grid has to grow to hold its rows, which is checked
  // after they are laid out.
  grid->setGeometry(0, 0, 1200, 10);
  window.show();
  bool completed = false;
  // Connected before the wait lets events run. Had the grid finished earlier, the flag would stay
  // false and the wait would fail.
  QObject::connect(grid, &PersonGrid::completed, [&] { completed = true; });
  ASSERT_TRUE(wait_until([&] { return completed; }));
  ASSERT_EQ(grid->card_count(), 23);
  ASSERT_TRUE(grid->shape());
  EXPECT_EQ(grid->shape()->columns, 4);
  EXPECT_EQ(grid->shape()->card_width, 290);
  for (int i = 0; i < 23; ++i) {
    QFrame* c = grid->cards()[i];
    EXPECT_TRUE(c->isVisible()) << i;
    EXPECT_EQ(c->width(), 290);
    // A column starts every 294 px, the 290 px card and a 4 px gap. Card 5 is in column 5 % 4 = 1,
    // so its x is 294, and it has to lie lower than card 1.
    EXPECT_EQ(c->x(), (i % 4) * 294) << i;
    if (i >= 4) {
      EXPECT_GT(c->y(), grid->cards()[i - 4]->y()) << i;
    }
  }
  EXPECT_GE(grid->height(), grid->cards().last()->geometry().bottom());

  // Narrower: laid out again 120 ms after the last change.
  grid->resize(600, grid->height());
  EXPECT_TRUE(wait_until([&] { return grid->shape()->columns == 2; }));
  EXPECT_EQ(grid->shape()->card_width, 288);
  // With two columns card 3 is in column 3 % 2 = 1 of the second row, so its x is 288 + 4 = 292.
  EXPECT_EQ(grid->cards()[3]->x(), 292);
}

TEST_F(CardWindows, DossierShowsTheHouseholdWithTheFocusFirst) {
  const auto hid = household("H-06", "冯大");
  const auto head = resident("冯大", hid, "户主", 1955, true);
  const auto son = resident("冯二", hid, "子", 1980, true);
  const auto gone = resident("冯老", hid, "父", 1930, true);
  ASSERT_EQ(
      service
          .post("/api/residents/" + std::to_string(gone) + "/decease", {{"death_date", "2022-03-04"}}, token)
          .status,
      200);
  ASSERT_EQ(service
                .post("/api/visits",
                      {{"household_id", hid},
                       {"visit_date", "2024-05-01"},
                       {"visit_type", "入户走访"},
                       {"reason", "慰问"},
                       {"result", "已送米油"}},
                      token)
                .status,
            200);
  const std::string boundary = "----card-test-boundary";
  // A multipart body written by hand: each part opens with two dashes and the boundary, a blank
  // line separates its headers from its value, and the last boundary ends in two more dashes. The
  // boundary in the request header must be the same. The file's bytes begin as a JPEG does, and
  // the escape \xFF ends at the j because that is no hex digit.
  const std::string body =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"entity_type\"\r\n\r\nhousehold\r\n--" +
      boundary + "\r\nContent-Disposition: form-data; name=\"entity_id\"\r\n\r\n" + std::to_string(hid) +
      "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\n户口本\r\n--" +
      boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"户口本.jpg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n\xFF\xD8\xFFjpeg\r\n--" +
      boundary + "--\r\n";
  const auto up = service.raw(
      "POST", "/api/attachments", body,
      {{"Authorization", "Bearer " + token}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
  ASSERT_EQ(up.status, 200) << up.raw;

  HouseholdDossier* d = open_dossier(hid, son);
  ASSERT_NE(d, nullptr);
  QDialog* win = d->window();
  EXPECT_EQ(win->windowTitle(), "一户一档 · 冯大");
  QStringList household_lines;
  for (const QLabel* l : win->findChildren<QLabel*>("household_line")) household_lines << l->text();
  // Three residents were made but the count is 2, since the dead father has left the household.
  // value(0) gives an empty string if there is no line, so a missing one fails here without an
  // invalid access.
  EXPECT_EQ(household_lines.value(0), "户号：H-06　　户主：冯大　　人口数：2");
  EXPECT_EQ(win->findChild<QLabel*>("house_line")->text(), "未关联房屋");
  EXPECT_EQ(win->findChild<QLabel*>("members_heading")->text(), "家庭成员卡片（2）");
  PersonGrid* members = d->members_grid();
  ASSERT_EQ(members->card_count(), 2);
  // The focus member first, drawn as the own card; the head after him.
  EXPECT_EQ(members->cards()[0]->property("resident_id").toLongLong(), son);
  EXPECT_EQ(members->cards()[0]->property("look").toString(), "own");
  EXPECT_NE(members->cards()[0]->findChild<QLabel*>("facts_heading"), nullptr);
  EXPECT_EQ(members->cards()[1]->property("look").toString(), "head");
  EXPECT_EQ(win->findChild<QLabel*>("deceased_heading")->text(), "已故（已移出本户 · 1）");

  QStringList headings;
  for (const QLabel* l : win->findChildren<QLabel*>("record_heading")) headings << l->text();
  // The next lines use fixed positions, visits, then attachments, then history, so the count has
  // to be right first.
  ASSERT_EQ(headings.size(), 3);
  EXPECT_EQ(headings[0], "走访帮扶（1）");
  EXPECT_EQ(headings[1], "附件（1）");
  EXPECT_TRUE(headings[2].startsWith("变更历史（")) << headings[2].toStdString();
  // The exact number of history entries is left open, as each write in the setup may add some. It
  // only must not be zero.
  EXPECT_NE(headings[2], "变更历史（0）");
  const QString records = texts_of(win->findChild<QWidget*>("record_columns"));
  EXPECT_TRUE(records.contains("2024-05-01　入户走访　　慰问 → 已送米油")) << records.toStdString();
  EXPECT_TRUE(records.contains("[户口本] 户口本.jpg"));
  EXPECT_NE(win->findChild<QPushButton*>("preview_attachment"), nullptr);
  EXPECT_NE(win->findChild<QPushButton*>("download_attachment"), nullptr);
  for (const char* text : {"登记走访", "户主变更", "分户", "空挂/分离", "户主耕地", "设小组", "上传附件",
                           "新增成员", "＋ 新增成员", "关闭"})
    EXPECT_TRUE(has_button(win, text)) << text;

  // "查看卡片" closes the dossier and opens that card.
  QPointer<QDialog> old(win);
  // Card 1 is the head, behind the focused son. No `old` is needed below because the window to be
  // found is of another type than the one closing.
  members->cards()[1]->findChild<QPushButton*>("view_card")->click();
  ResidentCard* card = next_window<ResidentCard>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->resident_id(), head);
  // Asks for the dossier to be destroyed, not just hidden.
  EXPECT_TRUE(wait_until([&] { return !old; }));
}

TEST_F(CardWindows, CardActionsLeadToTheDossierAndTheForms) {
  const auto hid = household("H-07", "褚一");
  const auto head = resident("褚一", hid, "户主", 1962, true);
  // The Party fields are added by an update after the resident exists. The card is opened
  // afterwards, so it already reads them.
  const auto put = service.put("/api/residents/" + std::to_string(head),
                               {{"name", "褚一"},
                                {"household_id", hid},
                                {"relation", "户主"},
                                {"is_party_member", true},
                                {"party_status", "正式党员"},
                                {"party_branch", "第一党支部"}},
                               token);
  ASSERT_EQ(put.status, 200) << put.raw;
  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);

  // A Party member's own card binds them to a branch (tests/client/pages/
  // archives/party_page_test.cpp follows the binding through).
  QPushButton* branch = nullptr;
  for (auto* b : card->own_card()->findChildren<QPushButton*>())
    if (b->text() == "党支部") branch = b;
  ASSERT_NE(branch, nullptr);
  branch->click();
  QDialog* binding = dialog_titled("绑定党支部");
  ASSERT_NE(binding, nullptr);
  binding->close();

  // "打开一户一档": the card closes and the dossier opens on this resident.
  QPointer<QDialog> old(card->window());
  button_named(card->window(), "open_dossier")->click();
  HouseholdDossier* d = next_window<HouseholdDossier>();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(wait_until([&] { return !old; }));
  EXPECT_EQ(d->household_id(), hid);
  EXPECT_EQ(d->focus_id(), head);
  // The card passes its resident on as the focus. He is the head as well, so his card gets the
  // look that joins the two, where a focused son gets plain "own".
  EXPECT_EQ(d->members_grid()->cards()[0]->property("look").toString(), "own_head");
  d->window()->close();

  // "编辑本人": the resident form; after saving, the card closes and the
  // dossier opens.
  card = open_card(head);
  old = card->window();
  QPushButton* edit_self = button_named(card->window(), "edit_self");
  // The click returns before the answer from the service is handled, so the disabled state must be
  // checked right here, before dialog_titled lets events run.
  edit_self->click();
  // Held while the resident is fetched: a second click opens no second form.
  EXPECT_FALSE(edit_self->isEnabled());
  QDialog* form = dialog_titled("编辑居民");
  // By the time the form is up the fetch is over and the button works again. The card itself stays
  // open until the form is saved.
  EXPECT_TRUE(edit_self->isEnabled());
  ASSERT_NE(form, nullptr);
  set_text(form, "phone", "13900001111");
  click(form, "保存");
  HouseholdDossier* after = next_window<HouseholdDossier>();
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(wait_until([&] { return !old; }));
  EXPECT_EQ(after->focus_id(), head);
  EXPECT_EQ(service.get("/api/residents/" + std::to_string(head), token).body["item"]["phone"],
            "13900001111");
}

// The visible windows holding a `W`.
template <class W>
QList<W*> open_windows() {
  // Takes one `W` from each visible window. Comparing the result with a list of one pointer
  // therefore checks two things at once: a single window is open, and it is the same object as
  // before.
  QList<W*> out;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible())
      if (auto* w = top->findChild<W*>()) out << w;
  return out;
}

// After an operation the dossier it came from is filled afresh in place: no
// second window piles up over it, and opening the household again raises it.
TEST_F(CardWindows, DossierOperationsRefreshTheOneWindowInPlace) {
  const auto hid = household("H-10", "钱永福");
  const auto head = resident("钱永福", hid, "户主", 1958, true);
  HouseholdDossier* d = open_dossier(hid);
  ASSERT_NE(d, nullptr);
  // Both conditions are needed. Right after a save the dossier can still be settled with its old
  // content, and the new text alone would not show that the filling is done.
  const auto refreshed = [&](const QString& text) {
    return wait_until([&] { return d->settled() && texts_of(d->window()).contains(text); });
  };

  button_named(d->window(), "household_flags")->click();
  QDialog* marks = dialog_titled("空挂户 / 人户分离");
  ASSERT_NE(marks, nullptr);
  field<QCheckBox>(marks, "is_vacant")->setChecked(true);
  click(marks, "保存");
  // A form that stays open has usually reported an error, so the last one is printed with the
  // failure.
  ASSERT_TRUE(closes(marks)) << ui.last("error").toStdString();
  EXPECT_TRUE(refreshed("标记：空挂户"));
  EXPECT_EQ(open_windows<HouseholdDossier>(), QList<HouseholdDossier*>{d});

  button_named(d->window(), "household_land")->click();
  QDialog* land = dialog_titled("户主耕地面积");
  ASSERT_NE(land, nullptr);
  set_text(land, "land_area", "1.5");
  click(land, "保存");
  ASSERT_TRUE(closes(land)) << ui.last("error").toStdString();
  EXPECT_TRUE(refreshed("户主耕地：1.5 亩"));
  EXPECT_EQ(open_windows<HouseholdDossier>(), QList<HouseholdDossier*>{d});
  // The grid is asked for again instead of being kept from before, because the dossier has been
  // filled anew since it was opened.
  ASSERT_NE(d->members_grid(), nullptr);
  EXPECT_EQ(d->members_grid()->cards()[0]->property("resident_id").toLongLong(), head);
  EXPECT_TRUE(texts_of(d->members_grid()->cards()[0]).contains("1.5 亩"));

  // The folder and the file in it are deleted when this goes out of scope, so it has to live until
  // the upload is done.
  QTemporaryDir files;
  const QString path = files.filePath("户口页.jpg");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\xFF\xD8\xFF test");
  // QFile buffers what it writes. Closing it puts the bytes on disk before the upload reads them.
  f.close();
  // Answers the file dialog in advance, so it must be set before the button is clicked.
  ui.open_names = {path};
  button_named(d->window(), "upload_attachment")->click();
  QDialog* upload = dialog_titled("上传附件");
  ASSERT_NE(upload, nullptr);
  click(upload, "上传");
  ASSERT_TRUE(closes(upload)) << ui.last("error").toStdString();
  EXPECT_TRUE(refreshed("附件（1）"));
  EXPECT_EQ(open_windows<HouseholdDossier>(), QList<HouseholdDossier*>{d});

  // Opened again (a list, a figure) while it is open: the same window.
  EXPECT_EQ(client::show_household_dossier(*ws, hid), d);
  EXPECT_TRUE(wait_until([&] { return d->settled(); }));
  EXPECT_EQ(open_windows<HouseholdDossier>(), QList<HouseholdDossier*>{d});
  // Another household gets a window of its own.
  HouseholdDossier* other = open_dossier(household("H-11", "孔"));
  EXPECT_NE(other, d);
  // The first dossier stays open beside the new one; reuse goes by household, not by window type.
  EXPECT_EQ(open_windows<HouseholdDossier>().size(), 2);
}

TEST_F(CardWindows, CardOperationsRefreshTheOneCardInPlace) {
  const auto hid = household("H-12", "冯国强");
  const auto head = resident("冯国强", hid, "户主", 1961, true);
  ResidentCard* card = open_card(head);
  ASSERT_NE(card, nullptr);

  button_named(card->window(), "add_benefit")->click();
  QDialog* benefit = dialog_titled("登记待遇");
  ASSERT_NE(benefit, nullptr);
  field<QComboBox>(benefit, "benefit_type")->setCurrentText("种田补贴");
  set_text(benefit, "category", "一级");
  set_text(benefit, "amount", "80");
  click(benefit, "保存");
  ASSERT_TRUE(closes(benefit)) << ui.last("error").toStdString();
  // The window may be settled with its old content just after the save, so the wait asks for the
  // new benefit as well.
  EXPECT_TRUE(wait_until([&] {
    return card->settled() && texts_of(card->own_card()).contains("种田补贴 / 一级");
  })) << texts_of(card->window()).toStdString();
  EXPECT_EQ(open_windows<ResidentCard>(), QList<ResidentCard*>{card});
  // Refilling must replace the own card. If the old one were left in the window, the search would
  // find two.
  EXPECT_EQ(card->window()->findChildren<QFrame*>("own_card").size(), 1);

  EXPECT_EQ(client::show_resident_card(*ws, head), card);
  EXPECT_TRUE(wait_until([&] { return card->settled(); }));
  EXPECT_EQ(open_windows<ResidentCard>(), QList<ResidentCard*>{card});
  // The card is filled again by the second call, and its household section has to come back as
  // well.
  EXPECT_EQ(chunk_texts(*card)[1], "户号：H-12");
}

TEST_F(CardWindows, ListsOpenCardsAndDossiersByButtonAndDoubleClick) {
  const auto hid = household("H-08", "卫一");
  const auto head = resident("卫一", hid, "户主", 1966, true);
  client::MainPage main(user, {});
  main.resize(1280, 760);
  main.show();

  // Selecting needs a row, so the helper waits for both the reported total and the rows in the
  // model before it selects row 0. The buttons clicked later act on that selection.
  const auto first_row_of = [&](const QString& kind) {
    main.show_kind(kind);
    client::ListTab* tab = main.list_tab(kind);
    EXPECT_TRUE(wait_until([&] { return tab->total() >= 1 && tab->model()->rowCount() >= 1; }));
    tab->table()->selectRow(0);
    return tab;
  };
  client::ListTab* residents = first_row_of("residents");
  residents->findChild<QPushButton*>("resident_card")->click();
  ResidentCard* card = next_window<ResidentCard>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->resident_id(), head);
  card->window()->close();

  client::ListTab* households = first_row_of("households");
  households->findChild<QPushButton*>("dossier")->click();
  HouseholdDossier* d = next_window<HouseholdDossier>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->household_id(), hid);
  // A list row names a household and no member, so the dossier opens without a focus.
  EXPECT_EQ(d->focus_id(), 0);
  d->window()->close();
  // Lets the closed dossier go before the next one is opened, so the search below finds the one
  // from the double click.
  pump(50);

  // Emits the view's signal directly with a valid index, which tests the connection without
  // depending on where the row lies on screen.
  emit households->table()->doubleClicked(households->model()->index(0, 0));
  d = next_window<HouseholdDossier>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->household_id(), hid);
  d->window()->close();

  // The residents' tab is no longer the one shown, but its table and model still exist and the
  // signal still leads to a card.
  emit residents->table()->doubleClicked(residents->model()->index(0, 0));
  card = next_window<ResidentCard>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->resident_id(), head);
}

}  // namespace
}  // namespace tamsu::testing
