// Households: the list with its filters and the registry order, the dossier,
// create/update/soft delete with their history, the land area and the
// household-number check, on both database engines.
#include "api/registry/households.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::query_encode;
using tamsu::testing::Reply;
using tamsu::testing::TestService;

// Used with regex_match, so the whole text must fit: a T between date and time, fractions of a
// second or a zone suffix all fail. It checks the shape only; a month of 99 would pass.
const std::regex kTimestamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");

// The tail is appended as it stands and may carry a sub-path, a query or both: path_of(7,
// "/dossier?online=maybe") gives "/api/households/7/dossier?online=maybe".
std::string path_of(std::int64_t hid, const std::string& tail = "") {
  return "/api/households/" + std::to_string(hid) + tail;
}

// Two ways of making data are mixed on purpose in these tests. The add_ helpers post to the
// service, so its checks run and a household leaves its create entry in the history. insert and
// sql_exec work on the tables, which leaves no history and allows states such as null flags. Tests
// that compare a whole history rely on this difference.
class HouseholdsTest : public tamsu::testing::ServiceTest {
 protected:
  std::int64_t add_household(const json& body) { return create_id("/api/households", body); }

  // Groups with an equal sort_order are ordered by their names, so leaving it at 0 makes the name
  // decide.
  std::int64_t add_group(const std::string& name, int sort_order = 0) {
    return create_id("/api/groups", {{"name", name}, {"sort_order", sort_order}});
  }

  std::int64_t add_house(const json& body) { return create_id("/api/houses", body); }

  // An empty token stands for the admin. The status is checked with EXPECT because ASSERT cannot
  // be used in a function that returns a value; after a failure the caller still gets the body of
  // the error answer.
  json list(const std::string& query = "", const std::string& token = "") {
    auto r =
        svc().get("/api/households" + (query.empty() ? "" : "?" + query), token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << query << " " << r.raw;
    return r.body;
  }

  // Keeps the order of the answer, so it serves for order checks too. It reads one page only:
  // without page_size in the query, the rows must fit the service's default page.
  std::vector<std::int64_t> listed_ids(const std::string& query = "") {
    const json body = list(query);
    std::vector<std::int64_t> ids;
    for (const auto& it : body["items"]) ids.push_back(it["id"].get<std::int64_t>());
    return ids;
  }

  // Ordered by id, so entry 0 is the creation of a household made through the service and back()
  // is its latest change.
  std::vector<db::Row> history(std::int64_t hid) {
    return sql_rows(
        "SELECT action, field_name, old_value, new_value, detail FROM change_logs "
        "WHERE entity_type='household' AND entity_id=%s ORDER BY id",
        {hid});
  }
};

// Uniqueness is followed through create, update and the check route. All three must agree on
// trimming, on blank numbers and on leaving out households in the recycle bin.
TEST_P(HouseholdsTest, NumbersAreUniqueAmongLiveHouseholdsOnly) {
  // Empty numbers are never duplicates.
  add_household({{"head_name", "甲"}});
  // A number of blanks alone counts as empty, so it does not clash with the household above, which
  // sent no number at all.
  add_household({{"household_no", "  "}, {"head_name", "乙"}});
  const std::int64_t h1 = add_household({{"household_no", "H1"}, {"head_name", "张三"}});

  // Both spellings must hit the stored H1, since the number is trimmed before it is compared. The
  // message names the household that holds the number by id and head name.
  for (const std::string no : {"H1", " H1 "}) {
    auto r = svc().post("/api/households", {{"household_no", no}, {"head_name", "李四"}}, admin_);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["detail"], "户号已存在：#" + std::to_string(h1) + " 张三");
  }
  // An update may not take another household's number, but a household that sends its own number
  // again must not be refused as a duplicate of itself.
  const std::int64_t other = add_household({{"household_no", "H2"}});
  auto taken = svc().put(path_of(other), {{"household_no", "H1"}}, admin_);
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(svc().put(path_of(h1), {{"household_no", "H1"}, {"head_name", "张三"}}, admin_).status, 200);

  // The check route trims like the create does. house_id is null in the answer because H1 was
  // created without a house.
  auto check = svc().get("/api/check/household_no?household_no=" + query_encode(" H1 "), admin_);
  ASSERT_EQ(check.status, 200) << check.raw;
  EXPECT_EQ(check.body,
            (json{{"exists", true},
                  {"items",
                   {{{"id", h1}, {"household_no", "H1"}, {"head_name", "张三"}, {"house_id", nullptr}}}}}));
  // exclude_id leaves out the household being edited. With no other holder the items are an empty
  // array, not null.
  EXPECT_EQ(
      svc().get("/api/check/household_no?household_no=H1&exclude_id=" + std::to_string(h1), admin_).body,
      (json{{"exists", false}, {"items", json::array()}}));
  // An exclude_id of 0 matches no household, so H1 is still found. A blank or absent number finds
  // nothing, although two households with empty numbers exist.
  EXPECT_EQ(svc().get("/api/check/household_no?household_no=H1&exclude_id=0", admin_).body["exists"], true);
  EXPECT_EQ(svc().get("/api/check/household_no?household_no=%20", admin_).body["exists"], false);
  EXPECT_EQ(svc().get("/api/check/household_no", admin_).body["exists"], false);

  // A head name that was never set reads as empty in the message.
  sql_exec("UPDATE households SET head_name=NULL WHERE id=%s", {h1});
  // The blank between id and name stays, so the message ends in a space.
  EXPECT_EQ(svc().post("/api/households", {{"household_no", "H1"}}, admin_).body["detail"],
            "户号已存在：#" + std::to_string(h1) + " ");

