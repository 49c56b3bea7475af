#include "api/household_ops/recycle_bin.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/shared/masking.h"
#include "api/shared/registry_numbers.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

// Each kind of record contributes at most this many of its most recent
// deletions to the list.
constexpr int kNewestPerKind = 500;

constexpr const char* kBadEntityType = "entity_type 仅支持 resident/household";

enum class Entity { resident, household };

// ---- the list -------------------------------------------------------------------

json resident_item(db::Row row, bool plain) {
  return json{{"id", row["id"]},
              {"name", row["name"]},
              {"id_card", auth::mask_id_card(text_of(row["id_card"]), plain)},
              {"phone", auth::mask_phone(text_of(row["phone"]), plain)},
              {"relation", row["relation"]},
              {"household_id", row["household_id"]},
              {"deleted_at", text::timestamp_text(row["deleted_at"])},
              {"entity_type", "resident"}};
}

json household_item(db::Row row) {
  return json{{"id", row["id"]},
              {"household_no", row["household_no"]},
              {"head_name", row["head_name"]},
              {"house_id", row["house_id"]},
              {"deleted_at", text::timestamp_text(row["deleted_at"])},
              {"entity_type", "household"}};
}

Response list_recycle_bin(Ctx& ctx) {
  const std::string kind = ctx.req.query_str("entity_type").value_or("all");
  const Page page = Page::from(ctx.req, 50, 200);
  const bool plain = ctx.plain();
  const bool residents = kind == "all" || kind == "resident";
  const bool households = kind == "all" || kind == "household";

  std::vector<json> items;
  ctx.read([&](db::Connection& c) {
    if (residents)
      for (auto& row : c.query("SELECT id, name, id_card, phone, relation, household_id, deleted_at "
                               "FROM residents WHERE deleted_at IS NOT NULL "
                               "ORDER BY deleted_at DESC, id DESC LIMIT %s",
                               {kNewestPerKind}))
        items.push_back(resident_item(std::move(row), plain));
    if (households)
      for (auto& row : c.query("SELECT id, household_no, head_name, house_id, deleted_at "
                               "FROM households WHERE deleted_at IS NOT NULL "
                               "ORDER BY deleted_at DESC, id DESC LIMIT %s",
                               {kNewestPerKind}))
        items.push_back(household_item(std::move(row)));
  });
  // Stamps are "YYYY-MM-DD HH:MM:SS", so text order is time order; at one
  // instant residents stay before households.
  std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
    return text_of(a["deleted_at"]) > text_of(b["deleted_at"]);
  });

  json page_items = json::array();
  const auto total = static_cast<std::int64_t>(items.size());
  if (!page.beyond_end)
    for (std::int64_t i = page.offset; i < total && i < page.offset + page.size; ++i)
      page_items.push_back(std::move(items[static_cast<std::size_t>(i)]));
  return list_answer(total, std::move(page_items));
}

// ---- restore and purge --------------------------------------------------------

struct BinRequest {
  Entity entity = Entity::resident;
  const char* entity_name = "";
  std::vector<std::int64_t> ids;  // repeats removed, first occurrence kept
};

// `ids` is a non-empty list of whole numbers (as body validation has it:
// integral numbers and integer texts count).
std::vector<std::int64_t> read_ids(const http::Fields& f, std::vector<http::FieldError>& errors) {
  std::vector<std::int64_t> ids;
  const json& v = f.raw("ids");
  if (!f.has("ids") || v.is_null()) {
    errors.push_back({{"body", "ids"}, "缺少必填项", "value_error.missing"});
    return ids;
  }
  if (!v.is_array()) {
    errors.push_back({{"body", "ids"}, "必须是列表", "type_error.list"});
    return ids;
  }
  if (v.empty()) {
    errors.push_back({{"body", "ids"}, "至少需要 1 项", "value_error.list.min_items"});
    return ids;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    http::Fields one(json{{"id", v[i]}});
    const auto id = v[i].is_null() ? std::nullopt : one.opt_int("id");
    if (!id) {
      errors.push_back({{"body", "ids", std::to_string(i)}, "必须是整数", "type_error.integer"});
      continue;
    }
    ids.push_back(*id);
  }
  return ids;
}

