// Configuration from the TAMSU_* variables.
#include "api/core/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/platform.h"

namespace tamsu {
namespace {

// Sets variables for one test and restores them afterwards.
class EnvGuard {
 public:
  // A value sets the variable and std::nullopt removes it. The old value is read first, so name a
  // variable only once per guard: a second entry would save the first entry's value.
  EnvGuard(std::initializer_list<std::pair<std::string, std::optional<std::string>>> vars) {
    for (const auto& [k, v] : vars) {
      saved_.emplace_back(k, env_get(k.c_str()));
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }
  // Guards that overlap unwind innermost first, so an inner guard gives back what the outer one
  // had set.
  ~EnvGuard() {
    for (auto& [k, v] : saved_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }

 private:
  // An empty optional here makes the destructor remove the variable instead of leaving it set to
  // an empty string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The mode is matched without regard to case or surrounding blanks, so " SQLite " and "LOCAL"
// select the embedded database. Unset, empty and unknown values fall back to server mode without
// an error.
TEST(Config, DatabaseModeAndBindHost) {
  struct Case {
    std::optional<std::string> mode;
    bool standalone;
  } cases[] = {{std::nullopt, false}, {"", false},     {"sqlite", true}, {" SQLite ", true},
               {"standalone", true},  {"LOCAL", true}, {"mysql", false}, {"other", false}};
  for (const auto& c : cases) {
    EnvGuard env{{"TAMSU_DB_MODE", c.mode}};
    EXPECT_EQ(Config::from_env().standalone, c.standalone) << c.mode.value_or("(unset)");
  }
  for (const char* blank : {"", "   "}) {
    EnvGuard env{{"TAMSU_BIND_HOST", blank}};
    EXPECT_EQ(Config::from_env().bind_host, "0.0.0.0");
  }
  // Removing the two database variables keeps settings of the machine running the test from hiding
  // the defaults checked below.
  EnvGuard env{
      {"TAMSU_BIND_HOST", "127.0.0.1"}, {"TAMSU_DB_HOST", std::nullopt}, {"TAMSU_DB_USER", std::nullopt}};
  Config c = Config::from_env();
  EXPECT_EQ(c.bind_host, "127.0.0.1");
  EXPECT_EQ(c.db_host, "127.0.0.1");
  EXPECT_EQ(c.db_user, "tamsu");
}

// Bad ports stop the load instead of falling back to a default. Even an empty value throws, unlike
// a blank bind host; 70000 fails because ports end at 65535.
TEST(Config, PortsMustBeIntegers) {
  for (const char* bad : {"abc", "18765x", "", "70000", "-1"}) {
    EnvGuard env{{"TAMSU_LOCAL_PORT", bad}};
    EXPECT_THROW(Config::from_env(), std::runtime_error) << bad;
  }
  // Blanks around the number are allowed, while the trailing letter in "18765x" is not.
  EnvGuard env{{"TAMSU_LOCAL_PORT", " 18800 "}, {"TAMSU_DB_PORT", "3307"}};
  EXPECT_EQ(Config::from_env().local_port, 18800);
  EXPECT_EQ(Config::from_env().db_port, 3307);
}

TEST(Config, AppDataFoldersFollowEachSystemsConventions) {
  using platform::AppFolder;
  // The system is a parameter and the environment a map, so both sets of rules are checked on
  // whichever system runs the test. Rows show the order of fallback: with LOCALAPPDATA empty,
  // APPDATA wins over USERPROFILE.
  struct Case {
    bool windows;
    AppFolder folder;
    std::map<std::string, std::string> env;
    std::string base;
  } cases[] = {
      {true, AppFolder::local_data, {{"LOCALAPPDATA", "C:/L"}, {"APPDATA", "C:/R"}}, "C:/L"},
      {true,
       AppFolder::local_data,
       {{"LOCALAPPDATA", ""}, {"APPDATA", "C:/R"}, {"USERPROFILE", "C:/U"}},
       "C:/R"},
      {true, AppFolder::local_data, {{"USERPROFILE", "C:/U"}}, "C:/U"},
      {true, AppFolder::roaming_settings, {{"LOCALAPPDATA", "C:/L"}, {"APPDATA", "C:/R"}}, "C:/R"},
      {false, AppFolder::local_data, {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data"},
      {false, AppFolder::local_data, {{"HOME", "/home/u"}, {"LOCALAPPDATA", "/l"}}, "/home/u/.local/share"},
      // A relative XDG folder is to be ignored.
      {false, AppFolder::local_data, {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {false, AppFolder::roaming_settings, {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/x/cfg"},
      {false, AppFolder::roaming_settings, {{"HOME", "/home/u"}, {"APPDATA", "/r"}}, "/home/u/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // A name that is present but empty yields an empty path, not std::nullopt, so app_data_base
    // has to pass over both forms.
    auto env = [&](const char* name) -> std::optional<std::filesystem::path> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return std::filesystem::path(it->second);
    };
    EXPECT_EQ(platform::app_data_base(c.folder, env, c.windows), std::filesystem::path(c.base));
  }
}

TEST(Config, DataDirectoryIsTheProgramsFolderInTheDataFolder) {
  // Both systems' variables name the same folder, so the expected path does not depend on where
  // the test runs.
  EnvGuard a{{"XDG_DATA_HOME", "/tmp/tamsu-cfg-a"}, {"LOCALAPPDATA", "/tmp/tamsu-cfg-a"}};
  EXPECT_EQ(data_dir(), std::filesystem::path("/tmp/tamsu-cfg-a/塔穗系统/data"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir()));
  {
    // A named database file replaces the default path, with the blanks around it trimmed.
    EnvGuard c{{"TAMSU_SQLITE_PATH", "  /tmp/x/my.db "}};
    EXPECT_EQ(default_db_path(), std::filesystem::path("/tmp/x/my.db"));
  }
  std::filesystem::remove_all("/tmp/tamsu-cfg-a");
}

TEST(Config, UploadAndBackupFoldersFollowTheDataFolderNotTheWorkingDirectory) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / "tamsu-cfg-folders";
  const fs::path elsewhere = home / "started-here";
  fs::create_directories(elsewhere);
  // Kept so the process can leave the test folder again; later tests share this working directory.
  const fs::path was = fs::current_path();
  fs::current_path(elsewhere);
  const fs::path data = home / "xdg" / "塔穗系统" / "data";
  // In embedded mode the folders sit beside a named database file: srv/t.db gives srv/uploads and
  // srv/backups. Server mode ignores that path, and a blank folder setting counts as unset.
  struct Case {
    const char* what;
    std::optional<std::string> mode, sqlite, uploads, backups;
    fs::path want_uploads, want_backups;
  } cases[] = {
      {"embedded, default database", "sqlite", std::nullopt, std::nullopt, std::nullopt, data / "uploads",
       data / "backups"},
      {"embedded, database named", "sqlite", (home / "srv" / "t.db").string(), std::nullopt, std::nullopt,
       home / "srv" / "uploads", home / "srv" / "backups"},
      {"embedded, blank folders", "sqlite", (home / "srv" / "t.db").string(), "  ", "",
       home / "srv" / "uploads", home / "srv" / "backups"},
      {"server mode", std::nullopt, (home / "srv" / "t.db").string(), std::nullopt, std::nullopt,
       data / "uploads", data / "backups"},
      {"folders named", "sqlite", std::nullopt, "/var/x/up", "/var/x/bk", "/var/x/up", "/var/x/bk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets or removes all five variables, so nothing from the machine or the previous
    // case shows through.
    EnvGuard env{{"XDG_DATA_HOME", (home / "xdg").string()},
                 {"TAMSU_DB_MODE", c.mode},
                 {"TAMSU_SQLITE_PATH", c.sqlite},
                 {"TAMSU_UPLOAD_DIR", c.uploads},
                 {"TAMSU_BACKUP_DIR", c.backups}};
    const Config cfg = Config::from_env();
    EXPECT_EQ(cfg.upload_dir, c.want_uploads);
    EXPECT_EQ(cfg.backup_dir, c.want_backups);
  }
  // Leave the folder before deleting it, since the working directory is inside home.
  fs::current_path(was);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tamsu
