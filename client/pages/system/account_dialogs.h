// The dialogs of the account page: a new account, a password reset, enabling
// and disabling, and binding an account to a cadre of the team rosters; and
// the cadre choices they offer.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace tamsu::client {

class Workspace;

struct CadreChoice {
  QString label;
  std::optional<qint64> id;  // none: "（不绑定）"
};

// "村委·主任 张三", "网格员 王五", "驻村 #7": the team's word, the role
// when there is one, the name (or "#" + id).
QString cadre_choice_label(const QString& team_type, const QString& role, const QString& name, qint64 id);
// "张三" of "村委·主任 张三": what fills an empty display name.
QString cadre_name_of(const QString& label);
// The role text of the choice or a code: "管理员" → admin, "只读" → viewer,
// a code as it is, a text that starts with a label as that label; else staff.
QString role_code_of(const QString& text);

// ("（不绑定）", none), then the serving members of the four teams, each
// once; without those already bound to an account when `unbound_only`. A
// team that cannot be read is left out.
void fetch_cadre_choices(QObject* context, bool unbound_only, std::function<void(QList<CadreChoice>)> done);

void open_new_account_dialog(Workspace& ws, std::function<void()> created);
void open_reset_password_dialog(Workspace& ws, const QJsonObject& account);
void toggle_account_status(Workspace& ws, const QJsonObject& account, std::function<void()> changed);
void open_bind_cadre_dialog(Workspace& ws, const QJsonObject& account, std::function<void()> saved);

}  // namespace tamsu::client
