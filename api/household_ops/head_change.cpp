/*
 * Hands a household to another living member and adapts the relations recorded towards its head.
 * The preview and the recalculating change build the same RelationPlan from the family links: the
 * preview turns it into JSON, while the change turns it, together with the user's overrides, into
 * RelationChange entries. The plain change builds no plan and rewrites only the former heads and
 * the new one. Both changes finish with record_head_name, which updates the household and returns
 * the detail that is logged after the transaction.
 */
#include "api/household_ops/head_change.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/household_ops/family_data.h"
#include "api/household_ops/head_relations.h"
#include "api/household_ops/relation_inference.h"
#include "api/shared/form_values.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

constexpr const char* kRecalcDetail = "户主变更·按绑定重算";

// The outcome for one living member. `member` points into the plan's `living`, so an item must not
// outlive its plan. In a finished item exactly one of `linked` and `needs_confirm` is true.
struct PlanItem {
  const Member* member = nullptr;
  std::string current;  // trimmed
  std::string suggested;
  std::string source;
  bool linked = false;
  bool needs_confirm = false;
  bool is_new_head = false;
};

// `new_head` and the items point at elements of `living`, so that vector must not grow or be
// reordered once they are set. Moving a plan keeps the pointers good; a copy would still point
// into the original.
struct RelationPlan {
  std::vector<Member> living;
  const Member* new_head = nullptr;
  std::vector<PlanItem> items;
  // Leaves out the new head, whose own relation is not an inference. With five living members, a
  // linked head and one member without links, this is 3 and needs_confirm_count is 1.
  int linked_count = 0;
  int needs_confirm_count = 0;
};

// Every living member's relation to the new head over the links among the
// living members; where the links say nothing, a former head gets
// `old_head_relation` and anyone else keeps the current relation, both to be
// confirmed by the user.
RelationPlan relation_plan(db::Connection& c, std::int64_t hid, std::int64_t new_head_id,
                           const std::string& old_head_relation) {
  RelationPlan plan;
  plan.living = living_only(household_members(c, hid));
  // Tested before the search for the new head, so that a household with nobody living gets its own
  // message.
  if (plan.living.empty()) throw ApiError(400, "本户无在世成员");
  std::vector<std::int64_t> ids;
  // A separate pass, because the relations below need both the complete id list for the links and
  // the new head, who may come last.
  for (const auto& m : plan.living) {
    ids.push_back(m.id);
    if (m.id == new_head_id) plan.new_head = &m;
  }
  if (!plan.new_head) throw ApiError(400, kNewHeadNotMember);
  const LinkMap links = LinkMap::load(c, ids);
  const std::string fallback = relation_or_kinsman(old_head_relation);

  for (const auto& m : plan.living) {
    PlanItem item;
    item.member = &m;
    item.current = trim_relation(m.relation);
    item.is_new_head = m.id == new_head_id;
    const HeadRelation rel = relation_to_head(links, m, *plan.new_head);
    if (rel.linked) {
      item.suggested = item.is_new_head ? "户主" : rel.relation;
      item.source = rel.source;
      item.linked = true;
    } else if (m.recorded_head()) {
      // Only a former head without links takes the requested relation. One whose links do reach
      // the new head has already received the inferred relation above.
      item.suggested = fallback;
      item.source = "fallback_old_head";
      item.needs_confirm = true;
    } else {
      // An empty relation would be skipped by apply_relations, so a member without one is given
      // "家属" here: "" becomes "家属", while "儿子" stays "儿子".
      item.suggested = item.current.empty() ? kKinsman : item.current;
      item.source = "keep";
      item.needs_confirm = true;
    }
    if (item.linked && !item.is_new_head) ++plan.linked_count;
    if (item.needs_confirm) ++plan.needs_confirm_count;
    plan.items.push_back(std::move(item));
  }
  return plan;
}

// Holds the query to the same length limit as the body field of that name. An empty value passes
// through and becomes "家属" later, in relation_or_kinsman.
std::string old_head_relation_query(const Request& req) {
  const auto v = req.query_str("old_head_relation");
  if (!v) return kKinsman;
  if (text::char_count(*v) > kRelationChars)
    throw http::validation_error({"query", "old_head_relation"},
                                 "不能超过 " + std::to_string(kRelationChars) + " 个字符",
                                 "value_error.any_str.max_length");
  return *v;
}