  // A number held only in the recycle bin may be used again.
  ASSERT_EQ(svc().del(path_of(h1), admin_).status, 200);
  // H1 is free in both places: the check no longer reports it and a new household can be created
  // with it.
  EXPECT_EQ(svc().get("/api/check/household_no?household_no=H1", admin_).body["exists"], false);
  add_household({{"household_no", "H1"}, {"head_name", "王五"}});
}

// The order is sort order, then group name with its number read as a number, then household
// number, then id. Each group and household below is there to break one wrong ordering.
TEST_P(HouseholdsTest, RegistryOrderAndPagesFollowGroupsThenNumbers) {
  // 10组 is created before 2组 and also sorts before it as plain text, so neither id order nor text
  // order can give the expected 2组 first.
  const std::int64_t g10 = add_group("10组");
  const std::int64_t g2 = add_group("2组");
  // By name 1组 would lead the list; its sort order of 5 must put it behind the groups that have 0.
  const std::int64_t g1_late = add_group("1组", 5);
  // The twins share name and sort order, so their households are merged by number: a from the
  // second twin comes before b and c from the first. Breaking the tie by group id would give b, c,
  // a.
  const std::int64_t twin_a = add_group("3组");
  const std::int64_t twin_b = add_group("3组");

  const std::int64_t a = add_household({{"household_no", "1"}, {"group_id", g10}});
  const std::int64_t b = add_household({{"household_no", "9"}, {"group_id", g2}});
  const std::int64_t c = add_household({{"household_no", "0"}});
  const std::int64_t d = add_household({{"household_no", "b"}, {"group_id", twin_a}});
  const std::int64_t e = add_household({{"household_no", "a"}, {"group_id", twin_b}});
  const std::int64_t f = add_household({{"household_no", "c"}, {"group_id", twin_a}});
  const std::int64_t g = add_household({{"household_no", "g"}, {"group_id", g1_late}});
  // A group that no longer exists counts as none; a null number as "".
  const std::int64_t stale = add_household({{"household_no", ""}, {"group_id", 99999}});
  // Both engines sort nulls before text, so a plain sort would put this row ahead of the stale
  // one. Read as "", the two numbers are equal and the lower id, stale, comes first.
  const std::int64_t null_no = add_household({{"head_name", "无户号"}});
  sql_exec("UPDATE households SET household_no=NULL WHERE id=%s", {null_no});
  // Placed in a live group with a valid number, so only its deletion keeps it out of the list and
  // the total.
  const std::int64_t binned = add_household({{"household_no", "zz"}, {"group_id", g2}});
  ASSERT_EQ(svc().del(path_of(binned), admin_).status, 200);

  // 2组 before the twins named 3组 (ordered together by number) before 10组,
  // sort order 5 after them, the ungrouped last.
  const std::vector<std::int64_t> expected = {b, e, d, f, a, g, stale, null_no, c};
  EXPECT_EQ(listed_ids(), expected);
  EXPECT_EQ(list()["total"], 9);

  // Walking nine rows in pages of 1 to 4 shows any row repeated or skipped where two pages meet.
  // With size 4 the pages hold 4, 4 and 1 rows; the pages after them are empty but must still
  // report a total of 9.
  for (int size = 1; size <= 4; ++size) {
    SCOPED_TRACE(size);
    std::vector<std::int64_t> walked;
    for (int page = 1; page <= 10; ++page) {
      json body = list("page_size=" + std::to_string(size) + "&page=" + std::to_string(page));
      EXPECT_EQ(body["total"], 9);
      for (const auto& it : body["items"]) walked.push_back(it["id"].get<std::int64_t>());
    }
    EXPECT_EQ(walked, expected);
  }

  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // Text that is no valid id, such as abc or -1, drops the filter and gives the full list, while a
  // number too large for any id is a filter that matches nothing. The none filter includes the
  // household whose group does not exist. In the last case page times page size exceeds 64 bits,
  // and the answer must be an empty page rather than a wrapped offset.
  const std::vector<Case> cases = {
      {"group_id=none", {stale, null_no, c}},
      {"group_id=" + std::to_string(twin_a), {d, f}},
      {"group_id=" + query_encode(" " + std::to_string(g2) + " "), {b}},
      {"group_id=abc", expected},
      {"group_id=-1", expected},
      {"group_id=99999999999999999999", {}},
      {"group_id=none&page=2&page_size=2", {c}},
      {"page=9223372036854775807&page_size=2000", {}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.query);
    EXPECT_EQ(listed_ids(cs.query), cs.ids);
  }
}

