// Houses and their map positions, on both database engines.
#include "api/registry/houses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "api/db/migrations.h"
#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::query_encode;
using tamsu::testing::Reply;
using tamsu::testing::TestService;

// Sends house requests over HTTP to a test service and checks the answers, then looks past the API
// at the stored row and the operation log. Most tests create their houses through the endpoint, so
// validation and logging have already run by the time stored() and logs() are read. The map and
// column tests also write to the database directly, for bulk rows and for an old table layout.
// Expected answers are compared as whole JSON values where possible, so an added or missing field
// fails the test too.
class HousesTest : public tamsu::testing::ServiceTest {
 protected:
  std::int64_t create(const json& body) { return create_id("/api/houses", body); }

  // The query is appended as it stands, so callers must pass non-ASCII text, spaces and percent
  // signs through query_encode first. A wrong status is recorded but does not stop the test, and
  // the body is still returned.
  json list(const std::string& query = "") {
    auto r = svc().get("/api/houses" + (query.empty() ? "" : "?" + query), admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  // Reads the row by SQL, so a test sees what was really written and not what an endpoint makes of
  // it. A missing row becomes JSON null, which is how the delete test recognises that the house is
  // gone.
  json stored(std::int64_t id) {
    return db::read(svc().db(), [&](db::Connection& c) {
      return c
          .query_one("SELECT building, unit, room_no, address, remark, lat, lng FROM houses WHERE id=%s",
                     {id})
          .value_or(json(nullptr));
    });
  }

  std::vector<db::Row> logs() { return op_logs("house"); }
};

TEST_P(HousesTest, CreateStoresTheBodyAndUnreadableCoordinatesAsNull) {
  // The two coordinates are read separately here: "北纬" is no number and becomes null, while "
  // 113.25 " loses its blanks and is stored as 113.25. Creating a house therefore accepts half a
  // position, which the location endpoint refuses.
  const std::int64_t id = create({{"building", "3栋"},
                                  {"unit", "1单元"},
                                  {"room_no", "301"},
                                  {"address", "塔穗村三组"},
                                  {"remark", "老宅"},
                                  {"lat", "北纬"},
                                  {"lng", " 113.25 "}});
  EXPECT_EQ(stored(id), (json{{"building", "3栋"},
                              {"unit", "1单元"},
                              {"room_no", "301"},
                              {"address", "塔穗村三组"},
                              {"remark", "老宅"},
                              {"lat", nullptr},
                              {"lng", 113.25}}));

  // Everything but the building is optional; the log names the room when
  // there is no address.
  const std::int64_t bare =
      create({{"building", "4栋"}, {"room_no", "门牌8"}, {"lat", ""}, {"lng", nullptr}});
  // An omitted text field is stored as an empty string, whereas an omitted or blank coordinate is
  // stored as null.
  EXPECT_EQ(stored(bare)["address"], "");
  auto entries = logs();
  ASSERT_EQ(entries.size(), 2u);
  // The first house has both an address and room 301, and the log takes the address; the room
  // number is the fallback.
  EXPECT_EQ(entries[0]["detail"], "塔穗村三组");
  EXPECT_EQ(entries[1]["detail"], "门牌8");
  EXPECT_EQ(entries[1]["action"], "create");
  EXPECT_EQ(entries[1]["target_id"], bare);
}

TEST_P(HousesTest, ListFiltersNewestFirstWithAllColumns) {
  const std::int64_t a =
      create({{"building", "1栋"}, {"unit", "2"}, {"room_no", "101"}, {"address", "东街"}});
  // "50%" and "a_b" contain the two wildcards of SQL LIKE. A search that passed them on unescaped
  // would match all three houses instead of one.
  const std::int64_t b = create({{"building", "12栋"}, {"room_no", "50%"}, {"address", "西街"}});
  const std::int64_t c =
      create({{"building", "2栋"}, {"room_no", "a_b"}, {"address", "南街"}, {"lat", 28.5}, {"lng", 113}});

  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // Ids are expected newest first. building=1 matches part of the name, so it finds 1栋 and 12栋 but
  // not 2栋, and a second filter narrows the first. The last page number is the largest signed
  // 64-bit value: multiplying it by the page size would overflow, yet the answer must be an
  // ordinary empty page.
  const std::vector<Case> cases = {
      {"", {c, b, a}},
      {"q=" + query_encode(" 西街 "), {b}},
      {"q=101", {a}},
      {"q=" + query_encode("%"), {b}},  // literally a percent sign
      {"q=" + query_encode("_"), {c}},  // literally an underscore
      {"building=1", {b, a}},
      {"building=1&q=" + query_encode("东"), {a}},
      {"page_size=2", {c, b}},
      {"page_size=2&page=2", {a}},
      {"page=9223372036854775807", {}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.query);
    json body = list(cs.query);
    std::vector<std::int64_t> ids;
    for (const auto& it : body["items"]) ids.push_back(it["id"].get<std::int64_t>());
    EXPECT_EQ(ids, cs.ids);
    // The cases starting with "page" have no filter, so their total stays 3 whichever slice of the
    // list is returned, even an empty one.
    if (cs.query.rfind("page", 0) == 0) {
      EXPECT_EQ(body["total"], 3);
    }
  }

  json first = list("q=" + query_encode("南街"))["items"][0];
  EXPECT_EQ(first["lat"], 28.5);
  EXPECT_EQ(first["lng"], 113);
  EXPECT_EQ(first["unit"], "");
  EXPECT_TRUE(first["remark"].is_string());
  ASSERT_TRUE(first["created_at"].is_string());
  // The time must come back as the same plain text from both engines, with a space between date
  // and time and no fraction or zone.
  EXPECT_TRUE(std::regex_match(first["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST_P(HousesTest, UpdateReplacesEveryField) {
  const std::int64_t id = create({{"building", "1栋"}, {"address", "东街"}, {"lat", 28}, {"lng", 113}});
  // The body names two fields, and the other five are reset: texts to empty, coordinates to null.
  // A client that wants to change one field must send the rest along with it.
  auto r = svc().put("/api/houses/" + std::to_string(id), {{"building", "2栋"}, {"remark", "翻修"}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}}));
  EXPECT_EQ(stored(id), (json{{"building", "2栋"},
                              {"unit", ""},
                              {"room_no", ""},
                              {"address", ""},
                              {"remark", "翻修"},
                              {"lat", nullptr},
                              {"lng", nullptr}}));
  EXPECT_EQ(logs().back()["action"], "update");
}

TEST_P(HousesTest, LocationChecksRangesBeforePairing) {
  const std::int64_t id = create({{"building", "1栋"}});
  const std::string path = "/api/houses/" + std::to_string(id) + "/location";
  struct Case {
    json body;
    int status;
    json answer;  // the detail on failure, else the answer
    std::string log;
  };
  // The order of checks shows in the messages: a lone latitude of 91 is reported as out of range,
  // not as unpaired. Numeric strings are read as numbers, so "-181" fails the range check, while
  // "abc" counts as no value and fails the pairing. The limits themselves, 90 and -180, are
  // accepted. Null, blank and absent all clear the position.
  const std::vector<Case> cases = {
      {{{"lat", 91}}, 400, "纬度无效", ""},
      {{{"lat", -90.0001}, {"lng", 10}}, 400, "纬度无效", ""},
      {{{"lat", 10}, {"lng", 180.5}}, 400, "经度无效", ""},
      {{{"lng", "-181"}}, 400, "经度无效", ""},
      {{{"lat", 10}}, 400, "经纬度需同时填写或同时清空", ""},
      {{{"lat", "abc"}, {"lng", 10}}, 400, "经纬度需同时填写或同时清空", ""},
      {{{"lat", 90}, {"lng", -180}}, 200, {{"ok", true}, {"lat", 90}, {"lng", -180}}, "90,-180"},
      {{{"lat", "28.1234567"}, {"lng", 113.5}},
       200,
       {{"ok", true}, {"lat", 28.1234567}, {"lng", 113.5}},
       "28.1234567,113.5"},
      {{{"lat", nullptr}, {"lng", ""}}, 200, {{"ok", true}, {"lat", nullptr}, {"lng", nullptr}}, "clear"},
      {json::object(), 200, {{"ok", true}, {"lat", nullptr}, {"lng", nullptr}}, "clear"},
  };
  for (const auto& c : cases) {
    // One house serves all the cases, so each successful one overwrites the position left by the
    // one before.
    SCOPED_TRACE(c.body.dump());
    auto r = svc().put(path, c.body, admin_);
    ASSERT_EQ(r.status, c.status) << r.raw;
    if (c.status != 200) {
      EXPECT_EQ(r.body["detail"], c.answer);
      continue;
    }
    EXPECT_EQ(r.body, c.answer);
    // Indexing a const JSON object requires the key to exist, so every case with status 200 must
    // spell out lat and lng in its answer, even when they are null.
    EXPECT_EQ(stored(id)["lat"], c.answer["lat"]);
    EXPECT_EQ(stored(id)["lng"], c.answer["lng"]);
    auto last = logs().back();
    EXPECT_EQ(last["action"], "locate");
    EXPECT_EQ(last["detail"], c.log);
  }
}

TEST_P(HousesTest, MapMarkedOnlyCountsAllHousesButSendsThePlacedOnes) {
  db::write(svc().db(), [](db::Connection& c) {
    std::vector<db::Params> rows;
    for (int i = 0; i < 4000; ++i) {
      // True for i = 7, 407, 807 and so on up to 3607, which makes ten placed houses among the
      // 4000.
      const bool placed = i % 400 == 7;
      rows.push_back({"楼" + std::to_string(i % 13), std::to_string(i % 3), std::to_string(i),
                      placed ? json(28.0 + i / 10000.0) : json(nullptr),
                      placed ? json(113.0) : json(nullptr)});
    }
    c.cursor()->executemany(
        "INSERT INTO houses (building, unit, room_no, lat, lng) VALUES (%s, %s, %s, %s, %s)", rows);
  });
  auto marked = svc().get("/api/houses/map?marked_only=true", admin_);
  ASSERT_EQ(marked.status, 200) << marked.raw;
  // The filter shortens the items but not the total, so a client can show 10 of 4000 from this one
  // answer.
  EXPECT_EQ(marked.body["total"], 4000);
  EXPECT_EQ(marked.body["marked"], 10);
  ASSERT_EQ(marked.body["items"].size(), 10u);
  const json& first = marked.body["items"][0];
  // The exact size together with the key checks below rules out extra fields; created_at, which
  // the list has, is not sent for the map.
  EXPECT_EQ(first.size(), 8u);  // id, building, unit, room_no, address, remark, lat, lng
  for (const char* key : {"id", "building", "unit", "room_no", "address", "remark", "lat", "lng"})
    EXPECT_TRUE(first.contains(key)) << key;

  auto all = svc().get("/api/houses/map", admin_);
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body["total"], 4000);
  EXPECT_EQ(all.body["marked"], 10);
  ASSERT_EQ(all.body["items"].size(), 4000u);
  // Building, unit, room number, id.
  for (std::size_t i = 1; i < all.body["items"].size(); ++i) {
    const json& p = all.body["items"][i - 1];
    const json& q = all.body["items"][i];
    // Room numbers are compared as text, not as numbers. Houses 39 and 117 share building 楼0 and
    // unit 0, and 117 comes first because "1" sorts before "3". The id settles ties, which keeps
    // the order fixed.
    const auto key = [](const json& h) {
      return std::make_tuple(h["building"].get<std::string>(), h["unit"].get<std::string>(),
                             h["room_no"].get<std::string>(), h["id"].get<std::int64_t>());
    };
    ASSERT_LE(key(p), key(q)) << i;
  }
}

TEST_P(HousesTest, DeletingAHouseLeavesItsHouseholdsWithADanglingReference) {
  const std::int64_t id = create({{"building", "1栋"}, {"address", "东街"}});
  auto hh = svc().post("/api/households", {{"house_id", id}, {"household_no", "H1"}, {"head_name", "张三"}},
                       admin_);
  ASSERT_EQ(hh.status, 200) << hh.raw;

  auto r = svc().del("/api/houses/" + std::to_string(id), admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}}));
  // The row is really removed, not just marked as deleted.
  EXPECT_TRUE(stored(id).is_null());
  EXPECT_EQ(logs().back()["action"], "delete");

  auto list = svc().get("/api/households", admin_);
  ASSERT_EQ(list.body["items"].size(), 1u);
  const json& item = list.body["items"][0];
  // The household keeps the old id and must still be listed, with the fields taken from the house
  // as null. A listing that required a matching house would drop it.
  EXPECT_EQ(item["house_id"], id);
  EXPECT_TRUE(item["house_address"].is_null());
  EXPECT_TRUE(item["building"].is_null());
}