Response change_head_preview(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  const std::int64_t new_head_id = required_query_int(ctx.req, "new_head_id");
  const std::string old_head_relation = old_head_relation_query(ctx.req);
  return ctx.read([&](db::Connection& c) {
    // Called only for its 404: the row is not used, but a household in the recycle bin must not
    // get a preview.
    live_household(c, hid);
    const RelationPlan plan = relation_plan(c, hid, new_head_id, old_head_relation);
    json items = json::array();
    for (const auto& it : plan.items)
      items.push_back({{"id", it.member->id},
                       {"name", it.member->name},
                       {"gender", it.member->gender},
                       {"current_relation", it.current},
                       {"suggested_relation", it.suggested},
                       {"source", it.source},
                       {"linked", it.linked},
                       {"needs_confirm", it.needs_confirm},
                       {"is_new_head", it.is_new_head}});
    return json{{"household_id", hid},
                {"new_head_id", new_head_id},
                {"new_head_name", plan.new_head->name},
                {"items", std::move(items)},
                {"linked_count", plan.linked_count},
                {"needs_confirm_count", plan.needs_confirm_count}};
  });
}

// The body of both change routes. `overrides` is keyed by the member's id as text, since the keys
// of a JSON object are strings.
struct HeadChangeIn {
  std::int64_t new_head_id = 0;
  std::string old_head_relation;
  std::string detail;
  bool recalc_from_links = true;
  std::map<std::string, std::string> overrides;
};

// Without `with_recalc` the last two fields keep their defaults and are not looked at in the body;
// change_head does not use them.
HeadChangeIn read_head_change(const Request& req, bool with_recalc) {
  http::Fields f(req);
  HeadChangeIn in;
  in.new_head_id = required_int(f, "new_head_resident_id");
  in.old_head_relation = form::text(f, "old_head_relation", kRelationChars, kKinsman);
  in.detail = form::text(f, "detail", kDetailChars);
  if (with_recalc) {
    in.recalc_from_links = f.bool_or("recalc_from_links", true);
    const json& overrides = f.raw("relation_overrides");
    if (overrides.is_object()) {
      for (const auto& [id, rel] : overrides.items()) {
        // Null counts as no override, so a client may send each member and fill in only some.
        if (rel.is_null()) continue;
        if (!rel.is_string()) {
          f.fail("relation_overrides", "必须是 成员编号 → 关系文本 的对象", "type_error.str");
          // Reading ends at the first bad entry, so a long map yields one error for the field. The
          // entries already taken do not matter, because f.check() then refuses the request.
          break;
        }
        if (text::char_count(rel.get<std::string>()) > kRelationChars) {
          f.fail("relation_overrides", "关系不能超过 " + std::to_string(kRelationChars) + " 个字符",
                 "value_error.any_str.max_length");
          break;
        }
        in.overrides[id] = rel.get<std::string>();
      }
    } else if (!overrides.is_null()) {
      f.fail("relation_overrides", "必须是对象", "type_error.dict");
    }
  }
  f.check();
  return in;
}

