/*
 * Turns the login answer into a SignedInUser and decides from its role and clerk flag what may be
 * offered. The password-change flag and the organisation come from the top level of the answer,
 * the rest from its user object.
 */
#include "client/core/session.h"

#include <QJsonValue>

#include "client/core/json_values.h"

namespace tamsu::client {

SignedInUser SignedInUser::from_login_answer(const QJsonObject& answer) {
  SignedInUser u;
  const QJsonObject user = answer.value("user").toObject();
  u.record = user;
  u.id = id_of(user);
  u.username = user.value("username").toString();
  u.display_name = user.value("display_name").toString();
  const QString role = user.value("role").toString();
  u.role = role.isEmpty() ? QStringLiteral("staff") : role;
  // Through QVariant the number 1, true and the text "1" all count as set.
  u.is_reimburse_clerk = user.value("is_reimburse_clerk").toVariant().toInt() != 0;
  u.has_portal_pin = user.value("has_portal_pin").toVariant().toBool();
  u.must_change_password = answer.value("must_change_password").toVariant().toBool();
  u.org = answer.value("org").toObject();
  return u;
}

bool SignedInUser::may(Access access, bool available) const {
  switch (access) {
    case Access::everyone:
      return true;
    case Access::writers:
      return can_write();
    case Access::admins:
      return is_admin();
    case Access::finance_clerks:
      // The role is not consulted, so an admin without the clerk flag is refused here.
      return is_reimburse_clerk;
    case Access::where_available:
      return available;
  }
  return false;
}

QString role_label(const QString& role) {
  if (role == "admin") return QStringLiteral("管理员");
  if (role == "staff") return QStringLiteral("录入员");
  if (role == "viewer") return QStringLiteral("只读");
  return role;
}

}  // namespace tamsu::client
