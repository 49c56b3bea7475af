// The signed-in user as the login answer describes them, and what the screens
// may offer them.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tamsu::client {

// Who may see and use a page or an action.
enum class Access {
  everyone,
  writers,  // everyone but viewers
  admins,
  finance_clerks,   // the accounts allowed into the village finances
  where_available,  // everyone, on a computer where the feature runs
};

struct SignedInUser {
  qint64 id = 0;
  QString username;
  QString display_name;
  QString role = "staff";  // "admin", "staff" or "viewer"
  bool is_reimburse_clerk = false;
  bool has_portal_pin = false;
  bool must_change_password = false;  // the answer's must_change_password
  QJsonObject org;                    // the answer's org, or {}
  QJsonObject record;                 // the answer's whole user object

  bool can_write() const { return role != "viewer"; }
  bool is_admin() const { return role == "admin"; }
  // `available` says whether a where_available feature runs on this computer.
  bool may(Access access, bool available = true) const;

  // From the login answer ({token, user, must_change_password, org}).
  static SignedInUser from_login_answer(const QJsonObject& answer);
};

// "管理员", "录入员", "只读"; the role itself for anything else.
QString role_label(const QString& role);

}  // namespace tamsu::client
