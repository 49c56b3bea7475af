// The building tree for navigation: building → unit → house → the
// households registered at the house.
//
// The whole township is one answer (tens of thousands of houses), so it is
// written straight to JSON text from the rows' values instead of being built
// as JSON documents first.
#include "api/registry/building_tree.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "api/registry/resident_items.h"
#include "api/util/json_values.h"

namespace tamsu::registry {

namespace {

struct TreeHousehold {
  std::int64_t id;
  db::Value household_no;
  db::Value head_name;
};

struct TreeRoom {
  db::Value house_id;
  db::Value room_no;
  db::Value address;
  std::vector<TreeHousehold> households;
};

struct TreeUnit {
  std::string name;
  std::vector<TreeRoom> rooms;
};

struct TreeBuilding {
  std::string name;
  std::vector<TreeUnit> units;
  std::unordered_map<std::string, std::size_t> unit_at;
};

// Where a house's entry is: building, unit and room positions.
struct RoomAt {
  std::size_t building, unit, room;
};

// Groups keep the order in which their first house appears.
class Tree {
 public:
  // The entry of the house of a row (id, building, unit, room number,
  // address, …), made at its first row.
  TreeRoom& room(std::vector<db::Value>& row) {
    const db::Value& house_id = row[0];
    const std::int64_t hid = int_of(house_id).value_or(0);
    if (auto it = room_at_.find(hid); it != room_at_.end()) return at(it->second);
    RoomAt pos{};
    pos.building = index_of(building_at_, buildings_, group_name(row[1], "未分楼栋"));
    TreeBuilding& b = buildings_[pos.building];
    pos.unit = index_of(b.unit_at, b.units, group_name(row[2], "未分单元"));
    pos.room = b.units[pos.unit].rooms.size();
    b.units[pos.unit].rooms.push_back(TreeRoom{house_id, std::move(row[3]), std::move(row[4]), {}});
    room_at_.emplace(hid, pos);
    return at(pos);
  }

  void write(std::string& out) const {
    out += "{\"items\":[";
    for (std::size_t bi = 0; bi < buildings_.size(); ++bi) {
      const TreeBuilding& b = buildings_[bi];
      out += bi ? ",{\"building\":" : "{\"building\":";
      append_json(out, b.name);
      out += ",\"units\":[";
      for (std::size_t ui = 0; ui < b.units.size(); ++ui) {
        const TreeUnit& u = b.units[ui];
        out += ui ? ",{\"unit\":" : "{\"unit\":";
        append_json(out, u.name);
        out += ",\"rooms\":[";
        for (std::size_t ri = 0; ri < u.rooms.size(); ++ri) write_room(u.rooms[ri], ri > 0, out);
        out += "]}";
      }
      out += "]}";
    }
    out += "]}";
  }

 private:
  static std::string group_name(const db::Value& v, const char* none) {
    std::string name = text_of(v);
    return name.empty() ? none : name;
  }

  template <class Group>
  static std::size_t index_of(std::unordered_map<std::string, std::size_t>& at, std::vector<Group>& groups,
                              const std::string& name) {
    auto [it, added] = at.emplace(name, groups.size());
    if (added) groups.emplace_back().name = name;
    return it->second;
  }

  TreeRoom& at(const RoomAt& p) { return buildings_[p.building].units[p.unit].rooms[p.room]; }

  static void write_text(const db::Value& v, std::string& out) {
    if (v.is_null()) {
      out += "\"\"";
    } else if (v.is_string()) {
      append_json(out, v);
    } else {
      append_json(out, text_of(v));
    }
  }

  static void write_room(const TreeRoom& r, bool comma, std::string& out) {
    out += comma ? ",{\"house_id\":" : "{\"house_id\":";
    append_json(out, r.house_id);
    out += ",\"room_no\":";
    write_text(r.room_no, out);
    out += ",\"address\":";
    write_text(r.address, out);
    out += ",\"households\":[";
    for (std::size_t i = 0; i < r.households.size(); ++i) {
      const TreeHousehold& h = r.households[i];
      out += i ? ",{\"id\":" : "{\"id\":";
      out += std::to_string(h.id);
      out += ",\"household_no\":";
      write_text(h.household_no, out);
      out += ",\"head_name\":";
      write_text(h.head_name, out);
      out += '}';
    }
    out += "]}";
  }

  std::vector<TreeBuilding> buildings_;
  std::unordered_map<std::string, std::size_t> building_at_;
  std::unordered_map<std::int64_t, RoomAt> room_at_;
};

Response building_tree(Ctx& ctx) {
  Response res;
  ctx.read([&](db::Connection& c) {
    // Households in the recycle bin are shown too: the tree is where their
    // house is found again.
    auto cur = c.cursor();
    cur->execute(
        "SELECT ho.id, ho.building, ho.unit, ho.room_no, ho.address, h.id, h.household_no, h.head_name "
        "FROM houses ho LEFT JOIN households h ON h.house_id=ho.id "
        "ORDER BY ho.building, ho.unit, ho.room_no, h.id, ho.id");
    Tree tree;
    std::vector<db::Value> v;
    while (cur->fetch_values(v)) {
      TreeRoom& room = tree.room(v);
      if (auto hid = int_of(v[5])) room.households.push_back({*hid, std::move(v[6]), std::move(v[7])});
    }
    tree.write(res.body);
  });
  return res;
}

}  // namespace

void building_tree_routes(Routes& r) { r.get("/api/buildings/tree", Gate::User, building_tree); }

}  // namespace tamsu::registry
