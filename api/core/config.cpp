/*
 * Turns the TAMSU_* environment variables into a Config, with a default for each one that is
 * unset. Config::from_env drives the rest: it settles the database mode and path first, because
 * the upload and backup folders are derived from both. A bad port throws, while a folder that
 * can't be created is not reported here.
 */
#include "api/core/config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "api/util/text.h"
#include "platform/platform.h"

namespace tamsu {

namespace fs = std::filesystem;

std::optional<std::string> env_get(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void env_set(const char* name, const std::string& value) { platform::set_env(name, value); }

namespace {

// Unset gives the fallback, but set and blank throws. " 8080 " is trimmed to 8080; "80a" stops the
// parse before the end of the text and throws. 0 passes.
int port_from_env(const char* name, int fallback) {
  auto v = env_get(name);
  if (!v) return fallback;
  std::string t = text::trim(*v);
  int port = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), port);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || port < 0 || port > 65535)
    throw std::runtime_error(std::string(name) + " 必须是整数端口号");
  return port;
}

std::string env_or(const char* name, const std::string& fallback) { return env_get(name).value_or(fallback); }

}  // namespace

std::filesystem::path data_dir() {
  auto dir = platform::app_data_base(platform::AppFolder::local_data) / kAppName / "data";
  std::error_code ec;
  // The error is dropped and the path returned anyway, so a failure shows up where the folder is
  // first used.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::filesystem::path default_db_path() {
  auto v = env_get("TAMSU_SQLITE_PATH");
  if (v && !text::trim(*v).empty()) return std::filesystem::path(text::trim(*v));
  return data_dir() / "tamsu.db";
}

fs::path service_data_folder(bool standalone, const fs::path& sqlite_path) {
  if (!standalone) return data_dir();
  std::error_code ec;
  // A relative path is resolved against the working directory: "db/tamsu.db" started in /srv gives
  // /srv/db.
  const fs::path db = fs::absolute(sqlite_path, ec);
  return ec ? data_dir() : db.parent_path();
}

Config Config::from_env() {
  Config c;
  std::string bind = text::trim(env_or("TAMSU_BIND_HOST", ""));
  c.bind_host = bind.empty() ? "0.0.0.0" : bind;
  c.local_port = port_from_env("TAMSU_LOCAL_PORT", kDefaultLocalPort);
  std::string mode = text::to_lower(text::trim(env_or("TAMSU_DB_MODE", "mysql")));
  // Any other value, a misspelt one included, leaves standalone false.
  c.standalone = mode == "sqlite" || mode == "standalone" || mode == "local";
  c.sqlite_path = default_db_path();
  // A blank folder variable counts as unset, as the database path does.
  auto folder = [&](const char* name, const char* below) {
    // Reads c.standalone and c.sqlite_path by reference, so both must be set before the first
    // call.
    const std::string v = text::trim(env_or(name, ""));
    return v.empty() ? service_data_folder(c.standalone, c.sqlite_path) / below : fs::path(v);
  };
  c.upload_dir = folder("TAMSU_UPLOAD_DIR", "uploads");
  c.backup_dir = folder("TAMSU_BACKUP_DIR", "backups");
  c.jwt_secret = env_or("TAMSU_JWT_SECRET", "");
  c.db_host = env_or("TAMSU_DB_HOST", "127.0.0.1");
  c.db_port = port_from_env("TAMSU_DB_PORT", 3306);
  c.db_user = env_or("TAMSU_DB_USER", "tamsu");
  c.db_password = env_or("TAMSU_DB_PASSWORD", "");
  c.db_name = env_or("TAMSU_DB_NAME", "tamsu");
  c.db_socket = env_or("TAMSU_DB_SOCKET", "");
  c.initial_admin_password = env_or("TAMSU_INITIAL_ADMIN_PASSWORD", kDefaultInitialAdminPassword);
  if (auto list = env_get("TAMSU_PLACEHOLDER_SECRETS")) {
    // A set variable replaces the built-in list instead of adding to it; set to blank, it leaves
    // no placeholders.
    c.placeholder_secrets.clear();
    std::string item;
    // The added comma flushes the last item: "a, b" is read as "a, b," and yields "a" and "b".
    for (char ch : *list + ",") {
      if (ch != ',') {
        item += ch;
        continue;
      }
      if (!text::trim(item).empty()) c.placeholder_secrets.push_back(text::trim(item));
      item.clear();
    }
  }
  return c;
}

std::vector<std::string> default_placeholder_secrets() {
  return {"change-me-in-production",   "please-change-this-secret", "change_this_secret_key",
          "your-secret-key-here",      "your_jwt_secret_key",       "replace-with-a-long-random-secret",
          "tamsu-jwt-secret-change-me"};
}

std::string local_api_url(int port) {
  return std::string("http://") + kLoopbackHost + ":" + std::to_string(port);
}

}  // namespace tamsu
