// Adding an existing resident (or household) to a special archive: search,
// pick one row, fill in the archive's own fields.
#pragma once

#include <QJsonObject>

namespace tamsu::client {

class Workspace;
struct TabDef;

// The archive of `def`, with the definition's extra fields. `force_extra`
// holds values a caller imposes on the body (such as a Party status); they
// win over the fields.
void pick_resident_special(Workspace& ws, const TabDef& def, const QJsonObject& force_extra = {});
void pick_household_special(Workspace& ws, const TabDef& def);

}  // namespace tamsu::client
