// The one-card dialogs: the record form ("新增一卡通" / "编辑一卡通") and the
// resident picker that starts a new record from a resident ("从居民新增一卡通").
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace tamsu::client {

class Workspace;

// The form over `record` (an answer's record object; empty for a new one),
// or a new record filled from `prefill`. A new record starts as 正常 at
// 农村信用社. "保存" sends the account number as both `card_no` and
// `bank_account`; `saved` runs once the service took it. A viewer gets the
// form read-only.
void open_head_card_form(Workspace& ws, const QJsonObject& record, const QJsonObject& prefill,
                         std::function<void()> saved);

// The line of a found resident in the picker: "[n] #id name number phone".
QString resident_pick_line(int position, const QJsonObject& resident);

// Search residents, pick one, then fill in its account in the form.
void pick_resident_for_head_card(Workspace& ws, std::function<void()> saved);

}  // namespace tamsu::client
