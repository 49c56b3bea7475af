// The recycle bin: the merged list of deleted households and residents, the
// restore that brings back what was deleted together, and the purge with its
// cascades, on both database engines.
#include "api/household_ops/recycle_bin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/api/household_ops/household_ops_test.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;

// Drives the recycle bin's list, restore and purge routes, then compares both the answers and the
// rows left in the tables. household() and resident() insert rows directly, live when the deletion
// mark is null and binned when a time is given, so order and grouping are under the test's
// control. What was deleted together is set up either by calling the household's delete route or
// by giving household and member the same time. marked() then tells live, binned and purged rows
// apart, and op_logs() shows which actions were recorded.
class RecycleBinTest : public HouseholdOpsTest {
 protected:
  // The head's name is derived from the number, 0501 giving 户主0501, which the refusal messages
  // below rely on. House 7 is never inserted in these tests.
  std::int64_t household(const std::string& no, const json& deleted_at = nullptr) {
    return insert(
        "households",
        {{"household_no", no}, {"head_name", "户主" + no}, {"house_id", 7}, {"deleted_at", deleted_at}});
  }
  // Each resident has an identity number of its own unless one is given.
  std::int64_t resident(const std::string& name, const json& household_id, const json& deleted_at = nullptr,
                        std::string id_card = "") {
    // Thirteen fixed digits and a five-digit counter starting at 10000 make 18 characters. The
    // numbers must differ, because a restore that would repeat a number in use is refused.
    if (id_card.empty()) id_card = "4301241990010" + std::to_string(10000 + next_number_++);
    return insert("residents", {{"name", name},
                                {"household_id", household_id},
                                {"id_card", id_card},
                                {"phone", "13812345678"},
                                {"relation", "子"},
                                {"deleted_at", deleted_at}});
  }
  std::vector<std::int64_t> ids_of(const json& items) {
    std::vector<std::int64_t> out;
    for (const auto& i : items) out.push_back(i["id"].get<std::int64_t>());
    return out;
  }
  json bin(const std::string& query = "") { return get_ok("/api/recycle" + query); }
  json marked(const std::string& table, std::int64_t id) {
    auto rows = sql_rows("SELECT deleted_at FROM " + table + " WHERE id=%s", {id});
    // Three outcomes are kept apart: null for a live row, the time for a binned one, and the text
    // gone when the row no longer exists.
    return rows.empty() ? json("gone") : rows[0]["deleted_at"];
  }
  // Every deletion mark and household link, to see that a refusal changed nothing.
  std::vector<db::Row> bin_state() {
    // The literal kind and the NULL household_id give households the same columns as residents, so
    // one vector can hold both and be compared as a whole.
    auto rows = sql_rows("SELECT 'h' AS kind, id, deleted_at, NULL AS household_id FROM households");
    for (auto& r : sql_rows("SELECT 'r' AS kind, id, deleted_at, household_id FROM residents"))
      rows.push_back(std::move(r));
    return rows;
  }

 private:
  int next_number_ = 0;
};

TEST_P(RecycleBinTest, ListMergesBothKindsNewestFirstAndPagesInMemory) {
  const std::int64_t h = household("0101", "2024-03-02 09:00:00");
  const std::int64_t r_old = resident("旧删", h, "2024-03-01 08:00:00");
  const std::int64_t r_new = resident("新删", h, "2024-03-03 10:00:00", "430124199001011234");
  const std::int64_t r_tie = resident("同时", h, "2024-03-02 09:00:00");
  // Never deleted, so the list must leave it out: the total is 4 although five rows exist.
  resident("在用", nullptr);

  const json all = bin();
  EXPECT_EQ(all["total"], 4);
  // At one instant the resident comes before the household.
  EXPECT_EQ(ids_of(all["items"]), (std::vector<std::int64_t>{r_new, r_tie, h, r_old}));
  // Comparing the whole object also catches a key that is added to the answer or dropped from it.
  EXPECT_EQ(all["items"][2], (json{{"id", h},
                                   {"household_no", "0101"},
                                   {"head_name", "户主0101"},
                                   {"house_id", 7},
                                   {"deleted_at", "2024-03-02 09:00:00"},
                                   {"entity_type", "household"}}));
  EXPECT_EQ(all["items"][0], (json{{"id", r_new},
                                   {"name", "新删"},
                                   {"id_card", "430124199001011234"},
                                   {"phone", "13812345678"},
                                   {"relation", "子"},
                                   {"household_id", h},
                                   {"deleted_at", "2024-03-03 10:00:00"},
                                   {"entity_type", "resident"}}));

  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
    int total;
  };
  // Paging runs over the merged list: page 2 of size 1 is its second entry, r_tie, and page 3 of
  // size 2 lies past the four entries, giving no items but the full total. An unknown entity type
  // gives an empty list here, whereas restore and purge refuse it.
  const std::vector<Case> cases = {
      {"?entity_type=resident", {r_new, r_tie, r_old}, 3},
      {"?entity_type=household", {h}, 1},
      {"?entity_type=house", {}, 0},
      {"?page=2&page_size=1", {r_tie}, 4},
      {"?page=3&page_size=2", {}, 4},
  };
  for (const auto& c : cases) {
    const json page = bin(c.query);
    EXPECT_EQ(page["total"], c.total) << c.query;
    EXPECT_EQ(ids_of(page["items"]), c.ids) << c.query;
  }
  EXPECT_EQ(svc().get("/api/recycle?page_size=201", admin_).status, 422);

  // With online=false even the administrator gets masked numbers. A viewer gets no masked list but
  // a 403.
  const json offline = bin("?entity_type=resident&online=false");
  EXPECT_EQ(offline["items"][0]["id_card"], "4301**********1234");
  EXPECT_EQ(offline["items"][0]["phone"], "138****5678");
  const auto viewer = svc().get("/api/recycle", svc().token_for("viewer"));
  EXPECT_EQ(viewer.status, 403);
  EXPECT_EQ(viewer.body["detail"], "只读账号无写权限");
}

