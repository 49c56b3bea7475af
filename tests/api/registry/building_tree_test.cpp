// The building tree: buildings, units and houses in the order they first
// appear, each house with the households registered at it, on both database
// engines.
#include "api/registry/building_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;

class BuildingTreeTest : public tamsu::testing::ServiceTest {
 protected:
  // Takes json rather than strings so that a test can store a real null as well as an empty
  // string; the address is null unless given. Returns the id of the new row, which households then
  // refer to.
  std::int64_t house(const json& building, const json& unit, const json& room,
                     const json& address = nullptr) {
    return sql_insert("INSERT INTO houses (building, unit, room_no, address) VALUES (%s, %s, %s, %s)",
                      {building, unit, room, address});
  }
  std::int64_t household(std::int64_t house_id, const json& no, const json& head) {
    return sql_insert("INSERT INTO households (house_id, household_no, head_name) VALUES (%s, %s, %s)",
                      {house_id, no, head});
  }
};

TEST_P(BuildingTreeTest, NestsHousesAndTheirHouseholdsUnderBuildingsAndUnits) {
  // Checked before any insert: an empty database gives an empty array, not null or a missing key.
  EXPECT_EQ(svc().get("/api/buildings/tree", admin_).body, (json{{"items", json::array()}}));

  // Room 102 goes in before 101 while the expected tree lists 101 first, so rows returned in
  // insertion order would fail.
  const auto b1u1r2 = house("1栋", "1单元", "102", "东街1号");
  const auto b1u1r1 = house("1栋", "1单元", "101");
  const auto b1u2 = house("1栋", "2单元", "201");
  const auto loose = house(nullptr, nullptr, nullptr);
  const auto blank = house("", "", "9");
  const auto b2 = house("2栋", "", "301");
  const auto h1 = household(b1u1r1, "H1", "赵一");
  const auto h2 = household(b1u1r1, nullptr, nullptr);
  const auto h3 = household(b1u2, "H3", "李四");
  const auto binned = household(b2, "H4", "周五");
  // A household marked as deleted stays in the tree: H4 is still expected under room 301 below.
  sql_exec("UPDATE households SET deleted_at='2024-01-01 00:00:00' WHERE id=%s", {binned});
  household(424242, "H5", "不在房屋");  // no house: not in the tree

  // Null room numbers and addresses come back as empty strings, and a house without households
  // carries an empty array, hence the default argument.
  auto room = [](std::int64_t id, const char* no, const char* address, json households = json::array()) {
    return json{{"house_id", id}, {"room_no", no}, {"address", address}, {"households", households}};
  };
  // The whole reply is compared, so an extra key or a changed order in an array fails. A blank
  // unit gets its placeholder inside a named building too, as 2栋 shows.
  const json expected = {
      {"items",
       {// Without building: null sorts before "", both under one name.
        {{"building", "未分楼栋"},
         {"units", {{{"unit", "未分单元"}, {"rooms", {room(loose, "", ""), room(blank, "9", "")}}}}}},
        {{"building", "1栋"},
         {"units",
          {{{"unit", "1单元"},
            {"rooms",
             {room(b1u1r1, "101", "",
                   {{{"id", h1}, {"household_no", "H1"}, {"head_name", "赵一"}},
                    {{"id", h2}, {"household_no", ""}, {"head_name", ""}}}),
              room(b1u1r2, "102", "东街1号")}}},
           {{"unit", "2单元"},
            {"rooms",
             {room(b1u2, "201", "", {{{"id", h3}, {"household_no", "H3"}, {"head_name", "李四"}}})}}}}}},
        {{"building", "2栋"},
         {"units",
          {{{"unit", "未分单元"},
            {"rooms",
             {room(b2, "301", "", {{{"id", binned}, {"household_no", "H4"}, {"head_name", "周五"}}})}}}}}}}}};
  auto r = svc().get("/api/buildings/tree", admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, expected);
}

TAMSU_ON_BOTH_ENGINES(BuildingTreeTest);

}  // namespace
}  // namespace tamsu::registry