TEST_P(HouseholdsTest, FiltersMatchTheirFieldsLiterally) {
  const std::int64_t g1 = add_group("一组");
  const std::int64_t g2 = add_group("二组");
  const std::int64_t east = add_house({{"building", "1栋"}, {"room_no", "101"}, {"address", "东街"}});
  // 12栋 also contains a 1, so building=1 finds both houses and building=12 only this one: the
  // building filter matches part of the text.
  const std::int64_t west = add_house({{"building", "12栋"}, {"room_no", "202"}, {"address", "西街"}});
  const std::int64_t zhang =
      add_household({{"household_no", "A-001"}, {"head_name", "张三"}, {"house_id", east}, {"group_id", g1}});
  // The % here and the _ in the next head name are wildcards in LIKE. Searching for either must
  // find only the household that holds the character, not all four.
  const std::int64_t li = add_household({{"household_no", "50%"}, {"head_name", "李四"}});
  const std::int64_t wang = add_household({{"head_name", "王_五"}, {"house_id", west}});
  const std::int64_t zhao = add_household({{"head_name", "赵六"}, {"group_id", g2}});
  sql_exec("UPDATE households SET is_vacant=1, actual_address=%s WHERE id=%s", {"广州市天河", li});
  sql_exec("UPDATE households SET is_separated=1 WHERE id=%s", {wang});
  // Null flags must count as not set. In SQL a null compared with 0 is not true, so a bare
  // is_vacant=0 would lose this household from flag=normal.
  sql_exec("UPDATE households SET is_vacant=NULL, is_separated=NULL WHERE id=%s", {zhao});
  insert("dibao_households", {{"household_id", wang}, {"head_name", "王_五"}});
  insert("tekun_households", {{"household_id", zhao}, {"head_name", "赵六"}});

  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;  // in any order
  };
  // The answer expected when a filter has an unknown value: special=veteran or a flag of stray SQL
  // text is ignored, rather than matching nothing.
  const std::vector<std::int64_t> all = {zhang, li, wang, zhao};
  // q looks in six places: head name, household number, house address, room number, actual address
  // and group name. Different filters must all hold at once: building=1 alone gives two
  // households, and adding dibao and separated leaves one.
  const std::vector<Case> cases = {
      {"q=" + query_encode(" 张 "), {zhang}},  // head name, trimmed
      {"q=A-0", {zhang}},                      // household number
      {"q=" + query_encode("东街"), {zhang}},  // house address
      {"q=202", {wang}},                       // room number
      {"q=" + query_encode("天河"), {li}},     // actual address
      {"q=" + query_encode("二组"), {zhao}},   // group name
      {"q=" + query_encode("%"), {li}},
      {"q=" + query_encode("_"), {wang}},
      {"q=" + query_encode("' OR '1'='1"), {}},
      {"building=1", {zhang, wang}},
      {"building=12", {wang}},
      {"special=dibao", {wang}},
      {"special=tekun", {zhao}},
      {"special=veteran", all},
      {"flag=vacant", {li}},
      {"flag=separated", {wang}},
      {"flag=normal", {zhang, zhao}},
      {"flag=" + query_encode("' --"), all},
      {"building=1&special=dibao&flag=separated", {wang}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    json body = list(c.query);
    std::vector<std::int64_t> ids;
    for (const auto& it : body["items"]) ids.push_back(it["id"].get<std::int64_t>());
    // Both sides are sorted because this test is about which rows match; the registry order has
    // its own test.
    std::sort(ids.begin(), ids.end());
    std::vector<std::int64_t> want = c.ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
    // The total must follow the same filter as the rows, or the page count shown for a search
    // would be wrong.
    EXPECT_EQ(body["total"], want.size());
  }

  // The house columns come from the house linked to the household, and the tags are made from its
  // flags and from the dibao and tekun records. An area that was never sent reads as 0.
  json items = list("q=" + query_encode("王_五"))["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["building"], "12栋");
  EXPECT_EQ(items[0]["room_no"], "202");
  EXPECT_EQ(items[0]["house_address"], "西街");
  EXPECT_EQ(items[0]["special_tags"], "低保户");
  EXPECT_EQ(items[0]["flag_tags"], "人户分离");
  EXPECT_EQ(items[0]["land_area"], 0);
  items = list("q=" + query_encode("天河"))["items"];
  EXPECT_EQ(items[0]["flag_tags"], "空挂");
  items = list("q=" + query_encode("赵六"))["items"];
  EXPECT_EQ(items[0]["group_name"], "二组");
  EXPECT_EQ(items[0]["special_tags"], "特困户");
  // With both flags null in the table, the tag text is empty and is_vacant reads as 0, so a client
  // gets no null for either.
  EXPECT_EQ(items[0]["flag_tags"], "");
  EXPECT_EQ(items[0]["is_vacant"], 0);
  EXPECT_TRUE(std::regex_match(items[0]["created_at"].get<std::string>(), kTimestamp));
  EXPECT_TRUE(items[0]["deleted_at"].is_null());
}

// Totals are kept until the registry changes; every kind of change that
// moves a total is seen by the next list, whichever program made it.
TEST_P(HouseholdsTest, KeptTotalsFollowEveryChange) {
  // The two households are kept apart: one has the group and no house, the other the house and no
  // group. The totals start at 2, 1, 1, 0, 0, 0, 1, 1 in the order of the queries below.
  const std::int64_t g = add_group("一组");
  const std::int64_t ho = add_house({{"building", "1栋"}, {"room_no", "101"}, {"address", "东街"}});
  const std::int64_t h1 = add_household({{"household_no", "A-1"}, {"head_name", "张三"}, {"group_id", g}});
  const std::int64_t h2 = add_household({{"household_no", "A-2"}, {"head_name", "李四"}, {"house_id", ho}});
  // Each query draws on a different source: households alone, houses, groups, the dibao and tekun
  // records, or the flags. Together they let every change in the list below move at least one
  // total.
  const std::vector<std::string> queries = {"",
                                            "q=" + query_encode("东街"),
                                            "q=" + query_encode("一组"),
                                            "special=dibao",
                                            "special=tekun",
                                            "flag=vacant",
                                            "group_id=" + std::to_string(g),
                                            "building=1"};
  // Besides returning the numbers, each call asks for every total again, so whatever the service
  // keeps is filled before the next change is made.
  auto totals = [&] {
    std::vector<std::int64_t> out;
    for (const auto& q : queries) out.push_back(list(q)["total"].get<std::int64_t>());
    return out;
  };
  // Some changes go through the service and some straight to the tables, as another program on the
  // same database would make them. They build on each other, so their order matters: the group
  // rename, for example, takes the search for 一组 from 2 to 0 because a second household joined
  // that group first.
  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"a household added",
       [&] {
         add_household({{"head_name", "王五"}, {"group_id", g}});
       }},
      {"a house renamed outside the service",
       [&] { sql_exec("UPDATE houses SET address='西街' WHERE id=%s", {ho}); }},
      {"a group renamed", [&] { sql_exec("UPDATE village_groups SET name='东组' WHERE id=%s", {g}); }},
      {"a dibao household filed",
       [&] {
         insert("dibao_households", {{"household_id", h1}, {"head_name", "张三"}});
       }},
      {"a tekun household filed",
       [&] {
         insert("tekun_households", {{"household_id", h2}, {"head_name", "李四"}});
       }},
      {"a household marked vacant", [&] { sql_exec("UPDATE households SET is_vacant=1 WHERE id=%s", {h2}); }},
      {"a household binned", [&] { ASSERT_EQ(svc().del(path_of(h1, ""), admin_).status, 200); }},
  };
  // Must run before the first change; otherwise nothing would have been kept yet that could be out
  // of date.
  auto before = totals();
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    const auto after = totals();
    // The whole set is compared, so one moved total is enough. This shows that the change was
    // noticed; it does not check the new numbers themselves.
    EXPECT_NE(after, before) << "the change moves no total here";
    before = after;
  }
}