TEST_P(RecycleBinTest, ListTakesTheNewestFiveHundredOfEachKind) {
  db::write(svc().db(), [](db::Connection& c) {
    // One resident per second, from 08:00:00 to 08:08:21, so that which five hundred are the
    // newest is never a matter of ties.
    for (int i = 0; i < 502; ++i) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2024-01-01 %02d:%02d:%02d", 8 + i / 3600, i / 60 % 60, i % 60);
      c.exec("INSERT INTO residents (name, deleted_at) VALUES ('r', %s)", {std::string(stamp)});
    }
  });
  // Older than all the residents, so it comes last in the merged list, yet it must not be pushed
  // out by them: the limit holds for each kind by itself.
  household("h", "2023-12-31 23:59:59");
  const json all = bin("?page=11&page_size=50");
  // Of the 502 residents 500 are taken, and the household makes 501. Ten pages of 50 hold the
  // residents, which leaves one entry for page 11.
  EXPECT_EQ(all["total"], 501);
  ASSERT_EQ(all["items"].size(), 1u);
  EXPECT_EQ(all["items"][0]["entity_type"], "household");
}

TEST_P(RecycleBinTest, RestoringAHouseholdBringsBackOnlyTheResidentsDeletedWithIt) {
  const std::int64_t h = household("0201");
  // Binned earlier with a time of its own. The next two are still live and receive their mark from
  // the household's deletion, which is the difference the restore has to go by.
  const std::int64_t alone = resident("先删", h, "2024-01-05 08:00:00");
  const std::int64_t with1 = resident("同删一", h);
  const std::int64_t with2 = resident("同删二", h);
  const std::int64_t other = resident("别户", nullptr, "2024-01-06 08:00:00");
  ASSERT_EQ(svc().del("/api/households/" + std::to_string(h), admin_).status, 200);
  // Makes sure the deletion did reach the members; otherwise finding them unmarked after the
  // restore would prove nothing.
  ASSERT_FALSE(marked("residents", with1).is_null());
  const auto live_households = [&] { return get_ok("/api/households")["total"].get<int>(); };
  EXPECT_EQ(live_households(), 0);

  // The blanks around the entity type are trimmed, the repeated id counts once, and 99999, which
  // is not in the bin, is passed over without an error.
  const auto r =
      svc().post("/api/recycle/restore", {{"entity_type", " household "}, {"ids", {h, h, 99999}}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}, {"restored", 1}, {"ids", {h}}}));
  EXPECT_TRUE(marked("households", h).is_null());
  EXPECT_TRUE(marked("residents", with1).is_null());
  EXPECT_TRUE(marked("residents", with2).is_null());
  EXPECT_FALSE(marked("residents", alone).is_null());
  EXPECT_FALSE(marked("residents", other).is_null());
  EXPECT_EQ(live_households(), 1);

  // A second restore finds nothing in the bin; ids not in it are not listed.
  const auto again = svc().post("/api/recycle/restore", {{"entity_type", "household"}, {"ids", {h}}}, admin_);
  EXPECT_EQ(again.body, (json{{"ok", true}, {"restored", 0}, {"ids", json::array()}}));

  // with1 is live again and is passed over. The text "7" is accepted as an id but matches nothing
  // in the bin, so only the member deleted earlier comes back.
  const auto residents =
      svc().post("/api/recycle/restore", {{"entity_type", "resident"}, {"ids", {with1, alone, "7"}}}, admin_);
  EXPECT_EQ(residents.body, (json{{"ok", true}, {"restored", 1}, {"ids", {alone}}}));

  const auto logs = op_logs();
  ASSERT_GE(logs.size(), 2u);
  // These two entries are neighbours because the restore in between, which found nothing, wrote
  // none.
  EXPECT_EQ(logs[logs.size() - 2],
            (json{{"action", "restore"}, {"target_type", "household"}, {"target_id", h}, {"detail", ""}}));
  EXPECT_EQ(logs.back(),
            (json{{"action", "restore"}, {"target_type", "resident"}, {"target_id", alone}, {"detail", ""}}));
}

