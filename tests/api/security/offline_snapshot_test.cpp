// The offline snapshot on both engines: who is in it (living, not binned,
// the newest 3,000), masked for read-only accounts, its fixed policy and
// numbers; and its digest, which the verify route checks (a copy written
// again by a device still counts, a changed one or one of another
// installation does not) and which no answer reveals the key of.
#include "api/security/offline_snapshot.h"

#include <gtest/gtest.h>

#include "api/util/crypto.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// Each test stores records, fetches the snapshot over HTTP and compares the JSON with what was
// stored; the last one also posts altered copies back to the verify route. Snapshots are fetched
// with the token of a chosen role, but copies are verified as the administrator. The key is read
// straight from app_settings, so a test can sign a copy of its own or look for the key in an
// answer. It is replaced only at the end of the last test, because the checks before that need the
// key that signed the snapshot.
class OfflineSnapshot : public ServiceTest {
 protected:
  json snapshot(const std::string& token) {
    auto r = svc().get("/api/sync/offline", token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  Reply verify(const json& snap) { return svc().post("/api/sync/offline/verify", snap, admin_); }
  std::string key() {
    auto rows = sql_rows("SELECT v FROM app_settings WHERE k=%s", {"offline_snapshot_key"});
    return rows.empty() ? "" : rows[0]["v"].get<std::string>();
  }
  // Gives a null value when no row has the id, so tests check absence with is_null(). The id is a
  // double, but JSON numbers compare by value, so 5 also matches 5.0.
  static json find(const json& list, double id) {
    for (const auto& row : list)
      if (row["id"] == id) return row;
    return nullptr;
  }
};

TEST_P(OfflineSnapshot, HoldsTheLivingMaskedForViewersWithItsPolicy) {
  // House, household and resident are linked by id, because the resident's snapshot row must also
  // carry fields of the other two.
  const std::int64_t house = insert("houses", {{"building", "2栋"},
                                               {"unit", "1"},
                                               {"room_no", "101"},
                                               {"address", "塔穗路2号"},
                                               {"lat", 28.1},
                                               {"lng", 112.9}});
  const std::int64_t hh =
      insert("households", {{"household_no", "H9"}, {"head_name", "李四"}, {"house_id", house}});
  const std::int64_t binned_hh =
      insert("households", {{"household_no", "H10"}, {"deleted_at", "2025-01-01 00:00:00"}});
  const std::int64_t living = insert("residents", {{"name", "李四"},
                                                   {"household_id", hh},
                                                   {"relation", "户主"},
                                                   {"id_card", "430102199001011234"},
                                                   {"phone", "13812345678"}});
  // An empty life_status still counts as living; the resident marked 去世 below does not.
  const std::int64_t blank_status = insert("residents", {{"name", "空状态"}, {"life_status", ""}});
  const std::int64_t dead = insert("residents", {{"name", "故人"}, {"life_status", "去世"}});
  const std::int64_t binned = insert("residents", {{"name", "回收"}, {"deleted_at", "2025-01-01 00:00:00"}});
  insert("veterans", {{"name", "老兵"},
                      {"id_card", "430102195001011234"},
                      {"phone", "13900001111"},
                      {"military_type", "退役"}});
  insert("dibao_households", {{"head_name", "低保户"}, {"monthly_amount", 350.5}, {"id_card", nullptr}});

  const json admin = snapshot(admin_);
  const json r = find(admin["residents"], static_cast<double>(living));
  ASSERT_FALSE(r.is_null());
  EXPECT_EQ(r["id_card"], "430102199001011234");
  EXPECT_EQ(r["household_no"], "H9");
  EXPECT_EQ(r["head_name"], "李四");
  EXPECT_EQ(r["building"], "2栋");
  EXPECT_EQ(r["house_address"], "塔穗路2号");
  // The type needs its own check: comparing values would not tell 5 from 5.0.
  EXPECT_TRUE(r["id"].is_number_float()) << "numbers are written as the backup writes them";
  EXPECT_FALSE(find(admin["residents"], static_cast<double>(blank_status)).is_null());
  EXPECT_TRUE(find(admin["residents"], static_cast<double>(dead)).is_null());
  EXPECT_TRUE(find(admin["residents"], static_cast<double>(binned)).is_null());
  EXPECT_FALSE(find(admin["households"], static_cast<double>(hh)).is_null());
  EXPECT_TRUE(find(admin["households"], static_cast<double>(binned_hh)).is_null());
  ASSERT_EQ(admin["houses"].size(), 1u);
  EXPECT_DOUBLE_EQ(admin["houses"][0]["lat"].get<double>(), 28.1);
  EXPECT_EQ(admin["specials"]["veterans"][0]["military_type"], "退役");
  EXPECT_EQ(admin["specials"]["dibao_households"][0]["id_card"], "");
  EXPECT_DOUBLE_EQ(admin["specials"]["dibao_households"][0]["monthly_amount"].get<double>(), 350.5);
  // Only two of these lists got a record above; the other three must still be arrays.
  for (const char* k :
       {"veterans", "party_members", "dibao_households", "tekun_households", "disabled_persons"})
    EXPECT_TRUE(admin["specials"][k].is_array()) << k;
  // Comparing the whole object also catches a policy key that was added or dropped.
  EXPECT_EQ(admin["policy"], json({{"sensitive", "single_query_only"},
                                   {"export", false},
                                   {"browse_all", false},
                                   {"special_lists", true},
                                   {"house_map", true}}));
  EXPECT_EQ(admin["org"]["office_label"], "村委会");
  EXPECT_EQ(admin["synced_at"], admin["generated_at"]);
  // The two are 李四 and the resident with the blank status; the dead and the binned one are not
  // counted.
  EXPECT_EQ(admin["counts"]["residents"], 2);
  EXPECT_EQ(admin["counts"]["veterans"], 1);

  const json viewer = snapshot(svc().token_for("viewer"));
  const json v = find(viewer["residents"], static_cast<double>(living));
  // Of 18 characters the first and last four stay, with ten stars between; a phone keeps its first
  // three and last four.
  EXPECT_EQ(v["id_card"], "4301**********1234");
  EXPECT_EQ(v["phone"], "138****5678");
  EXPECT_EQ(viewer["specials"]["veterans"][0]["id_card"], "4301**********1234");
  EXPECT_EQ(viewer["specials"]["veterans"][0]["phone"], "139****1111");

  const std::string k = key();
  ASSERT_EQ(k.size(), 64u);
  EXPECT_EQ(admin.dump().find(k), std::string::npos) << "the key is never answered";
  // The viewer's snapshot was the last one made, so the status must show its time.
  EXPECT_EQ(svc().get("/api/security/status", admin_).body["last_offline_snapshot_at"],
            viewer["generated_at"]);
}

TEST_P(OfflineSnapshot, TakesTheNewestThreeThousandLivingResidents) {
  // There is one living resident too many, and a dead one with the highest id. If the limit were
  // applied before the dead are left out, only 2,999 would remain.
  db::write(svc().db(), [](db::Connection& c) {
    std::vector<db::Params> rows;
    for (int i = 0; i < 3001; ++i) rows.push_back({"居民" + std::to_string(i)});
    c.cursor()->executemany("INSERT INTO residents (name) VALUES (%s)", rows);
    c.exec("INSERT INTO residents (name, life_status) VALUES (%s, %s)", {"最新的故人", "去世"});
  });
  // The names were inserted without a life_status, so this query relies on the column's default.
  // The lowest id is the one that must drop out.
  const auto first =
      sql_rows("SELECT MIN(id) AS id, MAX(id) AS top FROM residents WHERE life_status=%s", {"在世"});
  const json snap = snapshot(admin_);
  ASSERT_EQ(snap["residents"].size(), 3000u);
  EXPECT_EQ(snap["residents"][0]["id"], first[0]["top"].get<double>()) << "newest first";
  EXPECT_TRUE(find(snap["residents"], first[0]["id"].get<double>()).is_null()) << "the 3,001st is left out";
}

TEST_P(OfflineSnapshot, VerifySaysWhetherThisInstallationMadeItAndHowOldItIs) {
  insert("residents", {{"name", "王五"}, {"id_card", "430102199001011234"}});
  // The viewer's copy is masked, so this also shows that the digest matches the text as handed
  // out, not the full records.
  const json snap = snapshot(svc().token_for("viewer"));
  auto r = verify(snap);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["genuine"], true) << r.raw;
  EXPECT_EQ(r.body["generated_at"], snap["generated_at"]);
  EXPECT_LE(r.body["age_seconds"].get<std::int64_t>(), 60);
  EXPECT_EQ(r.body["counts"], snap["counts"]);

  // A device that wrote the numbers again as whole numbers kept the snapshot.
  json rewritten = json::parse(snap.dump());
  for (auto& row : rewritten["residents"]) row["id"] = static_cast<std::int64_t>(row["id"].get<double>());
  EXPECT_EQ(verify(rewritten).body["genuine"], true);

  json changed = snap;
  changed["residents"][0]["name"] = "赵六";
  EXPECT_EQ(verify(changed).body["genuine"], false);
  EXPECT_EQ(verify(changed).body["reason"], "摘要不符：快照不是本系统生成的，或生成后被改动过");
  // A missing digest has a reason of its own, apart from a digest that does not match.
  json unsigned_copy = snap;
  unsigned_copy.erase("digest");
  EXPECT_EQ(verify(unsigned_copy).body["reason"], "快照缺少摘要，无法确认来源");
  EXPECT_EQ(svc().post("/api/sync/offline/verify", json::array(), admin_).status, 422);

  // Its age, from when it was made: one signed two hours ago.
  json older = snap;
  older["generated_at"] = older["synced_at"] = "2000-01-01 08:00:00";
  // The times are changed before signing. The copy still holds its old digest here and the new one
  // when verified, so the digest text cannot depend on that field.
  older["digest"] = crypto::hmac_sha256_hex(key(), security::snapshot_digest_text(older));
  auto aged = verify(older);
  EXPECT_EQ(aged.body["genuine"], true);
  // More than a year, 31,536,000 seconds, and still genuine: age is reported, not judged.
  EXPECT_GT(aged.body["age_seconds"].get<std::int64_t>(), 24 * 3600 * 365);

  // Another installation's key (here: a new one) makes it foreign.
  sql_exec("UPDATE app_settings SET v=%s WHERE k=%s", {std::string(64, 'a'), "offline_snapshot_key"});
  // The same copy passed at the start of the test. No restart lies between, so the new key counts
  // from the next request.
  EXPECT_EQ(verify(snap).body["genuine"], false);
}

TAMSU_ON_BOTH_ENGINES(OfflineSnapshot);

}  // namespace
}  // namespace tamsu::testing