BinRequest read_bin_request(const Request& req) {
  http::Fields f(req);
  std::vector<http::FieldError> errors;
  const json& entity_value = f.raw("entity_type");
  std::string entity;
  if (entity_value.is_null()) {
    errors.push_back({{"body", "entity_type"}, "缺少必填项", "value_error.missing"});
  } else if (entity_value.is_string() || entity_value.is_number()) {
    entity = text::as_text(entity_value);
  } else {
    errors.push_back({{"body", "entity_type"}, "必须是文本", "type_error.str"});
  }
  std::vector<std::int64_t> ids = read_ids(f, errors);
  if (!errors.empty()) throw http::validation_error(errors);

  BinRequest out;
  const std::string kind = text::trim(entity);
  if (kind == "resident") {
    out.entity = Entity::resident;
    out.entity_name = "resident";
  } else if (kind == "household") {
    out.entity = Entity::household;
    out.entity_name = "household";
  } else {
    throw ApiError(400, kBadEntityType);
  }
  std::set<std::int64_t> seen;
  for (std::int64_t id : ids)
    if (seen.insert(id).second) out.ids.push_back(id);
  return out;
}

// The deletion mark of a record, or null when it is in use or missing.
json mark_of(db::Connection& c, Entity e, std::int64_t id) {
  auto row = c.query_one(e == Entity::resident ? "SELECT deleted_at FROM residents WHERE id=%s"
                                               : "SELECT deleted_at FROM households WHERE id=%s",
                         {id});
  return row ? (*row)["deleted_at"] : json(nullptr);
}

json bin_answer(const std::vector<std::int64_t>& done, const char* count_name) {
  return json{{"ok", true}, {count_name, done.size()}, {"ids", done}};
}

// The residents binned together with a household carry its very stamp.
// Those binned on their own before are entries of their own: a restore or a
// purge of the household leaves them in the recycle bin.
std::vector<db::Row> binned_with(db::Connection& c, std::int64_t hid, const json& mark) {
  return c.query(
      "SELECT id, name, id_card FROM residents WHERE household_id=%s AND deleted_at=%s ORDER BY id",
      {hid, mark});
}