// Every kind of record is entered for this household and, for several kinds, also for a neighbour
// or in a deleted state, so a missing condition in one of the dossier's queries shows up as an
// extra row.
TEST_P(HouseholdsTest, DossierGathersEverythingAboutTheHousehold) {
  const std::int64_t gid = add_group("一组");
  const std::int64_t house = add_house(
      {{"building", "3栋"}, {"unit", "2"}, {"room_no", "301"}, {"address", "东街"}, {"remark", "临街"}});
  const std::int64_t hid = add_household({{"household_no", "H1"},
                                          {"head_name", "张三"},
                                          {"house_id", house},
                                          {"group_id", gid},
                                          {"land_area", 2.5},
                                          {"remark", "备注"}});
  const std::int64_t other = add_household({{"household_no", "H2"}});

  const std::string id_card = "430102199001011234";
  auto resident = [&](const json& fields) { return insert("residents", fields); };
  // The son is entered before the head, so the expected head-first list cannot come from id order.
  const std::int64_t son = resident({{"household_id", hid},
                                     {"name", "张小"},
                                     {"relation", "子"},
                                     {"gender", "男"},
                                     {"id_card", id_card},
                                     {"phone", "13800001111"}});
  const std::int64_t head = resident({{"household_id", hid}, {"name", "张三"}, {"relation", "户主"}});
  // An empty life status counts as living: she must appear among the members and in the member
  // count.
  const std::int64_t blank_status =
      resident({{"household_id", hid}, {"name", "张妻"}, {"relation", "妻"}, {"life_status", ""}});
  // The deceased have no current household and are found through last_household_id. The two differ
  // in death date so that their order can be checked.
  const std::int64_t died_early = resident({{"household_id", nullptr},
                                            {"last_household_id", hid},
                                            {"name", "张父"},
                                            {"life_status", "去世"},
                                            {"death_date", "2020-01-01"}});
  const std::int64_t died_late = resident({{"household_id", nullptr},
                                           {"last_household_id", hid},
                                           {"name", "张母"},
                                           {"life_status", "去世"},
                                           {"death_date", "2023-05-01"}});
  // Still linked to the household but deleted, so it may appear neither among the members nor in
  // the count.
  resident({{"household_id", hid}, {"name", "已删"}, {"deleted_at", "2024-01-01 00:00:00"}});
  const std::int64_t elsewhere = resident({{"household_id", other}, {"name", "李四"}});

  insert("dibao_households",
         {{"household_id", hid}, {"head_name", "张三"}, {"id_card", id_card}, {"monthly_amount", 300}});
  insert("visit_records", {{"household_id", hid},
                           {"resident_id", son},
                           {"visit_date", "2024-03-01"},
                           {"user_id", 1},
                           {"reason", "早"}});
  insert("visit_records", {{"household_id", hid}, {"visit_date", "2024-05-01"}, {"reason", "晚"}});
  insert("visit_records", {{"household_id", other}, {"visit_date", "2024-06-01"}});
  insert("attachments",
         {{"entity_type", "household"}, {"entity_id", hid}, {"file_name", "a.jpg"}, {"user_id", 1}});
  insert("attachments", {{"entity_type", "household"}, {"entity_id", hid}, {"file_name", "b.jpg"}});
  // Has the same entity_id as the household but belongs to a resident. Looking attachments up by
  // id without the type would bring it into the dossier.
  insert("attachments", {{"entity_type", "resident"}, {"entity_id", hid}, {"file_name", "c.jpg"}});
  // Every entry gets a card number as old value and a phone number as new value, whatever field it
  // names. The masking checks at the end rely on this to see which rule the field name picks.
  auto change = [&](const std::string& type, std::int64_t id, const std::string& field,
                    const std::string& detail) {
    insert("change_logs", {{"entity_type", type},
                           {"entity_id", id},
                           {"action", "update"},
                           {"field_name", field},
                           {"old_value", id_card},
                           {"new_value", "13800001111"},
                           {"detail", detail},
                           {"user_id", 1}});
  };
  change("resident", son, "id_card", "儿子");
  // A deceased member's changes belong to the dossier too, reached through the last household. The
  // two entries after this one concern the other household and must stay out.
  change("resident", died_early, "phone", "去世者");
  change("resident", elsewhere, "id_card", "别户");
  change("household", other, "remark", "别户户");

  // Asked by an admin without the online parameter, so the numbers come back unmasked.
  auto r = svc().get(path_of(hid, "/dossier"), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& d = r.body;

  // The house's remark appears as house_remark, because the household has a remark of its own.
  const json& h = d["household"];
  EXPECT_EQ(h["id"], hid);
  EXPECT_EQ(h["house_address"], "东街");
  EXPECT_EQ(h["building"], "3栋");
  EXPECT_EQ(h["unit"], "2");
  EXPECT_EQ(h["room_no"], "301");
  EXPECT_EQ(h["house_remark"], "临街");
  EXPECT_EQ(h["group_name"], "一组");
  EXPECT_EQ(h["land_area"], 2.5);
  EXPECT_EQ(h["special_tags"], "低保户");
  // Head, son and wife are counted; the two deceased and the deleted resident are not.
  EXPECT_EQ(h["member_count"], 3);
  EXPECT_TRUE(std::regex_match(h["updated_at"].get<std::string>(), kTimestamp));
  EXPECT_EQ(d["house"]["id"], house);
  EXPECT_EQ(d["house"]["remark"], "临街");

  auto ids = [](const json& rows) {
    std::vector<std::int64_t> out;
    for (const auto& row : rows) out.push_back(row["id"].get<std::int64_t>());
    return out;
  };
  // The head leads although entered second; the son and the wife follow in the order they were
  // entered.
  EXPECT_EQ(ids(d["members"]), (std::vector<std::int64_t>{head, son, blank_status}));
  EXPECT_EQ(d["members"][1]["id_card"], id_card);
  // The latest death comes first.
  EXPECT_EQ(ids(d["deceased_members"]), (std::vector<std::int64_t>{died_late, died_early}));
  EXPECT_EQ(d["deceased_members"][0]["life_status"], "去世");
  EXPECT_EQ(d["dibao"]["id_card"], id_card);
  EXPECT_EQ(d["dibao"]["monthly_amount"], 300);
  EXPECT_TRUE(d["tekun"].is_null());

  // Visits run from the latest date back. Resident and operator names are looked up from the ids
  // stored with the visit.
  ASSERT_EQ(d["visits"].size(), 2u);
  EXPECT_EQ(d["visits"][0]["reason"], "晚");
  EXPECT_EQ(d["visits"][1]["visit_date"], "2024-03-01");
  EXPECT_EQ(d["visits"][1]["resident_name"], "张小");
  EXPECT_EQ(d["visits"][1]["operator_name"], "系统管理员");
  ASSERT_EQ(d["attachments"].size(), 2u);
  // The attachment entered last comes first.
  EXPECT_EQ(d["attachments"][0]["file_name"], "b.jpg");
  EXPECT_EQ(d["attachments"][1]["operator_name"], "系统管理员");

  std::vector<std::string> details;
  for (const auto& c : d["changes"]) details.push_back(c["detail"]);
  // Newest first: the two resident entries, then the household's creation.
  EXPECT_EQ(details, (std::vector<std::string>{"去世者", "儿子", "张三"}));
  EXPECT_EQ(d["changes"][1]["old_value"], id_card);
  EXPECT_EQ(d["changes"][1]["username"], "admin");
  EXPECT_EQ(d["changes"][1]["display_name"], "系统管理员");

  // Viewers, and anyone asking with online=false, see masked numbers.
  const std::string masked_card = "4301**********1234";
  // Two separate reasons to mask: a viewer gets masked numbers even when asking with online=true,
  // and an admin gets them by asking with online=false.
  for (const auto& [token, query] : std::vector<std::pair<std::string, std::string>>{
           {svc().token_for("viewer"), "?online=true"}, {admin_, "?online=false"}}) {
    SCOPED_TRACE(query);
    auto m = svc().get(path_of(hid, "/dossier") + query, token);
    ASSERT_EQ(m.status, 200) << m.raw;
    EXPECT_EQ(m.body["members"][1]["id_card"], masked_card);
    EXPECT_EQ(m.body["members"][1]["phone"], "138****1111");
    EXPECT_EQ(m.body["dibao"]["id_card"], masked_card);
    EXPECT_EQ(m.body["changes"][1]["old_value"], masked_card);
    EXPECT_EQ(m.body["changes"][0]["new_value"], "138****1111");  // a phone entry
    // The phone rule keeps the first three and last four characters and is applied because the
    // field is phone, even though this value is a card number. The card rule keeps four at each
    // end, as in the entry above.
    EXPECT_EQ(m.body["changes"][0]["old_value"], "430****1234");
  }

  EXPECT_EQ(svc().get(path_of(999, "/dossier"), admin_).body["detail"], "户籍户不存在");
  ASSERT_EQ(svc().del(path_of(hid), admin_).status, 200);
  auto binned = svc().get(path_of(hid, "/dossier"), admin_);
  EXPECT_EQ(binned.status, 404);
  EXPECT_EQ(binned.body["detail"], "户籍户不存在");
}

// The member count in the list and the one in the dossier must agree, also when they are zero.
TEST_P(HouseholdsTest, AllDeceasedMembersLeaveNoLivingMember) {
  const std::int64_t hid = add_household({{"household_no", "H1"}, {"head_name", "张三"}});
  insert("residents", {{"household_id", nullptr},
                       {"last_household_id", hid},
                       {"name", "张三"},
                       {"relation", "户主"},
                       {"life_status", "去世"}});
  // Still registered but deceased: neither a living member nor (without a
  // last household) a deceased one.
  insert("residents", {{"household_id", hid}, {"name", "张妻"}, {"life_status", "去世"}});
  EXPECT_EQ(list()["items"][0]["member_count"], 0);
  auto d = svc().get(path_of(hid, "/dossier"), admin_);
  ASSERT_EQ(d.status, 200) << d.raw;
  EXPECT_EQ(d.body["household"]["member_count"], 0);
  // No members gives an empty array, while a household without a house gives a null house.
  EXPECT_EQ(d.body["members"], json::array());
  ASSERT_EQ(d.body["deceased_members"].size(), 1u);
  EXPECT_EQ(d.body["deceased_members"][0]["name"], "张三");
  EXPECT_TRUE(d.body["house"].is_null());
}

TEST_P(HouseholdsTest, SoftDeleteBinsTheHouseholdAndItsResidentsAtOneInstant) {
  const std::int64_t hid = add_household({{"household_no", "H1"}, {"head_name", "张三"}});
  const std::int64_t member = insert("residents", {{"household_id", hid}, {"name", "张三"}});
  // Deleted long before the household. Its own deletion time must survive, or it would look as if
  // it had been binned together with the household.
  const std::int64_t early =
      insert("residents", {{"household_id", hid}, {"name", "早删"}, {"deleted_at", "2020-01-01 08:00:00"}});
  // A former member is linked only through last_household_id and must stay out of the bin.
  const std::int64_t former = insert(
      "residents",
      {{"household_id", nullptr}, {"last_household_id", hid}, {"name", "张父"}, {"life_status", "去世"}});

  auto r = svc().del(path_of(hid), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}, {"soft", true}}));
  EXPECT_EQ(
      last_log(),
      (json{{"action", "soft_delete"}, {"target_type", "household"}, {"target_id", hid}, {"detail", ""}}));

  // The table name is joined into the statement because a parameter can only stand for a value;
  // callers pass fixed names. The row must exist, as the result is dereferenced unchecked.
  auto deleted_at = [&](const std::string& table, std::int64_t id) {
    return db::read(svc().db(), [&](db::Connection& c) {
      return (*c.query_one("SELECT deleted_at FROM " + table + " WHERE id=%s", {id}))["deleted_at"];
    });
  };
  const json when = deleted_at("households", hid);
  ASSERT_TRUE(when.is_string());
  EXPECT_TRUE(std::regex_match(when.get<std::string>(), kTimestamp)) << when;
  // Exactly the same text as the household's time. Reading the clock once per table could give two
  // times a second apart.
  EXPECT_EQ(deleted_at("residents", member), when);
  EXPECT_EQ(deleted_at("residents", early), "2020-01-01 08:00:00");
  EXPECT_TRUE(deleted_at("residents", former).is_null());

  EXPECT_EQ(list()["total"], 0);
  // A second delete finds nothing to do: it answers 404, with a message that also mentions the
  // recycle bin.
  auto again = svc().del(path_of(hid), admin_);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body["detail"], "户籍户不存在或已在回收站");
}

