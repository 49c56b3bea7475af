// What the farm roll's service tests share: plots and planting rows written
// straight into the tables, and reading a plot's rows back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/helpers/service_test.h"

namespace tamsu::testing {

// Puts plots and planting rows directly into the farm tables and reads them back through the API
// as admin_, so a test chooses its starting rows without going through the service's endpoints.
// plot() comes first, since planting(), rows_of() and areas_of() take the id it returns.
class FarmTest : public ServiceTest {
 protected:
  std::int64_t plot(const std::string& village, const std::string& group, const std::string& household,
                    double land, const std::string& id_card = "") {
    return insert("farm_plots", {{"village", village},
                                 {"group_name", group},
                                 {"household", household},
                                 {"land_area", land},
                                 {"id_card", id_card}});
  }
  // The rice areas default to 0 and go in the order early, middle, late, ratoon. Nothing here
  // compares them with area, so a test can store sums that do not fit.
  std::int64_t planting(std::int64_t plot_id, const std::string& name, double area, double early = 0,
                        double middle = 0, double late = 0, double ratoon = 0) {
    return insert("farm_plantings", {{"plot_id", plot_id},
                                     {"planter_name", name},
                                     {"area", area},
                                     {"early_rice", early},
                                     {"middle_rice", middle},
                                     {"late_rice", late},
                                     {"ratoon_rice", ratoon}});
  }
  // Many plots of one group of "大村" in one transaction.
  void plots_in(const std::string& group, int n, double land) {
    // One transaction saves a commit per plot. Households run from 户0 to 户(n-1).
    db::write(svc().db(), [&](db::Connection& c) {
      for (int i = 0; i < n; ++i)
        c.exec("INSERT INTO farm_plots (village, group_name, household, land_area) VALUES (%s, %s, %s, %s)",
               {"大村", group, "户" + std::to_string(i), land});
    });
  }
  // The table name is joined into the SQL, as a name cannot be bound; pass fixed names only.
  std::int64_t count(const std::string& table) {
    return sql_rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
  }
  json rows_of(std::int64_t plot_id) {
    auto r = svc().get("/api/farm/plots/" + std::to_string(plot_id) + "/plantings", admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Each row as {area, early, middle, late, ratoon}.
  std::vector<std::vector<double>> areas_of(std::int64_t plot_id) {
    // Rows keep the reply's order. A null area would throw in get<double>().
    std::vector<std::vector<double>> out;
    const json rows = rows_of(plot_id);
    for (const auto& p : rows["plantings"])
      out.push_back({p["area"].get<double>(), p["early_rice"].get<double>(), p["middle_rice"].get<double>(),
                     p["late_rice"].get<double>(), p["ratoon_rice"].get<double>()});
    return out;
  }
  Reply post(const std::string& path, const json& body) { return svc().post(path, body, admin_); }
};

}  // namespace tamsu::testing