// The record outside the recycle bin that now holds `value`, if any.
std::optional<db::Row> holder(db::Connection& c, const Unique& u, const json& value, std::int64_t self) {
  const std::string v = text::trim(text_of(value));
  if (v.empty()) return std::nullopt;
  auto rows = holders_of(c, u, v, self);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// A binned resident comes back only while nobody outside the bin has its
// identity number (it may have been given to a new record meanwhile).
void refuse_taken_id_card(db::Connection& c, const db::Row& resident, bool plain, const std::string& whose) {
  const std::int64_t rid = int_of(resident.at("id")).value_or(0);
  if (auto h = holder(c, kResidentIdCard, resident.at("id_card"), rid))
    throw ApiError(400, "无法恢复" + whose + "：身份证号 " +
                            auth::mask_id_card(text::trim(text_of(resident.at("id_card"))), plain) +
                            " 已被居民 #" + text_of((*h)["id"]) + " " + text_of((*h)["name"]) + " 使用");
}

void restore_resident(Tx& tx, std::int64_t rid, bool plain) {
  const db::Row r = *tx.query_one("SELECT id, name, id_card FROM residents WHERE id=%s", {rid});
  refuse_taken_id_card(tx, r, plain, "居民 #" + std::to_string(rid) + " " + text_of(r.at("name")));
  tx.exec("UPDATE residents SET deleted_at=NULL WHERE id=%s", {rid});
}

void restore_household(Tx& tx, std::int64_t hid, const json& mark, bool plain) {
  const db::Row h = *tx.query_one("SELECT id, household_no, head_name FROM households WHERE id=%s", {hid});
  const std::string whose = "户籍户 #" + std::to_string(hid) + " " + text_of(h.at("head_name"));
  if (auto other = holder(tx, kHouseholdNumber, h.at("household_no"), hid))
    throw ApiError(400, "无法恢复" + whose + "：户号 " + text::trim(text_of(h.at("household_no"))) +
                            " 已被户籍户 #" + text_of((*other)["id"]) + " " + text_of((*other)["head_name"]) +
                            " 使用");
  // One member at a time, so that two members sharing a number are caught too.
  for (const db::Row& member : binned_with(tx, hid, mark)) {
    refuse_taken_id_card(tx, member, plain, whose + " 的成员 " + text_of(member.at("name")));
    tx.exec("UPDATE residents SET deleted_at=NULL WHERE id=%s", {member.at("id")});
  }
  tx.exec("UPDATE households SET deleted_at=NULL WHERE id=%s", {hid});
}

// Nothing comes back when any record of the request would make a number
// appear twice: the refusal rolls the whole request back.
Response restore(Ctx& ctx) {
  const BinRequest in = read_bin_request(ctx.req);
  const bool plain = ctx.plain();
  const std::vector<std::int64_t> restored = ctx.write([&](Tx& tx) {
    std::vector<std::int64_t> done;
    for (std::int64_t id : in.ids) {
      const json mark = mark_of(tx, in.entity, id);
      if (mark.is_null()) continue;
      if (in.entity == Entity::resident)
        restore_resident(tx, id, plain);
      else
        restore_household(tx, id, mark, plain);
      done.push_back(id);
    }
    return done;
  });
  for (std::int64_t id : restored) ctx.log("restore", in.entity_name, id);
  return bin_answer(restored, "restored");
}

// A resident and its personal archive rows; its benefit history, links,
// visits and change history stay as records of what was.
void purge_resident(db::Connection& c, std::int64_t rid) {
  c.exec("DELETE FROM veterans WHERE resident_id=%s", {rid});
  c.exec("DELETE FROM party_members WHERE resident_id=%s", {rid});
  c.exec("DELETE FROM disabled_persons WHERE resident_id=%s", {rid});
  c.exec("DELETE FROM residents WHERE id=%s", {rid});
}

void purge_household(db::Connection& c, std::int64_t hid, const json& mark) {
  c.exec("DELETE FROM dibao_households WHERE household_id=%s", {hid});
  c.exec("DELETE FROM tekun_households WHERE household_id=%s", {hid});
  for (const auto& row : binned_with(c, hid, mark)) purge_resident(c, int_of(row.at("id")).value_or(0));
  // Members still in use stay in the registry, and members binned on their
  // own stay in the recycle bin, both without a household.
  c.exec("UPDATE residents SET household_id=NULL WHERE household_id=%s", {hid});
  c.exec("DELETE FROM households WHERE id=%s", {hid});
}

Response purge(Ctx& ctx) {
  const BinRequest in = read_bin_request(ctx.req);
  const std::vector<std::int64_t> purged = ctx.write([&](Tx& tx) {
    std::vector<std::int64_t> done;
    for (std::int64_t id : in.ids) {
      const json mark = mark_of(tx, in.entity, id);
      if (mark.is_null()) continue;
      if (in.entity == Entity::resident) {
        purge_resident(tx, id);
      } else {
        purge_household(tx, id, mark);
      }
      done.push_back(id);
    }
    return done;
  });
  for (std::int64_t id : purged) ctx.log("purge", in.entity_name, id);
  return bin_answer(purged, "purged");
}

}  // namespace

void recycle_bin_routes(Routes& r) {
  r.get("/api/recycle", Gate::Write, list_recycle_bin);
  r.post("/api/recycle/restore", Gate::Write, restore);
  r.post("/api/recycle/purge", Gate::Admin, purge);
}

}  // namespace tamsu::household_ops
