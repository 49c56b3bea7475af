// A test's own roaming folder for the client settings, with the live
// colours restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <map>
#include <optional>
#include <string>

#include "client/core/palette.h"

namespace tamsu::testing {

class SettingsSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(appdata_.isValid());
    // The roaming folder's variable on Windows and elsewhere.
    for (const char* var : kRoamingVars) {
      if (qEnvironmentVariableIsSet(var)) saved_env_[var] = qgetenv(var);
      qputenv(var, appdata_.path().toUtf8());
    }
    saved_palette_ = client::palette();
  }
  void TearDown() override {
    client::palette() = saved_palette_;
    for (const char* var : kRoamingVars) {
      if (saved_env_.count(var))
        qputenv(var, saved_env_[var]);
      else
        qunsetenv(var);
    }
  }

  static constexpr const char* kRoamingVars[] = {"APPDATA", "XDG_CONFIG_HOME"};
  QTemporaryDir appdata_;
  std::map<std::string, QByteArray> saved_env_;
  client::Palette saved_palette_;
};

}  // namespace tamsu::testing