TEST_P(HouseholdsTest, CreateAndUpdateWriteHistoryPerChangedField) {
  const std::int64_t gid = add_group("一组");
  // The area is sent as text and the house as an empty string, the way form fields arrive; both
  // are accepted.
  const std::int64_t named = add_household({{"household_no", "H1"},
                                            {"head_name", "张三"},
                                            {"group_id", gid},
                                            {"land_area", "1.5"},
                                            {"house_id", ""}});
  const std::int64_t unnamed = add_household({{"household_no", "H2"}});
  EXPECT_EQ(history(named), (std::vector<db::Row>{{{"action", "create"},
                                                   {"field_name", ""},
                                                   {"old_value", ""},
                                                   {"new_value", ""},
                                                   {"detail", "张三"}}}));
  // Without a head name the history entry is described by the household number instead.
  EXPECT_EQ(history(unnamed)[0]["detail"], "H2");
  EXPECT_EQ(
      last_log(),
      (json{{"action", "create"}, {"target_type", "household"}, {"target_id", unnamed}, {"detail", ""}}));

  // The group is now text and the area a number, the reverse of how they were first sent. Values
  // are compared after conversion, so only the remark counts as changed and the history grows by
  // one entry, to 2.
  json body = {{"household_no", "H1"},
               {"head_name", "张三"},
               {"group_id", std::to_string(gid)},
               {"land_area", 1.5},
               {"remark", "新备注"}};
  ASSERT_EQ(svc().put(path_of(named), body, admin_).status, 200);
  auto entries = history(named);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1], (json{{"action", "update"},
                              {"field_name", "remark"},
                              {"old_value", ""},
                              {"new_value", "新备注"},
                              {"detail", "备注变更"}}));

  body["land_area"] = "1.50";  // the same area, written differently
  body["household_no"] = "H9";
  body["group_id"] = nullptr;
  ASSERT_EQ(svc().put(path_of(named), body, admin_).status, 200);
  entries = history(named);
  // Two entries were there and two are added, for the number and the group; 1.50 equals the stored
  // 1.5 and adds none. The number is logged first although nlohmann::json keeps its keys sorted,
  // with group_id ahead, so the order is not taken from the body.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2]["field_name"], "household_no");
  EXPECT_EQ(entries[2]["detail"], "户号变更");
  EXPECT_EQ(entries[3]["field_name"], "group_id");
  EXPECT_EQ(entries[3]["old_value"], std::to_string(gid));
  // A cleared group is logged as an empty string, and a set one by its id, not its name.
  EXPECT_EQ(entries[3]["new_value"], "");
  EXPECT_EQ(last_log()["action"], "update");

  // A negative area is a readable number that breaks a rule, so it gets 400 with a message; create
  // and update refuse it alike.
  auto negative = svc().put(path_of(named), {{"land_area", -0.5}}, admin_);
  EXPECT_EQ(negative.status, 400);
  EXPECT_EQ(negative.body["detail"], "户主耕地面积不能为负");
  EXPECT_EQ(svc().post("/api/households", {{"land_area", -1}}, admin_).body["detail"],
            "户主耕地面积不能为负");
  auto missing = svc().put(path_of(999), json::object(), admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "户籍户不存在");
  // A household in the recycle bin can still be corrected.
  ASSERT_EQ(svc().del(path_of(unnamed), admin_).status, 200);
  EXPECT_EQ(svc().put(path_of(unnamed), {{"household_no", "H2"}, {"remark", "x"}}, admin_).status, 200);
}

