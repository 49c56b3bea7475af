// Compact lookups for the walks over a whole registry: instead of joining
// every resident to its household and house (a lookup per row in the
// database), a walk reads the households and houses once into sorted
// vectors of plain values and looks each resident's up there. A township's
// few hundred thousand households fit in a few megabytes this way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/db/connection.h"

namespace tamsu::household_ops {

// Ids, for "is it one of them" and "which one". Ids given by the database
// are nearly dense, so the places are kept in a table indexed by id as long
// as that table is not much larger than the ids themselves: a lookup is one
// read instead of a search through megabytes.
class IdSet {
 public:
  void add(std::int64_t id) { ids_.push_back(id); }
  // After the last add.
  void seal() {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    places_.clear();
    if (!ids_.empty() && ids_.front() >= 0 &&
        ids_.back() <= static_cast<std::int64_t>(4 * ids_.size() + 4096)) {
      places_.assign(static_cast<std::size_t>(ids_.back()) + 1, kNone);
      for (std::size_t i = 0; i < ids_.size(); ++i)
        places_[static_cast<std::size_t>(ids_[i])] = static_cast<std::uint32_t>(i);
    }
  }
  bool contains(std::int64_t id) const { return place_of(id) >= 0; }
  // Its place among the ids in ascending order (0, 1, …), or -1.
  std::int64_t place_of(std::int64_t id) const {
    if (!places_.empty()) {
      if (id < 0 || id >= static_cast<std::int64_t>(places_.size())) return -1;
      const std::uint32_t p = places_[static_cast<std::size_t>(id)];
      return p == kNone ? -1 : static_cast<std::int64_t>(p);
    }
    auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    return it != ids_.end() && *it == id ? it - ids_.begin() : -1;
  }
  std::size_t size() const { return ids_.size(); }
  const std::vector<std::int64_t>& ids() const { return ids_; }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  std::vector<std::int64_t> ids_;
  std::vector<std::uint32_t> places_;  // by id, when the ids are dense enough
};

// A value for each of some ids.
template <class V>
class IdMap {
 public:
  void add(std::int64_t id, V v) { entries_.emplace_back(id, std::move(v)); }
  // After the last add; of two entries for one id the first added stays.
  void seal() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   entries_.end());
  }
  const V* find(std::int64_t id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const auto& e, std::int64_t k) { return e.first < k; });
    return it != entries_.end() && it->first == id ? &it->second : nullptr;
  }

 private:
  std::vector<std::pair<std::int64_t, V>> entries_;
};

// Texts by small numbers: a million rows carry a few dozen relations,
// genders or buildings.
class Interned {
 public:
  std::uint32_t code(std::string_view text) {
    auto it = codes_.find(text);
    if (it != codes_.end()) return it->second;
    const auto c = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    codes_.emplace(texts_.back(), c);
    return c;
  }
  const std::string& text(std::uint32_t code) const { return texts_[code]; }
  std::size_t size() const { return texts_.size(); }

 private:
  // Looked up by a view, without making a string per row.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> codes_;
};

// The households outside the recycle bin.
IdSet live_household_ids(db::Connection& c);

// The live households with living members of whom none is the head (户主),
// newest first, at most `limit`: rows of `id`, `household_no`, `head_name`.
// The households are read in a few id ranges at once.
std::vector<db::Row> households_without_living_head(const db::Opener& open, int limit);

// The trimmed building of each live household's house by code (0 is "",
// for a household without a house or a house without a building): a
// township has a few hundred buildings over its households.
struct HouseholdBuildings {
  Interned names;
  IdMap<std::uint32_t> of_household;

  explicit HouseholdBuildings(db::Connection& c);
  // The code of a household's building; 0 for one outside the map.
  std::uint32_t code_of(const db::Value& household_id) const;
};

}  // namespace tamsu::household_ops
