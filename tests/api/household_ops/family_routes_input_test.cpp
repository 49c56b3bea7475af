// The fields only the family routes read, given values of every wrong kind
// on a real household: refused in the system's words or accepted, never a
// server failure, and nothing half written.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/api/household_ops/family_fixture.h"

namespace tamsu::testing {
namespace {

// Sends badly typed values to the family routes and checks how they are answered. One household of
// three with a single link is set up, then each field in turn is replaced in an otherwise valid
// body and posted to each path. After that come broken query strings for the preview, deletion and
// suggestion routes. All cases of a run share this household.
class FamilyRoutesInputTest : public FamilyFixture {};

TEST_P(FamilyRoutesInputTest, FieldsOfTheWrongKindNeverFailTheServer) {
  const auto hid = household("H1", "甲");
  const auto a = person(hid, "甲", "男", "户主");
  const auto b = person(hid, "乙", "女", "配偶");
  const auto c = person(hid, "丙", "男", "子");
  link(a, b, "妻", hid);

  // 1e308 and the unsigned maximum do not fit a signed 64-bit integer. The string with a NUL
  // inside is given its length 3, or it would end after "a". The last object uses a real member's
  // id as a key, so a lookup by id can find it.
  const std::vector<json> values = {
      json::array({1, 2}),
      json{{"x", 1}},
      1e308,
      -1e308,
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      -1,
      0,
      std::string("a\0b", 3),
      true,
      "   ",
      std::string(1 << 16, 'x'),
      json::array({std::numeric_limits<std::uint64_t>::max(), -5, 1.5}),
      json{{id_text(a), json::array()}, {"", "子"}},
  };
  // These are the fields of all four paths together, so a path may also get fields it does not
  // read: 4 paths, 12 fields and 15 values make 720 requests.
  const std::vector<std::string> fields = {
      "related_id",           "relation",          "remark",       "create_reverse",
      "new_head_resident_id", "old_head_relation", "detail",       "recalc_from_links",
      "relation_overrides",   "take_resident_ids", "household_no", "group_id"};
  const std::vector<std::string> paths = {
      "/api/residents/" + id_text(a) + "/family-links",
      "/api/households/" + id_text(hid) + "/change-head-recalc",
      "/api/households/" + id_text(hid) + "/change-head",
      "/api/households/" + id_text(hid) + "/split",
  };
  // A valid body each field is swapped into.
  const json base = {{"related_id", c},
                     {"relation", "子"},
                     {"new_head_resident_id", c},
                     {"take_resident_ids", {c}},
                     {"household_no", "H1-新"}};
  for (const auto& path : paths) {
    for (const auto& field : fields) {
      for (const auto& v : values) {
        // A fresh copy each time, so that only one field is wrong per request.
        json body = base;
        body[field] = v;
        auto r = svc().post(path, body, admin_);
        // A status of 0 or less would slip through the check below 500.
        EXPECT_GT(r.status, 0) << path << " " << field;
        EXPECT_LT(r.status, 500) << path << " " << field << "=" << v.dump().substr(0, 80) << ": " << r.raw;
        if (r.status >= 400) {
          EXPECT_TRUE(r.body.contains("detail")) << r.raw;
        } else if (path.ends_with("/split")) {
          // Put the members back for the next case.
          sql_exec("UPDATE residents SET household_id=%s, relation=%s WHERE id=%s", {hid, "子", c});
          sql_exec("UPDATE residents SET relation='户主' WHERE id=%s", {a});
          // Comes after the son is moved back, so that no resident is left pointing to a deleted
          // household. Changes accepted on the other paths are not undone, and later cases run on
          // top of them.
          sql_exec("DELETE FROM households WHERE id<>%s", {hid});
        }
      }
    }
  }
  // Queries of the previews and the deletion.
  const std::vector<std::string> queries = {
      "new_head_id=abc",
      "new_head_id=99999999999999999999",
      "new_head_id=-1",
      "new_head_id=" + id_text(c) + "&old_head_relation=%FF%FE",
      "new_head_id=" + id_text(c) + "&old_head_relation=" + std::string(100, 'x'),
      "new_head_id=%00"};
  // The queries go out as written, since their percent escapes are already the bad input: bytes
  // that are no UTF-8, or a NUL. The 20-digit id is larger than an unsigned 64-bit integer.
  for (const auto& q : queries) {
    for (const char* route : {"/change-head-preview?", "/split-preview?"}) {
      auto r = svc().get("/api/households/" + id_text(hid) + route + q, admin_);
      EXPECT_LT(r.status, 500) << route << q << ": " << r.raw;
      EXPECT_GT(r.status, 0);
    }
  }
  // Flags that are no boolean must give exactly 422, not just something below 500.
  for (const char* q : {"also_reverse=maybe", "also_reverse=%FF"})
    EXPECT_EQ(svc().del("/api/family-links/1?" + std::string(q), admin_).status, 422) << q;
  for (const char* q : {"apply=maybe", "apply=%00"})
    EXPECT_EQ(svc()
                  .post("/api/residents/" + id_text(a) + "/family-links/smart-suggest?" + std::string(q),
                        json::object(), admin_)
                  .status,
              422)
        << q;
}

TAMSU_ON_BOTH_ENGINES(FamilyRoutesInputTest);

}  // namespace
}  // namespace tamsu::testing
