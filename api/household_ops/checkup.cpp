#include "api/household_ops/checkup.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "api/db/range_reads.h"
#include "api/household_ops/family_conflicts.h"
#include "api/household_ops/registry_maps.h"
#include "api/household_ops/row_scan.h"
#include "api/shared/kept_answers.h"
#include "api/shared/masking.h"
#include "api/shared/record_names.h"
#include "api/util/json_values.h"
#include "api/util/text.h"
#include "common/id_card.h"

// Each check is one query, newest record first, with its own row limit, so
// the check-up costs the same however many problems a registry has. A live
// household is asked as `(deleted_at IS NULL) = 1`: nearly every household
// is live, and an index of the deletion time would lead MySQL to look each
// of them up by it rather than walk the table in id order.

namespace tamsu::household_ops {

namespace {

constexpr std::size_t kIssuesAnswered = 500;
constexpr int kRegistryLimit = 200;
constexpr int kQuietLimit = 100;  // vacant households and unlinked archive rows

// The issue types, each a stable identifier the client links to. Those that
// only inform count in `info_total` alone: they leave `total` and `score` as
// they are.
struct IssueType {
  const char* type;
  bool scored;
};
constexpr IssueType kTypes[] = {
    {"missing_head", true},     {"missing_id_card", true},      {"invalid_id_card", true},
    {"orphan_resident", true},  {"separated_no_address", true}, {"vacant_ok", false},
    {"special_unlinked", true}, {"head_name_mismatch", true},   {"id_card_check_char", false},
    {"family_conflict", false},
};

// Blanks of an identity number: the space and the ideographic space a
// pasted number brings.
std::string without_blanks(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      ++i;
    } else if (s.compare(i, 3, "\xE3\x80\x80") == 0) {
      i += 3;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

bool scored(const std::string& type) {
  for (const auto& t : kTypes)
    if (type == t.type) return t.scored;
  return false;
}

struct Issue {
  std::string type;
  int severity;
  std::string title;
  std::string ref_type;
  json ref_id;
  json extra = json::object();
  std::string go_to;
};

class Checkup {
 public:
  Checkup(db::Connection& c, bool plain) : c_(c), plain_(plain) {}

  // The checks of single residents with ids in [first, last], unsorted.
  std::vector<Issue> residents(const IdSet& households, std::int64_t first, std::int64_t last) {
    resident_checks(households, first, last);
    return std::move(issues_);
  }
  // The households without a living head, from rows of
  // households_without_living_head.
  std::vector<Issue> households_without_head(const std::vector<db::Row>& rows) {
    for (const auto& row : rows)
      add({"missing_head", 1, "户籍户#" + id_text(row["id"]) + " 缺少在世户主关系", "household", row["id"],
           json{{"household_no", row["household_no"]}, {"head_name", row["head_name"]}}, "households"});
    return std::move(issues_);
  }
  // The registered heads that differ from the member heads, of the
  // households with ids in [first, last], unsorted.
  std::vector<Issue> head_names(std::int64_t first, std::int64_t last) {
    head_name_mismatch(first, last);
    return std::move(issues_);
  }
  // Every other check but the family records', unsorted.
  std::vector<Issue> households_and_archives() {
    separated_no_address();
    vacant_ok();
    special_unlinked();
    return std::move(issues_);
  }

 private:
  void add(Issue issue) { issues_.push_back(std::move(issue)); }

  std::string id_text(const json& id) { return text_of(id); }

  // The checks of single residents share one walk over the living ones of
  // a range of ids, newest first; each check keeps its own limit, and the
  // walk ends once every check has its fill. A resident's household is
  // looked up among the live ones read first, rather than joined row by
  // row. Those in the recycle bin, a few, are passed over here: asked of
  // the database, the deletion index would lead both engines to read every
  // living entry of it with a lookup of the row each, instead of the range.
  void resident_checks(const IdSet& households, std::int64_t first, std::int64_t last) {
    int missing = 0, invalid = 0, orphans = 0, check_chars = 0;
    std::string scratch;
    stream_rows(
        c_,
        "SELECT r.id, r.name, r.id_card, r.household_id, r.deleted_at FROM residents r "
        "WHERE (r.life_status IS NULL OR r.life_status IN ('', '在世')) "
        "AND r.id BETWEEN %s AND %s ORDER BY r.id DESC",
        {first, last}, [&](const std::vector<db::Value>& v) {
          if (!v[4].is_null()) return true;
          const auto who = [&] { return "居民#" + id_text(v[0]) + " " + text_of(v[1]); };
          const std::string number(text_view(v[2], scratch));
          const std::string bare = without_blanks(number);
          if (bare.empty()) {
            if (missing++ < kRegistryLimit)
              add({"missing_id_card", 2, who() + " 未填身份证", "resident", v[0],
                   json{{"household_id", v[3]}}, "residents"});
          } else if (const std::size_t n = text::char_count(bare); n != 15 && n != 18) {
            if (invalid++ < kRegistryLimit)
              add({"invalid_id_card", 2, who() + " 身份证位数异常", "resident", v[0],
                   json{{"id_card", auth::mask_id_card(number, plain_)}}, "residents"});
          } else if (id_card_check_mismatch(number)) {
            if (check_chars++ < kRegistryLimit)
              add({"id_card_check_char", 3, who() + " 身份证校验位不符", "resident", v[0],
                   json{{"id_card", auth::mask_id_card(number, plain_)}}, "residents"});
          }
          // Without a household in use: none recorded, or one that is
          // gone or in the recycle bin.
          const auto household = int_of(v[3]);
          if (!(household && households.contains(*household)) && orphans++ < kRegistryLimit)
            add({"orphan_resident", 2, who() + " 未挂户籍户", "resident", v[0], json::object(), "residents"});
          return std::min({missing, invalid, orphans, check_chars}) < kRegistryLimit;
        });
  }

  void separated_no_address() {
    for (auto& row : c_.query(
             "SELECT id, household_no FROM households WHERE (deleted_at IS NULL) = 1 AND is_separated = 1 "
             "AND (actual_address IS NULL OR TRIM(actual_address) = '') ORDER BY id DESC LIMIT %s",
             {kRegistryLimit}))
      add({"separated_no_address", 2, "户#" + id_text(row["id"]) + " 已标人户分离但未填实际住址", "household",
           row["id"], json{{"household_no", row["household_no"]}}, "households"});
  }

  void vacant_ok() {
    // A subquery per household: written as NOT EXISTS, MySQL would first
    // gather every living resident of the township.
    for (auto& row : c_.query(
             "SELECT h.id FROM households h WHERE (h.deleted_at IS NULL) = 1 AND h.is_vacant = 1 "
             "AND (SELECT COUNT(*) FROM residents r WHERE r.household_id = h.id AND r.deleted_at IS NULL "
             "AND (r.life_status IS NULL OR r.life_status IN ('', '在世'))) = 0 ORDER BY h.id DESC LIMIT %s",
             {kQuietLimit}))
      add({"vacant_ok", 4, "空挂户#" + id_text(row["id"]) + " 无在世成员（状态正常可忽略）", "household",
           row["id"], json::object(), "households"});
  }

  void special_unlinked() {
    struct Archive {
      const char* table;
      const char* label;
      const char* sql;  // fixed texts; the link column differs
      bool by_household;
    };
    static constexpr Archive kArchives[] = {
        {"veterans", "军人",
         "SELECT id, name FROM veterans WHERE resident_id IS NULL OR resident_id = 0 ORDER BY id DESC LIMIT "
         "%s",
         false},
        {"party_members", "党员",
         "SELECT id, name FROM party_members WHERE resident_id IS NULL OR resident_id = 0 "
         "ORDER BY id DESC LIMIT %s",
         false},
        {"disabled_persons", "残疾人",
         "SELECT id, name FROM disabled_persons WHERE resident_id IS NULL OR resident_id = 0 "
         "ORDER BY id DESC LIMIT %s",
         false},
        {"dibao_households", "低保户",
         "SELECT id, head_name AS name FROM dibao_households WHERE household_id IS NULL OR household_id = 0 "
         "ORDER BY id DESC LIMIT %s",
         true},
        {"tekun_households", "特困户",
         "SELECT id, head_name AS name FROM tekun_households WHERE household_id IS NULL OR household_id = 0 "
         "ORDER BY id DESC LIMIT %s",
         true},
    };
    for (const Archive& a : kArchives)
      for (auto& row : c_.query(a.sql, {kQuietLimit}))
        add({"special_unlinked", 3,
             std::string(a.label) + "#" + id_text(row["id"]) + " " + text_of(row["name"]) +
                 (a.by_household ? " 未关联户籍户" : " 未关联居民"),
             a.table, row["id"], json::object(), a.table});
  }

  void head_name_mismatch(std::int64_t first, std::int64_t last) {
    // Names are compared here, byte for byte after trimming: the server's
    // collation would take "张三 " and "张三" for one name and differ from
    // the embedded database. The walk stops at the limit.
    int found = 0;
    stream_rows(
        c_,
        "SELECT h.id, h.head_name, r.name FROM households h "
        "JOIN residents r ON r.household_id = h.id "
        "WHERE (h.deleted_at IS NULL) = 1 AND h.head_name IS NOT NULL AND TRIM(h.head_name) <> '' "
        "AND r.deleted_at IS NULL AND (r.life_status IS NULL OR r.life_status IN ('', '在世')) AND "
        "r.relation = '户主' AND h.id BETWEEN %s AND %s ORDER BY h.id DESC, r.id",
        {first, last}, [&](const std::vector<db::Value>& v) {
          const std::string registered = text_of(v[1]);
          const std::string member = text_of(v[2]);
          if (text::trim(registered) == text::trim(member)) return true;
          add({"head_name_mismatch", 2,
               "户#" + id_text(v[0]) + " 登记户主「" + registered + "」与成员户主「" + member + "」不一致",
               "household", v[0], json::object(), "households"});
          return ++found < kRegistryLimit;
        });
  }

  db::Connection& c_;
  bool plain_;
  std::vector<Issue> issues_;
};

// Links that contradict the relations to the head, and second heads: the
// family view's findings over every live household, newest first.
void add_family_conflicts(const std::vector<FamilyConflict>& conflicts, std::vector<Issue>& issues) {
  int found = 0;
  for (const FamilyConflict& f : conflicts) {
    if (found++ >= kRegistryLimit) break;
    issues.push_back({"family_conflict", 3, "户#" + std::to_string(f.household_id) + " " + f.text, "resident",
                      f.resident_id,
                      json{{"household_id", f.household_id},
                           {"related_id", f.related_id},
                           {"stated", f.stated},
                           {"inferred", f.inferred}},
                      "residents"});
  }
}

// The names of the records the answered issues refer to, by kind: a
// person reads "居民 张三" where the record itself is meant.
std::map<std::string, std::map<std::int64_t, std::string>> names_of_answered(
    db::Connection& c, const std::vector<Issue>& issues) {
  std::map<std::string, std::vector<std::int64_t>> ids;
  for (std::size_t i = 0; i < issues.size() && i < kIssuesAnswered; ++i)
    if (const auto id = int_of(issues[i].ref_id)) ids[issues[i].ref_type].push_back(*id);
  std::map<std::string, std::map<std::int64_t, std::string>> names;
  for (const auto& [kind, of_kind] : ids) names[kind] = record_names(c, kind, of_kind);
  return names;
}

// The findings of the parts of a walk over id ranges (in the ranges'
// order), newest range first, each type within its limit: what one walk
// over all ids, newest first, would have found.
void add_newest_first(std::vector<std::vector<Issue>> parts, std::vector<Issue>& issues) {
  std::map<std::string, int> found;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part)
    for (Issue& i : *part)
      if (found[i.type]++ < kRegistryLimit) issues.push_back(std::move(i));
}

json checkup_answer(Ctx& ctx, bool plain) {
  // Walks at the same time, each on a connection of its own: the family
  // records; the households without a head, the registered heads, and the
  // residents, each in a few id ranges at once; the other households and
  // the archives. Each check's findings come from one walk, so their order
  // within a type is the walk's.
  const db::Opener& open = ctx.shared.db;
  auto family =
      std::async(std::launch::async, [&] { return registry_family_conflicts(open, kRegistryLimit); });
  auto headless = std::async(std::launch::async, [&] {
    const auto rows = households_without_living_head(open, kRegistryLimit);
    return ctx.read([&](db::Connection& c) { return Checkup(c, plain).households_without_head(rows); });
  });
  auto head_names = std::async(std::launch::async, [&] {
    return db::over_id_ranges(open, "households",
                              [&](db::Connection& c, std::int64_t first, std::int64_t last) {
                                return Checkup(c, plain).head_names(first, last);
                              });
  });
  auto others = std::async(std::launch::async, [&] {
    return ctx.read([&](db::Connection& c) { return Checkup(c, plain).households_and_archives(); });
  });
  // (A future of std::async waits for its task even when this throws.)
  const IdSet households = ctx.read([](db::Connection& c) { return live_household_ids(c); });
  std::vector<Issue> issues;
  add_newest_first(db::over_id_ranges(open, "residents",
                                      [&](db::Connection& c, std::int64_t first, std::int64_t last) {
                                        return Checkup(c, plain).residents(households, first, last);
                                      }),
                   issues);
  for (Issue& i : headless.get()) issues.push_back(std::move(i));
  add_newest_first(head_names.get(), issues);
  for (Issue& i : others.get()) issues.push_back(std::move(i));
  add_family_conflicts(family.get(), issues);
  std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) {
    return a.severity != b.severity ? a.severity < b.severity : a.type < b.type;
  });