Response change_head_recalc(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  const HeadChangeIn in = read_head_change(ctx.req, true);
  // Carries plain values out of the transaction. The plan and its members end with the lambda, so
  // no pointer into them may be returned.
  struct Done {
    std::string head_name;
    json updated;
    int needs_confirm = 0;
    std::string detail;
  };
  const Done done = ctx.write([&](Tx& tx) {
    const db::Row household = live_household(tx, hid);
    // Built anew from the current rows rather than taken from the preview, so links changed in
    // between are respected.
    const RelationPlan plan = relation_plan(tx, hid, in.new_head_id, in.old_head_relation);
    std::vector<RelationChange> changes;
    for (const auto& it : plan.items) {
      // The new head is tested first, so choosing the present head again does not demote them;
      // apply_relations then finds that relation unchanged and writes nothing.
      if (!in.recalc_from_links) {
        // Only the heads change: the new one, and those it replaces.
        if (it.is_new_head)
          changes.push_back({it.member, "户主"});
        else if (it.current == "户主")
          changes.push_back({it.member, relation_or_kinsman(in.old_head_relation)});
        continue;
      }
      // The override {"12": "儿子"} wins over the plan for member 12, while a blank one falls back
      // to it. Ids outside the living members are never looked up and so have no effect.
      auto o = in.overrides.find(std::to_string(it.member->id));
      if (o != in.overrides.end() && !trim_relation(o->second).empty())
        changes.push_back({it.member, o->second});
      else
        changes.push_back({it.member, it.is_new_head ? std::string("户主") : it.suggested});
    }
    Done d;
    // `changes` names each member of the plan, but only relations that really differ are written
    // and reported in `updated`.
    d.updated = apply_relations(tx, changes, kRecalcDetail);
    d.head_name = plan.new_head->name;
    d.detail = record_head_name(tx, hid, text_of(household, "head_name"), d.head_name, in.detail);
    // Without recalculation none of the plan's suggestions was applied, so there is nothing for
    // the user to confirm.
    d.needs_confirm = in.recalc_from_links ? plan.needs_confirm_count : 0;
    return d;
  });
  ctx.log("head_change", "household", hid, done.detail);
  return json{{"ok", true},
              {"head_name", done.head_name},
              {"updated", done.updated},
              {"needs_confirm_count", done.needs_confirm},
              {"recalc_from_links", in.recalc_from_links}};
}

Response change_head(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  const HeadChangeIn in = read_head_change(ctx.req, false);
  struct Done {
    std::string head_name;
    std::string detail;
  };
  const Done done = ctx.write([&](Tx& tx) {
    // This route looks at no recycle-bin mark, of the household or of the
    // new head: it only swaps the head of whatever household it is given.
    const db::Row household =
        find_or_404(tx, "SELECT id, head_name FROM households WHERE id=%s", {hid}, kNoHousehold);
    // The household is part of the condition, so a resident of another household is not found and
    // gets the same message as one who is not living.
    const auto row = tx.query_one(
        std::string("SELECT ") + kPersonColumns + " FROM residents r WHERE r.id=%s AND r.household_id=%s",
        {in.new_head_id, hid});
    if (!row) throw ApiError(400, kNewHeadNotMember);
    const Member new_head = member_of(*row);
    if (!new_head.living()) throw ApiError(400, kNewHeadNotMember);

    const std::string replacement = relation_or_kinsman(in.old_head_relation);
    // Goes through all living members instead of stopping at the first head, since more than one
    // may be recorded as such.
    for (const auto& m : living_only(household_members(tx, hid))) {
      if (m.id == new_head.id || !m.recorded_head()) continue;
      // set_relation_quietly writes no history, so the entry has to follow here; the same holds
      // for the new head below.
      set_relation_quietly(tx, m.id, replacement);
      tx.change("resident", m.id, "relation_change", "relation", "户主", replacement,
                "户主变更，原户主改为" + replacement);
    }
    // A member who is already head gets neither update nor history entry, but the household's head
    // name is still rewritten below, which brings it in line with the member's name.
    if (!new_head.recorded_head()) {
      set_relation_quietly(tx, new_head.id, "户主");
      tx.change("resident", new_head.id, "relation_change", "relation", new_head.relation, "户主",
                "指定为户主");
    }
    return Done{new_head.name,
                record_head_name(tx, hid, text_of(household, "head_name"), new_head.name, in.detail)};
  });
  ctx.log("head_change", "household", hid, done.detail);
  return json{{"ok", true}, {"head_name", done.head_name}};
}

}  // namespace

// The preview only reads and is open to users; both changes need Gate::Write.
void head_change_routes(Routes& r) {
  r.get("/api/households/{hid}/change-head-preview", Gate::User, change_head_preview);
  r.post("/api/households/{hid}/change-head-recalc", Gate::Write, change_head_recalc);
  r.post("/api/households/{hid}/change-head", Gate::Write, change_head);
}

}  // namespace tamsu::household_ops
