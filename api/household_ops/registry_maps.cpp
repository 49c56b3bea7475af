#include "api/household_ops/registry_maps.h"

#include "api/household_ops/row_scan.h"
#include "api/util/json_values.h"

namespace tamsu::household_ops {

IdSet live_household_ids(db::Connection& c) {
  IdSet out;
  stream_rows(c, "SELECT id FROM households WHERE deleted_at IS NULL", {},
              [&](const std::vector<db::Value>& v) { out.add(int_of(v[0]).value_or(0)); });
  out.seal();
  return out;
}

}  // namespace tamsu::household_ops
