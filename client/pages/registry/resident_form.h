// The resident form: a new resident, a new member of a household, or an
// edit with the resident's special-group sections.
#pragma once

#include <QJsonObject>
#include <functional>

class QWidget;

namespace tamsu::client {

class Workspace;

// `prefill_household_id` > 0 opens the form for a new member of that
// household; a non-empty `edit_item` (with an id) edits that resident.
// After saving, the dossier of `refresh_household_id` (> 0) opens and
// `after` runs.
void open_resident_form(Workspace& ws, qint64 prefill_household_id = 0, const QJsonObject& edit_item = {},
                        qint64 refresh_household_id = 0, std::function<void()> after = {});
// Fetches the resident and opens the form in edit mode; `busy` (a button)
// is disabled while the fetch runs.
void edit_resident_dialog(Workspace& ws, qint64 resident_id, qint64 refresh_household_id = 0,
                          std::function<void()> after = {}, QWidget* busy = nullptr);

}  // namespace tamsu::client
