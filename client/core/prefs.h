// The connection preferences of this computer (local or remote service, the
// last user name, whether the password is remembered) and the remembered
// login password. Reading never fails; write failures are swallowed.
#pragma once

#include <QString>
#include <optional>

namespace tamsu::client {

struct ConnPrefs {
  QString mode = "local";  // "local" or "remote"
  QString remote_url;
  QString username = "admin";
  bool remember_password = false;
};

// `conn_prefs.json` in the data directory shared with the service.
QString prefs_path();
QString remembered_login_path();

ConnPrefs load_prefs();
// Starts from the stored object; `username` and `remember_password` are
// replaced only when given; `mode` and `remote_url` always.
void save_prefs(const QString& mode, const QString& remote_url = QString(),
                const std::optional<QString>& username = std::nullopt,
                std::optional<bool> remember_password = std::nullopt);

// Only where the platform has a protected per-user store (Windows, a Secret
// Service on Linux); nothing is stored or loaded elsewhere, and the password
// never lands in clear text.
std::optional<QString> try_load_remembered_login_password();
void save_remembered_login_password(const QString& password);
void clear_remembered_login_password();
// After a password change: replaces the remembered password when remembering
// is on and the new password is not blank.
void update_remembered_login_if_enabled(const QString& password);

}  // namespace tamsu::client
