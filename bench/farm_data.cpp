#include "bench/farm_data.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "api/assistant/farm_data.h"
#include "bench/generator_kit.h"

namespace tamsu::bench {
namespace {

struct Holder {
  std::string group, head, id_card;
};

// Groups 1-15 belong to the first village, 16-28 to the second, the rest to
// the third (the township's groups are numbered "N组").
std::string village_of(const std::string& group) {
  const int n = std::atoi(group.c_str());
  return n <= 15 ? "东山村" : n <= 28 ? "西岭村" : "南塘村";
}

// An area in tenths of a mu.
double tenths(std::int64_t n) { return static_cast<double>(n) / 10.0; }

struct Row {
  std::string planter;
  double area = 0, early = 0, middle = 0, late = 0, ratoon = 0;
};

// The crops of a row of `area`, as the rules allow: double-cropped early and
// late rice, middle rice with or without a ratoon crop, one crop, or none
// recorded yet.
void crops_for(Row& r, SplitMix& rng) {
  const std::size_t kind = rng.below(10);
  if (kind < 4) {
    r.early = r.area;
    r.late = r.area;
  } else if (kind < 6) {
    r.middle = r.area;
    r.ratoon = r.area;
  } else if (kind < 8) {
    r.middle = r.area;
  } else if (kind < 9) {
    r.late = r.area;
  }
}

}  // namespace

FarmCounts write_farm_data(sqlite3* db, std::uint64_t seed) {
  SplitMix rng(seed, 0x6661726d6c616e64ULL);
  FarmCounts counts;
  for (const auto& sql : assistant::farm::sqlite_table_statements()) Statement(db, sql).run();

  std::vector<Holder> holders;
  std::vector<std::string> names;
  {
    Statement q(db,
                "SELECT g.name, h.head_name, COALESCE(r.id_card, '') FROM households h "
                "JOIN village_groups g ON g.id = h.group_id "
                "LEFT JOIN residents r ON r.household_id = h.id AND r.relation = '户主' "
                "WHERE h.deleted_at IS NULL GROUP BY h.id ORDER BY h.id");
    q.each([&](sqlite3_stmt*) {
      holders.push_back({q.text(0), q.text(1), q.text(2)});
      names.push_back(q.text(1));
    });
  }
  if (holders.empty()) return counts;
  // Two thirds of the households (of 30,000 in all: 20,000 plots), with
  // three planting rows a plot on average.
  Statement total(db, "SELECT COUNT(*) FROM households WHERE deleted_at IS NULL");
  std::int64_t households = 0;
  total.each([&](sqlite3_stmt*) { households = total.integer(0); });
  const std::size_t plots = std::min(holders.size(), static_cast<std::size_t>(households * 2 / 3));
  const std::size_t target_rows = plots * 3;
  // Which households hold land: a random two thirds of every group, in
  // household order.
  std::vector<std::size_t> chosen(holders.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
  for (std::size_t i = chosen.size(); i > 1; --i) std::swap(chosen[i - 1], chosen[rng.below(i)]);
  chosen.resize(plots);
  std::sort(chosen.begin(), chosen.end());

  // Large growers rent plots across several groups.
  std::vector<std::string> growers;
  for (int i = 0; i < 150; ++i) growers.push_back(rng.pick(names) + (i % 3 == 0 ? "（大户）" : ""));

  // How many rows each plot has: none yet for some, one for many, split
  // between relatives, tenants and growers for the rest.
  static const std::vector<int> kRowCounts = {0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 8, 10};
  std::vector<int> row_counts(plots);
  std::size_t rows = 0;
  for (auto& n : row_counts) rows += static_cast<std::size_t>(n = rng.pick(kRowCounts));
  while (rows < target_rows) {
    int& n = row_counts[rng.below(plots)];
    if (n > 0 && n < 12) ++n, ++rows;
  }
  while (rows > target_rows) {
    int& n = row_counts[rng.below(plots)];
    if (n > 1) --n, --rows;
  }

  Statement plot_ins(
      db,
      "INSERT INTO farm_plots (village, group_name, household, id_card, land_area, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, '2024-03-01 09:00:00', '2024-03-01 09:00:00')");
  Statement row_ins(
      db,
      "INSERT INTO farm_plantings (plot_id, planter_name, area, early_rice, middle_rice, late_rice, "
      "ratoon_rice, remark, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
      "'2024-04-01 09:00:00', '2024-04-01 09:00:00')");
  for (std::size_t i = 0; i < plots; ++i) {
    const Holder& h = holders[chosen[i]];
    const int n = row_counts[i];
    // At least a tenth of a mu per row.
    const std::int64_t land_tenths = rng.between(std::max<std::int64_t>(5, n), 120);
    const std::int64_t plot_id =
        plot_ins.row(village_of(h.group), h.group, h.head, h.id_card, tenths(land_tenths));
    ++counts.plots;
    // Split the land in tenths; a few plots keep some of it unsplit.
    std::int64_t left = rng.chance(0.15) ? land_tenths - rng.between(0, land_tenths / 4) : land_tenths;
    left = std::max<std::int64_t>(left, n);
    for (int k = 0; k < n; ++k) {
      Row r;
      const std::int64_t share = k + 1 == n ? left : rng.between(1, left - (n - k - 1));
      left -= share;
      r.area = tenths(share);
      r.planter = k == 0 ? h.head : rng.chance(0.5) ? rng.pick(growers) : rng.pick(names);
      crops_for(r, rng);
      row_ins.row(plot_id, r.planter, r.area, r.early, r.middle, r.late, r.ratoon, k == 0 ? "" : "租种");
      ++counts.plantings;
    }
  }
  return counts;
}

}  // namespace tamsu::bench
