/*
 * Splits a household in two: a new head and the chosen members move to a new household, the others
 * stay. The preview proposes who should go along and what relations would result, without writing.
 * The split makes its own checks on the ids it is sent, creates the household, moves members and
 * links, and then settles the relations on both sides. It reads the members again after the move,
 * because the relations on each side depend on who is there now. Everything is written in one
 * transaction.
 */
#include "api/household_ops/household_split.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/household_ops/family_data.h"
#include "api/household_ops/head_relations.h"
#include "api/household_ops/relation_inference.h"
#include "api/shared/form_values.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

// households.household_no holds this many characters.
constexpr std::size_t kHouseholdNoChars = 64;

// Used for the number of the new household, which still needs an ending when the head has no name:
// "12" then becomes "12-分户".
std::string split_name(const std::string& head_name) { return head_name.empty() ? "分户" : head_name; }

// The new head, their spouses and their children, ascending.
std::set<std::int64_t> default_take_along(const LinkMap& links, std::int64_t new_head) {
  // Goes one step along the links only: a child's spouse or a grandchild is not proposed and has
  // to be chosen by the user. The set also keeps a person reached twice from being listed twice.
  std::set<std::int64_t> out{new_head};
  for (std::int64_t s : links.spouses_of(new_head)) out.insert(s);
  for (std::int64_t c : links.children_of(new_head)) out.insert(c);
  return out;
}

// Answers null for an id that is not in the list. The pointer is into `members` and holds only as
// long as that vector is unchanged.
const Member* find_member(const std::vector<Member>& members, std::int64_t id) {
  for (const auto& m : members)
    if (m.id == id) return &m;
  return nullptr;
}

// The first member recorded as head, in member order.
const Member* recorded_head(const std::vector<Member>& members) {
  for (const auto& m : members)
    if (m.recorded_head()) return &m;
  return nullptr;
}

// The preview's plan rows of `ids` (members of `members`) towards `head`,
// over the links among `ids` only.
json plan_rows(const std::vector<Member>& members, const std::vector<std::int64_t>& ids, const Member& head,
               const LinkMap& links) {
  const std::set<std::int64_t> set(ids.begin(), ids.end());
  // Leaves out links to people on the other side, as the split does when it loads the links of
  // each household separately.
  const LinkMap among = links.restricted_to(set);
  json rows = json::array();
  for (std::int64_t id : ids) {
    // Used without a null test: each of `ids` must belong to `members`, and both callers pick them
    // from the living members.
    const Member* m = find_member(members, id);
    const HeadRelation rel = relation_to_head(among, *m, head);
    rows.push_back({{"id", m->id},
                    {"name", m->name},
                    {"suggested_relation", rel.relation.empty() ? std::string(kKinsman) : rel.relation},
                    {"source", rel.source},
                    {"linked", rel.linked}});
  }
  return rows;
}