TEST_P(HouseholdsTest, LandAreaRouteSetsTheAreaWithHistory) {
  const std::int64_t hid = add_household({{"household_no", "H1"}});
  const std::string path = path_of(hid, "/land-area");
  // Sent as text, but the answer gives the area back as a number.
  auto r = svc().put(path, {{"land_area", "3.25"}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}, {"land_area", 3.25}}));
  // The old value is logged as 0 although no area was ever sent. The detail differs from the
  // wording of a general update.
  EXPECT_EQ(history(hid).back(), (json{{"action", "update"},
                                       {"field_name", "land_area"},
                                       {"old_value", "0"},
                                       {"new_value", "3.25"},
                                       {"detail", "户主耕地面积"}}));
  // The log uses its own target type, household_land, so area changes can be told apart from other
  // household updates.
  EXPECT_EQ(
      last_log(),
      (json{
          {"action", "update"}, {"target_type", "household_land"}, {"target_id", hid}, {"detail", "3.25"}}));
  EXPECT_EQ(list()["items"][0]["land_area"], 3.25);

  // The answer is the stored area for a 200 and the message for a 400; for a 422 only the status
  // is checked.
  struct Case {
    json body;
    int status;
    json answer;
  };
  // Null, blank and absent all set the area to 0, so an empty body clears it rather than leaving
  // it alone. Text that is no number and a number beyond the accepted range are refused with 422.
  const std::vector<Case> cases = {
      {{{"land_area", nullptr}}, 200, 0},
      {{{"land_area", " "}}, 200, 0},
      {json::object(), 200, 0},
      {{{"land_area", 0.1234567}}, 200, 0.123457},  // kept to six decimals, as the column keeps it
      {{{"land_area", -1}}, 400, "户主耕地面积不能为负"},
      {{{"land_area", "abc"}}, 422, nullptr},
      {{{"land_area", 1e12}}, 422, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto res = svc().put(path, c.body, admin_);
    ASSERT_EQ(res.status, c.status) << res.raw;
    if (c.status == 200) {
      EXPECT_EQ(res.body["land_area"], c.answer);
      // Read back through the list, to show that the rounded value was stored and not just echoed.
      EXPECT_EQ(list()["items"][0]["land_area"], c.answer);
    } else if (c.status == 400) {
      EXPECT_EQ(res.body["detail"], c.answer);
    }
  }
  ASSERT_EQ(svc().del(path_of(hid), admin_).status, 200);
  // This route refuses a household in the recycle bin, while the general update still accepts one.
  auto binned = svc().put(path, {{"land_area", 1}}, admin_);
  EXPECT_EQ(binned.status, 404);
  EXPECT_EQ(binned.body["detail"], "户籍户不存在");
}

