#include "api/registry/page_seek.h"

#include <memory>

#include "api/util/json_values.h"

namespace tamsu::registry {

namespace {

// The rows at or after the row whose keys are `mark`: k1 >= v1 (a range the
// index serves) and (k1 > v1 OR (k1 = v1 AND (k2 > v2 OR … kn >= vn))).
std::string at_or_after(const std::vector<std::string>& keys, const db::Params& mark, db::Params& args) {
  std::string tail;
  db::Params tail_args;
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (tail.empty()) {
      tail = keys[i] + " >= %s";
      tail_args = {mark[i]};
    } else {
      db::Params a = {mark[i], mark[i]};
      a.insert(a.end(), tail_args.begin(), tail_args.end());
      tail = "(" + keys[i] + " > %s OR (" + keys[i] + " = %s AND " + tail + "))";
      tail_args = std::move(a);
    }
  }
  args.push_back(mark[0]);
  args.insert(args.end(), tail_args.begin(), tail_args.end());
  return keys[0] + " >= %s AND " + tail;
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

std::string order_by(const OrderedRows& rows) {
  std::string out;
  for (const auto& k : rows.order) out += (out.empty() ? "" : ", ") + k;
  return out;
}

std::vector<std::int64_t> ids_from(db::Connection& c, const KeptCounts::View& kept, const OrderedRows& rows,
                                   std::int64_t skip, std::int64_t count) {
  std::string where = rows.from_where;
  db::Params args = rows.args;
  // Marks pay off only where they are kept for the next page.
  if (skip >= kMarkStep && kept.stamped()) {
    const std::string key = count_key(rows.from_where + " ORDER BY " + order_by(rows), rows.args);
    auto marks = kept.marks(key);
    if (!marks) {
      marks = read_marks(c, rows);
      kept.keep_marks(key, marks);
    }
    const auto step = std::min<std::int64_t>(skip / kMarkStep, static_cast<std::int64_t>(marks->size()));
    if (step > 0) {
      where += " AND " + at_or_after(rows.order, (*marks)[static_cast<std::size_t>(step - 1)], args);
      skip -= step * kMarkStep;
    }
  }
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
