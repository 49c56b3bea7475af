#include "api/registry/page_seek.h"

#include <memory>

#include "api/util/json_values.h"

namespace tamsu::registry {

namespace {

enum class Side { AtOrAfter, After, AtOrBefore };

// The rows on `side` of the row whose keys are `mark`, e.g. at or after:
// k1 >= v1 (a range the index serves) and (k1 > v1 OR (k1 = v1 AND (k2 > v2
// OR … kn >= vn))).
std::string beside(const std::vector<std::string>& keys, const db::Params& mark, Side side,
                   db::Params& args) {
  const char* strict = side == Side::AtOrBefore ? " < %s" : " > %s";
  const char* last = side == Side::AtOrAfter ? " >= %s" : side == Side::After ? " > %s" : " <= %s";
  const char* range = side == Side::AtOrBefore ? " <= %s" : " >= %s";
  std::string tail;
  db::Params tail_args;
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (tail.empty()) {
      tail = keys[i] + last;
      tail_args = {mark[i]};
    } else {
      db::Params a = {mark[i], mark[i]};
      a.insert(a.end(), tail_args.begin(), tail_args.end());
      tail = "(" + keys[i] + strict + " OR (" + keys[i] + " = %s AND " + tail + "))";
      tail_args = std::move(a);
    }
  }
  args.push_back(mark[0]);
  args.insert(args.end(), tail_args.begin(), tail_args.end());
  return keys[0] + range + " AND " + tail;
}

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
  return out;
}

// The first range of leading rows, and the most any range grows to.
constexpr std::int64_t kFirstRange = 64;
constexpr std::int64_t kLargestRange = 8192;

// `count` ids after `skip` rows from `mark` on (or from the first row), a
// range of leading rows at a time: each range ends at the keys of its last
// leading row, and ranges double while they find too few rows.
std::vector<std::int64_t> ids_by_ranges(db::Connection& c, const OrderedRows& rows, const db::Params* mark,
                                        std::int64_t skip, std::int64_t count) {
  const LeadRows& lead = *rows.lead;
  const std::vector<std::string> lead_keys(rows.order.begin(),
                                           rows.order.begin() + static_cast<std::ptrdiff_t>(lead.keys));
  std::vector<std::string> lead_names, lead_columns;
  for (std::size_t i = 0; i < lead_keys.size(); ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'k');
    lead_names.push_back(name);
    lead_columns.push_back(lead_keys[i] + " AS " + name);
  }

  std::vector<std::int64_t> ids;
  std::optional<db::Params> after;  // the last range's end
  for (std::int64_t range = kFirstRange; static_cast<std::int64_t>(ids.size()) < count;
       range = std::min(range * 2, kLargestRange)) {
    // Where this range ends: the keys of its range-th leading row, if any.
    std::string lead_where = lead.from_where;
    db::Params lead_args = lead.args;
    if (after) {
      lead_where += " AND " + beside(lead_keys, *after, Side::After, lead_args);
    } else if (mark) {
      const db::Params from(mark->begin(), mark->begin() + static_cast<std::ptrdiff_t>(lead.keys));
      lead_where += " AND " + beside(lead_keys, from, Side::AtOrAfter, lead_args);
    }
    lead_args.push_back(range - 1);
    const auto end = c.query_one("SELECT " + joined(lead_columns) + lead_where + " ORDER BY " +
                                     joined(lead_keys) + " LIMIT 1 OFFSET %s",
                                 lead_args);
    std::optional<db::Params> until;
    if (end) {
      db::Params keys;
      for (const auto& name : lead_names) keys.push_back(end->at(name));
      until = std::move(keys);
    }

    std::string where = rows.from_where;
    db::Params args = rows.args;
    if (after) {
      where += " AND " + beside(lead_keys, *after, Side::After, args);
    } else if (mark) {
      where += " AND " + beside(rows.order, *mark, Side::AtOrAfter, args);
    }
    if (until) where += " AND " + beside(lead_keys, *until, Side::AtOrBefore, args);
    args.push_back(skip + count - static_cast<std::int64_t>(ids.size()));
    for (const auto& row : c.query(
             "SELECT " + rows.id + " AS id" + where + " ORDER BY " + order_by(rows) + " LIMIT %s", args)) {
      if (skip > 0) {
        --skip;
        continue;
      }
      ids.push_back(int_of(row.at("id")).value_or(0));
    }
    if (!until) break;  // the last leading rows
    after = std::move(until);
  }
  return ids;
}

// The sort keys of every kMarkStep-th row of the list (positions kMarkStep,
// 2 × kMarkStep, …), read in one pass over its ordered keys.
std::shared_ptr<const KeptCounts::View::Marks> read_marks(db::Connection& c, const OrderedRows& rows) {
  auto marks = std::make_shared<KeptCounts::View::Marks>();
  std::string keys;
  for (const auto& k : rows.order) keys += (keys.empty() ? "" : ", ") + k;
  auto cur = c.cursor();
  cur->execute("SELECT " + keys + rows.from_where + " ORDER BY " + order_by(rows), rows.args);
  std::vector<db::Value> values;
  for (std::int64_t at = 0; cur->fetch_values(values); ++at)
    if (at > 0 && at % kMarkStep == 0) marks->push_back(values);
  return marks;
}

}  // namespace

std::string order_by(const OrderedRows& rows) { return joined(rows.order); }

std::vector<std::int64_t> ids_from(db::Connection& c, const KeptCounts::View& kept, const OrderedRows& rows,
                                   std::int64_t skip, std::int64_t count) {
  std::shared_ptr<const KeptCounts::View::Marks> marks;
  const db::Params* mark = nullptr;
  // Marks pay off only where they are kept for the next page.
  if (skip >= kMarkStep && kept.stamped()) {
    const std::string key = count_key(rows.from_where + " ORDER BY " + order_by(rows), rows.args);
    marks = kept.marks(key);
    if (!marks) {
      marks = read_marks(c, rows);
      kept.keep_marks(key, marks);
    }
    const auto step = std::min<std::int64_t>(skip / kMarkStep, static_cast<std::int64_t>(marks->size()));
    if (step > 0) {
      mark = &(*marks)[static_cast<std::size_t>(step - 1)];
      skip -= step * kMarkStep;
    }
  }
  if (rows.lead) return ids_by_ranges(c, rows, mark, skip, count);

  std::string where = rows.from_where;
  db::Params args = rows.args;
  if (mark) where += " AND " + beside(rows.order, *mark, Side::AtOrAfter, args);
  args.push_back(count);
  args.push_back(skip);
  std::vector<std::int64_t> ids;
  for (const auto& row :
       c.query("SELECT " + rows.id + " AS id" + where + " ORDER BY " + order_by(rows) + " LIMIT %s OFFSET %s",
               args))
    ids.push_back(int_of(row.at("id")).value_or(0));
  return ids;
}

}  // namespace tamsu::registry