TEST_P(HousesTest, OneHouseIsReadByItsIdAsTheListHasIt) {
  const std::int64_t id =
      create({{"building", "3栋"}, {"unit", "2"}, {"room_no", "101"}, {"address", "幸福路1号"}});
  // A second house makes sure that the id picks the row, and not merely that there is one row to
  // find.
  create({{"building", "4栋"}});
  const std::string viewer = svc().token_for("viewer");
  auto r = svc().get("/api/houses/" + std::to_string(id), viewer);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The single answer must equal the list entry field for field, so a column added to one has to
  // be added to the other.
  EXPECT_EQ(r.body["item"], list("q=" + query_encode("幸福路"))["items"][0]);
  EXPECT_EQ(r.body["item"]["address"], "幸福路1号");
}

TEST_P(HousesTest, MissingHousesAnswer404) {
  // An empty object is a valid body for both PUT routes, as no field is required, so the request
  // gets as far as looking up the house and the answer is 404 rather than 422.
  const std::vector<std::pair<std::string, std::string>> calls = {{"GET", "/api/houses/999"},
                                                                  {"PUT", "/api/houses/999"},
                                                                  {"PUT", "/api/houses/999/location"},
                                                                  {"DELETE", "/api/houses/999"}};
  for (const auto& [method, path] : calls) {
    SCOPED_TRACE(method + " " + path);
    auto r = svc().raw(method, path, json::object().dump(), {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body["detail"], "房屋不存在");
  }
}

TEST_P(HousesTest, HostileInputsNeverFailTheServer) {
  const std::int64_t id = create({{"building", "1栋"}});
  const std::string house = "/api/houses/" + std::to_string(id);
  const std::string long_text(300, 'x');
  struct Case {
    std::string method, path;
    json body;
    int status;
  };
  // 422 is for input that cannot be read, 400 for a coordinate out of range and 404 for a readable
  // id without a house. So -1 gives 404, while twenty nines exceed 64 bits and give 422. The
  // number 12 is taken as building text but an object is not. "NaN" and "inf" are accepted on
  // creation, whereas 1e300 is refused. The body "[]" is a C++ string, so it is sent as a quoted
  // JSON string, not as an array.
  const std::vector<Case> cases = {
      {"GET", "/api/houses?page_size=501", nullptr, 422},
      {"GET", "/api/houses?page_size=0", nullptr, 422},
      {"GET", "/api/houses?page=0", nullptr, 422},
      {"GET", "/api/houses?page=abc", nullptr, 422},
      {"GET", "/api/houses?page_size=500", nullptr, 200},
      {"GET", "/api/houses?page=99999999999999999999", nullptr, 422},
      {"GET", "/api/houses?q=" + query_encode("' OR 1=1 --"), nullptr, 200},
      {"GET", "/api/houses?q=%FF%FE", nullptr, 200},
      {"GET", "/api/houses?building=" + query_encode("\\") + "&q=" + query_encode("!"), nullptr, 200},
      {"GET", "/api/houses/map?marked_only=maybe", nullptr, 422},
      {"POST", "/api/houses", json::array(), 422},
      {"POST", "/api/houses", {{"building", json::object()}}, 422},
      {"POST", "/api/houses", {{"address", long_text}}, 422},
      {"POST", "/api/houses", {{"building", 12}, {"lat", true}, {"lng", json::array()}}, 200},
      {"POST", "/api/houses", {{"lat", 1e300}, {"lng", 1}}, 400},
      {"POST", "/api/houses", {{"lat", "NaN"}, {"lng", "inf"}}, 200},
      {"PUT", house, {{"lng", -5000}}, 400},
      {"PUT", "/api/houses/abc", json::object(), 422},
      {"PUT", "/api/houses/-1", json::object(), 404},
      {"PUT", house + "/location", "[]", 422},
      {"PUT", house + "/location", {{"lat", 1e308}, {"lng", 1e308}}, 400},
      {"DELETE", "/api/houses/99999999999999999999", nullptr, 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    // A null body in the table stands for sending no body at all.
    auto r = svc().raw(c.method, c.path, c.body.is_null() ? "" : c.body.dump(),
                       {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, c.status) << r.raw;
  }
}

TEST_P(HousesTest, ViewersReadButDoNotWrite) {
  const std::string viewer = svc().token_for("viewer");
  EXPECT_EQ(svc().get("/api/houses", viewer).status, 200);
  EXPECT_EQ(svc().get("/api/houses/map", viewer).status, 200);
  auto r = svc().post("/api/houses", {{"building", "1栋"}}, viewer);
  // The body is the same kind that an administrator can post successfully, so the refusal comes
  // from the role alone.
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body["detail"], "只读账号无写权限");
}

TEST_P(HousesTest, OlderTablesGetTheMapPositionColumnsAtTheNextStart) {
  // A database from before the map positions, as the service finds it.
  db::write(svc().db(), [](db::Connection& c) {
    c.exec("ALTER TABLE houses DROP COLUMN lng");
    c.exec("ALTER TABLE houses DROP COLUMN lat");
    // The records of the applied migrations must go together with the columns; if they stayed, the
    // next start would take the houses migrations as done and not add the columns again.
    c.exec("DELETE FROM schema_migrations WHERE id LIKE 'houses.%'");
  });
  svc().restart();
  // The administrator's token was issued before the restart and is used again here, so it has to
  // outlive it.
  auto r = svc().post("/api/houses", {{"building", "1栋"}, {"lat", 28.25}, {"lng", 113.5}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  auto map = svc().get("/api/houses/map?marked_only=1", admin_);
  ASSERT_EQ(map.body["items"].size(), 1u);
  EXPECT_EQ(map.body["items"][0]["lat"], 28.25);
  EXPECT_EQ(map.body["items"][0]["lng"], 113.5);
  const auto cols = db::read(svc().db(), [](db::Connection& c) { return db::column_names(c, "houses"); });
  // Only the presence of the two columns is checked, because columns added later end up in a
  // different position than in a freshly created table.
  EXPECT_THAT(cols, ::testing::IsSupersetOf({"lat", "lng"}));
}

TAMSU_ON_BOTH_ENGINES(HousesTest);

}  // namespace
}  // namespace tamsu::registry