  const auto names = ctx.read([&](db::Connection& c) { return names_of_answered(c, issues); });
  json summary = json::object();
  for (const auto& t : kTypes) summary[t.type] = 0;
  std::int64_t total = 0;
  json items = json::array();
  for (const Issue& i : issues) {
    summary[i.type] = summary[i.type].get<std::int64_t>() + 1;
    if (scored(i.type)) ++total;
    if (items.size() < kIssuesAnswered) {
      const auto of_kind = names.find(i.ref_type);
      const auto id = int_of(i.ref_id);
      std::string name;
      if (of_kind != names.end() && id)
        if (const auto found = of_kind->second.find(*id); found != of_kind->second.end())
          name = found->second;
      items.push_back({{"type", i.type},
                       {"severity", i.severity},
                       {"title", i.title},
                       {"ref_type", i.ref_type},
                       {"ref_id", i.ref_id},
                       {"ref_name", name},
                       {"extra", i.extra},
                       {"goto", i.go_to}});
    }
  }
  return json{{"total", total},
              {"info_total", issues.size()},
              {"summary", std::move(summary)},
              {"items", std::move(items)},
              {"score", std::max<std::int64_t>(0, 100 - 2 * total)}};
}

// Every table the checks read.
const std::vector<std::string> kRead = {"residents",        "households",      "resident_links",
                                        "veterans",         "party_members",   "disabled_persons",
                                        "dibao_households", "tekun_households"};

// Kept apart for those who see plain numbers and those who see them masked.
Response checkup(Ctx& ctx, const KeptAnswers& kept) {
  const bool plain = ctx.user().can_see_plain(true);
  Response r;
  r.body = kept.answer(ctx.shared.db, plain ? "plain" : "masked",
                       [&] { return Response(checkup_answer(ctx, plain)).body; });
  return r;
}

}  // namespace

void checkup_routes(Routes& r) {
  // One set of kept answers per service (one database).
  const KeptAnswers kept(kRead);
  r.get("/api/quality/checkup", Gate::User, [kept](Ctx& ctx) { return checkup(ctx, kept); });
}

}  // namespace tamsu::household_ops
