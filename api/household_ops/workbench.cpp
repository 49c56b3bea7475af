#include "api/household_ops/workbench.h"

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/household_ops/grid_figures.h"
#include "api/household_ops/office_shared.h"
#include "api/household_ops/todo_list.h"
#include "api/shared/form_values.h"
#include "api/shared/kept_answers.h"
#include "api/shared/masking.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

constexpr std::size_t kWorkbenchTodos = 30;
constexpr int kWorkbenchGrids = 8;
constexpr int kWorkbenchNotices = 8;

// The teams of the cadre roster; a member without a team is on the committee.
constexpr const char* kTeams[] = {"committee", "stationed", "finance", "grid"};

// The to-dos and the key figures read these tables; the grids of a user
// those below.
const std::vector<std::string> kFiguresRead = {"residents", "households", "visit_records", "disputes"};
const std::vector<std::string> kGridsRead = {"grids", "grid_staff", "grid_buildings", "houses", "households"};

struct Kept {
  KeptAnswers figures{kFiguresRead};
  KeptAnswers grids{kGridsRead};
};

// Every to-do item as of the day, kept until a table it reads changes.
json todo_items(Ctx& ctx, const Kept& kept, const OfficeDay& day) {
  return json::parse(kept.figures.answer(ctx.shared.db, "todos " + day.today, [&] {
    return Response(collect_todos(ctx.shared.db, day.today)).body;
  }));
}

Response todos(Ctx& ctx, const Kept& kept) {
  const OfficeDay day = OfficeDay::local();
  json items = todo_items(ctx, kept, day);
  return json{{"total", items.size()}, {"summary", todo_summary(items)}, {"items", std::move(items)}};
}

json key_figures(db::Connection& c, const OfficeDay& day) {
  const std::string sql =
      std::string("SELECT (SELECT COUNT(*) FROM residents r WHERE r.deleted_at IS NULL AND ") +
      kLivingResident +
      ") AS living_residents, "
      "(SELECT COUNT(*) FROM households WHERE deleted_at IS NULL) AS households, "
      "(SELECT COUNT(*) FROM visit_records WHERE visit_date >= %s) AS visits_month, "
      "(SELECT COUNT(*) FROM disputes WHERE status IN " +
      kOpenDisputeStatuses +
      ") AS disputes_open, "
      "(SELECT COUNT(*) FROM households WHERE deleted_at IS NULL AND is_vacant = 1) AS vacant_households, "
      "(SELECT COUNT(*) FROM households WHERE deleted_at IS NULL AND is_separated = 1) AS "
      "separated_households";
  const db::Row row = c.query_one(sql, {day.month_start}).value_or(db::Row::object());
  json out = json::object();
  for (const char* name : {"living_residents", "households", "visits_month", "disputes_open",
                           "vacant_households", "separated_households"})
    out[name] = count_at(row, name);
  return out;
}

// An administrator's are the first grids of all; anyone else's the first of
// those he works in.
json my_grids(db::Connection& c, const CurrentUser& user) {
  const auto rows =
      user.is_admin()
          ? c.query("SELECT id, name FROM grids ORDER BY id LIMIT %s", {kWorkbenchGrids})
          : c.query(
                "SELECT id, name FROM grids WHERE id IN (SELECT grid_id FROM grid_staff WHERE user_id=%s) "
                "ORDER BY id LIMIT %s",
                {user.id, kWorkbenchGrids});
  std::vector<std::int64_t> ids;
  for (const auto& row : rows) ids.push_back(int_of(row, "id").value_or(0));
  const BuildingsByGrid buildings = building_rows(c, ids);
  const auto households = live_households(c, ids);
  json out = json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto b = buildings.find(ids[i]);
    auto n = households.find(ids[i]);
    out.push_back({{"id", ids[i]},
                   {"name", text_of(rows[i], "name")},
                   {"buildings", b == buildings.end() ? json::array() : json(b->second.names)},
                   {"households", n == households.end() ? 0 : n->second}});
  }
  return out;
}

