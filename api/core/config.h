// The service's configuration: the TAMSU_* environment variables, read once
// when the service is created.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamsu {

inline constexpr const char* kAppName = "塔穗系统";
inline constexpr const char* kAppVersion = "0.1.0";
inline constexpr const char* kLoopbackHost = "127.0.0.1";
inline constexpr int kDefaultLocalPort = 18765;
inline constexpr int kDefaultServerPort = 8088;
// The initial administrator password when TAMSU_INITIAL_ADMIN_PASSWORD is unset.
inline constexpr const char* kDefaultInitialAdminPassword = "admin123";

// Reads an environment variable; nothing when it is unset.
std::optional<std::string> env_get(const char* name);
// Sets an environment variable for the rest of the process.
void env_set(const char* name, const std::string& value);

// The data directory "塔穗系统/data" in the per-user data folder of the
// system (%LOCALAPPDATA% on Windows, $XDG_DATA_HOME or ~/.local/share
// elsewhere; see platform::app_data_base). Created with all parents on
// every call.
std::filesystem::path data_dir();
// TAMSU_SQLITE_PATH when set and not blank, else data_dir()/tamsu.db.
std::filesystem::path default_db_path();
// The folder the service keeps its files in (uploads, backups): the folder of
// the embedded database in standalone mode, else data_dir(). Never the
// working directory of whoever started the program, unless a relative
// TAMSU_SQLITE_PATH names it.
std::filesystem::path service_data_folder(bool standalone, const std::filesystem::path& sqlite_path);

// The secrets of sample configurations, refused as the token secret.
std::vector<std::string> default_placeholder_secrets();

struct Config {
  std::string bind_host = "0.0.0.0";
  int local_port = kDefaultLocalPort;
  bool standalone = false;  // TAMSU_DB_MODE selects the embedded database
  std::filesystem::path sqlite_path;
  std::filesystem::path upload_dir;  // TAMSU_UPLOAD_DIR, else service_data_folder()/uploads
  std::filesystem::path backup_dir;  // TAMSU_BACKUP_DIR, else service_data_folder()/backups
  std::string jwt_secret;            // initial token-signing secret (may be empty)
  std::string db_host = "127.0.0.1";
  int db_port = 3306;
  std::string db_user = "tamsu";
  std::string db_password;
  std::string db_name = "tamsu";
  std::string db_socket;  // TAMSU_DB_SOCKET: a local socket instead of host/port
  std::string initial_admin_password = kDefaultInitialAdminPassword;
  // Token secrets that sample configurations carry and that an administrator
  // may not choose (TAMSU_PLACEHOLDER_SECRETS, separated by commas).
  std::vector<std::string> placeholder_secrets = default_placeholder_secrets();

  // Reads every variable; throws std::runtime_error when a port is not an integer.
  static Config from_env();
};

// The local base address the client on this computer uses.
std::string local_api_url(int port);

}  // namespace tamsu
