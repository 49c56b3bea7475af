// The Party page's dialogs: a branch, a member's change of state and the
// member's Party details, an excellent-member award; and the branch binding
// opened from a Party member's resident card.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace tamsu::client {

class Workspace;
struct DialogOrigin;

// "新增党支部" (an empty `branch`) or "编辑党支部"; `after` runs after a save.
void open_branch_form(Workspace& ws, const QJsonObject& branch, std::function<void()> after);

// A roster member as PUT /api/party_members/{id} takes it: every stored field
// as the roster answered it, so that a change of some keeps the others.
QJsonObject party_member_body(const QJsonObject& member);

// "转换状态 · 姓名": `after` gets the new state once it is saved.
void open_convert_dialog(Workspace& ws, const QJsonObject& member,
                         std::function<void(const QString& status)> after);
// "编辑 · 姓名": the branch among `branches` (by name; the member's, else
// `fallback_branch`, else the first), state, dates and duties.
void open_party_member_form(Workspace& ws, const QJsonObject& member, const QJsonArray& branches,
                            const QString& fallback_branch, std::function<void()> after);
// "优秀党员评选", prefilled from a roster member when one is given.
void open_award_form(Workspace& ws, const QJsonObject& member, std::function<void()> after);

// "绑定党支部" for a Party member's own card: the resident is saved again with
// the chosen branch, state, join date and duty, and every other special
// archive as it stands. `from.after` runs after the save (it reopens the card).
void open_branch_binding(const DialogOrigin& from, const QJsonObject& resident, const QJsonObject& specials);

}  // namespace tamsu::client
