// Configuration from the TAMSU_* variables.
#include "api/core/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tamsu {
namespace {

// Sets variables for one test and restores them afterwards.
class EnvGuard {
 public:
  // Each old value is read before the variable changes, and nullopt stands for unset both in the
  // argument and in the saved copy. List a name only once per guard: values are restored in
  // listing order, so a second entry would bring back the first one's temporary value.
  EnvGuard(std::initializer_list<std::pair<std::string, std::optional<std::string>>> vars) {
    for (const auto& [k, v] : vars) {
      saved_.emplace_back(k, env_get(k.c_str()));
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }
  ~EnvGuard() {
    for (auto& [k, v] : saved_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Config, DatabaseModeAndBindHost) {
  struct Case {
    std::optional<std::string> mode;
    bool standalone;
  } cases[] = {{std::nullopt, false}, {"", false},     {"sqlite", true}, {" SQLite ", true},
               {"standalone", true},  {"LOCAL", true}, {"mysql", false}, {"other", false}};
  // The mode is matched after trimming and without regard to case, and an unknown word counts as
  // not standalone.
  for (const auto& c : cases) {
    EnvGuard env{{"TAMSU_DB_MODE", c.mode}};
    EXPECT_EQ(Config::from_env().standalone, c.standalone) << c.mode.value_or("(unset)");
  }
  for (const char* blank : {"", "   "}) {
    EnvGuard env{{"TAMSU_BIND_HOST", blank}};
    EXPECT_EQ(Config::from_env().bind_host, "0.0.0.0");
  }
  EnvGuard env{
      {"TAMSU_BIND_HOST", "127.0.0.1"}, {"TAMSU_DB_HOST", std::nullopt}, {"TAMSU_DB_USER", std::nullopt}};
  Config c = Config::from_env();
  EXPECT_EQ(c.bind_host, "127.0.0.1");
  EXPECT_EQ(c.db_host, "127.0.0.1");
  EXPECT_EQ(c.db_user, "tamsu");
}

// A set but empty port is an error, unlike an empty mode or host. Blanks around the number are
// accepted, but trailing letters and values outside the port range, such as 70000, are not.
TEST(Config, PortsMustBeIntegers) {
  for (const char* bad : {"abc", "18765x", "", "70000", "-1"}) {
    EnvGuard env{{"TAMSU_LOCAL_PORT", bad}};
    EXPECT_THROW(Config::from_env(), std::runtime_error) << bad;
  }
  EnvGuard env{{"TAMSU_LOCAL_PORT", " 18800 "}, {"TAMSU_DB_PORT", "3307"}};
  EXPECT_EQ(Config::from_env().local_port, 18800);
  EXPECT_EQ(Config::from_env().db_port, 3307);
}

TEST(Config, DataDirectoryFallsBackFromLocalAppData) {
  EnvGuard a{{"LOCALAPPDATA", "/tmp/tamsu-cfg-a"}, {"APPDATA", "/tmp/tamsu-cfg-b"}};
  EXPECT_EQ(data_dir(), std::filesystem::path("/tmp/tamsu-cfg-a/塔穗系统/data"));
  // The path did not have to exist beforehand, so data_dir() is expected to create it.
  EXPECT_TRUE(std::filesystem::is_directory(data_dir()));
  {
    // The inner guard blanks only the first choice, so APPDATA from the outer guard takes over
    // until this block ends.
    EnvGuard b{{"LOCALAPPDATA", ""}};
    EXPECT_EQ(data_dir(), std::filesystem::path("/tmp/tamsu-cfg-b/塔穗系统/data"));
  }
  {
    EnvGuard c{{"TAMSU_SQLITE_PATH", "  /tmp/x/my.db "}};
    EXPECT_EQ(default_db_path(), std::filesystem::path("/tmp/x/my.db"));
  }
  std::filesystem::remove_all("/tmp/tamsu-cfg-a");
  std::filesystem::remove_all("/tmp/tamsu-cfg-b");
}

}  // namespace
}  // namespace tamsu
