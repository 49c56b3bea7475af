/*
 * Fills a generated township's database with the office's grids, visits, disputes, notices and
 * move history. write_office_data first reads the households and their heads, then the distinct
 * buildings, and cuts the buildings into grids with two staff accounts each. Each household then
 * gets the index of its grid, which the visits and disputes use to name a worker or point at a
 * grid row. The draws come from one generator seeded by the caller, so adding, dropping or moving
 * a draw changes the rows written after it. The household, house and resident rows have to be in
 * the database before the call.
 */
#include "bench/office_data.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/generator_kit.h"

namespace tamsu::bench {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

std::string day_text(sys_days d) {
  const std::chrono::year_month_day ymd(d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

sys_days parse_day(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3) throw std::runtime_error("bad day: " + text);
  return sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

// SQLite hands back a null pointer for a NULL column, and a std::string must not be built from
// one, so NULL becomes the empty text.
std::string column_text(sqlite3_stmt* s, int i) {
  const auto* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// What the generator keeps per household while it writes; grid stays -1 when the household's
// building belongs to no grid, and head stays unset when no resident row names one.
struct Household {
  std::int64_t id = 0;
  std::optional<std::int64_t> head;  // the head's resident id
  std::string building, head_name;
  int grid = -1;  // index of its first grid
};

const std::vector<std::string> kVisitTypes = {"走访", "走访", "走访", "电话回访", "帮扶", "慰问"};
const std::vector<std::string> kVisitReasons = {"了解家庭近况", "低保复核",      "医保缴费提醒",
                                                "独居老人探望", "危房排查",      "防溺水宣传",
                                                "务工就业登记", "残疾人补贴核实"};
const std::vector<std::string> kDisputeTitles = {"宅基地界址纠纷", "邻里排水沟堵塞", "土地承包经营权争议",
                                                 "家庭赡养纠纷",   "山林权属争议",   "噪音扰民",
                                                 "低保评议诉求",   "道路通行纠纷",   "婚姻家庭矛盾"};
const std::vector<std::string> kNoticeTitles = {"关于开展城乡居民医保缴费的通知",
                                                "防汛值班安排",
                                                "春耕备耕工作提示",
                                                "村民代表大会通知",
                                                "森林防火宣传",
                                                "耕地地力保护补贴公示",
                                                "人居环境整治评比结果",
                                                "疫苗接种安排"};

}  // namespace

OfficeCounts write_office_data(sqlite3* db, std::uint64_t seed, const std::string& today_text) {
  SplitMix rng(seed, 0x6f6666696365ULL);
  const sys_days today = parse_day(today_text);
  OfficeCounts counts;

  std::vector<Household> households;
  // Maps a household id to its position in the vector; positions stay valid while the vector
  // grows, as pointers would not.
  std::map<std::int64_t, std::size_t> by_id;
  {
    Statement q(
        db,
        "SELECT h.id, COALESCE(ho.building, ''), h.head_name FROM households h LEFT JOIN houses ho ON "
        "ho.id = h.house_id WHERE h.deleted_at IS NULL ORDER BY h.id");
    q.each([&](sqlite3_stmt* s) {
      Household h;
      h.id = sqlite3_column_int64(s, 0);
      h.building = column_text(s, 1);
      h.head_name = column_text(s, 2);
      by_id[h.id] = households.size();
      households.push_back(std::move(h));
    });
    Statement heads(
        db, "SELECT household_id, id FROM residents WHERE relation = '户主' AND household_id IS NOT NULL");
    heads.each([&](sqlite3_stmt* s) {
      auto it = by_id.find(sqlite3_column_int64(s, 0));
      if (it != by_id.end()) households[it->second].head = sqlite3_column_int64(s, 1);
    });
  }
  // rng.pick below needs at least one household; the counts are still all zero here.
  if (households.empty()) return counts;

  // Grids of about eight buildings each, in name order; every fifth grid
  // shares its last building with the next one, and the last grid is one
  // from before the building rows (its buildings only in its own text).
  std::vector<std::string> buildings;
  {
    Statement q(db, "SELECT DISTINCT building FROM houses WHERE building <> '' ORDER BY building");
    q.each([&](sqlite3_stmt* s) { buildings.push_back(column_text(s, 0)); });
  }
  // The grid workers sign in with the administrator's password.
  std::string password_hash;
  {
    Statement q(db, "SELECT password_hash FROM users WHERE username = 'admin'");
    q.each([&](sqlite3_stmt* s) { password_hash = column_text(s, 0); });
  }
  Statement grid_ins(db,
                     "INSERT INTO grids (name, code, buildings, remark, leader_user_id, leader_name, phone) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)");
  Statement building_ins(db, "INSERT OR IGNORE INTO grid_buildings (grid_id, building) VALUES (?, ?)");
  Statement user_ins(
      db,
      "INSERT INTO users (username, password_hash, display_name, role, status) VALUES (?, ?, ?, "
      "'staff', 1)");
  Statement staff_ins(db, "INSERT INTO grid_staff (grid_id, user_id, is_leader) VALUES (?, ?, ?)");
  std::vector<std::int64_t> grid_ids;
  std::map<std::string, int> grid_of_building;
  const std::size_t per_grid = 8;
  // Rounds up, so 17 buildings make 3 grids of 8, 8 and 1.
  const std::size_t grid_count = (buildings.size() + per_grid - 1) / per_grid;
  for (std::size_t g = 0; g < grid_count; ++g) {
    std::vector<std::string> mine(
        buildings.begin() + static_cast<std::ptrdiff_t>(g * per_grid),
        buildings.begin() + static_cast<std::ptrdiff_t>(std::min(buildings.size(), (g + 1) * per_grid)));
    // With 50 buildings, grid index 4 holds buildings 32 to 39 and also takes building 40, the
    // first of grid index 5. The bounds test skips this when no next grid exists.
    if (g % 5 == 4 && (g + 1) * per_grid < buildings.size()) mine.push_back(buildings[(g + 1) * per_grid]);
    std::string text;
    for (const auto& b : mine) text += (text.empty() ? "" : ",") + b;
    const std::string name = "第" + std::to_string(g + 1) + "网格";
    // Grid index g owns worker numbers 2g+1 and 2g+2, so index 3 gets 7 as leader and 8 as helper.
    // The visits below rebuild the leader's name from the same formula, so both places must change
    // together.
    const std::string leader = "网格员" + std::to_string(g * 2 + 1);
    const std::int64_t leader_id = user_ins.row("grid" + std::to_string(g * 2 + 1), password_hash, leader);
    const std::int64_t helper_id =
        user_ins.row("grid" + std::to_string(g * 2 + 2), password_hash, "网格员" + std::to_string(g * 2 + 2));
    counts.grid_workers += 2;
    const std::int64_t gid = grid_ins.row(name, "WG" + std::to_string(g + 1), text, "", leader_id, leader,
                                          "139" + std::to_string(10000000 + rng.between(0, 89999999)));
    grid_ids.push_back(gid);
    staff_ins.row(gid, leader_id, 1);
    staff_ins.row(gid, helper_id, 0);
    const bool legacy = g + 1 == grid_count;
    if (!legacy)
      for (const auto& b : mine) building_ins.row(gid, b);
    // emplace leaves an existing entry alone, so a building shared by two grids stays with the
    // earlier one.
    for (const auto& b : mine) grid_of_building.emplace(b, static_cast<int>(g));
    ++counts.grids;
  }
  for (auto& h : households) {
    auto it = grid_of_building.find(h.building);
    if (it != grid_of_building.end()) h.grid = it->second;
  }

  // Two years of visits, more of them lately; one in five asks for a
  // follow-up some weeks later.
  Statement visit_ins(
      db,
      "INSERT INTO visit_records (household_id, resident_id, visit_date, visit_type, reason, result, "
      "next_follow_date, staff_name, user_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const int visits = static_cast<int>(households.size()) * 3 / 2;
  for (int i = 0; i < visits; ++i) {
    const Household& h = rng.pick(households);
    // One visit in ten is drawn from the last 30 days, on top of those the two-year draw happens
    // to put there.
    const int back =
        rng.chance(0.1) ? static_cast<int>(rng.between(0, 30)) : static_cast<int>(rng.between(0, 730));
    const sys_days on = today - days(back);
    const std::string type = rng.pick(kVisitTypes);
    const std::string reason = rng.pick(kVisitReasons);
    const std::string staff = h.grid >= 0 ? "网格员" + std::to_string(h.grid * 2 + 1) : "村委会";
    std::optional<std::string> follow;
    if (rng.chance(0.2)) follow = day_text(on + days(rng.between(7, 60)));
    visit_ins.row(h.id, h.head, day_text(on), type, reason, "已了解情况", follow, staff, 1);
    ++counts.visits;
  }

  // Three years of disputes: the recent ones still open.
  Statement dispute_ins(
      db,
      "INSERT INTO disputes (title, category, status, household_id, resident_id, grid_id, "
      "contact_name, contact_phone, content, result, handler_name, user_id, occur_date, close_date) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // One dispute for 25 households, and at least one in a tiny township: 10 households give 1, 1000
  // give 40.
  const int disputes = std::max(1, static_cast<int>(households.size()) / 25);
  for (int i = 0; i < disputes; ++i) {
    const Household& h = rng.pick(households);
    const int back = static_cast<int>(rng.between(0, 1095));
    const sys_days on = today - days(back);
    const char* status =
        back < 45 ? (rng.chance(0.5) ? "待处理" : "处理中") : (rng.chance(0.8) ? "已办结" : "已调解");
    // The 45-day limit decides the status, the result text and the closing date together; it is
    // tested here and in the status choice above, and the two must agree.
    const bool open = back < 45;
    const std::string title = rng.pick(kDisputeTitles);
    const std::string phone = "13" + std::to_string(100000000 + rng.between(0, 899999999));
    std::optional<std::string> close;
    // A closed dispute is at least 45 days old and closes at most 40 days after it occurred, so
    // the closing date falls before today.
    if (!open) close = day_text(on + days(rng.between(1, 40)));
    std::optional<std::int64_t> grid;
    // grid_ids was filled with one id per grid in order, so the index turns straight into the row
    // id.
    if (h.grid >= 0) grid = grid_ids[static_cast<std::size_t>(h.grid)];
    dispute_ins.row(title, rng.chance(0.8) ? "矛盾调解" : "诉求", status, h.id, h.head, grid, h.head_name,
                    phone, "群众反映：" + title, open ? "" : "经调解双方达成一致", "调解员", 1, day_text(on),
                    close);
    ++counts.disputes;
  }

  // Notices: a few pinned, a few drafts.
  Statement notice_ins(db,
                       "INSERT INTO notices (title, content, is_pinned, status, user_id, created_at) "
                       "VALUES (?, ?, ?, ?, 1, ?)");
  for (int i = 0; i < 150; ++i) {
    const std::string title = rng.pick(kNoticeTitles) + "（" + std::to_string(i + 1) + "）";
    const sys_days on = today - days(150 - i);
    // Pinned are i = 0, 37, 74, 111 and 148, drafts the ten values 7, 22, 37 and so on up to 142,
    // so i = 37 is both. The dates run from 150 days ago for i = 0 to yesterday for i = 149.
    notice_ins.row(title, "各村民小组：" + title + "，请相互转告。", i % 37 == 0 ? 1 : 0, i % 15 == 7 ? 0 : 1,
                   day_text(on) + " 09:00:00");
    ++counts.notices;
  }

  // Residents moving in and out over two years, a few this month.
  Statement move_ins(
      db,
      "INSERT INTO change_logs (entity_type, entity_id, action, field_name, old_value, new_value, "
      "detail, user_id, created_at) VALUES ('resident', ?, ?, 'household_id', ?, ?, ?, 1, ?)");
  const int moves = static_cast<int>(households.size()) / 10;
  for (int i = 0; i < moves; ++i) {
    const Household& h = rng.pick(households);
    // A move is logged against the head; a picked household without one is skipped, so
    // counts.moves can end below the planned number.
    if (!h.head) continue;
    const bool in = rng.chance(0.55);
    const int back =
        rng.chance(0.05) ? static_cast<int>(rng.between(0, 20)) : static_cast<int>(rng.between(0, 730));
    const std::string at = day_text(today - days(back)) + " 10:30:00";
    const std::string hid = std::to_string(h.id);
    // A move in has an empty old household and a move out an empty new one. Only the log entry is
    // written; the resident's own row stays as it is.
    move_ins.row(*h.head, in ? "move_in" : "move_out", in ? "" : hid, in ? hid : "",
                 in ? "迁入户籍户#" + hid : "迁出", at);
    ++counts.moves;
  }
  return counts;
}

}  // namespace tamsu::bench