TEST_P(HouseholdsTest, HostileInputsNeverFailTheServer) {
  const std::int64_t hid = add_household({{"household_no", "H1"}});
  struct Case {
    std::string method, path;
    json body;
    int status;
  };
  // Limits are tested on both sides where possible: a page size of 2000 passes and 2001 fails, a
  // group id of 4294967295 passes and 4294967296 fails. A page that fits 64 bits but overflows
  // once multiplied by the page size must still answer 200. The accepted create names a house that
  // this test never adds, so the reference is not required to exist.
  const std::vector<Case> cases = {
      {"GET", "/api/households?page_size=2000", nullptr, 200},
      {"GET", "/api/households?page_size=2001", nullptr, 422},
      {"GET", "/api/households?page=0", nullptr, 422},
      {"GET", "/api/households?page=99999999999999999999", nullptr, 422},
      {"GET", "/api/households?page=4611686018427387904&page_size=2000", nullptr, 200},
      {"GET", "/api/households?q=%FF%FE", nullptr, 200},
      {"GET", "/api/households?q=" + query_encode("'); DROP TABLE households; --"), nullptr, 200},
      {"GET", "/api/households?q=" + query_encode("\\%!_"), nullptr, 200},
      {"GET", "/api/households?building=" + query_encode("!") + "&special=" + query_encode("' OR 1=1"),
       nullptr, 200},
      {"GET", "/api/households?group_id=" + query_encode("1; DROP TABLE households"), nullptr, 200},
      {"GET", "/api/households?group_id=18446744073709551616", nullptr, 200},
      {"GET", path_of(hid, "/dossier?online=maybe"), nullptr, 422},
      {"GET", "/api/households/abc/dossier", nullptr, 422},
      {"GET", "/api/households/-1/dossier", nullptr, 404},
      {"GET", "/api/check/household_no?household_no=%25&exclude_id=abc", nullptr, 422},
      {"GET", "/api/check/household_no?household_no=%25&exclude_id=9223372036854775807", nullptr, 200},
      {"POST", "/api/households", json::array(), 422},
      {"POST", "/api/households", "{", 422},
      {"POST", "/api/households", {{"house_id", "abc"}}, 422},
      {"POST", "/api/households", {{"house_id", 1e20}}, 422},
      {"POST", "/api/households", {{"house_id", -1}}, 422},
      {"POST", "/api/households", {{"group_id", 4294967296LL}}, 422},
      {"POST", "/api/households", {{"land_area", 1e300}}, 422},
      {"POST", "/api/households", {{"land_area", json::array()}}, 422},
      {"POST", "/api/households", {{"household_no", std::string(65, '9')}}, 422},
      {"POST", "/api/households", {{"head_name", json::object()}}, 422},
      {"POST", "/api/households", {{"remark", std::string(501, 'x')}}, 422},
      {"POST",
       "/api/households",
       {{"household_no", 12}, {"house_id", " 3 "}, {"group_id", 4294967295LL}},
       200},
      {"PUT", path_of(hid), {{"house_id", true}}, 200},
      {"PUT", path_of(hid, "/land-area"), "[1]", 422},
      {"PUT", "/api/households/99999999999999999999/land-area", json::object(), 422},
      {"DELETE", "/api/households/0", nullptr, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    // Null sends no body and a string is sent as it stands. Dumping the string "{" would quote it
    // into valid JSON, and the malformed body would never be sent.
    const std::string body = c.body.is_null()     ? ""
                             : c.body.is_string() ? c.body.get<std::string>()
                                                  : c.body.dump();
    auto r = svc().raw(c.method, c.path, body, {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, c.status) << r.raw;
  }
}

TEST_P(HouseholdsTest, OlderTablesGetTheLandAreaAndTheListIndex) {
  // A database from before the land area, as the service finds it.
  sql_exec("ALTER TABLE households DROP COLUMN land_area");
  // The service records which migrations have run. With these rows left in place, the restart
  // would treat the households steps as done and the column would stay missing.
  sql_exec("DELETE FROM schema_migrations WHERE id LIKE 'households.%'");
  svc().restart();
  const std::int64_t hid = add_household({{"household_no", "H1"}, {"land_area", 4}});
  EXPECT_EQ(list()["items"][0]["land_area"], 4);
  EXPECT_EQ(svc().get(path_of(hid, "/dossier"), admin_).body["household"]["land_area"], 4);
  // The index is looked up by engine because its name differs: SQLite index names are shared by
  // the whole database, so there it carries the table name, while on MariaDB a name only has to be
  // unique within its table.
  const bool indexed = db::read(svc().db(), [](db::Connection& c) {
    if (c.engine() == db::Engine::sqlite)
      return c
          .query_one(
              "SELECT name FROM sqlite_master WHERE type='index' AND name='households_idx_live_group_no'")
          .has_value();
    // SHOW INDEX gives one row per indexed column, so the same name can appear several times; the
    // first match is enough.
    for (const auto& row : c.query("SHOW INDEX FROM households"))
      if (row.value("Key_name", "") == "idx_live_group_no") return true;
    return false;
  });
  EXPECT_TRUE(indexed);
}

// A household that many residents passed through (more than a statement can
// take as values: 32,766 on the embedded database, 65,535 on the server)
// still opens its dossier.
TEST_P(HouseholdsTest, ADossierOpensForAHouseholdWithTensOfThousandsOfFormerMembers) {
  const std::int64_t hid =
      sql_insert("INSERT INTO households (household_no, head_name) VALUES ('H大', '户主')", {});
  // A ten-row table of digits. Joined with itself five times it yields the numbers 0 to 99999, and
  // the condition below keeps 70,000 of them, which is more than either engine's limit. One
  // statement thus makes all the residents without sending them one by one.
  const std::string digit =
      "(SELECT 0 AS d UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
      "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9)";
  sql_exec("INSERT INTO residents (name, last_household_id, life_status) SELECT 'r', %s, '在世' FROM " +
               digit + " a, " + digit + " b, " + digit + " c, " + digit + " d, " + digit +
               " e WHERE a.d * 10000 + b.d * 1000 + c.d * 100 + d.d * 10 + e.d < 70000",
           {hid});
  // The only history entry belongs to the resident with the highest id, so a lookup that covered
  // just the first part of the residents would miss it.
  sql_exec(
      "INSERT INTO change_logs (entity_type, entity_id, action, detail) "
      "SELECT 'resident', MAX(id), 'update', '最后一位' FROM residents");
  auto r = svc().get("/api/households/" + std::to_string(hid) + "/dossier", admin_);
  // The answer can be very long with this many residents, so a failure prints only its beginning.
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
  ASSERT_FALSE(r.body["changes"].empty());
  EXPECT_EQ(r.body["changes"][0]["detail"], "最后一位");
}

// Runs the TEST_P cases above on both engines. The plain TEST below is not part of this and opens
// the embedded database itself.
TAMSU_ON_BOTH_ENGINES(HouseholdsTest);

// The embedded file may hold areas an older tool wrote as null or text.
TEST(HouseholdLandArea, StoredNullOrEmptyReadsAsZero) {
  TestService svc(Backend::sqlite);
  const std::string admin = svc.admin_token();
  db::write(svc.db(), [](db::Connection& c) {
    // The table is rebuilt with no constraint or default on land_area, so that the null and the
    // text below can be stored.
    c.exec("DROP TABLE households");
    c.exec(
        "CREATE TABLE households (id INTEGER PRIMARY KEY AUTOINCREMENT, house_id INTEGER, household_no TEXT, "
        "head_name TEXT, land_area REAL, remark TEXT, group_id INTEGER, is_vacant INTEGER, is_separated "
        "INTEGER, "
        "actual_address TEXT, deleted_at TEXT, created_at TEXT, updated_at TEXT)");
    // SQLite keeps a value it cannot convert, so the empty string stays text even in a REAL
    // column.
    c.exec("INSERT INTO households (household_no, land_area) VALUES ('A', NULL), ('B', '')");
  });
  auto r = svc.get("/api/households", admin);
  ASSERT_EQ(r.status, 200) << r.raw;
  // Must hold before the loop, which would pass without checking anything on an empty list.
  ASSERT_EQ(r.body["items"].size(), 2u);
  for (const auto& it : r.body["items"]) EXPECT_EQ(it["land_area"], 0);
}

}  // namespace
}  // namespace tamsu::registry