json latest_notices(db::Connection& c) {
  json out = json::array();
  for (auto& row :
       c.query("SELECT n.id, n.title, n.content, n.is_pinned, n.created_at, u.display_name AS "
               "author_name FROM notices n LEFT JOIN users u ON u.id = n.user_id WHERE n.status = 1 "
               "ORDER BY n.is_pinned DESC, n.id DESC LIMIT %s",
               {kWorkbenchNotices})) {
    row["content"] = text_of(row, "content");
    row["is_pinned"] = flag_of(row.at("is_pinned")) ? 1 : 0;
    form::timestamps_as_text(row, {"created_at"});
    out.push_back(std::move(row));
  }
  return out;
}

std::string trimmed(const db::Row& row, const char* column) { return text::trim(text_of(row, column)); }

// Who is in office in each team, and the village groups' leaders.
json roster(db::Connection& c, bool plain) {
  json out = json::object();
  for (const char* team : kTeams) out[team] = json::array();
  out["group_leaders"] = json::array();
  for (const auto& row : c.query("SELECT name, role_title, duty_desc, team_type FROM committee_members "
                                 "WHERE is_current = 1 ORDER BY sort_order, id")) {
    const std::string name = trimmed(row, "name");
    if (name.empty()) continue;
    std::string team = trimmed(row, "team_type");
    if (team.empty()) team = "committee";
    if (!out.contains(team) || team == "group_leaders") continue;
    out[team].push_back({{"name", name},
                         {"role_title", trimmed(row, "role_title")},
                         {"duty_desc", trimmed(row, "duty_desc")}});
  }
  for (const auto& row :
       c.query("SELECT name, leader_name, phone FROM village_groups ORDER BY sort_order, id")) {
    const std::string group = trimmed(row, "name"), leader = trimmed(row, "leader_name");
    if (group.empty() && leader.empty()) continue;
    out["group_leaders"].push_back(
        {{"group", group}, {"leader", leader}, {"phone", auth::mask_phone(trimmed(row, "phone"), plain)}});
  }
  return out;
}

Response workbench(Ctx& ctx, const Kept& kept) {
  const OfficeDay day = OfficeDay::local();
  const bool plain = ctx.plain();
  const db::Opener& open = ctx.shared.db;
  // The to-dos, the key figures and the user's grids are kept answers, each
  // made on a connection of its own at once; the notices and the roster are
  // read beside them.
  auto items = std::async(std::launch::async, [&] { return todo_items(ctx, kept, day); });
  auto stats = std::async(std::launch::async, [&] {
    return json::parse(kept.figures.answer(open, "figures " + day.today, [&] {
      return Response(db::read(open, [&](db::Connection& c) { return key_figures(c, day); })).body;
    }));
  });
  auto grids = std::async(std::launch::async, [&] {
    const CurrentUser& user = ctx.user();
    // An administrator's are the first grids of all, anyone else's his own.
    return json::parse(kept.grids.answer(
        open, user.is_admin() ? "all" : "user " + std::to_string(user.id),
        [&] { return Response(db::read(open, [&](db::Connection& c) { return my_grids(c, user); })).body; }));
  });
  // (A future of std::async waits for its task even when this throws.)
  auto [notices, people] = ctx.read([&](db::Connection& c) {
    return std::pair{latest_notices(c), roster(c, plain)};
  });
  const json all = items.get();
  json first = json::array();
  for (std::size_t i = 0; i < all.size() && i < kWorkbenchTodos; ++i) first.push_back(all[i]);
  return json{{"as_of", day.today},
              {"stats", stats.get()},
              {"todos", {{"total", all.size()}, {"summary", todo_summary(all)}, {"items", std::move(first)}}},
              {"my_grids", grids.get()},
              {"notices", std::move(notices)},
              {"roster", std::move(people)}};
}

}  // namespace

void workbench_routes(Routes& r) {
  // One set of kept answers per service (one database), shared by both.
  const auto kept = std::make_shared<const Kept>();
  r.get("/api/todos", Gate::User, [kept](Ctx& ctx) { return todos(ctx, *kept); });
  r.get("/api/workbench", Gate::User, [kept](Ctx& ctx) { return workbench(ctx, *kept); });
}

}  // namespace tamsu::household_ops
