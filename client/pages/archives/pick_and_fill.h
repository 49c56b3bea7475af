// Adding an existing resident (or household) to a special archive: search,
// pick one row, fill in the archive's own fields.
#pragma once

#include <QJsonObject>

namespace tamsu::client {

class Workspace;
struct SpecialArchive;

// Files a picked resident (or household) in `archive` with the archive's own
// fields. `force_extra` holds values a caller imposes on the body (such as a
// Party status); they win over the fields.
void pick_resident_special(Workspace& ws, const SpecialArchive& archive, const QJsonObject& force_extra = {});
void pick_household_special(Workspace& ws, const SpecialArchive& archive);

}  // namespace tamsu::client