TEST_P(RecycleBinTest, RestoringAResidentLeavesItsHouseholdInTheBin) {
  const std::int64_t h = household("0301", "2024-02-01 08:00:00");
  // It has the household's own time, as if both had been deleted together, and still its restore
  // must not pull the household along.
  const std::int64_t r = resident("甲", h, "2024-02-01 08:00:00");
  const auto answer = svc().post("/api/recycle/restore", {{"entity_type", "resident"}, {"ids", {r}}}, admin_);
  EXPECT_EQ(answer.body["ids"], json({r}));
  EXPECT_TRUE(marked("residents", r).is_null());
  EXPECT_EQ(marked("households", h), "2024-02-01 08:00:00");
}

TEST_P(RecycleBinTest, PurgeRemovesRecordsWithTheirArchivesAndKeepsHistory) {
  // The shared time makes this member part of the household's deletion, so purging the household
  // takes it too; the next member is live and has to survive.
  const std::int64_t h = household("0401", "2024-02-01 08:00:00");
  const std::int64_t member = resident("同删", h, "2024-02-01 08:00:00");
  const std::int64_t kept = resident("在用成员", h);
  const std::int64_t single = resident("单删", nullptr, "2024-02-03 08:00:00");
  const std::int64_t live = resident("在用", nullptr);
  for (std::int64_t rid : {member, single}) {
    insert("veterans", {{"resident_id", rid}, {"name", "v"}});
    insert("party_members", {{"resident_id", rid}, {"name", "p"}});
    insert("disabled_persons", {{"resident_id", rid}, {"name", "d"}});
    insert("resident_benefits", {{"resident_id", rid}, {"benefit_type", "dibao"}});
  }
  // A live resident's archive row, so that a purge clearing more than its own records is noticed
  // in the count below.
  insert("veterans", {{"resident_id", live}, {"name", "v"}});
  insert("dibao_households", {{"household_id", h}, {"head_name", "x"}});
  insert("tekun_households", {{"household_id", h}, {"head_name", "x"}});
  // Refers to both the household and the member about to be purged, and has to outlast them as
  // history.
  insert("visit_records", {{"household_id", h}, {"resident_id", member}});

  // Sent before the administrator's purge, while the resident is still in the bin, so the 403 can
  // only come from the role.
  const auto staff = svc().post("/api/recycle/purge", {{"entity_type", "resident"}, {"ids", {single}}},
                                svc().token_for("staff"));
  EXPECT_EQ(staff.status, 403);
  EXPECT_EQ(staff.body["detail"], "需要管理员权限");

  // The live resident's id is passed over because it is not in the bin, and the repeated one
  // counts once.
  const auto r = svc().post("/api/recycle/purge",
                            {{"entity_type", "resident"}, {"ids", {single, live, single}}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}, {"purged", 1}, {"ids", {single}}}));
  EXPECT_EQ(marked("residents", single), "gone");
  EXPECT_TRUE(marked("residents", live).is_null());

  const auto hh = svc().post("/api/recycle/purge", {{"entity_type", "household"}, {"ids", {h}}}, admin_);
  EXPECT_EQ(hh.body, (json{{"ok", true}, {"purged", 1}, {"ids", {h}}}));
  EXPECT_EQ(marked("households", h), "gone");
  EXPECT_EQ(marked("residents", member), "gone");
  // A member still in use stays, without a household.
  const auto stays = sql_rows("SELECT household_id, deleted_at FROM residents WHERE id=%s", {kept});
  ASSERT_EQ(stays.size(), 1u);
  EXPECT_TRUE(stays[0]["household_id"].is_null());
  EXPECT_TRUE(stays[0]["deleted_at"].is_null());

  const auto count = [&](const std::string& table) {
    return sql_rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<int>();
  };
  // Three veterans were inserted; those of the two purged residents are gone, one through its own
  // purge and one through its household's.
  EXPECT_EQ(count("veterans"), 1);  // the live resident's
  EXPECT_EQ(count("party_members"), 0);
  EXPECT_EQ(count("disabled_persons"), 0);
  EXPECT_EQ(count("dibao_households"), 0);
  EXPECT_EQ(count("tekun_households"), 0);
  // Benefit rows are not part of the cascade: both stay although their residents no longer exist.
  EXPECT_EQ(count("resident_benefits"), 2);
  EXPECT_EQ(count("visit_records"), 1);

  const auto logs = op_logs();
  EXPECT_EQ(logs[logs.size() - 2],
            (json{{"action", "purge"}, {"target_type", "resident"}, {"target_id", single}, {"detail", ""}}));
  EXPECT_EQ(logs.back(),
            (json{{"action", "purge"}, {"target_type", "household"}, {"target_id", h}, {"detail", ""}}));
}

