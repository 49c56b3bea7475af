// Batch moves (批量迁入迁出) and batch death registrations (批量去世登记) of
// up to 200 residents at once. Each resident succeeds or fails on its own:
// its writes sit in a savepoint of the batch's one transaction, so a refused
// resident leaves nothing behind while the others go on.
#include "api/registry/batch_life_events.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/registry/life_events.h"
#include "api/util/json_values.h"

namespace tamsu::registry {

namespace {

constexpr std::size_t kMaxBatch = 200;

// `resident_ids`: a list of at least one integer; a repeated id counts once,
// where it first appears. More than 200 is refused.
std::vector<std::int64_t> read_ids(http::Fields& f) {
  const json& v = f.raw("resident_ids");
  std::vector<std::int64_t> ids;
  if (v.is_null()) {
    f.fail("resident_ids", "缺少必填项", "value_error.missing");
    return ids;
  }
  if (!v.is_array()) {
    f.fail("resident_ids", "必须是列表", "type_error.list");
    return ids;
  }
  if (v.empty()) f.fail("resident_ids", "至少需要 1 项", "value_error.list.min_items");
  std::set<std::int64_t> seen;
  for (const auto& item : v) {
    // Each id read as any integer field of a body is.
    auto id = http::Fields(json{{"id", item}}).opt_int("id");
    if (!id) {
      f.fail("resident_ids", "必须是整数列表", "type_error.integer");
      return {};
    }
    if (seen.insert(*id).second) ids.push_back(*id);
  }
  return ids;
}

void refuse_oversized(const std::vector<std::int64_t>& ids) {
  if (ids.size() > kMaxBatch) throw ApiError(400, "单次最多 200 人");
}

struct Done {
  std::int64_t id;
  std::string detail;
};

struct Batch {
  json success_ids = json::array();
  json errors = json::array();
  std::vector<Done> done;

  // Runs `step` for one resident inside its own savepoint. A refusal or
  // failure undoes that resident's writes and is answered for it; when the
  // savepoint itself cannot be undone the transaction is lost, and the whole
  // batch fails with it.
  template <class Step>
  void run(Tx& tx, std::int64_t id, Step&& step) {
    tx.savepoint("batch_item");
    try {
      std::string detail = step();
      tx.release_savepoint("batch_item");
      success_ids.push_back(id);
      done.push_back({id, std::move(detail)});
      return;
    } catch (const ApiError& e) {
      errors.push_back({{"id", id}, {"error", e.detail()}});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tamsu: batch item %lld failed: %s\n", static_cast<long long>(id), e.what());
      errors.push_back({{"id", id}, {"error", "处理失败"}});
    }
    tx.rollback_to_savepoint("batch_item");
    tx.release_savepoint("batch_item");
  }

  json answer() const {
    return json{{"ok", true},
                {"success", success_ids.size()},
                {"failed", errors.size()},
                {"success_ids", success_ids},
                {"errors", errors}};
  }
};

Response batch_move(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::vector<std::int64_t> ids = read_ids(f);
  const MoveIn move = read_move(f);
  f.check();
  refuse_oversized(ids);
  const std::string action = move.household_id ? "move_in" : "move_out";
  const std::string detail = !move.detail.empty() ? move.detail
                             : move.household_id ? "批量迁入户籍户#" + std::to_string(*move.household_id)
                                                 : "批量迁出";
  Batch batch;
  ctx.write([&](Tx& tx) {
    if (move.household_id && !household_exists(tx, *move.household_id))
      throw ApiError(400, "目标户籍户不存在");
    for (std::int64_t id : ids) {
      batch.run(tx, id, [&] {
        auto r = find_life_resident(tx, id);
        if (!r) throw ApiError(400, "不存在");
        if (r->deceased()) throw ApiError(400, "已故人员不可迁入迁出");
        apply_move(tx, *r, move, action, detail, false);
        return detail;
      });
    }
  });
  for (const auto& d : batch.done) ctx.log(action, "resident", d.id, d.detail);
  return batch.answer();
}

Response batch_decease(Ctx& ctx) {
  http::Fields f(ctx.req);
  const std::vector<std::int64_t> ids = read_ids(f);
  const DeathIn death = read_death(f);
  f.check();
  refuse_oversized(ids);
  refuse_future_death(death);
  Batch batch;
  json warn_heads = json::array();
  ctx.write([&](Tx& tx) {
    for (std::int64_t id : ids) {
      batch.run(tx, id, [&] {
        auto r = find_life_resident(tx, id);
        if (!r) throw ApiError(400, "不存在");
        if (r->deceased()) throw ApiError(400, "已登记去世");
        std::string detail = apply_death(tx, *r, death, "批量去世登记 ", false);
        // The household now needs a new head.
        if (r->head())
          warn_heads.push_back({{"id", id}, {"name", r->name}, {"household_id", nullable(r->household_id)}});
        return detail;
      });
    }
  });
  for (const auto& d : batch.done) ctx.log("decease", "resident", d.id, d.detail);
  json answer = batch.answer();
  answer["warn_heads"] = std::move(warn_heads);
  return answer;
}

}  // namespace

void batch_life_event_routes(Routes& r) {
  r.post("/api/residents/batch-move", Gate::Write, batch_move);
  r.post("/api/residents/batch-decease", Gate::Write, batch_decease);
}

}  // namespace tamsu::registry
