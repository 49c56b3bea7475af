/*
 * Serves the family links between residents: it shows a resident's relatives in groups, creates
 * and deletes links together with their inverse, and proposes links from the members' relations to
 * the household head. The view gathers relatives in three steps (stored links, then children of
 * linked children, then household members placed through the head), and one set of ids already
 * shown keeps a later step from repeating an earlier one. Manual creation deletes the old row
 * before upsert_link writes, while both suggestion handlers write through write_pair, which leaves
 * existing links of another relation alone. Those two handlers hand their work as a closure to
 * suggestions_answer, which picks a read or a write transaction for it.
 */
#include "api/household_ops/family_links.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/core/fields.h"
#include "api/db/sql_lists.h"
#include "api/household_ops/family_conflicts.h"
#include "api/household_ops/family_data.h"
#include "api/household_ops/relation_inference.h"
#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

namespace {

constexpr const char* kNoResident = "居民不存在";
// The remark tells which automatic path wrote a link: this one marks the links of smart_suggest,
// the next those of suggest_from_relations. Both directions of a pair get the same remark.
constexpr const char* kSmartRemark = "智能关联（与户主关系）";
constexpr const char* kHouseholdRemark = "由与户主关系生成";
constexpr const char* kReason = "与户主关系推断";

// resident_links.relation and .remark hold this many characters.
constexpr std::size_t kRelationChars = 32;
constexpr std::size_t kRemarkChars = 255;

// The order of a family view's links; a relation outside it comes first.
const std::vector<std::string> kLinkOrder = {"配偶", "夫",   "妻",   "父",   "母",   "子",     "女",
                                             "兄弟", "姐妹", "孙子", "孙女", "外孙", "外孙女", "其他"};
// These names must cover what group_key can return. An entry filed under another name would still
// be stored in the working object of family_view, but would be missing from the answer's groups
// and from total_linked.
const std::vector<std::string> kGroupOrder = {"配偶", "父母", "子女", "孙子女", "兄弟姐妹", "其他"};

// The position counts from 1 so that 0 is left for relations outside the list: "配偶" gives 1, "女"
// gives 7, "其他" gives 14, and an empty relation gives 0. The relation is trimmed first, so stray
// blanks around a stored value do not move it to the front.
std::size_t link_position(const std::string& relation) {
  auto it = std::find(kLinkOrder.begin(), kLinkOrder.end(), trim_relation(relation));
  return it == kLinkOrder.end() ? 0 : static_cast<std::size_t>(it - kLinkOrder.begin()) + 1;
}

std::string or_default(const std::string& s, const char* fallback) { return s.empty() ? fallback : s; }

// The person summary every answer of the family features uses.
json person_summary(const db::Row& row, bool plain) {
  // A resident without a household keeps a null here, unlike the text fields below, which fall
  // back to "" or a default word.
  const json household = int_of(row, "household_id") ? json(*int_of(row, "household_id")) : json(nullptr);
  const json birth = text::date_text(row.value("birth_date", json()));
  // An empty life_status is shown as "在世", in step with Member::living(), which counts an empty
  // status as living. Of these fields, id_card and phone alone depend on `plain`.
  return {{"id", int_of(row, "id").value_or(0)},
          {"name", text_of(row, "name")},
          {"gender", or_default(text_of(row, "gender"), "未知")},
          {"relation_to_head", text_of(row, "relation")},
          {"household_id", household},
          {"life_status", or_default(text_of(row, "life_status"), "在世")},
          {"birth_date", birth.is_string() ? birth : json("")},
          {"id_card", auth::mask_id_card(text_of(row, "id_card"), plain)},
          {"phone", auth::mask_phone(text_of(row, "phone"), plain)},
          {"ethnicity", text_of(row, "ethnicity")},
          {"education", text_of(row, "education")},
          {"identity_info", text_of(row, "identity_info")},
          {"work_info", text_of(row, "work_info")}};
}

// The grandchild's own gender decides the label; the child in between plays no part. A gender
// other than "男" or "女", empty included, gives the neutral "孙".
std::string grandchild_label(const std::string& gender) {
  if (gender == "男") return "孙子";
  if (gender == "女") return "孙女";
  return "孙";
}

// ---- the family view --------------------------------------------------------

// A stored link from the resident with the related resident's columns.
struct DirectLink {
  // The id of the link row, not of a resident; the resident's id is related.id.
  std::int64_t id = 0;
  std::string relation;
  std::string remark;
  Member related;
};

std::vector<DirectLink> direct_links(db::Connection& c, std::int64_t rid) {
  std::vector<DirectLink> out;
  for (auto& row : c.query(std::string("SELECT l.id AS link_id, l.relation AS link_relation, l.remark AS "
                                       "link_remark, ") +
                               kPersonColumns +
                               " FROM resident_links l JOIN residents r ON r.id=l.related_id "
                               "WHERE l.resident_id=%s AND +r.deleted_at IS NULL",
                           {rid})) {
    // The link columns have to be read before the row is moved into member_of at the end.
    DirectLink d;
    d.id = int_of(row, "link_id").value_or(0);
    d.relation = text_of(row, "link_relation");
    d.remark = text_of(row, "link_remark");
    d.related = member_of(std::move(row));
    out.push_back(std::move(d));
  }
  // Ties on the relation fall to the related resident's id and then to the link id, so two links
  // to the same person also keep a fixed order. family_view takes the children in this order,
  // which decides the child a shared grandchild is listed under.
  std::stable_sort(out.begin(), out.end(), [](const DirectLink& a, const DirectLink& b) {
    const auto pa = link_position(a.relation), pb = link_position(b.relation);
    if (pa != pb) return pa < pb;
    if (a.related.id != b.related.id) return a.related.id < b.related.id;
    return a.id < b.id;
  });
  return out;
}

// The children's own child links: child id → (grandchild) in related-id order.
// Ordered here: an ORDER BY on the residents, or a plain test of their
// recycle-bin mark, would have SQLite walk the residents table instead of the
// few links.
std::map<std::int64_t, std::vector<Member>> grandchildren_of(db::Connection& c,
                                                             const std::vector<std::int64_t>& children,
                                                             std::int64_t rid) {
  std::map<std::int64_t, std::vector<Member>> out;
  if (children.empty()) return out;
  // The arguments must follow the order of the markers in the statement: in_list adds the
  // children's ids first, and rid comes after them for the last condition. That condition keeps
  // the resident from appearing as their own grandchild when a child's link points back at them.
  db::Params args;
  const std::string list = db::in_list(children, args);
  args.push_back(rid);
  for (auto& row :
       c.query(std::string("SELECT l.resident_id AS via_id, l.relation AS link_relation, ") + kPersonColumns +
                   " FROM resident_links l JOIN residents r ON r.id=l.related_id WHERE l.resident_id IN " +
                   list + " AND +r.deleted_at IS NULL AND l.related_id<>%s",
               args)) {
    // The relation is tested here rather than in SQL, so that it is trimmed and judged by the same
    // rule family_view uses to pick the children.
    if (!is_child_relation(trim_relation(text_of(row, "link_relation")))) continue;
    // Read before the row is moved away on the next line.
    const std::int64_t via = int_of(row, "via_id").value_or(0);
    out[via].push_back(member_of(std::move(row)));
  }
  for (auto& [via, found] : out)
    std::stable_sort(found.begin(), found.end(),
                     [](const Member& a, const Member& b) { return a.id < b.id; });
  return out;
}

// The groups keep their order in the answer (the client shows them so).
nlohmann::ordered_json family_view(db::Connection& c, std::int64_t rid, bool plain) {
  const auto me = live_resident(c, rid);
  // A resident in the recycle bin gets the same 404 as one that does not exist.
  if (!me) throw ApiError(404, kNoResident);

  json groups = json::object();
  for (const auto& g : kGroupOrder) groups[g] = json::array();
  json links = json::array();
  // Ids of the relatives already placed in the view. An inferred relative is added only if its
  // insert succeeds, so the order of the steps below sets the precedence.
  std::set<std::int64_t> shown;
  int inferred_count = 0;

  // All direct links enter `shown` before any inference, so a grandchild who is also linked
  // directly appears with the stored relation and not a second time as inferred.
  const auto direct = direct_links(c, rid);
  std::vector<std::int64_t> children;
  for (const auto& d : direct) {
    shown.insert(d.related.id);
    if (is_child_relation(trim_relation(d.relation))) children.push_back(d.related.id);
  }

  // Grandchildren through the links, once each, in the order of the children.
  json grandchildren = json::array();
  const auto by_child = grandchildren_of(c, children, rid);
  for (const auto& d : direct) {
    if (!is_child_relation(trim_relation(d.relation))) continue;
    auto it = by_child.find(d.related.id);
    if (it == by_child.end()) continue;
    for (const auto& g : it->second) {
      // If children 5 and 8 both link to grandchild 20 and 5 comes first in `direct`, 20 is listed
      // with the name of 5 in `via`; at 8 the insert fails and the entry is skipped.
      if (!shown.insert(g.id).second) continue;
      json entry = person_summary(g.row, plain);
      entry["link_relation"] = grandchild_label(g.gender);
      entry["link_id"] = nullptr;
      entry["inferred"] = true;
      entry["via"] = d.related.name;
      grandchildren.push_back(std::move(entry));
      ++inferred_count;
    }
  }

  for (const auto& d : direct) {
    json entry = person_summary(d.related.row, plain);
    entry["link_relation"] = or_default(d.relation, "其他");
    entry["link_id"] = d.id;
    entry["inferred"] = false;
    entry["remark"] = d.remark;
    // The entry is copied into its group because the links list below takes the original by move.
    groups[group_key(d.relation)].push_back(entry);
    links.push_back({{"id", d.id},
                     {"resident_id", rid},
                     {"related_id", d.related.id},
                     {"relation", d.relation},
                     {"remark", d.remark},
                     {"person", std::move(entry)}});
  }
  // Appended after the direct links, so stored grandchildren stand before inferred ones in the
  // group.
  for (auto& g : grandchildren) groups["孙子女"].push_back(std::move(g));

  json candidates = json::array();
  json conflicts = json::array();
  // Without a household there is no head to infer through, and candidates and conflicts stay empty
  // arrays.
  if (const auto hid = int_of(me->row, "household_id")) {
    const auto members = household_members(c, *hid);
    for (const auto& m : members) {
      if (m.id == rid) continue;
      const std::string inferred = infer_relation_by_head(me->as_relation_person(), m.as_relation_person());
      // The relation is checked before the insert, so a member with no inferred relation is not
      // marked as shown.
      if (!inferred.empty() && shown.insert(m.id).second) {
        json entry = person_summary(m.row, plain);
        entry["link_relation"] = inferred;
        entry["link_id"] = nullptr;
        entry["inferred"] = true;
        entry["via"] = "与户主关系";
        groups[group_key(inferred)].push_back(std::move(entry));
        ++inferred_count;
      }
    }
    // A separate set is needed because `shown` by now also holds inferred relatives, who have no
    // stored link and must not be reported as already_linked.
    std::set<std::int64_t> linked;
    for (const auto& d : direct) linked.insert(d.related.id);
    for (const auto& m : members) {
      if (m.id == rid) continue;
      candidates.push_back(
          {{"id", m.id},
           {"name", m.name},
           {"gender", or_default(m.gender, "未知")},
           {"relation_to_head", m.relation},
           {"life_status", or_default(m.life_status, "在世")},
           {"already_linked", linked.count(m.id) > 0},
           {"suggested_relation", infer_relation_by_head(me->as_relation_person(), m.as_relation_person())}});
    }
    // The contradictions this resident is part of, and those of the whole
    // household (a second head).
    for (const auto& f : family_conflicts(c, {*hid}))
      if (f.resident_id == rid || f.related_id == rid || f.inferred.empty()) conflicts.push_back(f.to_json());
  }

  // The total counts group entries, stored and inferred alike: two links, one grandchild through a
  // child and one member placed through the head give total_linked 4 and inferred_count 2.
  std::size_t total = 0;
  nlohmann::ordered_json ordered_groups = nlohmann::ordered_json::object();
  for (const auto& g : kGroupOrder) {
    total += groups[g].size();
    ordered_groups[g] = nlohmann::ordered_json(groups[g]);
  }
  json options = json::array();
  for (const char* r : kDirectRelations) options.push_back(r);
  return nlohmann::ordered_json{{"person", person_summary(me->row, plain)},
                                {"groups", std::move(ordered_groups)},
                                {"links", std::move(links)},
                                {"candidates", std::move(candidates)},
                                {"relation_options", std::move(options)},
                                {"total_linked", total},
                                {"inferred_count", inferred_count},
                                {"conflicts", std::move(conflicts)}};
}

Response get_family(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const bool plain = ctx.plain();
  const auto view = ctx.read([&](db::Connection& c) { return family_view(c, rid, plain); });
  // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
  // character; the default handler would throw and the whole view would fail on one damaged field.
  return Response::bytes(view.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                         "application/json");
}

// ---- creating and deleting links -------------------------------------------

struct FamilyLinkIn {
  std::int64_t related_id = 0;
  std::string relation;
  std::string remark;
  bool create_reverse = true;
};

FamilyLinkIn read_link(const Request& req) {
  http::Fields f(req);
  FamilyLinkIn in;
  if (!f.has("related_id") || f.raw("related_id").is_null())
    f.fail("related_id", "缺少必填项", "value_error.missing");
  else
    in.related_id = f.opt_int("related_id").value_or(0);
  // Trimmed before it is measured, so blanks around it do not count towards the limit. A relation
  // of blanks alone has length 0 here and is turned down by create_link with its own message.
  in.relation = trim_relation(f.req_str("relation"));
  if (text::char_count(in.relation) > kRelationChars)
    f.fail("relation", "不能超过 " + std::to_string(kRelationChars) + " 个字符",
           "value_error.any_str.max_length");
  in.remark = form::text(f, "remark", kRemarkChars);
  in.create_reverse = f.bool_or("create_reverse", true);
  f.check();
  return in;
}

Response create_link(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  const FamilyLinkIn in = read_link(ctx.req);
  if (in.relation.empty()) throw ApiError(400, "请选择关系");
  if (in.related_id == rid) throw ApiError(400, "不能关联自己");

  struct Written {
    std::int64_t id;
    std::optional<std::int64_t> reverse_id;
  };
  // Both residents are looked up inside the transaction that writes, so the check and the links
  // rest on the same state.
  const Written w = ctx.write([&](Tx& tx) {
    const auto me = live_resident(tx, rid);
    const auto other = live_resident(tx, in.related_id);
    if (!me || !other) throw ApiError(404, kNoResident);
    // The link takes the household of the resident it starts from, else that of the other; if
    // neither has one it is stored without a household.
    auto household = int_of(me->row, "household_id");
    if (!household) household = int_of(other->row, "household_id");

    // A manual link replaces whatever the pair had, in both directions.
    tx.exec("DELETE FROM resident_links WHERE resident_id=%s AND related_id=%s", {rid, in.related_id});
    // The delete above has to come first: upsert_link leaves a row of another relation as it is,
    // so changing "其他" to "父" would otherwise have no effect.
    Written out{upsert_link(tx, household, rid, in.related_id, in.relation, in.remark), std::nullopt};
    // Without create_reverse a link from the other resident back to this one is left untouched,
    // and reverse_id is answered as null.
    if (in.create_reverse) {
      // The relation says what the other is to this resident, the inverse what this resident is to
      // the other; the genders are passed in that same order, as in write_pair.
      const std::string inverse = inverse_relation(in.relation, me->gender, other->gender);
      tx.exec("DELETE FROM resident_links WHERE resident_id=%s AND related_id=%s", {in.related_id, rid});
      out.reverse_id = upsert_link(tx, household, in.related_id, rid, inverse, in.remark);
    }
    return out;
  });
  ctx.log("create", "resident_link", w.id,
          std::to_string(rid) + "->" + std::to_string(in.related_id) + ":" + in.relation);
  return json{{"id", w.id}, {"reverse_id", nullable(w.reverse_id)}, {"ok", true}};
}

Response delete_link(Ctx& ctx) {
  const std::int64_t link_id = ctx.req.path_int("link_id");
  const bool also_reverse = ctx.req.query_bool_or("also_reverse", true);
  ctx.write([&](Tx& tx) {
    // The two ends are read before the row goes, since the reverse link can only be found through
    // them.
    const auto row =
        tx.query_one("SELECT id, resident_id, related_id FROM resident_links WHERE id=%s", {link_id});
    if (!row) throw ApiError(404, "关联不存在");
    tx.exec("DELETE FROM resident_links WHERE id=%s", {link_id});
    // The reverse is found by its swapped ends, whatever its relation: deleting 12→30 also removes
    // every row 30→12.
    if (also_reverse)
      tx.exec("DELETE FROM resident_links WHERE resident_id=%s AND related_id=%s",
              {int_of(*row, "related_id").value_or(0), int_of(*row, "resident_id").value_or(0)});
  });
  ctx.log("delete", "resident_link", link_id);
  return json{{"ok", true}};
}

// ---- suggestions ------------------------------------------------------------

struct Suggestions {
  json list = json::array();
  // Counts pairs written, not rows, and stays 0 in a preview.
  int created = 0;
};

// The link me→other and its inverse, as an automatic path writes them.
void write_pair(db::Connection& c, std::optional<std::int64_t> hid, const Member& me, const Member& other,
                const std::string& relation, const char* remark) {
  upsert_link(c, hid, me.id, other.id, relation, remark);
  // The callers check links in the direction me→other only, so other→me may already exist. If it
  // has another relation, upsert_link keeps it.
  upsert_link(c, hid, other.id, me.id, inverse_relation(relation, me.gender, other.gender), remark);
}

// A preview reads; with `apply` the same pass writes its links in one
// transaction and the log names what it wrote.
template <class Run>
Response suggestions_answer(Ctx& ctx, Run&& run, std::int64_t log_target, const std::string& log_name) {
  const bool apply = ctx.req.query_bool_or("apply", false);
  Suggestions s = apply ? ctx.write([&](Tx& tx) { return run(tx, true); })
                        : ctx.read([&](db::Connection& c) { return run(c, false); });
  if (apply) ctx.log("create", "resident_link", log_target, log_name + " apply=" + std::to_string(s.created));
  // Taken before the list is moved into the answer; afterwards its size would no longer be
  // reliable.
  const std::size_t count = s.list.size();
  return json{
      {"suggestions", std::move(s.list)}, {"created", s.created}, {"applied", apply}, {"count", count}};
}

Response smart_suggest(Ctx& ctx) {
  const std::int64_t rid = ctx.req.path_int("rid");
  auto run = [&](db::Connection& c, bool write) {
    const auto me = live_resident(c, rid);
    if (!me) throw ApiError(404, kNoResident);
    Suggestions s;
    const auto hid = int_of(me->row, "household_id");
    if (!hid) return s;
    // Indexing the returned map gives an empty set for a resident without links, and the set is
    // copied before the temporary map is gone.
    std::set<std::int64_t> linked = linked_targets(c, {rid})[rid];
    // Members who are no longer living are proposed here too, whereas suggest_from_relations drops
    // them.
    for (const auto& m : household_members(c, *hid)) {
      // Any stored link to the member, whatever its relation, rules out a proposal.
      if (m.id == rid || linked.count(m.id)) continue;
      const std::string rel = infer_relation_by_head(me->as_relation_person(), m.as_relation_person());
      if (rel.empty()) continue;
      s.list.push_back({{"resident_id", rid},
                        {"related_id", m.id},
                        {"relation", rel},
                        {"name", m.name},
                        {"gender", m.gender},
                        {"relation_to_head", m.relation},
                        {"my_relation_to_head", me->relation},
                        {"reason", kReason},
                        {"already_linked", false}});
      if (!write) continue;
      write_pair(c, hid, *me, m, rel, kSmartRemark);
      linked.insert(m.id);
      ++s.created;
    }
    return s;
  };
  return suggestions_answer(ctx, run, rid, "smart-suggest");
}

Response suggest_from_relations(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  auto run = [&](db::Connection& c, bool write) {
    const auto living = living_only(household_members(c, hid));
    // An empty list also counts as having no head, so a household without living members gets this
    // same 400. The relation is normalized first, which is looser than the exact comparison in
    // Member::recorded_head().
    if (std::none_of(living.begin(), living.end(),
                     [](const Member& m) { return normalize_head_relation(m.relation) == "户主"; }))
      throw ApiError(400, "本户未找到关系为户主的成员");
    std::vector<std::int64_t> ids;
    for (const auto& m : living) ids.push_back(m.id);
    auto linked = linked_targets(c, ids);
    Suggestions s;
    for (const auto& me : living) {
      for (const auto& other : living) {
        // The test covers ordered pairs, so 4 living members give 12 of them, and a pair linked in
        // one direction alone can still be proposed in the other.
        if (other.id == me.id || linked[me.id].count(other.id)) continue;
        const std::string rel = infer_relation_by_head(me.as_relation_person(), other.as_relation_person());
        if (rel.empty()) continue;
        s.list.push_back({{"resident_id", me.id},
                          {"related_id", other.id},
                          {"relation", rel},
                          {"name", other.name},
                          {"from_name", me.name},
                          {"reason", kReason}});
        // A preview leaves `linked` unchanged, so a pair that can be inferred both ways is listed
        // from both sides, and its count can exceed that of the same call with apply.
        if (!write) continue;
        // The inverse is written at once, so the pair is listed once.
        write_pair(c, hid, me, other, rel, kHouseholdRemark);
        ++s.created;
        // Once 1→2 and 2→1 are written in the turn of member 1, the set of member 2 holds 1 and
        // the pair is skipped when its turn comes.
        linked[me.id].insert(other.id);
        linked[other.id].insert(me.id);
      }
    }
    return s;
  };
  return suggestions_answer(ctx, run, hid, "suggest-hh");
}

}  // namespace

// The suggestion routes ask for Gate::Write even for a preview, because the same route writes when
// apply is set.
void family_link_routes(Routes& r) {
  r.get("/api/residents/{rid}/family", Gate::User, get_family);
  r.post("/api/residents/{rid}/family-links", Gate::Write, create_link);
  r.del("/api/family-links/{link_id}", Gate::Write, delete_link);
  r.post("/api/residents/{rid}/family-links/smart-suggest", Gate::Write, smart_suggest);
  r.post("/api/households/{hid}/family-links/suggest-from-relations", Gate::Write, suggest_from_relations);
}

}  // namespace tamsu::household_ops
