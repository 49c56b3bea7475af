// The administrator's dialog that makes an account a finance clerk and sets
// or resets its second password ("报账权限 · " + the account's name), opened
// from the account list.
#pragma once

#include <QJsonObject>
#include <functional>

namespace tamsu::client {

class Workspace;

// `account` is a row of GET /api/users ({} when none is selected: the
// administrator is told to choose one); `saved` reloads the list.
void edit_user_portal_finance(Workspace& ws, const QJsonObject& account, std::function<void()> saved);

}  // namespace tamsu::client
