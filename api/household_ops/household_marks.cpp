/*
 * Saves the two marks of a household and its actual address, and records the marks before and
 * after in one history entry. All three values are replaced together from the body.
 */
#include "api/household_ops/household_marks.h"

#include <string>

#include "api/core/fields.h"
#include "api/shared/form_values.h"
#include "api/util/json_values.h"

namespace tamsu::household_ops {

namespace {

// Puts both marks into one text for the history: vacant but not separated gives "vacant=1 sep=0".
std::string marks_text(bool vacant, bool separated) {
  return "vacant=" + std::to_string(vacant ? 1 : 0) + " sep=" + std::to_string(separated ? 1 : 0);
}

Response set_household_flags(Ctx& ctx) {
  const std::int64_t hid = ctx.req.path_int("hid");
  http::Fields f(ctx.req);
  const bool vacant = form::flag(f, "is_vacant");
  const bool separated = form::flag(f, "is_separated");
  const std::string address = form::text(f, "actual_address", 255);
  f.check();
  ctx.write([&](Tx& tx) {
    // A household in the recycle bin keeps its marks too.
    const db::Row old =
        find_or_404(tx, "SELECT is_vacant, is_separated FROM households WHERE id=%s", {hid}, "户籍户不存在");
    // Has to follow the read above, which supplies the history with the earlier marks.
    tx.exec("UPDATE households SET is_vacant=%s, is_separated=%s, actual_address=%s WHERE id=%s",
            {vacant ? 1 : 0, separated ? 1 : 0, address, hid});
    // The entry is written on each call, even when no mark has changed; the new address goes in as
    // its detail.
    tx.change("household", hid, "update", "flags",
              marks_text(flag_of(old.value("is_vacant", json())), flag_of(old.value("is_separated", json()))),
              marks_text(vacant, separated), address);
  });
  ctx.log("update", "household", hid, "flags");
  return json{{"ok", true}};
}

}  // namespace

void household_mark_routes(Routes& r) {
  r.put("/api/households/{hid}/flags", Gate::Write, set_household_flags);
}

}  // namespace tamsu::household_ops