TEST_P(RecycleBinTest, ARestoreThatWouldRepeatANumberIsRefusedAndRestoresNothing) {
  const std::string number = "430124199001011234";
  // Shared by household 0502 and its member, so that restoring the household would bring the
  // member back as well.
  const std::string h_of = "2024-03-01 08:00:00";
  // A resident binned on its own, whose number was given to a new resident.
  const std::int64_t gone = resident("旧甲", nullptr, "2024-03-02 08:00:00", number);
  const std::int64_t holder = resident("新甲", nullptr, nullptr, number);
  // A household whose number was given to another household.
  const std::int64_t binned_h = household("0501", h_of);
  const std::int64_t taker_h = household("0501");
  // A household whose member's number was given to a new resident.
  const std::int64_t h2 = household("0502", h_of);
  resident("成员乙", h2, h_of, "430124199001015555");
  const std::int64_t holder2 = resident("新乙", nullptr, nullptr, "430124199001015555");
  // Two binned residents with one number, restored together.
  const std::int64_t twin1 = resident("丙一", nullptr, "2024-03-03 08:00:00", "430124199001016666");
  // No live resident has this number. The clash arises only within the request: twin1 is taken as
  // its holder, and the message names twin2 as the one that cannot return.
  const std::int64_t twin2 = resident("丙二", nullptr, "2024-03-03 08:00:00", "430124199001016666");
  // Has no clash and stands first in its request. It must nevertheless stay in the bin when the id
  // after it is refused, which shows that a restore is all or nothing.
  const std::int64_t free_r = resident("无冲突", nullptr, "2024-03-04 08:00:00");
  const auto s = [](std::int64_t id) { return std::to_string(id); };

  struct Case {
    const char* entity;
    std::vector<std::int64_t> ids;
    std::string detail;
  } cases[] = {
      {"resident",
       {free_r, gone},
       "无法恢复居民 #" + s(gone) + " 旧甲：身份证号 " + number + " 已被居民 #" + s(holder) + " 新甲 使用"},
      {"household",
       {binned_h},
       "无法恢复户籍户 #" + s(binned_h) + " 户主0501：户号 0501 已被户籍户 #" + s(taker_h) +
           " 户主0501 使用"},
      {"household",
       {h2},
       "无法恢复户籍户 #" + s(h2) + " 户主0502 的成员 成员乙：身份证号 430124199001015555 已被居民 #" +
           s(holder2) + " 新乙 使用"},
      {"resident",
       {twin1, twin2},
       "无法恢复居民 #" + s(twin2) + " 丙二：身份证号 430124199001016666 已被居民 #" + s(twin1) +
           " 丙一 使用"},
  };
  // Taken once for all cases: each refusal must leave this exact state, so the cases cannot
  // influence one another.
  const auto before = bin_state();
  const auto logs_before = op_logs().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    const auto r = svc().post("/api/recycle/restore", {{"entity_type", c.entity}, {"ids", c.ids}}, admin_);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body["detail"], c.detail);
    EXPECT_EQ(bin_state(), before);
  }
  // A refused restore leaves no log entry either, not even for the record that had no clash.
  EXPECT_EQ(op_logs().size(), logs_before);

  // Once the number is free again, the record comes back.
  ASSERT_EQ(svc().del("/api/residents/" + s(holder), admin_).status, 200);
  // The holder now lies in the bin itself, and a binned record does not keep its number from
  // others.
  const auto r = svc().post("/api/recycle/restore", {{"entity_type", "resident"}, {"ids", {gone}}}, admin_);
  EXPECT_EQ(r.body["ids"], json({gone}));
}

