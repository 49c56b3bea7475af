/*
 * Gathers three kinds of open work into one JSON array and orders it by urgency. Disputes and
 * overdue visits are read over one connection; the households without a head go through the
 * opener, as that search reads in id ranges of its own. Each source is capped before the merge, so
 * the totals and the summary count listed items, not all matching rows.
 */
#include "api/household_ops/todo_list.h"

#include <algorithm>

#include "api/household_ops/office_shared.h"
#include "api/household_ops/registry_maps.h"
#include "api/util/json_values.h"
#include "api/util/text.h"

namespace tamsu::household_ops {

using json = nlohmann::json;

namespace {

// Each kind of to-do lists at most this many items.
constexpr int kPerKind = 50;

constexpr const char* kTypes[] = {"dispute", "visit_overdue", "need_head"};

json item(const char* type, int priority, std::string title, const json& ref_id, json extra,
          const char* go_to) {
  return {{"type", type},     {"priority", priority},      {"title", std::move(title)},
          {"ref_id", ref_id}, {"extra", std::move(extra)}, {"goto", go_to}};
}

// Blankness is judged on the trimmed text, but the value is returned untrimmed.
std::string or_else(const std::string& value, const std::string& fallback) {
  return text::trim(value).empty() ? fallback : value;
}

std::string numbered(const json& id) { return std::string("#").append(text_of(id)); }

void open_disputes(db::Connection& c, json& out) {
  const std::string sql = std::string("SELECT id, title, status, occur_date FROM disputes WHERE status IN ") +
                          kOpenDisputeStatuses + " ORDER BY id DESC LIMIT %s";
  // Newest ids come first, so the cap drops the oldest disputes. Those still 待处理 rank above the
  // other open states.
  for (const auto& row : c.query(sql, {kPerKind})) {
    const std::string status = text_of(row, "status");
    out.push_back(
        item("dispute", status == "待处理" ? 2 : 3,
             "调解诉求未办结：" + or_else(text_of(row, "title"), numbered(row.at("id"))), row.at("id"),
             {{"status", status}, {"occur_date", text::date_text(row.at("occur_date"))}}, "disputes"));
  }
}

// A follow-up is overdue once its date has passed, until the household has
// been visited again.
void overdue_follow_ups(db::Connection& c, const std::string& today, json& out) {
  // Both comparisons are strict: a follow-up dated today is not yet overdue, and another visit on
  // the same day as this one does not settle it. A null date fails the range test. The left join
  // keeps visits whose household row is gone.
  const auto rows = c.query(
      "SELECT v.id, v.next_follow_date, v.visit_type, v.reason, h.head_name, h.household_no "
      "FROM visit_records v LEFT JOIN households h ON h.id = v.household_id "
      "WHERE v.next_follow_date >= '1000-01-01' AND v.next_follow_date < %s AND NOT EXISTS ("
      "SELECT 1 FROM visit_records n WHERE n.household_id = v.household_id AND n.visit_date > v.visit_date) "
      "ORDER BY v.next_follow_date, v.id LIMIT %s",
      {today, kPerKind});
  for (const auto& row : rows) {
    // Falls back from head name to household number to the visit's own id, for example "#17".
    const std::string who =
        or_else(text_of(row, "head_name"), or_else(text_of(row, "household_no"), numbered(row.at("id"))));
    out.push_back(item("visit_overdue", 1, "走访跟进逾期：" + who, row.at("id"),
                       {{"next_follow_date", text::date_text(row.at("next_follow_date"))},
                        {"visit_type", text_of(row, "visit_type")},
                        {"reason", text_of(row, "reason")}},
                       "visits"));
  }
}

void households_without_head(const db::Opener& open, json& out) {
  const auto rows = households_without_living_head(open, kPerKind);
  for (const auto& row : rows) {
    const std::string number = text_of(row, "household_no");
    const std::string head = text_of(row, "head_name");
    out.push_back(item(
        "need_head", 1,
        "待指定户主：户#" + text_of(row, "id") + " " + number + "（登记户主 " + or_else(head, "-") + "）",
        row.at("id"), {{"household_no", number}, {"head_name", head}}, "households"));
  }
}

}  // namespace

json collect_todos(const db::Opener& open, const std::string& today) {
  json items = json::array();
  db::read(open, [&](db::Connection& c) {
    open_disputes(c, items);
    overdue_follow_ups(c, today, items);
  });
  households_without_head(open, items);
  // A lower number is more urgent, and ties go by type name, so need_head precedes visit_overdue
  // at priority 1, with disputes following at 2 and 3. The stable sort preserves each query's own
  // order within a group, such as the longest overdue visit first.
  std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
    const int pa = a.at("priority").get<int>(), pb = b.at("priority").get<int>();
    if (pa != pb) return pa < pb;
    return a.at("type").get<std::string>() < b.at("type").get<std::string>();
  });
  return items;
}

json todo_summary(const json& items) {
  json summary = json::object();
  // Seeding with zero makes types without items appear and gives the loop below a number to add
  // to.
  for (const char* type : kTypes) summary[type] = 0;
  for (const auto& it : items)
    summary[it.at("type").get<std::string>()] = summary[it.at("type").get<std::string>()].get<int>() + 1;
  return summary;
}

}  // namespace tamsu::household_ops
