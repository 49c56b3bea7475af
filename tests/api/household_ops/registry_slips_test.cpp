// The generator's slips are what the analyses are there to find: a small
// township with them, served as a user would see it, shows identity-number
// and name groups in the duplicate finder, and households in the recycle bin
// whose restore brings back the members deleted with them only.
#include "bench/registry_slips.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "api/service/service.h"
#include "api/shared/tokens.h"
#include "tests/helpers/test_service.h"

namespace tamsu::bench {
namespace {

using json = nlohmann::json;

class RegistrySlipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryOptions options;
    options.households = 400;
    options.residents = 1300;
    options.groups = 6;
    options.today = "2024-06-15";
    options.slips = true;
    counts_ = generate_registry(dir_.path() / "tamsu.db", options);
    Config config;
    config.standalone = true;
    config.sqlite_path = dir_.path() / "tamsu.db";
    service_ = std::make_unique<Service>(config);
    token_ = auth::create_token(1, "admin", "admin");
  }

  json call(const std::string& method, const std::string& path, const json& body = nullptr,
            const std::map<std::string, std::string>& query = {}) {
    http::Request req;
    req.method = method;
    req.path = path;
    for (const auto& [k, v] : query) req.query.emplace(k, v);
    req.headers["authorization"] = "Bearer " + token_;
    if (!body.is_null()) req.body = body.dump();
    http::Response r = service_->router().dispatch(req);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body.substr(0, 300);
    return json::parse(r.body);
  }
  json sql(const std::string& q, const db::Params& args = {}) {
    return db::read(service_->shared().db, [&](db::Connection& c) { return json(c.query(q, args)); });
  }

  testing::TempDir dir_;
  RegistryCounts counts_;
  std::unique_ptr<Service> service_;
  std::string token_;
};

TEST_F(RegistrySlipsTest, AnalysesFindTheSlips) {
  EXPECT_GT(counts_.residents, 1300);
  EXPECT_EQ(sql("SELECT COUNT(*) AS n FROM residents")[0]["n"], counts_.residents);

  const json dup = call("GET", "/api/quality/duplicates");
  EXPECT_GE(dup["summary"]["exact_id_card"].get<int>(), 1) << dup["summary"];
  EXPECT_GE(dup["summary"]["name_birth"].get<int>(), 1) << dup["summary"];
  EXPECT_GE(dup["summary"]["name_phone_tail"].get<int>(), 1) << dup["summary"];

  const json bin = call("GET", "/api/recycle", nullptr, {{"entity_type", "household"}});
  ASSERT_GE(bin["total"].get<int>(), 1);
  // The first household binned had one member deleted on its own days before.
  const json first =
      sql("SELECT h.id, h.deleted_at FROM households h WHERE h.deleted_at IS NOT NULL "
          "AND EXISTS (SELECT 1 FROM residents r WHERE r.household_id = h.id "
          "AND r.deleted_at < h.deleted_at) ORDER BY h.id LIMIT 1");
  ASSERT_EQ(first.size(), 1u);
  const std::int64_t hid = first[0]["id"];
  const json members = sql("SELECT deleted_at FROM residents WHERE household_id = %s", {hid});
  int with_it = 0;
  for (const auto& m : members) with_it += m["deleted_at"] == first[0]["deleted_at"];
  ASSERT_GE(with_it, 1);

  const json restored = call("POST", "/api/recycle/restore", {{"entity_type", "household"}, {"ids", {hid}}});
  EXPECT_EQ(restored["ids"], json({hid}));
  const json left =
      sql("SELECT COUNT(*) AS n FROM residents WHERE household_id = %s AND deleted_at IS NOT NULL", {hid});
  EXPECT_EQ(left[0]["n"].get<int>(), static_cast<int>(members.size()) - with_it);
}

}  // namespace
}  // namespace tamsu::bench