Response split_preview(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  const std::int64_t new_head_id = required_query_int(ctx.req, "new_head_id");
  return ctx.read([&](db::Connection& c) {
    const db::Row household = live_household(c, hid);
    const auto living = living_only(household_members(c, hid));
    // Looked up among the living only, so a deceased member or someone from another household is
    // refused.
    const Member* new_head = find_member(living, new_head_id);
    if (!new_head) throw ApiError(400, kNewHeadNotMember);
    std::vector<std::int64_t> ids;
    for (const auto& m : living) ids.push_back(m.id);
    const LinkMap links = LinkMap::load(c, ids);
    const std::set<std::int64_t> take = default_take_along(links, new_head_id);
    const auto spouses = links.spouses_of(new_head_id);
    const auto children = links.children_of(new_head_id);

    json candidates = json::array();
    for (const auto& m : living) {
      // Stays empty for everyone who is not proposed, and so agrees with `default_take`, which is
      // built from the same head, spouses and children.
      std::string reason;
      if (m.id == new_head_id)
        reason = "新户主";
      else if (spouses.count(m.id))
        reason = "配偶";
      else if (children.count(m.id))
        reason = "子女";
      candidates.push_back({{"id", m.id},
                            {"name", m.name},
                            {"gender", m.gender},
                            {"relation", m.relation},
                            {"default_take", take.count(m.id) > 0},
                            {"reason", reason}});
    }

    const std::vector<std::int64_t> take_ids(take.begin(), take.end());
    std::vector<std::int64_t> staying;
    for (const auto& m : living)
      if (!take.count(m.id)) staying.push_back(m.id);
    const Member* old_head = recorded_head(living);
    json remain_plan = json::array();
    // Relations of those who stay are worked out only while their recorded head stays as well. If
    // that head leaves, the plan is empty and `old_head_leaving` says why; without a recorded head
    // it is empty and the mark is false.
    if (!staying.empty() && old_head && !take.count(old_head->id))
      remain_plan = plan_rows(living, staying, *old_head, links);

    const std::string number = text::trim(text_of(household, "household_no"));
    // For household number "12" the suggestion is "12-" and the new head's name. A household
    // without a number gets an empty suggestion, and the split then builds one from ids.
    return json{{"household",
                 {{"id", hid},
                  {"household_no", text_of(household, "household_no")},
                  {"head_name", text_of(household, "head_name")},
                  {"group_id", nullable(int_of(household, "group_id"))}}},
                {"new_head_id", new_head_id},
                {"candidates", std::move(candidates)},
                {"default_take_ids", take_ids},
                {"new_household_plan", plan_rows(living, take_ids, *new_head, links)},
                {"remain_plan", std::move(remain_plan)},
                {"old_head_leaving", old_head != nullptr && take.count(old_head->id) > 0},
                {"suggested_household_no", number.empty() ? "" : number + "-" + split_name(new_head->name)}};
  });
}

// The body of a split. `take` is a set, so an id sent twice counts once when the number of leaving
// members is compared with the household.
struct SplitIn {
  std::int64_t new_head_id = 0;
  std::set<std::int64_t> take;
  std::string household_no;
  std::optional<std::int64_t> group_id;
  std::string detail;
  bool recalc_from_links = true;
};

SplitIn read_split(const Request& req) {
  http::Fields f(req);
  SplitIn in;
  in.new_head_id = required_int(f, "new_head_resident_id");
  const json& ids = f.raw("take_resident_ids");
  if (!f.has("take_resident_ids") || ids.is_null()) {
    f.fail("take_resident_ids", "缺少必填项", "value_error.missing");
  } else if (!ids.is_array()) {
    f.fail("take_resident_ids", "必须是整数列表", "type_error.list");
  } else if (ids.empty()) {
    f.fail("take_resident_ids", "至少需要 1 项", "value_error.list.min_items");
  } else {
    for (const auto& v : ids) {
      // Each entry is wrapped as a field of its own so that opt_int can read it. Its errors stay
      // in `one`; the caller's fields get a single error for the whole list.
      http::Fields one(json{{"take_resident_ids", v}});
      auto id = v.is_null() ? std::nullopt : one.opt_int("take_resident_ids");
      // Booleans are refused whatever opt_int makes of them, and the loop ends at the first bad
      // entry.
      if (!id || v.is_boolean()) {
        f.fail("take_resident_ids", "必须是整数列表", "type_error.integer");
        break;
      }
      in.take.insert(*id);
    }
  }
  in.household_no = form::text(f, "household_no", kHouseholdNoChars);
  in.group_id = form::ref(f, "group_id");
  in.detail = form::text(f, "detail", kDetailChars);
  in.recalc_from_links = f.bool_or("recalc_from_links", true);
  f.check();
  return in;
}

// Relations to `head` over the links among `members`: the links' word where
// they have one, else the current relation (a former head becoming "家属").
std::vector<RelationChange> relations_towards(const std::vector<Member>& members, const Member& head,
                                              const LinkMap& links) {
  std::vector<RelationChange> out;
  for (const auto& m : members) {
    const HeadRelation rel = relation_to_head(links, m, head);
    std::string next;
    // Comes before the links, so the head is "户主" whatever they or the old relation say.
    if (m.id == head.id) {
      next = "户主";
    } else if (rel.linked) {
      next = rel.relation;
    } else {
      next = trim_relation(m.relation);
      // "户主" must not survive on anyone else, or the household would have two heads: a former head
      // becomes "家属", while "儿子" stays.
      if (next.empty() || next == "户主") next = kKinsman;
    }
    // A link may count as linked and still have a blank relation; apply_relations would skip that
    // and leave the old one standing.
    if (trim_relation(next).empty()) next = kKinsman;
    // Keeps a pointer into `members`, so that list has to live until the changes have been
    // applied.
    out.push_back({&m, next});
  }
  return out;
}

