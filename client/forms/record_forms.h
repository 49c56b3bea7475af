// The record dialogs opened from the list tabs: the add buttons, the resident
// edit, and the village-group operations.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tamsu::client {

class Workspace;
struct TabDef;

// The add button of a list tab: the form or pick-and-fill dialog of the
// kind's definition; a viewer is refused with "只读账号无新增权限".
void add_item(Workspace& ws, const QString& kind);

// The resident form. `prefill_household_id` > 0 opens it for a new member of
// that household; a non-empty `edit_item` (with an id) edits that resident.
void open_resident_form(Workspace& ws, qint64 prefill_household_id = 0, const QJsonObject& edit_item = {},
                        qint64 refresh_household_id = 0);
// Fetches the resident and opens the form in edit mode.
void edit_resident_dialog(Workspace& ws, qint64 resident_id, qint64 refresh_household_id = 0);

void open_household_form(Workspace& ws);
void open_house_form(Workspace& ws);
// New group when `edit_item` is empty.
void open_group_form(Workspace& ws, const QJsonObject& edit_item = {});

// Groups tab operations on the group record taken from the tab's last items.
void delete_group(Workspace& ws, const QJsonObject& group);
void open_group_households(Workspace& ws, const QJsonObject& group);

// "设小组" for a household record; `reopen_dossier` opens the dossier again
// after saving.
void set_household_group_dialog(Workspace& ws, const QJsonObject& household, bool reopen_dossier = false);

// Adds an existing resident (or household) to the special archive of `def`
// with the definition's extra fields. `force_extra` holds values a caller
// imposes on the body (such as a Party status); they win over the fields.
void pick_resident_special(Workspace& ws, const TabDef& def, const QJsonObject& force_extra = {});
void pick_household_special(Workspace& ws, const TabDef& def);

}  // namespace tamsu::client
