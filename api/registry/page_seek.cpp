#include "api/registry/page_seek.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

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

// Rows asked for beyond those wanted, so that the leading row cut off at
// the end of a read seldom holds any of them.
constexpr std::int64_t kMargin = 4;

// The keys of the order named k0, k1, … for a SELECT.
std::vector<std::string> key_names(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'k');
    names.push_back(name);
  }
  return names;
}

// One row read: its id, the keys of its leading row and the keys after them.
struct LedRow {
  std::int64_t id;
  db::Params lead;
  std::vector<db::Value> rest;
};

std::size_t column_of(const std::vector<std::string>& columns, const std::string& name) {
  const auto it = std::find(columns.begin(), columns.end(), name);
  if (it == columns.end()) throw db::Error("分段读取缺少列 " + name);
  return static_cast<std::size_t>(it - columns.begin());
}

// The keys after the lead's of `rows_read` (by id), read from their own table.
void read_rest(db::Connection& c, const OrderedRows& rows, const std::vector<std::string>& names,
               std::vector<LedRow*>& rows_read) {
  if (rows_read.empty()) return;
  const auto lead_keys = static_cast<std::ptrdiff_t>(rows.lead->keys);
  std::string sql = "SELECT " + rows.id + " AS id";
  for (std::size_t i = rows.lead->keys; i < rows.order.size(); ++i)
    sql += ", " + rows.order[i] + " AS " + names[i];
  db::Params args;
  sql += rows.lead->rest_from + " WHERE " + rows.id + " IN (";
  // Padded to a power of two by the last id, so that a few statement texts
  // serve every page (the statement caches key on the text).
  std::size_t n = 1;
  while (n < rows_read.size()) n *= 2;
  for (std::size_t i = 0; i < n; ++i) {
    sql += i ? ", %s" : "%s";
    args.push_back(rows_read[std::min(i, rows_read.size() - 1)]->id);
  }
  sql += ")";
  std::unordered_map<std::int64_t, LedRow*> by_id;
  for (LedRow* r : rows_read) by_id.emplace(r->id, r);
  auto cur = c.cursor();
  cur->execute(sql, args);
  const std::size_t id_at = column_of(cur->description, "id");
  std::vector<std::size_t> key_at;
  for (auto n = names.begin() + lead_keys; n != names.end(); ++n)
    key_at.push_back(column_of(cur->description, *n));
  std::vector<db::Value> values;
  while (cur->fetch_values(values)) {
    auto it = by_id.find(int_of(values.at(id_at)).value_or(0));
    if (it == by_id.end()) continue;
    it->second->rest.clear();
    for (std::size_t i : key_at) it->second->rest.push_back(values.at(i));
  }
}

// `count` ids after `skip` rows from `mark` on (or from the first row). The
// database gives the rows in the lead's order alone, which its index yields
// without sorting (and, reading no key of the joined table, from an index
// that covers the filters), so it stops at the limit. Only the leading rows
// with several rows on the page have their other keys read, and their rows
// are put in that order here. A read that reaches its limit may have cut the
// last leading row's rows short: those are read again with the next rows.
std::vector<std::int64_t> ids_by_lead(db::Connection& c, const OrderedRows& rows, const db::Params* mark,
                                      std::int64_t skip, std::int64_t count) {
  const auto lead_keys = static_cast<std::ptrdiff_t>(rows.lead->keys);
  const std::vector<std::string> lead(rows.order.begin(), rows.order.begin() + lead_keys);
  const std::vector<std::string> names = key_names(rows.order.size());
  std::string select = "SELECT " + rows.id + " AS id";
  for (std::ptrdiff_t i = 0; i < lead_keys; ++i) select += ", " + lead[i] + " AS " + names[i];

  std::vector<std::int64_t> ids;
  std::optional<db::Params> after;  // the last leading row read whole
  std::int64_t limit = skip + count + kMargin;
  while (static_cast<std::int64_t>(ids.size()) < count) {
    std::string where = rows.from_where;
    db::Params args = rows.args;
    if (after) {
      where += " AND " + beside(lead, *after, Side::After, args);
    } else if (mark) {
      where += " AND " + beside(rows.order, *mark, Side::AtOrAfter, args);
    }
    args.push_back(limit);
    std::vector<LedRow> read;
    {
      auto cur = c.cursor();
      cur->execute(select + where + " ORDER BY " + joined(lead) + " LIMIT %s", args);
      const std::size_t id_at = column_of(cur->description, "id");
      std::vector<std::size_t> key_at;
      for (std::ptrdiff_t i = 0; i < lead_keys; ++i) key_at.push_back(column_of(cur->description, names[i]));
      std::vector<db::Value> values;
      while (cur->fetch_values(values)) {
        LedRow r{int_of(values.at(id_at)).value_or(0), {}, {}};
        for (std::size_t i : key_at) r.lead.push_back(values.at(i));
        read.push_back(std::move(r));
      }
    }
    const bool whole = static_cast<std::int64_t>(read.size()) < limit;
    std::size_t usable = read.size();
    if (!whole) {
      // The last leading row may go on past the limit.
      while (usable > 0 && read[usable - 1].lead == read.back().lead) --usable;
      if (usable == 0) {  // one leading row longer than the limit
        limit *= 2;
        continue;
      }
    }
    // The leading rows the page takes rows of, [from, to) each.
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    std::vector<LedRow*> to_order;
    std::int64_t passed = skip, wanted = count - static_cast<std::int64_t>(ids.size());
    for (std::size_t from = 0; from < usable && wanted > 0;) {
      std::size_t to = from;
      while (to < usable && read[to].lead == read[from].lead) ++to;
      const auto size = static_cast<std::int64_t>(to - from);
      if (passed >= size) {
        passed -= size;
      } else {
        wanted -= size - passed;
        passed = 0;
        taken.emplace_back(from, to);
        if (size > 1)
          for (std::size_t i = from; i < to; ++i) to_order.push_back(&read[i]);
      }
      from = to;
    }
    read_rest(c, rows, names, to_order);
    for (std::size_t from = 0, t = 0; from < usable;) {
      std::size_t to = from;
      while (to < usable && read[to].lead == read[from].lead) ++to;
      const bool take = t < taken.size() && taken[t].first == from;
      if (take) {
        ++t;
        std::stable_sort(read.begin() + static_cast<std::ptrdiff_t>(from),
                         read.begin() + static_cast<std::ptrdiff_t>(to),
                         [](const LedRow& x, const LedRow& y) { return x.rest < y.rest; });
      }
      for (std::size_t i = from; i < to && static_cast<std::int64_t>(ids.size()) < count; ++i) {
        if (skip > 0) {
          --skip;
        } else {
          ids.push_back(read[i].id);
        }
      }
      from = to;
    }
    if (whole) break;
    after = read[usable - 1].lead;
    limit = skip + count - static_cast<std::int64_t>(ids.size()) + kMargin;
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
  if (rows.lead) return ids_by_lead(c, rows, mark, skip, count);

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