// Loads links by member ids, so each side is judged by the people it now has.
LinkMap links_among(db::Connection& c, const std::vector<Member>& members) {
  std::vector<std::int64_t> ids;
  for (const auto& m : members) ids.push_back(m.id);
  return LinkMap::load(c, ids);
}

Response split_household(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  SplitIn in = read_split(ctx.req);
  // The new head goes along even when the list leaves them out, so the checks, the count in the
  // detail and `taken` all include them.
  in.take.insert(in.new_head_id);
  const std::vector<std::int64_t> take(in.take.begin(), in.take.end());

  struct Done {
    std::int64_t new_hid = 0;
    std::string household_no;
    std::string head_name;
    json remain_updated = json::array();
    std::string detail;
  };
  const Done done = ctx.write([&](Tx& tx) {
    // Every check first: nothing is written until the split is known to go
    // through.
    const db::Row household = live_household(tx, hid);
    const auto living = living_only(household_members(tx, hid));
    // Checks every id before the sizes are compared. Since `take` then holds only living members,
    // and each once, the comparison below is exact.
    for (std::int64_t tid : take)
      if (!find_member(living, tid))
        throw ApiError(400, "成员 #" + std::to_string(tid) + " 不在本户或不在世");
    // With three living members, taking two passes and taking three is refused. This also
    // guarantees that the search for a head among the remaining members finds someone.
    if (take.size() >= living.size()) throw ApiError(400, "不能把本户全部人带走，请至少留一人在原户");
    // Cannot be null: the new head was put into `take`, and each id there has just been found.
    const Member& new_head = *find_member(living, in.new_head_id);

    Done d;
    d.head_name = new_head.name;
    d.household_no = text::trim(in.household_no);
    if (d.household_no.empty()) {
      const std::string source_no = text::trim(text_of(household, "household_no"));
      // Source number "12" gives "12-" and the head's name. Without one, household 7 and member 31
      // give "FH7-31".
      d.household_no = source_no.empty() ? "FH" + std::to_string(hid) + "-" + std::to_string(new_head.id)
                                         : source_no + "-" + split_name(new_head.name);
      // A number typed by the user was already limited when read; one built here may grow too long
      // through the source number and the name.
      if (text::char_count(d.household_no) > kHouseholdNoChars)
        throw ApiError(400, "新户号超过 " + std::to_string(kHouseholdNoChars) + " 个字符，请填写户号");
    }
    db::Params taken_args;
    // Only households outside the recycle bin count, so a number held by a deleted one can be used
    // again.
    if (tx.query_one("SELECT id FROM households WHERE " +
                         db::same_text(tx.engine(), "household_no", d.household_no, taken_args) +
                         " AND +deleted_at IS NULL LIMIT 1",
                     taken_args))
      throw ApiError(400, "户号已存在：" + d.household_no);
    // The new household inherits the group of the source, which may be null, unless the request
    // names one.
    const json group = in.group_id ? json(*in.group_id) : household.value("group_id", json());

    // The new household starts without a house. Since grids find households through their houses,
    // it belongs to no grid until it is given one.
    d.new_hid = tx.exec(
                      "INSERT INTO households (house_id, household_no, head_name, remark, group_id) "
                      "VALUES (NULL, %s, %s, %s, %s)",
                      {d.household_no, new_head.name, "由户#" + std::to_string(hid) + "分户", group})
                    .lastrowid;
    // Only the household changes here; the relation still refers to the old head and is settled
    // below. Each move is entered in the history of both households.
    for (std::int64_t tid : take) {
      const Member& m = *find_member(living, tid);
      tx.exec("UPDATE residents SET household_id=%s WHERE id=%s", {d.new_hid, tid});
      tx.change("household", hid, "move_out", "member", m.name, "", "分户迁出");
      tx.change("household", d.new_hid, "move_in", "member", "", m.name, "分户迁入");
    }
    {
      // The list of ids stands twice in the statement, so its values are needed twice: household
      // 40 and members 5 and 9 give 40, 5, 9, 5, 9. The copy in `again` is needed because a vector
      // cannot insert a range of itself.
      db::Params args{d.new_hid};
      const std::string list = db::in_list(take, args);
      db::Params again(args.begin() + 1, args.end());
      args.insert(args.end(), again.begin(), again.end());
      // Only links with both ends in `take` follow to the new household; one between a leaving and
      // a staying member keeps the household it had.
      tx.exec("UPDATE resident_links SET household_id=%s WHERE resident_id IN " + list +
                  " AND related_id IN " + list,
              args);
    }

    // The new household's relations to its head.
    const auto moved = living_only(household_members(tx, d.new_hid));
    // Found anew, because `moved` is a fresh list read after the update; the new head is in it,
    // having just been moved as a living member.
    const Member* head_in_new = find_member(moved, new_head.id);
    if (in.recalc_from_links) {
      // The changes made are not kept: the answer reports only those in the source household.
      apply_relations(tx, relations_towards(moved, *head_in_new, links_among(tx, moved)),
                      "分户·新户关系重算");
    } else {
      // Without recalculation only the headship is put right, so that the new household has one
      // head; the other relations stay as they were, and none of this enters the history.
      for (const auto& m : moved) {
        if (m.id == new_head.id && m.relation != "户主") set_relation_quietly(tx, m.id, "户主");
        if (m.id != new_head.id && m.recorded_head()) set_relation_quietly(tx, m.id, kKinsman);
      }
    }

    // The source household's, towards its old head or, when that head left,
    // the remaining member with the lowest id.
    auto remaining = living_only(household_members(tx, hid));
    const Member* old_head = recorded_head(remaining);
    // Happens when the recorded head left or there never was one. `remaining` is not empty, thanks
    // to the size check above, so min_element has something to point at.
    if (!old_head) {
      old_head = &*std::min_element(remaining.begin(), remaining.end(),
                                    [](const Member& a, const Member& b) { return a.id < b.id; });
    }
    if (in.recalc_from_links) {
      // Naming this member as head makes relations_towards write "户主" for them, so someone
      // promoted just above is covered here as well.
      d.remain_updated = apply_relations(
          tx, relations_towards(remaining, *old_head, links_among(tx, remaining)), "分户·原户关系重算");
    } else if (old_head->relation != "户主") {
      set_relation_quietly(tx, old_head->id, "户主");
    }
    // Written in both cases, so the household shows the member who is now its head, promoted or
    // not.
    tx.exec("UPDATE households SET head_name=%s WHERE id=%s", {old_head->name, hid});

    d.detail = text::trim(in.detail);
    // The count includes the new head: A leaving with two others for household 40 gives "分户：A 等3人
    // → 新户#40".
    if (d.detail.empty())
      d.detail = "分户：" + new_head.name + " 等" + std::to_string(take.size()) + "人 → 新户#" +
                 std::to_string(d.new_hid);
    // One entry in each household's history, with the same detail, so the split can be traced from
    // either side.
    tx.change("household", hid, "split", "household", std::to_string(hid), std::to_string(d.new_hid),
              d.detail);
    tx.change("household", d.new_hid, "create", "household", "", d.household_no, d.detail);
    return d;
  });
  ctx.log("split", "household", hid, done.detail);
  return json{{"ok", true},
              {"old_household_id", hid},
              {"new_household_id", done.new_hid},
              {"household_no", done.household_no},
              {"head_name", done.head_name},
              {"taken", take},
              {"remain_updated", done.remain_updated}};
}

}  // namespace

// The preview only reads and is open to users; the split needs Gate::Write.
void household_split_routes(Routes& r) {
  r.get("/api/households/{hid}/split-preview", Gate::User, split_preview);
  r.post("/api/households/{hid}/split", Gate::Write, split_household);
}

}  // namespace tamsu::household_ops
