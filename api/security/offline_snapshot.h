// The offline snapshot a field device keeps for look-ups without a
// connection: living residents, households, houses, the five special lists
// and the organisation, masked for read-only accounts. It carries when it
// was made, its row counts and a digest keyed by this installation, and the
// verify route tells a device whether a snapshot handed back is one this
// installation made, unchanged, and how old it is.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "api/shared/kit.h"

namespace tamsu::security {

// The text the digest covers: the snapshot without its `digest`, keys in
// order and every number as a floating-point number, so that a device that
// parses and writes the snapshot again (12.0 becoming 12) keeps it valid.
std::string snapshot_digest_text(const nlohmann::json& snapshot);

void offline_snapshot_routes(Routes& r);

}  // namespace tamsu::security