TEST_P(RecycleBinTest, MembersBinnedOnTheirOwnStayInTheBinWhenTheHouseholdIsRestoredOrPurged) {
  // Both rounds use the same database, so the operation becomes part of the household number,
  // 06restore and 06purge, to keep the two households apart.
  for (const char* op : {"restore", "purge"}) {
    SCOPED_TRACE(op);
    const std::int64_t h = household(std::string("06") + op);
    const std::int64_t alone = resident("先删", h, "2024-01-05 08:00:00");
    const std::int64_t with = resident("同删", h);
    ASSERT_EQ(svc().del("/api/households/" + std::to_string(h), admin_).status, 200);
    const auto r =
        svc().post(std::string("/api/recycle/") + op, {{"entity_type", "household"}, {"ids", {h}}}, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    // The member deleted with the household shares its fate: live again after the restore, removed
    // by the purge.
    EXPECT_EQ(marked("residents", with), std::string(op) == "purge" ? json("gone") : json(nullptr));
    // The member binned before is still its own entry of the bin, and can
    // come back (without a household once that is gone).
    EXPECT_EQ(marked("residents", alone), "2024-01-05 08:00:00");
    // An exact list works in the second round too, because the first one ended with its own early
    // member restored and out of the bin.
    EXPECT_EQ(ids_of(bin("?entity_type=resident")["items"]), std::vector<std::int64_t>{alone});
    const auto back =
        svc().post("/api/recycle/restore", {{"entity_type", "resident"}, {"ids", {alone}}}, admin_);
    EXPECT_EQ(back.body["ids"], json({alone}));
    const auto row = sql_rows("SELECT household_id FROM residents WHERE id=%s", {alone});
    // After the restore the member still points at its household; after the purge the link has
    // been cleared, so it comes back belonging to none.
    EXPECT_EQ(row[0]["household_id"], std::string(op) == "purge" ? json(nullptr) : json(h));
  }
}

TEST_P(RecycleBinTest, BadRequestsAreRefusedAndChangeNothing) {
  // A binned resident that could be restored or purged, so each body below fails only for the one
  // thing wrong with it.
  const std::int64_t r = resident("甲", nullptr, "2024-02-01 08:00:00");
  struct Case {
    json body;
    int status;
    std::string detail;  // for 400
  };
  // Two kinds of refusal are kept apart. An entity type that is text but not a known one gives 400
  // with a message, while a missing key or a wrong type, an empty id list included, gives 422. Ids
  // such as 1.5, x and null belong to the second kind.
  const std::vector<Case> cases = {
      {{{"entity_type", "house"}, {"ids", {r}}}, 400, "entity_type 仅支持 resident/household"},
      {{{"entity_type", ""}, {"ids", {r}}}, 400, "entity_type 仅支持 resident/household"},
      {{{"entity_type", "resident"}, {"ids", json::array()}}, 422, ""},
      {{{"entity_type", "resident"}}, 422, ""},
      {{{"entity_type", "resident"}, {"ids", r}}, 422, ""},
      {{{"entity_type", "resident"}, {"ids", {1.5}}}, 422, ""},
      {{{"entity_type", "resident"}, {"ids", {"x"}}}, 422, ""},
      {{{"entity_type", "resident"}, {"ids", {nullptr}}}, 422, ""},
      {{{"ids", {r}}}, 422, ""},
      {{{"entity_type", json::array()}, {"ids", {r}}}, 422, ""},
  };
  for (const char* route : {"/api/recycle/restore", "/api/recycle/purge"}) {
    for (const auto& c : cases) {
      const auto answer = svc().post(route, c.body, admin_);
      EXPECT_EQ(answer.status, c.status) << route << " " << c.body.dump();
      if (c.status == 400) {
        EXPECT_EQ(answer.body["detail"], c.detail);
      } else {
        // With 422 the detail is an array and not a single text, so only its type is checked.
        EXPECT_TRUE(answer.body["detail"].is_array()) << answer.raw;
      }
    }
  }
  // One look after all twenty requests, ten bodies on each route, is enough: a restore would have
  // cleared the mark and a purge removed the row.
  EXPECT_EQ(marked("residents", r), "2024-02-01 08:00:00");
  // The body is a valid one, so the refusal comes from the viewer's role alone.
  EXPECT_EQ(svc()
                .post("/api/recycle/restore", {{"entity_type", "resident"}, {"ids", {r}}},
                      svc().token_for("viewer"))
                .status,
            403);
}

TAMSU_ON_BOTH_ENGINES(RecycleBinTest);

}  // namespace
}  // namespace tamsu::household_ops
